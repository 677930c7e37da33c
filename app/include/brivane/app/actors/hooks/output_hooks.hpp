#pragma once
// The hooks of a simulator output card (an Open Connect client or Pureplay
// Connect): what of the bus reaches the simulator session, the club, hand
// and mode the simulator holds sent back to the hub when the hub's turn
// drifts away from them, the card rows "shots_sent" and "last_shot", and
// the record of every shot sent (SentShots), by which the Pureplay
// Accessory card knows the game's return of a shot an output sent.
//
// The section type S has a config::outputs::OutputSection<S>; the hooks are
// compiled, once, for the two outputs' sections in output_hooks.cpp.
//
// Everything runs on the output's card thread. Card lines are logged under
// "brivane::actors::driver", each beginning with the card key.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/app/actors/driver/clock.hpp"
#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/actors/simout.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/config/root.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace brivane::actors::outputs {

using config::outputs::OutputSection;
using driver::HookCtx;
using driver::Instant;

// The monotonic clock a card's hooks read; the steady clock unless a test
// puts its own in place.
using NowFn = std::function<Instant()>;
inline Instant steady_now() { return std::chrono::steady_clock::now(); }

// "#12 at 16:41:07": the number and the local wall-clock time of the call.
std::string last_shot_text(std::uint32_t number);

// The row update of a card: the rows and the card's current status.
void send_rows(const bus::BusSender& bus, std::map<std::string, std::string> rows, records::ActorStatus status);

// Makes the feed when the slot is empty (asking every actor on the bus to
// announce itself, logging the section's routing warning, starting from
// the hub's current turn), then takes the section's current routing.
template <class S>
simout::Feed& feed(std::optional<simout::Feed>& slot, HookCtx<S>& ctx);

template <class S>
struct OutputHooks : driver::HookDefaults {
  // What the feed and the turn's answer look at.
  static constexpr bus::Interest kReads =
      bus::Interest::skp<skelder::kinds::BusActor, skelder::message::StateRemoval, skelder::kinds::ShotTrigger,
                         skelder::kinds::ShotLaunch, skelder::kinds::ShotClub, skelder::kinds::ShotImpact,
                         skelder::kinds::ShotFlight, skelder::kinds::ShotFinished, skelder::kinds::GolferTurn>() |
      bus::Interest::local<bus::LocalEvent::ActorGone>();
  // A shot goes out once it is finished: its earlier parts wait for it.
  static constexpr bus::Interest kWakes =
      kReads - bus::Interest::skp<skelder::kinds::ShotTrigger, skelder::kinds::ShotLaunch, skelder::kinds::ShotClub,
                                  skelder::kinds::ShotImpact, skelder::kinds::ShotFlight, skelder::kinds::BusActor>();

  std::optional<simout::Feed> feed;
  simout::RoutedView view;
  std::uint64_t reasserts = 0;   // golfer selections sent to re-assert the held values
  std::uint32_t shots_sent = 0;  // in the current simulator session
  bool started = false;          // a simulator session has started at least once
  simout::Held held;
  NowFn now = &steady_now;

  // A new simulator session: counted from 0 and told about every routed
  // launch monitor.
  void session_started(HookCtx<S>& ctx);

  // One bus message: forwarded to the session when the feed says so; a
  // taken turn may be answered with the held values.
  void route(const bus::BusMsg& message, HookCtx<S>& ctx);

  // The simulator's player selection and the frames that sent a shot.
  // Never suppresses a body.
  bool on_skp(skelder::message::SkpBody& body, HookCtx<S>& ctx);

 private:
  // Sends the held values back to the hub when its new turn drifted from
  // them and no simulator card caused it.
  void reassert(const simout::Feed& f, HookCtx<S>& ctx);
};

// The two simulator outputs' hooks, compiled once in output_hooks.cpp.
extern template simout::Feed& feed(std::optional<simout::Feed>&, HookCtx<config::outputs::OpenConnectClientSection>&);
extern template simout::Feed& feed(std::optional<simout::Feed>&, HookCtx<config::outputs::PureplaySection>&);
extern template struct OutputHooks<config::outputs::OpenConnectClientSection>;
extern template struct OutputHooks<config::outputs::PureplaySection>;

}  // namespace brivane::actors::outputs
