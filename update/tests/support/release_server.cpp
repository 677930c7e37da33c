#include "support/release_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace glenvare::testing {

ReleaseServer::ReleaseServer(const std::filesystem::path& work, const std::filesystem::path& root) : work_(work) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string script = std::string(GLENVARE_TEST_SUPPORT_DIR) + "/release_server.py";
  const std::string w = work.string();
  const std::string r = root.string();
  char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                  const_cast<char*>(w.c_str()), const_cast<char*>(r.c_str()), nullptr};
  const int rc = ::posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start /usr/bin/python3");
  }
  std::FILE* lines = ::fdopen(out[0], "r");
  unsigned port = 0;
  const bool read = lines && std::fscanf(lines, "%u", &port) == 1;
  if (lines) std::fclose(lines);
  if (!read || port == 0 || port > 65535) throw std::runtime_error("the HTTPS release server did not start");
  port_ = static_cast<unsigned short>(port);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);  // a proxy of the environment never sees the test server
}

ReleaseServer::~ReleaseServer() {
  if (stdin_ >= 0) ::close(stdin_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace glenvare::testing
