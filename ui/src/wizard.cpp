/*
 * Keeps the setup wizard's choices: the groups on offer, the set of ticked option keys, and what
 * follows from that set. Picks hold keys only, and wizard_selection turns them back into presets
 * by walking the groups.
 */
#include "brivane/ui/wizard.hpp"

#include <algorithm>

#include "brivane/config/root.hpp"

namespace brivane::ui {

WizardGroups wizard_groups(bool trackball_supported) {
  return {WizardGroup{"Launch Monitors", welcome_options(1, trackball_supported)},
          WizardGroup{"Simulators", welcome_options(3, trackball_supported)}};
}

// The result follows group order, not the order of ticking, and its pointers are the ones held by
// the groups, so it owns nothing.
std::vector<const AddPreset*> wizard_selection(const WizardGroups& groups, const WizardPicks& picks) {
  std::vector<const AddPreset*> out;
  for (const auto& g : groups) {
    for (const auto* option : g.options) {
      if (wizard_ticked(picks, *option)) out.push_back(option);
    }
  }
  return out;
}

bool wizard_ticked(const WizardPicks& picks, const AddPreset& option) { return picks.contains(std::string(option.key())); }

void wizard_tick(WizardPicks& picks, const WizardGroups& groups, const AddPreset& option, bool ticked) {
  if (!ticked) {
    picks.erase(std::string(option.key()));
    return;
  }
  for (const auto& g : groups) {
    for (const auto* other : g.options) {
      // Ticking an option unticks those that share its connection. The option's own key is added
      // after the loop, so it survives even if it matches itself.
      if (!option.same_connection(*other)) continue;
      picks.erase(std::string(other->key()));
    }
  }
  picks.emplace(option.key());
}

WizardControls wizard_controls(const WizardPicks& picks, bool saving) {
  return {!picks.empty() && !saving, picks.empty()};
}

// True once any listed section has an entry; a new kind of card has to be added here to count.
bool has_card_sections(const config::BrivaneConfig& s) {
  return !s.mevo.empty() || !s.r10.empty() || !s.square.empty() || !s.exputt.empty() || !s.trackball.empty() ||
         !s.mock_monitor.empty() || !s.openconnect_server.empty() || !s.openconnect_client.empty() ||
         !s.pureplay.empty() || !s.pureplay_accessory.empty() || !s.random_club.empty() || !s.camera.empty();
}

}  // namespace brivane::ui
