#pragma once
// Small shared pieces of every driver: the host's stop flag, shot keys, the
// back-off, values shared live between a driver and its session, and the
// error that means "the stop flag ended this".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "skelder/rand.hpp"
#include "skelder/types.hpp"

namespace skelder::driver {

// The host's stop flag ended the operation. Drivers map it into their own
// error type.
struct Stopped {
  std::string to_string() const { return "stopped"; }
  bool operator==(const Stopped&) const = default;
};

}  // namespace skelder::driver

namespace skelder::driver::util {

// A shared flag, clear when made, set once and never cleared. Copies share
// one flag; it is freed with the last copy. A `const Stop&` is a read-only
// view of it.
class Stop {
 public:
  Stop() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void stop() { flag_->store(true); }
  bool is_stopped() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The source of shot keys: a random version-4 UUID text as the shot id and a
// count from 1 as the shot number. Copies share one source (freed with the
// last copy), so a driver that hands a copy to every session keeps numbers
// counting across reconnects. Safe to use from several threads.
class ShotIds {
 public:
  // A source seeded from a fresh random generator, count 0.
  static ShotIds make();
  // A source whose generator state is the pair ((0, 0) becomes (1, 2)),
  // count 0.
  static ShotIds from_seed(std::uint64_t s0, std::uint64_t s1);

  // The number of keys handed out so far.
  std::uint32_t count() const;

  // The next key: numbers come from one atomic count, so two threads never
  // get the same one; the id from two generator outputs taken under the
  // source's lock.
  types::ShotKey next_key() const;

 private:
  struct Source {
    explicit Source(rand::Rng r) : rng(r) {}
    std::mutex mutex;
    rand::Rng rng;
    std::atomic<std::uint32_t> count{0};
  };

  explicit ShotIds(rand::Rng rng) : source_(std::make_shared<Source>(rng)) {}

  std::shared_ptr<Source> source_;
};

// The reconnect delay: `initial` at first, one second more after every
// failure up to `max`, and `initial` again after a session that lasted at
// least ten seconds. Used on one thread; no lock.
class Backoff {
 public:
  using Duration = std::chrono::nanoseconds;

  Backoff(Duration initial, Duration max) : initial_(initial), max_(max), current_(initial) {}

  // The wait before the next connect. `uptime` is how long the session that
  // just ended had been connected; nothing after a failed connect. Uptimes
  // count in whole seconds: 9.999 s does not start over, 10 s does.
  Duration delay(std::optional<Duration> uptime);

  Duration initial() const { return initial_; }
  Duration max() const { return max_; }
  Duration current() const { return current_; }

 private:
  Duration initial_;
  Duration max_;
  Duration current_;
};

// A value shared between threads under a lock that is held for one
// operation only. Copies share one cell; it is freed with the last copy.
// A function given to update must not use the same cell.
template <class T>
class Live {
 public:
  explicit Live(T value) : cell_(std::make_shared<Cell>(std::move(value))) {}

  T get() const {
    std::lock_guard lock(cell_->mutex);
    return cell_->value;
  }

  void set(T value) {
    {
      std::lock_guard lock(cell_->mutex);
      std::swap(cell_->value, value);
    }
    // `value` now holds the old one, released here outside the lock.
  }

  // Runs fn(T&) under the lock and returns what it returns; fn may change
  // the value.
  template <class F>
  std::invoke_result_t<F&, T&> update(F&& fn) {
    std::lock_guard lock(cell_->mutex);
    return fn(cell_->value);
  }

 private:
  struct Cell {
    explicit Cell(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value;
  };

  std::shared_ptr<Cell> cell_;
};

}  // namespace skelder::driver::util
