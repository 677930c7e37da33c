#pragma once
// Clip indexes, replies and JPEG frames for the replay tests.

#include <cstdint>
#include <string>
#include <vector>

#include "brivane/ui/replay/context.hpp"
#include "brivane/ui/replies.hpp"
#include "harlen/jpeg.hpp"
#include "harlen/sidecar.hpp"

namespace brivane::ui::testing {

// `n` frames `step_ns` apart, `len` bytes each, back to back from offset 0.
inline harlen::sidecar::Sidecar sidecar(std::size_t n, std::uint64_t start_ns, std::int64_t impact_ns,
                                        std::uint64_t step_ns = 50'000'000, std::uint32_t len = 1000,
                                        std::uint32_t width = 64, std::uint32_t height = 48) {
  harlen::sidecar::Sidecar s;
  s.start_ns = start_ns;
  s.impact_ns = impact_ns;
  s.width = width;
  s.height = height;
  for (std::size_t i = 0; i < n; ++i) {
    s.frames.push_back({i * step_ns, std::uint64_t(i) * len, len});
  }
  return s;
}

// A solid-colour JPEG.
inline std::string jpeg(std::uint32_t w, std::uint32_t h, std::uint8_t grey) {
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3, grey);
  auto bytes = harlen::jpeg::encode_rgb(rgb.data(), w, h, 90);
  return std::string(bytes->begin(), bytes->end());
}

// The bytes of frames first..last of a clip whose frames are all `frame`,
// laid out as `sidecar` places them.
inline std::string window_bytes(const harlen::sidecar::Sidecar& s, std::size_t first, std::size_t last,
                                const std::string& frame) {
  std::string out;
  for (std::size_t i = first; i <= last; ++i) {
    std::string f = frame;
    f.resize(s.frames[i].len, '\0');  // JPEG decoders stop at the end marker
    out += f;
  }
  return out;
}

inline net::ReplayReply sidecar_reply(std::uint64_t tag, std::string camera,
                                      net::OrError<harlen::sidecar::Sidecar> s) {
  return net::ClipSidecar{std::move(camera), tag, std::move(s)};
}
inline net::ReplayReply frames_reply(std::uint64_t tag, std::string camera, std::uint64_t first, std::uint64_t last,
                                     net::OrError<std::string> bytes) {
  return net::ClipFrames{std::move(camera), tag, std::move(bytes), replay::Window{first, last}};
}

// Textures made in a test: their names and sizes, handles counting up.
struct Textures {
  struct Made {
    std::string name;
    std::uint32_t width = 0, height = 0;
  };
  std::vector<Made> made;
  bool refuse = false;
  replay::TextureMaker maker() {
    return [this](const std::string& name, const frames::RgbFrame& rgb) -> std::optional<replay::Texture> {
      if (refuse) return std::nullopt;
      made.push_back({name, rgb.width, rgb.height});
      return made.size();
    };
  }
};

}  // namespace brivane::ui::testing
