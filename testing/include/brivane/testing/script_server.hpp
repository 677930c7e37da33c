// A server of Debian's Python for tests: `/usr/bin/python3 SCRIPT ARGS...`
// in a process of its own, which prints the port it listens on as its first
// output line and serves until its standard input closes; it is ended (and
// reaped) when the handle goes.

#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace brivane::testing {

class ScriptServer {
 public:
  ScriptServer(const std::string& script, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> words{"/usr/bin/python3", script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      ::close(stdin_);
      throw std::runtime_error("cannot start /usr/bin/python3");
    }
    // The whole first line is read before the pipe closes: an unbuffered
    // Python writes each piece of a print on its own, and closing after the
    // number alone would make the rest of that line fail the server.
    std::FILE* lines = ::fdopen(out[0], "r");
    unsigned port = 0;
    char first[256];
    const bool read = lines && std::fgets(first, sizeof first, lines) && std::sscanf(first, "%u", &port) == 1;
    if (lines) {
      std::fclose(lines);
    } else {
      ::close(out[0]);
    }
    if (!read || port == 0 || port > 65535) {
      stop();
      throw std::runtime_error(script + " did not start");
    }
    port_ = static_cast<unsigned short>(port);
  }
  ~ScriptServer() { stop(); }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  unsigned short port() const { return port_; }

 private:
  void stop() {
    if (stdin_ >= 0) ::close(stdin_);  // the server ends when its input closes
    stdin_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  unsigned short port_ = 0;
};

}  // namespace brivane::testing
