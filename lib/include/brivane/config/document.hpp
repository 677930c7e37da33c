#pragma once
// Reading the settings document: every settings record below the root (the
// simulation, bus-protocol and body-tracking sections, golfers, the player
// facts, every card section of a per-kind map) goes through the reader here.
//
// A document is first turned into buffered values (`parse_toml`,
// `collect_json`), then read by type with `read_document<T>(value, road)`.
// Records declare their keys once, in `skelder::json::RecordInfo<R>` like
// every record of the hub; card sections that embed driver settings declare
// them in `SectionInfo<S>` (below). Leaf values (texts, numbers, booleans,
// distances, ...) are read by their shared codecs; what this layer adds is
// what the settings roads do differently from the plain JSON records:
// document order, positions and key paths, the two ways of reading an
// enumerated value, surplus list elements, and driver settings embedded in a
// section's own table.
//
// The roads:
//   TomlDirect    the TOML file read as it stands (the strict second reading
//                 of a file that failed, the older layouts, the older root
//                 keys): errors carry the key path and the place of the value;
//   TomlCollected the root entries of the TOML file collected first and read
//                 afterwards: errors carry the message only;
//   JsonCollected the same for a JSON settings document;
//   JsonTracked   JSON read as it stands with key paths (the older root keys
//                 of a settings post): errors carry the key path and the JSON
//                 reader's place.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brivane/config/buffered.hpp"
#include "brivane/config/read_through.hpp"
#include "skelder/codec.hpp"

namespace brivane::config {

enum class Road : std::uint8_t { TomlDirect, TomlCollected, JsonCollected, JsonTracked };

// Whether errors on this road carry key paths and places in the text.
constexpr bool tracks_place(Road road) { return road == Road::TomlDirect || road == Road::JsonTracked; }

// --- Errors -------------------------------------------------------------------

// One step of a key path: a key, or a list position.
struct PathStep {
  std::string key;
  std::optional<std::size_t> index;

  static PathStep of_key(std::string k) { return PathStep{std::move(k), std::nullopt}; }
  static PathStep of_index(std::size_t i) { return PathStep{{}, i}; }
  bool operator==(const PathStep&) const = default;
};

// A settings reading error: its message, the place in the document text
// (line and column from 1, the column in characters; for JSON the JSON
// reader's place), and the key path from the root inwards.
struct DocumentError {
  std::string message;
  std::optional<TextPosition> position;
  std::vector<PathStep> path;
  // The text itself is no JSON (a JSON text's error only).
  bool syntax = false;

  // gspro.1.chipping_clubs[2]: the first step as it is, a "." before each
  // later key, a list position as [i].
  std::string path_text() const;
  // The settings store's report: "line L, column C: message", or the message.
  std::string to_string() const;
  // The JSON road's form: "path: message at line L column C", each part only
  // when known.
  std::string with_path() const;
  // The same error as a JSON reader error (path rendered, behind `prefix`).
  skelder::json::ReadError to_read_error(std::optional<std::string> prefix = std::nullopt) const;

  bool operator==(const DocumentError&) const = default;
};

template <class T>
using DocResult = std::expected<T, DocumentError>;

// --- Documents ----------------------------------------------------------------

// The most values (tables, lists and the values in them, at every depth) a
// settings document may hold: each is held in memory while the document is
// read, and a document within every count bound of the settings (see
// rules_checks.hpp) holds fewer than 150,000.
inline constexpr std::size_t kMaxDocumentValues = 524'288;
// "a settings document holds at most 524288 values"
std::string too_many_values_message();
// A text of a settings file beyond any the settings hold (a string, key,
// value or table header of more than 64 KiB, which the TOML parser takes
// seconds over): "no text of the settings is longer than 4096 characters".
std::string too_long_text_message();

// Parses TOML text (TOML 1.0) into its root table. A text the TOML parser
// refuses (a syntax error, a key or table defined twice, an integer beyond
// 64 bits, nesting deeper than the reader allows, more values than a
// document may hold, a text far beyond any the settings hold, a long line of
// several values that is no array) gives its reason with the place in the
// text. Every value carries the place where it starts. Dates
// and times are held as their text.
DocResult<BufferedValue> parse_toml(std::string_view text);

// Collects the JSON value at the reader's place, keeping the order of object
// members and repeated keys. Every value carries the place the reader has
// reached once it is read, every member key the place just after the key
// (the reader counts the lines once, going forward); a syntax error, and a
// value beyond the `most` it may hold (a document's, unless the text is the
// hub's own writing), carries the key path down to where it happened.
DocResult<BufferedValue> collect_json(skelder::json::TextIn& in, std::size_t most = kMaxDocumentValues);

// A whole JSON text as one value.
DocResult<BufferedValue> parse_json(std::string_view text, std::size_t most = kMaxDocumentValues);

// The `most` for a text the hub wrote itself from a document it read.
inline constexpr std::size_t kAnyValues = static_cast<std::size_t>(-1);

// --- Card sections with embedded driver settings ------------------------------
//
// A card section is one flat table: its own keys and, beside them, the keys
// of the driver settings it embeds. It declares its own keys as record
// fields and marks the place of the embedded member among them:
//
//   template <> struct SectionInfo<MockMonitorSection> {
//     using T = MockMonitorSection;
//     static constexpr std::string_view name = "MockMonitorSection";
//     static constexpr auto fields = field_list(
//         sj::field<sj::Def, sj::Always>("name", &T::name),
//         ...
//         embedded(&T::driver));
//   };
//
// Reading takes the own keys in document order and hands every other key to
// the embedded settings afterwards; writing writes the fields in this order,
// the driver settings' keys at the embedded member's place. A section that
// embeds nothing is a plain record (RecordInfo).

// Named: the driver settings claim the keys they name (a second name of a
// field included) and the rest is dropped. Open: they are handed every key
// that is not the section's own.
enum class EmbeddedForm : std::uint8_t { Named, Open };

template <class Owner, class D, EmbeddedForm F>
struct EmbeddedDef {
  D Owner::*member;
  using member_type = D;
  static constexpr EmbeddedForm form = F;
};

template <EmbeddedForm F = EmbeddedForm::Named, class Owner, class D>
constexpr EmbeddedDef<Owner, D, F> embedded(D Owner::*member) {
  return {member};
}

template <class S>
struct SectionInfo;

template <class S>
concept Sectioned = requires {
  SectionInfo<S>::fields;
  SectionInfo<S>::name;
};

// A per-kind map: section id to section. It keeps no order.
template <class S>
using KindMap = std::unordered_map<std::string, S>;

// A type read by a reader of its own (for example a section read through a
// stored form and then converted): specialize with
//   static DocResult<T> read(const BufferedValue&, Road);
template <class T>
struct DocumentReader;

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class U>
struct is_optional<std::optional<U>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class U, class A>
struct is_vector<std::vector<U, A>> : std::true_type {};

template <class T>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct is_string_map<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <class D>
struct is_embedded_def : std::false_type {};
template <class O, class D, EmbeddedForm F>
struct is_embedded_def<EmbeddedDef<O, D, F>> : std::true_type {};

template <class T>
concept HasDocumentReader = requires(const BufferedValue& v, Road r) {
  { DocumentReader<T>::read(v, r) } -> std::same_as<DocResult<T>>;
};

// An enumeration read by the shared enumeration codec.
template <class E>
concept SettingsEnum = skelder::json::Enumerated<E> && requires(std::string_view s) {
  skelder::json::Codec<E>::from_variant(s);
};

// A record read by the shared record codec (not one with a codec of its own).
template <class R>
concept PlainRecord = skelder::json::Recorded<R> && requires(const skelder::json::Value& v, R& out) {
  skelder::json::Codec<R>::read_members(v, out);
};

// A record whose codec reads it through a reading form of its own and
// writes its declared fields.
template <class R, class Reading>
Reading reading_form_of(const brivane::codecs::ReadThrough<R, Reading>*);

template <class T>
concept ReadsThrough = skelder::json::Recorded<T> && requires {
  reading_form_of(static_cast<const skelder::json::Codec<T>*>(nullptr));
};

template <class T>
using reading_form_t = decltype(reading_form_of(static_cast<const skelder::json::Codec<T>*>(nullptr)));

template <class Info>
using fields_type = std::remove_cvref_t<decltype(Info::fields)>;

template <class Info>
inline constexpr std::size_t field_count = std::tuple_size_v<fields_type<Info>>;

template <class Info, std::size_t I>
using field_at = std::remove_cvref_t<std::tuple_element_t<I, fields_type<Info>>>;

template <class Info, class Fn>
void with_field(std::size_t idx, Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((idx == I ? (fn(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
  }(std::make_index_sequence<field_count<Info>>{});
}

// Index of the own key `key` (either name of an aliased field), or N.
template <class Info>
std::size_t find_field(std::string_view key) {
  std::size_t found = field_count<Info>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&](auto ic) {
      constexpr std::size_t J = decltype(ic)::value;
      if constexpr (is_embedded_def<field_at<Info, J>>::value) {
        return false;
      } else {
        if (skelder::json::field_at<J>(Info::fields).key == key) {
          found = J;
          return true;
        }
        return false;
      }
    };
    (void)(one(std::integral_constant<std::size_t, I>{}) || ...);
  }(std::make_index_sequence<field_count<Info>>{});
  return found;
}

// How many embedded members, and the index of the (first) one, or N.
template <class Info>
constexpr std::size_t embedded_count() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (std::size_t{0} + ... + (is_embedded_def<field_at<Info, I>>::value ? std::size_t{1} : std::size_t{0}));
  }(std::make_index_sequence<field_count<Info>>{});
}

template <class Info>
constexpr std::size_t embedded_index() {
  std::size_t found = field_count<Info>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((is_embedded_def<field_at<Info, I>>::value && found == field_count<Info> ? (void)(found = I) : (void)0), ...);
  }(std::make_index_sequence<field_count<Info>>{});
  return found;
}

template <class Info>
std::string_view key_of(std::size_t idx) {
  std::string_view k;
  with_field<Info>(idx, [&](auto ic) {
    using Fd = field_at<Info, decltype(ic)::value>;
    if constexpr (!is_embedded_def<Fd>::value) k = skelder::json::field_at<decltype(ic)::value>(Info::fields).key;
  });
  return k;
}

template <class Info>
bool required(std::size_t idx) {
  bool r = false;
  with_field<Info>(idx, [&](auto ic) {
    using Fd = field_at<Info, decltype(ic)::value>;
    if constexpr (!is_embedded_def<Fd>::value) r = Fd::reader::required;
  });
  return r;
}

inline std::string_view unit_word(Road road) { return road == Road::TomlCollected ? "unit value" : "null"; }

inline DocumentError message_only(std::string message) { return DocumentError{std::move(message), std::nullopt, {}}; }
inline DocumentError message_only(const skelder::json::ReadError& e) { return message_only(e.message); }

inline DocumentError invalid_type(const BufferedValue& v, std::string_view expected, Road road) {
  return message_only("invalid type: " + describe(v, unit_word(road)) + ", expected " + std::string(expected));
}

// Completes an error raised while reading a value under `step`: on the roads
// that track places the step goes in front of the key path and an error
// without a place takes the value's place, else the key's.
inline DocumentError complete(DocumentError e, Road road, PathStep step, const std::optional<TextPosition>& value_place,
                              const std::optional<TextPosition>& key_place = std::nullopt) {
  if (!tracks_place(road)) return e;
  e.path.insert(e.path.begin(), std::move(step));
  if (!e.position) e.position = value_place ? value_place : key_place;
  return e;
}

// An error about the value `v` itself, placed there on the roads that track
// places.
inline DocumentError at(DocumentError e, Road road, const std::optional<TextPosition>& place) {
  if (tracks_place(road) && !e.position) e.position = place;
  return e;
}

// The TOML name of a value's kind, as the TOML reader's messages give it.
std::string_view toml_kind(const BufferedValue& v);

// The messages of the TOML reader for enumerated values.
inline constexpr std::string_view kWantedStringOrTable = "wanted string or table";
inline constexpr std::string_view kWantedOneFoundNone = "wanted exactly 1 element, found 0 elements";
inline constexpr std::string_view kWantedOneFoundMore = "wanted exactly 1 element, more than 1 element";

template <class T>
DocResult<T> read_any(const BufferedValue& v, Road road);

template <SettingsEnum E>
DocResult<E> read_enum(const BufferedValue& v, Road road) {
  using C = skelder::json::Codec<E>;
  auto by_name = [&](std::string_view s, const std::optional<TextPosition>& place) -> DocResult<E> {
    auto e = C::from_variant(s);
    if (!e) return std::unexpected(at(message_only(e.error()), road, place));
    return *e;
  };
  if (v.is_string()) return by_name(v.string(), std::nullopt);
  if (road == Road::TomlDirect) {
    if (!v.is_table()) return std::unexpected(message_only(std::string(kWantedStringOrTable)));
    const auto& t = v.table();
    if (t.empty()) return std::unexpected(message_only(std::string(kWantedOneFoundNone)));
    if (t.size() > 1) return std::unexpected(message_only(std::string(kWantedOneFoundMore)));
    auto e = by_name(t.front().key, std::nullopt);
    if (!e) return e;
    const BufferedValue& inner = t.front().value;
    if (inner.is_table()) {
      if (!inner.table().empty()) return std::unexpected(at(message_only("expected empty table"), road, inner.position));
    } else if (inner.is_sequence()) {
      if (!inner.sequence().empty()) return std::unexpected(at(message_only("expected empty array"), road, inner.position));
    } else {
      return std::unexpected(at(message_only("expected table, found " + std::string(toml_kind(inner))), road, inner.position));
    }
    return e;
  }
  const auto single_key = [] { return message_only(skelder::json::invalid_value("map", "map with a single key")); };
  if (road == Road::JsonTracked) {
    // As the JSON reader reads it from text: the name, its value, then the end.
    if (!v.is_table()) return std::unexpected(invalid_type(v, "enum " + std::string(skelder::json::EnumInfo<E>::name), road));
    const auto& t = v.table();
    if (t.empty()) return std::unexpected(single_key());
    auto e = by_name(t.front().key, t.front().key_position);
    if (!e) return e;
    if (!t.front().value.is_unit()) {
      return std::unexpected(at(invalid_type(t.front().value, "unit variant", road), road, t.front().value.position));
    }
    if (t.size() > 1) return std::unexpected(single_key());
    return e;
  }
  if (!v.is_table()) return std::unexpected(invalid_type(v, "string or map", road));
  const auto& t = v.table();
  if (t.size() != 1) return std::unexpected(single_key());
  auto e = by_name(t.front().key, std::nullopt);
  if (!e) return e;
  const BufferedValue& inner = t.front().value;
  if (!inner.is_unit() && !(inner.is_table() && inner.table().empty())) return std::unexpected(invalid_type(inner, "unit", road));
  return e;
}

// Reads one field's value into its member, by the field's reading policy.
template <class Fd, class M>
DocResult<void> read_member(const BufferedValue& v, Road road, M& member) {
  using Rd = typename Fd::reader;
  using Inner = typename Rd::template inner<M>;
  constexpr bool own_codec = !std::is_same_v<typename Fd::read_codec, skelder::json::Codec<Inner>>;
  if constexpr (!own_codec && std::is_same_v<Rd, skelder::json::Opt>) {
    if (v.is_unit()) {
      member.reset();
      return {};
    }
    auto x = read_any<Inner>(v, road);
    if (!x) return std::unexpected(std::move(x.error()));
    member = std::move(*x);
    return {};
  } else if constexpr (!own_codec && (std::is_same_v<Rd, skelder::json::Req> || std::is_same_v<Rd, skelder::json::Def>)) {
    auto x = read_any<M>(v, road);
    if (!x) return std::unexpected(std::move(x.error()));
    member = std::move(*x);
    return {};
  } else {
    // Another reading policy, or a codec of the field's own: through the
    // generic value.
    auto r = Rd::template from_value<typename Fd::read_codec>(to_json_value(v), member);
    if (!r) return std::unexpected(message_only(r.error()));
    return {};
  }
}

template <class Info, class R>
DocResult<void> read_field(std::size_t idx, const BufferedValue& v, Road road, R& out) {
  DocResult<void> res;
  with_field<Info>(idx, [&](auto ic) {
    constexpr std::size_t I = decltype(ic)::value;
    using Fd = field_at<Info, I>;
    if constexpr (!is_embedded_def<Fd>::value) res = read_member<Fd>(v, road, out.*(skelder::json::field_at<I>(Info::fields).member));
  });
  return res;
}

// A key that no reader takes, with the place of its value.
struct SkippedKey {
  std::string key;
  std::optional<TextPosition> position;
  bool operator==(const SkippedKey&) const = default;
};

// Collects, while it lives, the keys that readings on this thread skip, so
// that the caller can say which keys a save will drop.
class SkippedKeys {
 public:
  SkippedKeys() : previous_(sink()) { sink() = &keys_; }
  ~SkippedKeys() { sink() = previous_; }
  SkippedKeys(const SkippedKeys&) = delete;
  SkippedKeys& operator=(const SkippedKeys&) = delete;

  const std::vector<SkippedKey>& keys() const { return keys_; }

  static void note(std::string_view key, const std::optional<TextPosition>& position) {
    if (auto* s = sink()) s->push_back(SkippedKey{std::string(key), position});
  }

 private:
  static std::vector<SkippedKey>*& sink() {
    static thread_local std::vector<SkippedKey>* current = nullptr;
    return current;
  }
  std::vector<SkippedKey> keys_;
  std::vector<SkippedKey>* previous_;
};

// Walks the entries of a table: own keys in document order, each once; other
// keys go to `other` (when given) or are skipped (and noted).
template <class Info, class R>
DocResult<void> read_entries(const BufferedValue::Table& table, Road road, R& out, LeftoverKeys* other) {
  constexpr std::size_t N = field_count<Info>;
  std::array<bool, N + 1> seen{};
  for (const auto& e : table) {
    const std::size_t idx = find_field<Info>(e.key);
    if (idx == N) {
      if (other) {
        other->add(e.key, e.value);
      } else {
        SkippedKeys::note(e.key, e.value.position ? e.value.position : e.key_position);
      }
      continue;
    }
    if (seen[idx]) {
      return std::unexpected(at(message_only(skelder::json::duplicate_field(key_of<Info>(idx))), road, e.key_position));
    }
    seen[idx] = true;
    if (auto r = read_field<Info>(idx, e.value, road, out); !r) {
      return std::unexpected(complete(std::move(r.error()), road, PathStep::of_key(e.key), e.value.position, e.key_position));
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i] && required<Info>(i)) return std::unexpected(message_only(skelder::json::missing_field(key_of<Info>(i))));
  }
  return {};
}

template <class R>
DocResult<R> read_record(const BufferedValue& v, Road road) {
  using Info = skelder::json::RecordInfo<R>;
  constexpr std::size_t N = field_count<Info>;
  const std::string struct_name = "struct " + std::string(Info::name);
  R out{};
  if (v.is_table()) {
    if (auto r = read_entries<Info>(v.table(), road, out, nullptr); !r) return std::unexpected(std::move(r.error()));
    return out;
  }
  if (v.is_sequence()) {
    // By position, in the record's key order.
    const auto& items = v.sequence();
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i < n) {
        if (auto r = read_field<Info>(i, items[i], road, out); !r) {
          return std::unexpected(complete(std::move(r.error()), road, PathStep::of_index(i), items[i].position));
        }
      } else if (required<Info>(i)) {
        return std::unexpected(message_only(skelder::json::invalid_length(
            n, struct_name + " with " + std::to_string(N) + (N == 1 ? " element" : " elements"))));
      }
    }
    if (n > N) {
      // Read straight from TOML, elements past the last key are ignored.
      if (road == Road::JsonTracked) {
        return std::unexpected(message_only(skelder::json::invalid_length(n, "fewer elements in array")));
      }
      if (road != Road::TomlDirect) {
        return std::unexpected(message_only(skelder::json::invalid_length(
            n, std::to_string(N) + (N == 1 ? " element in sequence" : " elements in sequence"))));
      }
    }
    return out;
  }
  return std::unexpected(invalid_type(v, struct_name, road));
}

template <class D>
DocResult<D> embedded_settings(LeftoverKeys& left, EmbeddedForm form);

template <Sectioned S>
DocResult<S> read_section(const BufferedValue& v, Road road) {
  using Info = SectionInfo<S>;
  constexpr std::size_t E = embedded_index<Info>();
  static_assert(embedded_count<Info>() <= 1, "a section embeds at most one driver settings member");
  if (!v.is_table()) return std::unexpected(invalid_type(v, "struct " + std::string(Info::name), road));
  S out{};
  LeftoverKeys left;
  if (auto r = read_entries<Info>(v.table(), road, out, E < field_count<Info> ? &left : nullptr); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if constexpr (E < field_count<Info>) {
    // After the walk, so that an own key's error wins wherever it stands.
    using Fd = field_at<Info, E>;
    auto d = embedded_settings<typename Fd::member_type>(left, Fd::form);
    if (!d) return std::unexpected(std::move(d.error()));
    out.*(skelder::json::field_at<E>(Info::fields).member) = std::move(*d);
    for (const auto& slot : left.slots()) {
      if (!slot.empty()) SkippedKeys::note(slot.key, slot.value->position);
    }
  }
  return out;
}

template <class L>
DocResult<L> read_list(const BufferedValue& v, Road road) {
  using T = typename L::value_type;
  if (!v.is_sequence()) return std::unexpected(invalid_type(v, "a sequence", road));
  L out;
  out.reserve(v.sequence().size());
  std::size_t i = 0;
  for (const auto& e : v.sequence()) {
    auto r = read_any<T>(e, road);
    if (!r) return std::unexpected(complete(std::move(r.error()), road, PathStep::of_index(i), e.position));
    out.push_back(std::move(*r));
    ++i;
  }
  return out;
}

template <class M>
DocResult<M> read_map(const BufferedValue& v, Road road) {
  using V = typename M::mapped_type;
  if (!v.is_table()) return std::unexpected(invalid_type(v, "a map", road));
  M out;
  for (const auto& e : v.table()) {
    auto r = read_any<V>(e.value, road);
    if (!r) return std::unexpected(complete(std::move(r.error()), road, PathStep::of_key(e.key), e.value.position, e.key_position));
    // A repeated id (JSON only) keeps the later section.
    out.insert_or_assign(e.key, std::move(*r));
  }
  return out;
}

template <class T>
DocResult<T> read_leaf(const BufferedValue& v, Road) {
  auto r = skelder::json::Codec<T>::read(to_json_value(v));
  if (!r) return std::unexpected(message_only(r.error()));
  return std::move(*r);
}

template <class T>
DocResult<T> read_any(const BufferedValue& v, Road road) {
  if constexpr (HasDocumentReader<T>) {
    return DocumentReader<T>::read(v, road);
  } else if constexpr (SettingsEnum<T>) {
    return read_enum<T>(v, road);
  } else if constexpr (Sectioned<T>) {
    return read_section<T>(v, road);
  } else if constexpr (PlainRecord<T>) {
    return read_record<T>(v, road);
  } else if constexpr (ReadsThrough<T>) {
    auto r = read_any<reading_form_t<T>>(v, road);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r).finish();
  } else if constexpr (is_optional<T>::value) {
    if (v.is_unit()) return T{};
    auto r = read_any<typename T::value_type>(v, road);
    if (!r) return std::unexpected(std::move(r.error()));
    return T{std::move(*r)};
  } else if constexpr (is_vector<T>::value) {
    return read_list<T>(v, road);
  } else if constexpr (is_string_map<T>::value) {
    return read_map<T>(v, road);
  } else {
    return read_leaf<T>(v, road);
  }
}

}  // namespace detail

// Reads a value as T on the given road. On the roads that track places an
// error that has no place yet takes the place of `v`.
template <class T>
DocResult<T> read_document(const BufferedValue& v, Road road) {
  auto r = detail::read_any<T>(v, road);
  if (!r) return std::unexpected(detail::at(std::move(r.error()), road, v.position));
  return r;
}

// A section read by the generic section reader in one unit of its library
// rather than in every unit that reads one: beside the section
//   template <> struct DocumentReader<S> : ReadInOneUnit<S> {};
//   extern template struct ReadInOneUnit<S>;
// and in one source file `template struct ReadInOneUnit<S>;`.
template <Sectioned S>
struct ReadInOneUnit {
  static DocResult<S> read(const BufferedValue& v, Road road);
};

template <Sectioned S>
DocResult<S> ReadInOneUnit<S>::read(const BufferedValue& v, Road road) {
  return detail::read_section<S>(v, road);
}

// Parses TOML text and reads its root table as T on the direct road.
template <class T>
DocResult<T> read_toml(std::string_view text) {
  auto doc = parse_toml(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read_document<T>(*doc, Road::TomlDirect);
}

// The driver settings embedded in one section, from the keys that are not
// the section's own. Named form: each entry whose key the settings name is
// claimed (taken out of the list) and read into its field, in order; a field
// given twice fails with "duplicate field `<main name>`"; the rest stays.
// Open form: the settings read every entry as one table; nothing is taken.
// Fields that get no value keep the settings type's default. An error
// carries its message only; no settings are checked here.
template <class D>
DocResult<D> read_embedded(LeftoverKeys& left, EmbeddedForm form) {
  return detail::embedded_settings<D>(left, form);
}

template <class D>
DocResult<D> detail::embedded_settings(LeftoverKeys& left, EmbeddedForm form) {
  using C = skelder::json::Codec<D>;
  if (form == EmbeddedForm::Named) {
    if constexpr (requires(const skelder::json::Value& v, D& out) {
                    C::find(std::string_view{});
                    C::read_field(std::size_t{}, v, out);
                    C::N;
                  }) {
      D out{};
      std::array<bool, C::N + 1> seen{};
      for (auto& slot : left.slots()) {
        if (slot.empty()) continue;
        const std::size_t idx = C::find(slot.key);
        if (idx == C::N) continue;
        const BufferedValue* value = left.claim(slot);
        if (seen[idx]) return std::unexpected(message_only(skelder::json::duplicate_field(C::key_of(idx))));
        seen[idx] = true;
        if (auto r = C::read_field(idx, to_json_value(*value), out); !r) return std::unexpected(message_only(r.error()));
      }
      if (auto m = C::first_missing(seen)) return std::unexpected(message_only(skelder::json::missing_field(C::key_of(*m))));
      return out;
    }
  }
  // Open form, or settings with a codec of their own: one table of every
  // entry left. A key given twice that the settings know is refused.
  skelder::json::Value table = skelder::json::Value::object();
  for (const auto& slot : left.slots()) {
    if (slot.empty()) continue;
    const std::string key(slot.key);
    if (table.contains(key)) {
      if constexpr (requires { C::find(std::string_view{}); C::N; }) {
        if (C::find(key) != C::N) return std::unexpected(message_only(skelder::json::duplicate_field(C::key_of(C::find(key)))));
      }
      continue;
    }
    table[key] = to_json_value(*slot.value);
  }
  auto r = C::read(table);
  if (!r) return std::unexpected(message_only(r.error()));
  // The keys the driver's record declares (either name of an aliased one)
  // are its own: they are not dropped at the next save, and no warning says
  // they will be.
  if constexpr (requires { skelder::json::RecordInfo<D>::fields; }) {
    for (auto& slot : left.slots()) {
      if (slot.empty()) continue;
      bool known = false;
      skelder::json::apply_fields([&](const auto&... f) { ((known = known || f.key == slot.key), ...); },
                                  skelder::json::RecordInfo<D>::fields);
      if (known) (void)left.claim(slot);
    }
  }
  return std::move(*r);
}

// The ids of the `gspro` and `openconnect_client` maps of a settings
// document, each in ascending byte order, or none when the key is absent.
// Every other root key and every section value is passed over unread.
struct ClientSectionIndices {
  std::optional<std::vector<std::string>> gspro;
  std::optional<std::vector<std::string>> openconnect_client;

  static DocResult<ClientSectionIndices> read(const BufferedValue& root, Road road = Road::TomlDirect);
  static DocResult<ClientSectionIndices> read(std::string_view toml_text);
  bool operator==(const ClientSectionIndices&) const = default;
};

}  // namespace brivane::config

// --- Codecs -------------------------------------------------------------------

namespace skelder::json {

// A card section as a JSON value: read as the settings document reads it
// from collected entries (from a value) or from JSON text with key paths
// (from text), written with its own keys and its driver settings' keys in
// one object, in declared order.
template <brivane::config::Sectioned S>
struct Codec<S, void> {
  using Info = brivane::config::SectionInfo<S>;

  static Result<S> read(const Value& v) {
    auto r = brivane::config::read_document<S>(brivane::config::from_json_value(v), brivane::config::Road::JsonCollected);
    if (!r) return std::unexpected(r.error().to_read_error());
    return std::move(*r);
  }
  static Result<S> read(TextIn& in) {
    // The reader's own path (when it tracks one) leads to this value.
    auto prefix = in.locate(ReadError{}).path;
    auto v = brivane::config::collect_json(in);
    if (!v) return std::unexpected(v.error().to_read_error(prefix));
    auto r = brivane::config::read_document<S>(*v, brivane::config::Road::JsonTracked);
    if (!r) return std::unexpected(r.error().to_read_error(prefix));
    return std::move(*r);
  }

  static void write_members(Writer& w, const S& s) {
    skelder::json::apply_fields(
        [&](const auto&... fd) {
          auto one = [&](const auto& f) {
            using Fd = std::remove_cvref_t<decltype(f)>;
            if constexpr (brivane::config::detail::is_embedded_def<Fd>::value) {
              using D = typename Fd::member_type;
              static_assert(requires(Writer& wr, const D& d) { Codec<D>::write_members(wr, d); },
                            "embedded driver settings write their keys into the section's object");
              Codec<D>::write_members(w, s.*(f.member));
            } else {
              Fd::writer::template write<typename Fd::write_codec>(w, f.key, s.*(f.member));
            }
          };
          (one(fd), ...);
        },
        Info::fields);
  }
  static void write(Writer& w, const S& s) {
    w.begin_object();
    write_members(w, s);
    w.end_object();
  }
};


}  // namespace skelder::json

