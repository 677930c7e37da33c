/*
 * Converts between BufferedValue trees and JSON values, and offers lookup and description of
 * buffered values. The two conversions call themselves for the elements of sequences and tables,
 * so nesting carries over, while describe names a container without entering it.
 */
#include "brivane/config/buffered.hpp"

#include <cmath>

#include "skelder/textfmt.hpp"

namespace brivane::config {

using skelder::json::Value;

// Returns null both for a missing key and for a value that is not a table. The pointer leads into
// this table, so it must not outlive it or a change to its entries.
const BufferedValue* BufferedValue::find(std::string_view key) const {
  if (!is_table()) return nullptr;
  for (const auto& e : table()) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

bool operator==(const BufferedValue& a, const BufferedValue& b) {
  // Floats compare as numbers (a NaN is unequal to everything).
  return a.data == b.data;
}

Value to_json_value(const BufferedValue& v) {
  struct Visitor {
    Value operator()(Unit) const { return Value(nullptr); }
    Value operator()(bool b) const { return Value(b); }
    Value operator()(std::int64_t i) const { return Value(i); }
    Value operator()(std::uint64_t u) const { return Value(u); }
    Value operator()(double d) const { return Value(d); }
    Value operator()(const std::string& s) const { return Value(s); }
    Value operator()(const BufferedValue::Sequence& seq) const {
      // Starts from an explicit array so that an empty sequence becomes [] and not null; the table
      // case does the same with an object.
      Value out = Value::array();
      for (const auto& e : seq) out.push_back(to_json_value(e));
      return out;
    }
    Value operator()(const BufferedValue::Table& table) const {
      Value out = Value::object();
      // If a key occurs twice, the later entry replaces the earlier one.
      for (const auto& e : table) out[e.key] = to_json_value(e.value);
      return out;
    }
  };
  return std::visit(Visitor{}, v.data);
}

BufferedValue from_json_value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean:
      return BufferedValue(v.get<bool>());
    case Value::value_t::number_integer:
      return BufferedValue(v.get<std::int64_t>());
    // Signed and unsigned integers stay apart, so a number above the signed 64-bit maximum keeps
    // its value.
    case Value::value_t::number_unsigned:
      return BufferedValue(v.get<std::uint64_t>());
    case Value::value_t::number_float:
      return BufferedValue(v.get<double>());
    case Value::value_t::string:
      return BufferedValue(v.get<std::string>());
    case Value::value_t::array: {
      BufferedValue::Sequence seq;
      seq.reserve(v.size());
      for (const auto& e : v) seq.push_back(from_json_value(e));
      return BufferedValue(std::move(seq));
    }
    case Value::value_t::object: {
      BufferedValue::Table table;
      table.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) table.push_back(BufferedEntry{it.key(), from_json_value(it.value()), std::nullopt});
      return BufferedValue(std::move(table));
    }
    // Null ends up here, as does any JSON type without a case above.
    default:
      return BufferedValue(Unit{});
  }
}

// The caller chooses the word for an empty value. Scalars show their content, as in "integer `5`",
// while containers give only "sequence" or "map".
std::string describe(const BufferedValue& v, std::string_view unit_word) {
  struct Visitor {
    std::string_view unit_word;
    std::string operator()(Unit) const { return std::string(unit_word); }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
    std::string operator()(std::uint64_t u) const { return "integer `" + std::to_string(u) + "`"; }
    std::string operator()(double d) const { return "floating point `" + skelder::textfmt::format_found_float(d) + "`"; }
    std::string operator()(const std::string& s) const { return "string " + skelder::textfmt::quoted(s); }
    std::string operator()(const BufferedValue::Sequence&) const { return "sequence"; }
    std::string operator()(const BufferedValue::Table&) const { return "map"; }
  };
  return std::visit(Visitor{unit_word}, v.data);
}

std::size_t LeftoverKeys::remaining() const {
  std::size_t n = 0;
  // Empty slots stay in the list, so its size alone would overstate what is left.
  for (const auto& s : slots_) n += s.empty() ? 0 : 1;
  return n;
}

}  // namespace brivane::config
