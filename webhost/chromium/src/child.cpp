#include "quorlin/chromium/child.hpp"

#include "page_doors.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

extern char** environ;

namespace qrl::cdp {

// Below this much free room in /dev/shm (Debian's start script's bound, 3.8
// GB) Chromium keeps its shared memory in the temporary folder.
constexpr std::uint64_t kSharedMemoryWanted = 4080218931;

std::vector<std::string> ChildArguments(const ChildOptions& options) {
  std::vector<std::string> args = {
      "--headless=new",
      "--remote-debugging-pipe",
      "--user-data-dir=" + options.user_data_dir,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-domain-reliability",
      "--disable-sync",
      "--disable-breakpad",
      "--disable-extensions",
      "--disable-default-apps",
      "--no-pings",
      "--use-mock-keychain",
      "--password-store=basic",
      "--disable-quic",
      "--no-proxy-server",
      "--autoplay-policy=no-user-gesture-required",
      "--disable-features=" + std::string(kDisabledFeatures),
      "--hide-scrollbars",
      "--mute-audio",
      // The error page of a failed load would load its URL again by itself
      // (and fail again), a navigation nobody asked for.
      "--disable-auto-reload",
      // Of Debian's start script: its pages are painted as there.
      "--enable-gpu-rasterization",
  };
  // Of Debian's start script too: with little room in /dev/shm Chromium
  // ends for want of shared memory, and keeps it in the temporary folder.
  if (struct statvfs shm{}; ::statvfs("/dev/shm", &shm) == 0 &&
                            static_cast<std::uint64_t>(shm.f_bavail) * shm.f_frsize < kSharedMemoryWanted)
    args.push_back("--disable-dev-shm-usage");
  for (auto& door : DoorSwitches(options.loopback_only)) args.push_back(std::move(door));
  if (::geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses its sandbox to root
  for (const auto& s : options.extra_switches) args.push_back(s);
  args.push_back("about:blank");
  return args;
}

namespace {

// A connected pair of stream sockets with both ends above descriptor 9, so
// that the dup2 to 3 and 4 in the child cannot clash with them.
bool SocketPair(int ends[2]) {
  int raw[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, raw) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ends[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
    ::close(raw[i]);
  }
  if (ends[0] < 0 || ends[1] < 0) {
    for (int i = 0; i < 2; ++i)
      if (ends[i] >= 0) ::close(ends[i]);
    return false;
  }
  return true;
}

// Whether a process of the group still runs (an ended one that waits to be
// reaped does not count).
bool GroupRuns(pid_t group) {
  if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    try {
      stat.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
      continue;  // a process that ended while it was read ("No such process")
    }
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z" && state != "X") return true;
  }
  return false;
}

}  // namespace

std::expected<ChromiumChild, std::string> ChromiumChild::Start(const ChildOptions& options) {
  if (options.user_data_dir.empty()) return std::unexpected("no profile folder for Chromium");
  if (::access(options.program.c_str(), X_OK) != 0)
    return std::unexpected(options.program + " is not installed (the chromium package)");
  if (options.shut_doors)
    if (auto error = ShutProfileDoors(options.user_data_dir); !error.empty()) return std::unexpected(error);
  // Chromium's crash handler keeps its files under the configuration
  // folder, and the system's settings library (dconf) its own under the
  // cache folder: both are the profile's, so that nothing of a host lands
  // elsewhere. The programs Chromium would hand a page's address to are
  // found, by name, in the stand-ins' folder first.
  std::vector<std::string> env_texts;
  std::string path = "/usr/local/bin:/usr/bin:/bin";  // what an unset PATH searches
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "PATH=", 5) == 0) path = *e + 5;
    else if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0)
      env_texts.emplace_back(*e);
  }
  env_texts.push_back("XDG_CONFIG_HOME=" + options.user_data_dir);
  env_texts.push_back("XDG_CACHE_HOME=" + options.user_data_dir);
  if (options.shut_doors) {
    auto doors = HandlerPath(options.user_data_dir, path);
    if (!doors) return std::unexpected(doors.error());
    path = std::move(*doors);
  }
  env_texts.push_back("PATH=" + path);

  int commands[2];  // [0] the child's fd 3, [1] ours
  int answers[2];   // [0] ours, [1] the child's fd 4
  if (!SocketPair(commands)) return std::unexpected(std::string("socketpair: ") + std::strerror(errno));
  if (!SocketPair(answers)) {
    ::close(commands[0]);
    ::close(commands[1]);
    return std::unexpected(std::string("socketpair: ") + std::strerror(errno));
  }
  // Chromium reads only; the host writes only, and the other way round.
  ::shutdown(commands[0], SHUT_WR);
  ::shutdown(answers[1], SHUT_RD);

  const auto args = ChildArguments(options);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = options.log_file.empty() ? std::string("/dev/null") : options.log_file;
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  // Nothing else of the host (the game's socket, surface files) reaches Chromium.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(commands[0]);
  ::close(answers[1]);
  if (rc != 0) {
    ::close(commands[1]);
    ::close(answers[0]);
    return std::unexpected("could not start " + options.program + ": " + std::strerror(rc));
  }
  ChromiumChild child;
  child.pid_ = pid;
  child.read_fd_ = answers[0];
  child.write_fd_ = commands[1];
  return child;
}

ChromiumChild::~ChromiumChild() { Terminate(0); Reset(); }

ChromiumChild::ChromiumChild(ChromiumChild&& other) noexcept { *this = std::move(other); }

ChromiumChild& ChromiumChild::operator=(ChromiumChild&& other) noexcept {
  if (this != &other) {
    Terminate(0);
    Reset();
    pid_ = std::exchange(other.pid_, -1);
    read_fd_ = std::exchange(other.read_fd_, -1);
    write_fd_ = std::exchange(other.write_fd_, -1);
    exited_ = std::exchange(other.exited_, false);
    reaped_ = std::exchange(other.reaped_, false);
    exit_code_ = std::exchange(other.exit_code_, -1);
  }
  return *this;
}

void ChromiumChild::Reset() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
  read_fd_ = write_fd_ = -1;
  pid_ = -1;
}

int ChromiumChild::TakeReadFd() { return std::exchange(read_fd_, -1); }
int ChromiumChild::TakeWriteFd() { return std::exchange(write_fd_, -1); }

int ChromiumChild::Wait(int timeout_ms) {
  if (pid_ <= 0) return exit_code_;
  if (exited_) return exit_code_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    // The end is seen, not reaped (WNOWAIT): until Terminate has ended the
    // rest of the group, the browser's number stays ours, so that a signal
    // to the group can never reach a process that got the number since.
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (timeout_ms < 0 ? 0 : WNOHANG));
    if (r == 0 && info.si_pid == pid_) {
      exited_ = true;
      exit_code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
      return exit_code_;
    }
    if (r < 0 && errno != EINTR) {  // reaped elsewhere: count it as gone, its number is no longer ours
      exited_ = true;
      reaped_ = true;
      return exit_code_;
    }
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= until) return -1;
    if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChromiumChild::Terminate(int grace_ms) {
  if (pid_ <= 0) return;
  if (reaped_) {
    pid_ = -1;
    return;
  }
  // The whole group: the browser and the renderers, GPU and utility
  // processes it started (they stay in its group).
  ::kill(-pid_, SIGTERM);
  if (!exited_ && Wait(grace_ms) < 0) {
    ::kill(-pid_, SIGKILL);
    Wait(-1);
  }
  // Helpers may outlive the browser for a moment; nothing of the group stays,
  // and it is gone before this returns (bounded: a zombie that nobody reaps
  // would keep the group alive). The browser itself is still unreaped here.
  ::kill(-pid_, SIGKILL);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (GroupRuns(pid_) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!reaped_)
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  pid_ = -1;  // reaped: its number may belong to another process from now on
}

}  // namespace qrl::cdp
