#include "dunmere/cobs.hpp"

namespace dunmere::cobs {

Bytes encode(std::span<const std::uint8_t> data) {
  Bytes out;
  if (data.empty()) return out;
  out.reserve(data.size() + data.size() / 254 + 2);
  std::size_t code_at = out.size();
  out.push_back(0);
  std::uint8_t code = 1;
  for (auto b : data) {
    if (b == 0) {
      out[code_at] = code;
      code_at = out.size();
      out.push_back(0);
      code = 1;
      continue;
    }
    out.push_back(b);
    if (++code == 0xFF) {
      out[code_at] = code;
      code_at = out.size();
      out.push_back(0);
      code = 1;
    }
  }
  out[code_at] = code;
  // A full run at the very end leaves an empty trailing block behind it,
  // which implies nothing: drop it unless the data ended with a zero.
  if (code == 1 && data.back() != 0) out.pop_back();
  return out;
}

std::expected<Bytes, DecodeError> decode(std::span<const std::uint8_t> encoded) {
  Bytes out;
  out.reserve(encoded.size());
  std::size_t i = 0;
  while (i < encoded.size()) {
    std::uint8_t code = encoded[i++];
    if (code == 0) break;
    std::size_t n = code - 1u;
    if (encoded.size() - i < n) return std::unexpected(DecodeError{});
    out.insert(out.end(), encoded.begin() + static_cast<std::ptrdiff_t>(i),
               encoded.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
    if (code < 0xFF && i < encoded.size()) out.push_back(0);
  }
  return out;
}

}  // namespace dunmere::cobs
