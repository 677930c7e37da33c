#include "brivane/dashboard/settings/general_cards.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/pages.hpp"
#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/ui/settings/form.hpp"
#include "skelder/message.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::settings {
namespace {

// The general and golfer cards as the settings page draws them, one page
// at a time.
struct SettingsCards : testing::DashFixture {
  SettingsCards() {
    d.set_bare(false);
    d.set_display_size({1000, 1400});
    app->page = ui::Page::Settings;
    draw([this] { main_page(*app); });
  }
  // Opens the page of `item`, as a click in the navigation does.
  void open(ui::SettingsSection section, const ui::SettingsItem& item) {
    select(*app, section, item);
    d.frames(2);
  }
  void open(ui::SettingsItem::Kind kind) {
    open(kind == ui::SettingsItem::Kind::Global || kind == ui::SettingsItem::Kind::Simulation
             ? ui::SettingsSection::General
             : ui::SettingsSection::Cameras,
         ui::SettingsItem::of(kind));
  }
  std::string last_post_url() const {
    for (auto it = http->requests.rbegin(); it != http->requests.rend(); ++it)
      if (it->method == "POST") return it->url;
    return {};
  }
  // The Save button of the card whose title is `title`: the first Save below it.
  std::size_t saves() const {
    std::size_t n = 0;
    for (const auto& i : d.items()) n += i.label == "Save";
    return n;
  }
};

TEST_F(SettingsCards, EditingTheReplayCardMarksItAndSavePostsTheGeneralSections) {
  load(config::BrivaneConfig::default_document());
  open(ui::SettingsItem::Kind::Replay);
  EXPECT_EQ(saves(), 0u);
  type("##keep_clips", "30");
  EXPECT_TRUE(app->form.general_dirty);
  EXPECT_TRUE(app->form.edited_cards.replay);
  EXPECT_FALSE(app->form.edited_cards.global);
  d.frame();
  // The Replay card shows Save and Cancel, with the lock hint; the Global
  // card does not.
  ASSERT_EQ(saves(), 1u);
  EXPECT_TRUE(has("Save or cancel your changes"));
  open(ui::SettingsItem::Kind::Global);
  EXPECT_EQ(saves(), 0u);
  open(ui::SettingsItem::Kind::Replay);
  d.click("Save");
  EXPECT_TRUE(app->form.saving());
  EXPECT_EQ(http->count("POST", "/api/settings"), 1u);
  EXPECT_NE(last_post_url().find("scope=global"), std::string::npos);
  EXPECT_EQ(app->form.pending_save()->request->replay.keep_shots, 30u);
}

TEST_F(SettingsCards, ABadAltitudeShowsItsErrorAndBlocksSave) {
  load(config::BrivaneConfig::default_document());
  open(ui::SettingsItem::Kind::Simulation);
  EXPECT_FALSE(has("0 to 5000 m"));
  type("##sim_altitude", "high");
  d.frame();
  EXPECT_TRUE(has("0 to 5000 m"));
  EXPECT_TRUE(app->form.edited_cards.simulation);
  ASSERT_TRUE(has("Save"));
  EXPECT_FALSE(item("Save").enabled);
  EXPECT_TRUE(item("Cancel").enabled);
  d.click("Save");
  EXPECT_EQ(http->count("POST", "/api/settings"), 0u);
  // Cancel brings the loaded altitude back and the error goes.
  d.click("Cancel");
  d.frame();
  EXPECT_FALSE(has("0 to 5000 m"));
  EXPECT_FALSE(app->form.general_dirty);
}

TEST_F(SettingsCards, TheModeRowFollowsTheValuesTunedOnTheCamerasTab) {
  auto doc = config::BrivaneConfig::default_document();
  doc.body_tracking.mode = config::BodyTrackingMode::Live;
  load(doc);
  // Turned off from the Cameras tab: tracking is off in effect, so asking
  // for a mode first checks for the model files.
  app->tuning.wanted = app->form.saved_body_tracking();
  app->tuning.wanted->mode = config::BodyTrackingMode::Off;
  open(ui::SettingsItem::Kind::BodyTracking);
  ASSERT_TRUE(d.click("Historical"));
  d.frame();
  EXPECT_EQ(app->form.body_tracking.mode, config::BodyTrackingMode::Live);
  EXPECT_FALSE(app->form.general_dirty);
  ASSERT_TRUE(std::holds_alternative<ui::ModelsChecking>(app->models));
  EXPECT_EQ(std::get<ui::ModelsChecking>(app->models).asked, config::BodyTrackingMode::Historical);
}

// The rows start 6 points (and an item gap) down the body; the Body
// tracking card's start without that gap.
TEST_F(SettingsCards, TheBodyTrackingRowsStartHigherThanTheOtherCards) {
  load(config::BrivaneConfig::default_document());
  auto first_row = [this] { return item("Mode:").rect.Min.y - item("Body tracking##card_title").rect.Min.y; };
  open(ui::SettingsItem::Kind::BodyTracking);
  const float body_tracking = first_row();
  open(ui::SettingsItem::Kind::Global);
  const float global = item("Units:").rect.Min.y - item("Global##card_title").rect.Min.y;
  EXPECT_NEAR(global - body_tracking, 6 + ImGui::GetStyle().ItemSpacing.y, 0.5f);
}

TEST_F(SettingsCards, TheGolferCardAddsLinksAndRemovesGolfers) {
  auto doc = config::BrivaneConfig::default_document();
  config::GolferRecord ann;
  ann.identifiers = {"brivane.a"};
  ann.name = "Ann";
  doc.golfers = {ann};
  load(doc);
  using namespace skelder::message;
  auto profile = skelder::kinds::GolferProfile::make(*skelder::types::GolferId::from_str("pureplay.9"), "Nine");
  app->states[StateKey{StateKind::GolferProfile, "game", "pureplay.9"}] = SkpMessage::make("game", profile);

  open(ui::SettingsSection::Golfers, ui::SettingsItem::golfer_item(0));
  EXPECT_TRUE(has("Ann"));
  EXPECT_FALSE(has("Save"));
  ASSERT_TRUE(d.click("add##add_golfer_heading"));
  d.frame();
  EXPECT_TRUE(has("Golfer 2"));
  ASSERT_TRUE(has("Save"));

  // Link the game's player to the new golfer.
  d.click("##golfer_link_pick");
  d.frame();
  ASSERT_TRUE(d.click("Pureplay: Nine"));
  d.frame();
  EXPECT_EQ(app->form.golfers.forms[1].record.identifiers, std::vector<std::string>{"pureplay.9"});
  EXPECT_TRUE(has("Remove##pureplay.9"));
  // Every profile is linked now: the picker says so.
  EXPECT_FALSE(item("##golfer_link_pick").enabled);

  // A bad height blocks Save.
  type("##golfer_height", "300");
  d.frame();
  EXPECT_TRUE(has("40 to 98 in"));
  EXPECT_FALSE(item("Save").enabled);
  type("##golfer_height", "70");
  d.frame();
  EXPECT_TRUE(item("Save").enabled);

  // Remove the selected (new) golfer; Ann stays and is shown.
  d.click("golfer_remove");
  d.frame();
  ASSERT_EQ(app->form.golfers.forms.size(), 1u);
  EXPECT_TRUE(has("Ann"));
  d.click("Save");
  EXPECT_NE(last_post_url().find("scope=golfers"), std::string::npos);
  EXPECT_EQ(app->form.pending_save()->request->golfers.size(), 1u);
}

// On a touch screen, where fields are touch-sized: each unit after a field
// sits on the field's middle, a heading's caption on the middle of its "+"
// beside it, and the Altitude unit's drop-down shows its unit whole before
// its arrow.
TEST_F(SettingsCards, OnATouchScreenUnitsAndHeadingsSitOnTheMiddleOfTheirControls) {
  load(config::BrivaneConfig::default_document());
  gui::note_touch_screen();
  d.frames(2);
  // The text drawn in `within` (or the first of that text when none).
  const auto text_in = [this](std::string_view text, const ImRect& within) -> const gui::RecordedText* {
    for (const auto& t : d.texts())
      if (t.text == text && t.box.GetCenter().y >= within.Min.y && t.box.GetCenter().y <= within.Max.y) return &t;
    return nullptr;
  };
  struct Case {
    ui::SettingsItem::Kind page;
    const char* field;
    const char* unit;
  };
  for (const Case& c : {Case{ui::SettingsItem::Kind::Replay, "##pre_roll", "s"},
                        Case{ui::SettingsItem::Kind::BodyTracking, "##smoothing", "Hz"},
                        Case{ui::SettingsItem::Kind::BodyTracking, "##detect_every", "frames"}}) {
    SCOPED_TRACE(c.field);
    open(c.page);
    const gui::RecordedItem& field = item(c.field);
    ASSERT_GE(field.rect.GetHeight(), gui::kTouchTargetPx - 0.5f);
    const gui::RecordedText* unit = text_in(c.unit, field.rect);
    ASSERT_NE(unit, nullptr);
    EXPECT_NEAR(unit->box.GetCenter().y, field.rect.GetCenter().y, 1.0f);
  }

  open(ui::SettingsItem::Kind::Simulation);
  const gui::RecordedItem& altitude = item("##sim_altitude_unit");
  const gui::RecordedText* ft = text_in("ft", altitude.rect);
  ASSERT_NE(ft, nullptr) << "the drop-down shows no unit";
  EXPECT_GE(ft->box.Min.x, altitude.rect.Min.x);
  EXPECT_LE(ft->box.Max.x, altitude.rect.Max.x - altitude.rect.GetHeight());  // before the arrow's square

  // The Golfers heading: its caption and its "+".
  const gui::RecordedItem& add = item("add##add_golfer_heading");
  ASSERT_GE(add.rect.GetHeight(), gui::kTouchTargetPx - 0.5f);
  EXPECT_NEAR(item("GOLFERS").centre().y, add.centre().y, 1.0f);
}

// On a touch screen wider than a phone a card's header row is as tall as
// its touch-sized trailing controls: "API Docs" ends above the card's
// first row, not across the line under the header.
TEST_F(SettingsCards, OnATouchScreenTheHeaderRowHoldsItsTrailingControls) {
  load(config::BrivaneConfig::default_document());
  gui::note_touch_screen();
  d.frames(2);
  open(ui::SettingsItem::Kind::Global);
  const gui::RecordedItem& docs = item("API Docs");
  ASSERT_GE(docs.rect.GetHeight(), gui::kTouchTargetPx - 0.5f);
  EXPECT_LE(docs.rect.Max.y, item("Units:").rect.Min.y);
}

}  // namespace
}  // namespace brivane::dashboard::settings
