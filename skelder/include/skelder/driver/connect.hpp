#pragma once
// What a driver's connect is given: the host's stop flag, the event sink and
// the host itself, with helpers that never block for long without ticking
// the host and that give up as soon as the stop flag is set.
//
// Blocking work moves off the actor thread: connect_tcp runs a TCP connect
// on a thread named "skp-connect", run_blocking any other job (a Bluetooth
// scan or open) on a thread named "skp-connect-helper". Neither thread is
// joined, and neither touches the context or its host; an abandoned one
// finishes on its own.

#include <chrono>
#include <concepts>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "skelder/channel.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/driver/values.hpp"
#include "skelder/io_error.hpp"
#include "skelder/net.hpp"
#include "skelder/thread.hpp"

namespace skelder::driver {

// The failure of a connect helper: an I/O error, or the stop flag ended it.
class ConnectError {
 public:
  ConnectError(Stopped) {}  // NOLINT: implicit on purpose
  ConnectError(std::error_code io) : io_(io) {}  // NOLINT: implicit on purpose

  bool is_stopped() const { return !io_.has_value(); }
  // The I/O error; none when stopped.
  const std::optional<std::error_code>& io() const { return io_; }

  // "stopped", or the I/O error's message.
  std::string to_string() const;

  bool operator==(const ConnectError&) const = default;

 private:
  std::optional<std::error_code> io_;
};

// The log function a blocking job is given: each line goes to the actor
// thread, which waits to take it, so a line blocks the job until the actor
// thread has it (and is dropped once the actor thread stopped listening).
// A borrowed reference to the callable it is made from.
class JobLog {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, JobLog> &&
             std::invocable<F&, events::Level, std::string>)
  explicit JobLog(F& send)
      : target_(const_cast<void*>(static_cast<const void*>(std::addressof(send)))),
        call_([](void* target, events::Level level, std::string&& text) {
          (*static_cast<F*>(target))(level, std::move(text));
        }) {}

  void operator()(events::Level level, std::string text) const {
    call_(target_, level, std::move(text));
  }

 private:
  void* target_;
  void (*call_)(void*, events::Level, std::string&&);
};

namespace detail {

// A line a blocking job logged.
struct JobLine {
  events::Level level;
  std::string text;
};

// What a blocking job's thread tells the actor thread: a log line or the
// job's result.
template <class T>
using JobMsg = std::variant<JobLine, T>;

}  // namespace detail

// The context of one connect call, made by the host and valid only during
// it. Used on the actor thread only.
class ConnectCtx {
 public:
  // How long the host waits at most between two ticks during wait().
  static constexpr std::chrono::milliseconds kWaitSlice{5};
  // How often the helpers look at their thread's messages and tick the host.
  static constexpr std::chrono::milliseconds kPoll{50};
  static constexpr std::string_view kHelperThread = "skp-connect-helper";

  ConnectCtx(const util::Stop& stop, events::Events sink, ConnectHost& host)
      : stop_(stop), events_(sink), host_(host) {}
  ConnectCtx(const ConnectCtx&) = delete;
  ConnectCtx& operator=(const ConnectCtx&) = delete;

  // The host's stop flag (a read-only view).
  const util::Stop& stop() const { return stop_; }
  bool is_stopped() const { return stop_.is_stopped(); }
  // The event sink: phases, log lines and status while connecting.
  events::Events& events() { return events_; }
  ConnectHost& host() { return host_; }

  // The host's clock.
  Instant now() const { return host_.now(); }
  // The host's current turn hints.
  const TurnHints& hints() const { return host_.hints(); }

  // Stopped when the stop flag is set (the host is not ticked); else ticks
  // the host once.
  std::expected<void, Stopped> tick();

  // Waits the duration in slices of at most kWaitSlice, ticking the host
  // before each slice and once after the last; Stopped as soon as the stop
  // flag is seen set (before the first tick, or after any slice). A zero
  // wait is one tick.
  std::expected<void, Stopped> wait(std::chrono::nanoseconds duration);

  // A TCP connect on its own thread (net::connect_cancelable), ticking the
  // host about every kPoll while it waits; Stopped as soon as the stop flag
  // is seen set, the connect's I/O error as it came.
  std::expected<net::TcpStream, ConnectError> connect_tcp(const net::SocketAddr& addr,
                                                          std::chrono::nanoseconds timeout);

  // Runs `job(const util::Stop&, const JobLog&)` on a thread named
  // kHelperThread and waits for its result, ticking the host about every
  // kPoll and passing the job's log lines to the event sink (those whose
  // level the host wants). The job should poll the stop flag.
  //
  //   - stop flag set before the call: Stopped, no thread is started;
  //   - the job returns: its result;
  //   - the job throws (its thread ends without a result): the I/O error
  //     IoErrc::helper_thread_panicked;
  //   - the stop flag is set meanwhile: the job gets `grace` to answer; a
  //     result that comes after the stop, within the grace or later, goes
  //     to `dispose` (which releases what the job opened), and the call
  //     returns Stopped;
  //   - the thread cannot be started: that I/O error.
  //
  // `dispose` is called on this thread or on the job's, whichever has the
  // late result.
  template <class Job, class Dispose,
            class T = std::decay_t<std::invoke_result_t<Job&, const util::Stop&, const JobLog&>>>
    requires(!std::is_void_v<T> && std::move_constructible<T> &&
             std::copy_constructible<Dispose> && std::invocable<Dispose&, T>)
  std::expected<T, ConnectError> run_blocking(std::chrono::nanoseconds grace, Dispose dispose,
                                              Job job);

  // "ConnectCtx { stopped: false, hints: TurnHints { ... } }"
  std::string debug_string() const;

 private:
  // Passes a job's log line to the sink when its level is wanted.
  void forward(detail::JobLine&& line) {
    if (events_.enabled(line.level)) {
      events_.emit(events::DeviceEvent::Log{std::move(line.text), line.level});
    }
  }

  util::Stop stop_;  // shares the host's flag
  events::Events events_;
  ConnectHost& host_;
};

template <class Job, class Dispose, class T>
  requires(!std::is_void_v<T> && std::move_constructible<T> && std::copy_constructible<Dispose> &&
           std::invocable<Dispose&, T>)
std::expected<T, ConnectError> ConnectCtx::run_blocking(std::chrono::nanoseconds grace,
                                                        Dispose dispose, Job job) {
  using Msg = detail::JobMsg<T>;
  // The waits below are channel receives bounded in real time, so they are
  // timed by the steady clock rather than the host's.
  using Clock = std::chrono::steady_clock;

  if (!tick()) {
    return std::unexpected(ConnectError(Stopped{}));
  }

  auto [tx, rx] = channel::make<Msg>(0);
  auto started = thread::spawn(
      std::string(kHelperThread),
      [stop = stop_, tx = std::move(tx), dispose, job = std::move(job)]() mutable {
        auto send_line = [&tx](events::Level level, std::string text) {
          // Nobody listens any more: the line is dropped.
          (void)tx.send(Msg(std::in_place_index<0>, detail::JobLine{level, std::move(text)}));
        };
        const JobLog log(send_line);
        const util::Stop& view = stop;
        T result = std::invoke(job, view, log);
        if (auto sent = tx.send(Msg(std::in_place_index<1>, std::move(result))); !sent) {
          dispose(std::get<1>(std::move(sent.error().value)));
        }
      });
  if (!started) {
    return std::unexpected(ConnectError(started.error()));
  }
  started->detach();

  auto last_tick = Clock::now();
  for (;;) {
    auto got = rx.recv_for(kPoll);
    if (got) {
      if (got->index() == 0) {
        forward(std::get<0>(std::move(*got)));
      } else {
        T result = std::get<1>(std::move(*got));
        if (stop_.is_stopped()) {
          dispose(std::move(result));
          return std::unexpected(ConnectError(Stopped{}));
        }
        return result;
      }
    } else if (got.error() == channel::RecvError::Disconnected) {
      return std::unexpected(ConnectError(make_error_code(IoErrc::helper_thread_panicked)));
    }
    if (Clock::now() - last_tick >= kPoll) {
      last_tick = Clock::now();
      if (!tick()) {
        break;
      }
    }
  }

  // Stopped while the job runs: give it the grace period to answer.
  const auto deadline = Clock::now() + grace;
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      break;
    }
    auto got = rx.recv_for(left);
    if (!got) {
      break;  // the grace ran out, or the thread ended without a result
    }
    if (got->index() == 0) {
      forward(std::get<0>(std::move(*got)));
    } else {
      dispose(std::get<1>(std::move(*got)));
      break;
    }
  }
  return std::unexpected(ConnectError(Stopped{}));
}

}  // namespace skelder::driver
