/*
 * Tests the state the app derives from preferences, settings, messages and shot rows. The row
 * tests write straight into the app's form, states and rows, then read back the golfer list, the
 * alias groups, the view filter, the focused shot and the converted rows. The golfer list and the
 * converted rows are caches, so a change to the rows goes together with refresh_shot_caches or
 * rows_changed.
 */
#include "brivane/ui/app.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "brivane/config/root.hpp"

namespace brivane::ui::testing {
namespace {

using skelder::types::GolferId;

// The launch is set though empty, so that a test can write through `launch->` without creating it
// first.
ShotRow golfer_row(std::string key, std::optional<std::string> golfer) {
  ShotRow r;
  r.key = std::move(key);
  r.golfer = std::move(golfer);
  r.launch = records::Launch{};
  return r;
}

using AppState = AppFixture;

TEST_F(AppState, CreateReadsThePreferencesAndAsksForTheSettings) {
  // The process id keeps test processes that run at the same time out of each other's preferences
  // file.
  auto dir = std::filesystem::temp_directory_path() / ("brivane-app-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  prefs::PrefsFile file(dir / "ui.json");
  file.store(prefs::kShotsPane, "cameras");
  file.store(prefs::kBodyReference, "Amateur");  // only the exact text counts
  auto other = BrivaneApp::create(hub, file, [] { return std::optional<WsHandles>{}; });
  EXPECT_EQ(other->pane, Pane::Cameras);
  EXPECT_EQ(other->reference, Reference::Tour);
  EXPECT_EQ(other->pending, hub->pending());
  EXPECT_EQ(http->count("GET /api/settings"), 2u);
  EXPECT_EQ(app->pane, Pane::Data);
  EXPECT_EQ(app->log_kinds.size(), 31u);
  EXPECT_EQ(app->mode_text, "full");
  EXPECT_TRUE(app->follow_turns && app->cards_view);
  std::filesystem::remove_all(dir);
}

TEST_F(AppState, TheGolferListHoldsKnownThenPastGolfers) {
  config::BrivaneConfig doc;
  doc.golfers.push_back(config::GolferRecord{{"brivane.a", "pureplay.1"}, "Ann", {}, {}, {}, {}});
  app->form.load_from(doc);
  app->states.emplace(skelder::message::StateKey{skelder::message::StateKind::GolferProfile, "game", "pureplay.9"},
                      skelder::message::SkpMessage::make(
                          "game", skelder::kinds::GolferProfile{*GolferId::from_str("pureplay.9"), "Gus", {}, {}, {}, {}}));
  app->golfer_names["peer.5"] = "Pat";
  // pureplay.1 is an alias of the known golfer brivane.a and so gives no past entry; peer.5 has
  // two rows but gives one.
  app->rows = {golfer_row("mevo.0", "pureplay.1"), golfer_row("mevo.0", "peer.5"), golfer_row("mevo.0", std::nullopt),
               golfer_row("mevo.0", "peer.5")};
  app->device_filter = "square.0";
  app->turn_golfer = "brivane.a";
  refresh_shot_caches(*app);
  EXPECT_EQ(app->golfer_list.known, (std::vector<KnownGolfer>{{"brivane.a", "Ann", false}, {"pureplay.9", "Gus", true}}));
  EXPECT_EQ(app->golfer_list.past, (std::vector<PastGolfer>{{"Pat", "peer.5"}, {"No golfer", std::nullopt}}));
  EXPECT_FALSE(app->device_filter);  // that device has no shots
  EXPECT_EQ(app->groups.up, "brivane.a");
  EXPECT_EQ(app->groups.keys.key("pureplay.1"), "brivane.a");

  // Without any golfer the "No golfer" entry is left out.
  app->form = SettingsForm{};
  // The name of peer.5 stays in golfer_names, yet the list comes out empty: a name without a row
  // adds no golfer.
  app->states.clear();
  app->rows = {golfer_row("mevo.0", std::nullopt)};
  refresh_shot_caches(*app);
  EXPECT_EQ(app->golfer_list, GolferList{});
}

TEST_F(AppState, ViewsNarrowTheRowsAndTheConvertedRowsAreCached) {
  app->rows = {golfer_row("mevo.0", "brivane.a"), golfer_row("mevo.0", std::nullopt),
               golfer_row("square.0", "brivane.a")};
  for (std::size_t i = 0; i < app->rows.size(); ++i) app->rows[i].shot_id = "S" + std::to_string(i);
  app->rows[0].launch->launch_speed = skelder::units::Velocity::MilesPerHour(100);
  set_view(*app, std::string("brivane.a"));
  auto filter = app->filter();
  EXPECT_TRUE(filter.passes(app->rows[0]));
  EXPECT_FALSE(filter.passes(app->rows[1]));
  // The index counts in the full row list: rows 0 and 2 pass the view, and the answer is 2, not 1.
  EXPECT_EQ(app->focus.index(app->rows, filter), 2u);  // the latest viewed row

  const auto& metric = app->converted_rows(config::UnitSystem::Metric);
  EXPECT_NEAR(metric[0].launch->launch_speed->value, 44.704, 1e-9);
  const ShotRow* first = &metric[0];
  // The same address shows that the second call returned the stored rows.
  EXPECT_EQ(&app->converted_rows(config::UnitSystem::Metric)[0], first);
  // This only drops the stored rows. The conversion waits for the next read, so the speed written
  // after it still counts: 50 mph x 0.44704 = 22.352 m/s.
  app->rows_changed();
  app->rows[0].launch->launch_speed = skelder::units::Velocity::MilesPerHour(50);
  EXPECT_NEAR(app->converted_rows(config::UnitSystem::Metric)[0].launch->launch_speed->value, 22.352, 1e-9);
}

}  // namespace
}  // namespace brivane::ui::testing
