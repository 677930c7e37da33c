#pragma once
// The running operating system's version, in the four parts that a release
// manifest's minimum is compared with.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace glenvare {

struct Manifest;

using OsVersion = std::array<std::uint32_t, 4>;

// The leading "major.minor.patch" numbers of a kernel release text such as
// "6.1.0-18-amd64"; missing parts are 0.
std::optional<OsVersion> kernel_version(std::string_view release);
// The VERSION_ID of an os-release text ("12", "22.04").
std::optional<OsVersion> os_release_version(std::string_view text);

// The kernel's version from uname, else the distribution's from
// /etc/os-release, else all zeros.
OsVersion running_os_version();

// True when the running system is at least the manifest's `MinimumOS`.
bool supported_os(const Manifest& m);

}  // namespace glenvare
