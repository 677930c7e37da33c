#pragma once
// The hub's picture of the Pureplay game that one Accessory link follows:
// the round, the hole, whose turn it is, the players with their clubs, bags,
// positions and scores, the shot in progress, recent lies and replayed
// shots, and the golfer selections the hub sends when a player at this
// computer is up. A plain value, used under the card's lock.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pureplay/accessory/protocol.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/values.hpp"
#include "skelder/kinds.hpp"

namespace brivane::pureplay::accessory::model {

using PlayerId = std::int64_t;
using protocol::Point;
using skelder::driver::Instant;
using skelder::driver::events::Events;
using skelder::types::Club;
using skelder::types::GolferId;
using skelder::types::Handedness;
using skelder::types::Mode;

// An ordered list of (key, value), oldest first, unique keys, at most 256.
template <class V>
class Recent {
 public:
  static constexpr std::size_t kMax = 256;

  void insert(std::string key, V value) {
    std::erase_if(items_, [&](const auto& p) { return p.first == key; });
    if (items_.size() >= kMax) items_.erase(items_.begin());
    items_.emplace_back(std::move(key), std::move(value));
  }
  const V* get(std::string_view key) const {
    for (const auto& [k, v] : items_) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  bool remove(std::string_view key) { return std::erase_if(items_, [&](const auto& p) { return p.first == key; }) > 0; }
  void clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }
  const std::vector<std::pair<std::string, V>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, V>> items_;
};

struct PlayerState {
  std::optional<double> handicap;
  std::optional<Point> ball;
  std::optional<Point> aim;
  std::optional<double> to_hole_m;
  std::optional<std::string> name;
  std::optional<std::string> handedness;
  std::optional<std::string> club;
  std::optional<std::string> club_id;
  std::optional<std::vector<protocol::BagEntry>> bag;
  std::optional<std::uint32_t> team_index;
  std::optional<std::uint32_t> total_strokes;
  std::optional<std::int32_t> to_par;
  bool is_local = false;

  static PlayerState from_player(const protocol::Player& p);
  // Every field the record carries overwrites the kept one (a blank name
  // counts as not carried).
  void merge(const protocol::Player& p);
  // Clears name, handedness, team index and handicap where the raw object
  // gives them as null.
  void clear_nulls(const skelder::json::Value& raw);
  std::optional<Handedness> hand() const;
  // The bag's hub clubs, each once, in bag order.
  std::vector<Club> clubs() const;
  bool operator==(const PlayerState&) const = default;
};

struct Round {
  std::string match_id;
  std::optional<std::string> course_name;
  std::optional<std::string> scoring_model;
  std::optional<std::string> end_reason;
  std::optional<std::uint32_t> course_holes;
  std::optional<std::uint32_t> total_par;
  bool paused = false;
  bool operator==(const Round&) const = default;
};

struct ShotUp {
  std::optional<PlayerId> player_id;
  std::optional<std::string> shot_id;  // never empty
  std::optional<std::uint32_t> hole;
  std::optional<std::uint32_t> stroke_number;
  bool operator==(const ShotUp&) const = default;
};

struct HoleEntry {
  std::optional<std::int32_t> strokes;
  std::optional<std::int32_t> gross_to_par;
  std::optional<std::int32_t> net_to_par;
  std::optional<bool> holed_out;
  std::optional<bool> final;
  bool operator==(const HoleEntry&) const = default;
};

struct ScoreState {
  std::optional<std::uint32_t> total_strokes;
  std::optional<std::int32_t> to_par;
  std::map<std::uint32_t, HoleEntry> holes;
  bool operator==(const ScoreState&) const = default;
};

// The golfer selection that the player who is up calls for.
struct Want {
  GolferId golfer;
  std::optional<Club> club;
  bool unmapped = false;
  std::optional<Handedness> hand;
  Mode mode = Mode::Full;

  skelder::kinds::GolferSelect select(std::string ref) const;
  bool operator==(const Want&) const = default;
};

// 30 yards in metres: closer than this a shot is a chip.
inline constexpr double kChipDistanceM = 27.432;

class Model {
 public:
  std::optional<PlayerId> turn;
  std::optional<protocol::Hole> hole;
  std::optional<ShotUp> shot;
  std::optional<protocol::Readiness> readiness;
  std::vector<PlayerId> order;
  Recent<protocol::SnapshotLie> lies;
  Recent<std::string> replaced;
  std::optional<Round> round;
  std::optional<skelder::kinds::GolferTurn> hub_turn;
  std::map<PlayerId, PlayerState> players;
  std::map<PlayerId, ScoreState> scores;
  std::map<std::string, std::pair<Instant, std::optional<Want>>> pending;
  bool hub_club_in_force = false;

  // Applies one game event; a record that cannot be read changes nothing.
  std::expected<void, protocol::ParseError> apply_event(const protocol::Event& event, const Events& events);
  void apply_snapshot(const protocol::Snapshot& snapshot);
  // Empties everything but the hub's turn.
  void reset();
  // Forgets the round, the shot, the scores, the players and the turn.
  void end_round();
  void set_club(PlayerId id, std::optional<std::string> club, std::optional<std::string> club_id);
  void brivane_holds(const skelder::kinds::GolferTurn& turn) { hub_turn = turn; }

  const PlayerState* player(PlayerId id) const;
  PlayerState* player(PlayerId id);
  bool is_local(PlayerId id) const;
  const PlayerState* active_local() const;
  std::optional<PlayerId> active_local_id() const;
  std::optional<GolferId> golfer(PlayerId id) const;
  std::optional<protocol::SnapshotLie> lie() const;
  std::optional<std::string> replaces(std::string_view shot_id) const;
  std::optional<std::string> hole_text() const;
  std::optional<PlayerId> unknown_player(const protocol::Event& event) const;

  // Drops selections older than 4 whole seconds; the selection to send now.
  std::optional<Want> sync(Instant now, const Events& events);
  void select_sent(std::string ref, std::optional<Want> want, Instant now);
  // True when nothing is pending any more; false for an unknown reference.
  bool select_answered(std::string_view ref, bool accepted);
  void forget_held() { pending.clear(); }
};

}  // namespace brivane::pureplay::accessory::model
