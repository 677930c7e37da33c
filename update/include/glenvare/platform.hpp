#pragma once
// The Windows version that the game runs on, which a release manifest's
// minimum is compared with. On this system the game and its packages run
// through the Windows runner (game.hpp), so that version is the one the
// runner presents to the programs it starts: a value set beside the runner
// when the launcher is built, never the version of this system's kernel.

#include <array>
#include <cstdint>
#include <string>

#include "glenvare/error.hpp"

namespace glenvare {

struct Manifest;

using OsVersion = std::array<std::uint32_t, 4>;

// The runner's Windows version as a minimum-version text ("10.0.19045");
// empty when the build names none.
void set_runner_windows_version(std::string text);

// The Windows version the game runs on, or why it is not known: no runner,
// or a runner without a (valid) version.
Result<OsVersion> game_windows_version();

// Passes when `running` is at least the manifest's `MinimumOS`; otherwise
// the error says why the release cannot be offered.
Status os_supported(const Manifest& m, const Result<OsVersion>& running);

}  // namespace glenvare
