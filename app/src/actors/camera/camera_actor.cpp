/*
 * Runs a camera card on its own thread and feeds it shot triggers from the bus. `start` gives the
 * camera service two event outlets and a pull function built on `next_input`, which turns bus
 * messages into the service's inputs. `reconfigure` compares the held section with the current
 * settings to tell whether a restart is needed. Both take `mutex_` to read `section_`.
 */
#include "brivane/app/actors/camera_actor.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "brivane/app/actors/web/stored.hpp"
#include "brivane/app/bus/camera.hpp"
#include "brivane/app/fatal.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/kinds.hpp"

namespace brivane::actors {

namespace {

constexpr std::string_view kThreadPrefix = "device:";
constexpr std::string_view kCameraPrefix = "camera.";

}  // namespace

skelder::thread::JoinHandle CameraActor::start(std::shared_ptr<state::SystemState> state, bus::BusSender tx,
                                               bus::BusReceiver rx) {
  // Copied under the lock, which is released before the spawn; the thread then owns its section
  // and never touches `section_`.
  config::CameraSection section = [&] {
    std::lock_guard lock(mutex_);
    return section_;
  }();
  std::string name(kThreadPrefix);
  name += tx.card();
  auto spawned = skelder::thread::spawn_joinable(
      std::move(name), [state = std::move(state), tx = std::move(tx), rx = std::move(rx),
                        section = std::move(section)]() mutable {
        std::string card = tx.card();
        // The card's own events go through its sender (so its muted flag
        // holds); the service's worker threads write to the bus directly.
        cameras::Events events = [tx](cameras::Event event) { tx.local(bus::camera_event(std::move(event))); };
        // Must come before the `run` call, which moves `card` away.
        cameras::Events raw = bus::camera_raw(tx.queue(), card);
        // A borrowed pointer is enough: the thread's closure owns both `state` and `rx`, so they
        // live until `run` returns.
        const auto* shared = state.get();
        cameras::camera::Camera::run(state->cameras(), std::move(card), std::move(section), std::move(events),
                                     std::move(raw), [shared, &rx] { return camera::next_input(*shared, rx); });
      });
  if (!spawned) fatal("failed to spawn camera thread: " + spawned.error().message());
  return std::move(*spawned);
}

bool CameraActor::reconfigure(const std::shared_ptr<state::SystemState>& state, const bus::BusSender& tx) {
  const std::string_view key = tx.card();
  const std::string id(key.starts_with(kCameraPrefix) ? key.substr(kCameraPrefix.size()) : std::string_view{});
  const auto settings = state->config().snapshot();
  std::optional<config::CameraSection> next;
  // Stays empty when the settings no longer hold the card, and the comparison below is given that
  // too.
  if (const auto found = settings->camera.find(id); found != settings->camera.end()) next = found->second;
  std::lock_guard lock(mutex_);
  return cameras::restart_needed(section_, next);
}

std::shared_ptr<Actor> make_camera_actor(config::CameraSection section) {
  return std::make_shared<CameraActor>(std::move(section));
}

namespace camera {

cameras::camera::Input next_input(const state::SystemState& state, bus::BusReceiver& rx) {
  // Skips everything but shot triggers, so `NothingYet` means the queue is drained, not that an
  // unrelated message was read.
  for (;;) {
    auto poll = rx.poll();
    if (poll.is_empty()) return cameras::camera::NothingYet{};
    if (poll.is_closed()) return cameras::camera::Closed{};
    const auto* skp = poll.msg->as_skp();
    if (skp == nullptr) continue;
    const auto* trigger = skp->msg.body.get_if<skelder::kinds::ShotTrigger>();
    if (trigger == nullptr) continue;
    const std::string& from = skp->msg.from;
    cameras::camera::Trigger out;
    out.timestamp = trigger->timestamp;
    out.card = state.card_of_actor(from).value_or(from);
    // "mevo.0" gives "mevo"; a key without a dot, such as "autochip", is kept whole because
    // `substr` accepts `npos` as the length.
    const std::string_view kind = std::string_view(out.card).substr(0, out.card.find('.'));
    out.device = web::store::device_kind(kind);
    out.shot_id = trigger->key.shot_id;
    out.shot_number = trigger->key.shot_number;
    return out;
  }
}

}  // namespace camera

}  // namespace brivane::actors
