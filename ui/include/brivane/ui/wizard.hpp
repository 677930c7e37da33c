#pragma once
// The first-run wizard's choices: the two groups of presets it offers, the
// ticked ones, how a tick changes the picks (one preset per connection) and
// which of its controls are usable.

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/ui/settings/presets.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::ui {

// The keys of the ticked presets.
using WizardPicks = std::set<std::string>;

struct WizardGroup {
  std::string_view title;
  std::vector<const AddPreset*> options;
};
using WizardGroups = std::array<WizardGroup, 2>;

// "Launch Monitors" then "Simulators".
WizardGroups wizard_groups(bool trackball_supported);

// The ticked presets of both groups, in group and option order.
std::vector<const AddPreset*> wizard_selection(const WizardGroups& groups, const WizardPicks& picks);

bool wizard_ticked(const WizardPicks& picks, const AddPreset& option);
// Ticking removes every option of both groups that shares the option's
// connection, then adds it; unticking removes only the option itself.
void wizard_tick(WizardPicks& picks, const WizardGroups& groups, const AddPreset& option, bool ticked);

struct WizardControls {
  bool start_enabled = false;  // "Get Started"
  bool skip_shown = false;     // "Skip — configure manually"
  bool operator==(const WizardControls&) const = default;
};
WizardControls wizard_controls(const WizardPicks& picks, bool saving);

// Whether a settings document holds a device or software card: a section in
// any card table but the web server's. Without one the wizard is shown.
bool has_card_sections(const config::BrivaneConfig& settings);

}  // namespace brivane::ui
