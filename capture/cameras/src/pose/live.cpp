/*
 * Runs live body tracking for one camera on a thread of its own. Callers drop frames into a
 * one-place slot, and a newer frame replaces one not yet taken. The thread paces itself, takes the
 * newest frame, reads the settings, keeps an estimator that fits them, and hands the frame on with
 * its pose as JSON text, or with null when there is none. Only the slot and the stop flag are
 * shared between threads; filters, estimator and retry times belong to the worker. Frame times
 * must rise, or smoothing starts again.
 */
#include "brivane/cameras/pose/live.hpp"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "harlen/golf/posture.hpp"
#include "harlen/pose/filter.hpp"
#include "skelder/log.hpp"
#include "skelder/thread.hpp"

namespace brivane::cameras::pose {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using harlen::pose::filter::OneEuroState;

auto log() { return skelder::log::get("brivane_cameras::pose::live"); }

constexpr std::chrono::nanoseconds kPeriod{66'666'666};
constexpr auto kMaxWait = 100ms;
constexpr auto kRetry = 500ms;

// Halves round away from zero: 12.34 with scale 10 becomes 123.4, then 123, then 12.3.
float round_to(float v, double scale) { return float(std::round(double(v) * scale) / scale); }

struct Offer {
  harlen::Bytes jpeg;
  std::uint64_t t_ns = 0;
};

// One pair of filters per keypoint, made for one smoothing value; the
// worker resets the bank whenever that value changes.
struct KeypointBank {
  // The first filter of a pair smooths x, the second y; scores stay as they are.
  std::vector<std::pair<OneEuroState, OneEuroState>> filters;

  void reset() { filters.clear(); }
  void apply(harlen::pose::Pose& pose, double s, std::uint64_t t_ns) {
    // Also true on the first pose after reset(), when the bank is empty, so that is where the
    // filters take up the current smoothing value.
    if (filters.size() != pose.keypoints.size()) {
      const auto fresh = OneEuroState::with({s, 0.05, 1.0});
      filters.assign(pose.keypoints.size(), {fresh, fresh});
    }
    const double t = double(t_ns) / 1e9;
    for (std::size_t i = 0; i < pose.keypoints.size(); ++i) {
      auto& k = pose.keypoints[i];
      k.x = float(filters[i].first.apply(double(k.x), t));
      k.y = float(filters[i].second.apply(double(k.y), t));
    }
  }
};

// The settings the present estimator was made for. Smoothing is left out because a change of it
// needs only new filters, not a new estimator.
struct Current {
  config::PoseModel model;
  std::uint32_t detect_every;
  std::uint8_t rotation;
};

// Keeps full precision for the posture measurement; wire() does the rounding for output.
records::LivePose live_pose(const harlen::pose::Pose& pose) {
  records::LivePose out;
  out.skeleton = "halpe26";
  for (const auto& k : pose.keypoints) out.keypoints.push_back({k.x, k.y, k.score});
  out.bbox = records::BoundingBox{pose.bbox.x1, pose.bbox.y1, pose.bbox.x2, pose.bbox.y2};
  return out;
}

}  // namespace

LiveClock LiveClock::steady() {
  return {&SteadyClock::now, [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }};
}

// Without a pose the text still carries the skeleton name and the time spent, so a frame with
// nobody in it differs from a failed one, for which estimate() returns null.
std::shared_ptr<const std::string> wire(const std::optional<harlen::pose::Pose>& pose, float ms,
                                        const std::optional<records::LivePosture>& posture) {
  records::LivePose out;
  out.skeleton = "halpe26";
  if (pose) {
    out.keypoints.reserve(pose->keypoints.size());
    for (const auto& k : pose->keypoints) out.keypoints.push_back({round_to(k.x, 10), round_to(k.y, 10), round_to(k.score, 100)});
    const auto& b = pose->bbox;
    out.bbox = records::BoundingBox{round_to(b.x1, 10), round_to(b.y1, 10), round_to(b.x2, 10), round_to(b.y2, 10)};
  }
  out.ms = round_to(ms, 10);
  out.posture = posture;
  auto text = std::make_shared<std::string>();
  text->reserve(128);
  try {
    *text = skelder::json::to_json(out);
  } catch (...) {
    // A failed conversion ends as empty text; the exception must not leave the worker's thread.
    text->clear();
  }
  return text;
}

// --- The worker ---------------------------------------------------------------------

struct PoseWorker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  // Holds one frame at most, guarded by the mutex. A slow worker therefore skips frames and builds
  // no backlog.
  std::optional<Offer> offered;
  std::atomic<bool> stop{false};
};

struct PoseWorker::Thread {
  skelder::thread::JoinHandle handle;
};

namespace {

// The thread's own state; everything here lives on the worker's thread.
class Loop {
 public:
  Loop(std::shared_ptr<PoseWorker::Shared> shared, LiveClock clock, std::string camera,
       std::function<LiveSettings()> settings, EstimatorMaker maker, LiveOutput output)
      : shared_(std::move(shared)),
        clock_(std::move(clock)),
        camera_(std::move(camera)),
        settings_(std::move(settings)),
        maker_(std::move(maker)),
        output_(std::move(output)) {}

  void run() {
    while (!stopped()) {
      // Pacing comes before taking, so frames offered during the wait replace each other and the
      // newest one is used.
      if (!pace()) return;
      auto offer = take();
      if (!offer) return;
      handle(std::move(*offer));
    }
  }

 private:
  bool stopped() const { return shared_->stop.load(); }

  // Waits out 1/15 s since the last frame was taken; false once stopped.
  bool pace() {
    if (!last_taken_) return true;
    const auto due = *last_taken_ + kPeriod;
    for (;;) {
      if (stopped()) return false;
      const auto now = clock_.now();
      if (now >= due) return true;
      // If 30 ms have passed since the last take, about 36.7 ms are slept. The cap bounds how long
      // a stop can go unnoticed should the period ever exceed it.
      clock_.sleep(std::min<std::chrono::nanoseconds>(due - now, kMaxWait));
    }
  }

  std::optional<Offer> take() {
    std::unique_lock lock(shared_->mutex);
    for (;;) {
      if (stopped()) return std::nullopt;
      if (shared_->offered) {
        auto out = std::move(*shared_->offered);
        shared_->offered.reset();
        // Unlocked before the clock is read, so offer() is not held up by it.
        lock.unlock();
        last_taken_ = clock_.now();
        return out;
      }
      // The wait is bounded because the destructor sets stop without the mutex: its notify can
      // fall between the check above and this wait, and the timeout then brings the loop round
      // again.
      shared_->wake.wait_for(lock, kMaxWait);
    }
  }

  void restart_smoothing() {
    bank_.reset();
    posture_.reset();
  }

  void handle(Offer offer) {
    // An equal time counts as a step back too: after 2000, both 2000 and 1500 restart the filters.
    if (prev_t_ && offer.t_ns <= *prev_t_) restart_smoothing();
    // Read once, so that a single set of values governs the whole frame.
    const LiveSettings s = settings_();
    // Compared frame by frame, smoothed or not: 1 -> 0 -> 1 starts afresh.
    if (prev_smoothing_ && !(s.body_tracking.smoothing == *prev_smoothing_)) bank_.reset();
    prev_smoothing_ = s.body_tracking.smoothing;
    if (current_ && (current_->model != s.body_tracking.model ||
                     current_->detect_every != s.body_tracking.detect_every || current_->rotation != s.rotation)) {
      estimator_.reset();
      current_.reset();
    }
    std::shared_ptr<const std::string> text;
    // The estimator is made even when the mode is not Live, so it is ready when the mode changes;
    // only the estimate itself is skipped.
    if (ensure_estimator(s) && s.body_tracking.mode == config::BodyTrackingMode::Live) text = estimate(offer, s);
    // A stop during a long estimate drops the frame before it reaches the output.
    if (stopped()) return;
    // The image goes out with or without text. It is moved only here, after estimate() has read
    // it.
    output_(offer.t_ns, std::move(offer.jpeg), std::move(text));
    prev_t_ = offer.t_ns;
  }

  bool ensure_estimator(const LiveSettings& s) {
    if (estimator_) return true;
    const auto now = clock_.now();
    // After a failed attempt, frames pass without text until 500 ms are over, about seven frames
    // at this pace.
    if (retry_at_ && now < *retry_at_) return false;
    estimator_ = maker_(s, s.rotation);
    posture_.reset();
    if (!estimator_) {
      retry_at_ = now + kRetry;
      return false;
    }
    current_ = Current{s.body_tracking.model, s.body_tracking.detect_every, s.rotation};
    retry_at_.reset();
    bank_.reset();
    return true;
  }

  std::shared_ptr<const std::string> estimate(const Offer& offer, const LiveSettings& s) {
    const auto start = clock_.now();
    // A null image becomes an empty span, so it goes through the decoder like any other input.
    auto image = harlen::pose::image::decode_jpeg(offer.jpeg ? std::span<const std::uint8_t>(*offer.jpeg)
                                                           : std::span<const std::uint8_t>());
    std::expected<std::optional<harlen::pose::Pose>, harlen::Error> found =
        image ? estimator_->estimate(*image, offer.t_ns) : std::unexpected(image.error());
    // Covers decoding and estimating, but not the smoothing and posture work below.
    const float ms = std::chrono::duration<float, std::milli>(clock_.now() - start).count();
    if (!found) {
      // Warns only on the first of a run of failures; the next success arms the warning again.
      if (!failing_) log()->warn("{}: body tracking failed on a live frame: {}", camera_, found.error().message());
      failing_ = true;
      return nullptr;
    }
    failing_ = false;
    auto pose = std::move(*found);
    const double smoothing = s.body_tracking.smoothing;
    // A smoothing of zero, below zero or not finite leaves the keypoints as estimated.
    if (pose && std::isfinite(smoothing) && smoothing > 0) bank_.apply(*pose, smoothing, offer.t_ns);
    std::optional<records::LivePosture> posture;
    if (!pose) {
      posture_.reset();
    } else if (s.view) {
      // An odd rotation swaps the sides: a 1920 by 1080 image with rotation 1 is 1080 wide for the
      // posture measurement.
      const bool quarter = s.rotation % 2 == 1;
      const std::uint32_t width = quarter ? image->height() : image->width();
      const auto view = *s.view == View::FaceOn ? harlen::golf::View::face_on : harlen::golf::View::down_the_line;
      const auto hand = s.left_handed ? harlen::golf::Handed::left : harlen::golf::Handed::right;
      if (!posture_) posture_.emplace();
      posture = posture_->measure(live_pose(*pose), width, offer.t_ns, view, hand, false, smoothing);
    }
    return wire(pose, ms, posture);
  }

  std::shared_ptr<PoseWorker::Shared> shared_;
  LiveClock clock_;
  std::string camera_;
  std::function<LiveSettings()> settings_;
  EstimatorMaker maker_;
  LiveOutput output_;

  std::optional<SteadyClock::time_point> last_taken_;
  std::optional<std::uint64_t> prev_t_;
  std::optional<double> prev_smoothing_;
  std::unique_ptr<Estimate> estimator_;
  // Set and cleared together with estimator_, so a value here means an estimator exists.
  std::optional<Current> current_;
  std::optional<SteadyClock::time_point> retry_at_;
  KeypointBank bank_;
  std::optional<harlen::golf::LivePostureFilter> posture_;
  bool failing_ = false;
};

}  // namespace

PoseWorker::PoseWorker(std::shared_ptr<Shared> shared, std::unique_ptr<Thread> thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

std::expected<std::unique_ptr<PoseWorker>, std::string> PoseWorker::start(std::string camera,
                                                                          std::function<LiveSettings()> settings,
                                                                          EstimatorMaker maker, LiveOutput output) {
  return start_on(LiveClock::steady(), std::move(camera), std::move(settings), std::move(maker), std::move(output));
}

std::expected<std::unique_ptr<PoseWorker>, std::string> PoseWorker::start_on(LiveClock clock, std::string camera,
                                                                             std::function<LiveSettings()> settings,
                                                                             EstimatorMaker maker, LiveOutput output) {
  auto shared = std::make_shared<Shared>();
  auto loop = std::make_shared<Loop>(shared, std::move(clock), camera, std::move(settings), std::move(maker),
                                     std::move(output));
  auto handle = skelder::thread::spawn_joinable("pose:" + camera, [loop]() mutable {
    // Moves the loop into the thread's own frame, so its state and callbacks are released there
    // when run() returns.
    auto mine = std::move(loop);
    mine->run();
  });
  if (!handle) return std::unexpected(handle.error().message());
  auto thread = std::make_unique<Thread>();
  thread->handle = std::move(*handle);
  return std::unique_ptr<PoseWorker>(new PoseWorker(std::move(shared), std::move(thread)));
}

// Does not wait for a busy worker. A detached thread keeps Shared and its Loop alive through
// shared pointers and leaves at its next stop check, so the callbacks may still run for a moment
// after this returns, and what they capture must live that long.
PoseWorker::~PoseWorker() {
  shared_->stop.store(true);
  shared_->wake.notify_all();
  auto& h = thread_->handle;
  if (!h.joinable()) return;
  if (h.is_finished()) {
    if (h.join()) log()->warn("a live body tracking worker panicked");
  } else {
    h.detach();
  }
}

bool PoseWorker::alive() const { return thread_->handle.joinable() && !thread_->handle.is_finished(); }

// Returns true when a frame the worker had not yet taken was replaced. It does not wait for any
// pose work.
bool PoseWorker::offer(std::uint64_t time_ns, harlen::Bytes jpeg) {
  bool replaced = false;
  {
    std::lock_guard lock(shared_->mutex);
    replaced = shared_->offered.has_value();
    shared_->offered = Offer{std::move(jpeg), time_ns};
  }
  shared_->wake.notify_one();
  return replaced;
}

}  // namespace brivane::cameras::pose
