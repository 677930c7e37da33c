#pragma once
// Club output to the game: makes the game's player who is up at this
// computer hold the club picked in the hub, with "club.set" where the game
// offers it, else by stepping through the bag with "club.next" or
// "club.prev". One command in flight at a time; waits for readiness, retries
// when the game is not ready or asks to slow down, gives up at fixed limits,
// and sets the hub's club once more when the game changes it by itself right
// after. It does no I/O: operations return the texts to send and the ends of
// picks, which the card carries out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pureplay/accessory/model.hpp"

namespace brivane::pureplay::accessory::club_out {

using model::PlayerId;
using skelder::driver::Instant;
using skelder::driver::events::Events;
using skelder::types::Club;

struct Pick {
  std::optional<Instant> wait_until;
  std::optional<Instant> retry_at;
  PlayerId player = 0;
  std::uint64_t epoch = 0;
  std::uint32_t tries = 0;
  bool rate_retried = false;
  bool automatic = false;  // re-sends the hub's club after the game's own change
  Club club = Club::Driver;
  bool operator==(const Pick&) const = default;
};

struct Steps {
  std::optional<std::string> from_club_id;
  std::optional<std::string> from_club;
  std::uint64_t count = 0;
  std::uint64_t limit = 0;
  bool backwards = false;
  bool turned = false;
  bool operator==(const Steps&) const = default;
};

struct Flight {
  std::string request_id;
  std::optional<std::string> shot_id;
  std::optional<Steps> steps;
  Instant sent_at;
  Pick asked;
};

struct Wanted {
  std::optional<std::string> shot_id;
  PlayerId player = 0;
  bool resent = false;
  Club club = Club::Driver;
};

// A command text to send unchanged.
struct Send {
  std::string text;
  bool operator==(const Send&) const = default;
};
// The pick or command ended without a further command.
struct Ended {
  bool operator==(const Ended&) const = default;
};
using Action = std::variant<Send, Ended>;
using Actions = std::vector<Action>;

enum class State : std::uint8_t { On, ReadOnly, Off, NotSupported };
// "on", "read only", "off in Pureplay", "not supported".
std::string_view to_text(State s);

class ClubOut {
 public:
  explicit ClubOut(std::string name) : name_(std::move(name)) {}

  // The first snapshot after subscribing: the granted scopes and the offered
  // commands. Clears first.
  void link(const std::vector<std::string>& scopes, const std::vector<std::string>& commands, const Events& events);
  // Drops the pick, the flight and the confirmed club, and what link set.
  void clear(const Events& events);
  Actions pick(Club club, const model::Model& m, Instant now, const Events& events);
  Actions drive(const model::Model& m, Instant now, const Events& events);
  // Nothing when the response does not answer the flight.
  std::optional<Actions> reply(const protocol::Response& response, model::Model& m, Instant now, const Events& events);
  Actions before_event(const protocol::Event& event, const Events& events);
  void readiness_changed(const std::optional<protocol::Readiness>& readiness);
  State state(const model::Model& m) const;
  // A club change of the hub is under way: a pick, or a flight of this turn.
  bool in_force() const { return pick_.has_value() || (flight_ && flight_->asked.epoch == epoch_); }

  static bool same_club(const std::optional<std::string>& id_a, const std::optional<std::string>& name_a,
                        const std::optional<std::string>& id_b, const std::optional<std::string>& name_b);

  const std::optional<Pick>& current_pick() const { return pick_; }
  const std::optional<Flight>& flight() const { return flight_; }
  const std::optional<Wanted>& wanted() const { return wanted_; }
  std::uint64_t epoch() const { return epoch_; }
  std::uint32_t seq() const { return seq_; }
  bool off() const { return off_; }

 private:
  std::string send(const Pick& asked, std::string_view command, std::optional<std::string> club_id,
                   std::optional<Steps> steps, const model::Model& m, Instant now);
  Actions end_and_drive(const model::Model& m, Instant now, const Events& events);
  Actions refuse(std::string_view reason, const Events& events);
  void auto_change(const protocol::ClubChanged& change, const Events& events);
  void info(const Events& events, const std::string& text) const;
  bool offers(std::string_view command) const;

  std::string name_;
  std::optional<Flight> flight_;
  std::optional<Wanted> wanted_;
  std::optional<Pick> pick_;
  std::uint64_t epoch_ = 0;
  std::uint32_t seq_ = 0;
  bool control_ = false;
  bool club_set_ = false;
  bool club_next_ = false;
  bool club_prev_ = false;
  bool off_ = false;
};

}  // namespace brivane::pureplay::accessory::club_out
