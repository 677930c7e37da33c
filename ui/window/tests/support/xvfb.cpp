#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

extern char** environ;

namespace brivane::window::testing {

std::optional<VirtualScreen> VirtualScreen::start(std::string& why) {
  const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
  std::string program;
  for (const char* c : candidates) {
    if (std::filesystem::exists(c)) program = c;
  }
  if (program.empty()) {
    why = "Xvfb is not installed (package xvfb)";
    return std::nullopt;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe";
    return std::nullopt;
  }
  // Xvfb picks a free display and writes its number to our pipe when ready.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string args[] = {program, "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"};
  char* argv[std::size(args) + 1];
  for (std::size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
  argv[std::size(args)] = nullptr;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    why = "Xvfb cannot be started";
    return std::nullopt;
  }
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&wait, 1, 10000) == 1) {
    char buffer[16];
    const auto n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    why = "Xvfb did not come up";
    return std::nullopt;
  }
  number.resize(number.find('\n'));
  std::optional<std::string> previous;
  if (const char* d = std::getenv("DISPLAY")) previous = d;
  std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  return VirtualScreen(pid, std::move(display), std::move(previous));
}

VirtualScreen::VirtualScreen(int pid, std::string display, std::optional<std::string> previous)
    : pid_(pid), display_(std::move(display)), previous_(std::move(previous)) {}

VirtualScreen::VirtualScreen(VirtualScreen&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), display_(std::move(other.display_)), previous_(std::move(other.previous_)) {}

VirtualScreen::~VirtualScreen() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  if (previous_) {
    setenv("DISPLAY", previous_->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace brivane::window::testing
