#pragma once
// Reading a settings section from JSON on both roads (straight from text,
// and from a parsed value), for the section tests.

#include <string>

#include "skelder/codec.hpp"

namespace settings_roads {

// The section written after reading `text`, or "error: " and the reader's
// message on the road of a parsed value (the road of settings documents;
// the text road words some refusals its own way). Both roads must agree on
// the value or on failing, and what is written must read back as the same
// section. Only the text road can see a key given twice, so that case is
// taken from it alone. `unwritten` makes a section into what reading its
// written form gives (clearing what is read but never written) before the
// read-back comparison.
struct Nothing {
  template <class S>
  void operator()(S&) const {}
};

template <class S, class Unwritten = Nothing>
std::string read_and_write(const std::string& text, Unwritten unwritten = {}) {
  using skelder::json::from_text;
  using skelder::json::from_value;
  using skelder::json::to_json;
  using skelder::json::Value;
  auto t = from_text<S>(text);
  if (!t && t.error().message.starts_with("duplicate field")) return "error: " + t.error().message;
  auto v = from_value<S>(Value::parse(text));
  if (v.has_value() != t.has_value()) return "roads disagree";
  if (!v) return "error: " + v.error().message;
  if (!(*v == *t)) return "values disagree";
  std::string written = to_json(*v);
  auto back = from_text<S>(written);
  S expected = *v;
  unwritten(expected);
  if (!back || !(*back == expected)) return "does not read back: " + written;
  return written;
}

}  // namespace settings_roads
