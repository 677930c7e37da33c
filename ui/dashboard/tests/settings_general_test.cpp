#include "brivane/dashboard/settings/general_cards.hpp"

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/ui/settings/form.hpp"
#include "skelder/message.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::settings {
namespace {

struct SettingsCards : testing::DashFixture {
  SettingsCards() {
    d.set_bare(false);
    d.set_display_size({1000, 1400});
  }
  void show(std::function<void()> cards) {
    draw([cards = std::move(cards)] {
      set_narrow(false);
      set_page_back(std::nullopt);
      cards();
    });
  }
  void show_general() {
    show([this] {
      for (auto card : {GeneralCard::Global, GeneralCard::Simulation, GeneralCard::Replay})
        general_card(*app, card);
    });
  }
  // Replaces the text of the box of that label by `text`.
  void type(std::string_view box, std::string_view text) {
    ASSERT_TRUE(d.click(box));
    d.press_key(gui::keys::kA, {.ctrl = true});
    d.press_key(gui::keys::kBackspace);
    d.text(text);
    d.frames(2);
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
  show_general();
  EXPECT_EQ(saves(), 0u);
  type("##keep_clips", "30");
  EXPECT_TRUE(app->form.general_dirty);
  EXPECT_TRUE(app->form.edited_cards.replay);
  EXPECT_FALSE(app->form.edited_cards.global);
  d.frame();
  // Only the Replay card shows Save and Cancel, with the lock hint.
  ASSERT_EQ(saves(), 1u);
  EXPECT_TRUE(has("Save or cancel your changes"));
  EXPECT_GT(item("Save").rect.Min.y, item("Simulation").rect.Max.y);
  d.click("Save");
  EXPECT_TRUE(app->form.saving());
  EXPECT_EQ(http->count("POST", "/api/settings"), 1u);
  EXPECT_NE(last_post_url().find("scope=global"), std::string::npos);
  EXPECT_EQ(app->form.pending_save()->request->replay.keep_shots, 30u);
}

TEST_F(SettingsCards, ABadAltitudeShowsItsErrorAndBlocksSave) {
  load(config::BrivaneConfig::default_document());
  show_general();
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

  show([this] { golfers_card(*app); });
  EXPECT_TRUE(has("Ann"));
  EXPECT_FALSE(has("Save"));
  app->form.golfers.add();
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

}  // namespace
}  // namespace brivane::dashboard::settings
