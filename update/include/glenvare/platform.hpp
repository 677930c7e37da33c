#pragma once
// The Windows version that the game runs on, which a release manifest's
// minimum is compared with. On this system the game and its packages run
// through the Windows runner (game.hpp), so that version is the one the
// runner presents to the programs it starts, never the version of this
// system's kernel: the runner is asked at run time (through the launcher's
// Windows side, windows_side.hpp), and the value set beside the runner
// when the launcher is built is what is assumed when it cannot tell.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "glenvare/error.hpp"

namespace glenvare {

struct Manifest;
struct Root;

using OsVersion = std::array<std::uint32_t, 4>;

// The runner's Windows version as a minimum-version text ("10.0.19045");
// empty when the build names none.
void set_runner_windows_version(std::string text);

// The Windows version the build assumes the game runs on, or why it is not
// known: no runner, or a runner without a (valid) version.
Result<OsVersion> game_windows_version();

// The Windows version the game runs on as far as the launcher can tell.
struct GameWindows {
  Result<OsVersion> version;
  // Empty when the runner told the version; else where the version comes
  // from and why the runner did not tell it, for update.log.
  std::string note;
};
// Asks the runner (within `limit`), else takes the build's setting.
GameWindows game_windows(const Root& root, std::chrono::milliseconds limit);

// Passes when `running` is at least the manifest's `MinimumOS`; otherwise
// the error says why the release cannot be offered, with the note on where
// the version comes from.
Status os_supported(const Manifest& m, const Result<OsVersion>& running, std::string_view note = {});
// The line that says which version a supported release was compared with.
std::string os_compared(const Manifest& m, const OsVersion& running, std::string_view note);

}  // namespace glenvare
