/*
 * Applies configuration commands from the bus to the saved settings and brings the running cards
 * in line with them. handle_config_command saves the change, turns off cards with clashing
 * addresses, and hands the resulting plan of stops, restarts and starts to StopWaits; commands
 * that need no reload, such as a new shot grouping, are answered on the spot. The settings from
 * before the change are kept through the run, because both the clash check and the reload compare
 * against them. HeldSaves gathers shot-grouping changes so that a burst is saved once, and
 * apply_held later feeds the last one through the same handler.
 */
#include "brivane/app/actors/system/commands.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "brivane/address.hpp"
#include "brivane/config/actions.hpp"
#include "brivane/config/rules_ids.hpp"
#include "brivane/app/actors/system/restart.hpp"
#include "brivane/app/actors/system/upkeep.hpp"
#include "brivane/app/clips.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/cameras/cameras.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::system {
namespace {

namespace action = config::action;

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kSystemLogTarget); }

// The settings table of the kind an upsert writes.
template <class Section>
constexpr std::string_view table_of() {
  namespace devices = config::devices;
  namespace outputs = config::outputs;
  if constexpr (std::is_same_v<Section, config::WebserverSection>) return "webserver";
  else if constexpr (std::is_same_v<Section, devices::MevoSection>) return "mevo";
  else if constexpr (std::is_same_v<Section, devices::R10Section>) return "r10";
  else if constexpr (std::is_same_v<Section, devices::SquareSection>) return "square";
  else if constexpr (std::is_same_v<Section, devices::ExPuttSection>) return "exputt";
  else if constexpr (std::is_same_v<Section, devices::TrackballSection>) return "trackball";
  else if constexpr (std::is_same_v<Section, devices::MockMonitorSection>) return "mock_monitor";
  else if constexpr (std::is_same_v<Section, outputs::OpenConnectServerSection>) return "openconnect_server";
  else if constexpr (std::is_same_v<Section, outputs::OpenConnectClientSection>) return "openconnect_client";
  else if constexpr (std::is_same_v<Section, outputs::PureplaySection>) return "pureplay";
  else if constexpr (std::is_same_v<Section, outputs::PureplayAccessorySection>) return "pureplay_accessory";
  else if constexpr (std::is_same_v<Section, outputs::RandomClubSection>) return "random_club";
  else {
    // A section type without a branch above stops the build here instead of being saved as a
    // camera.
    static_assert(std::is_same_v<Section, config::CameraSection>);
    return "camera";
  }
}

template <class T>
struct IsUpsert : std::false_type {};
template <class Section>
struct IsUpsert<action::Upsert<Section>> : std::true_type {};

void publish_empty(const bus::BusSender& sender, std::optional<std::string> request_id,
                   std::optional<std::string> error = std::nullopt) {
  // The three empty lists stand where reload::finish puts the restarted, stopped and started
  // cards.
  sender.local(
      bus::LocalEvent(bus::LocalEvent::ConfigOutcome{{}, {}, {}, std::move(request_id), std::move(error)}));
}

// Saves the change, when the settings are still at the command's version
// (if it has one); one that cannot be saved or was made on older settings
// does not take effect, and the command is answered at once with the reason.
bool save_change(const std::shared_ptr<state::SystemState>& state, const bus::BusSender& sender,
                 const std::optional<std::string>& request_id, std::optional<std::uint64_t> version,
                 config::ConfigAction action) {
  auto change = state::change_of(std::move(action));
  // An action that yields no change has nothing to write and counts as saved, so the caller goes
  // on to reload or answer.
  if (!change) return true;
  auto saved = state->config().update_at(version, std::move(*change));
  if (saved) return true;
  if (const auto* stale = std::get_if<state::StaleSettings>(&saved.error())) {
    auto message = stale->message();
    logger()->warn("config update: {}", message);
    sender.local(bus::LocalEvent(
        bus::LocalEvent::ConfigOutcome{{}, {}, {}, request_id, std::move(message), stale->current}));
    return false;
  }
  auto& reason = std::get<std::string>(saved.error());
  logger()->warn("config update: {}", reason);
  publish_empty(sender, request_id, std::move(reason));
  return false;
}

// Turns off, and saves so, every card whose address another enabled card
// already holds; `old` decides which card keeps an address held before.
void demote_clashing(const std::shared_ptr<state::SystemState>& state, const config::BrivaneConfig& old) {
  config::BrivaneConfig next = *state->config().snapshot();
  const auto clashes = records::demote_clashing(next, &old);
  for (const auto& clash : clashes) {
    std::string line = "'";
    line.append(clash.card).append("' is off: ").append(clash.message());
    line.append(" ('").append(clash.other).append("' holds it)");
    logger()->warn("{}", line);
  }
  if (clashes.empty()) return;
  // A failed replace is only logged: the change already saved is not undone, and the reload still
  // follows.
  if (auto saved = state->config().replace(std::move(next)); !saved) {
    logger()->warn("turning off the clashing cards: {}", saved.error());
  }
}

// Hands the body-tracking settings in effect to the camera service's body
// tracking, after every settings command.
void follow_body_tracking(const std::shared_ptr<state::SystemState>& state) {
  state->cameras()->body_tracking().follow(state->config().body_tracking());
}

// What the command asks for after its change: a reload (of one card, or of
// every card), or nothing more.
struct Reload {
  // The one card to reload; empty means every card.
  std::optional<std::string> only;
};

// Changes the saved settings; the reload to run, or none when the command
// is answered already (or, for a malformed removal, not at all).
std::optional<Reload> change_settings(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                                      const bus::BusSender& sender, StopWaits& stop_waits,
                                      const std::optional<std::string>& request_id,
                                      std::optional<std::uint64_t> version, const config::ConfigAction& act) {
  return std::visit(
      [&](const auto& a) -> std::optional<Reload> {
        using A = std::remove_cvref_t<decltype(a)>;
        if constexpr (IsUpsert<A>::value) {
          using Section = decltype(a.section);
          auto key = config::rules::card_key(table_of<Section>(), a.id);
          if (!save_change(state, sender, request_id, version, a)) return std::nullopt;
          return Reload{std::move(key)};
        } else if constexpr (std::is_same_v<A, action::Remove>) {
          auto key = state::canonical_id(a.card_key);
          if (key.find('.') == std::string::npos) {
            std::string line = "config remove: invalid id '";
            line.append(a.card_key).append("'");
            logger()->warn("{}", line);
            return std::nullopt;
          }
          // The canonical key is saved rather than the id as it was sent, so the removal and the
          // reload below name the same card.
          if (!save_change(state, sender, request_id, version, action::Remove{key})) return std::nullopt;
          return Reload{std::move(key)};
        } else if constexpr (std::is_same_v<A, action::ReplaceAll>) {
          if (!save_change(state, sender, request_id, version, action::ReplaceAll{a.config.clone()})) return std::nullopt;
          return Reload{};
        } else if constexpr (std::is_same_v<A, action::ReplaceGlobal>) {
          if (!save_change(state, sender, request_id, version, a)) return std::nullopt;
          return Reload{};
        } else if constexpr (std::is_same_v<A, action::Reconnect>) {
          auto plan = restart::reconnect(state, request_id, a.card_key);
          if (plan) {
            // The settings stay as they are, so the plan is run directly, without the clash check
            // and reload in handle_config_command; the answer comes when the plan finishes.
            stop_waits.run(state, queue, sender, std::move(*plan));
          } else {
            std::string line = "reconnect '";
            line.append(a.card_key).append("': ").append(plan.error());
            logger()->warn("{}", line);
            publish_empty(sender, request_id);
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, action::SetShotGrouping>) {
          // Nothing to reload; the same grouping again writes nothing.
          if (state->config().snapshot()->shot_grouping == a.grouping || save_change(state, sender, request_id, version, a)) {
            // An unchanged grouping skips the save, and with it the version check, but is still
            // answered. After a failed save this is not reached, as save_change has answered
            // already.
            publish_empty(sender, request_id);
          }
          return std::nullopt;
        } else {
          // The body tracking and golfers: nothing to reload.
          static_assert(std::is_same_v<A, action::SetBodyTracking> || std::is_same_v<A, action::SetGolfers>);
          if (save_change(state, sender, request_id, version, a)) publish_empty(sender, request_id);
          return std::nullopt;
        }
      },
      act);
}

}  // namespace

void handle_config_command(const bus::LocalEvent& event, const std::shared_ptr<state::SystemState>& state,
                           const bus::QueueSender& queue, const bus::BusSender& sender, StopWaits& stop_waits) {
  if (const auto* command = event.get_if<bus::LocalEvent::ConfigCommand>()) {
    // The clip folder and the settings must both be read before the save: afterwards the state
    // gives only the new ones.
    const auto previous_clips = clips::clip_dir(state->config().replay());
    const auto old = state->config().snapshot();
    if (auto reload = change_settings(state, queue, sender, stop_waits, command->request_id, command->version,
                                      *command->action)) {
      // Runs before the plan is made, so that the plan already treats the cards it turns off as
      // off.
      demote_clashing(state, *old);
      follow_clip_dir(state, sender, previous_clips);
      auto plan = apply_config_reload(state, queue, command->request_id, std::move(reload->only), *old);
      stop_waits.run(state, queue, sender, std::move(plan));
    }
  }
  // Reached for every event passed in, whether or not it was a command and whether or not its save
  // succeeded.
  follow_body_tracking(state);
}

// Tells beforehand whether handling the event would leave the settings as they are. An event that
// is no command, or has no action, gives false, as does a reconnect, which has work to do without
// any change.
bool changes_nothing(const bus::LocalEvent& event, const state::SystemState& state) {
  const auto* command = event.get_if<bus::LocalEvent::ConfigCommand>();
  if (!command || !command->action) return false;
  // The change the command makes, as change_settings makes it.
  auto change = std::visit(
      [](const auto& a) -> std::optional<std::optional<state::Change>> {
        using A = std::remove_cvref_t<decltype(a)>;
        // Two layers of optional: an empty outer one means the action is not a settings change, an
        // empty inner one that it changes nothing. A removal whose canonical id is "square" has no
        // dot, gives an empty inner one, and the function returns true; a reconnect gives an empty
        // outer one, and the function returns false.
        if constexpr (std::is_same_v<A, action::Reconnect>) {
          return std::nullopt;  // no settings change, but a command all the same
        } else if constexpr (std::is_same_v<A, action::Remove>) {
          auto key = state::canonical_id(a.card_key);
          // A malformed removal does nothing.
          if (key.find('.') == std::string::npos) return std::optional<state::Change>();
          return state::change_of(action::Remove{std::move(key)});
        } else if constexpr (std::is_same_v<A, action::ReplaceAll>) {
          return state::change_of(action::ReplaceAll{a.config.clone()});
        } else {
          return state::change_of(a);
        }
      },
      command->action->variant());
  if (!change) return false;
  return !*change || !state.config().would_change(std::move(**change));
}

// Takes over an unversioned grouping change and returns true; with false the event is still the
// caller's to handle. A versioned command is not held, since other settings saved during the delay
// would make it stale.
bool HeldSaves::hold(const bus::LocalEvent& event, const state::SystemState& state) {
  const auto* command = event.get_if<bus::LocalEvent::ConfigCommand>();
  if (!command || command->version || !command->action) return false;
  const auto* grouping = std::get_if<action::SetShotGrouping>(&command->action->variant());
  if (!grouping) return false;
  // The comparison with the saved grouping counts only while nothing is held. Saved A, held B,
  // then A arrives: A has to take B's place, or B would be saved later although A was the last
  // choice.
  if (!grouping_ && state.config().snapshot()->shot_grouping == grouping->grouping) return false;
  if (grouping_) {
    // The replaced command itself is dropped; its id, if it has one, stays so that it can still be
    // answered.
    if (const auto& id = grouping_->get_if<bus::LocalEvent::ConfigCommand>()->request_id) replaced_.push_back(*id);
  }
  grouping_ = event;
  return true;
}

std::optional<HeldSaves::Clock::time_point> HeldSaves::due() const {
  if (!holds()) return std::nullopt;
  // Before the first take the clock's epoch is returned, so the first save need not wait out the
  // interval; later ones are due kSaveEvery after the last take.
  return applied_ ? *applied_ + kSaveEvery : Clock::time_point{};
}

HeldSaves::Taken HeldSaves::take(Clock::time_point now) {
  Taken taken;
  if (!holds()) return taken;
  // Set only when something is taken: an idle call must not push back the next save.
  applied_ = now;
  taken.grouping = std::exchange(grouping_, std::nullopt);
  taken.replaced = std::exchange(replaced_, {});
  taken.picks = std::exchange(picks_, {});
  return taken;
}

void apply_held(HeldSaves::Taken taken, const std::shared_ptr<state::SystemState>& state,
                const bus::QueueSender& queue, const bus::BusSender& sender, StopWaits& stop_waits,
                state::SessionWriter& writer, Profiles& profiles) {
  if (!taken.picks.empty()) session::save_picks(std::move(taken.picks), state, writer, profiles, sender);
  // The held event goes through the normal handler, which compares it with the saved grouping
  // again: a grouping that went back to the saved one is answered without a write.
  if (taken.grouping) handle_config_command(*taken.grouping, state, queue, sender, stop_waits);
  // The commands it replaced are answered with it: their callers read the
  // grouping in effect.
  for (auto& id : taken.replaced) publish_empty(sender, std::move(id));
}

}  // namespace brivane::actors::system
