#pragma once
// For tests: a private D-Bus daemon and the fake BlueZ (a Python peer with
// python3-dbus and python3-gi) on it, both stopped with the object. Nothing
// here touches the system bus.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace brivane::ble::testing {

// A child process with its standard output on a pipe; killed with the object.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_) std::fclose(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of its output; empty at its end.
  std::string line() {
    char buf[512];
    if (!out_ || !std::fgets(buf, sizeof buf, out_)) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

class FakeBluezBus {
 public:
  explicit FakeBluezBus(std::string script) : script_(std::move(script)) {}
  ~FakeBluezBus() {
    peer_.reset();
    daemon_.reset();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  // Starts the bus and the peer; false with `failure` set when either fails.
  bool start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brivane-bluez-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return fail("mkdtemp failed");
    dir_ = pattern;
    std::ofstream(dir_ / "bus.conf") << "<busconfig><type>session</type><listen>unix:path=" << (dir_ / "bus").string()
                                     << "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    daemon_ = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--print-address=1", "--nofork"});
    address = daemon_->line();
    if (address.empty()) return fail("dbus-daemon gave no address");
    peer_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", script_, address});
    if (peer_->line() != "ready") return fail("the fake BlueZ did not start");
    return true;
  }

  std::string address;
  std::string failure;

 private:
  bool fail(std::string text) {
    failure = std::move(text);
    return false;
  }

  std::string script_;
  std::filesystem::path dir_;
  std::unique_ptr<Child> daemon_;
  std::unique_ptr<Child> peer_;
};

}  // namespace brivane::ble::testing
