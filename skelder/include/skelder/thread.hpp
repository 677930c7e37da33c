#pragma once
// Named threads.
//
// Every thread the library starts has a name. The operating system keeps at
// most 15 bytes of it (cut so that no UTF-8 sequence is split); the whole
// name stays readable on the thread itself through current_name(), for log
// lines and status rows.
//
// A thread body that throws does not take the process down: the exception is
// caught where the thread starts, logged, and the thread ends. Whatever the
// body owned is released as it unwinds, so a caller that waits on a channel
// whose sender the body held sees the channel disconnect without a value:
// that is how "the thread ended without an answer" is told apart.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace skelder::thread {

// The longest thread name Linux keeps, in bytes.
inline constexpr std::size_t kOsNameMax = 15;

// The part of `name` that the operating system is given: at most kOsNameMax
// bytes, ending before a NUL byte, and never ending inside a UTF-8 sequence.
std::string_view os_name(std::string_view name);

// The full name of the calling thread: the name it was started with, or set
// with set_current_name; for any other thread the name the operating system
// has for it.
const std::string& current_name();

// Names the calling thread (the operating system gets os_name of it).
void set_current_name(std::string name);

// Asks the scheduler to run the calling thread in time slices of `slice`
// (Linux 6.12 and later read it as the thread's slice; its niceness is
// kept). A thread that wakes to a little work then takes its turn before a
// busy neighbour's longer slice is out, where it would otherwise wait for
// that slice to end (about 3 ms). The work of one wake-up should fit in the
// slice: a thread that runs past its slice waits for the others' turns.
// False when the system does not take it; nothing changes then.
bool prefer_slice(std::chrono::microseconds slice);

// Asks the scheduler to run the calling thread under the real-time
// round-robin policy at `priority` (1, the lowest, to 99). Woken, the thread
// then runs at once, ahead of every thread of the normal policy however busy
// the cores are. The threads it starts do not inherit it: they run under the
// normal policy (those started by spawn in the slice the thread had before;
// others, a library's, in the usual one). Only for threads that
// wake to a little work and wait again: one that keeps a core busy holds
// back every normal thread there (the kernel leaves them a twentieth of each
// second). The system grants it to privileged processes (root, or
// CAP_SYS_NICE) and up to the RLIMIT_RTPRIO limit; false when it does not,
// or for a priority out of range, and nothing changes then.
bool prefer_realtime(int priority);

// The time slice the scheduler has for the thread `tid` (of any process;
// the calling thread when 0); nothing where the system does not tell.
std::optional<std::chrono::nanoseconds> thread_slice(int tid = 0);

// Starts a thread with the given name running `body`. Fails with the error
// of the thread start. An exception that escapes `body` is logged with the
// thread's name and ends the thread, not the process.
std::expected<std::thread, std::error_code> spawn(std::string name,
                                                  std::move_only_function<void()> body);

// A started thread that can be asked whether it has ended without joining
// it, and whether its body ended by an exception.
//
// A handle that is dropped while its thread still runs lets the thread go on
// by itself (it is detached): the body must own what it uses. A handle never
// ends the process the way a joinable std::thread that is destroyed does.
class JoinHandle {
 public:
  JoinHandle() = default;
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&& other) noexcept;
  ~JoinHandle();

  // Whether there is a thread that has not been joined or let go.
  bool joinable() const { return thread_.joinable(); }
  // Whether the body has returned or thrown, and released what it held.
  bool is_finished() const;
  // Waits for the thread. True when its body ended by an exception. A handle
  // without a thread returns false at once.
  bool join();
  // Lets the thread run on by itself.
  void detach();

  // Shared by the handle and the thread.
  struct Status {
    std::atomic<bool> finished{false};
    std::atomic<bool> panicked{false};
  };

 private:
  friend std::expected<JoinHandle, std::error_code> spawn_joinable(std::string, std::move_only_function<void()>);

  std::thread thread_;
  std::shared_ptr<Status> status_;
};

// spawn, giving a JoinHandle.
std::expected<JoinHandle, std::error_code> spawn_joinable(std::string name, std::move_only_function<void()> body);

}  // namespace skelder::thread
