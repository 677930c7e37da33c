#include "harlen/frame.hpp"

#include <cmath>
#include <ctime>
#include <fmt/format.h>

#include "harlen/clock.hpp"

namespace harlen::frame {

Format Format::mjpeg(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  return Format{"MJPG", width, height, fps, 1};
}

bool Format::is_mjpeg() const {
  if (fourcc.size() != 4) return false;
  static constexpr char m[] = "MJPG";
  for (int i = 0; i < 4; ++i) {
    char c = fourcc[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != m[i]) return false;
  }
  return true;
}

std::string Format::display() const { return fmt::format("{} {}x{} @ {}", fourcc, width, height, fmt_fps(fps())); }

std::string Format::debug() const {
  return fmt::format("Format {{ fourcc: \"{}\", width: {}, height: {}, fps_num: {}, fps_den: {} }}", fourcc, width,
                     height, fps_num, fps_den);
}

std::string Format::mode_text() const { return fmt::format("{}x{}@{}", width, height, fmt_fps(fps())); }

std::ostream& operator<<(std::ostream& os, const Format& f) { return os << f.display(); }

std::string fmt_fps(double fps) {
  std::string s = fmt::format("{:.2f}", fps);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

}  // namespace harlen::frame

namespace harlen::clock {

std::uint64_t now_ns() {
  timespec ts{};
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0 || ts.tv_sec < 0 || ts.tv_nsec < 0) return 0;
  unsigned __int128 v = static_cast<unsigned __int128>(ts.tv_sec) * 1'000'000'000u + static_cast<unsigned>(ts.tv_nsec);
  return v > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(v);
}

}  // namespace harlen::clock
