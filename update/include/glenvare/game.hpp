#pragma once
// The installed game as the launcher sees it: the active version, each
// version's executable, starting it, and the game processes running from the
// install root.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glenvare/files.hpp"

namespace glenvare {

inline constexpr const char* kCloseGame = "close Glenvare and try again";

// Appends "<UTC time> <text>" to "update.log" in the root; never fails.
void log_error(const Root& root, std::string_view text);

// The content of "active.version": a release version or "legacy".
Result<std::string> active(const Root& root);

// The root's "Glenvare.exe" for "legacy", else versions/<version>/Glenvare.exe.
fs::path game_path(const Root& root, std::string_view version);

// Starts that version's game with no arguments in its own folder, without
// waiting for it.
Status launch(const Root& root, std::string_view version);

// The program through which Windows executables are started on this system,
// as wine would start them; empty (the default) starts them directly. The
// program is given the executable's path and then its arguments.
void set_windows_runner(fs::path runner);
fs::path windows_runner();

// True when the file is a Windows executable: it begins with "MZ".
bool windows_executable(const fs::path& file);

// What to execute to start `program` with `args`: the program itself, or
// the runner with the program's path in front of the arguments when the
// program is a Windows executable and a runner is set. `argv` includes the
// executed file's name at index 0.
struct StartCommand {
  fs::path file;
  std::vector<std::string> argv;
};
StartCommand start_command(const fs::path& program, const std::vector<std::string>& args);

// A running process as the launcher needs to know it.
struct ProcessInfo {
  std::uint32_t pid = 0;
  std::string name;  // the executable's file name
};

// The processes of the system, read from /proc; one that runs the Windows
// runner is named by the executable it runs.
Result<std::vector<ProcessInfo>> list_processes();
// The full path of a process's executable image. For a process that runs
// the Windows runner, that is the executable the runner was started for;
// when a runner is set, a Windows process that runs in the runner's own
// loader (as under Wine, whose loader bears the executable's name and puts
// the executable's path first on its command line) is the executable too.
Result<fs::path> image_path(std::uint32_t pid);
// The running processes whose image is `exe` (letter case aside).
std::vector<std::uint32_t> processes_running(const fs::path& exe);
// The process of the version's game where the one that started this
// program cannot be followed (a Windows game under the runner, which starts
// our Windows side detached): of the processes that run the version, the
// first to begin, since a helper of the game's own executable is started by
// the game; 0 when none.
std::uint32_t game_process(const Root& root, std::string_view version);
// True when the process is gone or has exited and only awaits its parent.
bool process_gone(std::uint32_t pid);
// A process's creation time in nanoseconds since the Unix epoch.
Result<std::int64_t> process_time(std::uint32_t pid);

// The image path of the process must be the version's game executable (no
// process, id 0, is no game).
Status verify_game_image(const Root& root, std::uint32_t pid, std::string_view version);

// Fails while a game process runs from inside the root.
Status check_player(const Root& root);

}  // namespace glenvare
