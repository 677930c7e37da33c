#pragma once
// What the card needs to turn the game's shots into hub data: bounded
// memories of recent game shots by their id, the launch of a
// "shot.launched" record, and the game.stroke of a "shot.completed" record.

#include <optional>
#include <string>
#include <string_view>

#include "pureplay/accessory/model.hpp"
#include "skelder/kinds.hpp"

namespace brivane::pureplay::accessory::shots {

// Game shot id to the hub shot made for it (256 entries at most).
class ShotMap {
 public:
  std::optional<skelder::types::ShotKey> get(std::string_view id) const;
  void insert(std::string_view id, skelder::types::ShotKey key) { items_.insert(std::string(id), std::move(key)); }
  bool remove(std::string_view id) { return items_.remove(id); }
  void clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }

 private:
  model::Recent<skelder::types::ShotKey> items_;
};

// Game shot id to the launch the game reported for it.
class Flown {
 public:
  std::optional<skelder::types::Launch> get(std::string_view id) const;
  void insert(std::string_view id, skelder::types::Launch launch) { items_.insert(std::string(id), std::move(launch)); }
  void clear() { items_.clear(); }

 private:
  model::Recent<skelder::types::Launch> items_;
};

// Game shots that the game discarded; an id inserted again keeps its place.
class Discarded {
 public:
  void insert(std::string_view id);
  bool contains(std::string_view id) const;
  void clear() { ids_.clear(); }
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  std::vector<std::string> ids_;
};

// The hub launch of a game launch; none without a finite ball speed.
std::optional<skelder::types::Launch> launch(const protocol::ShotLaunched& shot);

// The game.stroke of a completed shot; none without a shot id, hole, stroke
// number or a known outcome.
std::optional<skelder::kinds::GameStroke> stroke(const protocol::ShotCompleted& shot,
                                                 const std::optional<std::string>& hub_shot_id,
                                                 const skelder::types::GolferId& golfer,
                                                 const std::optional<skelder::types::Launch>& flown,
                                                 const std::optional<std::string>& replaces);

}  // namespace brivane::pureplay::accessory::shots
