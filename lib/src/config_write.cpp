#include <cmath>
#include <sstream>

#include "brivane/config/document_write.hpp"
#include "skelder/utf8.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::config {

TomlValue toml_table() { return TomlValue(TomlTable{}); }
TomlValue toml_array() { return TomlValue(TomlArray{}); }

namespace detail {

namespace {

std::optional<TomlValue> from_ordered(const nlohmann::ordered_json& j) {
  using T = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case T::boolean:
      return TomlValue(j.get<bool>());
    case T::number_integer:
      return TomlValue(j.get<std::int64_t>());
    case T::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return TomlValue(static_cast<double>(u));
      return TomlValue(static_cast<std::int64_t>(u));
    }
    case T::number_float:
      return TomlValue(j.get<double>());
    case T::string:
      return TomlValue(j.get<std::string>());
    case T::array: {
      TomlValue array = toml_array();
      for (const auto& e : j) {
        if (auto v = from_ordered(e)) array.as_array().push_back(std::move(*v));
      }
      return array;
    }
    case T::object: {
      TomlValue table = toml_table();
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (auto v = from_ordered(it.value())) table.as_table().insert_or_assign(it.key(), std::move(*v));
      }
      return table;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<TomlValue> toml_of_json(std::string_view json) {
  const auto j = nlohmann::ordered_json::parse(json.begin(), json.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return from_ordered(j);
}

std::optional<TomlValue> toml_of_member(std::string_view object_json) {
  const auto j = nlohmann::ordered_json::parse(object_json.begin(), object_json.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.empty()) return std::nullopt;
  return from_ordered(j.begin().value());
}

}  // namespace detail

// --- Layout ---------------------------------------------------------------------

namespace {

bool is_bare_key(std::string_view k) {
  if (k.empty()) return false;
  for (const char c : k) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A basic string: quotes, backslashes and control characters escaped; a
// byte that is not part of valid UTF-8 becomes U+FFFD, as TOML is UTF-8.
void put_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = skelder::utf8::sequence_length(s, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void put_key(std::string& out, std::string_view k) {
  if (is_bare_key(k)) {
    out += k;
  } else {
    put_string(out, k);
  }
}

void put_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
  } else if (std::isinf(d)) {
    out += d > 0 ? "inf" : "-inf";
  } else {
    out += skelder::textfmt::format_json_float(d);
  }
}

bool is_table_array(const TomlValue& v) {
  if (!v.is_array() || v.as_array().empty()) return false;
  for (const auto& e : v.as_array()) {
    if (!e.is_table()) return false;
  }
  return true;
}

bool is_block(const TomlValue& v) { return v.is_table() || is_table_array(v); }

void put_inline(std::string& out, const TomlValue& v) {
  switch (v.type()) {
    case toml::value_t::boolean:
      out += v.as_boolean() ? "true" : "false";
      break;
    case toml::value_t::integer:
      out += std::to_string(v.as_integer());
      break;
    case toml::value_t::floating:
      put_float(out, v.as_floating());
      break;
    case toml::value_t::string:
      put_string(out, v.as_string().str);
      break;
    case toml::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        put_inline(out, e);
      }
      out.push_back(']');
      break;
    }
    case toml::value_t::table: {
      if (v.as_table().empty()) {
        out += "{}";
        break;
      }
      out += "{ ";
      bool first = true;
      for (const auto& [k, e] : v.as_table()) {
        if (!first) out += ", ";
        first = false;
        put_key(out, k);
        out += " = ";
        put_inline(out, e);
      }
      out += " }";
      break;
    }
    case toml::value_t::offset_datetime:
    case toml::value_t::local_datetime:
    case toml::value_t::local_date:
    case toml::value_t::local_time: {
      std::ostringstream os;
      os << v;
      out += os.str();
      break;
    }
    default:
      out += "\"\"";
  }
}

void put_plain(std::string& out, const std::string& key, const TomlValue& v) {
  put_key(out, key);
  out += " = ";
  if (v.is_array() && v.as_array().size() >= 2) {
    out += "[\n";
    for (const auto& e : v.as_array()) {
      out += "    ";
      put_inline(out, e);
      out += ",\n";
    }
    out += "]";
  } else {
    put_inline(out, v);
  }
  out.push_back('\n');
}

void put_header(std::string& out, const std::vector<std::string>& path, bool array_element) {
  if (!out.empty()) out.push_back('\n');
  out += array_element ? "[[" : "[";
  bool first = true;
  for (const auto& k : path) {
    if (!first) out.push_back('.');
    first = false;
    put_key(out, k);
  }
  out += array_element ? "]]\n" : "]\n";
}

void put_table(std::string& out, std::vector<std::string>& path, const TomlValue& t, bool array_element) {
  const auto& table = t.as_table();
  bool has_plain = false;
  for (const auto& [k, v] : table) has_plain = has_plain || !is_block(v);
  if (!path.empty() && (array_element || has_plain || table.empty())) put_header(out, path, array_element);
  for (const auto& [k, v] : table) {
    if (!is_block(v)) put_plain(out, k, v);
  }
  for (const auto& [k, v] : table) {
    if (!is_block(v)) continue;
    path.push_back(k);
    if (v.is_table()) {
      put_table(out, path, v, false);
    } else {
      for (const auto& e : v.as_array()) put_table(out, path, e, true);
    }
    path.pop_back();
  }
}

}  // namespace

std::string format_toml(const TomlValue& root) {
  std::string out;
  if (!root.is_table()) return out;
  std::vector<std::string> path;
  put_table(out, path, root, false);
  return out;
}

}  // namespace brivane::config
