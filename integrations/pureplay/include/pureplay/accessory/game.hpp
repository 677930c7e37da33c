#pragma once
// The game's state on the bus: what the card last published of its model
// (one golfer.profile per player, game.round, game.ball, game.scores) and
// the messages that bring the bus up to date after a change, re-send it
// all for a bus.sync, or withdraw it when the link ends.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pureplay/accessory/model.hpp"
#include "skelder/message.hpp"

namespace brivane::pureplay::accessory::game {

// The game's lie name (capitalised words run together) as the hub's
// surface text: lower case with "_" before every inner ASCII capital.
std::string surface(std::string_view text);

// The handedness of a player's hand text: exactly two characters, r or l
// followed by h, in either case.
std::optional<skelder::types::Handedness> handed(const std::optional<std::string>& text);

// A point as a position of three lengths in metres; none when absent or when
// a coordinate is not finite.
std::optional<skelder::types::Position> position(const std::optional<protocol::Point>& point);

class Published {
 public:
  using Body = skelder::message::SkpBody;

  // The messages for what differs from what was last published, in order;
  // a round that has ended is published, withdrawn and ended in the model.
  std::vector<Body> changes(model::Model& model);
  // Every remembered state, for a newcomer on the bus.
  std::vector<Body> all() const;
  // The withdrawals of everything remembered; afterwards nothing is.
  std::vector<Body> clear();

  const std::optional<skelder::kinds::GameRound>& round() const { return round_; }
  const std::optional<skelder::kinds::GameBall>& ball() const { return ball_; }
  const std::optional<skelder::kinds::GameScores>& scores() const { return scores_; }
  const std::map<std::string, skelder::kinds::GolferProfile>& profiles() const { return profiles_; }

 private:
  std::optional<skelder::kinds::GameBall> ball_;
  std::optional<skelder::kinds::GameRound> round_;
  std::optional<skelder::kinds::GameScores> scores_;
  std::map<std::string, skelder::kinds::GolferProfile> profiles_;
};

}  // namespace brivane::pureplay::accessory::game
