#pragma once
// A record codec for records with fields read under a second name
// (brivane::codecs::aliased): the record machinery's own reading, plus the
// refusal of a parsed object that holds one field under both names, which
// reading from text already gives.
//
//   template <> struct skelder::json::Codec<Config> : quenby::codecs::AliasCheckedRecord<Config> {};
//
// declared right after RecordInfo<Config>, before anything reads a Config.

#include <tuple>
#include <type_traits>
#include <utility>

#include "brivane/record_alias.hpp"
#include "skelder/codec.hpp"

namespace quenby::codecs {

// R under another type, so that the record machinery's codec stays
// reachable once R's own codec is replaced.
template <class R>
struct AsRecord : R {};

}  // namespace quenby::codecs

template <class R>
struct skelder::json::RecordInfo<quenby::codecs::AsRecord<R>> {
  static constexpr std::string_view name = RecordInfo<R>::name;
  static constexpr auto fields = RecordInfo<R>::fields;
};

namespace quenby::codecs {

template <class R>
struct AliasCheckedRecord {
  using Inner = skelder::json::Codec<AsRecord<R>>;

  static skelder::json::Result<R> read(const skelder::json::Value& v) {
    if (auto a = brivane::codecs::check_aliases<R>(v); !a) return std::unexpected(std::move(a.error()));
    auto r = Inner::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return static_cast<R&&>(*r);
  }
  static skelder::json::Result<R> read(skelder::json::TextIn& in) {
    auto r = Inner::read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    return static_cast<R&&>(*r);
  }

  // Writes the record's members, in declared order, into an open object.
  static void write_members(skelder::json::Writer& w, const R& r) {
    skelder::json::apply_fields(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            using Fd = std::remove_cvref_t<decltype(fd)>;
            Fd::writer::template write<typename Fd::write_codec>(w, fd.key, r.*(fd.member));
          };
          (one(f), ...);
        },
        skelder::json::RecordInfo<R>::fields);
  }
  static void write(skelder::json::Writer& w, const R& r) {
    w.begin_object();
    write_members(w, r);
    w.end_object();
  }
};

}  // namespace quenby::codecs
