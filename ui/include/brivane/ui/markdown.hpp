#pragma once
// A markdown document as a list of blocks of styled text runs, for the
// dashboard's documentation window: headings, paragraphs, list items, code
// blocks, rules, quotes and table rows; within them emphasis, strong text,
// inline code, struck text and links. Any bytes read into some document.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brivane::ui::markdown {

// A run's style: a mix of these bits.
enum Style : std::uint8_t {
  kPlain = 0,
  kEmphasis = 1 << 0,
  kStrong = 1 << 1,
  kCode = 1 << 2,
  kLink = 1 << 3,
  kStruck = 1 << 4,
};

// One run of text in one style. A hard line break is a run of "\n".
struct Span {
  std::string text;
  std::uint8_t style = kPlain;
  std::string href;  // the link's target, for runs inside a link
  bool operator==(const Span&) const = default;
};

enum class BlockKind : std::uint8_t { Heading, Paragraph, Item, Code, Rule, Row };

struct Block {
  BlockKind kind = BlockKind::Paragraph;
  int level = 0;        // a heading's level, 1 to 6
  int depth = 0;        // lists this block sits in (0: none)
  int quote = 0;        // quotes this block sits in
  bool ordered = false; // an item of a numbered list
  unsigned number = 0;  // the item's number in a numbered list
  bool header = false;  // a table's header row
  std::vector<Span> spans;               // headings, paragraphs, items
  std::string code;                      // a code block's lines
  std::vector<std::vector<Span>> cells;  // a table row's cells
  bool operator==(const Block&) const = default;
};

struct Document {
  std::vector<Block> blocks;
};

struct ParseError {
  std::string message;
};

// Reads the text (GitHub's dialect: tables, struck text, bare links).
std::expected<Document, ParseError> parse(std::string_view text);

// The text of a block's runs, joined (for tests and fallbacks).
std::string plain_text(const std::vector<Span>& spans);

}  // namespace brivane::ui::markdown
