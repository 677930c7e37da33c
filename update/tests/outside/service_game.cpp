// The game's side of the update service, for the launcher's outside check.
// Installed as a version's "Glenvare.exe" and started from there, it starts
// the launcher as the running game does (`LAUNCHER service INSTALLED`, with
// this process as its parent and its standard input and output as the
// game's pipes) and then runs the steps of its command line:
//
//   glenvare_service_game LAUNCHER INSTALLED STEP...
//
//   send:ACTION          an action line quoting the latest status's release
//                        and operation
//   await:MEMBER=A|B...  reads until a status line whose MEMBER is one of
//                        the texts
//   await-line:WORD      reads until a line "WORD ..." ("accept", "quit")
//   receipt              writes the last "quit" line's token into
//                        "shutdown.receipt" in the install root
//   exit                 quits at once, leaving the launcher running
//   end                  closes the service's input and waits for it to end
//
// Its standard output is the transcript: "launcher PID" first, then every
// line read ("< LINE") and written ("> LINE"), and "launcher exit CODE"
// after `end`. A step that waits longer than 60 seconds, or an output that
// ends while one waits, ends the game with code 2.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kStepLimit = std::chrono::seconds(60);

void note(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class Service {
 public:
  Service(const std::string& launcher, const std::string& installed) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> words{launcher, "service", installed};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, launcher.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  pid_t pid() const { return pid_; }

  void send(const std::string& line) {
    std::string text = line + "\n";
    if (::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size())) note("> " + line);
  }

  // The next line, none at the end of the output or at the deadline.
  std::optional<std::string> line(Clock::time_point until) {
    for (;;) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string l = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        note("< " + l);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      auto n = ::read(output_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  int end() {
    ::close(input_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    auto next = text.find(at, from);
    out.push_back(text.substr(from, next - from));
    if (next == std::string::npos) return out;
    from = next + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: glenvare_service_game LAUNCHER INSTALLED STEP...\n");
    return 2;
  }
  std::error_code ec;
  // The install root is two folders above versions/<version>/Glenvare.exe.
  const fs::path root = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path().parent_path();
  Service service(argv[1], argv[2]);
  if (service.pid() < 0) {
    note("cannot start " + std::string(argv[1]));
    return 2;
  }
  note("launcher " + std::to_string(service.pid()));

  json latest = json::object();
  std::string token;
  for (int i = 3; i < argc; ++i) {
    const std::string step = argv[i];
    const auto until = Clock::now() + kStepLimit;
    if (step.starts_with("send:")) {
      json action{{"Action", step.substr(5)},
                  {"Release", latest.value("release", "")},
                  {"Operation", latest.value("operation", 0)}};
      service.send(action.dump());
    } else if (step.starts_with("await:") || step.starts_with("await-line:")) {
      const bool status = step.starts_with("await:");
      auto wanted = step.substr(step.find(':') + 1);
      auto eq = wanted.find('=');
      const std::string member = status ? wanted.substr(0, eq) : wanted;
      const auto texts = status ? split(wanted.substr(eq + 1), '|') : std::vector<std::string>{};
      for (bool met = false; !met;) {
        auto l = service.line(until);
        if (!l) {
          note("no line for " + step);
          return 2;
        }
        if (!l->starts_with("{")) {
          if (!status && l->starts_with(member + " ")) {
            met = true;
            if (member == "quit") token = split(*l, ' ').back();
          }
          continue;
        }
        auto s = json::parse(*l, nullptr, false);
        if (!s.is_object()) continue;
        latest = s;
        if (status && s.contains(member) && s[member].is_string())
          for (const auto& t : texts) met = met || s[member] == t;
      }
    } else if (step == "receipt") {
      std::ofstream(root / "shutdown.receipt", std::ios::binary) << token;
    } else if (step == "exit") {
      return 0;
    } else if (step == "end") {
      note("launcher exit " + std::to_string(service.end()));
      return 0;
    } else {
      note("unknown step " + step);
      return 2;
    }
  }
  return 0;
}
