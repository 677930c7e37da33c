/*
 * Carries camera events onto the bus as local events of one card. `camera_raw` returns the
 * callback; each call of it converts the event with `camera_event`, wraps the result in a message
 * under the card's name and puts that on the queue directly, without the mute check that
 * `BusSender` makes.
 */
#include "brivane/app/bus/camera.hpp"

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "brivane/app/bus/message.hpp"

namespace brivane::bus {

LocalEvent camera_event(cameras::Event event) {
  return std::visit(
      [](auto&& e) -> LocalEvent {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, cameras::StatusEvent>) {
          return events::CardStatus{std::move(e.telemetry), e.status};
        } else if constexpr (std::is_same_v<E, cameras::AlertEvent>) {
          // The severity is fixed here: every camera alert goes out as a warning.
          return events::Alert{std::move(e.message), skelder::types::Severity::Warn};
        } else if constexpr (std::is_same_v<E, cameras::ShotVideoEvent>) {
          events::ShotVideo video;
          video.keys = std::move(e.keys);
          video.duration_ms = e.duration_ms;
          video.fps = e.fps;
          video.trigger_offset_ms = e.trigger_offset_ms;
          video.impact_offset_ms = e.impact_offset_ms;
          video.dropped = e.dropped;
          video.complete = e.complete;
          video.position = e.position;
          return video;
        } else if constexpr (std::is_same_v<E, cameras::ShotVideoRemovedEvent>) {
          return events::ShotVideoRemoved{std::move(e.keys)};
        } else if constexpr (std::is_same_v<E, cameras::ShotPoseEvent>) {
          return events::ShotPose{std::move(e.keys), static_cast<std::int16_t>(e.rotation)};
        } else {
          // A new alternative in `cameras::Event` stops the build here instead of being taken for
          // a swing.
          static_assert(std::is_same_v<E, cameras::ShotSwingEvent>);
          return events::ShotSwing{std::move(e.keys)};
        }
      },
      std::move(event));
}

cameras::Events camera_raw(QueueSender queue, std::string card) {
  // Copies of the callback share this one pair, which lives as long as the last of them.
  auto shared = std::make_shared<const std::pair<QueueSender, std::string>>(std::move(queue), std::move(card));
  return [shared](cameras::Event event) {
    (void)shared->first.put(std::make_shared<const BusMsg>(BusMsg::local(shared->second, camera_event(std::move(event)))));
  };
}

}  // namespace brivane::bus
