#pragma once
// Where camera runners put pictures and the web server picks them up: per
// camera actor the newest still, the newest live frame (long-polled), when
// live frames were last asked for, and which device the actor has open; and
// the camera list, enumerated at most every 3 seconds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/clips.hpp"
#include "harlen/camera.hpp"

namespace brivane::cameras {

using Clock = std::chrono::steady_clock;

struct LiveFrame {
  harlen::Bytes jpeg;
  std::uint64_t seq = 0;
  std::uint64_t time_ns = 0;
  std::shared_ptr<const std::string> pose;
};

// A single-value channel that wakes every receiver on each change.
class LiveChannel {
 public:
  // Called once with the first value above a watch's seq, or with none when
  // the channel closes.
  using Ready = std::function<void(std::shared_ptr<const LiveFrame>)>;

  void replace(std::shared_ptr<const LiveFrame> f);
  void close();
  std::shared_ptr<const LiveFrame> current() const;
  // Waits until the value's seq is above `seq` or the channel closes.
  std::shared_ptr<const LiveFrame> wait_above(std::uint64_t seq, std::chrono::nanoseconds timeout) const;
  // The same without waiting: `ready` is called once, at once on this thread
  // when the value is above `seq` already or the channel is closed, else on
  // the thread that publishes such a value or closes the channel. The number
  // names the watch for `unwatch`.
  std::uint64_t watch_above(std::uint64_t seq, Ready ready);
  // Ends a watch: once this returns, its `ready` is neither running nor
  // called later, and has been destroyed. A call under way on another
  // thread is waited for; one on this thread (the watch ended from within
  // its own `ready`) is not.
  void unwatch(std::uint64_t id);
  // Watches not yet called.
  std::size_t watches() const;

 private:
  struct Watch {
    std::uint64_t id;
    std::uint64_t above;
    Ready ready;
  };
  // A watch's `ready` being called and then destroyed, and the thread doing it.
  struct Call {
    std::uint64_t id;
    std::thread::id thread;
  };
  // Calls the due watches (taken from `watches_` into `due_`) one by one,
  // each unless it was ended meanwhile.
  void fire(const std::vector<std::uint64_t>& ids, const std::shared_ptr<const LiveFrame>& value);

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::condition_variable called_;  // a call in `calls_` ended
  std::shared_ptr<const LiveFrame> value_;
  bool closed_ = false;
  std::uint64_t next_watch_ = 0;
  std::vector<Watch> watches_;
  std::vector<Watch> due_;   // taken for a call that has not begun
  std::vector<Call> calls_;  // under way
};

// Counts one waiting request; lowers the count when dropped.
class Waiter {
 public:
  static std::optional<Waiter> enter(const std::shared_ptr<std::atomic<std::uint64_t>>& counter);
  Waiter(Waiter&& o) noexcept : counter_(std::move(o.counter_)) {}
  Waiter& operator=(Waiter&&) = delete;
  ~Waiter() {
    if (counter_) counter_->fetch_sub(1);
  }

 private:
  explicit Waiter(std::shared_ptr<std::atomic<std::uint64_t>> c) : counter_(std::move(c)) {}
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
};

// A live request's wait that holds no thread: its place among the camera's
// waiters and its watch on the camera's live frames. Dropping it ends the
// watch and gives the place back.
class LiveWatch {
 public:
  LiveWatch(std::shared_ptr<LiveChannel> channel, std::uint64_t id, Waiter waiter)
      : channel_(std::move(channel)), id_(id), waiter_(std::move(waiter)) {}
  LiveWatch(const LiveWatch&) = delete;
  LiveWatch& operator=(const LiveWatch&) = delete;
  ~LiveWatch() { channel_->unwatch(id_); }

 private:
  std::shared_ptr<LiveChannel> channel_;
  std::uint64_t id_;
  Waiter waiter_;
};

struct Slot {
  std::optional<std::string> camera_id;
  std::optional<Clock::time_point> live_requested;
  std::shared_ptr<LiveChannel> live = std::make_shared<LiveChannel>();
  std::shared_ptr<std::atomic<std::uint64_t>> waiters = std::make_shared<std::atomic<std::uint64_t>>(0);
  harlen::Bytes still;

  Slot() = default;
  Slot(Slot&&) = default;
  Slot& operator=(Slot&&) = default;
  ~Slot() {
    if (live) live->close();
  }
};

// More than 8 requests already wait for this camera's live frame.
struct Busy {};
using NextLive = std::variant<std::shared_ptr<const LiveFrame>, std::monostate, Busy>;
// A frame at hand, a refusal, or a wait under way.
using WatchLive = std::variant<std::shared_ptr<const LiveFrame>, Busy, std::unique_ptr<LiveWatch>>;

class Frames {
 public:
  using Lister = std::function<std::expected<std::vector<harlen::camera::CameraInfo>, harlen::Error>()>;
  using Now = std::function<Clock::time_point()>;
  explicit Frames(Lister lister = &harlen::camera::list, Now now = &Clock::now)
      : lister_(std::move(lister)), now_(std::move(now)) {}

  records::CameraListResponse list();
  records::CameraListEntry entry(const harlen::camera::CameraInfo& info) const;
  std::optional<std::string> holder(std::string_view device_id) const;
  harlen::Bytes still(std::string_view actor) const;
  void set_still(std::string_view actor, harlen::Bytes jpeg);
  std::uint64_t set_live(std::string_view actor, harlen::Bytes jpeg, std::uint64_t time_ns,
                         std::shared_ptr<const std::string> pose);
  void set_open(std::string_view actor, std::optional<std::string> device_id);
  void watch_live(std::string_view actor, Clock::time_point now);
  bool live_wanted(std::string_view actor, Clock::time_point now) const;
  NextLive next_live(std::string_view actor, std::uint64_t client_seq, std::chrono::nanoseconds timeout);
  // The same choice as next_live without blocking: a newer frame at hand is
  // given at once; otherwise the request takes a waiter's place (Busy when
  // 8 already wait) and `ready` is called once with the first newer frame,
  // or with none when the camera's live frames end, from the thread that
  // publishes it (or from within this call, when one came meanwhile). The
  // caller times the wait and drops the watch when done.
  WatchLive watch_next_live(std::string_view actor, std::uint64_t client_seq, LiveChannel::Ready ready);
  void remove(std::string_view actor);
  bool has_slot(std::string_view actor) const;
  // Requests now waiting for a live frame of the actor.
  std::uint64_t waiting(std::string_view actor) const;

 private:
  Slot& slot(std::string_view actor);  // under the write lock
  // The actor's live channel and its waiter count, the slot made if need be.
  std::pair<std::shared_ptr<LiveChannel>, std::shared_ptr<std::atomic<std::uint64_t>>> live_of(std::string_view actor);

  Lister lister_;
  Now now_;
  mutable std::shared_mutex slots_mutex_;
  std::map<std::string, Slot, std::less<>> slots_;
  std::mutex listing_mutex_;
  std::optional<std::tuple<std::vector<harlen::camera::CameraInfo>, Clock::time_point, std::optional<std::string>>> listing_;
  std::atomic<std::uint64_t> last_seq_{0};
};

}  // namespace brivane::cameras
