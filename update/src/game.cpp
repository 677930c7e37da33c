#include "glenvare/game.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <sstream>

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

}  // namespace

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
  std::string program = exe.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return fail(system_text(err));
  return {};
}

Result<std::vector<ProcessInfo>> list_processes() {
  std::vector<ProcessInfo> out;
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
  auto image = image_path(pid);
  if (!image) return std::unexpected(image.error());
  if (lower(image->lexically_normal().string()) != lower(game_path(root, version).lexically_normal().string()))
    return fail(kInvalidRelease);
  return {};
}

Status check_player(const Root& root) {
  auto processes = list_processes();
  if (!processes) return std::unexpected(processes.error());
  std::error_code ec;
  auto prefix = lower(fs::absolute(root.dir, ec).lexically_normal().string());
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += "/";
  for (const auto& p : *processes) {
    if (lower(p.name) != "glenvare.exe") continue;
    auto image = image_path(p.pid);
    if (!image) {
      if (process_gone(p.pid)) continue;
      return std::unexpected(image.error());
    }
    if (lower(image->string()).starts_with(prefix)) return fail(kCloseGame);
  }
  return {};
}

}  // namespace glenvare
