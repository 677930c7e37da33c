#pragma once
// Typed reading and writing of the hub's records.
//
// Every value type has a `Codec<T>` with
//   static Result<T> read(const Value&);   // from a parsed value
//   static Result<T> read(TextIn&);        // straight from text
//   static void write(Writer&, const T&);
//
// A record declares its fields once, in `RecordInfo<R>`:
//
//   template <> struct RecordInfo<ShotKey> {
//     static constexpr std::string_view name = "ShotKey";
//     static constexpr auto fields = field_list(
//         field<Req, Always>("shot_id", &ShotKey::shot_id),
//         field<Req, Always>("shot_number", &ShotKey::shot_number));
//   };
//
// and gets reading from a value, from text (with line and column, and with
// path tracking), reading from the array form, and writing in declared order.
// The first policy says how the field is read (required, optional, defaulted,
// lenient), the second how it is written; a third argument may name a codec
// that replaces the default one of the field's value type.

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "skelder/json.hpp"

namespace skelder::json {

template <class T, class Enable = void>
struct Codec;

// --- Entry points -------------------------------------------------------------

template <class T>
Result<T> from_value(const Value& v) {
  return Codec<T>::read(v);
}

template <class T>
Result<T> from_text(std::string_view text, bool track_path = false) {
  TextIn in(text, track_path);
  auto r = Codec<T>::read(in);
  if (!r) return r;
  if (auto f = in.finish(); !f) return std::unexpected(std::move(f.error()));
  return r;
}

template <class T>
Result<T> from_text_tracked(std::string_view text) {
  return from_text<T>(text, true);
}

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <class T>
std::string to_json(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return std::move(w).str();
}

// Reads a whole generic value from the text and converts it with the codec's
// value reader, placing a conversion error at the end of that value.
template <class C>
auto read_text_via_value(TextIn& in) -> decltype(C::read(std::declval<const Value&>())) {
  auto v = in.read_value();
  if (!v) return std::unexpected(std::move(v.error()));
  auto r = C::read(*v);
  if (!r) return std::unexpected(in.locate(std::move(r.error())));
  return r;
}

// --- Scalars --------------------------------------------------------------------

template <>
struct Codec<bool> {
  static Result<bool> read(const Value& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(invalid_type(v, "a boolean"));
  }
  static Result<bool> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, bool b) { w.boolean(b); }
};

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1) return "i8";
    else if constexpr (sizeof(I) == 2) return "i16";
    else if constexpr (sizeof(I) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(I) == 1) return "u8";
    else if constexpr (sizeof(I) == 2) return "u16";
    else if constexpr (sizeof(I) == 4) return "u32";
    else return "u64";
  }
}

template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>)
struct Codec<I, void> {
  static constexpr std::string_view name = integer_name<I>();
  static Result<I> read(const Value& v) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return static_cast<I>(u);
      return std::unexpected(invalid_value("integer `" + std::to_string(u) + "`", name));
    }
    if (v.is_number_integer()) {
      const auto s = v.get<std::int64_t>();
      if (std::in_range<I>(s)) return static_cast<I>(s);
      return std::unexpected(invalid_value("integer `" + std::to_string(s) + "`", name));
    }
    return std::unexpected(invalid_type(v, name));
  }
  static Result<I> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.integer(static_cast<std::int64_t>(v));
    } else {
      w.uinteger(static_cast<std::uint64_t>(v));
    }
  }
};

template <>
struct Codec<double> {
  static Result<double> read(const Value& v) {
    if (v.is_number()) return v.get<double>();
    return std::unexpected(invalid_type(v, "f64"));
  }
  static Result<double> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, double d) { w.number(d); }
};

template <>
struct Codec<std::string> {
  static Result<std::string> read(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected(invalid_type(v, "a string"));
  }
  static Result<std::string> read(TextIn& in) {
    if (in.peek() == '"') return in.read_string();
    return read_text_via_value<Codec>(in);
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

// A generic value: anything reads.
template <>
struct Codec<Value> {
  static Result<Value> read(const Value& v) { return v; }
  static Result<Value> read(TextIn& in) { return in.read_value(); }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

// --- Containers -------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>, void> {
  static Result<std::optional<T>> read(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>{std::move(*r)};
  }
  static Result<std::optional<T>> read(TextIn& in) {
    if (in.peek() == 'n') {
      if (auto r = in.read_null(); !r) return std::unexpected(std::move(r.error()));
      return std::optional<T>{};
    }
    auto r = Codec<T>::read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>{std::move(*r)};
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class T>
struct Codec<std::vector<T>, void> {
  static Result<std::vector<T>> read(const Value& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = Codec<T>::read(e);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
  static Result<std::vector<T>> read(TextIn& in) {
    if (in.peek() != '[') {
      auto v = in.read_value();
      if (!v) return std::unexpected(std::move(v.error()));
      return std::unexpected(in.locate(invalid_type(*v, "a sequence")));
    }
    if (auto r = in.begin_array(); !r) return std::unexpected(std::move(r.error()));
    std::vector<T> out;
    bool first = true;
    for (std::size_t i = 0;; ++i) {
      auto more = in.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      in.push_index(i);
      auto r = Codec<T>::read(in);
      in.pop();
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

// A map keyed by text (ordered or hashed): a JSON object, written in the
// map's iteration order; a repeated key keeps the later value.
template <class Map>
struct TextMapCodec {
  using V = typename Map::mapped_type;
  static Result<Map> read(const Value& v) {
    if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
    Map out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto r = Codec<V>::read(it.value());
      if (!r) return std::unexpected(std::move(r.error()));
      out.insert_or_assign(it.key(), std::move(*r));
    }
    return out;
  }
  static Result<Map> read(TextIn& in) {
    if (in.peek() != '{') {
      auto v = in.read_value();
      if (!v) return std::unexpected(std::move(v.error()));
      return std::unexpected(in.locate(invalid_type(*v, "a map")));
    }
    if (auto r = in.begin_object(); !r) return std::unexpected(std::move(r.error()));
    Map out;
    bool first = true;
    while (true) {
      auto key = in.next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      in.push_key(**key);
      auto r = Codec<V>::read(in);
      in.pop();
      if (!r) return std::unexpected(std::move(r.error()));
      out.insert_or_assign(std::move(**key), std::move(*r));
    }
    return out;
  }
  static void write(Writer& w, const Map& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      Codec<V>::write(w, v);
    }
    w.end_object();
  }
};

template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>, void> : TextMapCodec<std::map<std::string, V, C, A>> {};

template <class V, class H, class E, class A>
struct Codec<std::unordered_map<std::string, V, H, E, A>, void> : TextMapCodec<std::unordered_map<std::string, V, H, E, A>> {};

// --- Enumerations -----------------------------------------------------------------
//
// An enumeration declares its name and texts in declared order; its values
// are 0, 1, ... in that order:
//
//   template <> struct EnumInfo<Mode> {
//     static constexpr std::string_view name = "Mode";
//     static constexpr std::array<std::string_view, 3> texts{"full", "chipping", "putting"};
//   };

template <class E>
struct EnumInfo;

template <class E>
concept Enumerated = std::is_enum_v<E> && requires {
  EnumInfo<E>::texts;
  EnumInfo<E>::name;
};

template <Enumerated E>
constexpr std::string_view to_text(E e) {
  return EnumInfo<E>::texts[static_cast<std::size_t>(e)];
}

// The value whose text equals `s` exactly, or nothing.
template <Enumerated E>
constexpr std::optional<E> enum_from_text(std::string_view s) {
  const auto& texts = EnumInfo<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == s) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <Enumerated E>
struct Codec<E, void> {
  static std::string type_name() { return "enum " + std::string(EnumInfo<E>::name); }

  static Result<E> from_variant(std::string_view s) {
    if (auto e = enum_from_text<E>(s)) return *e;
    return std::unexpected(unknown_variant(s, EnumInfo<E>::texts));
  }

  static Result<E> read(const Value& v) {
    if (v.is_string()) return from_variant(v.get_ref<const std::string&>());
    if (v.is_object()) {
      if (v.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
      auto it = v.begin();
      auto e = from_variant(it.key());
      if (!e) return e;
      if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit variant"));
      return e;
    }
    return std::unexpected(invalid_type(v, "string or map"));
  }

  static Result<E> read(TextIn& in) {
    const char c = in.peek();
    if (c == '"') {
      auto s = in.read_string();
      if (!s) return std::unexpected(std::move(s.error()));
      auto e = from_variant(*s);
      if (!e) return std::unexpected(in.locate(std::move(e.error())));
      return e;
    }
    if (c == '{') {
      if (auto r = in.begin_object(); !r) return std::unexpected(std::move(r.error()));
      bool first = true;
      auto key = in.next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return std::unexpected(in.locate(invalid_value("map", "map with a single key")));
      auto e = from_variant(**key);
      if (!e) return std::unexpected(in.locate(std::move(e.error())));
      auto v = in.read_value();
      if (!v) return std::unexpected(std::move(v.error()));
      if (!v->is_null()) return std::unexpected(in.locate(invalid_type(*v, "unit variant")));
      auto more = in.next_key(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (*more) return std::unexpected(in.locate(invalid_value("map", "map with a single key")));
      return e;
    }
    auto v = in.read_value();
    if (!v) return std::unexpected(std::move(v.error()));
    return std::unexpected(in.locate(invalid_type(*v, type_name())));
  }

  static void write(Writer& w, E e) { w.string(to_text(e)); }
};

// --- Records ------------------------------------------------------------------------

template <class R>
struct RecordInfo;

// Whether two keys are equal; keys are short, so a plain loop beats a call.
constexpr bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

template <class R>
concept Recorded = requires {
  RecordInfo<R>::fields;
  RecordInfo<R>::name;
};

template <class Owner, class M, class Rd, class Wr, class Ovr>
struct FieldDef {
  std::string_view key;
  M Owner::*member;

  using member_type = M;
  using reader = Rd;
  using writer = Wr;
  using read_codec = std::conditional_t<std::is_void_v<Ovr>, Codec<typename Rd::template inner<M>>, Ovr>;
  using write_codec = std::conditional_t<std::is_void_v<Ovr>, Codec<typename Wr::template inner<M>>, Ovr>;
};

template <class Rd, class Wr, class Ovr = void, class Owner, class M>
constexpr FieldDef<Owner, M, Rd, Wr, Ovr> field(std::string_view key, M Owner::*member) {
  return {key, member};
}

// A record's fields in declared order: `field_list(field<...>(...), ...)`.
//
// A plain aggregate rather than a std::tuple: a tuple's constructors are
// checked against every element type, which made the field declarations
// alone cost seconds in every unit that saw them. It is tuple-like
// (std::tuple_size, std::tuple_element); its fields are reached with
// `field_at<I>`, `apply_fields` and `cat_fields`.
template <std::size_t I, class F>
struct FieldSlot {
  F field;
};

template <class Seq, class... F>
struct FieldListBase;

template <std::size_t... I, class... F>
struct FieldListBase<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {};

template <class... F>
struct FieldList : FieldListBase<std::index_sequence_for<F...>, F...> {};

template <class... F>
constexpr FieldList<F...> field_list(F... fields) {
  return FieldList<F...>{{{fields}...}};
}

// The field at index I (the base-class conversion picks its slot).
template <std::size_t I, class F>
constexpr const F& field_at(const FieldSlot<I, F>& slot) {
  return slot.field;
}

// fn(field_0, field_1, ...).
template <class Fn, std::size_t... I, class... F>
constexpr decltype(auto) apply_fields(Fn&& fn, const FieldListBase<std::index_sequence<I...>, F...>& list) {
  return std::forward<Fn>(fn)(static_cast<const FieldSlot<I, F>&>(list).field...);
}

// The fields of `a`, then those of `b`.
template <class... A, class... B>
constexpr FieldList<A..., B...> cat_fields(const FieldList<A...>& a, const FieldList<B...>& b) {
  return apply_fields([&](const A&... x) { return apply_fields([&](const B&... y) { return field_list(x..., y...); }, b); },
                      a);
}

// Read policies ---------------------------------------------------------------------

// Required: the key must be given.
struct Req {
  template <class M>
  using inner = M;
  static constexpr bool required = true;
  template <class C, class M>
  static Result<void> from_value(const Value& v, M& out) {
    auto r = C::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  }
  template <class C, class M>
  static Result<void> from_text(TextIn& in, M& out) {
    auto r = C::read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  }
};

// Defaulted: a missing key leaves the record's default value.
struct Def : Req {
  static constexpr bool required = false;
};

// Optional: a missing key or null gives none.
struct Opt {
  template <class M>
  using inner = typename M::value_type;
  static constexpr bool required = false;
  template <class C, class M>
  static Result<void> from_value(const Value& v, M& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    auto r = C::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  }
  template <class C, class M>
  static Result<void> from_text(TextIn& in, M& out) {
    if (in.peek() == 'n') {
      out.reset();
      return in.read_null();
    }
    auto r = C::read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  }
};

// Lenient readers read the field's input as one generic value first; from text
// only a syntax error fails, from a parsed value nothing does. A reader may
// also offer `direct`, which reads the field straight from the text when
// the value fits and gives the same field as the generic value would; when
// it answers false the text is read again as a generic value.
template <class Self>
struct LenientBase {
  static constexpr bool required = false;
  template <class C, class M>
  static Result<void> from_value(const Value& v, M& out) {
    Self::template convert<C>(v, out);
    return {};
  }
  template <class C, class M>
  static Result<void> from_text(TextIn& in, M& out) {
    if constexpr (requires { Self::template direct<C>(in, out); }) {
      const TextIn::Mark start = in.mark();
      if (Self::template direct<C>(in, out)) return {};
      in.reset(start);
    }
    auto v = in.read_value();
    if (!v) return std::unexpected(std::move(v.error()));
    Self::template convert<C>(*v, out);
    return {};
  }
};

// Write policies --------------------------------------------------------------------

struct Always {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(Writer& w, std::string_view key, const M& m) {
    w.key(key);
    C::write(w, m);
  }
};

// An optional value: left out when none.
struct OmitNone {
  template <class M>
  using inner = typename M::value_type;
  template <class C, class M>
  static void write(Writer& w, std::string_view key, const M& m) {
    if (!m) return;
    w.key(key);
    C::write(w, *m);
  }
};

// An optional value: null when none.
struct NullNone {
  template <class M>
  using inner = typename M::value_type;
  template <class C, class M>
  static void write(Writer& w, std::string_view key, const M& m) {
    w.key(key);
    if (m) {
      C::write(w, *m);
    } else {
      w.null();
    }
  }
};

// Left out when empty (lists, maps, texts).
struct OmitEmpty {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(Writer& w, std::string_view key, const M& m) {
    if (m.empty()) return;
    w.key(key);
    C::write(w, m);
  }
};

// Left out when equal to the type's default value (false, 0).
struct OmitDefault {
  template <class M>
  using inner = M;
  template <class C, class M>
  static void write(Writer& w, std::string_view key, const M& m) {
    if (m == M{}) return;
    w.key(key);
    C::write(w, m);
  }
};

// The record codec ------------------------------------------------------------------

template <Recorded R>
struct Codec<R, void> {
  static constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(RecordInfo<R>::fields)>>;

  static std::string type_name() { return "struct " + std::string(RecordInfo<R>::name); }
  static std::string array_phrase() {
    return "struct " + std::string(RecordInfo<R>::name) + " with " + std::to_string(N) + (N == 1 ? " element" : " elements");
  }

  // The fields' keys in declared order.
  static constexpr std::array<std::string_view, N> keys = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{field_at<I>(RecordInfo<R>::fields).key...};
  }(std::make_index_sequence<N>{});
  // Whether each field's key is a plain name that no field before it
  // answers to (by that field's own comparison: a key may also answer to
  // other names): such a field is the one `find` gives for its name.
  static constexpr std::array<bool, N> plain = []<std::size_t... I>(std::index_sequence<I...>) {
    std::array<bool, N> p{std::is_same_v<std::remove_cvref_t<decltype(field_at<I>(RecordInfo<R>::fields).key)>,
                                         std::string_view>...};
    for (std::size_t i = 0; i < N; ++i) {
      bool claimed = false;
      ((claimed = claimed || (I < i && field_at<I>(RecordInfo<R>::fields).key == keys[i])), ...);
      if (claimed) p[i] = false;
    }
    return p;
  }(std::make_index_sequence<N>{});

  // Index of the field named `key`, or N: the first field whose key
  // compares equal to it.
  static std::size_t find(std::string_view key) {
    std::size_t found = N;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((field_at<I>(RecordInfo<R>::fields).key == key ? (found = I, true) : false) || ...);
    }(std::make_index_sequence<N>{});
    return found;
  }

  // As find, looking at the field `guess` first: text written in declared
  // order finds each field at the guess after the one before.
  static std::size_t find_from(std::string_view key, std::size_t guess) {
    if (guess < N && plain[guess] && same_key(keys[guess], key)) return guess;
    return find(key);
  }

  template <std::size_t I>
  using F = std::remove_cvref_t<decltype(field_at<I>(RecordInfo<R>::fields))>;

  template <class Fn>
  static void with_field(std::size_t idx, Fn&& fn) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((idx == I ? (fn(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    }(std::make_index_sequence<N>{});
  }

  static Result<void> read_field(std::size_t idx, const Value& v, R& out) {
    Result<void> res;
    with_field(idx, [&](auto ic) {
      constexpr std::size_t I = decltype(ic)::value;
      using Fd = F<I>;
      res = Fd::reader::template from_value<typename Fd::read_codec>(v, out.*(field_at<I>(RecordInfo<R>::fields).member));
    });
    return res;
  }

  static Result<void> read_field(std::size_t idx, TextIn& in, R& out) {
    Result<void> res;
    with_field(idx, [&](auto ic) {
      constexpr std::size_t I = decltype(ic)::value;
      using Fd = F<I>;
      res = Fd::reader::template from_text<typename Fd::read_codec>(in, out.*(field_at<I>(RecordInfo<R>::fields).member));
    });
    return res;
  }

  static bool required(std::size_t idx) {
    bool r = false;
    with_field(idx, [&](auto ic) { r = F<decltype(ic)::value>::reader::required; });
    return r;
  }

  static std::string_view key_of(std::size_t idx) {
    std::string_view k;
    with_field(idx, [&](auto ic) { k = field_at<decltype(ic)::value>(RecordInfo<R>::fields).key; });
    return k;
  }

  // The first required field not seen, in field order.
  static std::optional<std::size_t> first_missing(const std::array<bool, N + 1>& seen) {
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && required(i)) return i;
    }
    return std::nullopt;
  }

  // Reads the fields from the members of an object value into `out`, which
  // holds the record's defaults. Members that name no field are skipped.
  static Result<void> read_members(const Value& obj, R& out) {
    std::array<bool, N + 1> seen{};
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      const std::size_t idx = find(it.key());
      if (idx == N) continue;
      seen[idx] = true;
      if (auto r = read_field(idx, it.value(), out); !r) return r;
    }
    if (auto m = first_missing(seen)) return std::unexpected(missing_field(key_of(*m)));
    return {};
  }

  static Result<R> read(const Value& v) {
    R out{};
    if (v.is_object()) {
      if (auto r = read_members(v, out); !r) return std::unexpected(std::move(r.error()));
      return out;
    }
    if (v.is_array()) {
      const std::size_t n = v.size();
      for (std::size_t i = 0; i < N; ++i) {
        if (i < n) {
          if (auto r = read_field(i, v[i], out); !r) return std::unexpected(std::move(r.error()));
        } else if (required(i)) {
          return std::unexpected(invalid_length(i, array_phrase()));
        }
      }
      if (n > N) return std::unexpected(invalid_length(n, "fewer elements in array"));
      return out;
    }
    return std::unexpected(invalid_type(v, type_name()));
  }

  static Result<R> read(TextIn& in) {
    const char c = in.peek();
    R out{};
    if (c == '{') {
      if (auto r = in.begin_object(); !r) return std::unexpected(std::move(r.error()));
      std::array<bool, N + 1> seen{};
      bool first = true;
      std::size_t guess = 0;
      while (true) {
        auto key = in.next_key_view(first);
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        const std::size_t idx = find_from(**key, guess);
        if (idx == N) {
          if (auto s = in.skip_value(); !s) return std::unexpected(std::move(s.error()));
          continue;
        }
        guess = idx + 1;
        if (seen[idx]) return std::unexpected(in.locate(duplicate_field(key_of(idx))));
        seen[idx] = true;
        if (in.tracking()) in.push_key(**key);
        auto r = read_field(idx, in, out);
        if (in.tracking()) in.pop();
        if (!r) return std::unexpected(std::move(r.error()));
      }
      if (auto m = first_missing(seen)) return std::unexpected(in.locate(missing_field(key_of(*m))));
      return out;
    }
    if (c == '[') {
      if (auto r = in.begin_array(); !r) return std::unexpected(std::move(r.error()));
      bool first = true;
      for (std::size_t i = 0; i < N; ++i) {
        auto more = in.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) {
          for (std::size_t k = i; k < N; ++k) {
            if (required(k)) return std::unexpected(in.locate(invalid_length(k, array_phrase())));
          }
          return out;
        }
        in.push_index(i);
        auto r = read_field(i, in, out);
        in.pop();
        if (!r) return std::unexpected(std::move(r.error()));
      }
      std::size_t n = N;
      while (true) {
        auto more = in.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        if (auto s = in.skip_value(); !s) return std::unexpected(std::move(s.error()));
        ++n;
      }
      if (n > N) return std::unexpected(in.locate(invalid_length(n, "fewer elements in array")));
      return out;
    }
    auto v = in.read_value();
    if (!v) return std::unexpected(std::move(v.error()));
    return std::unexpected(in.locate(invalid_type(*v, type_name())));
  }

  // Writes the record's members, in declared order, into an open object.
  static void write_members(Writer& w, const R& r) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (F<I>::writer::template write<typename F<I>::write_codec>(w, field_at<I>(RecordInfo<R>::fields).key, r.*(field_at<I>(RecordInfo<R>::fields).member)), ...);
    }(std::make_index_sequence<N>{});
  }

  static void write(Writer& w, const R& r) {
    w.begin_object();
    write_members(w, r);
    w.end_object();
  }
};

}  // namespace skelder::json

template <class... F>
struct std::tuple_size<skelder::json::FieldList<F...>> : std::integral_constant<std::size_t, sizeof...(F)> {};

template <std::size_t I, class... F>
struct std::tuple_element<I, skelder::json::FieldList<F...>> {
  using type = std::remove_cvref_t<decltype(skelder::json::field_at<I>(std::declval<const skelder::json::FieldList<F...>&>()))>;
};
