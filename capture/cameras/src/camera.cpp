/*
 * Runs one camera from opening to shutdown on the thread that calls `Camera::run`. `Run`
 * alternates between capture sessions and timed retries, and in both it drains its input, passing
 * triggers through `Recording` to the recorder. Captured frames have the latency subtracted, then
 * feed the recorder, a periodic still and `LiveRoute`, which sends the newest one through a body
 * tracking worker or out as a plain picture. Clips that the recorder finishes are queued on
 * `ClipSaver`, which saves them on a separate thread. `Run::stop` flushes the recorder before it
 * waits for the saver, so the last clips are handled too.
 */
#include "brivane/cameras/camera.hpp"

#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "brivane/config/impact_lead.hpp"
#include "brivane/config/rules_checks.hpp"
#include "harlen/camera.hpp"
#include "harlen/capture.hpp"
#include "harlen/clock.hpp"
#include "harlen/test_pattern.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/log.hpp"
#include "skelder/thread.hpp"

namespace brivane::cameras::camera {

namespace {

using namespace std::chrono_literals;
using harlen::Error;
using SteadyClock = std::chrono::steady_clock;

auto log() { return skelder::log::get("brivane_cameras::camera"); }

constexpr std::string_view kUnsupportedRow = "cameras are not supported on macOS yet";

// Truncates, so 1.9 s counts as 1 and a test for `>= 2` needs two full seconds.
std::int64_t whole_secs(SteadyClock::duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

// Rounds down to whole milliseconds: 12,900,000 ns gives 12.
std::uint64_t lead_ms(std::chrono::nanoseconds d) { return std::uint64_t(d.count()) / 1'000'000; }

// The finished clips of one camera, saved in the order they finished on a
// "clip:" thread of their own, so writing never stalls capture. One thread
// runs at a time and lives while clips are waiting: a burst of shots makes
// a queue, not a thread per clip (thousands of threads writing at once
// stall the rest of the process on memory and disk). The camera's thread
// alone hands clips over and, as the camera stops, waits for the last to
// be saved (`finish`): no clip is lost, and no saving outlives the hub.
class ClipSaver {
 public:
  ClipSaver(std::shared_ptr<Cameras> service, std::string card, Events events, Events raw)
      : svc_(std::move(service)), card_(std::move(card)), events_(std::move(events)), raw_(std::move(raw)) {}
  ClipSaver(const ClipSaver&) = delete;
  ClipSaver& operator=(const ClipSaver&) = delete;
  // The last holder may be the saving thread itself, as it ends.
  ~ClipSaver() {
    // A thread can't join itself, and destroying a joinable std::thread terminates the process,
    // hence the detach on the saving thread and the join on any other.
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  // Static because the closure of the new thread needs a shared reference to the saver; that
  // reference keeps the queue and the mutex alive until `drain` returns.
  static void push(const std::shared_ptr<ClipSaver>& self, Clip clip) {
    {
      std::lock_guard lock(self->mutex_);
      self->waiting_.push_back(std::move(clip));
      // `drain` clears `running_` under the same lock in which it finds the queue empty, so a clip
      // pushed here is either picked up by the running thread or starts a new one.
      if (self->running_) return;
      self->running_ = true;
    }
    // The thread before has given up its queue and is ending.
    if (self->thread_.joinable()) self->thread_.join();
    auto t = skelder::thread::spawn("clip:" + self->card_, [self] { self->drain(); });
    if (t) {
      self->thread_ = std::move(*t);
      return;
    }
    // Without a thread the waiting clips are dropped, not saved on the camera's thread. Resetting
    // `running_` lets the next push try to spawn again.
    std::size_t lost = 0;
    {
      std::lock_guard lock(self->mutex_);
      lost = self->waiting_.size();
      self->waiting_.clear();
      self->running_ = false;
    }
    log()->warn("camera: no thread to save {} clip(s): {}", lost, t.error().message());
  }

  // Waits until every clip handed over is saved.
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void drain() {
    for (;;) {
      std::optional<Clip> next;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          running_ = false;
          return;
        }
        next.emplace(std::move(waiting_.front()));
        waiting_.pop_front();
      }
      // Runs outside the lock, so the camera's thread can queue more clips while one is being
      // written.
      save(svc_, card_, events_, raw_, std::move(*next));
    }
  }

  std::shared_ptr<Cameras> svc_;
  std::string card_;
  Events events_;
  Events raw_;
  std::mutex mutex_;
  std::deque<Clip> waiting_;
  // Guarded by `mutex_`, like `waiting_`: true from the push that starts a thread until `drain`
  // finds nothing left.
  bool running_ = false;
  std::thread thread_;  // the camera's thread's only
};

class Run {
 public:
  // `saver_` is built from the members because the parameters have been moved from by then, so it
  // must stay declared after `svc_`, `card_`, `events_` and `raw_`.
  Run(std::shared_ptr<Cameras> service, std::string card, CameraSection section, Events events, Events raw,
      InputSource next, Recording recording)
      : svc_(std::move(service)),
        card_(std::move(card)),
        section_(std::move(section)),
        events_(std::move(events)),
        raw_(std::move(raw)),
        next_(std::move(next)),
        rec_(std::move(recording)),
        saver_(std::make_shared<ClipSaver>(svc_, card_, events_, raw_)),
        backoff_(1s, 15s) {}

  void run();

 private:
  bool drain();
  void trigger(const Trigger& t);
  void feed(const harlen::Frame& f);
  void finished(harlen::recorder::RecorderEvent<Tag> ev);
  // Frames reach the recorder with the latency already subtracted, so the current time is shifted
  // by the same amount. With the raw clock and 40 ms of latency, the recorder would believe itself
  // 40 ms ahead of the frames it is still to get.
  void poll(std::chrono::nanoseconds latency) {
    auto now = harlen::clock::now_ns();
    for (auto& ev : rec_.recorder.poll(harlen::clock::sat_sub(now, harlen::clock::span_ns(latency)))) finished(std::move(ev));
  }
  void flush() {
    for (auto& ev : rec_.recorder.flush()) finished(std::move(ev));
  }
  void status(StatusRows rows, ActorStatus s) { events_(StatusEvent{std::move(rows), s}); }
  void stop();
  // Runs one capture session; the session length when the camera was lost,
  // none when the runner is stopping.
  std::optional<std::optional<std::chrono::nanoseconds>> session(std::unique_ptr<harlen::capture::Capture> cap);
  StatusRows session_rows(double shown_fps, std::uint64_t dropped) const;

  std::shared_ptr<Cameras> svc_;
  std::string card_;
  CameraSection section_;
  Events events_;
  Events raw_;
  InputSource next_;
  Recording rec_;
  std::shared_ptr<ClipSaver> saver_;
  skelder::driver::util::Backoff backoff_;
  bool lost_before_ = false;
  // Per session: whether the recorder got a frame, and the last one's time.
  bool frame_seen_ = false;
  std::uint64_t last_recorded_ns_ = 0;
};

// The flush may hand more clips to the saver, so it has to come before `finish`. Disconnected is
// reported last, once the saver's thread has ended.
void Run::stop() {
  flush();
  saver_->finish();
  svc_->frames().remove(card_);
  status(idle_rows("none"), ActorStatus::Disconnected);
}

// False means the input was closed and the camera has to stop; true means that nothing more is
// waiting at the moment.
bool Run::drain() {
  for (;;) {
    auto in = next_();
    if (std::holds_alternative<Closed>(in)) return false;
    if (std::holds_alternative<NothingYet>(in)) return true;
    trigger(std::get<Trigger>(in));
  }
}

void Run::trigger(const Trigger& t) {
  auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::uint64_t at = trigger_time(harlen::clock::now_ns(), wall.count(), t.timestamp);
  // The turn and the clip store's generation are fixed at the trigger, not at the save. A clip
  // whose shot came before a `ClipStore::clear` thus carries the old generation, and the store can
  // tell that it is stale.
  Turn turn = svc_->turn();
  std::uint64_t generation = svc_->clips().generation();
  auto doc = svc_->settings().read();
  rec_.trigger(t, *doc, turn, generation, at);
}

void Run::feed(const harlen::Frame& f) {
  // Keeps the recorder's times strictly increasing. If the latency setting rises from 10 to 50 ms,
  // a frame taken 16 ms after the last one gets a time 24 ms before it; such frames are skipped
  // until the times catch up.
  if (frame_seen_ && f.host_ns <= last_recorded_ns_) return;
  frame_seen_ = true;
  last_recorded_ns_ = f.host_ns;
  for (auto& ev : rec_.recorder.push(f)) finished(std::move(ev));
}

void Run::finished(harlen::recorder::RecorderEvent<Tag> ev) {
  if (auto* d = std::get_if<harlen::recorder::Discarded<Tag>>(&ev)) {
    log()->info("{}: no clip for {} shot(s): {}", card_, d->tags.size(), harlen::recorder::debug(d->reason));
    return;
  }
  // Whatever is not a `Discarded` is taken to be a clip, and std::get would throw on a further
  // kind of event.
  ClipSaver::push(saver_, std::move(std::get<Clip>(ev)));
}

StatusRows Run::session_rows(double shown_fps, std::uint64_t dropped) const {
  auto sec = svc_->settings().camera_section(card_);
  return StatusRows{{"fps", fmt::format("{:.0f}", shown_fps)},
                    {"dropped", std::to_string(dropped)},
                    {"position", sec ? std::string(position_label(sec->position)) : std::string()}};
}

std::optional<std::optional<std::chrono::nanoseconds>> Run::session(std::unique_ptr<harlen::capture::Capture> cap) {
  const auto start = SteadyClock::now();
  const auto& info = cap->info();
  const auto& format = cap->format();
  svc_->frames().set_open(card_, info.id);
  // A zero denominator gives 0, which stands for an unknown rate: the recorder gets no fps and
  // `SlowCheck` never reports.
  double mode_fps = format.fps_den == 0 ? 0.0 : double(format.fps_num) / double(format.fps_den);
  rec_.recorder.ring.set_limits(rec_.recorder.config.buffer, rec_.recorder.config.buffer_bytes);
  rec_.recorder.config.fps = mode_fps > 0 ? std::optional<double>(mode_fps) : std::nullopt;
  want_models(*svc_);
  log()->info("{}: capturing from '{}' in {}", card_, info.name, format.display());
  {
    auto sec = svc_->settings().camera_section(card_);
    status(StatusRows{{"camera", info.name},
                      {"position", sec ? std::string(position_label(sec->position)) : std::string()},
                      {"resolution", fmt::format("{}x{}", format.width, format.height)},
                      {"mode_fps", fmt::format("{:.0f}", mode_fps)},
                      {"error", "none"}},
           ActorStatus::Connected);
  }
  auto last_stats = start;
  std::optional<double> shown;
  SlowCheck slow(start);
  std::optional<StatusRows> last_rows;
  frame_seen_ = false;
  std::optional<std::uint64_t> last_seq;
  std::optional<SteadyClock::time_point> last_still;
  LiveRoute live(svc_, card_);

  // Both ways out of the session go through here. The flush passes on clips still open in the
  // recorder, and `cap` is destroyed last, so nothing may use it afterwards.
  auto end_session = [&] {
    live.reset();
    svc_->frames().set_open(card_, std::nullopt);
    cap->request_stop();
    flush();
    cap.reset();
  };

  for (;;) {
    if (!drain()) {
      end_session();
      return std::nullopt;
    }
    // Read on each pass, so a changed latency applies without reopening the camera. With 40 ms, a
    // frame stamped 1,000 ms is passed on as 960 ms.
    auto latency = svc_->settings().latency(card_);
    std::uint64_t lat_ns = harlen::clock::span_ns(latency);
    auto frames = cap->wait_frames_after(last_seq, 10ms);
    std::optional<harlen::Frame> newest;
    for (auto& f : frames) {
      harlen::Frame corrected = f;
      corrected.host_ns = harlen::clock::sat_sub(f.host_ns, lat_ns);
      if (f.device_ns) corrected.device_ns = harlen::clock::sat_sub(*f.device_ns, lat_ns);
      auto now = SteadyClock::now();
      // The first frame of a session becomes a still at once, later ones no more often than every
      // 500 ms.
      if (!last_still || now - *last_still >= 500ms) {
        svc_->frames().set_still(card_, corrected.data);
        last_still = now;
      }
      feed(corrected);
      last_seq = f.seq;
      newest = std::move(corrected);
    }
    // The recorder was fed each frame of the batch, but the live view gets the newest alone, so it
    // doesn't fall behind when several arrive together.
    if (newest) live.route(newest->host_ns, newest->data);
    poll(latency);
    auto st = cap->status();
    if (auto* failed = std::get_if<harlen::capture::Failed>(&st)) {
      // The message is copied before `end_session` destroys the capture.
      std::string err = failed->error->message();
      end_session();
      log()->warn("{}: camera lost: {}", card_, err);
      status(idle_rows(err), ActorStatus::Reconnecting);
      lost_before_ = true;
      return std::optional<std::chrono::nanoseconds>(SteadyClock::now() - start);
    }
    auto now = SteadyClock::now();
    if (whole_secs(now - last_stats) >= 2) {
      auto stats = cap->stats();
      shown = shown_fps(shown, stats.fps, mode_fps);
      auto rows = session_rows(*shown, stats.dropped);
      // Rows go out only when they differ from the last ones sent; together with the damping in
      // `shown_fps`, this keeps a steady camera from sending a status every two seconds.
      if (!last_rows || *last_rows != rows) {
        status(rows, ActorStatus::Connected);
        last_rows = rows;
      }
      // Repeated here because the mode may be switched to Live, or another model chosen, in the
      // middle of a session.
      want_models(*svc_);
      if (slow.update(now, stats.fps, mode_fps))
        events_(AlertEvent{fmt::format(
            "Camera {}: {:.0f} fps of the {:.0f} requested. Another camera on the same USB controller, or a long "
            "exposure in low light, can slow it down.",
            display_name(svc_->settings(), card_), stats.fps, mode_fps)});
      last_stats = now;
    }
  }
}

void Run::run() {
  status({}, ActorStatus::Starting);
  if (!drain()) return stop();
  for (;;) {
    harlen::capture::CaptureConfig cc;
    cc.name = "capture:" + card_;
    // The opener holds copies of the service, card and section, so it refers to nothing inside
    // this `Run`.
    auto cap = harlen::capture::Capture::start(
        cc, [svc = svc_, card = card_, section = section_]() { return open_source(*svc, card, section); });
    std::optional<std::chrono::nanoseconds> length;
    if (!cap) {
      if (cap.error().kind() == Error::Kind::Unsupported) {
        status(StatusRows{{"error", std::string(kUnsupportedRow)}}, ActorStatus::Disconnected);
        // Retrying can't help on an unsupported platform, so the thread stays just to discard
        // triggers until the input is closed. It sleeps only when nothing is waiting.
        for (;;) {
          auto in = next_();
          if (std::holds_alternative<Closed>(in)) {
            svc_->frames().remove(card_);
            return;
          }
          if (std::holds_alternative<NothingYet>(in)) std::this_thread::sleep_for(250ms);
        }
      }
      log()->warn("{}: opening the camera failed: {}", card_, cap.error().message());
      status(idle_rows(cap.error().message()), lost_before_ ? ActorStatus::Reconnecting : ActorStatus::Starting);
    } else {
      auto ended = session(std::move(*cap));
      if (!ended) return stop();
      length = *ended;
    }
    // `length` is empty when the camera never opened, and otherwise tells the backoff how long the
    // lost session lasted.
    auto delay = backoff_.delay(length);
    log()->info("{}: retrying in {}s", card_, std::chrono::duration_cast<std::chrono::seconds>(delay).count());
    auto until = SteadyClock::now() + delay;
    // The wait is cut into 100 ms steps so that a stop request is noticed soon, new triggers still
    // reach the recorder, and clips that come due are finished without a camera.
    while (SteadyClock::now() < until) {
      if (!drain()) return stop();
      poll(svc_->settings().latency(card_));
      std::this_thread::sleep_for(100ms);
    }
    if (!drain()) return stop();
  }
}

}  // namespace

// Holds the displayed rate until the measured one moves by 2% of the mode's rate, or by 1 fps if
// that is more. At 120 fps the step is 2.4: with 119 shown, 117 leaves it alone and 116 replaces
// it.
double shown_fps(std::optional<double> shown, double achieved, double mode_fps) {
  if (!shown) return achieved;
  return std::fabs(achieved - *shown) >= std::max(0.02 * mode_fps, 1.0) ? achieved : *shown;
}

// Returns true at most once per object, after the rate has stayed below half the mode's for ten
// seconds. At 120 fps a steady 55 starts the count at the first check past two seconds, so the
// alert comes about twelve seconds in. One good reading, such as 60, starts the count over.
bool SlowCheck::update(Time now, double achieved, double mode_fps) {
  if (!(mode_fps > 0)) return false;
  bool slow = achieved < mode_fps / 2 && whole_secs(now - start_) >= 2;
  if (!slow) {
    since_.reset();
    return false;
  }
  if (!since_) since_ = now;
  if (whole_secs(now - *since_) >= 10 && !sent_) {
    sent_ = true;
    return true;
  }
  return false;
}

// Remembers the last 64 accepted pairs and drops the oldest to make room. A repeated shot is
// refused without being moved to the back, and the same shot id on another card counts as new.
bool SeenTriggers::accept(const std::string& card, const std::string& shot_id) {
  for (const auto& [c, s] : seen_)
    if (c == card && s == shot_id) return false;
  if (seen_.size() >= 64) seen_.pop_front();
  seen_.emplace_back(card, shot_id);
  return true;
}

// Converts a wall clock timestamp to capture time by way of its age. With the wall clock at 10,000
// ms and a timestamp of 9,800, the age is 200 ms, so a capture time of 5,000,000,000 ns becomes
// 4,800,000,000. A timestamp in the future has age 0.
std::uint64_t trigger_time(std::uint64_t capture_now, std::int64_t wall_ms, std::optional<std::uint64_t> timestamp) {
  if (!timestamp) return capture_now;
  std::uint64_t wall = wall_ms < 0 ? 0 : std::uint64_t(wall_ms);
  std::uint64_t age = harlen::clock::sat_sub(wall, *timestamp);
  // Beyond this age the conversion to nanoseconds would wrap around and give a recent time, so the
  // result is 0 instead.
  if (age > UINT64_MAX / 1'000'000) return 0;
  return harlen::clock::sat_sub(capture_now, age * 1'000'000);
}

std::optional<harlen::recorder::TriggerOutcome> Recording::trigger(const Trigger& t, const BrivaneConfig& doc,
                                                                   const Turn& turn, std::uint64_t generation,
                                                                   std::uint64_t at_ns) {
  auto lead_s = config::impact_lead::impact_lead_in_effect_s(kind_of(t.card),
                                                             config::rules::configured_impact_lead_s(doc, t.card));
  // Checked before `seen.accept`, so a trigger without a lead isn't remembered and the same shot
  // can still be accepted later.
  if (!lead_s) return std::nullopt;
  auto lead = held_seconds(*lead_s, 5);
  if (!seen.accept(t.card, t.shot_id)) {
    log()->debug("camera: repeated trigger for {} shot {}", t.card, t.shot_id);
    return std::nullopt;
  }
  // The buffer must reach back at least as far as this shot's own lead, even if the longest reach
  // found in the settings is shorter.
  auto reach = std::max(held_seconds(longest_reach_s_in(doc), 5), lead);
  const ReplaySection& replay = replay_of(doc);
  auto next = recorder_config(replay.pre_roll_s, replay.post_roll_s, reach, recorder.config.fps);
  next.join_window = recorder.config.join_window;
  // The ring is resized only when the needed length changes. New pre-roll and post-roll values
  // apply even without that, because the trigger below takes them straight from `next`.
  if (next.buffer != recorder.config.buffer) {
    recorder.ring.set_limits(next.buffer, next.buffer_bytes);
    recorder.config = next;
  }
  Tag tag{ClipShot{ShotKey{t.shot_id, t.shot_number}, t.device, lead_ms(lead), turn.hand, turn.golfer}, generation};
  harlen::recorder::Trigger<Tag> rt{t.card, std::move(tag), next.pre_roll, next.post_roll, at_ns,
                                    std::uint64_t(lead.count())};
  auto outcome = recorder.trigger(std::move(rt));
  log()->debug("camera: {} shot {} -> {}", t.card, t.shot_number, harlen::recorder::debug(outcome));
  return outcome;
}

Recording Recording::make(const BrivaneConfig& doc) {
  auto reach = held_seconds(longest_reach_s_in(doc), 5);
  const ReplaySection& replay = replay_of(doc);
  return Recording{Recorder(recorder_config(replay.pre_roll_s, replay.post_roll_s, reach, std::nullopt)), {}};
}

void Camera::run(std::shared_ptr<Cameras> service, std::string card, CameraSection section, Events events,
                 Events raw_events, InputSource next_input) {
  // The settings are read inside a lambda so that the handle to them is released before the long
  // run starts, and before `service` is moved away.
  Recording rec = [&] {
    auto doc = service->settings().read();
    return Recording::make(*doc);
  }();
  Run r(std::move(service), std::move(card), std::move(section), std::move(events), std::move(raw_events),
        std::move(next_input), std::move(rec));
  r.run();
}

StatusRows idle_rows(std::string_view error) {
  return StatusRows{{"camera", "none"}, {"resolution", "none"}, {"mode_fps", "none"}, {"fps", "0"}, {"error", std::string(error)}};
}

std::string_view position_label(CameraPosition p) {
  switch (p) {
    case CameraPosition::TargetLine: return "Target Line";
    case CameraPosition::GolferFront: return "Golfer Front";
    case CameraPosition::GolferBack: return "Golfer Back";
    case CameraPosition::Overhead: return "Overhead";
  }
  return "";
}

std::expected<harlen::BoxedSource, Error> open_source(Cameras& service, std::string_view card, const CameraSection& section) {
  // The mode is parsed first, so a malformed one is an error for the test pattern and for real
  // cameras alike.
  auto req = harlen::camera::FormatRequest::from_str(section.mode);
  if (!req) return std::unexpected(req.error());
  if (section.camera == "test-pattern") {
    auto p = harlen::TestPattern::create(harlen::TestPattern::config_for(*req));
    if (!p) return std::unexpected(p.error());
    return harlen::BoxedSource(std::make_unique<harlen::TestPattern>(std::move(*p)));
  }
  auto cam = harlen::camera::open(section.camera, *req);
  if (cam) return harlen::BoxedSource(std::move(*cam));
  // Only an absent camera leads to the search by name; other errors, from a camera that was found,
  // are returned as they are.
  if (cam.error().kind() != Error::Kind::NoCamera) return std::unexpected(cam.error());
  auto now = service.settings().camera_section(card);
  // The current settings win over the section the run was started with, so a camera name changed
  // since then is used at the next attempt. Without a name, the first error stands.
  std::optional<std::string> wanted = now ? now->camera_name : section.camera_name;
  if (!wanted || wanted->empty()) return std::unexpected(cam.error());
  auto cams = harlen::camera::list();
  if (!cams) return std::unexpected(cams.error());
  for (const auto& c : *cams) {
    if (c.name != *wanted) continue;
    log()->warn("camera '{}' is not connected; using the camera named '{}' ({})", section.camera, *wanted, c.id);
    // The first camera with that name is the one used: if it fails to open, its error is returned
    // and no further match is tried.
    auto other = harlen::camera::open(c.id, *req);
    if (!other) return std::unexpected(other.error());
    return harlen::BoxedSource(std::move(*other));
  }
  return std::unexpected(cam.error());
}

void want_models(Cameras& service) {
  auto bt = service.settings().body_tracking();
  if (bt.mode == config::BodyTrackingMode::Live) service.body_tracking().want_models(bt.model);
}

// --- Live route ---------------------------------------------------------------------

LiveHooks live_hooks(std::shared_ptr<Cameras> service, std::string card) {
  LiveHooks h;
  // The worker can ask for the settings again at any time, since the hook reads them afresh on
  // each call. It owns its reference to the service and a copy of the card.
  h.settings = [service, card] {
    LiveSettings s;
    s.body_tracking = service->settings().body_tracking();
    auto sec = service->settings().camera_section(card);
    // A card without a section counts as Golfer Front and so as face on. For the other two
    // positions `view` keeps its default.
    auto pos = sec ? sec->position : CameraPosition::GolferFront;
    if (pos == CameraPosition::GolferFront) s.view = View::FaceOn;
    if (pos == CameraPosition::TargetLine) s.view = View::DownTheLine;
    s.left_handed = service->turn().hand == skelder::types::Handedness::Left;
    // Turns degrees into quarter turns, 270 giving 3; any value not listed gives 0.
    switch (service->settings().camera_rotation(card)) {
      case 90: s.rotation = 1; break;
      case 180: s.rotation = 2; break;
      case 270: s.rotation = 3; break;
      default: s.rotation = 0;
    }
    return s;
  };
  h.output = [service, card](std::uint64_t time_ns, harlen::Bytes jpeg, std::shared_ptr<const std::string> pose) {
    service->frames().set_live(card, std::move(jpeg), time_ns, std::move(pose));
  };
  return h;
}

LiveRoute::LiveRoute(std::shared_ptr<Cameras> service, std::string card)
    : service_(service), card_(card), starter_([service, card] {
        return service->body_tracking().start_live_worker(card, live_hooks(service, card));
      }) {}

LiveRoute::LiveRoute(std::shared_ptr<Cameras> service, std::string card, Starter starter)
    : service_(std::move(service)), card_(std::move(card)), starter_(std::move(starter)) {}

// Dropping out of live tracking also wipes the count of failures, so a camera that had given up
// gets a full set of attempts the next time.
void LiveRoute::leave_live() {
  worker_.reset();
  if (restarts_ > 0) {
    restarts_ = 0;
    service_->body_tracking().set_live_failed(card_, std::nullopt);
  }
}

// Limits plain pictures to about 15 a second. The next one is due one period after the last due
// time, not after the frame that came, so the rate doesn't drift: due at 100 ms and sent at 105,
// the next is due at about 166.7. When more than a period late, it counts from now instead.
void LiveRoute::plain(std::uint64_t time_ns, const harlen::Bytes& jpeg) {
  constexpr std::uint64_t kPeriod = 66'666'666;
  std::uint64_t now = harlen::clock::now_ns();
  if (next_plain_ && now < *next_plain_) return;
  std::uint64_t base = (next_plain_ && now - *next_plain_ < kPeriod - 1) ? *next_plain_ : now;
  next_plain_ = base + kPeriod;
  service_->frames().set_live(card_, jpeg, time_ns, nullptr);
}

// Called with the newest frame of each batch. The worker lives only while someone wants the live
// view and the mode is Live; in the other cases `leave_live` ends it.
void LiveRoute::route(std::uint64_t time_ns, const harlen::Bytes& jpeg) {
  if (!service_->frames().live_wanted(card_, Clock::now())) {
    leave_live();
    // Forgetting the due time lets the next viewer get a picture straight away.
    next_plain_.reset();
    return;
  }
  if (service_->settings().body_tracking().mode != config::BodyTrackingMode::Live) {
    leave_live();
    plain(time_ns, jpeg);
    return;
  }
  if (worker_ && !worker_->alive()) {
    worker_.reset();
    // Counts workers that died. The first three deaths each lead to a new worker; the fourth
    // records the failure, and the condition below then starts no more until `leave_live` resets
    // the count.
    restarts_ += 1;
    if (restarts_ <= 3) {
      log()->warn("{}: live body tracking stopped on an error; restarting it", card_);
    } else {
      log()->warn("{}: live body tracking stopped after repeated errors", card_);
      service_->body_tracking().set_live_failed(card_, std::string("stopped on this camera after repeated errors"));
    }
  }
  if (!worker_ && restarts_ < 4) {
    // A failed start isn't counted as a death: it is tried again at the next call, and this frame
    // goes out as a plain picture.
    auto w = starter_();
    if (!w)
      log()->warn("{}: no thread for body tracking: {}", card_, w.error());
    else
      worker_ = std::move(*w);
  }
  if (worker_) {
    next_plain_.reset();
    worker_->offer(time_ns, jpeg);
    return;
  }
  plain(time_ns, jpeg);
}

}  // namespace brivane::cameras::camera
