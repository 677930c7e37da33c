/*
 * Starts an Xvfb server for tests and points DISPLAY at it until the VirtualScreen that owns it is
 * destroyed. start() tries random display numbers, waits for the server's ready line on a pipe,
 * then checks that its socket takes a client. Only then does it change the environment and hand
 * the process over to the object, whose destructor ends the server and restores DISPLAY.
 */
#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>

extern char** environ;

namespace brivane::window::testing {

namespace {

// Whether the server of display `number` takes a client on its socket.
bool answers(int number) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and the path must be shorter than the field, so a terminating zero
  // always remains after the copy.
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Blocks until the process has exited, which also leaves no zombie behind.
void end(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

std::optional<VirtualScreen> VirtualScreen::start(std::string& why) {
  const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
  std::string program;
  for (const char* c : candidates) {
    // There is no break, so the last existing candidate wins: /usr/local/bin goes before /usr/bin.
    if (std::filesystem::exists(c)) program = c;
  }
  if (program.empty()) {
    why = "Xvfb is not installed (package xvfb)";
    return std::nullopt;
  }
  // A display number of its own from a high range, not the lowest free one:
  // a server that is ending gives up its number before its socket is gone,
  // and a new one on the same number could lose its socket to it.
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<int> numbers(200, 30000);
  // Set ahead for the case that all 20 attempts fail. It stays set on success too, so callers must
  // test the returned optional, not this text.
  why = "Xvfb did not come up";
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = numbers(pick);
    const std::string name = std::to_string(number);
    std::error_code ignored;
    // A number in use costs one attempt. Another server can still take the number after this
    // check; an Xvfb that then fails to come up leads to the next attempt.
    if (std::filesystem::exists("/tmp/.X" + name + "-lock", ignored) ||
        std::filesystem::exists("/tmp/.X11-unix/X" + name, ignored)) {
      continue;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      why = "no pipe";
      return std::nullopt;
    }
    // Xvfb writes the display's number to our pipe when it is ready.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec; the copy made as descriptor 3 does not inherit that flag and
    // is the one named by -displayfd.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string args[] = {program, ":" + name, "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"};
    char* argv[std::size(args) + 1];
    for (std::size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    argv[std::size(args)] = nullptr;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our write end closed, read() reports the end of the pipe if Xvfb exits early, instead
    // of the loop waiting out its 10 s poll.
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      why = "Xvfb cannot be started";
      return std::nullopt;
    }
    std::string said;
    pollfd wait{fds[0], POLLIN, 0};
    while (said.find('\n') == std::string::npos && poll(&wait, 1, 10000) == 1) {
      char buffer[16];
      const auto n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    bool up = said.find('\n') != std::string::npos;
    bool gone = false;
    // Up once it answers a client, within 10 s.
    for (int tries = 0; up && !answers(number); ++tries) {
      // A server found dead here is already reaped. gone keeps end() from signalling a pid the
      // system may have given to another process.
      gone = waitpid(pid, nullptr, WNOHANG) == pid;
      // 100 sleeps of 100000 microseconds make up the 10 s.
      if (tries == 100 || gone) up = false;
      if (up) usleep(100000);
    }
    if (!up) {
      if (!gone) end(pid);
      continue;
    }
    std::optional<std::string> previous;
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (const char* d = std::getenv("DISPLAY")) previous = d;
    std::string display = ":" + name;
    setenv("DISPLAY", display.c_str(), 1);
    return VirtualScreen(pid, std::move(display), std::move(previous));
  }
  return std::nullopt;
}

VirtualScreen::VirtualScreen(int pid, std::string display, std::optional<std::string> previous)
    : pid_(pid), display_(std::move(display)), previous_(std::move(previous)) {}

// Zeroing the source's pid leaves its destructor nothing to do. Otherwise the temporary that
// start() returns through would end the server at once.
VirtualScreen::VirtualScreen(VirtualScreen&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), display_(std::move(other.display_)), previous_(std::move(other.previous_)) {}

VirtualScreen::~VirtualScreen() {
  if (pid_ <= 0) return;
  end(pid_);
  if (previous_) {
    setenv("DISPLAY", previous_->c_str(), 1);
  } else {
    // No DISPLAY before means none afterwards, rather than an empty one.
    unsetenv("DISPLAY");
  }
}

}  // namespace brivane::window::testing
