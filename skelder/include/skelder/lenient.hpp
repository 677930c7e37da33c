#pragma once
// Lenient field reading: a value that does not fit the field never fails the
// record; the field reads as not given. Used for the fields of bus records
// that outside programs may fill loosely.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "skelder/codec.hpp"

namespace skelder::lenient {

using json::Value;

// A three-state field: absent (no change, the key left out), cleared (JSON
// null), or set to a value.
template <class T>
class Change {
 public:
  Change() = default;
  static Change absent() { return Change{}; }
  static Change cleared() {
    Change c;
    c.state_.emplace();
    return c;
  }
  static Change set(T v) {
    Change c;
    c.state_.emplace(std::move(v));
    return c;
  }

  bool is_absent() const { return !state_.has_value(); }
  bool is_cleared() const { return state_.has_value() && !state_->has_value(); }
  bool is_set() const { return state_.has_value() && state_->has_value(); }
  // The value of a set change.
  const T& value() const { return **state_; }
  // Outer empty: absent; inner empty: cleared.
  const std::optional<std::optional<T>>& state() const { return state_; }

  bool operator==(const Change&) const = default;

 private:
  std::optional<std::optional<T>> state_;
};

// Reads an optional value: null or a value that does not convert give none.
template <class T, class C = json::Codec<T>>
std::optional<T> option(const Value& v) {
  if (v.is_null()) return std::nullopt;
  auto r = C::read(v);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Reads a change: null clears, a value that converts sets, anything else is
// absent (it changes nothing).
template <class T, class C = json::Codec<T>>
Change<T> change(const Value& v) {
  if (v.is_null()) return Change<T>::cleared();
  auto r = C::read(v);
  if (!r) return Change<T>::absent();
  return Change<T>::set(std::move(*r));
}

// Reads a list, keeping the elements that convert, in order; anything but an
// array gives an empty list.
template <class T, class C = json::Codec<T>>
std::vector<T> list(const Value& v) {
  std::vector<T> out;
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (auto r = C::read(e)) out.push_back(std::move(*r));
  }
  return out;
}

using TextMap = std::map<std::string, std::string>;

// Reads a map of texts, keeping the text entries; anything but an object
// gives no map.
inline std::optional<TextMap> map(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  TextMap out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.value().is_string()) out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

// Writes one value for a change: the value when set, null otherwise.
template <class T, class C = json::Codec<T>>
void write_change(const Change<T>& c, json::Writer& w) {
  if (c.is_set()) {
    C::write(w, c.value());
  } else {
    w.null();
  }
}

// Field policies for the record machinery --------------------------------------

// The direct readers below read straight from the text only what reads
// strictly; a value that would be dropped, or a repeated key (which the
// generic value resolves to its last value), leaves the text to the
// generic reading.

// `option`: the field is a std::optional<T>.
struct LOpt : json::LenientBase<LOpt> {
  template <class M>
  using inner = typename M::value_type;
  template <class C, class M>
  static void convert(const Value& v, M& out) {
    out = option<typename M::value_type, C>(v);
  }
  template <class C, class M>
  static bool direct(json::TextIn& in, M& out) {
    if (in.peek() == 'n') {
      if (!in.read_null()) return false;
      out.reset();
      return true;
    }
    auto r = C::read(in);
    if (!r) return false;
    out = std::move(*r);
    return true;
  }
};

// `change`: the field is a Change<T>.
struct LChange : json::LenientBase<LChange> {
  template <class M>
  struct inner_of;
  template <class T>
  struct inner_of<Change<T>> {
    using type = T;
  };
  template <class M>
  using inner = typename inner_of<M>::type;
  template <class C, class M>
  static void convert(const Value& v, M& out) {
    out = change<typename inner_of<M>::type, C>(v);
  }
  template <class C, class M>
  static bool direct(json::TextIn& in, M& out) {
    if (in.peek() == 'n') {
      if (!in.read_null()) return false;
      out = M::cleared();
      return true;
    }
    auto r = C::read(in);
    if (!r) return false;
    out = M::set(std::move(*r));
    return true;
  }
};

// `list`: the field is a std::vector<T>.
struct LList : json::LenientBase<LList> {
  template <class M>
  using inner = typename M::value_type;
  template <class C, class M>
  static void convert(const Value& v, M& out) {
    out = list<typename M::value_type, C>(v);
  }
  template <class C, class M>
  static bool direct(json::TextIn& in, M& out) {
    if (in.peek() != '[' || !in.begin_array()) return false;
    M list;
    bool first = true;
    for (;;) {
      auto more = in.next_element(first);
      if (!more) return false;
      if (!*more) break;
      auto r = C::read(in);
      if (!r) return false;
      list.push_back(std::move(*r));
    }
    out = std::move(list);
    return true;
  }
};

// `map`: the field is a std::optional<TextMap>.
struct LMap : json::LenientBase<LMap> {
  template <class M>
  using inner = std::string;
  template <class C, class M>
  static void convert(const Value& v, M& out) {
    out = map(v);
  }
  template <class C, class M>
  static bool direct(json::TextIn& in, M& out) {
    if (in.peek() != '{' || !in.begin_object()) return false;
    TextMap texts;
    bool first = true;
    for (;;) {
      auto key = in.next_key_view(first);
      if (!key) return false;
      if (!*key) break;
      if (in.peek() != '"') return false;
      auto [entry, added] = texts.try_emplace(std::string(**key));
      if (!added) return false;
      auto text = in.read_string();
      if (!text) return false;
      entry->second = std::move(*text);
    }
    out = std::move(texts);
    return true;
  }
};

// Writes a change: left out when absent, null when cleared.
struct WChange {
  template <class M>
  using inner = typename LChange::template inner<M>;
  template <class C, class M>
  static void write(json::Writer& w, std::string_view key, const M& m) {
    if (m.is_absent()) return;
    w.key(key);
    write_change<typename LChange::template inner<M>, C>(m, w);
  }
};

}  // namespace skelder::lenient
