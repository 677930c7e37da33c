#pragma once
// One Chromium child process: started headless with its DevTools pipe on
// descriptors 3 (Chromium reads) and 4 (Chromium writes), in a process group
// of its own so that it and every process it starts can be ended together.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace qrl::cdp {

// Chromium's result code when another browser process holds the profile.
inline constexpr int kProfileInUseExit = 21;

// The browser itself. Debian's /usr/bin/chromium is a shell script that
// starts it after removing old crash reports from the player's own
// ~/.config/chromium and reading /etc/chromium.d; the host starts the
// browser directly, with what it needs of the script's switches
// (ChildArguments), and touches nothing outside its profile.
inline constexpr const char* kChromiumProgram = "/usr/lib/chromium/chromium";

struct ChildOptions {
  std::string program = kChromiumProgram;
  std::string user_data_dir;  // required
  std::string log_file;       // Chromium's standard output and error; empty: discarded
  std::vector<std::string> extra_switches;  // appended after the host's own
  // Every name resolves to nothing and WebRTC has no UDP, so pages reach
  // loopback addresses only.
  bool loopback_only = false;
  // The profile and Chromium's PATH shut what a page could reach beyond its
  // view (stand-ins for the programs Chromium hands a page's address to,
  // first on its PATH, and no history kept).
  bool shut_doors = false;
};

// The switches the child is started with, in order (without the program).
std::vector<std::string> ChildArguments(const ChildOptions& options);

class ChromiumChild {
public:
  ChromiumChild() = default;
  ~ChromiumChild();
  ChromiumChild(ChromiumChild&& other) noexcept;
  ChromiumChild& operator=(ChromiumChild&& other) noexcept;

  // Starts the child. On success `read_fd()` and `write_fd()` are the
  // host's ends of the pipe (stream sockets, close-on-exec).
  static std::expected<ChromiumChild, std::string> Start(const ChildOptions& options);

  pid_t pid() const { return pid_; }
  // Takes the host's ends of the DevTools pipe (the caller owns them then).
  int TakeReadFd();
  int TakeWriteFd();

  // Waits up to `timeout_ms` for the child to end (-1 waits without limit).
  // Returns its exit status as the shell shows it (128 + signal for a
  // signal), or -1 while it still runs. An ended child stays unreaped (its
  // number and its group's stay ours) until Terminate.
  int Wait(int timeout_ms);
  bool exited() const { return exited_; }
  int exit_code() const { return exit_code_; }

  // Ends the child's whole process group: SIGTERM, then SIGKILL after
  // `grace_ms`, and reaps the child. Safe to call more than once.
  void Terminate(int grace_ms = 1000);

private:
  void Reset();

  pid_t pid_ = -1;
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool exited_ = false;
  bool reaped_ = false;  // by someone else: the number is no longer ours
  int exit_code_ = -1;
};

}  // namespace qrl::cdp
