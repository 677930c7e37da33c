/*
 * Decides whether body tracking runs and what state it reports for a camera. `follow` reacts to
 * changes of the configured mode, and switching to Off empties the clip queue, unloads the models,
 * cancels a download and forgets recorded failures. Live workers and queued clips both start here,
 * the workers sharing the one `Models` object. Two mutexes guard separate things, the last applied
 * mode and the per-camera failure texts, and `follow` takes them one after the other, never
 * nested.
 */
#include "brivane/cameras/body.hpp"

#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/pose/clips.hpp"
#include "brivane/cameras/pose/live.hpp"
#include "brivane/cameras/pose/models.hpp"
#include "skelder/log.hpp"

namespace brivane::cameras {

namespace {

using Kind = pose::ModelState::Kind;

auto log() { return skelder::log::get("brivane_cameras::pose"); }
auto camera_log() { return skelder::log::get("brivane_cameras::camera"); }

std::string_view mode_name(config::BodyTrackingMode m) {
  switch (m) {
    case config::BodyTrackingMode::Off: return "Off";
    case config::BodyTrackingMode::Historical: return "Historical";
    case config::BodyTrackingMode::Live: return "Live";
  }
  return "Off";
}

// The live tracker of one camera over a fork of the loaded networks.
std::unique_ptr<pose::Estimate> live_estimator(pose::Models& models, const std::string& card, const LiveSettings& s,
                                               std::uint8_t rotation) {
  // A null result means no tracking for now, either because the networks aren't ready, which is
  // not logged, or because the fork or the tracker failed, which is.
  const auto model = s.body_tracking.model;
  auto state = models.want(model);
  if (state.kind != Kind::Ready) return nullptr;
  auto forked = state.ready->fork();
  if (!forked) {
    camera_log()->warn("{}: body tracking could not start: {}", card, forked.error().message());
    return nullptr;
  }
  auto config = models.pose_config(model, s.body_tracking.detect_every);
  // The rotation counts quarter turns, so the remainder folds larger values back into 0 to 3: 5
  // becomes 1.
  config.rotation = harlen::pose::image::Rotation(rotation % 4);
  auto tracker = (*forked)->tracker(config);
  if (!tracker) {
    camera_log()->warn("{}: body tracking could not start: {}", card, tracker.error().message());
    return nullptr;
  }
  return std::move(*tracker);
}

}  // namespace

BodyTracking::BodyTracking(std::filesystem::path models_dir, std::shared_ptr<pose::Source> source, WriteReport writer)
    : BodyTracking(std::make_shared<pose::Models>(std::move(models_dir), std::move(source)), std::move(writer)) {}

// A null queue is replaced by a fresh one, so `queue_` can be used without a check in the other
// methods.
BodyTracking::BodyTracking(std::shared_ptr<pose::Models> models, WriteReport writer,
                           std::shared_ptr<pose::ClipQueue> queue)
    : models_(std::move(models)),
      queue_(queue ? std::move(queue) : std::make_shared<pose::ClipQueue>()),
      report_(std::move(writer)) {}

BodyTracking::~BodyTracking() = default;

// The order of the checks sets which state wins: a failure recorded for this camera hides a
// download in progress, and a download hides the state of the model itself. No state at all for
// the model reads as loading.
LiveState BodyTracking::live_state(std::string_view card, const BodyTrackingSection& in_effect) const {
  if (in_effect.mode != config::BodyTrackingMode::Live) return {"off", std::nullopt};
  {
    std::lock_guard lock(failures_mutex_);
    if (auto it = failures_.find(card); it != failures_.end()) return {"failed", it->second};
  }
  if (models_->downloading()) return {"downloading", std::nullopt};
  const auto state = models_->state(in_effect.model);
  if (!state) return {"loading", std::nullopt};
  switch (state->kind) {
    case Kind::Failed: return {"failed", state->error};
    case Kind::Ready: return {"ready", std::nullopt};
    case Kind::Missing: return {"missing", std::nullopt};
    case Kind::Loading: return {"loading", std::nullopt};
  }
  return {"loading", std::nullopt};
}

// A text records or replaces the failure of the card; none clears it, and clearing a card that has
// no failure does nothing.
void BodyTracking::set_live_failed(std::string_view card, std::optional<std::string> text) {
  std::lock_guard lock(failures_mutex_);
  if (text) {
    failures_.insert_or_assign(std::string(card), std::move(*text));
  } else if (auto it = failures_.find(card); it != failures_.end()) {
    failures_.erase(it);
  }
}

void BodyTracking::follow(const BodyTrackingSection& in_effect) {
  std::optional<config::BodyTrackingMode> previous;
  {
    std::lock_guard lock(mode_mutex_);
    // Reading the old mode and storing the new one under one lock means that of several concurrent
    // callers with the same new mode, just one sees the change and acts on it.
    previous = std::exchange(applied_, in_effect.mode);
  }
  if (previous && *previous == in_effect.mode) return;
  if (previous) log()->info("body tracking: {}", mode_name(in_effect.mode));
  // The first call has no previous mode, so it logs no mode change, yet with Off it still runs the
  // cleanup below.
  if (in_effect.mode != config::BodyTrackingMode::Off) return;
  if (const auto dropped = queue_->clear(); dropped != 0)
    log()->info("body tracking off: {} clip(s) left untracked", dropped);
  models_->unload();
  models_->cancel_download();
  std::lock_guard lock(failures_mutex_);
  failures_.clear();
}

void BodyTracking::want_models(config::PoseModel model) { (void)models_->want(model); }

std::expected<std::unique_ptr<LiveWorker>, std::string> BodyTracking::start_live_worker(std::string card,
                                                                                        LiveHooks hooks) {
  // The maker holds its own reference to the models and a copy of the card rather than `this`, so
  // a worker doesn't depend on this object staying alive.
  auto maker = [models = models_, card](const LiveSettings& s, std::uint8_t rotation) {
    return live_estimator(*models, card, s, rotation);
  };
  auto worker = pose::PoseWorker::start(card, std::move(hooks.settings), std::move(maker), std::move(hooks.output));
  if (!worker) return std::unexpected(std::move(worker.error()));
  return std::unique_ptr<LiveWorker>(std::move(*worker));
}

void BodyTracking::queue_clip(std::shared_ptr<Cameras> service, ClipJob job) {
  // The limit has to be read first, since the next line moves `service` away.
  const auto limit = pose::bound(*service->settings().read());
  queue_->push(std::move(service), std::move(job), limit);
}

}  // namespace brivane::cameras
