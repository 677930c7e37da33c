#pragma once
// Record fields that are also read under an older name, for the record
// machinery of skelder::json.
//
//   aliased<Opt, OmitNone>("block", "group", &T::block)
//
// declares a field written as "block" and read from "block" or "group". The
// two names are one field: an object that holds both is refused with
// "duplicate field `block`", like any key given twice, and a missing
// required field is reported under its own name.
//
// From text the record codec sees both names as the same field. A parsed
// value cannot hold one key twice but can hold both names, so a codec that
// reads such a record from a value checks that first with `check_aliases`.

#include <string_view>
#include <tuple>
#include <type_traits>

#include "skelder/codec.hpp"

namespace brivane::codecs {

// A field's own name and the other name it is read by. It compares equal to
// either; converted to a text it is the own name.
struct AliasedKey {
  std::string_view name;
  std::string_view alias;
  constexpr bool operator==(std::string_view key) const { return key == name || key == alias; }
  constexpr operator std::string_view() const { return name; }
};

template <class Owner, class M, class Rd, class Wr, class Ovr>
struct AliasedFieldDef {
  AliasedKey key;
  M Owner::*member;

  using member_type = M;
  using reader = Rd;
  using writer = Wr;
  using read_codec =
      std::conditional_t<std::is_void_v<Ovr>, skelder::json::Codec<typename Rd::template inner<M>>, Ovr>;
  using write_codec =
      std::conditional_t<std::is_void_v<Ovr>, skelder::json::Codec<typename Wr::template inner<M>>, Ovr>;
};

template <class Rd, class Wr, class Ovr = void, class Owner, class M>
constexpr AliasedFieldDef<Owner, M, Rd, Wr, Ovr> aliased(std::string_view key, std::string_view alias,
                                                         M Owner::*member) {
  return {{key, alias}, member};
}

// Fails with "duplicate field `<name>`" when the object holds a field under
// both of its names; the first such field in declared order counts.
template <class R>
skelder::json::Result<void> check_aliases(const skelder::json::Value& v) {
  skelder::json::Result<void> res;
  if (!v.is_object()) return res;
  skelder::json::apply_fields(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(fd.key)>, AliasedKey>) {
            if (res && v.contains(fd.key.name) && v.contains(fd.key.alias)) {
              res = std::unexpected(skelder::json::duplicate_field(fd.key.name));
            }
          }
        };
        (one(f), ...);
      },
      skelder::json::RecordInfo<R>::fields);
  return res;
}

// Writes a record as one object by its declared fields, for a record whose
// codec reads it some other way.
template <class R>
void write_record(skelder::json::Writer& w, const R& r) {
  w.begin_object();
  skelder::json::apply_fields(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using Fd = std::remove_cvref_t<decltype(fd)>;
          Fd::writer::template write<typename Fd::write_codec>(w, fd.key, r.*(fd.member));
        };
        (one(f), ...);
      },
      skelder::json::RecordInfo<R>::fields);
  w.end_object();
}

}  // namespace brivane::codecs
