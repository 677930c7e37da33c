#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brivane/ui/shots/filter.hpp"
#include "brivane/ui/shots/focus.hpp"
#include "brivane/ui/shots/values.hpp"

namespace brivane::ui {
namespace {

using skelder::units::Velocity;

ShotRow row(std::string device, std::uint32_t number, std::optional<std::string> golfer = std::nullopt,
            std::string shot_id = {}, bool data = true) {
  ShotRow r;
  r.key = std::move(device);
  r.shot_number = number;
  r.golfer = std::move(golfer);
  r.shot_id = std::move(shot_id);
  if (data) r.launch = records::Launch{};
  return r;
}

ShotRow in_set(ShotRow r, std::string set, std::optional<Club> club = std::nullopt) {
  r.block = std::move(set);
  r.club_selected = club;
  return r;
}

TEST(ShotFilterTest, DeviceAndGolferParts) {
  GolferKeys keys;
  keys.map = {{"peer.7", "brivane.a"}};
  const ShotRow own = row("mevo.0", 1, "brivane.a");
  const ShotRow folded = row("mevo.0", 2, "peer.7");
  const ShotRow unknown = row("r10.0", 3, "peer.9");
  const ShotRow none = row("mevo.0", 4);

  ShotFilter everybody;
  for (const auto* r : {&own, &folded, &unknown, &none}) EXPECT_TRUE(everybody.passes(*r));

  ShotFilter a{std::nullopt, GolferPart{"brivane.a", &keys}};
  EXPECT_TRUE(a.passes(own));
  EXPECT_TRUE(a.passes(folded));
  EXPECT_FALSE(a.passes(unknown));
  EXPECT_FALSE(a.passes(none));

  ShotFilter no_golfer{std::nullopt, GolferPart{std::nullopt, &keys}};
  EXPECT_FALSE(no_golfer.passes(own));
  EXPECT_TRUE(no_golfer.passes(none));

  ShotFilter by_id{std::string("r10.0"), GolferPart{"peer.9", &keys}};  // an unmapped id is its own key
  EXPECT_TRUE(by_id.passes(unknown));
  EXPECT_FALSE(by_id.passes(folded));

  // The key tells "no golfer part" from "a golfer part without a key".
  EXPECT_NE(everybody.key(), no_golfer.key());
  EXPECT_EQ(no_golfer.key(), (FilterKey{std::nullopt, std::optional<std::string>{}}));
}

TEST(ShotFilterTest, SetShotCounts) {
  SetInfo set;
  set.id = "B1";
  set.shots = 10;
  set.club = Club::Iron7;
  std::vector<ShotRow> rows = {in_set(row("autochip", 1), "B1"), in_set(row("autochip", 2), "B1"),
                               in_set(row("mevo.0", 3), "B1", Club::Putter), in_set(row("mevo.0", 4), "B1"),
                               in_set(row("r10.0", 5), "B1"), in_set(row("mevo.0", 6), "B2")};
  EXPECT_EQ(set_shot_count(set, rows, ShotFilter{}), 7u);
  set.club = Club::Putter;
  EXPECT_EQ(set_shot_count(set, rows, ShotFilter{}), 8u);
  // A device filter counts that device's rows of the set, putts included.
  EXPECT_EQ(set_shot_count(set, rows, ShotFilter{std::string("mevo.0"), std::nullopt}), 2u);
  EXPECT_EQ(set_shot_count(set, rows, ShotFilter{std::string("autochip"), std::nullopt}), 2u);
  set.shots = 1;  // never below zero
  set.club = Club::Iron7;
  EXPECT_EQ(set_shot_count(set, rows, ShotFilter{}), 0u);

  // Another golfer's view counts the rows it shows, without auto-chip and putts.
  GolferKeys keys;
  std::vector<ShotRow> theirs = {in_set(row("mevo.0", 1, "brivane.b"), "B1"),
                                 in_set(row("mevo.0", 2, "brivane.b"), "B1", Club::Putter),
                                 in_set(row("autochip", 3, "brivane.b"), "B1"), in_set(row("mevo.0", 4), "B1")};
  set.golfer = "brivane.a";
  EXPECT_EQ(set_shot_count(set, theirs, ShotFilter{std::nullopt, GolferPart{"brivane.b", &keys}}), 1u);
}

TEST(ShotFilterTest, DevicesColoursAndLabels) {
  std::vector<ShotRow> rows = {row("r10.0", 1), row("autochip", 2), row("mevo.1", 3), row("", 4), row("r10.0", 5)};
  EXPECT_EQ(device_ids(rows), (std::vector<std::string>{"mevo.1", "r10.0"}));

  const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(shot_color(five, std::nullopt, "e"), 0x94A2B6u);
  EXPECT_EQ(shot_color(five, std::nullopt, "b"), 0x9EC4FFu);
  EXPECT_EQ(shot_color(five, std::string("b"), "b"), 0x34D378u);
  EXPECT_EQ(shot_color(std::vector<std::string>{"a"}, std::nullopt, "a"), 0x34D378u);
  EXPECT_EQ(device_color({}, "a"), 0x94A2B6u);
  EXPECT_EQ(device_color(five, "d"), 0x40C8D2u);

  EXPECT_EQ(device_label("autochip", std::nullopt), "Auto-Chip");
  EXPECT_EQ(device_label("autochip", std::string()), "Auto-Chip");
  EXPECT_EQ(device_label("autochip", std::string("Chipper")), "Chipper");
  EXPECT_EQ(device_label("mevo.0", std::nullopt), "mevo.0");
}

TEST(ShotFilterTest, CachedComputesOncePerKey) {
  Cached<int, std::string> cache;
  int runs = 0;
  auto make = [&] {
    ++runs;
    return std::string("v") + std::to_string(runs);
  };
  EXPECT_EQ(cache.peek(1), nullptr);
  EXPECT_EQ(cache.get(1, make), "v1");
  EXPECT_EQ(cache.get(1, make), "v1");
  ASSERT_NE(cache.peek(1), nullptr);
  EXPECT_EQ(cache.peek(2), nullptr);
  EXPECT_EQ(cache.get(2, make), "v2");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(whole_pixels(-3.0f), 0u);
  EXPECT_EQ(whole_pixels(200.5f), 201u);
}

TEST(ShotFocusTest, EmptyAndDatalessHistories) {
  ShotFocus focus;
  ShotFilter all;
  std::vector<ShotRow> none;
  EXPECT_FALSE(focus.index(none, all));
  EXPECT_TRUE(focus.following(none, all));
  EXPECT_EQ(shot_total(none, all), 0u);
  EXPECT_EQ(header_chip(none, std::nullopt, true, all), HeaderChip::Nothing);
  EXPECT_EQ(header_chip(none, std::nullopt, false, all), HeaderChip::BackToLatest);

  std::vector<ShotRow> empty = {row("m", 1, {}, {}, false), row("m", 2, {}, {}, false)};
  EXPECT_EQ(shot_total(empty, all), 2u);
  EXPECT_FALSE(latest_index(empty, all));
  EXPECT_FALSE(focus.index(empty, all));
}

TEST(ShotFocusTest, PicksHoldUntilANewShotArrives) {
  std::vector<ShotRow> rows;
  for (std::uint32_t n = 1; n <= 10; ++n) rows.push_back(row("mevo.0", n));
  ShotFilter all;
  ShotFocus focus;
  focus.observe(rows, all, 1.0);
  EXPECT_EQ(focus.index(rows, all), 9u);
  focus.scroll_pending = false;

  focus.select(rows, all, 4);
  EXPECT_EQ(focus.index(rows, all), 4u);
  EXPECT_FALSE(focus.following(rows, all));
  EXPECT_EQ(header_chip(rows, 4, false, all), HeaderChip::BackToLatest);
  EXPECT_FALSE(focus.scroll_pending);
  focus.observe(rows, all, 2.0);  // nothing new: the pick holds
  EXPECT_EQ(focus.index(rows, all), 4u);

  rows.push_back(row("mevo.0", 11));
  focus.observe(rows, all, 3.0);
  EXPECT_EQ(focus.index(rows, all), 10u);
  EXPECT_FALSE(focus.selected);
  EXPECT_TRUE(focus.scroll_pending);
  EXPECT_EQ(focus.flash_start, 3.0);
  EXPECT_EQ(header_chip(rows, 10, true, all), HeaderChip::Latest);

  // Selecting the latest follows again and asks for a scroll; past the end clears without one.
  focus.select(rows, all, 2);
  focus.scroll_pending = false;
  focus.select(rows, all, 10);
  EXPECT_FALSE(focus.selected);
  EXPECT_TRUE(focus.scroll_pending);
  focus.select(rows, all, 2);
  focus.scroll_pending = false;
  focus.select(rows, all, 99);
  EXPECT_FALSE(focus.selected);
  EXPECT_FALSE(focus.scroll_pending);
}

TEST(ShotFocusTest, ANewFilterDropsAPickItHides) {
  std::vector<ShotRow> rows = {row("mevo.0", 1), row("mevo.0", 2), row("r10.0", 1), row("r10.0", 2)};
  ShotFilter all;
  ShotFocus focus;
  focus.observe(rows, all, 0);
  focus.select(rows, all, 0);
  focus.scroll_pending = false;
  ShotFilter r10{std::string("r10.0"), std::nullopt};
  focus.observe(rows, r10, 1);
  EXPECT_FALSE(focus.selected);
  EXPECT_TRUE(focus.scroll_pending);
  EXPECT_EQ(focus.index(rows, r10), 3u);
  EXPECT_FALSE(focus.flash_start);
}

TEST(ShotFocusTest, ReferencesMatchByIdElseByDeviceAndNumber) {
  // Of two rows with the same device and number and no ids, the later is found.
  std::vector<ShotRow> rows = {row("m", 5), row("m", 6), row("m", 5)};
  ShotFilter all;
  ShotFocus focus;
  focus.selected = ShotRef{"m", "", 5};
  EXPECT_EQ(focus.index(rows, all), 2u);
  // A reference with an id matches a row with that id and no device.
  EXPECT_TRUE(matches(ShotRef{"mevo.0", "S1", 1}, row("", 9, {}, "S1")));
  EXPECT_FALSE(matches(ShotRef{"mevo.0", "S1", 1}, row("r10.0", 1, {}, "S1")));
  EXPECT_FALSE(matches(ShotRef{"mevo.0", "S1", 1}, row("mevo.0", 1, {}, "S2")));
  EXPECT_TRUE(matches(ShotRef{"mevo.0", "", 1}, row("mevo.0", 1, {}, "S2")));
}

TEST(ShotFocusTest, TheFlashFadesOverOneAndAHalfSeconds) {
  ShotFocus focus;
  EXPECT_EQ(focus.strength(5), 0.0f);
  focus.flash_start = 10.0;
  EXPECT_EQ(focus.strength(9.0), 1.0f);
  EXPECT_EQ(focus.strength(11.5), 0.0f);
  EXPECT_NEAR(focus.strength(10.75), 0.125f, 1e-6);
}

TEST(ShotValuesTest, NumbersSignsAndPicks) {
  struct Case {
    double v;
    int decimals;
    bool sign;
    const char* text;
  };
  for (const Case& c : {Case{0.25, 1, false, "0.2"}, Case{1.25, 1, false, "1.2"}, Case{2.5, 0, false, "2"},
                        Case{3.04, 1, true, "+3.0"}, Case{-3.04, 1, true, "-3.0"}, Case{0, 1, true, "+0.0"},
                        Case{-0.04, 1, true, "-0.0"}, Case{-0.04, 1, false, "-0.0"}, Case{1234.5678, 2, false, "1234.57"}}) {
    EXPECT_EQ(fmt_num(c.v, c.decimals, c.sign), c.text) << c.v;
  }
  EXPECT_EQ(opt_f(std::nullopt, 1), "-");
  EXPECT_EQ(opt_f(-2.26, 1), "-2.3");
  EXPECT_EQ(opt_f(-0.04, 1), "0.0");  // no minus sign on a value that reads as zero
  EXPECT_EQ(pick(1.0, 2.0), (Shown{2.0, ValueState::Simulated}));
  EXPECT_EQ(pick(1.0, std::nullopt), (Shown{1.0, ValueState::Measured}));
  EXPECT_EQ(pick(std::nullopt, std::nullopt).state, ValueState::Missing);
}

TEST(ShotValuesTest, SmashFactorAndClearTitle) {
  EXPECT_EQ(smash(1.44, Velocity::MilesPerHour(150), Velocity::MilesPerHour(0)), 1.44);
  EXPECT_FALSE(smash(std::nullopt, Velocity::MilesPerHour(150), Velocity::MilesPerHour(0)));
  EXPECT_FALSE(smash(std::nullopt, Velocity::MilesPerHour(150), std::nullopt));
  EXPECT_NEAR(*smash(std::nullopt, Velocity::MetersPerSecond(67.06), Velocity::MilesPerHour(100)), 1.50, 0.001);
  EXPECT_NEAR(*smash(std::nullopt, Velocity::KilometersPerHour(241.4), Velocity::FeetPerSecond(146.67)), 1.50, 0.001);

  EXPECT_EQ(clear_confirm_title(1, false), "Delete the 1 shot and its set?");
  EXPECT_EQ(clear_confirm_title(2, false), "Delete all 2 shots and sets?");
  EXPECT_EQ(clear_confirm_title(1, true), "Clear every golfer's shots?");
}

}  // namespace
}  // namespace brivane::ui
