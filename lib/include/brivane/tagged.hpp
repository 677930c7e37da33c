#pragma once
// One-of records held as a std::variant, in the two object forms the hub's
// messages use:
//
//   externally tagged: {"<name>": <body>}, exactly one key naming the
//     alternative, its value the alternative's own JSON form;
//   internally tagged: {"<tag>": "<name>", <the alternative's members>}, the
//     tag key anywhere in the object (written first), the alternative a
//     record of skelder::json::RecordInfo.
//
// A variant declares its name and the text of each alternative, in variant
// order, and for the internal form its tag key:
//
//   template <> struct TagInfo<UiCommand> {
//     static constexpr std::string_view name = "UiCommand";
//     static constexpr std::array<std::string_view, 2> texts{"skp", "local"};
//   };
//
// and gets its codec from ExternallyTagged<V> or InternallyTagged<V>:
//
//   template <> struct skelder::json::Codec<UiCommand> : ExternallyTagged<UiCommand> {};
//
// Reading follows the record machinery's rules and messages: unknown keys of
// an internally tagged object are skipped, a key given twice fails with
// "duplicate field", a missing tag with "missing field", a name outside the
// list with the unknown-variant message listing every name.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "skelder/codec.hpp"

namespace brivane::codecs {

using skelder::json::Codec;
using skelder::json::Result;
using skelder::json::TextIn;
using skelder::json::Value;
using skelder::json::Writer;

template <class V>
struct TagInfo;

namespace tagged_detail {

template <class V>
std::optional<std::size_t> find_text(std::string_view s) {
  const auto& texts = TagInfo<V>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == s) return i;
  }
  return std::nullopt;
}

template <class V>
skelder::json::ReadError unknown(std::string_view s) {
  return skelder::json::unknown_variant(s, TagInfo<V>::texts);
}

// Calls fn(std::integral_constant<std::size_t, I>) for the alternative idx.
template <class V, class Fn>
void with_alternative(std::size_t idx, Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((idx == I ? (fn(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class V>
constexpr bool texts_match() {
  return TagInfo<V>::texts.size() == std::variant_size_v<V>;
}

}  // namespace tagged_detail

template <class V>
struct ExternallyTagged {
  static_assert(tagged_detail::texts_match<V>(), "one text per alternative");

  static std::string type_name() { return "enum " + std::string(TagInfo<V>::name); }

  static skelder::json::ReadError single_key() { return skelder::json::invalid_value("map", "map with a single key"); }

  // A bare text names no body.
  static skelder::json::ReadError bare_text(std::string_view s) {
    if (tagged_detail::find_text<V>(s)) return skelder::json::invalid_type_found("unit variant", "newtype variant");
    return tagged_detail::unknown<V>(s);
  }

  template <class In>
  static Result<V> read_body(std::size_t idx, In& in) {
    Result<V> out = std::unexpected(skelder::json::ReadError{});
    tagged_detail::with_alternative<V>(idx, [&](auto ic) {
      constexpr std::size_t I = decltype(ic)::value;
      using A = std::variant_alternative_t<I, V>;
      auto r = Codec<A>::read(in);
      if (r) {
        out = V(std::in_place_index<I>, std::move(*r));
      } else {
        out = std::unexpected(std::move(r.error()));
      }
    });
    return out;
  }

  static Result<V> read(const Value& v) {
    if (v.is_string()) return std::unexpected(bare_text(v.get_ref<const std::string&>()));
    if (!v.is_object()) return std::unexpected(skelder::json::invalid_type(v, "string or map"));
    if (v.size() != 1) return std::unexpected(single_key());
    const auto it = v.begin();
    const auto idx = tagged_detail::find_text<V>(it.key());
    if (!idx) return std::unexpected(tagged_detail::unknown<V>(it.key()));
    return read_body(*idx, it.value());
  }

  static Result<V> read(TextIn& in) {
    const char c = in.peek();
    if (c == '"') {
      auto s = in.read_string();
      if (!s) return std::unexpected(std::move(s.error()));
      return std::unexpected(in.locate(bare_text(*s)));
    }
    if (c != '{') {
      auto v = in.read_value();
      if (!v) return std::unexpected(std::move(v.error()));
      return std::unexpected(in.locate(skelder::json::invalid_type(*v, type_name())));
    }
    if (auto r = in.begin_object(); !r) return std::unexpected(std::move(r.error()));
    bool first = true;
    auto key = in.next_key(first);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return std::unexpected(in.locate(single_key()));
    const auto idx = tagged_detail::find_text<V>(**key);
    if (!idx) return std::unexpected(in.locate(tagged_detail::unknown<V>(**key)));
    in.push_key(**key);
    auto body = read_body(*idx, in);
    in.pop();
    if (!body) return body;
    auto more = in.next_key(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more) return std::unexpected(in.locate(single_key()));
    return body;
  }

  static void write(Writer& w, const V& v) {
    w.begin_object();
    std::visit(
        [&](const auto& body) {
          using A = std::decay_t<decltype(body)>;
          w.key(TagInfo<V>::texts[v.index()]);
          Codec<A>::write(w, body);
        },
        v);
    w.end_object();
  }
};

template <class V>
struct InternallyTagged {
  static_assert(tagged_detail::texts_match<V>(), "one text per alternative");

  static constexpr std::string_view tag = TagInfo<V>::tag;

  static std::string type_name() { return "internally tagged enum " + std::string(TagInfo<V>::name); }

  static Result<std::size_t> tag_value(const Value& v) {
    if (!v.is_string()) return std::unexpected(skelder::json::invalid_type(v, "variant identifier"));
    const auto& s = v.get_ref<const std::string&>();
    if (auto idx = tagged_detail::find_text<V>(s)) return *idx;
    return std::unexpected(tagged_detail::unknown<V>(s));
  }

  static Result<V> read(const Value& v) {
    if (!v.is_object()) return std::unexpected(skelder::json::invalid_type(v, type_name()));
    const auto it = v.find(std::string(tag));
    if (it == v.end()) return std::unexpected(skelder::json::missing_field(tag));
    auto idx = tag_value(*it);
    if (!idx) return std::unexpected(std::move(idx.error()));
    Result<V> out = std::unexpected(skelder::json::ReadError{});
    tagged_detail::with_alternative<V>(*idx, [&](auto ic) {
      constexpr std::size_t I = decltype(ic)::value;
      using A = std::variant_alternative_t<I, V>;
      A body{};
      // The tag names no field of the alternative, so its members skip it.
      if (auto r = Codec<A>::read_members(v, body); !r) {
        out = std::unexpected(std::move(r.error()));
      } else {
        out = V(std::in_place_index<I>, std::move(body));
      }
    });
    return out;
  }

  using Pending = std::vector<std::pair<std::string, Value>>;

  // Reads the rest of the object as alternative I: first the members that
  // came before the tag (kept as values), then the remaining members
  // straight from the text.
  template <std::size_t I>
  static Result<V> finish(TextIn& in, const Pending& pending, bool& first) {
    using A = std::variant_alternative_t<I, V>;
    using C = Codec<A>;
    A body{};
    std::array<bool, C::N + 1> seen{};
    for (const auto& [key, value] : pending) {
      const std::size_t f = C::find(key);
      if (f == C::N) continue;
      if (seen[f]) return std::unexpected(in.locate(skelder::json::duplicate_field(C::key_of(f))));
      seen[f] = true;
      if (auto r = C::read_field(f, value, body); !r) return std::unexpected(in.locate(std::move(r.error())));
    }
    while (true) {
      auto key = in.next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      if (**key == tag) return std::unexpected(in.locate(skelder::json::duplicate_field(tag)));
      const std::size_t f = C::find(**key);
      if (f == C::N) {
        if (auto s = in.skip_value(); !s) return std::unexpected(std::move(s.error()));
        continue;
      }
      if (seen[f]) return std::unexpected(in.locate(skelder::json::duplicate_field(C::key_of(f))));
      seen[f] = true;
      in.push_key(**key);
      auto r = C::read_field(f, in, body);
      in.pop();
      if (!r) return std::unexpected(std::move(r.error()));
    }
    if (auto m = C::first_missing(seen)) return std::unexpected(in.locate(skelder::json::missing_field(C::key_of(*m))));
    return V(std::in_place_index<I>, std::move(body));
  }

  static Result<V> read(TextIn& in) {
    if (in.peek() != '{') {
      auto v = in.read_value();
      if (!v) return std::unexpected(std::move(v.error()));
      return std::unexpected(in.locate(skelder::json::invalid_type(*v, type_name())));
    }
    if (auto r = in.begin_object(); !r) return std::unexpected(std::move(r.error()));
    Pending pending;
    bool first = true;
    while (true) {
      auto key = in.next_key(first);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return std::unexpected(in.locate(skelder::json::missing_field(tag)));
      if (**key != tag) {
        // Members before the tag wait until the alternative is known.
        auto v = in.read_value();
        if (!v) return std::unexpected(std::move(v.error()));
        pending.emplace_back(std::move(**key), std::move(*v));
        continue;
      }
      auto tv = in.read_value();
      if (!tv) return std::unexpected(std::move(tv.error()));
      auto idx = tag_value(*tv);
      if (!idx) return std::unexpected(in.locate(std::move(idx.error())));
      Result<V> out = std::unexpected(skelder::json::ReadError{});
      tagged_detail::with_alternative<V>(*idx, [&](auto ic) { out = finish<decltype(ic)::value>(in, pending, first); });
      return out;
    }
  }

  static void write(Writer& w, const V& v) {
    w.begin_object();
    w.key(tag);
    w.string(TagInfo<V>::texts[v.index()]);
    std::visit(
        [&](const auto& body) {
          using A = std::decay_t<decltype(body)>;
          Codec<A>::write_members(w, body);
        },
        v);
    w.end_object();
  }
};

}  // namespace brivane::codecs
