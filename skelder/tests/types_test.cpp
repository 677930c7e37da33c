// Club codes, the launch's spin operations and the typed values in JSON.

#include <gtest/gtest.h>

#include "skelder/types.hpp"

namespace {

using namespace skelder;
using types::Club;
using types::Launch;

// The loop casts 0 to 32 to Club, which needs the enum to run without gaps. The bound 33 is
// written by hand, so a club added after the last one goes untested until it is raised.
TEST(TypesClub, EveryCodeReadsBackExactly) {
  for (std::size_t i = 0; i < 33; ++i) {
    const auto club = static_cast<Club>(i);
    const std::string code = types::to_string(club);
    EXPECT_EQ(types::club_from_str(code), club);
    EXPECT_EQ(json::from_value<Club>(json::Value(code)), club);
    EXPECT_EQ(json::to_json(club), "\"" + code + "\"");
  }
  EXPECT_EQ(types::to_string(Club::Driver), "DR");
  EXPECT_EQ(types::to_string(Club::Putter), "PT");
  // Codes match whole and by case, with no trimming, so "7i", " DR" and "7IX" are all refused. The
  // error keeps the text just as it was given.
  for (const char* bad : {"dr", "7i", "pt", " DR", "DR ", "D", "DRIVER", "PUTTER", "I7", "7IX", ""}) {
    auto c = types::club_from_str(bad);
    ASSERT_FALSE(c) << bad;
    EXPECT_EQ(c.error().text, bad);
  }
  EXPECT_EQ(types::club_from_str("7IX").error().to_string(), "unknown club code: \"7IX\"");
  // A number is refused although 6 lies within the enum's range: JSON carries a club by its code,
  // not by its index.
  EXPECT_FALSE(json::from_value<Club>(json::Value(6)));
}

TEST(TypesLaunch, SpinOperations) {
  struct Case {
    Launch in;
    std::pair<std::optional<int>, std::optional<int>> components;
    Launch completed;
  };
  auto launch = [](std::optional<int> back, std::optional<int> side, std::optional<int> total, std::optional<double> axis) {
    Launch l;
    l.backspin_rpm = back;
    l.sidespin_rpm = side;
    l.total_spin_rpm = total;
    l.spin_axis = axis;
    return l;
  };
  const double axis = std::atan2(-500.0, 3000.0) * 57.29577951308232;
  // 3000 rpm at 10 degrees splits by cosine and sine into 2954.4 and 520.9, rounded to 2954 and
  // 521. The other way, 3000 and -500 give a total of 3041.4, rounded to 3041. A total without an
  // axis counts as backspin in spin_components, yet complete_spin leaves both components empty
  // unless the total is 0. An axis that is already set keeps the total from being worked out.
  const Case cases[] = {
      {launch({}, {}, 3000, 10.0), {2954, 521}, launch(2954, 521, 3000, 10.0)},
      {launch({}, {}, 3000, {}), {3000, {}}, launch({}, {}, 3000, {})},
      {launch({}, {}, 0, {}), {0, {}}, launch(0, 0, 0, {})},
      {launch(3000, -500, {}, {}), {3000, -500}, launch(3000, -500, 3041, axis)},
      {launch(0, 0, {}, {}), {0, 0}, launch(0, 0, 0, {})},
      {launch(3000, {}, {}, {}), {3000, {}}, launch(3000, {}, {}, {})},
      {launch(3000, -500, {}, 5.0), {3000, -500}, launch(3000, -500, {}, 5.0)},
      {launch({}, {}, 3000, std::nan("")), {3000, {}}, launch(0, 0, 3000, std::nan(""))},
  };
  for (const auto& c : cases) {
    const auto [b, s] = c.in.spin_components();
    EXPECT_EQ(b, c.components.first);
    EXPECT_EQ(s, c.components.second);
    Launch done = c.in;
    done.complete_spin();
    EXPECT_EQ(done.backspin_rpm, c.completed.backspin_rpm);
    EXPECT_EQ(done.sidespin_rpm, c.completed.sidespin_rpm);
    EXPECT_EQ(done.total_spin_rpm, c.completed.total_spin_rpm);
    EXPECT_EQ(done.spin_axis.has_value(), c.completed.spin_axis.has_value());
    // NaN equals nothing, itself included, so for that row the check ends at the axis being
    // present.
    if (done.spin_axis && !std::isnan(*c.completed.spin_axis)) {
      EXPECT_DOUBLE_EQ(*done.spin_axis, *c.completed.spin_axis);
    }
  }
  EXPECT_NEAR(axis, -9.46, 0.01);
  // Saturation.
  EXPECT_EQ(launch({}, {}, 2147483647, 0.0).spin_components().first, 2147483647);
}

TEST(TypesLaunch, FillAssumed) {
  types::FlightResult flight;
  flight.basis = types::Basis::Modeled;
  types::AssumedLaunch assumed;
  assumed.launch_speed = units::Velocity::MetersPerSecond(30);
  assumed.backspin_rpm = 6000;
  assumed.launch_azimuth = 9;
  flight.assumed = assumed;

  Launch l;
  l.launch_azimuth = 1.5;
  // Filling touches empty fields alone: the launch's own azimuth of 1.5 outlives the assumed 9,
  // and sidespin stays empty because the assumed launch does not set it.
  l.fill_assumed(flight);
  EXPECT_EQ(l.launch_speed, units::Velocity::MetersPerSecond(30));
  EXPECT_EQ(l.backspin_rpm, 6000);
  EXPECT_EQ(l.launch_azimuth, 1.5);
  EXPECT_FALSE(l.sidespin_rpm);

  // The second flight is a copy that still carries its assumed launch, so it is the Tracked basis
  // that keeps the values out, not a lack of them.
  for (auto f : {types::FlightResult{}, [&] {
                   auto tracked = flight;
                   tracked.basis = types::Basis::Tracked;
                   return tracked;
                 }()}) {
    Launch untouched;
    untouched.fill_assumed(f);
    EXPECT_EQ(untouched, Launch{});
  }
}

TEST(TypesJson, UnitsPositionsAndGolferIds) {
  EXPECT_EQ(json::from_value<units::Distance>(json::Value(5)).error().message, "invalid type: integer `5`, expected a string");
  EXPECT_EQ(json::from_value<units::Distance>(json::Value("5")).error().message,
            "invalid distance \"5\": expected number with suffix (ft, in, m, cm, yd, mm)");
  EXPECT_EQ(json::to_json(*json::from_value<units::Distance>(json::Value("1e3m"))), "\"1000m\"");
  EXPECT_EQ(json::from_value<types::GolferId>(json::Value("nodot")).error().message,
            "not a golfer id (<namespace>.<id>): \"nodot\"");

  EXPECT_TRUE(json::from_value<types::Position>(json::Value::parse(R"(["12.5m","0m","-3.1m"])")));
  EXPECT_EQ(json::from_value<types::Position>(json::Value::parse(R"(["1m","2m"])")).error().message,
            "invalid length 2, expected an array of length 3");
  EXPECT_EQ(json::from_value<types::Position>(json::Value::parse(R"({})")).error().message,
            "invalid type: map, expected an array of length 3");
  // The tracked reader also says where it failed: the third element is a bare 3 instead of a
  // string, and its index from 0 gives the path.
  auto tracked = json::from_text_tracked<types::Position>(R"(["1m","2m",3])");
  ASSERT_FALSE(tracked);
  EXPECT_EQ(tracked.error().path, "[2]");
  EXPECT_EQ(hex::encode({0x00, 0xAB, 0x10}), "00ab10");
  EXPECT_EQ(hex::decode("00AB10"), (std::vector<std::uint8_t>{0x00, 0xAB, 0x10}));
  EXPECT_FALSE(hex::decode("0"));
}

}  // namespace
