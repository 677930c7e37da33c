#include "glenvare/game.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "glenvare/version.hpp"

extern char** environ;

namespace glenvare {
namespace {

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<std::uint32_t> pid_of(std::string_view name) {
  std::uint32_t pid = 0;
  auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc{} || p != name.data() + name.size() || pid == 0) return std::nullopt;
  return pid;
}

// The text of a file under /proc; empty when the process behind it ended on
// the way (its files then fail to open or fail part-way with ESRCH).
std::string proc_text(const fs::path& path) {
  File f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!f.is_open()) return {};
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(f.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

std::mutex runner_lock;
fs::path runner_path;

// The arguments a process was started with, from /proc; empty when it has
// ended or cannot be read.
std::vector<std::string> command_line(std::uint32_t pid) {
  auto text = proc_text(fs::path("/proc") / std::to_string(pid) / "cmdline");
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The executable that a process started through the runner runs; none for
// any other process.
std::optional<fs::path> run_through_runner(std::uint32_t pid, const fs::path& image, const fs::path& runner) {
  if (runner.empty() || image != runner) return std::nullopt;
  auto words = command_line(pid);
  if (words.size() < 2 || words[1].empty() || words[1].front() != '/') return std::nullopt;
  return fs::path(words[1]);
}

// One variable of a process's environment, from /proc; empty when unset.
std::string environment_value(std::uint32_t pid, std::string_view name) {
  auto text = proc_text(fs::path("/proc") / std::to_string(pid) / "environ");
  const std::string wanted = std::string(name) + "=";
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(at, end - at).starts_with(wanted))
      return text.substr(at + wanted.size(), end - at - wanted.size());
    at = end + 1;
  }
  return {};
}

// Where a Windows path (C:\Games\Glenvare.exe) of a Windows process
// lies here: its drive is a link in the prefix's "dosdevices" folder (Wine's
// WINEPREFIX, else ~/.wine, as the process itself has them).
std::optional<fs::path> drive_path(std::uint32_t pid, std::string_view windows) {
  if (windows.size() < 3 || !std::isalpha(static_cast<unsigned char>(windows[0])) || windows[1] != ':' ||
      windows[2] != '\\')
    return std::nullopt;
  fs::path prefix = environment_value(pid, "WINEPREFIX");
  if (prefix.empty()) {
    auto home = environment_value(pid, "HOME");
    if (home.empty()) return std::nullopt;
    prefix = fs::path(home) / ".wine";
  }
  std::string drive = lower(std::string(windows.substr(0, 2)));
  std::error_code ec;
  auto root = fs::canonical(prefix / "dosdevices" / drive, ec);
  if (ec) return std::nullopt;
  std::string rest(windows.substr(3));
  std::ranges::replace(rest, '\\', '/');
  return (root / rest).lexically_normal();
}

// The executable of a Windows process that runs in a Windows runner's own
// loader, as Wine runs one: the kernel's image is the loader, the process
// bears the executable's file name (cut to the kernel's 15 characters) and
// its command line begins with the executable's path: a path here, one
// relative to the process's folder, or a Windows path.
std::optional<fs::path> run_in_loader(std::uint32_t pid, const fs::path& image) {
  auto words = command_line(pid);
  if (words.empty() || words[0].empty()) return std::nullopt;
  const std::string& first = words[0];
  std::optional<fs::path> exe;
  if (first.front() == '/') {
    exe = fs::path(first).lexically_normal();
  } else if (auto on_drive = drive_path(pid, first)) {
    exe = on_drive;
  } else {
    std::error_code ec;
    auto folder = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "cwd", ec);
    if (ec) return std::nullopt;
    exe = (folder / first).lexically_normal();
  }
  auto name = proc_text(fs::path("/proc") / std::to_string(pid) / "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  if (name.empty() || name != exe->filename().string().substr(0, 15)) return std::nullopt;
  if (*exe == image || !windows_executable(*exe)) return std::nullopt;
  return exe;
}

// The file behind a path (links followed), as its device and inode.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// Whether two paths name the same file: the same file behind them (either
// may be reached through links, as a game started through a linked folder
// is), or, where a path does not resolve, the same text, letter case aside
// (Windows processes name their files without regard to case).
bool same_file(const fs::path& a, const fs::path& b) {
  if (lower(a.lexically_normal().string()) == lower(b.lexically_normal().string())) return true;
  auto x = identity(a), y = identity(b);
  return x && y && *x == *y;
}

// Whether `path` lies inside `folder` (links followed, else by its text,
// letter case aside): one of its ancestors is the folder.
bool inside_folder(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  auto prefix = lower(fs::absolute(folder, ec).lexically_normal().string());
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += "/";
  if (lower(path.string()).starts_with(prefix)) return true;
  auto wanted = identity(folder);
  if (!wanted) return false;
  auto p = path.lexically_normal();
  for (auto parent = p.parent_path(); parent != p; p = parent, parent = p.parent_path())
    if (identity(parent) == wanted) return true;
  return false;
}

}  // namespace

void set_windows_runner(fs::path runner) {
  std::error_code ec;
  if (!runner.empty()) {
    auto canonical = fs::weakly_canonical(runner, ec);
    if (!ec) runner = canonical;
  }
  std::lock_guard g(runner_lock);
  runner_path = std::move(runner);
}

fs::path windows_runner() {
  std::lock_guard g(runner_lock);
  return runner_path;
}

bool windows_executable(const fs::path& file) {
  File f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!f.is_open()) return false;
  char magic[2];
  ssize_t n;
  do n = ::pread(f.fd(), magic, 2, 0);
  while (n < 0 && errno == EINTR);
  return n == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

StartCommand start_command(const fs::path& program, const std::vector<std::string>& args) {
  StartCommand c{program, {program.string()}};
  if (auto runner = windows_runner(); !runner.empty() && windows_executable(program)) {
    c.file = runner;
    c.argv = {runner.string(), program.string()};
  }
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  return c;
}

void log_error(const Root& root, std::string_view text) {
  auto path = root / "update.log";
  if (!safe(path)) return;
  File f{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (!f.is_open()) return;
  std::string line = utc_seconds(std::chrono::system_clock::now()) + " " + std::string(text) + "\n";
  [[maybe_unused]] auto n = ::write(f.fd(), line.data(), line.size());
}

Result<std::string> active(const Root& root) {
  auto text = read_file(root / "active.version", 64);
  if (!text || (*text != "legacy" && !is_release_version(*text))) return fail(kInvalidRelease);
  return *text;
}

fs::path game_path(const Root& root, std::string_view version) {
  if (version == "legacy") return root / "Glenvare.exe";
  return root / "versions" / version / "Glenvare.exe";
}

Status launch(const Root& root, std::string_view version) {
  auto exe = game_path(root, version);
  if (auto ok = safe(exe); !ok) return ok;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, exe.parent_path().c_str());
  auto command = start_command(exe, {});
  std::vector<char*> argv;
  for (auto& a : command.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, command.file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return fail(system_text(err));
  return {};
}

Result<std::vector<ProcessInfo>> list_processes() {
  std::vector<ProcessInfo> out;
  const auto runner = windows_runner();
  std::error_code ec;
  fs::directory_iterator it("/proc", ec), end;
  if (ec) return fail(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    auto pid = pid_of(it->path().filename().string());
    if (!pid) continue;
    auto name = proc_text(it->path() / "comm");
    // A process that ended during the walk is no longer of interest.
    if (name.empty()) continue;
    if (name.back() == '\n') name.pop_back();
    if (!runner.empty()) {
      std::error_code link_error;
      auto image = fs::read_symlink(it->path() / "exe", link_error);
      if (!link_error)
        if (auto runs = run_through_runner(*pid, image, runner)) name = runs->filename().string();
    }
    out.push_back({*pid, name});
  }
  return out;
}

// A process that is gone or has exited and awaits its parent's wait: it has
// no image any more. One on its way out lets go of its image a moment before
// it shows as a zombie; its image link then reads as missing.
bool process_gone(std::uint32_t pid) {
  auto dir = fs::path("/proc") / std::to_string(pid);
  auto text = proc_text(dir / "stat");
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X')
    return true;
  std::error_code ec;
  [[maybe_unused]] auto image = fs::read_symlink(dir / "exe", ec);
  return ec == std::errc::no_such_file_or_directory;
}

Result<fs::path> image_path(std::uint32_t pid) {
  std::error_code ec;
  auto target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
  if (ec) return fail(ec.message());
  const auto runner = windows_runner();
  if (auto runs = run_through_runner(pid, target, runner)) return *runs;
  if (!runner.empty())
    if (auto runs = run_in_loader(pid, target)) return *runs;
  return target;
}

Result<std::int64_t> process_time(std::uint32_t pid) {
  auto text = proc_text(fs::path("/proc") / std::to_string(pid) / "stat");
  // The command name may hold spaces and parentheses: the fields follow the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return fail("process " + std::to_string(pid) + " not found");
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  if (start_ticks == 0 && field.empty()) return fail("process " + std::to_string(pid) + " not found");
  std::istringstream proc_stat(proc_text("/proc/stat"));
  std::string key;
  long long boot = -1;
  while (proc_stat >> key)
    if (key == "btime") {
      proc_stat >> boot;
      break;
    }
  if (boot < 0) return fail("system boot time unknown");
  long ticks = ::sysconf(_SC_CLK_TCK);
  auto ns = static_cast<std::int64_t>(boot) * 1000000000LL +
            static_cast<std::int64_t>(start_ticks / ticks) * 1000000000LL +
            static_cast<std::int64_t>(start_ticks % ticks) * (1000000000LL / ticks);
  return ns;
}

Status verify_game_image(const Root& root, std::uint32_t pid, std::string_view version) {
  if (pid == 0) return fail(kInvalidRelease);
  auto image = image_path(pid);
  if (!image) return std::unexpected(image.error());
  if (!same_file(*image, game_path(root, version))) return fail(kInvalidRelease);
  return {};
}

std::vector<std::uint32_t> processes_running(const fs::path& exe) {
  std::vector<std::uint32_t> out;
  auto processes = list_processes();
  if (!processes) return out;
  const auto name = lower(exe.filename().string());
  for (const auto& p : *processes) {
    // The kernel keeps 15 characters of a process's name.
    auto listed = lower(p.name);
    if (listed != name && !(listed.size() == 15 && name.starts_with(listed))) continue;
    auto image = image_path(p.pid);
    if (image && same_file(*image, exe) && !process_gone(p.pid)) out.push_back(p.pid);
  }
  return out;
}

std::uint32_t game_process(const Root& root, std::string_view version) {
  std::uint32_t game = 0;
  std::int64_t first = 0;
  for (auto pid : processes_running(game_path(root, version))) {
    auto created = process_time(pid);
    if (!created) continue;
    if (game == 0 || *created < first || (*created == first && pid < game)) {
      game = pid;
      first = *created;
    }
  }
  return game;
}

Status check_player(const Root& root) {
  auto processes = list_processes();
  if (!processes) return std::unexpected(processes.error());
  for (const auto& p : *processes) {
    if (lower(p.name) != "glenvare.exe") continue;
    auto image = image_path(p.pid);
    if (!image) {
      if (process_gone(p.pid)) continue;
      return std::unexpected(image.error());
    }
    if (inside_folder(*image, root.dir)) return fail(kCloseGame);
  }
  return {};
}

}  // namespace glenvare
