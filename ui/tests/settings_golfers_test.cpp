/*
 * Checks the forms behind the golfer settings: how a height text is read and converted, how golfer
 * records pass from the loaded list through editable forms and back, and which game profiles are
 * offered for linking. GolfersForm holds the forms and the selection, so its calls act on the
 * selected golfer and their order matters. The last tests use the simulation rows and the whole
 * settings form, where one change of units reaches temperature and heights together.
 */
#include "brivane/ui/settings/golfers.hpp"

#include <gtest/gtest.h>

#include "brivane/ui/golfers.hpp"
#include "brivane/ui/settings/fields.hpp"
#include "brivane/ui/settings/form.hpp"
#include "skelder/message.hpp"

namespace brivane::ui::testing {
namespace {

using namespace settings;
using Kind = HeightReading::Kind;

config::GolferRecord golfer(std::string name, std::vector<std::string> ids = {}, std::optional<double> cm = {}) {
  config::GolferRecord r;
  r.name = std::move(name);
  r.identifiers = std::move(ids);
  r.height = cm;
  return r;
}

TEST(SettingsGolfers, HeightTextsReadInTheirUnitAndLoadedHeightsComeBackExactly) {
  struct Case {
    const char* text;
    bool inches;
    HeightReading expected;
  } cases[] = {
      {" 180 ", false, HeightReading::height(180)}, {"abc", false, HeightReading::invalid()},
      {"", false, HeightReading::none()},          {"  ", true, HeightReading::none()},
      {"70.9", true, HeightReading::height(180.1)}, {"69.99", true, HeightReading::height(177.8)},
  };
  // With the first member empty, nothing but the text decides the result. It is in centimetres
  // rounded to a tenth: 70.9 in is 180.086 cm and reads as 180.1, 69.99 in is 177.7746 cm and
  // reads as 177.8. Blank text means no height, which is kept apart from unreadable text.
  for (const Case& c : cases) {
    EXPECT_EQ((HeightField{std::nullopt, c.text, c.inches}.cm()), c.expected) << c.text;
  }
  // 99.9 reads but is out of range.
  const HeightField low{std::nullopt, "99.9", false};
  EXPECT_EQ(low.cm(), HeightReading::height(99.9));
  EXPECT_EQ(low.valid_cm(), HeightReading::invalid());
  EXPECT_EQ(height_error(low), "100 to 250 cm");
  // The inch limits are the whole inches inside 100 to 250 cm: 100 cm is 39.37 in, so 40 is the
  // lowest, and 250 cm is 98.43 in, so 98 is the highest.
  EXPECT_EQ(height_error(HeightField{std::nullopt, "39", true}), "40 to 98 in");
  EXPECT_EQ(height_error(HeightField{std::nullopt, "", true}), std::nullopt);

  // 180 cm shows 70.9 in and reads back as 180 exactly, both ways.
  HeightField loaded = HeightField::make(180.0, false);
  // 180 cm is 70.866 in, shown as 70.9. Reading that text afresh would give 180.1, so a loaded
  // height must not be recomputed from its rounded text.
  loaded.set_inches(true);
  EXPECT_EQ(loaded.text, "70.9");
  EXPECT_EQ(loaded.cm(), HeightReading::height(180));
  loaded.set_inches(false);
  EXPECT_EQ(loaded.text, "180");
  // An unreadable text survives the switch and is then read in the new unit.
  HeightField typed{std::nullopt, "tall", false};
  typed.set_inches(true);
  EXPECT_EQ(typed.text, "tall");
  EXPECT_TRUE(typed.inches);
}

TEST(SettingsGolfers, AddRemoveLinkAndUnlinkKeepTheSelectionOnTheList) {
  GolfersForm form;
  form.reload({}, config::UnitSystem::Metric);
  form.add();
  EXPECT_EQ(form.forms[0].record.name, "Golfer 1");
  form.forms[0].record.name = "Golfer 2";
  form.add();
  form.forms[1].record.name = "Golfer 3";
  form.add();  // 3 golfers: numbered from 3 upwards, 3 is taken
  EXPECT_EQ(form.forms[2].record.name, "Golfer 4");
  EXPECT_EQ(form.selected, 2u);
  EXPECT_TRUE(form.edited);
  EXPECT_TRUE(form.scroll_to_selected);

  form.link("pureplay.7");
  form.link("pureplay.7");
  form.link("gsp.2");
  form.unlink("pureplay.7");  // every equal entry
  EXPECT_EQ(form.forms[2].record.identifiers, std::vector<std::string>{"gsp.2"});
  const std::vector<GameProfile> profiles{{"gsp.2", "Two"}, {"pureplay.9", "Nine"}};
  EXPECT_EQ(form.linkable(profiles), std::vector<GameProfile>{profiles[1]});

  form.remove_selected();  // the last of three: the new last one
  EXPECT_EQ(form.selected, 1u);
  // The selection goes 2, 1, 0 as the list shrinks and stays 0 once it is empty, so an index of 0
  // does not prove that a golfer exists.
  form.remove_selected();
  form.remove_selected();
  EXPECT_TRUE(form.forms.empty());
  EXPECT_EQ(form.selected, 0u);
  form.remove_selected();  // nothing left to remove
  form.link("pureplay.9");
  EXPECT_TRUE(form.forms.empty());
}

TEST(SettingsGolfers, OneBadHeightFailsTheWholeListAndTheLoadedRecordsStand) {
  GolfersForm form;
  const std::vector<config::GolferRecord> records{golfer("Ann", {"brivane.a"}, 170), golfer("Bo", {}, 190)};
  form.reload(records, config::UnitSystem::Metric);
  EXPECT_EQ(form.to_records(), records);
  form.forms[1].height.text = "2 m";
  // A single unreadable height holds back the good records too, so Ann is not returned without Bo.
  // to_records_or_loaded then falls back to the list given to the last reload.
  EXPECT_FALSE(form.to_records());
  EXPECT_EQ(form.to_records_or_loaded(), records);
  form.reload({}, config::UnitSystem::Metric);
  // An empty list is a valid result and must stay distinct from the empty optional that reports a
  // bad height.
  EXPECT_EQ(form.to_records(), std::vector<config::GolferRecord>{});

  // The bag toggles in bag order.
  GolferForm g = GolferForm::make(golfer("Cy"), false);
  g.toggle_club(config::Club::Putter);
  g.toggle_club(config::Club::Driver);
  g.toggle_club(config::Club::Iron7);
  EXPECT_EQ(g.record.bag, (std::vector<config::Club>{config::Club::Driver, config::Club::Iron7, config::Club::Putter}));
  g.toggle_club(config::Club::Iron7);
  EXPECT_EQ(g.record.bag, (std::vector<config::Club>{config::Club::Driver, config::Club::Putter}));
}

TEST(SettingsGolfers, GameProfilesLeaveOutTheHubsOwnAndKeepOnePerId) {
  using namespace skelder::message;
  States states;
  const auto profile = [&states](std::string actor, std::string id, std::string name) {
    auto p = skelder::kinds::GolferProfile::make(*skelder::types::GolferId::from_str(id), std::move(name));
    // The key includes the sending actor, so two actors can publish the same golfer id as separate
    // entries.
    states[StateKey{StateKind::GolferProfile, actor, id}] = SkpMessage::make(actor, p);
  };
  profile("game", "pureplay.9", "Nine");
  profile("other", "pureplay.9", "Again");
  profile("hub", "brivane.a", "Ann");
  profile("game", "gsp.3", "");
  const auto profiles = game_profiles(states);
  // Four messages give two profiles: brivane.a is left out, and pureplay.9 is kept once, with the
  // name sent by game and not the one sent by other. The result is ordered by id.
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].id, "gsp.3");
  EXPECT_EQ(profiles[1].id, "pureplay.9");
  // With an empty name the part of the id after the dot stands in. A name equal to the id is
  // treated the same way below.
  EXPECT_EQ(profiles[0].label(), "gsp: 3");
  EXPECT_EQ(profiles[1].label(), "Pureplay: Nine");
  EXPECT_EQ(game_id_label("pureplay.17", "pureplay.17"), "Pureplay: 17");
  EXPECT_EQ(game_id_label("local", "Lee"), "local");

  GolferList list;
  list.known = {{"aaa.1", "Al", true}, {"nodot", "No", true}, {"brivane.b", "Bo", false}};
  list.past = {{"Past", std::string("zzz.2")}, {"No golfer", std::nullopt}};
  const auto seen = with_seen(profiles, list);
  // The two profiles plus aaa.1 and zzz.2 make four; nodot, brivane.b and the past entry without
  // an id add nothing. The merged list is in id order again.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.front().id, "aaa.1");
  EXPECT_EQ(seen.back().id, "zzz.2");
}

TEST(SettingsGolfers, SwitchingUnitsRewritesTemperatureAndHeightsAndMarksGlobal) {
  SettingsForm form;
  form.golfers.reload({golfer("Ann", {}, 177.8), golfer("Bo")}, config::UnitSystem::Imperial);
  form.golfers.forms[0].height = HeightField{std::nullopt, "70", true};
  form.golfers.forms[1].height = HeightField{std::nullopt, "six foot", true};
  ASSERT_EQ(form.simulation.temperature, "59");
  set_default_units(form, true);
  EXPECT_EQ(form.units, config::UnitSystem::Metric);
  // 59 °F is 15 °C, and Ann's 70 in is 177.8 cm. Bo's text cannot be read, so it stays as typed.
  EXPECT_EQ(form.simulation.temperature, "15");
  EXPECT_EQ(form.golfers.forms[0].height.text, "177.8");
  EXPECT_EQ(form.golfers.forms[1].height.text, "six foot");
  EXPECT_FALSE(form.golfers.inches);
  EXPECT_TRUE(form.general_dirty);
  EXPECT_TRUE(form.edited_cards.global);
  set_default_units(form, false);
  EXPECT_EQ(form.simulation.temperature, "59");

  // The same units again still count as an edit of the Global card only.
  SettingsForm same;
  set_default_units(same, false);
  EXPECT_TRUE(general_buttons_shown(same, GeneralCard::Global));
  EXPECT_FALSE(general_buttons_shown(same, GeneralCard::Simulation));
  // A Replay edit shows the buttons there and not on Global.
  SettingsForm replay;
  mark_general(replay, GeneralCard::Replay);
  EXPECT_TRUE(general_buttons_shown(replay, GeneralCard::Replay));
  EXPECT_FALSE(general_buttons_shown(replay, GeneralCard::Global));
  // Edits that mark none of the other three land on Global.
  replay.edited_cards = {};
  EXPECT_TRUE(general_buttons_shown(replay, GeneralCard::Global));
}

TEST(SettingsGolfers, SimulationRowsCheckAltitudeAndTemperatureInEitherUnit) {
  SimulationForm f;
  struct Alt {
    const char* text;
    const char* unit;
    bool ok;
  } alts[] = {{"5000", "meters", true}, {"16404", "feet", true}, {"16405", "feet", false},
              {"-1", "yards", false},   {"high", "feet", false}};
  // 16404 ft is 4999.94 m and 16405 ft is 5000.24 m, so the limit of 5000 m falls between them.
  for (const Alt& a : alts) {
    f.altitude = a.text;
    f.altitude_unit = a.unit;
    EXPECT_EQ(!altitude_error(f), a.ok) << a.text << " " << a.unit;
  }
  struct Temp {
    const char* text;
    bool fahrenheit;
    std::optional<std::string_view> error;
  } temps[] = {{"122", true, std::nullopt},      {"123", true, "-22 to 122 °F"}, {"50", false, std::nullopt},
               {"51", false, "-30 to 50 °C"},    {"50.04", false, std::nullopt},  {"50.06", false, "-30 to 50 °C"},
               {"warm", false, "-30 to 50 °C"}};
  // 122 °F is exactly 50 °C. The limit acts on the value rounded to a tenth: 50.04 counts as 50.0
  // and passes, 50.06 counts as 50.1 and fails.
  for (const Temp& t : temps) {
    f.temperature = t.text;
    f.fahrenheit = t.fahrenheit;
    EXPECT_EQ(temperature_error(f), t.error) << t.text;
  }
}

}  // namespace
}  // namespace brivane::ui::testing
