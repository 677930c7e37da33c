#include "glenvare/windows_side.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "glenvare/game.hpp"
#include "glenvare/handover.hpp"
#include "glenvare/trust.hpp"
#include "glenvare/version.hpp"

extern char** environ;

namespace glenvare {
namespace {

using Clock = std::chrono::steady_clock;

// How long the started game's own process may take to show after the
// Windows side has reported it (it is created before the report; this
// covers a slow machine only).
constexpr auto kGameShows = std::chrono::seconds(10);
// How long an ended or killed Windows side may take to be reaped.
constexpr auto kReap = std::chrono::seconds(10);

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes without the process-wide SIGPIPE when the reader has gone: the
// signal is held back for this thread, and one that the write raised is
// taken before the mask is restored.
bool write_quietly(int fd, std::string_view bytes) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  bool ok = true;
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok && errno == EPIPE && !was_pending) {
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

enum class Read { line, ended, late };

// Reads up to a line feed (dropped) into `line`; `ended` when the output
// ends first, `late` at the deadline.
Read read_line(int fd, Clock::time_point until, std::string& line, std::size_t limit = 4096) {
  line.clear();
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return Read::late;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return Read::ended;
    if (ready <= 0) continue;
    char c = 0;
    auto n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Read::ended;
    if (c == '\n') return Read::line;
    if (line.size() >= limit) return Read::ended;
    line += c;
  }
}

// Waits for our child until the deadline, then kills it; its exit code, or
// -1 when it did not exit by itself.
int reap(pid_t pid, Clock::time_point until) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= until) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Starts the Windows side through the runner with `args`, the given
// standard input and output, and standard error either kept or discarded.
Result<pid_t> spawn_side(const fs::path& side, const std::vector<std::string>& args, int in, int out, bool quiet,
                         const std::vector<std::string>& env, const fs::path& folder) {
  auto command = start_command(side, args);
  std::vector<std::string> words = command.argv, vars = env;
  std::vector<char*> argv, envp;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, command.file.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return fail(system_text(err));
  return pid;
}

std::vector<std::string> own_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

bool parse_number(std::string_view text, std::uint32_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

bool lower_hex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Result<fs::path> windows_side(const Root& root) {
  if (windows_runner().empty()) return fail("no Windows runner is configured");
  auto side = root / kWindowsSide;
  if (auto ok = trusted(root, side); !ok) return fail(std::string(kWindowsSide) + ": " + ok.error().message);
  return side;
}

Result<OsVersion> ask_windows_version(const Root& root, std::chrono::milliseconds limit) {
  auto side = windows_side(root);
  if (!side) return std::unexpected(side.error());
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(system_text(errno));
  int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  auto pid = spawn_side(*side, {"--windows-version"}, nothing, out[1], true, own_environment(), root.dir);
  close_fd(nothing);
  close_fd(out[1]);
  if (!pid) {
    close_fd(out[0]);
    return std::unexpected(pid.error());
  }
  std::string answer;
  auto read = read_line(out[0], Clock::now() + limit, answer, 64);
  close_fd(out[0]);
  int code = reap(*pid, Clock::now() + (read == Read::late ? std::chrono::seconds(0) : kReap));
  if (read == Read::late) return fail("the Windows side gave no Windows version within " + seconds_text(limit));
  if (read == Read::ended)
    return fail("the Windows side answered nothing through the runner (exit code " + std::to_string(code) + ")");
  auto v = os_version(answer);
  if (!v) return fail("the Windows side's answer \"" + answer + "\" is no Windows version");
  return *v;
}

Result<std::optional<SideStart>> start_through_windows_side(const fs::path& side, const fs::path& exe,
                                                            std::string_view token, std::chrono::milliseconds limit) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return fail(system_text(errno));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(in[0]);
    ::close(in[1]);
    return fail(system_text(err));
  }
  // The token goes over the side's input, never into an environment that
  // the runner's own processes would take on.
  std::vector<std::string> env;
  const std::string marker = std::string(kHealthVariable) + "=";
  for (auto& e : own_environment()) {
    std::string upper = e;
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (!upper.starts_with(marker)) env.push_back(std::move(e));
  }
  const auto began = Clock::now();
  auto pid = spawn_side(side, {"--start-candidate", exe.string()}, in[0], out[1], false, env, exe.parent_path());
  close_fd(in[0]);
  close_fd(out[1]);
  if (!pid) {
    close_fd(in[1]);
    close_fd(out[0]);
    return std::unexpected(pid.error());
  }
  SideStart s;
  s.side = *pid;
  s.gate = in[1];
  auto give_up = [&](std::string text) -> Result<std::optional<SideStart>> {
    // Closing the gate unwritten makes the side end the game it holds.
    close_fd(s.gate);
    close_fd(out[0]);
    reap(s.side, Clock::now() + kReap);
    return fail(std::move(text));
  };
  write_quietly(s.gate, std::string(token) + "\n");
  std::string answer;
  auto read = read_line(out[0], began + limit, answer);
  if (read == Read::late) {
    ::kill(s.side, SIGKILL);
    return give_up("the Windows side did not start Glenvare within " + seconds_text(limit));
  }
  if (read == Read::ended && answer.empty()) {
    // The runner could not run the side at all; it started nothing.
    close_fd(s.gate);
    close_fd(out[0]);
    reap(s.side, Clock::now() + kReap);
    return std::optional<SideStart>{};
  }
  close_fd(out[0]);
  if (answer.starts_with("failed ")) return give_up("the Windows side could not start Glenvare: " + answer.substr(7));
  if (!answer.starts_with("started ") || !parse_number(std::string_view(answer).substr(8), s.game_id) ||
      s.game_id == 0)
    return give_up("the Windows side's answer \"" + answer.substr(0, 80) + "\" is not a started process");

  // The game's own process: it runs the new version's image, and it began
  // after the side did (which holds it suspended, so it has started nothing
  // of its own yet).
  auto side_created = process_time(static_cast<std::uint32_t>(s.side));
  if (!side_created) return give_up(side_created.error().message);
  const auto until = Clock::now() + kGameShows;
  for (;;) {
    std::vector<std::uint32_t> found;
    for (auto p : processes_running(exe))
      if (auto created = process_time(p); created && *created >= *side_created) found.push_back(p);
    if (found.size() == 1) {
      s.game = found.front();
      return std::optional<SideStart>{s};
    }
    if (found.size() > 1) return give_up("several new processes run " + exe.string());
    if (Clock::now() >= until) return give_up("the process of the started " + exe.string() + " was not found");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<std::optional<WindowsLink>> WindowsLink::join() {
  const char* value = std::getenv(kLinkVariable);
  if (value == nullptr) return std::optional<WindowsLink>{};
  const std::string text = value;
  ::unsetenv(kLinkVariable);
  if (windows_runner().empty()) return std::optional<WindowsLink>{};
  auto space = text.find(' ');
  std::uint32_t port = 0;
  const std::string secret = space == std::string::npos ? "" : text.substr(space + 1);
  if (space == std::string::npos || !parse_number(std::string_view(text).substr(0, space), port) || port == 0 ||
      port > 65535 || secret.size() != 64 || !lower_hex(secret))
    return fail(std::string(kLinkVariable) + " is not \"PORT SECRET\"");
  // Nothing that the Windows runner left open in this process goes on to
  // the programs it starts.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  int fds[3] = {-1, -1, -1};
  const char* roles[3] = {"io", "err", "status"};
  auto close_all = [&] {
    for (int& fd : fds) close_fd(fd);
  };
  for (int i = 0; i < 3; ++i) {
    fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc;
    do rc = ::connect(fds[i], reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (rc != 0 && errno == EINTR);
    std::string hello = secret + " " + roles[i] + "\n";
    if (fds[i] < 0 || rc != 0 || ::send(fds[i], hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
      int err = errno;
      close_all();
      return fail("cannot reach the Windows side on 127.0.0.1:" + std::to_string(port) + ": " + system_text(err));
    }
  }
  if (::dup2(fds[0], STDIN_FILENO) < 0 || ::dup2(fds[0], STDOUT_FILENO) < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
    int err = errno;
    close_all();
    return fail(system_text(err));
  }
  close_fd(fds[0]);
  close_fd(fds[1]);
  return std::optional<WindowsLink>{WindowsLink(fds[2])};
}

WindowsLink::~WindowsLink() {
  if (status_ >= 0) ::close(status_);
}

void WindowsLink::finish(int code) {
  if (status_ < 0) return;
  std::cout.flush();
  std::cerr.flush();
  ::shutdown(STDOUT_FILENO, SHUT_WR);
  ::shutdown(STDERR_FILENO, SHUT_WR);
  std::string line = std::to_string(code) + "\n";
  [[maybe_unused]] auto n = ::send(status_, line.data(), line.size(), MSG_NOSIGNAL);
  ::close(status_);
  status_ = -1;
}

}  // namespace glenvare
