/*
 * Parses GitHub-flavoured Markdown with md4c and flattens it into a list of blocks. md4c walks the
 * text and calls back into Builder, which opens a block when one is entered and adds text to the
 * block that is current. Nesting is not kept as a tree: each block records its list depth and
 * quote level as numbers. Text is copied into the document's own strings as it arrives.
 */
#include "brivane/ui/markdown.hpp"

#include <md4c.h>

#include <charconv>
#include <limits>
#include <optional>

namespace brivane::ui::markdown {
namespace {

// Appends `cp` as UTF-8; an invalid code point becomes U+FFFD.
void append_utf8(std::string& out, std::uint32_t cp) {
  // Zero and the surrogate range D800 to DFFF are replaced as well as values past 10FFFF.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // The lead byte carries the top bits and each following byte six more: U+00E9 gives C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// An entity's text: numeric ones and the common named ones decoded, any
// other kept as written.
std::string entity(std::string_view e) {
  // Four characters is the shortest numeric form, such as "&#5;", so reading e[2] and the lengths
  // below stay within the text.
  if (e.size() >= 4 && e[1] == '#') {
    const bool hex = e[2] == 'x' || e[2] == 'X';
    // Cuts the prefix and the closing semicolon: "&#x41;" has 6 characters, so 2 are taken from
    // position 3, giving "41"; "&#65;" has 5, so 2 are taken from position 2, giving "65".
    const std::string_view digits = e.substr(hex ? 3 : 2, e.size() - (hex ? 4 : 3));
    std::uint32_t cp = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    std::string out;
    // Empty digits, a number too large for 32 bits or a stray character all end as the replacement
    // character.
    if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) cp = 0xFFFD;
    append_utf8(out, cp);
    return out;
  }
  if (e == "&amp;") return "&";
  if (e == "&lt;") return "<";
  if (e == "&gt;") return ">";
  if (e == "&quot;") return "\"";
  if (e == "&apos;") return "'";
  if (e == "&nbsp;") return "\u00A0";
  return std::string(e);
}

// Receives md4c's events in document order. Block events move current_, span events move style_
// and href_, and text is filed under whatever these hold at that moment. The callbacks return 0
// because any other value makes md4c stop parsing.
class Builder {
 public:
  Document doc;

  int enter_block(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_DOC:
      case MD_BLOCK_TABLE:
      case MD_BLOCK_TBODY:
        break;
      case MD_BLOCK_QUOTE:
        ++quote_;
        break;
      case MD_BLOCK_UL:
        lists_.push_back(List{false, 0});
        break;
      case MD_BLOCK_OL:
        // An ordered list may start at any number, so the first item takes the one md4c reports.
        lists_.push_back(List{true, static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start});
        break;
      case MD_BLOCK_LI: {
        // The list was pushed before its items arrive, so a top-level item has depth 1.
        Block& b = open(BlockKind::Item);
        if (!lists_.empty()) {
          b.ordered = lists_.back().ordered;
          b.number = lists_.back().next;
          // The counter stops at the largest unsigned value instead of wrapping round to 0.
          if (lists_.back().next < std::numeric_limits<unsigned>::max()) ++lists_.back().next;
        }
        item_open_ = true;
        break;
      }
      case MD_BLOCK_HR:
        open(BlockKind::Rule);
        // A rule holds no text, so whatever follows must open a block of its own.
        current_.reset();
        break;
      case MD_BLOCK_H:
        open(BlockKind::Heading).level = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        break;
      case MD_BLOCK_CODE:
        open(BlockKind::Code);
        break;
      case MD_BLOCK_HTML:
      case MD_BLOCK_P:
        // The first paragraph of a list item is the item's own text.
        if (item_open_ && current_ && doc.blocks[*current_].spans.empty()) break;
        open(BlockKind::Paragraph);
        break;
      case MD_BLOCK_THEAD:
        header_ = true;
        break;
      case MD_BLOCK_TR:
        open(BlockKind::Row).header = header_;
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        // The cell is added on entry, even if no text follows, so that an empty cell still takes
        // up its column.
        if (current_) doc.blocks[*current_].cells.emplace_back();
        in_cell_ = true;
        break;
    }
    return 0;
  }

  int leave_block(MD_BLOCKTYPE type) {
    switch (type) {
      case MD_BLOCK_QUOTE:
        if (quote_ > 0) --quote_;
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        if (!lists_.empty()) lists_.pop_back();
        break;
      case MD_BLOCK_LI:
        item_open_ = false;
        current_.reset();
        break;
      case MD_BLOCK_THEAD:
        header_ = false;
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        in_cell_ = false;
        break;
      case MD_BLOCK_P:
        // Text after a nested block inside the item opens a block of its own.
        if (item_open_) current_.reset();
        break;
      case MD_BLOCK_H:
      case MD_BLOCK_CODE:
      case MD_BLOCK_HTML:
      case MD_BLOCK_TR:
        current_.reset();
        break;
      default:
        break;
    }
    return 0;
  }

  int enter_span(MD_SPANTYPE type, void* detail) {
    // Saved for each span type, also those that set no style here, so that leave_span takes back
    // exactly one entry per span.
    style_stack_.push_back(style_);
    href_stack_.push_back(href_);
    switch (type) {
      case MD_SPAN_EM:
        style_ |= kEmphasis;
        break;
      case MD_SPAN_STRONG:
        style_ |= kStrong;
        break;
      case MD_SPAN_CODE:
        style_ |= kCode;
        break;
      case MD_SPAN_DEL:
        style_ |= kStruck;
        break;
      case MD_SPAN_A: {
        const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
        style_ |= kLink;
        // md4c gives the address as a pointer and a length without a closing zero, so the length
        // must be passed.
        href_ = a->href.text != nullptr ? std::string(a->href.text, a->href.size) : std::string();
        break;
      }
      default:
        break;
    }
    return 0;
  }

  // Restores the state outside the span instead of clearing a bit: when emphasis closes inside a
  // link, the link style and address remain.
  int leave_span(MD_SPANTYPE) {
    if (!style_stack_.empty()) {
      style_ = style_stack_.back();
      style_stack_.pop_back();
      href_ = std::move(href_stack_.back());
      href_stack_.pop_back();
    }
    return 0;
  }

  // A line break in the source becomes a space, while a hard break becomes "\n", which add keeps
  // as a span of its own.
  int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size) {
    const std::string_view t(data, size);
    switch (type) {
      case MD_TEXT_NULLCHAR:
        return add("\uFFFD");
      case MD_TEXT_BR:
        return add("\n");
      case MD_TEXT_SOFTBR:
        return add(" ");
      case MD_TEXT_ENTITY:
        return add(entity(t));
      default:
        return add(t);
    }
  }

 private:
  struct List {
    bool ordered = false;
    unsigned next = 0;
  };

  // The returned reference holds only until the next open, since growing the vector can move the
  // blocks. That is why current_ is an index and not a pointer.
  Block& open(BlockKind kind) {
    Block b;
    b.kind = kind;
    b.depth = static_cast<int>(lists_.size());
    b.quote = quote_;
    doc.blocks.push_back(std::move(b));
    current_ = doc.blocks.size() - 1;
    return doc.blocks.back();
  }

  int add(std::string_view t) {
    // Text can arrive with no current block, for instance in a list item after a nested block has
    // closed.
    if (!current_) open(BlockKind::Paragraph);
    Block& b = doc.blocks[*current_];
    if (b.kind == BlockKind::Code) {
      b.code.append(t);
      return 0;
    }
    if (b.kind == BlockKind::Rule) return 0;
    std::vector<Span>* spans = &b.spans;
    if (b.kind == BlockKind::Row) {
      // Guarantees that the row has a last cell before it is taken below.
      if (b.cells.empty() || !in_cell_) b.cells.emplace_back();
      spans = &b.cells.back();
    }
    // md4c delivers text in pieces: "a &amp; b" comes as three and is joined into one span here.
    // Pieces with another style or link stay apart, and so does a hard break on both sides.
    if (!spans->empty() && spans->back().style == style_ && spans->back().href == href_ && t != "\n" &&
        spans->back().text != "\n") {
      spans->back().text.append(t);
    } else {
      spans->push_back(Span{std::string(t), style_, href_});
    }
    return 0;
  }

  std::vector<List> lists_;
  // Index of the block that takes text; empty when the next text has to open a paragraph.
  std::optional<std::size_t> current_;
  bool item_open_ = false;
  bool header_ = false;
  bool in_cell_ = false;
  int quote_ = 0;
  std::uint8_t style_ = kPlain;
  std::string href_;
  std::vector<std::uint8_t> style_stack_;
  std::vector<std::string> href_stack_;
};

Builder& self(void* user) { return *static_cast<Builder*>(user); }

}  // namespace

std::expected<Document, ParseError> parse(std::string_view text) {
  // md4c takes the length as MD_SIZE, so a longer text would be cut short by the cast below.
  if (text.size() > std::numeric_limits<MD_SIZE>::max()) return std::unexpected(ParseError{"the document is too large"});
  Builder builder;
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_DIALECT_GITHUB;
  // md4c is a C library and takes plain function pointers. These lambdas capture nothing, so they
  // convert, and the builder reaches them through the user pointer.
  parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return self(u).enter_block(t, d); };
  parser.leave_block = [](MD_BLOCKTYPE t, void*, void* u) { return self(u).leave_block(t); };
  parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return self(u).enter_span(t, d); };
  parser.leave_span = [](MD_SPANTYPE t, void*, void* u) { return self(u).leave_span(t); };
  parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) { return self(u).text(t, s, n); };
  const int rc = md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &builder);
  // The callbacks return 0 throughout, so a nonzero result comes from md4c itself; the partly
  // built document is dropped.
  if (rc != 0) return std::unexpected(ParseError{"the document could not be read"});
  return std::move(builder.doc);
}

std::string plain_text(const std::vector<Span>& spans) {
  std::string out;
  for (const auto& s : spans) out += s.text;
  return out;
}

}  // namespace brivane::ui::markdown
