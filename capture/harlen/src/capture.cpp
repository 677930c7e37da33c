/*
 * Runs a frame source on its own thread and lets other threads read its frames, counters and
 * state. start() spawns the thread and waits on a one-shot channel until the source has opened or
 * failed. After that read_loop() feeds each frame to Core, which numbers it, estimates losses and
 * puts it in the ring. Once the thread runs, the mutex in Shared guards Core, and its condition
 * variable announces new frames and state changes. The state leaves Running once and doesn't
 * return to it.
 */
#include "harlen/capture.hpp"

#include <cmath>
#include <thread>

#include "harlen/clock.hpp"

namespace harlen::capture {

namespace {

std::atomic<std::uint64_t> NEXT_SEQ_BLOCK{0};

struct Core {
  std::optional<Frame> latest;
  CaptureStatus state = Running{};
  Ring ring{std::chrono::nanoseconds(0), 0};
  std::chrono::nanoseconds idle_timeout{0};
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  std::uint64_t next_seq = 0;
  double nominal_period = 0;
  std::uint64_t last_instant = 0;

  bool running() const { return std::holds_alternative<Running>(state); }

  bool on_frame(Frame f, std::uint64_t arrival) {
    if (!running()) return false;
    f.seq = next_seq++;
    std::uint64_t lost = 0;
    // Loss is estimated from the gap to the previous frame, so this must come before latest is
    // replaced. Device timestamps are used when both frames have them; host times get a looser
    // limit of 2.5 periods instead of 1.5. With a 10 ms period, a 30 ms device gap gives r = 3,
    // hence two lost frames.
    if (latest && nominal_period > 0) {
      double gap, threshold;
      if (latest->device_ns && f.device_ns) {
        gap = double(clock::sat_sub(*f.device_ns, *latest->device_ns));
        threshold = 1.5;
      } else {
        gap = double(clock::sat_sub(f.host_ns, latest->host_ns));
        threshold = 2.5;
      }
      double r = gap / nominal_period;
      if (r > threshold) {
        double rounded = std::round(r);
        // The bound is 2^64 as a double; converting a value that large to uint64_t would be
        // undefined.
        std::uint64_t n = rounded >= 18446744073709551615.0 ? UINT64_MAX : std::uint64_t(rounded);
        lost = n > 0 ? n - 1 : 0;
      }
    }
    frames += 1;
    dropped = clock::sat_add(dropped, lost);
    last_instant = arrival;
    latest = f;
    ring.push(std::move(f));
    return true;
  }

  // True when it failed the capture now.
  bool on_idle(std::uint64_t now) {
    // A zero idle_timeout turns the check off. The reader, waiters and status() all call this, and
    // as it changes the state only one of them gets true; that caller has to notify cv.
    if (!running() || idle_timeout.count() == 0) return false;
    if (clock::sat_sub(now, last_instant) >= clock::span_ns(idle_timeout)) {
      state = Failed{std::make_shared<const Error>(Error::no_frame(idle_timeout))};
      return true;
    }
    return false;
  }
};

}  // namespace

struct Capture::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::atomic<bool> stop{false};
  Core core;

  void fail(Error e) {
    {
      std::lock_guard lock(mutex);
      // The first final state is kept, so an error after a stop doesn't overwrite Stopped.
      if (core.running()) core.state = Failed{std::make_shared<const Error>(std::move(e))};
    }
    cv.notify_all();
  }
};

namespace {

// What the capture thread reports once the source opened or failed.
struct Opened {
  camera::CameraInfo info;
  Format format;
  std::optional<Interrupter> interrupter;
};

struct OneShot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::expected<Opened, Error>> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};

// Marks the channel's sender gone however the thread ends.
struct SenderGuard {
  std::shared_ptr<OneShot> ch;
  ~SenderGuard() {
    {
      // Changed under the mutex so that start() can't miss it between testing its condition and
      // going to sleep.
      std::lock_guard lock(ch->mutex);
      ch->sender_gone = true;
    }
    ch->cv.notify_all();
  }
  // False when nobody waits any more.
  bool send(std::expected<Opened, Error> v) {
    std::lock_guard lock(ch->mutex);
    if (ch->receiver_gone) return false;
    ch->value = std::move(v);
    ch->cv.notify_all();
    return true;
  }
};

void read_loop(Capture::Shared& sh, Source& src, std::chrono::nanoseconds timeout) {
  while (!sh.stop.load()) {
    auto r = src.next_frame(timeout);
    if (!r) {
      sh.fail(r.error());
      return;
    }
    if (!*r) {
      bool fired;
      {
        std::lock_guard lock(sh.mutex);
        fired = sh.core.on_idle(clock::now_ns());
      }
      if (fired) {
        sh.cv.notify_all();
        return;
      }
      continue;
    }
    bool accepted;
    {
      std::lock_guard lock(sh.mutex);
      accepted = sh.core.on_frame(std::move(**r), clock::now_ns());
    }
    if (!accepted) break;
    sh.cv.notify_all();
  }
  std::lock_guard lock(sh.mutex);
  // Reached through the stop flag or a refused frame; a final state set elsewhere is left as it
  // is.
  if (sh.core.running()) sh.core.state = Stopped{};
}

}  // namespace

// Each start gets 2^40 sequence numbers, so block 1 begins at 1099511627776 and captures with
// fewer frames than that don't overlap. Block 16777215 is the last whose shift fits in 64 bits;
// later ones saturate.
std::uint64_t Capture::block_start(std::uint64_t block) { return block > 16'777'215 ? UINT64_MAX : block << 40; }

std::expected<std::unique_ptr<Capture>, Error> Capture::start(CaptureConfig config, Opener open) {
  std::uint64_t now = clock::now_ns();
  std::uint64_t block = NEXT_SEQ_BLOCK.fetch_add(1);
  auto shared = std::make_shared<Shared>();
  shared->core.ring.set_limits(config.ring_age, config.ring_bytes);
  shared->core.idle_timeout = config.idle_timeout;
  shared->core.next_seq = block_start(block);
  shared->core.last_instant = now;
  auto ch = std::make_shared<OneShot>();
  auto timeout = config.read_timeout;
  auto body = [shared, ch, timeout, open = std::move(open)]() mutable {
    SenderGuard guard{ch};
    auto src = open();
    if (!src) {
      guard.send(std::unexpected(src.error()));
      return;
    }
    {
      std::lock_guard lock(shared->mutex);
      const auto& f = (*src)->format();
      // A zero numerator gives period 0, which turns loss counting off in on_frame(). For
      // 30000/1001 fps the integer division gives 33366666 ns.
      shared->core.nominal_period = f.fps_num == 0 ? 0.0 : double(std::uint64_t(f.fps_den) * 1'000'000'000ull / f.fps_num);
      // Restarts the idle clock, so time spent opening isn't counted as silence.
      shared->core.last_instant = clock::now_ns();
    }
    if (!guard.send(Opened{(*src)->info(), (*src)->format(), (*src)->interrupter()})) return;
    read_loop(*shared, **src, timeout);
  };
  auto handle = skelder::thread::spawn_joinable(config.name, std::move(body));
  if (!handle) return std::unexpected(Error::io("spawning the capture thread", handle.error()));
  std::optional<std::expected<Opened, Error>> got;
  {
    std::unique_lock lock(ch->mutex);
    // Waking on sender_gone as well keeps start() from hanging when the thread body ends without
    // sending a result.
    ch->cv.wait(lock, [&] { return ch->value.has_value() || ch->sender_gone; });
    got = std::move(ch->value);
    ch->receiver_gone = true;
  }
  if (!got) {
    handle->join();
    return std::unexpected(Error::io("opening the source", "the capture thread exited while opening"));
  }
  if (!*got) {
    handle->join();
    return std::unexpected(got->error());
  }
  std::unique_ptr<Capture> c(new Capture());
  c->info_ = std::move((*got)->info);
  c->format_ = std::move((*got)->format);
  c->interrupter_ = std::move((*got)->interrupter);
  c->shared_ = shared;
  c->thread_ = std::move(*handle);
  return c;
}

Capture::~Capture() { shutdown(); }

std::vector<Frame> Capture::frames_after(std::optional<std::uint64_t> seq) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->core.ring.after(seq);
}

std::vector<Frame> Capture::wait_frames_after(std::optional<std::uint64_t> seq, std::chrono::nanoseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(shared_->mutex);
  for (;;) {
    auto frames = shared_->core.ring.after(seq);
    // Buffered frames are handed over even after the capture has ended, so a reader can drain the
    // ring before it looks at status().
    if (!frames.empty() || !shared_->core.running()) return frames;
    // Checked here too, because the reader thread may still be blocked inside next_frame().
    if (shared_->core.on_idle(clock::now_ns())) {
      lock.unlock();
      shared_->cv.notify_all();
      shared_->stop = true;
      if (interrupter_) interrupter_->interrupt();
      return {};
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return {};
    auto wait = deadline - now;
    const auto& core = shared_->core;
    if (core.idle_timeout.count() > 0) {
      auto since = std::chrono::nanoseconds(clock::sat_sub(clock::now_ns(), core.last_instant));
      auto left = core.idle_timeout - since;
      if (left.count() < 0) left = std::chrono::nanoseconds(0);
      // Sleeps until the deadline or the idle limit, whichever is nearer. With 5 s to wait, a 2 s
      // limit and the last frame 1.5 s ago, it wakes after 0.5 s and on_idle() can fire.
      if (left < wait) wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
    }
    shared_->cv.wait_for(lock, wait);
  }
}

std::optional<Frame> Capture::latest() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->core.latest;
}

CaptureStats Capture::stats() const {
  std::lock_guard lock(shared_->mutex);
  const auto& core = shared_->core;
  CaptureStats s;
  s.frames = core.frames;
  s.dropped = core.dropped;
  s.buffered = core.ring.size();
  s.bytes = core.ring.bytes();
  const auto& frames = core.ring.iter();
  if (!frames.empty()) {
    std::uint64_t t1 = frames.back().host_ns, t0 = t1;
    std::uint64_t k = 0;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (clock::sat_sub(t1, it->host_ns) > 1'000'000'000) break;
      t0 = it->host_ns;
      ++k;
    }
    s.latest_ns = t1;
    // k frames span k - 1 intervals: 31 frames over 1 s give 30 fps. A lone frame in the window
    // gives 0.
    s.fps = t1 > t0 ? double(k - 1) * 1e9 / double(t1 - t0) : 0.0;
  }
  return s;
}

CaptureStatus Capture::status() const {
  std::unique_lock lock(shared_->mutex);
  if (shared_->core.on_idle(clock::now_ns())) {
    auto st = shared_->core.state;
    lock.unlock();
    shared_->cv.notify_all();
    shared_->stop = true;
    if (interrupter_) interrupter_->interrupt();
    return st;
  }
  // read_loop() sets a final state before it returns, so Running with a finished thread means it
  // ended some other way. is_finished() takes handle_mutex_ while the shared mutex is held; don't
  // lock the two in the opposite order elsewhere.
  if (shared_->core.running() && is_finished()) {
    shared_->core.state = Failed{std::make_shared<const Error>(Error::device("capture thread", "exited unexpectedly"))};
    auto st = shared_->core.state;
    lock.unlock();
    shared_->cv.notify_all();
    return st;
  }
  return shared_->core.state;
}

void Capture::request_stop() const {
  shared_->stop = true;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->core.running()) shared_->core.state = Stopped{};
  }
  shared_->cv.notify_all();
  // Interrupts last, so a read that returns because of it finds the stop flag already set.
  if (interrupter_) interrupter_->interrupt();
}

bool Capture::is_finished() const {
  std::lock_guard lock(handle_mutex_);
  return !thread_.joinable() || thread_.is_finished();
}

void Capture::shutdown() {
  if (!shared_) return;
  request_stop();
  skelder::thread::JoinHandle h;
  {
    std::lock_guard lock(handle_mutex_);
    if (!thread_.joinable()) return;
    // Moving the handle out under the lock means a second call finds nothing to join.
    h = std::move(thread_);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Waits up to 3 s in 5 ms steps before giving up on a join. The thread body holds its own
  // shared_ptr to Shared, so a detached thread can go on using it after this Capture is gone.
  while (!h.is_finished() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (h.is_finished())
    h.join();
  else
    h.detach();
}

}  // namespace harlen::capture
