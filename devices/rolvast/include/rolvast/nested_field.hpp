#pragma once
// Fields of a nested record that are read and written as keys of the
// enclosing record, for the record machinery of skelder::json.
//
//   struct Outer { Inner inner; ... };
//   field<Within<&Inner::a, Def>, Within<&Inner::a, Always>>("a", &Outer::inner)
//
// declares the key "a" of Outer's table; it reads into and writes from
// `outer.inner.a` through the given read and write policies. Several keys may
// name the same outer member, each with a member of its own inside it.

#include <string_view>

#include "skelder/codec.hpp"

namespace rolvast::fields {

template <class P>
struct member_parts;
template <class Owner, class M>
struct member_parts<M Owner::*> {
  using owner = Owner;
  using type = M;
};

// A read or write policy applied to the member `Sub` of the field's value.
template <auto Sub, class Policy>
struct Within {
  using sub_owner = typename member_parts<decltype(Sub)>::owner;
  using sub_type = typename member_parts<decltype(Sub)>::type;

  template <class M>
  using inner = typename Policy::template inner<sub_type>;

  static constexpr bool required = [] {
    if constexpr (requires { Policy::required; }) {
      return Policy::required;
    } else {
      return false;
    }
  }();

  template <class C>
  static skelder::json::Result<void> from_value(const skelder::json::Value& v, sub_owner& out) {
    return Policy::template from_value<C>(v, out.*Sub);
  }
  template <class C>
  static skelder::json::Result<void> from_text(skelder::json::TextIn& in, sub_owner& out) {
    return Policy::template from_text<C>(in, out.*Sub);
  }
  template <class C>
  static void write(skelder::json::Writer& w, std::string_view key, const sub_owner& m) {
    Policy::template write<C>(w, key, m.*Sub);
  }
};

}  // namespace rolvast::fields
