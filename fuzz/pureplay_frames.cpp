// Any bytes, fed in chunks, into the Pureplay Connect frame reader, and any
// bytes as a typed payload into the message decoder: no crash; every frame
// has the magic, a version other than 0, its length and a matching CRC;
// every byte pushed ends up in a frame, in `skipped` or in the buffer; the
// buffer left behind is at most one incomplete frame; a payload that decodes
// encodes to a payload that decodes to the same message.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pureplay/connect/codec.hpp"

namespace {

namespace codec = brivane::pureplay::connect::codec;

void check_decode(std::uint8_t type, std::span<const std::uint8_t> payload) {
  auto m = codec::Message::decode(type, payload);
  if (!m) {
    if (m.error().to_string().empty()) std::abort();
    return;
  }
  if (m->type() != type) std::abort();
  const codec::Bytes again = m->payload();
  auto back = codec::Message::decode(type, again);
  if (!back || back->payload() != again) std::abort();
  if (m->to_frame().size() != again.size() + codec::kFrameOverhead) std::abort();
}

void check_frame(const codec::Frame& f) {
  const auto& raw = f.raw;
  if (raw.size() != f.payload.size() + codec::kFrameOverhead) std::abort();
  if (raw[0] != codec::kMagic0 || raw[1] != codec::kMagic1 || raw[2] == 0 || raw[2] != f.version) std::abort();
  if (raw[3] != f.reserved || raw[4] != f.type) std::abort();
  if ((std::size_t{raw[5]} | (std::size_t{raw[6]} << 8)) != f.payload.size()) std::abort();
  const std::size_t body = raw.size() - codec::kCrcSize;
  const std::uint32_t stored = std::uint32_t{raw[body]} | (std::uint32_t{raw[body + 1]} << 8) |
                               (std::uint32_t{raw[body + 2]} << 16) | (std::uint32_t{raw[body + 3]} << 24);
  if (codec::crc32c(std::span(raw).first(body)) != stored) std::abort();
  check_decode(f.type, f.payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  check_decode(data[1], std::span(data + 2, size - 2));

  // The first byte picks the chunk size, so that frames straddle pushes.
  const std::size_t chunk = std::size_t{data[0]} * 4 + 1;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  codec::FrameReader reader;
  std::size_t pushed = 0;
  std::size_t taken = 0;
  std::size_t skipped = 0;
  while (!rest.empty()) {
    const std::size_t n = rest.size() < chunk ? rest.size() : chunk;
    reader.push(rest.first(n));
    pushed += n;
    rest = rest.subspan(n);
    while (auto f = reader.next_frame()) {
      check_frame(*f);
      taken += f->raw.size();
    }
    skipped += reader.skipped.size();
    reader.skipped.clear();
    const auto& held = reader.buffer;
    if (held.size() >= codec::kMaxPayload + codec::kFrameOverhead) std::abort();
    if (!held.empty() && held.front() != codec::kMagic0) std::abort();
    if (taken + skipped + held.size() != pushed) std::abort();
  }
  return 0;
}
