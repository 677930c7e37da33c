#pragma once
// Text forms of numbers and strings shared by the JSON writer, the reader's
// messages and the unit-tagged values, and the joining of texts.

#include <initializer_list>
#include <string>
#include <string_view>

namespace skelder::textfmt {

// A text between double quotes: `"` and `\` get a backslash, tab, carriage
// return, line feed and NUL are written \t \r \n \0, every other control
// character, unprintable character and combining mark as \u{hex} (lower case,
// no leading zeros); everything else as it is. A byte that is not part of
// valid UTF-8 is written as \x and two lower-case hex digits.
std::string quoted(std::string_view text);

// Shortest decimal digits that read back as the same double, in plain
// positional notation: no exponent, no "+", no trailing zeros, no decimal
// point for whole numbers. "NaN", "inf", "-inf"; negative zero is "-0".
// (1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001", 7.0 -> "7").
std::string format_plain(double value);

// A finite double as a JSON number: shortest round-trip digits, always with a
// fraction or an exponent (2.0, 0.001234, 1e21, 1.5e-7). Decimal notation is
// used while the decimal exponent lies between -5 and 16 (as in ryu's
// "pretty" form); outside it, scientific notation with a lower-case e and no
// "+" in the exponent. The caller writes null for values that are not finite.
std::string format_json_float(double value);

// A double as a reader message describes it: format_plain with ".0" appended
// when the text holds no decimal point and the value is finite (1.0, 2.5,
// 100.0, NaN, inf).
std::string format_found_float(double value);

// The text of each item, as `text_of` gives it (anything a string_view can be
// made of), in order, with `sep` between each two; "" for no items. An empty
// text still gets its separators: {"", "a"} gives ", a".
template <class Items, class TextOf>
std::string join(const Items& items, std::string_view sep, TextOf&& text_of) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += std::string_view(text_of(item));
  }
  return out;
}

// The items themselves, texts already, joined as above.
template <class Items>
std::string join(const Items& items, std::string_view sep) {
  return join(items, sep, [](const auto& item) -> const auto& { return item; });
}

// The parts one after another.
std::string concat(std::initializer_list<std::string_view> parts);

}  // namespace skelder::textfmt
