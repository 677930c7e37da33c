/*
 * Keeps a slot for each actor with its latest still picture, its live frame and the id of the
 * camera it has open, and answers camera listings. A live frame enters through set_live, gets a
 * number from a counter shared by all actors and goes into the slot's LiveChannel, which wakes
 * blocked readers and calls the watchers waiting for a higher number. Readers take the channel out
 * of the slot first and wait on it with slots_mutex_ released. Locks nest in one direction,
 * slots_mutex_ before a channel's own mutex, while listing_mutex_ guards the cached listing.
 */
#include "brivane/cameras/frames.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "harlen/test_pattern.hpp"
#include "skelder/log.hpp"

namespace brivane::cameras {

namespace {
auto log() { return skelder::log::get("brivane_cameras::frames"); }

// Whole seconds elapsed from `then` to `now`, 0 when negative.
std::int64_t whole_secs(Clock::time_point then, Clock::time_point now) {
  if (now <= then) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}
}  // namespace

// set_live, set_open and watch_live call this with slots_mutex_ held, and fire then runs the
// watchers on the same thread, so a Ready must not call a Frames method that takes that mutex.
void LiveChannel::replace(std::shared_ptr<const LiveFrame> f) {
  // Declared outside the locked block, so the last reference to the old frame is not dropped under
  // mutex_.
  std::shared_ptr<const LiveFrame> old;
  std::vector<std::uint64_t> due;
  std::shared_ptr<const LiveFrame> now;
  {
    std::lock_guard l(mutex_);
    old = std::exchange(value_, std::move(f));
    now = value_;
    if (now) {
      // Watches that stay go to the front. With seq 6, a watch above 5 is due and one above 6
      // stays. A null value skips this step, so watches outlast it and fire on a later frame.
      auto keep = std::partition(watches_.begin(), watches_.end(), [&](const Watch& w) { return now->seq <= w.above; });
      for (auto it = keep; it != watches_.end(); ++it) {
        due.push_back(it->id);
        // Moved under the same lock, so unwatch can still find and cancel a watch whose turn has
        // not come.
        due_.push_back(std::move(*it));
      }
      watches_.erase(keep, watches_.end());
    }
  }
  cv_.notify_all();
  fire(due, now);
}

// Calls the waiting watchers with null. value_ is kept, so current still returns the last frame.
void LiveChannel::close() {
  std::vector<std::uint64_t> due;
  {
    std::lock_guard l(mutex_);
    closed_ = true;
    for (auto& w : watches_) {
      due.push_back(w.id);
      due_.push_back(std::move(w));
    }
    watches_.clear();
  }
  cv_.notify_all();
  fire(due, nullptr);
}

// Runs each callback with mutex_ released, so it may use the channel itself. The entry in calls_
// tells unwatch that the callback is running, and on which thread.
void LiveChannel::fire(const std::vector<std::uint64_t>& ids, const std::shared_ptr<const LiveFrame>& value) {
  const auto me = std::this_thread::get_id();
  for (const auto id : ids) {
    Ready ready;
    {
      std::lock_guard l(mutex_);
      auto it = std::find_if(due_.begin(), due_.end(), [&](const Watch& w) { return w.id == id; });
      if (it == due_.end()) continue;  // ended before its turn
      ready = std::move(it->ready);
      due_.erase(it);
      calls_.push_back(Call{id, me});
    }
    ready(value);
    // Destroyed before the call counts as over: whoever ends the watch
    // finds nothing of it left here.
    ready = nullptr;
    {
      std::lock_guard l(mutex_);
      std::erase_if(calls_, [&](const Call& c) { return c.id == id && c.thread == me; });
    }
    called_.notify_all();
  }
}

// Returns the watch's id, or 0 when ready was already called here: with the value if that is above
// seq, even on a closed channel, otherwise with null because the channel is closed.
std::uint64_t LiveChannel::watch_above(std::uint64_t seq, Ready ready) {
  std::shared_ptr<const LiveFrame> now;
  {
    std::lock_guard l(mutex_);
    const auto id = ++next_watch_;
    if (!closed_ && !(value_ && value_->seq > seq)) {
      watches_.push_back(Watch{id, seq, std::move(ready)});
      return id;
    }
    now = closed_ && !(value_ && value_->seq > seq) ? nullptr : value_;
  }
  ready(std::move(now));
  return 0;
}

// Once this returns, the callback is not running on another thread and will not start. A watch in
// either list is simply removed; otherwise a call in progress is waited out. A callback ending its
// own watch is not waited for, as that would deadlock.
void LiveChannel::unwatch(std::uint64_t id) {
  std::optional<Watch> gone;  // let go of outside the lock
  std::unique_lock l(mutex_);
  for (auto* list : {&watches_, &due_}) {
    auto it = std::find_if(list->begin(), list->end(), [&](const Watch& w) { return w.id == id; });
    if (it == list->end()) continue;
    gone.emplace(std::move(*it));
    list->erase(it);
    l.unlock();
    return;
  }
  const auto me = std::this_thread::get_id();
  called_.wait(l, [&] {
    return std::none_of(calls_.begin(), calls_.end(), [&](const Call& c) { return c.id == id && c.thread != me; });
  });
}

std::size_t LiveChannel::watches() const {
  std::lock_guard l(mutex_);
  return watches_.size();
}

std::shared_ptr<const LiveFrame> LiveChannel::current() const {
  std::lock_guard l(mutex_);
  return value_;
}

// Null means the timeout passed or the channel closed with nothing newer. Swapping in null, or a
// frame not above seq, keeps the caller waiting.
std::shared_ptr<const LiveFrame> LiveChannel::wait_above(std::uint64_t seq, std::chrono::nanoseconds timeout) const {
  std::unique_lock l(mutex_);
  cv_.wait_for(l, timeout, [&] { return closed_ || (value_ && value_->seq > seq); });
  if (value_ && value_->seq > seq) return value_;
  return nullptr;
}

// Takes one of 8 places on the counter. A failed exchange reloads n and tests it again: of two
// threads that both read 7, one makes it 8 and the other is refused.
std::optional<Waiter> Waiter::enter(const std::shared_ptr<std::atomic<std::uint64_t>>& counter) {
  std::uint64_t n = counter->load();
  for (;;) {
    if (n >= 8) return std::nullopt;
    if (counter->compare_exchange_weak(n, n + 1)) return Waiter(counter);
  }
}

// Creates the slot on first use, so the caller must hold slots_mutex_ exclusively.
Slot& Frames::slot(std::string_view actor) {
  auto it = slots_.find(actor);
  if (it == slots_.end()) it = slots_.emplace(std::string(actor), Slot{}).first;
  return it->second;
}

records::CameraListResponse Frames::list() {
  std::vector<harlen::camera::CameraInfo> cams;
  std::optional<std::string> error;
  {
    // Held across lister_, so callers arriving together share one listing.
    std::lock_guard l(listing_mutex_);
    auto now = now_();
    // Whole seconds round down: a listing 2.9 s old counts as 2 and is reused, one of 3.0 s is
    // refreshed. A failed listing is kept just as long, with its error.
    if (listing_ && whole_secs(std::get<1>(*listing_), now) <= 2) {
      cams = std::get<0>(*listing_);
      error = std::get<2>(*listing_);
    } else {
      auto r = lister_();
      if (r) {
        cams = std::move(*r);
      } else if (r.error().kind() != harlen::Error::Kind::Unsupported) {
        error = r.error().message();
      }
      listing_.emplace(cams, now, error);
    }
  }
  if (error) log()->warn("cameras: listing failed: {}", *error);
  records::CameraListResponse resp;
  resp.supported = true;
  for (const auto& c : cams) resp.cameras.push_back(entry(c));
  resp.cameras.push_back(entry(harlen::TestPattern::camera_info()));
  return resp;
}

records::CameraListEntry Frames::entry(const harlen::camera::CameraInfo& info) const {
  std::vector<harlen::Format> mj;
  for (const auto& f : info.formats)
    if (f.is_mjpeg()) mj.push_back(f);
  // Fastest first, then largest: 1280x720 at 120 comes before 1920x1080 at 60, which comes before
  // 1280x720 at 60.
  std::stable_sort(mj.begin(), mj.end(), [](const harlen::Format& a, const harlen::Format& b) {
    if (a.fps() != b.fps()) return a.fps() > b.fps();
    return a.area() > b.area();
  });
  records::CameraListEntry e;
  for (const auto& f : mj) {
    auto t = harlen::camera::FormatRequest::exact(f.width, f.height, f.fps()).text();
    if (e.modes.empty() || e.modes.back() != t) e.modes.push_back(std::move(t));
  }
  e.id = info.id;
  e.name = info.name;
  if (info.usb) e.usb = info.usb->text();
  e.in_use_by = holder(info.id);
  e.error = info.probe_error;
  return e;
}

std::optional<std::string> Frames::holder(std::string_view device_id) const {
  std::shared_lock l(slots_mutex_);
  for (const auto& [key, s] : slots_)  // ascending key order: the first match is the smallest
    if (s.camera_id && *s.camera_id == device_id) return key;
  return std::nullopt;
}

harlen::Bytes Frames::still(std::string_view actor) const {
  std::shared_lock l(slots_mutex_);
  auto it = slots_.find(actor);
  return it == slots_.end() ? nullptr : it->second.still;
}

void Frames::set_still(std::string_view actor, harlen::Bytes jpeg) {
  std::unique_lock l(slots_mutex_);
  slot(actor).still = std::move(jpeg);
}

std::uint64_t Frames::set_live(std::string_view actor, harlen::Bytes jpeg, std::uint64_t time_ns,
                               std::shared_ptr<const std::string> pose) {
  // The count does not restart with a slot, so a client's last number stays comparable after
  // remove and a new slot.
  std::uint64_t seq = last_seq_.fetch_add(1) + 1;
  auto f = std::make_shared<const LiveFrame>(LiveFrame{std::move(jpeg), seq, time_ns, std::move(pose)});
  std::unique_lock l(slots_mutex_);
  slot(actor).live->replace(std::move(f));
  return seq;
}

void Frames::set_open(std::string_view actor, std::optional<std::string> device_id) {
  std::unique_lock l(slots_mutex_);
  auto& s = slot(actor);
  if (device_id) {
    s.camera_id = std::move(device_id);
  } else {
    s.camera_id.reset();
    s.live->replace(nullptr);
  }
}

void Frames::watch_live(std::string_view actor, Clock::time_point now) {
  std::unique_lock l(slots_mutex_);
  auto& s = slot(actor);
  // On a first request, or after a gap of 3 s or more, the stored frame is stale and dropped, so
  // the viewer waits for a fresh one. live_wanted turns false at the same limit.
  if (!s.live_requested || whole_secs(*s.live_requested, now) > 2) s.live->replace(nullptr);
  s.live_requested = now;
}

bool Frames::live_wanted(std::string_view actor, Clock::time_point now) const {
  std::shared_lock l(slots_mutex_);
  auto it = slots_.find(actor);
  if (it == slots_.end() || !it->second.live_requested) return false;
  return whole_secs(*it->second.live_requested, now) < 3;
}

// Hands out shared pointers, so callers can wait without slots_mutex_ and the channel outlives a
// remove.
std::pair<std::shared_ptr<LiveChannel>, std::shared_ptr<std::atomic<std::uint64_t>>> Frames::live_of(
    std::string_view actor) {
  std::unique_lock l(slots_mutex_);
  auto& s = slot(actor);
  return {s.live, s.waiters};
}

NextLive Frames::next_live(std::string_view actor, std::uint64_t client_seq, std::chrono::nanoseconds timeout) {
  // A number higher than the counter, for instance from an earlier run, counts as nothing seen.
  // With last_seq_ at 12, a client at 500 would otherwise get nothing until frame 501.
  if (client_seq > last_seq_.load()) client_seq = 0;
  auto [ch, waiters] = live_of(actor);
  // A frame already there is returned before a place is taken, so Busy goes to callers that would
  // have to wait.
  if (auto cur = ch->current(); cur && cur->seq > client_seq) return cur;
  auto w = Waiter::enter(waiters);
  if (!w) return Busy{};
  if (auto f = ch->wait_above(client_seq, timeout)) return f;
  return std::monostate{};
}

WatchLive Frames::watch_next_live(std::string_view actor, std::uint64_t client_seq, LiveChannel::Ready ready) {
  if (client_seq > last_seq_.load()) client_seq = 0;
  auto [ch, waiters] = live_of(actor);
  if (auto cur = ch->current(); cur && cur->seq > client_seq) return cur;
  auto w = Waiter::enter(waiters);
  if (!w) return Busy{};
  // A frame can arrive after the check above; ready then runs inside this call and id is 0. The
  // call needs its own statement because ch is moved from in the next.
  const auto id = ch->watch_above(client_seq, std::move(ready));
  return std::make_unique<LiveWatch>(std::move(ch), id, std::move(*w));
}

void Frames::remove(std::string_view actor) {
  // Moved out so that it is destroyed after the lock is released.
  std::optional<Slot> gone;
  {
    std::unique_lock l(slots_mutex_);
    auto it = slots_.find(actor);
    if (it == slots_.end()) return;
    gone.emplace(std::move(it->second));
    slots_.erase(it);
  }
}

bool Frames::has_slot(std::string_view actor) const {
  std::shared_lock l(slots_mutex_);
  return slots_.find(actor) != slots_.end();
}

std::uint64_t Frames::waiting(std::string_view actor) const {
  std::shared_lock l(slots_mutex_);
  auto it = slots_.find(actor);
  return it == slots_.end() ? 0 : it->second.waiters->load();
}

}  // namespace brivane::cameras
