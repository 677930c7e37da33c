// Any bytes, fed in chunks, into the radar's frame splitter and each frame
// cut into the frame parser: no crash, every frame runs from a start marker
// to the first end marker after it, the partial frame kept stays within its
// cap, and a frame that parses encodes back to the same record.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "morvel/frame.hpp"

namespace {

void check_frame(std::span<const std::uint8_t> f) {
  if (f.size() < 2 || f.front() != morvel::kFrameStart || f.back() != morvel::kFrameEnd) std::abort();
  for (std::size_t i = 1; i + 1 < f.size(); ++i) {
    if (f[i] == morvel::kFrameEnd) std::abort();
  }
  auto parsed = morvel::RawFrame::parse(f);
  if (!parsed) {
    (void)parsed.error().to_string();
    return;
  }
  const morvel::Bytes again = parsed->encode();
  auto reparsed = morvel::RawFrame::parse(again);
  if (!reparsed || *reparsed != *parsed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size, so that frames straddle feeds.
  const std::size_t chunk = std::size_t{data[0]} * 8 + 1;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  morvel::FrameSplitter splitter;
  while (!rest.empty()) {
    const std::size_t n = rest.size() < chunk ? rest.size() : chunk;
    for (const morvel::Bytes& f : splitter.feed(rest.first(n))) check_frame(f);
    rest = rest.subspan(n);
    const auto held = splitter.buffered();
    if (held.size() > morvel::FrameSplitter::kMaxPartial) std::abort();
    if (!held.empty() && held.front() != morvel::kFrameStart) std::abort();
    for (std::uint8_t b : held) {
      if (b == morvel::kFrameEnd) std::abort();
    }
  }
  return 0;
}
