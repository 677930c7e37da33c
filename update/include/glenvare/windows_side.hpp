#pragma once
// The launcher's Windows side: "GlenvareLauncher.exe" in the install root, a
// small Windows program of ours that the Windows runner runs (as Wine runs
// Windows programs) where the launcher itself is a program of this system.
// The launcher uses it only when a runner is set and it is genuine (signed
// by the expected publisher). It has three jobs:
//
// - `--windows-version` prints the Windows version that the runner presents
//   to the programs it runs ("10.0.18362"), which a release's minimum is
//   compared with;
// - `--start-candidate EXE` starts a new game version for its health check,
//   held until the launcher has recorded it, and says the process id by
//   which that process knows itself: under Wine a Windows process's id is
//   Wine's own numbering, never its id here, and it is what the game writes
//   into its health receipt;
// - started with the launcher's own arguments (by a Windows game, for
//   `service`), it starts the launcher beside it ("GlenvareLauncher") and
//   carries its standard input, output and error to it and back, since a
//   Windows program cannot hand its pipes to a program of this system. It
//   listens on a loopback port and names it, with a secret, in
//   GLV_LAUNCHER_LINK; the launcher connects (`WindowsLink`).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "glenvare/files.hpp"
#include "glenvare/platform.hpp"

namespace glenvare {

inline constexpr const char* kWindowsSide = "GlenvareLauncher.exe";
inline constexpr const char* kLinkVariable = "GLV_LAUNCHER_LINK";

// The root's Windows side, when a runner is set and the file is genuine.
Result<fs::path> windows_side(const Root& root);

// The Windows version that the runner presents, as the Windows side tells
// it within `limit`.
Result<OsVersion> ask_windows_version(const Root& root, std::chrono::milliseconds limit);

// A new version started through the Windows side and held suspended.
struct SideStart {
  pid_t side = -1;              // our child, the Windows side: it ends when the game does, with its code
  std::uint32_t game_id = 0;    // the game's process id as the game knows it
  std::uint32_t game = 0;       // the game's own process here
  int gate = -1;                // one byte lets the game run; closing it unwritten ends the game
};

// Starts `exe` through the Windows side `side` (from `windows_side`) with
// the health token in its environment (and nowhere else), suspended until
// one byte is written to `gate`. None when the runner gave no answer at
// all: it cannot run the Windows side, nothing was started, and the game is
// to be started directly. Fails when the side reports a failure or no
// answer comes within `limit`.
Result<std::optional<SideStart>> start_through_windows_side(const fs::path& side, const fs::path& exe,
                                                            std::string_view token, std::chrono::milliseconds limit);

// This program's end of the connections that the Windows side carries the
// standard streams over.
class WindowsLink {
 public:
  // When GLV_LAUNCHER_LINK is set and a runner is configured: connects to
  // the port it names with its secret, takes the connections as standard
  // input, output and error, and removes the variable from the environment.
  // None without the variable (or without a runner).
  static Result<std::optional<WindowsLink>> join();

  WindowsLink(WindowsLink&& o) noexcept : status_(o.status_) { o.status_ = -1; }
  WindowsLink& operator=(WindowsLink&&) = delete;
  ~WindowsLink();

  // Ends the standard output and error (also for the programs started
  // since, which hold them too) and tells the Windows side the exit code.
  void finish(int code);

 private:
  explicit WindowsLink(int status) : status_(status) {}
  int status_ = -1;
};

}  // namespace glenvare
