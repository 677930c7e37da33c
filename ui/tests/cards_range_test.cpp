/*
 * Checks the distance bars for a group of shots: values, statistics, scales, device bands, titles
 * and labels. shot builds rows in yards and all lists their indices; bars_for returns the bars in
 * the order total, carry, lateral, which the tests index as 0, 1 and 2. StatsRow::of turns a bar's
 * numbers into rounded text. The statistics test runs numpy in Python as an independent reference,
 * so it needs both installed.
 */
#include "brivane/ui/shots/range.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "brivane/testing/python.hpp"

namespace brivane::ui {
namespace {

using skelder::units::Distance;

ShotRow shot(std::optional<double> total, std::optional<double> carry, std::optional<double> lateral,
             std::string device = "mevo.0") {
  ShotRow r;
  r.key = std::move(device);
  // Launch and flight are set even when the three distances are empty, which sets such a row apart
  // from the default ShotRow used as a placeholder.
  r.launch = records::Launch{};
  records::FlightResult f;
  if (total) f.total_distance = Distance::Yards(*total);
  if (carry) f.carry_distance = Distance::Yards(*carry);
  if (lateral) f.carry_offline = Distance::Yards(*lateral);
  r.flight = f;
  return r;
}

std::vector<std::size_t> all(const ShotRows& rows) {
  std::vector<std::size_t> v;
  for (std::size_t i = 0; i < rows.size(); ++i) v.push_back(i);
  return v;
}

TEST(CardsRange, StatisticsMatchNumpy) {
  const std::vector<double> carries{231.4, 198.25, 244.0, 212.7, 205.05, 239.9, 187.6, 222.2};
  ShotRows rows;
  for (double c : carries) rows.push_back(shot(c + 15, c, c / 40 - 5));
  const auto bars = bars_for(rows, all(rows), std::nullopt, nullptr, true);
  std::ostringstream line;
  // 17 significant digits carry a double through text unchanged, so numpy works on the same
  // values.
  line.precision(17);
  for (double c : carries) line << c << ' ';
  // The tuple in the script must keep the order of the bars, as output line k is compared with bar
  // k. ddof=1 divides by n - 1, which is the sample deviation.
  const auto run = brivane::testing::run_python(R"PY(import sys, numpy as np
v = np.array([float(x) for x in open(sys.argv[1]).read().split()])
for a in (v + 15, v, v / 40 - 5):
    print(repr(float(np.mean(a))), repr(float(np.median(a))), repr(float(np.std(a, ddof=1))))
)PY",
                                       {line.str()});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    std::istringstream in(lines[k]);
    double mean = 0, median = 0, sd = 0;
    in >> mean >> median >> sd;
    ASSERT_TRUE(bars[k].stats);
    EXPECT_NEAR(bars[k].stats->mean, mean, 1e-9) << k;
    EXPECT_NEAR(bars[k].stats->median, median, 1e-9) << k;
    ASSERT_TRUE(bars[k].stats->std_dev);
    EXPECT_NEAR(*bars[k].stats->std_dev, sd, 1e-9) << k;
  }
  // The mean 1741.1 / 8 = 217.64 shows as 218; the median of the even count is (212.7 + 222.2) / 2
  // = 217.45 and shows as 217.
  EXPECT_EQ(StatsRow::of(bars[1]), (StatsRow{"218", "217", "20.2", std::nullopt}));
}

TEST(CardsRange, ScalesAndValuesFollowTheFlightRule) {
  // Total 250 and carry 230 yards: one shared scale padded by 10.
  ShotRows rows{shot(250, 230, std::nullopt)};
  auto bars = bars_for(rows, all(rows), 0, nullptr, true);
  EXPECT_EQ(bars[0].scale, std::pair(220.0, 260.0));
  EXPECT_EQ(bars[1].scale, bars[0].scale);
  EXPECT_FALSE(bars[2].scale);
  EXPECT_EQ(bars[0].focused, 250);
  EXPECT_EQ(bars[0].unit, "yd");
  // A single shot has no deviation.
  EXPECT_EQ(StatsRow::of(bars[0]).deviation, "\u2014");
  EXPECT_EQ(StatsRow::of(bars[2]), (StatsRow{"\u2014", "\u2014", "\u2014", std::nullopt}));

  // Lateral -3 and +4 metres: symmetric scale of max(3, 4, 5) x 1.2.
  rows = {shot(std::nullopt, std::nullopt, std::nullopt), shot(std::nullopt, std::nullopt, std::nullopt)};
  rows[0].flight->total_distance = Distance::Meters(100);
  rows[0].flight->carry_distance = Distance::Meters(90);
  rows[1].flight->total_distance = Distance::Meters(110);
  rows[1].flight->carry_distance = Distance::Meters(95);
  rows[0].flight->carry_offline = Distance::Meters(-3);
  rows[1].flight->carry_offline = Distance::Meters(4);
  bars = bars_for(rows, all(rows), std::nullopt, nullptr, false);
  ASSERT_TRUE(bars[2].scale);
  EXPECT_DOUBLE_EQ(bars[2].scale->second, 6.0);
  EXPECT_DOUBLE_EQ(bars[2].scale->first, -6.0);
  // Lateral keeps one decimal even with 0 as the last argument. Its sign turns into R or L, and
  // both vanish when the value rounds to 0.
  EXPECT_EQ(format_bar(BarKind::Lateral, bars[2].stats->max, 0), "4.0 R");
  EXPECT_EQ(format_bar(BarKind::Lateral, bars[2].stats->min, 0), "3.0 L");
  EXPECT_EQ(format_bar(BarKind::Lateral, -0.04, 0), "0.0");
  // The double nearest to 231.45 lies just below it, so one decimal gives 231.4 and not 231.5.
  EXPECT_EQ(format_bar(BarKind::Total, 231.45, 1), "231.4");
  // Metric pad is 9: 90 .. 110 plus 0.15 x 20 = 3 < 9.
  EXPECT_EQ(bars[0].scale, std::pair(81.0, 119.0));

  // The modelled flight wins over the device's.
  rows[0].derived = records::DerivedFlight{};
  rows[0].derived->carry_distance = Distance::Meters(80);
  EXPECT_EQ(bar_value(BarKind::Carry, rows[0], false), 80);
  // The choice is made per value: the modelled flight has no total, so the device's 100 stays.
  EXPECT_EQ(bar_value(BarKind::Total, rows[0], false), 100);
}

TEST(CardsRange, CoverageNoteFocusAndDeviceBands) {
  // Five shots, two without carry, one placeholder that does not count.
  ShotRows rows{shot(200, 180, 1), shot(210, std::nullopt, 2), shot(220, 190, 3, "r10.0"),
                shot(205, std::nullopt, -1, "r10.0"), shot(215, 185, 0), ShotRow{}};
  std::vector<std::size_t> shown{0, 1, 2, 3, 4, 5};
  const std::vector<std::string> devices{"mevo.0", "r10.0"};
  auto bars = bars_for(rows, shown, 5, &devices, true);
  EXPECT_EQ(bars[1].values.considered, 5u);
  // Rows 0, 2 and 4 have a carry, 3 of the 5 counted. The totals are complete and get no note.
  EXPECT_EQ(StatsRow::of(bars[1]).note, "3/5");
  EXPECT_FALSE(StatsRow::of(bars[0]).note);
  ASSERT_EQ(bars[0].bands.size(), 2u);
  EXPECT_EQ(bars[0].bands[0].colour, 0x34D378u);
  EXPECT_EQ(bars[0].bands[1].colour, 0x9EC4FFu);
  // The r10.0 shots are rows 2 and 3, with totals of 220 and 205.
  EXPECT_EQ(bars[0].bands[1].stats->count, 2u);
  EXPECT_EQ(bars[0].bands[1].stats->max, 220);
  // The focused shot is not among the shown ones: no marker.
  bars = bars_for(rows, std::vector<std::size_t>{0, 1}, 2, nullptr, true);
  EXPECT_FALSE(bars[0].focused);
  EXPECT_TRUE(bars[0].bands.empty());
  // Indices past the rows are skipped.
  EXPECT_EQ(bar_values(BarKind::Total, rows, std::vector<std::size_t>{0, 99}, std::nullopt, true).considered, 1u);
}

TEST(CardsRange, TitlesByClubAndBySet) {
  ShotRows rows{shot(200, 180, 1), shot(210, 190, 2), shot(205, 185, 0)};
  rows[0].block = "b1";
  rows[1].block = "b2";
  rows[2].block = "b2";
  SetInfo set{"b2", std::nullopt, 0, 4, 3, 2, true, Club::Iron7};
  const std::vector<std::size_t> shown{0, 1, 2};
  EXPECT_FALSE(bars_title(ShotGrouping::None, &set, 3, rows, shown, false));
  EXPECT_FALSE(bars_title(ShotGrouping::BySet, nullptr, 3, rows, shown, false));
  // The blocks b1 and b2 among the shown rows make 2 sets; b2 counts once though two rows carry
  // it.
  EXPECT_EQ(bars_title(ShotGrouping::ByClub, &set, 3, rows, shown, false),
            (BarsTitle{"7 Iron \u00b7 2 sets \u00b7 3 shots", 0x34D378}));
  EXPECT_EQ(bars_title(ShotGrouping::ByClub, &set, 4, rows, shown, false),
            (BarsTitle{"7 Iron \u00b7 Earlier \u00b7 3 shots", 0x94A2B6}));
  // With true as the last argument the count is that of the shown rows, 3, although only two of
  // them belong to b2.
  EXPECT_EQ(bars_title(ShotGrouping::BySet, &set, 3, rows, shown, true), (BarsTitle{"Set 4 \u00b7 7I \u00b7 3 shots", 0x34D378}));
  // Over all rows the hub's count less the set's auto-chip shots.
  rows[2].key = "autochip";
  // The set's 2 shots less the one auto-chip row in b2 leave 1, hence the singular.
  EXPECT_EQ(bars_title(ShotGrouping::BySet, &set, 3, rows, shown, false), (BarsTitle{"Set 4 \u00b7 7I \u00b7 1 shot", 0x34D378}));
  set.shots = 0;
  // Without its block the auto-chip row no longer belongs to b2, so it is not taken off the count
  // of 0.
  rows[1].block.reset();
  rows[2].block.reset();
  EXPECT_EQ(bars_title(ShotGrouping::BySet, &set, 3, rows, shown, false), (BarsTitle{"Set 4 \u00b7 7I \u00b7 Next shot", 0xF7C948}));
  set.open = false;
  EXPECT_EQ(bars_title(ShotGrouping::BySet, &set, 3, rows, shown, false)->colour, 0x94A2B6u);
}

TEST(CardsRange, ShotCountAndDeviceOptions) {
  EXPECT_EQ(shot_count(0), "0 shots");
  EXPECT_EQ(shot_count(1), "1 shot");
  EXPECT_EQ(shot_count(12), "12 shots");
  Cards cards;
  cards["mevo.0"].row.name = "Range Mevo";
  NameMap names{{"ext.1", "Outside"}};
  // A single device leaves nothing to choose between, so there are no options.
  EXPECT_FALSE(device_options_with({"mevo.0"}, cards, names));
  // The ids take their names from different places: the card, the name map, and a fixed text for
  // autochip. x.2 has no name and stays as its id.
  EXPECT_EQ(device_options_with({"mevo.0", "ext.1", "autochip", "x.2"}, cards, names),
            (std::vector<std::string>{"All", "Range Mevo", "Outside", "Auto-Chip", "x.2"}));
}

}  // namespace
}  // namespace brivane::ui
