#pragma once
// Writing settings values: into the TOML tree of the settings file, into
// compact JSON text, and into the JSON value of one device section.
//
// Every record writes through its declared fields (RecordInfo, or
// SectionInfo for a card section) and their write policies, so the TOML and
// the JSON forms leave out the same keys; the TOML forms hold no null, so a
// value that JSON writes as null is left out of the TOML table. Tables keep
// their keys in the order written. `format_toml` lays a finished tree out as
// the settings file.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "brivane/config/document.hpp"
#include "brivane/config/toml.hpp"
#include "skelder/codec.hpp"

namespace brivane::config {

// --- TOML ---------------------------------------------------------------------

template <class T>
std::optional<TomlValue> to_toml(const T& value);

// Adds `key` with the TOML form of `value` after the entries already in the
// table (a key already there keeps its place); adds nothing when the value is
// absent (or written as null), or when `table` is no table.
template <class T>
void toml_entry(TomlValue& table, std::string_view key, const T& value);

// An empty TOML table or array.
TomlValue toml_table();
TomlValue toml_array();

// The settings file's layout of a TOML tree. Every table prints its plain
// values first (`key = value`, in the order written), then its tables, each
// under a header naming its full path; a table holding only tables prints no
// header of its own, an empty table does; an array of tables prints one
// [[key]] block per element. Each header follows one blank line. A key that
// is no bare key is quoted. A list of two or more values takes one line per
// value, indented by four spaces, each ended by a comma; shorter lists stay
// on one line. No comments.
std::string format_toml(const TomlValue& root);

namespace detail {

// The TOML value of JSON text (object members in their order; null gives
// none, and so does a null member or element, which is left out).
std::optional<TomlValue> toml_of_json(std::string_view json);
// The value of the single member of a JSON object text.
std::optional<TomlValue> toml_of_member(std::string_view object_json);

template <class T>
std::optional<TomlValue> toml_through_json(const T& value) {
  skelder::json::Writer w;
  skelder::json::Codec<T>::write(w, value);
  return toml_of_json(w.str());
}

template <class Fd, class M>
std::optional<TomlValue> field_to_toml(const Fd& fd, const M& member) {
  using Wr = typename Fd::writer;
  using Inner = typename Wr::template inner<M>;
  // The write policy decides whether the key is written at all.
  skelder::json::Writer scratch;
  scratch.begin_object();
  Wr::template write<typename Fd::write_codec>(scratch, fd.key, member);
  scratch.end_object();
  if (scratch.str() == "{}") return std::nullopt;
  if constexpr (std::is_same_v<typename Fd::write_codec, skelder::json::Codec<Inner>>) {
    if constexpr (std::is_same_v<Inner, M>) {
      return to_toml(member);
    } else if constexpr (is_optional<M>::value && std::is_same_v<Inner, typename M::value_type>) {
      if (!member) return std::nullopt;
      return to_toml(*member);
    } else {
      return toml_of_member(scratch.str());
    }
  } else {
    // A codec of the field's own: its JSON form, except that a number that
    // JSON cannot hold (NaN, the infinities) stays a TOML float.
    if constexpr (std::is_floating_point_v<M>) {
      if (!std::isfinite(member)) return TomlValue(static_cast<double>(member));
    }
    return toml_of_member(scratch.str());
  }
}

template <class Info, class R>
TomlValue record_to_toml(const R& r) {
  TomlValue table = toml_table();
  skelder::json::apply_fields(
      [&](const auto&... fd) {
        auto one = [&](const auto& f) {
          using Fd = std::remove_cvref_t<decltype(f)>;
          if constexpr (is_embedded_def<Fd>::value) {
            // The driver settings' keys stand in the section's own table.
            auto inner = to_toml(r.*(f.member));
            if (inner && inner->is_table()) {
              for (const auto& [k, v] : inner->as_table()) table.as_table().insert_or_assign(k, v);
            }
          } else if (auto v = field_to_toml(f, r.*(f.member))) {
            table.as_table().insert_or_assign(std::string(std::string_view(f.key)), std::move(*v));
          }
        };
        (one(fd), ...);
      },
      Info::fields);
  return table;
}

}  // namespace detail

// The TOML value of a settings value: texts, numbers (floats keep NaN and the
// infinities) and booleans as themselves, an enumerated value as its text,
// lists as arrays, records and sections as tables by their fields, maps as
// tables; an absent value gives none. Other types take their JSON form.
template <class T>
std::optional<TomlValue> to_toml(const T& value) {
  using namespace detail;
  if constexpr (std::is_same_v<T, bool>) {
    return TomlValue(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return TomlValue(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    // TOML integers are signed 64-bit; a larger one is written as a float.
    if (static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(INT64_MAX)) return TomlValue(static_cast<double>(value));
    return TomlValue(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return TomlValue(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return TomlValue(value);
  } else if constexpr (SettingsEnum<T>) {
    return TomlValue(std::string(skelder::json::to_text(value)));
  } else if constexpr (is_optional<T>::value) {
    if (!value) return std::nullopt;
    return to_toml(*value);
  } else if constexpr (is_vector<T>::value) {
    TomlValue array = toml_array();
    for (const auto& e : value) {
      if (auto v = to_toml(static_cast<const typename T::value_type&>(e))) array.as_array().push_back(std::move(*v));
    }
    return array;
  } else if constexpr (is_string_map<T>::value) {
    TomlValue table = toml_table();
    for (const auto& [k, e] : value) {
      if (auto v = to_toml(e)) table.as_table().insert_or_assign(k, std::move(*v));
    }
    return table;
  } else if constexpr (Sectioned<T>) {
    return record_to_toml<SectionInfo<T>>(value);
  } else if constexpr (PlainRecord<T> || ReadsThrough<T>) {
    return record_to_toml<skelder::json::RecordInfo<T>>(value);
  } else {
    return toml_through_json(value);
  }
}

template <class T>
void toml_entry(TomlValue& table, std::string_view key, const T& value) {
  if (!table.is_table()) return;
  if (auto v = to_toml(value)) table.as_table().insert_or_assign(std::string(key), std::move(*v));
}

// --- JSON ---------------------------------------------------------------------

// Appends one entry to the object being written: a comma before every entry
// but the first, the key, a colon and the value, nothing between them.
template <class T>
void json_entry(skelder::json::Writer& w, std::string_view key, const T& value) {
  w.key(key);
  skelder::json::Codec<T>::write(w, value);
}

// Closes the object being written ({} when it holds no entry).
inline void close_json_object(skelder::json::Writer& w) { w.end_object(); }

// The JSON value of one device section: the section's keys and its driver
// settings' keys in one object, held (and written out) in byte order of the
// keys; a number that is not finite is null.
template <class S>
skelder::json::Value section_value(const S& section) {
  skelder::json::Writer w;
  skelder::json::Codec<S>::write(w, section);
  auto v = skelder::json::parse(w.str());
  return v ? std::move(*v) : skelder::json::Value::object();
}

}  // namespace brivane::config
