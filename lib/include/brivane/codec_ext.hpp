#pragma once
// Codecs and field policies for the hub's records that the bus library's
// record machinery does not carry itself: 32-bit floats in their shortest
// form, numbers whose writers put null for a non-finite value, fixed-size
// number arrays and lists with an element codec of their own.
//
// They plug into `skelder::json::field<Read, Write, Codec>` like the
// library's own codecs.

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "skelder/codec.hpp"

namespace brivane::codecs {

using skelder::json::Result;
using skelder::json::TextIn;
using skelder::json::Value;
using skelder::json::Writer;

// The value type a codec reads.
template <class C>
using value_of = typename decltype(C::read(std::declval<const Value&>()))::value_type;

// The shortest decimal text that reads back as the same 32-bit float, as a
// JSON number: always with a fraction or an exponent (2.0, 0.1, 1e20,
// 1.5e-7). Plain decimals while the decimal exponent lies between -6 and 13,
// scientific notation with a lower-case e and no "+" outside. "null" for a
// value that is not finite.
std::string format_f32(float value);

// The nearest 32-bit float to a double; beyond the float range, infinity.
float narrow_f32(double value);

// A 32-bit float: any JSON number reads (to the nearest float); written in
// its shortest form, null when not finite.
struct F32 {
  static Result<float> read(const Value& v);
  static Result<float> read(TextIn& in) { return skelder::json::read_text_via_value<F32>(in); }
  static void write(Writer& w, float f);
};

// A number whose writer puts null when the value is not finite: null reads
// back as NaN, so that a record the hub wrote always reads back.
template <class C = skelder::json::Codec<double>>
struct NanIfNull {
  using T = value_of<C>;
  static_assert(std::is_floating_point_v<T>);
  static Result<T> read(const Value& v) {
    if (v.is_null()) return std::numeric_limits<T>::quiet_NaN();
    return C::read(v);
  }
  static Result<T> read(TextIn& in) {
    if (in.peek() == 'n') {
      if (auto r = in.read_null(); !r) return std::unexpected(std::move(r.error()));
      return std::numeric_limits<T>::quiet_NaN();
    }
    return C::read(in);
  }
  static void write(Writer& w, T v) { C::write(w, v); }
};

using F32OrNan = NanIfNull<F32>;
using F64OrNan = NanIfNull<>;

// A fixed-size array of N values, each through the codec C. Any other
// length is refused with "invalid length <n>, expected an array of length N".
template <class C, std::size_t N>
struct ArrayOf {
  using T = value_of<C>;
  using Array = std::array<T, N>;

  static skelder::json::ReadError bad_length(std::size_t n) {
    return skelder::json::invalid_length(n, "an array of length " + std::to_string(N));
  }

  static Result<Array> read(const Value& v) {
    if (!v.is_array()) return std::unexpected(skelder::json::invalid_type(v, "an array of length " + std::to_string(N)));
    if (v.size() != N) return std::unexpected(bad_length(v.size()));
    Array out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto r = C::read(v[i]);
      if (!r) return std::unexpected(std::move(r.error()));
      out[i] = std::move(*r);
    }
    return out;
  }

  static Result<Array> read(TextIn& in) {
    if (in.peek() != '[') {
      auto v = in.read_value();
      if (!v) return std::unexpected(std::move(v.error()));
      return std::unexpected(in.locate(skelder::json::invalid_type(*v, "an array of length " + std::to_string(N))));
    }
    if (auto r = in.begin_array(); !r) return std::unexpected(std::move(r.error()));
    Array out{};
    bool first = true;
    std::size_t n = 0;
    while (true) {
      auto more = in.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      if (n < N) {
        in.push_index(n);
        auto r = C::read(in);
        in.pop();
        if (!r) return std::unexpected(std::move(r.error()));
        out[n] = std::move(*r);
      } else if (auto s = in.skip_value(); !s) {
        return std::unexpected(std::move(s.error()));
      }
      ++n;
    }
    if (n != N) return std::unexpected(in.locate(bad_length(n)));
    return out;
  }

  static void write(Writer& w, const Array& a) {
    w.begin_array();
    for (const auto& e : a) C::write(w, e);
    w.end_array();
  }
};

// A list whose elements go through the codec C.
template <class C>
struct ListOf {
  using T = value_of<C>;
  using List = std::vector<T>;

  static Result<List> read(const Value& v) {
    if (!v.is_array()) return std::unexpected(skelder::json::invalid_type(v, "a sequence"));
    List out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = C::read(e);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }

  static Result<List> read(TextIn& in) {
    if (in.peek() != '[') {
      auto v = in.read_value();
      if (!v) return std::unexpected(std::move(v.error()));
      return std::unexpected(in.locate(skelder::json::invalid_type(*v, "a sequence")));
    }
    if (auto r = in.begin_array(); !r) return std::unexpected(std::move(r.error()));
    List out;
    bool first = true;
    for (std::size_t i = 0;; ++i) {
      auto more = in.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      in.push_index(i);
      auto r = C::read(in);
      in.pop();
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }

  static void write(Writer& w, const List& l) {
    w.begin_array();
    for (const auto& e : l) C::write(w, e);
    w.end_array();
  }
};

// Read policy: a missing key or null leaves the record's default value (for
// a defaulted number whose writer puts null when it is not finite).
struct DefOrNull {
  template <class M>
  using inner = M;
  static constexpr bool required = false;
  template <class C, class M>
  static Result<void> from_value(const Value& v, M& out) {
    if (v.is_null()) return {};
    auto r = C::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  }
  template <class C, class M>
  static Result<void> from_text(TextIn& in, M& out) {
    if (in.peek() == 'n') return in.read_null();
    auto r = C::read(in);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  }
};

}  // namespace brivane::codecs
