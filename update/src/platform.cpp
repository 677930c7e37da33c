#include "glenvare/platform.hpp"

#include <sys/utsname.h>

#include <charconv>
#include <string>

#include "glenvare/feed.hpp"

namespace glenvare {
namespace {

// Up to three dot-separated decimal parts at the start of the text.
std::optional<OsVersion> leading_numbers(std::string_view text) {
  OsVersion v{0, 0, 0, 0};
  std::size_t part = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (part < 3) {
    std::uint32_t n = 0;
    auto [next, ec] = std::from_chars(p, end, n);
    if (ec != std::errc{}) break;
    v[part++] = n;
    p = next;
    if (p == end || *p != '.') break;
    ++p;
  }
  if (part == 0) return std::nullopt;
  return v;
}

}  // namespace

std::optional<OsVersion> kernel_version(std::string_view release) { return leading_numbers(release); }

std::optional<OsVersion> os_release_version(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.starts_with("VERSION_ID=")) {
      line.remove_prefix(11);
      if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
        line = line.substr(1, line.size() - 2);
      return leading_numbers(line);
    }
    at = end + 1;
  }
  return std::nullopt;
}

OsVersion running_os_version() {
  struct utsname u{};
  if (::uname(&u) == 0)
    if (auto v = kernel_version(u.release)) return *v;
  if (auto text = read_file("/etc/os-release", 65536))
    if (auto v = os_release_version(*text)) return *v;
  return {0, 0, 0, 0};
}

bool supported_os(const Manifest& m) { return supported_os(m, running_os_version()); }

}  // namespace glenvare
