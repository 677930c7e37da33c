/*
 * Lets tests steer body tracking without model files or a real network. The rig joins the parts:
 * the source decides which models count as present, the loader turns a shared Script into
 * networks, and those networks look up the Script again at each call. A test can therefore change
 * the outcome while the service is running. Script functions are set under its mutex, since worker
 * threads may read them at the same moment.
 */
#pragma once
// Fakes for body-tracking tests: a model source whose files are there or
// not and whose download waits until canceled, loaded networks whose live
// tracker and clip analysis the test scripts, and a camera service with a
// clip registered in its store.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "brivane/cameras/body.hpp"
#include "brivane/cameras/pose/clips.hpp"
#include "brivane/cameras/pose/live.hpp"
#include "brivane/cameras/pose/models.hpp"
#include "rig.hpp"

namespace brivane::cameras::testing {

using harlen::Error;
using pose::PoseConfig;
using pose::Networks;
using pose::PoseTrack;

template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  // Uses real time, with a check about every 2 ms. The condition is tested before the limit, so it
  // runs at least once, and a wait that succeeds ends early.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The mutex lets a test change which models are present while another thread asks about them.
class FakeSource final : public pose::Source {
 public:
  bool verified(const harlen::pose::model::ModelSpec& model_spec, const std::filesystem::path&) override {
    std::lock_guard l(m_);
    // Only the name decides; the path is ignored and no file is read.
    return present_.contains(model_spec.name);
  }
  // Never succeeds and never reports progress. It blocks its thread until the flag is set, so a
  // test that starts a download must also cancel it.
  std::expected<void, Error> fetch(const harlen::pose::model::ModelSpec&, const std::filesystem::path&,
                                   const std::function<void(const pose::DownloadProgress&)>&,
                                   const pose::CancelFlag& cancel) override {
    while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::unexpected(Error::download_canceled());
  }
  void set_all(bool present) {
    std::lock_guard l(m_);
    present_.clear();
    // These names must match the ones in the model table, because verified compares nothing else.
    if (present) present_ = {"rtmpose-m-halpe26", "rtmpose-s-halpe26", "yolox-tiny"};
  }

 private:
  std::mutex m_;
  std::set<std::string> present_;
};

// What the loaded networks do, shared by every fork.
struct Script {
  // Guards the two functions and the list of configurations. The atomics below are read without
  // it.
  std::mutex m;
  std::function<std::expected<PoseTrack, Error>(const std::filesystem::path&, const PoseConfig&)> analyze;
  std::function<std::expected<std::unique_ptr<pose::Estimate>, Error>(const PoseConfig&)> tracker;
  std::vector<PoseConfig> configs;  // every analysis' configuration
  std::atomic<int> loads{0};  // loads begun
  std::atomic<bool> fail_load{false};
  std::atomic<bool> hold_load{false};
};

class FakeNetworks final : public Networks {
 public:
  explicit FakeNetworks(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  // The fork gets the same Script, so it behaves like the original and records into the same list.
  std::expected<std::unique_ptr<Networks>, Error> fork() const override { return std::make_unique<FakeNetworks>(s_); }
  std::expected<std::unique_ptr<pose::Estimate>, Error> tracker(const PoseConfig& c) const override {
    decltype(s_->tracker) f;
    {
      std::lock_guard l(s_->m);
      // The function is copied under the lock and called after it is released. A scripted tracker
      // may then block, or take the lock itself, without stopping other threads.
      f = s_->tracker;
    }
    if (!f) return std::unexpected(Error::invalid_argument("no tracker"));
    return f(c);
  }
  std::expected<PoseTrack, Error> analyze_clip(const std::filesystem::path& clip, const PoseConfig& c) const override {
    decltype(s_->analyze) f;
    {
      std::lock_guard l(s_->m);
      // Recorded before the check for a missing function, so a call that fails for lack of a
      // script is still counted.
      s_->configs.push_back(c);
      f = s_->analyze;
    }
    if (!f) return std::unexpected(Error::invalid_argument("no analysis"));
    return f(clip, c);
  }

 private:
  std::shared_ptr<Script> s_;
};

inline std::vector<harlen::pose::model::ModelSpec> test_table() {
  auto table = harlen::pose::model::table_with({});
  // Gives every entry an address under a reserved test domain, so no real host is named. The fake
  // source doesn't use it.
  for (auto& e : table) e.url = "https://models.test/" + e.name;
  return table;
}

inline pose::Loader script_loader(std::shared_ptr<Script> s) {
  return [s](const std::filesystem::path&, const PoseConfig& c) -> std::expected<std::unique_ptr<Networks>, Error> {
    // Counted before the hold, so a test can wait until a load has begun while it is still being
    // held back.
    ++s->loads;
    while (s->hold_load.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read after the hold ends, so a test can decide whether the load fails while it is waiting.
    if (s->fail_load.load()) return std::unexpected(Error::model(c.pose_model.name, "invalid network"));
    return std::make_unique<FakeNetworks>(s);
  };
}

// A track of `frames` frames, a person on the first `with_person`.
inline PoseTrack track_of(std::size_t frames, std::size_t with_person) {
  PoseTrack t;
  t.model = "rtmpose-m-halpe26";
  t.detector = "yolox-tiny";
  t.width = 64;
  t.height = 48;
  for (std::size_t i = 0; i < frames; ++i) {
    pose::PoseFrame f;
    // Frames are 33 ms apart, so frame 3 is at 99 ms.
    f.t_ns = i * 33'000'000;
    // Later frames get neither a score nor keypoints. track_of(10, 4) thus has ten frames, four of
    // them with a person; a `with_person` above `frames` puts one on every frame.
    if (i < with_person) {
      f.score = 0.9f;
      f.keypoints.assign(26, harlen::pose::Keypoint{10, 20, 0.9f});
    }
    t.frames.push_back(std::move(f));
  }
  return t;
}

// A camera service whose body tracking runs on the fakes.
struct TrackingRig {
  // The order of these members matters. The models are built from the source, the script and the
  // folder, the tracking from the models, and the rig from the tracking. Destruction runs the
  // other way, so the rig lets go first and the folder goes after the models member.
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  brivane::testing::TempDir models_dir{"pose-models"};
  std::shared_ptr<pose::Models> models;
  std::shared_ptr<BodyTracking> body;
  std::unique_ptr<Rig> rig;

  explicit TrackingRig(std::shared_ptr<pose::ClipQueue> queue = nullptr, WriteReport writer = no_report())
      : models(std::make_shared<pose::Models>(models_dir.path(), source, test_table(),
                                              script_loader(script))),
        body(std::make_shared<BodyTracking>(models, std::move(writer), std::move(queue))),
        rig(std::make_unique<Rig>(body)) {}

  Cameras& service() { return *rig->service; }

  // Registers a clip of one shot from the camera; its slot.
  ClipSlot add_clip(std::string shot_id, std::uint32_t number, std::string card = "camera.0",
                    CameraPosition position = CameraPosition::GolferFront) {
    auto& store = rig->service->clips();
    std::vector<ClipShot> shots{ClipShot{ShotKey{shot_id, number}, "mock", 900, skelder::types::Handedness::Right,
                                         std::nullopt}};
    // Takes the store's current generation, so clips can still be added after a clear.
    auto slot = store.begin(rig->dir / "clips", shots, store.generation());
    ShotVideo v;
    v.camera = card;
    v.position = position;
    v.complete = true;
    // The limit of 100 keeps earlier clips of a test from being pruned. No video file is written,
    // only the store's entry is made.
    store.finish(*slot, v, 100);
    return *slot;
  }

  ClipJob job(const ClipSlot& slot, std::string shot_id = "s1", std::string card = "camera.0", bool requested = false) {
    ClipJob j;
    j.clip_path = slot.dir / (card + ".avi");
    j.slot = slot;
    j.camera = card;
    // The shot number is fixed at 1, so the key matches a clip from add_clip only if that was
    // added with number 1 and the same id.
    j.keys = {ShotKey{std::move(shot_id), 1}};
    j.device = "mock";
    j.impact_lead_ms = 900;
    // Dated five seconds back, so the job looks older than anything queued now.
    j.at = std::chrono::steady_clock::now() - std::chrono::seconds(5);
    j.requested = requested;
    return j;
  }
};

}  // namespace brivane::cameras::testing
