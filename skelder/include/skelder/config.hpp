#pragma once
// Reading a driver's settings section: defaults, checks, and an error that
// names the offending key.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skelder/codec.hpp"

namespace skelder::config {

using json::Value;

// The error of every settings check: what is wrong and, when known, the key
// it is about (a dotted path for a key inside a nested table).
struct ConfigError {
  std::string message;
  std::optional<std::string> field;

  static ConfigError of_field(std::string field, std::string message) {
    return ConfigError{std::move(message), std::move(field)};
  }
  // "<field>: <message>", or the message alone.
  std::string to_string() const { return field ? *field + ": " + message : message; }
  bool operator==(const ConfigError&) const = default;
};

// A settings type: a record with a default for every field (so that a table
// holding any one key, or none, reads), equality, and an example value. It
// may define `validate() const -> std::expected<void, ConfigError>` for its
// range and format checks and `restart_needed(const T& next) const -> bool`
// where only some fields need a reconnect.
template <class T>
concept DriverConfig = json::Recorded<T> && std::default_initializable<T> && std::equality_comparable<T> && requires {
  { T::example() } -> std::same_as<T>;
};

// The type's own checks, or none.
template <DriverConfig T>
std::expected<void, ConfigError> validate(const T& value) {
  if constexpr (requires { { value.validate() } -> std::same_as<std::expected<void, ConfigError>>; }) {
    return value.validate();
  } else {
    return {};
  }
}

// Whether moving from `old_value` to `new_value` needs a new driver and a new
// connection; by default any difference does (a NaN always counts as one).
template <DriverConfig T>
bool restart_needed(const T& old_value, const T& new_value) {
  if constexpr (requires { { old_value.restart_needed(new_value) } -> std::same_as<bool>; }) {
    return old_value.restart_needed(new_value);
  } else {
    return !(old_value == new_value);
  }
}

// Settings writers leave out the fields for which these hold.
template <class T>
bool is_default(const T& value) {
  return value == T{};
}
template <class T>
bool is_default_value(const T& value, const T& default_value) {
  return value == default_value;
}

// The value wrapped in one single-entry object per key of the path, the
// innermost last; an empty path gives the value itself.
inline Value nest(const std::vector<std::string>& path, Value value) {
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    Value outer = Value::object();
    outer.emplace(*it, std::move(value));
    value = std::move(outer);
  }
  return value;
}

// Finds the first key (in byte order, outermost first) whose value alone
// makes the type fail to read, leaving its path in `path`; returns that
// read's message.
template <class T>
std::optional<std::string> descend(std::vector<std::string>& path, const Value& value) {
  if (!value.is_object()) return std::nullopt;
  for (auto it = value.begin(); it != value.end(); ++it) {
    path.push_back(it.key());
    auto candidate = json::Codec<T>::read(nest(path, it.value()));
    if (candidate) {
      path.pop_back();
      continue;
    }
    if (auto deeper = descend<T>(path, it.value())) return deeper;
    return candidate.error().to_string();
  }
  return std::nullopt;
}

// Names the key behind a failed read of the whole table.
template <class T>
ConfigError locate(const Value& table, const json::ReadError& error) {
  std::vector<std::string> path;
  if (auto message = descend<T>(path, table); message && !path.empty()) {
    std::string field;
    for (const auto& key : path) {
      if (!field.empty()) field += ".";
      field += key;
    }
    return ConfigError::of_field(std::move(field), std::move(*message));
  }
  return ConfigError{error.to_string(), std::nullopt};
}

// Reads settings from a section's table of values, then checks them.
template <DriverConfig T>
std::expected<T, ConfigError> from_map(const Value& table) {
  auto value = json::Codec<T>::read(table.is_null() ? Value::object() : table);
  if (!value) return std::unexpected(locate<T>(table, value.error()));
  if (auto ok = validate(*value); !ok) return std::unexpected(std::move(ok.error()));
  return std::move(*value);
}

}  // namespace skelder::config

namespace skelder::json {

template <class P>
struct member_owner;
template <class Owner, class M>
struct member_owner<M Owner::*> {
  using type = Owner;
};

// Left out while the field holds the value a default-made record holds
// (settings fields).
template <auto Member>
struct OmitIfDefaultOf {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(Writer& w, std::string_view key, const M& m) {
    using Owner = typename member_owner<decltype(Member)>::type;
    static const M default_value = Owner{}.*Member;
    if (m == default_value) return;
    w.key(key);
    C::write(w, m);
  }
};

}  // namespace skelder::json
