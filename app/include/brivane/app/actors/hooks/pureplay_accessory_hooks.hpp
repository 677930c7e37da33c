#pragma once
// The Pureplay Accessory card's hooks: what the game link sees of the bus,
// which of the game's shots become hub shots (not the game's return of a
// shot that an output just sent it), the links of the game's strokes to the
// hub shots they stand for, and the card's "shots" row.
//
// Everything runs on the card's thread. Card lines are logged under
// "brivane::actors::driver", each beginning with the card key.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/actors/hooks/output_hooks.hpp"
#include "brivane/config/outputs.hpp"
#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace brivane::actors {

struct PureplayAccessoryHooks : driver::HookDefaults {
  using Section = config::outputs::PureplayAccessorySection;
  using Ctx = driver::HookCtx<Section>;
  using Rows = std::map<std::string, std::string>;

  // How many of the game's shots that were not taken are remembered.
  static constexpr std::size_t kRemembered = 256;

  // In auto mode, where the last game shot went.
  enum class LastSource : std::uint8_t { None, Pureplay, Brivane };

  // The game's shot id and the hub shot it stands for (none: no hub shot),
  // oldest first.
  std::deque<std::pair<std::string, std::optional<skelder::types::ShotKey>>> remembered;
  std::optional<std::string> brivane_id;      // fetched when first needed
  std::optional<std::string> last_shots_row;  // the "shots" row last sent
  bool started = false;                       // a session has started
  LastSource last_source = LastSource::None;
  outputs::NowFn now = &outputs::steady_now;

  // The game link starts from the hub's club, hand and mode.
  void session_started(Ctx& ctx);
  // Passes the game link what it may see of the bus.
  void route(const bus::BusMsg& message, Ctx& ctx);
  // Re-links the game's strokes; true for a game shot that is not taken.
  bool on_skp(skelder::message::SkpBody& body, Ctx& ctx);

  // Pairs a game shot with the hub shot it stands for, dropping the oldest
  // pair when 256 are held.
  void remember(std::string game_shot_id, std::optional<skelder::types::ShotKey> hub_shot);
  // Adds the "shots" row to `rows` when it changed and sends the rows when
  // there are any.
  void shots_row(Ctx& ctx, Rows rows);

 private:
  const std::string& hub_id(const Ctx& ctx);
  // Whether the game link may see the message.
  bool passes(const skelder::message::SkpMessage& message, const std::optional<std::string>& cause, Ctx& ctx);
  // Whether the game shot whose trigger this is becomes a hub shot.
  bool takes(const skelder::kinds::ShotTrigger& trigger, Ctx& ctx, Rows& rows);
};

}  // namespace brivane::actors
