#pragma once
// A record read through a reading form of its own.
//
// Some settings sections read differently from how a new one is made: a key
// that is missing takes another value than a new section holds, or the table
// may hold keys of older layouts that are read but never written. Such a
// section declares its written fields in its own `RecordInfo`, and a reading
// record (with its own `RecordInfo` and reading defaults) that turns into the
// section with `finish() &&`:
//
//   template <> struct Codec<Section> : brivane::codecs::ReadThrough<Section, SectionReading> {};
//
// Reading, from a parsed value or from text, gives exactly the reading
// record's results and messages (a refused value names the reading record's
// name); writing writes the section's declared fields in order.

#include <concepts>
#include <utility>

#include "brivane/record_alias.hpp"
#include "skelder/codec.hpp"

namespace brivane::codecs {

template <class R, class Reading>
  requires requires(Reading&& r) {
    { std::move(r).finish() } -> std::same_as<R>;
  }
struct ReadThrough {
  static skelder::json::Result<R> read(const skelder::json::Value& v) {
    auto r = skelder::json::Codec<Reading>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r).finish();
  }
  static skelder::json::Result<R> read(skelder::json::TextIn& in) {
    auto r = skelder::json::Codec<Reading>::read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r).finish();
  }
  static void write(skelder::json::Writer& w, const R& r) { write_record(w, r); }
};

}  // namespace brivane::codecs
