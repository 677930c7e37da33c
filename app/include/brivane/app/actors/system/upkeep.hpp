#pragma once
// Two duties of the system actor that follow the saved settings: moving the
// clip store when the clip folder in effect changed, and putting the shot
// type back to `full`, once, when no card is left that could set it. Both
// run on the "system" thread. Log lines go to the target
// "brivane::actors::system".

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "brivane/app/bus.hpp"
#include "brivane/app/state/session.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::actors::system {

// Switches the clip store to the clip folder now in effect when it is not
// `previous`, logs the move and announces the shots that lost their clips
// (`ShotVideoRemoved` from the sender's card). The previous folder's files
// stay where they are.
void follow_clip_dir(const std::shared_ptr<state::SystemState>& state, const bus::BusSender& sender,
                     const std::filesystem::path& previous);

// Whether two folders are the same path, component by component: repeated
// separators, a trailing separator and inner "." components do not count.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Falls the session's shot type back to `full` when no card is left that
// can set it.
class ShotTypeReset {
 public:
  // Nothing connected yet; when the settings give no card that can set the
  // shot type, no fall-back is wanted until one appears.
  explicit ShotTypeReset(const config::BrivaneConfig& settings);

  // Follows the card status rows; true when the set of connected cards
  // changed. Every other message gives false.
  bool observe(const bus::BusMsg& msg);

  // Applies the fall-back when it is due; a changed turn is published with
  // the hub's id as cause.
  void check(const std::shared_ptr<state::SystemState>& state, state::SessionWriter& writer,
             const bus::BusSender& sender);

  const std::set<std::string, std::less<>>& connected() const { return connected_; }
  bool reset_done() const { return reset_done_; }

 private:
  std::set<std::string, std::less<>> connected_;
  bool reset_done_ = false;
};

}  // namespace brivane::actors::system
