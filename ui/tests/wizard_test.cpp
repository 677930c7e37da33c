/*
 * Checks the setup wizard's rules without drawing anything: which options are offered, which picks
 * may stand together, the order they come out in, and which settings count as cards. The tests get
 * groups from `wizard_groups`, look options up by key and pass them to the functions that change
 * or read the picks.
 */
#include "brivane/ui/wizard.hpp"

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"

namespace brivane::ui {
namespace {

// Searches the groups in turn and returns the first match. An unknown key throws, so a renamed
// option fails its test with the key in the message, and a test can also assert that an option is
// absent.
const AddPreset& option(const WizardGroups& groups, std::string_view key) {
  for (const auto& g : groups) {
    for (const auto* o : g.options) {
      if (o->key() == key) return *o;
    }
  }
  throw std::runtime_error("no option " + std::string(key));
}

std::vector<std::string_view> keys(const std::vector<const AddPreset*>& list) {
  std::vector<std::string_view> out;
  for (const auto* p : list) out.push_back(p->key());
  return out;
}

TEST(Wizard, GroupsFollowTrackballSupport) {
  auto with = wizard_groups(true);
  EXPECT_EQ(with[0].title, "Launch Monitors");
  EXPECT_EQ(with[1].title, "Simulators");
  EXPECT_EQ(with[0].options.size(), 7u);
  EXPECT_EQ(with[0].options.back()->key(), "Pureplay Accessory");
  EXPECT_EQ(with[1].options.size(), 3u);
  auto without = wizard_groups(false);
  EXPECT_EQ(without[0].options.size(), 6u);
  EXPECT_THROW(option(without, "Trackball"), std::runtime_error);
}

TEST(Wizard, TickingDropsTheOptionsSharingItsConnection) {
  const auto groups = wizard_groups(true);
  WizardPicks picks;
  wizard_tick(picks, groups, option(groups, "Pureplay (Open Connect)"), true);
  wizard_tick(picks, groups, option(groups, "Mevo"), true);
  // Muni Golf must survive the GSPro tick below: having Open Connect in common is not enough to
  // drop a pick.
  wizard_tick(picks, groups, option(groups, "Muni Golf (Open Connect)"), true);
  // GSPro shares 127.0.0.1:921 with Pureplay over Open Connect.
  wizard_tick(picks, groups, option(groups, "GSPro (Open Connect)"), true);
  EXPECT_EQ(picks, (WizardPicks{"GSPro (Open Connect)", "Mevo", "Muni Golf (Open Connect)"}));
  // Ticking again keeps it; unticking removes only itself.
  wizard_tick(picks, groups, option(groups, "GSPro (Open Connect)"), true);
  wizard_tick(picks, groups, option(groups, "Mevo"), false);
  EXPECT_EQ(picks, (WizardPicks{"GSPro (Open Connect)", "Muni Golf (Open Connect)"}));
  EXPECT_TRUE(wizard_ticked(picks, option(groups, "GSPro (Open Connect)")));
  EXPECT_FALSE(wizard_ticked(picks, option(groups, "Pureplay (Open Connect)")));
}

TEST(Wizard, SelectionInGroupAndOptionOrder) {
  const auto groups = wizard_groups(false);
  // The picks are deliberately out of display order. "Trackball" is not offered in these groups
  // and the last key matches nothing, so both are left out of the selection without an error.
  WizardPicks picks{"Muni Golf (Open Connect)", "Pureplay Accessory", "R10", "Trackball", "not an option"};
  EXPECT_EQ(keys(wizard_selection(groups, picks)),
            (std::vector<std::string_view>{"R10", "Pureplay Accessory", "Muni Golf (Open Connect)"}));
}

TEST(Wizard, Controls) {
  EXPECT_EQ(wizard_controls({}, false), (WizardControls{false, true}));
  EXPECT_EQ(wizard_controls({"R10"}, false), (WizardControls{true, false}));
  EXPECT_EQ(wizard_controls({"R10"}, true), (WizardControls{false, false}));
}

TEST(Wizard, OnlyCardSectionsCount) {
  config::BrivaneConfig settings = config::BrivaneConfig::default_document();
  EXPECT_FALSE(has_card_sections(settings));
  auto with_camera = settings;
  // Indexing with a new key creates the section, and its mere presence is what counts.
  with_camera.camera["0"] = {};
  with_camera.camera["0"].enabled = false;  // a turned-off card counts too
  EXPECT_TRUE(has_card_sections(with_camera));
  auto with_random = settings;
  with_random.random_club["x"] = {};
  EXPECT_TRUE(has_card_sections(with_random));
}

}  // namespace
}  // namespace brivane::ui
