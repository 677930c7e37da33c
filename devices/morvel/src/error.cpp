#include "morvel/error.hpp"

#include <algorithm>
#include <type_traits>

#include "skelder/overload.hpp"
#include "text.hpp"

namespace morvel {

namespace {

using skelder::Overload;

std::string text_of(const WireError::Variant& v, bool with_suffix) {
  return std::visit(
      Overload{
          [](const WireError::FrameTooShort& e) {
            return "frame too short (" + std::to_string(e.length) + " bytes, minimum 7)";
          },
          [](const WireError::MissingStart& e) {
            return "missing start marker (expected 0xF0, got 0x" + text::hex2(e.byte) + ")";
          },
          [](const WireError::MissingEnd&) { return std::string("missing end marker (expected 0xF1)"); },
          [](const WireError::InvalidEscape& e) {
            return "invalid escape sequence 0xFD 0x" + text::hex2(e.byte) + " at offset " + std::to_string(e.offset);
          },
          [](const WireError::ChecksumMismatch& e) {
            return "checksum mismatch (expected 0x" + text::hex4(e.expected) + ", computed 0x" +
                   text::hex4(e.computed) + ")";
          },
          [](const WireError::UnknownBusAddr& e) { return "unknown bus address 0x" + text::hex2(e.byte); },
          [&](const WireError::PayloadTooShort& e) {
            std::string s = "payload too short for ";
            s += e.kind;
            s += ": need " + std::to_string(e.need) + " bytes, got " + std::to_string(e.got);
            if (with_suffix) s += format_raw_suffix(e.raw);
            return s;
          },
          [&](const WireError::UnexpectedLength& e) {
            std::string s = "unexpected payload length for ";
            s += e.kind;
            s += ": expected " + std::to_string(e.expected) + ", got " + std::to_string(e.got);
            if (with_suffix) s += format_raw_suffix(e.raw);
            return s;
          },
      },
      v);
}

}  // namespace

std::string format_raw_suffix(ByteView bytes) {
  if (bytes.empty()) return {};
  std::string s = " | ";
  text::append_hex(s, bytes.first(std::min<std::size_t>(bytes.size(), 16)));
  if (bytes.size() > 16) s += "...";
  return s;
}

std::string WireError::to_string() const { return text_of(value_, true); }

std::string WireError::describe() const { return text_of(value_, false); }

WireError WireError::with_raw(ByteView bytes) const& {
  WireError copy = *this;
  return std::move(copy).with_raw(bytes);
}

WireError WireError::with_raw(ByteView bytes) && {
  if (auto* e = std::get_if<PayloadTooShort>(&value_)) {
    e->raw.assign(bytes.begin(), bytes.end());
  } else if (auto* e = std::get_if<UnexpectedLength>(&value_)) {
    e->raw.assign(bytes.begin(), bytes.end());
  }
  return std::move(*this);
}

std::string ConnError::to_string() const {
  return std::visit(Overload{
                        [](const Io& e) { return "I/O error: " + e.code.message(); },
                        [](const Decode& e) { return "wire error: " + e.error.to_string(); },
                        [](const Timeout&) { return std::string("recv timed out"); },
                        [](const Closed&) { return std::string("connection closed by device"); },
                    },
                    value_);
}

std::string ConnError::describe() const {
  if (const auto* d = std::get_if<Decode>(&value_)) return "wire error: " + d->error.describe();
  return to_string();
}

}  // namespace morvel
