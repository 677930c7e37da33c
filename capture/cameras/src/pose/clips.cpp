/*
 * Tracks the golfer's body in recorded clips, one at a time, on a background thread.
 * ClipQueue::push, which Cameras::request calls, queues a ClipJob and starts a worker when none is
 * running; the worker takes jobs from the front until the queue is empty, then ends. For each job,
 * track waits for the models, analyses the clip, writes the result beside it and enters it in the
 * clip store, then does the swing report. A clip can be replaced meanwhile, so the store is asked
 * again between steps. The queue's mutex is not held while a clip is tracked.
 */
#include "brivane/cameras/pose/clips.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/pose/priority.hpp"
#include "brivane/config/root.hpp"
#include "harlen/storage.hpp"
#include "skelder/log.hpp"
#include "skelder/thread.hpp"

namespace brivane::cameras::pose {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Kind = ModelState::Kind;
namespace fs = std::filesystem;

auto log() { return skelder::log::get("brivane_cameras::pose::clips"); }

constexpr auto kRecordedWait = 3s;
constexpr auto kStep = 250ms;

bool same_clip(const ClipJob& job, const std::pair<std::string, std::string>& clip) {
  return job.slot.id == clip.first && job.camera == clip.second;
}

// Whether the mode lets the clip be tracked.
bool allowed(config::BodyTrackingMode mode, const ClipJob& job) {
  // Historical accepts requested clips alone. The return after the switch covers values outside
  // the enum.
  switch (mode) {
    case config::BodyTrackingMode::Off: return false;
    case config::BodyTrackingMode::Historical: return job.requested;
    case config::BodyTrackingMode::Live: return true;
  }
  return false;
}

// Angles other than 90, 180 and 270 count as unrotated.
std::uint8_t quarter_turns(std::uint16_t degrees) {
  switch (degrees) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
  }
}

// The error code overload reports a failed removal through ec instead of throwing, and ec is
// ignored.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::string shot_list(const std::vector<ShotKey>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += ", ";
    out += fmt::format("#{} ({})", k.shot_number, k.shot_id);
  }
  return out;
}

// Everything done with one clip; returns early where the clip ends.
void track(Cameras& service, const ClipJob& job) {
  auto& store = service.clips();
  // A clip that was not requested waits until 3 s after job.at; a requested one is due at once.
  const auto due = job.requested ? job.at : job.at + kRecordedWait;
  BodyTrackingSection settings;
  // Sleeps at most 250 ms at a time, so a clip that is no longer current is dropped soon. settings
  // ends up as read after the wait, so a mode changed meanwhile counts.
  for (;;) {
    if (!store.is_current(job.slot)) return;
    settings = service.settings().body_tracking();
    const auto now = SteadyClock::now();
    if (now >= due) break;
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(due - now, kStep));
  }
  if (!allowed(settings.mode, job)) return;
  // Fixed here for the whole job, while the loop below reads the mode afresh: switching tracking
  // off ends the wait for the models.
  const auto model = service.settings().body_tracking().model;

  std::shared_ptr<Shared> loaded;
  while (!loaded) {
    if (!store.is_current(job.slot)) return;
    if (!allowed(service.settings().body_tracking().mode, job)) return;
    auto state = service.models().want(model);
    switch (state.kind) {
      case Kind::Loading: std::this_thread::sleep_for(kStep); break;
      case Kind::Missing:
        log()->debug("{}: no body tracking for a clip: the models are not downloaded", job.camera);
        return;
      case Kind::Failed:
        log()->debug("{}: no body tracking for a clip: {}", job.camera, state.error);
        return;
      case Kind::Ready: loaded = std::move(state.ready); break;
    }
  }
  // The clip works on its own fork, and the reference to the shared models is let go before the
  // long analysis.
  auto forked = loaded->fork();
  loaded.reset();
  if (!forked) {
    log()->warn("{}: no body tracking for a clip: {}", job.camera, forked.error().message());
    return;
  }
  if (!store.is_current(job.slot)) return;
  const std::uint8_t turns = quarter_turns(service.settings().camera_rotation(job.camera));
  const auto config = clip_config(service.models(), model, turns);
  const auto start = SteadyClock::now();
  auto tracked = (*forked)->analyze_clip(job.clip_path, config);
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
  // Resets the pointer held inside the expected, so the fork is let go before the file is written
  // rather than at the end of the function.
  forked->reset();
  if (!tracked) {
    log()->warn("{}: body tracking of {} failed: {}", job.camera, job.clip_path.string(), tracked.error().message());
    return;
  }
  auto written = tracked->write_beside(job.clip_path);
  if (!written) {
    // A failed write is worth a warning only while the clip is still current.
    if (store.is_current(job.slot))
      log()->warn("{}: writing the body tracking of a clip: {}", job.camera, written.error().message());
    return;
  }
  const std::uint16_t rotation = std::uint16_t(turns * 90);
  // If the store does not take the pose, the file just written is removed so that it does not stay
  // behind without an entry. The event goes out after this, so a listener finds the pose already
  // stored.
  if (!store.set_pose(job.slot, job.camera, rotation)) {
    remove_quietly(*written);
    return;
  }
  log()->info("{}", timing_line(job.camera, job.keys.empty() ? std::string_view("-") : job.keys.front().shot_id,
                                tracked->frames.size(), elapsed, config.worker_count(), frames_with_person(*tracked)));
  if (job.events) job.events(ShotPoseEvent{job.keys, rotation});

  ReportRequest request;
  request.camera = job.camera;
  // Points at this function's local track, so the report writer must not keep it beyond the job.
  request.track = &*tracked;
  request.clip = job.clip_path;
  request.impact_known = job.impact_known;
  request.impact_ns = job.impact_ns;
  if (job.golfer) request.facts = clip_golfer_facts(service, job.golfer);
  request.hand = job.hand;
  request.position = job.position;
  // Failed is logged and leaves the pose in place, Written goes on to the store, and an outcome
  // that is neither ends the job silently.
  const auto outcome = service.body_tracking().report_writer()(request);
  if (const auto* failed = std::get_if<Failed>(&outcome)) {
    if (store.is_current(job.slot))
      log()->info("{}: no swing analysis of {}: {}", job.camera, job.clip_path.string(), failed->message);
  } else if (const auto* written = std::get_if<Written>(&outcome)) {
    if (!store.set_swing(job.slot, job.camera)) {
      remove_quietly(written->path);
      return;
    }
    if (auto line = impact_line(job, *written)) log()->info("{}", *line);
    if (job.events) job.events(ShotSwingEvent{job.keys});
  }
}

// Nobody joins the thread; ClipQueue::stop goes by the workers_ count instead.
std::expected<void, std::error_code> spawn_detached(std::string name, std::function<void()> body) {
  auto t = skelder::thread::spawn(std::move(name), std::move(body));
  if (!t) return std::unexpected(t.error());
  t->detach();
  return {};
}

}  // namespace

// --- Queue ----------------------------------------------------------------------------

ClipQueue::ClipQueue() : spawn_(&spawn_detached) {}
ClipQueue::ClipQueue(Spawn spawn) : spawn_(std::move(spawn)) {}

bool ClipQueue::has(std::string_view clip_id, std::string_view camera) const {
  std::lock_guard lock(mutex_);
  if (inner_.current && inner_.current->first == clip_id && inner_.current->second == camera) return true;
  return std::any_of(inner_.waiting.begin(), inner_.waiting.end(),
                     [&](const Queued& q) { return q.job.slot.id == clip_id && q.job.camera == camera; });
}

// Returns true when the clip is already being tracked or waiting, and the new job is then dropped
// with its events. False covers a newly queued clip, a stopped queue and a thread that could not
// be started.
bool ClipQueue::push(std::shared_ptr<Cameras> service, ClipJob job, std::uint64_t bound) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    if (inner_.current && same_clip(job, *inner_.current)) return true;
    for (const auto& q : inner_.waiting)
      if (q.job.slot.id == job.slot.id && q.job.camera == job.camera) return true;
    const std::uint64_t limit = bound == 0 ? 1 : bound;
    // Makes room for one more: with a limit of 4 and 4 waiting, one is dropped. Age goes by
    // queued_at, not by place, because requested clips enter at the front.
    while (!inner_.waiting.empty() && inner_.waiting.size() >= limit) {
      auto oldest = inner_.waiting.begin();
      for (auto it = inner_.waiting.begin(); it != inner_.waiting.end(); ++it)
        if (it->queued_at < oldest->queued_at) oldest = it;
      log()->warn("{}: too many clips waiting for body tracking; skipping {}", oldest->job.camera,
                  oldest->job.clip_path.string());
      inner_.waiting.erase(oldest);
    }
    // Read before job is moved into q.
    const bool front = job.requested;
    Queued q{std::move(job), SteadyClock::now()};
    if (front) {
      inner_.waiting.push_front(std::move(q));
    } else {
      inner_.waiting.push_back(std::move(q));
    }
    if (inner_.running) return false;
    // Set before the thread exists, so a push from another thread in the meantime does not start a
    // second worker.
    inner_.running = true;
    ++workers_;
  }
  // Outside the lock, since work takes the same mutex and a spawn_ that ran the body at once would
  // deadlock. The thread's copy of self keeps the queue alive while it runs.
  auto self = shared_from_this();
  auto started = spawn_("pose:clips", [service = std::move(service), self]() mutable {
    // The service goes with `work`, before the worker counts as ended.
    work(std::move(service), self);
    std::lock_guard lock(self->mutex_);
    --self->workers_;
    self->workers_ended_.notify_all();
  });
  if (!started) {
    log()->warn("body tracking: no thread for the recorded clips: {}", started.error().message());
    // With no worker to take them, the waiting clips are dropped. Clearing running lets the next
    // push try a thread again.
    std::lock_guard lock(mutex_);
    inner_.running = false;
    inner_.waiting.clear();
    --workers_;
    workers_ended_.notify_all();
  }
  return false;
}

// Waits for the threads themselves to end, not just for running to clear, and returns false if the
// deadline passes first. A clip in work is not interrupted, and later pushes are turned away.
bool ClipQueue::stop(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  stopped_ = true;
  inner_.waiting.clear();
  return workers_ended_.wait_until(lock, deadline, [&] { return workers_ == 0; });
}

// The clip being tracked is neither stopped nor counted.
std::size_t ClipQueue::clear() {
  std::lock_guard lock(mutex_);
  const auto n = inner_.waiting.size();
  inner_.waiting.clear();
  return n;
}

std::size_t ClipQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return inner_.waiting.size();
}

bool ClipQueue::running() const {
  std::lock_guard lock(mutex_);
  return inner_.running;
}

void work(std::shared_ptr<Cameras> service, std::shared_ptr<ClipQueue> queue) {
  lower_this_thread();
  // Should the thread unwind outside the guarded part, the next push still
  // finds the queue idle and starts a new worker.
  struct Idle {
    ClipQueue& queue;
    bool armed = true;
    ~Idle() {
      if (!armed) return;
      std::lock_guard lock(queue.mutex_);
      queue.inner_.current.reset();
      queue.inner_.running = false;
    }
  } idle{*queue};
  for (;;) {
    std::optional<ClipJob> job;
    {
      std::lock_guard lock(queue->mutex_);
      // Seen empty and marked idle in one locked step: a push comes either before it, and its clip
      // is taken, or after it, and starts a new worker.
      if (queue->inner_.waiting.empty()) {
        queue->inner_.current.reset();
        queue->inner_.running = false;
        // Disarmed because the guard would run after the lock is released, when a new worker may
        // already have set running again.
        idle.armed = false;
        return;
      }
      job = std::move(queue->inner_.waiting.front().job);
      queue->inner_.waiting.pop_front();
      // Set in the same locked step as the pop, so has and push find the clip either waiting or
      // current, with no gap between.
      queue->inner_.current = std::pair{job->slot.id, job->camera};
    }
    bool failed = false;
    // An exception ends this clip but not the worker, which goes on to the next one.
    try {
      track(*service, *job);
    } catch (...) {
      failed = true;
    }
    {
      std::lock_guard lock(queue->mutex_);
      queue->inner_.current.reset();
    }
    if (failed)
      log()->warn("{}: body tracking of {} stopped on an internal error", job->camera, job->clip_path.string());
  }
}

// --- Helpers ---------------------------------------------------------------------------

std::uint64_t bound(const BrivaneConfig& doc) {
  const std::uint64_t keep = std::clamp<std::uint32_t>(doc.replay.keep_shots, 1, 1000);
  const std::uint64_t cameras = std::max<std::uint64_t>(doc.camera.size(), 1);
  if (cameras > std::numeric_limits<std::uint64_t>::max() / keep) return std::numeric_limits<std::uint64_t>::max();
  return keep * cameras;
}

// A quarter of the processors but at least one thread: 16 give 4, while 2 give 0, which is raised
// to 1.
std::uint32_t clip_threads() { return std::max<std::uint32_t>(harlen::pose::available_processors() / 4, 1); }

// Built on the first call; later calls return copies of the same hook.
harlen::pose::clip::WorkerHook worker_hook() {
  static const harlen::pose::clip::WorkerHook hook([] { lower_this_thread(); });
  return hook;
}

// Starts from the model's own configuration and overrides it for recorded clips, clearing
// smoothing and the inference thread count. The remainder keeps the rotation within 0 to 3, so 5
// would become 1.
PoseConfig clip_config(const Models& models, PoseModel model, std::uint8_t quarter_turns) {
  PoseConfig c = models.pose_config(model, 10);
  c.smoothing.reset();
  c.workers = clip_threads();
  c.inference_threads.reset();
  c.worker_hook = worker_hook();
  c.detect_min_score = 0.3f;
  c.crop_min_score = 0.3f;
  c.min_score = 0.3f;
  c.match_iou = 0.3f;
  c.detect_every = 10;
  c.rotation = harlen::pose::image::Rotation(quarter_turns % 4);
  return c;
}

std::optional<GolferFacts> clip_golfer_facts(const Cameras& service,
                                             const std::optional<skelder::types::GolferId>& golfer) {
  return service.settings().golfer_facts(golfer);
}

std::string timing_line(std::string_view camera, std::string_view shot, std::size_t frames, double elapsed_s,
                        std::uint32_t threads, std::size_t with_person) {
  // No frames count as one, which avoids dividing by zero. 240 frames in 6.0 s come to 25.0 ms a
  // frame.
  const double per_frame = 1000.0 * elapsed_s / double(frames == 0 ? 1 : frames);
  return fmt::format("body tracking: {} shot {}: {} frames in {:.1f} s ({} threads) · {:.1f} ms a frame, golfer on {} frames",
                     camera, shot, frames, elapsed_s, threads, per_frame, with_person);
}

// A shift of 4200000 ns prints as "+4.2 ms"; a negative one brings its own sign. Nothing is
// returned when a swing was found but no shift is given.
std::optional<std::string> impact_line(const ClipJob& job, const Written& written) {
  const auto shots = shot_list(job.keys);
  const auto timing = fmt::format("{}, camera timing {} ms, latency {} ms", job.device, job.impact_lead_ms, job.latency_ms);
  if (written.impact_shift_ns) {
    const double ms = double(*written.impact_shift_ns) / 1e6;
    return fmt::format("{}: shot {}: swing impact {}{} ms from the clip's ({})", job.camera, shots, ms > 0 ? "+" : "",
                       ms, timing);
  }
  if (!written.swing_found)
    return fmt::format("{}: shot {}: no swing found near the clip's impact ({})", job.camera, shots, timing);
  return std::nullopt;
}

}  // namespace brivane::cameras::pose

namespace brivane::cameras {

// The checks run from the clip to the mode to an existing pose, so a forced request is still
// refused with Off. Reaching the end means the job was handed to the queue, not that it has been
// tracked.
Requested Cameras::request(std::string_view shot_id, std::string_view card, bool force, Events events) {
  auto clip = clips_.camera_clip(shot_id, card);
  if (!clip) return Requested::NoClip;
  if (settings_.body_tracking().mode == config::BodyTrackingMode::Off) return Requested::Off;
  // A forced request tracks the clip again; what it has stays until the new
  // track replaces it, so a run that cannot finish (no models, a failed
  // analysis) loses nothing.
  if (!force && clip->video.pose) return Requested::Done;
  auto& queue = body_->clip_queue();
  // Spares reading the sidecar for a clip already in the queue. push checks again under its lock,
  // so one queued in between is not added twice.
  if (queue.has(clip->slot.id, card)) return Requested::Queued;
  ClipJob job;
  auto index = clip->avi;
  // The sidecar has the clip's name with .json in place of its extension. If it cannot be read,
  // the job goes on without setting the impact fields.
  index.replace_extension(".json");
  if (auto sidecar = harlen::storage::read_sidecar(index); sidecar) {
    job.impact_known = clip_impact(*sidecar);
    job.impact_ns = sidecar->impact_ns;
  } else {
    skelder::log::get("brivane_cameras::pose::clips")
        ->debug("{}: no impact for a clip's swing analysis: {}", card, sidecar.error().message());
  }
  const auto latency = settings_.latency(card);
  // Nanoseconds to whole milliseconds, rounded down: 35500000 becomes 35.
  job.latency_ms = std::uint64_t(latency.count()) / 1'000'000;
  job.requested = true;
  job.at = std::chrono::steady_clock::now();
  job.clip_path = clip->avi;
  job.slot = clip->slot;
  job.camera = std::string(card);
  for (const auto& s : clip->shots) job.keys.push_back(s.key);
  // The keys of all shots go with the job, but device, timing, hand and golfer come from the first
  // one. A clip without shots leaves them at their defaults.
  if (!clip->shots.empty()) {
    const auto& first = clip->shots.front();
    job.device = first.device;
    job.impact_lead_ms = first.impact_lead_ms;
    job.hand = first.hand;
    job.golfer = first.golfer;
  }
  job.position = clip->video.position;
  job.events = std::move(events);
  // The queue's worker shares ownership of this object, so it stays alive until the worker ends.
  queue.push(shared_from_this(), std::move(job), pose::bound(*settings_.read()));
  return Requested::Queued;
}

}  // namespace brivane::cameras
