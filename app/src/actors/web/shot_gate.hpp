#pragma once
// The shots one bus-socket peer sends, judged where they come in: a shot
// body holding a value no shot can have (skelder/shot_limits.hpp) refuses
// its shot, with a warning alert of the hub naming the field, and the rest
// of that shot (its shot.finished too) is dropped, so it is never stored nor
// sent on. Used on the connection's strand only.

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

#include "skelder/message.hpp"

namespace brivane::actors::web {

struct WebState;

class ShotGate {
 public:
  // The refused shots a connection remembers; past it the oldest is
  // forgotten (its later bodies then come through and are judged alone).
  static constexpr std::size_t kHeld = 64;

  // Whether the message is to be dropped: a shot body with a value no shot
  // can have (then the alert goes on the bus) or a later body of a refused
  // shot (its shot.finished ends the refusal).
  bool refuses(const skelder::message::SkpMessage& msg, const WebState& state);

 private:
  std::deque<std::pair<std::string, std::string>> refused_;  // (sender, shot id), the newest last
};

}  // namespace brivane::actors::web
