// The stored shot: its JSON form, its reading with the older layouts, and
// its display projection.

#include "brivane/shot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "brivane/shot_wire.hpp"
#include "brivane/testing/python.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using namespace brivane::records;
using skelder::json::from_text;
using skelder::json::from_text_tracked;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;
using skelder::kinds::StrokeOutcome;
using skelder::types::AssumedLaunch;
using skelder::types::Basis;
using skelder::types::GolferId;
using skelder::types::Handedness;
using skelder::types::Mode;
using skelder::types::Position;
using skelder::units::Velocity;
using brivane::testing::kKeyOrderWalker;
using brivane::testing::run_python;

using brivane::testing::kNaN;
using brivane::testing::kInf;
// A well-formed version 4 UUID in lower case: the third group starts with 4 and the fourth with 9.
// The Python check at the end of these tests refuses any other version or spelling.
constexpr const char* kShotId = "5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f";

// Without a carry the flight holds nothing but its basis, which some cases need: such a flight has
// no result to show.
FlightResult flight(Basis basis, std::optional<double> carry_yd = std::nullopt) {
  FlightResult f;
  f.basis = basis;
  if (carry_yd) f.carry_distance = Distance::Yards(*carry_yd);
  return f;
}

// A shot with every part of the record present.
ShotData full_shot() {
  // Shared by the byte comparison and by the Python check. A value changed here must be changed in
  // the expected text, and a field added or dropped also in the key order lists.
  ShotData s;
  s.shot_number = 12;
  Launch l;
  l.launch_speed = Velocity::MilesPerHour(150.5);
  l.launch_azimuth = -1.25;
  l.launch_elevation = 11;
  l.backspin_rpm = 2800;
  l.sidespin_rpm = -300;
  s.launch = l;
  ClubData c;
  c.club_speed = Velocity::MilesPerHour(102);
  c.path = 1.5;
  c.face_angle = 0.5;
  c.club_offset = Distance::Millimeters(4);
  s.club = c;
  skelder::types::FaceImpact impact;
  impact.lateral = Distance::Millimeters(12);
  impact.vertical = Distance::Millimeters(-3);
  s.impact = impact;
  ShotMetrics m;
  m.face_to_path = -1;
  m.curve = Distance::Meters(-2.5);
  s.metrics = m;
  s.shot_id = kShotId;
  s.block = "blk-1";
  GolferTurn t;
  t.golfer = GolferId::from_str("brivane.7").value();
  t.club = Club::Driver;
  t.handedness = Handedness::Right;
  t.mode = Mode::Full;
  s.turn = t;
  s.club_selected = Club::Driver;
  ShotVideo v;
  v.camera = "cam0";
  v.position = CameraPosition::TargetLine;
  v.duration_ms = 5000;
  // A frame rate that is not a number, to prove that it is written as null and can be read again.
  v.fps = kNaN;
  v.trigger_offset_ms = 4000;
  v.impact_offset_ms = 3980;
  v.complete = true;
  v.dropped = 0;
  s.video = {v};
  s.from = "a1b2c3d4e5f60718";
  s.card = "mevo.0";
  s.from_name = "Radar";
  s.golfer_name = "Ann";
  s.source = Source::Measured;
  FlightResult own = flight(Basis::Tracked, 240);
  own.carry_offline = Distance::Yards(-4);
  FlightResult model = flight(Basis::Modeled, 238.5);
  model.model = "brivane";
  model.total_offline = Distance::Yards(-7);
  AssumedLaunch a;
  a.total_spin_rpm = 2816;
  model.assumed = a;
  // Uses s.from, so that must be set before this line. The entry whose `from` equals the shot's
  // own is the device's flight; any other entry comes from elsewhere.
  s.flights = {{s.from, own}, {"simulation", model}};
  // The last flight point mixes infinity, NaN and minus infinity. All three are written as null.
  s.path = FlightPath{{{0, 0, 0, 0}, {0.5, 30.25, 8, -0.5}, {1, kInf, kNaN, -kInf}}, {{6, 219, 0, -3.5}}};
  skelder::kinds::GameStroke k;
  k.stroke_id = "st-1";
  k.shot_id = kShotId;
  k.golfer = GolferId::from_str("brivane.7").value();
  k.hole = 1;
  k.stroke_number = 1;
  k.outcome = StrokeOutcome::InPlay;
  k.start_position = Position{{Distance::Meters(0), Distance::Meters(0), Distance::Meters(0)}};
  k.end_distance_to_hole = Distance::Yards(150);
  s.stroke = k;
  return s;
}

// --- JSON form ---------------------------------------------------------------

TEST(StoredShotJson, AbsentPartsLeaveOnlyTheNumber) {
  // The number is the one key that is written in any case; it has no absent state.
  ShotData s;
  s.shot_number = 7;
  EXPECT_EQ(to_json(s), R"({"shot_number":7})");
  // Empty from, clip list and flight list are left out too.
  s.from = "";
  s.video.clear();
  s.flights.clear();
  EXPECT_EQ(to_json(s), R"({"shot_number":7})");
}

// Inside a turn the golfer and the club are written even when absent, as null, while handedness
// and mode are left out. A reader can rely on the two keys. The number shows its default 0 here.
TEST(StoredShotJson, TurnWritesGolferAndClubAsNull) {
  ShotData s;
  s.turn = GolferTurn{};
  EXPECT_EQ(to_json(s), R"({"shot_number":0,"turn":{"golfer":null,"club":null}})");
  s.turn->handedness = Handedness::Left;
  EXPECT_EQ(to_json(s), R"({"shot_number":0,"turn":{"golfer":null,"club":null,"handedness":"lh"}})");
}

// An empty ground list is left out of the text, but the flight list is required when a path is
// read. Null in a point reads as NaN, so the sign of an infinity is lost on the way.
TEST(StoredShotJson, PathPointsWriteNullForNonFiniteAndReadBackAsNaN) {
  FlightPath p{{{0, 1.5, 2, -3}}, {}};
  EXPECT_EQ(to_json(p), R"({"flight":[[0.0,1.5,2.0,-3.0]]})");
  p.ground = {{kNaN, kInf, -kInf, 4}};
  const std::string text = to_json(p);
  EXPECT_EQ(text, R"({"flight":[[0.0,1.5,2.0,-3.0]],"ground":[[null,null,null,4.0]]})");
  // Text and an already parsed value are read by separate entry points; both have to accept null
  // in a point.
  for (bool from_parsed : {false, true}) {
    auto back = from_parsed ? from_value<FlightPath>(Value::parse(text)) : from_text<FlightPath>(text);
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_EQ(back->ground.size(), 1u);
    EXPECT_TRUE(std::isnan(back->ground[0][0]) && std::isnan(back->ground[0][1]) && std::isnan(back->ground[0][2]));
    EXPECT_EQ(back->ground[0][3], 4.0);
    EXPECT_EQ(back->flight, p.flight);
  }
}

// Bytes are compared instead of shots, because the shot holds a NaN frame rate and NaN is unequal
// to itself. The infinite path points also come back as NaN, yet the second writing gives null
// again, so the text is stable after the first pass.
TEST(StoredShotJson, FullShotInKeyOrderReadsBackToTheSameBytes) {
  const ShotData s = full_shot();
  const std::string text = to_json(s);
  // Besides the key order this fixes the number forms: counts and spin in rpm have no decimal
  // point, angles do (11.0), and a value with a unit drops a needless one ("102mph").
  EXPECT_EQ(text,
            std::string(R"({"shot_number":12,)") +
                R"("launch":{"launch_speed":"150.5mph","launch_azimuth":-1.25,"launch_elevation":11.0,"backspin_rpm":2800,"sidespin_rpm":-300},)"
                R"("club":{"club_speed":"102mph","path":1.5,"face_angle":0.5,"club_offset":"4mm"},)"
                R"("impact":{"lateral":"12mm","vertical":"-3mm"},)"
                R"("metrics":{"face_to_path":-1.0,"curve":"-2.5m"},)"
                R"("shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f","block":"blk-1",)"
                R"("turn":{"golfer":"brivane.7","club":"DR","handedness":"rh","mode":"full"},"club_selected":"DR",)"
                R"("video":[{"camera":"cam0","position":"target_line","duration_ms":5000,"fps":null,"trigger_offset_ms":4000,"impact_offset_ms":3980,"complete":true,"dropped":0}],)"
                R"("from":"a1b2c3d4e5f60718","card":"mevo.0","from_name":"Radar","golfer_name":"Ann","source":"measured",)"
                R"("flights":[{"from":"a1b2c3d4e5f60718","flight":{"basis":"tracked","carry_distance":"240yd","carry_offline":"-4yd"}},)"
                R"({"from":"simulation","flight":{"basis":"modeled","model":"brivane","carry_distance":"238.5yd","total_offline":"-7yd","assumed":{"total_spin_rpm":2816}}}],)"
                R"("path":{"flight":[[0.0,0.0,0.0,0.0],[0.5,30.25,8.0,-0.5],[1.0,null,null,null]],"ground":[[6.0,219.0,0.0,-3.5]]},)"
                R"("stroke":{"stroke_id":"st-1","shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f","golfer":"brivane.7","hole":1,"stroke_number":1,"outcome":"in_play","start_position":["0m","0m","0m"],"end_distance_to_hole":"150yd"}})");

  // Whatever the hub writes it reads back, NaN frame rate and path points included.
  auto back = from_text<ShotData>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(to_json(*back), text);
  auto parsed = from_value<ShotData>(Value::parse(text));
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  EXPECT_EQ(to_json(*parsed), text);
  EXPECT_TRUE(std::isnan(back->video[0].fps));

  // Input with another key order writes in the record's order.
  const Value v = Value::parse(text);
  std::string reversed = "{";
  for (auto it = v.items().begin(); it != v.items().end(); ++it) {
    // The text starts as a single brace, so a length above 1 means that an entry is already there
    // and a comma is due.
    if (reversed.size() > 1) reversed += ",";
    reversed += "\"" + it.key() + "\":" + it.value().dump();
  }
  reversed += "}";  // keys in ascending byte order, not the record's
  auto reordered = from_text<ShotData>(reversed);
  ASSERT_TRUE(reordered) << reordered.error().to_string();
  EXPECT_EQ(to_json(*reordered), text);

  // A copy shares nothing.
  ShotData copy = s;
  copy.path->flight[0][1] = 99;
  copy.video[0].camera = "x";
  EXPECT_EQ(s.path->flight[0][1], 0.0);
  EXPECT_EQ(s.video[0].camera, "cam0");
}

// A single set field is enough to make the derived flight count as present. d is reset before each
// check, so that no earlier field can hide a missing test for the next one.
TEST(StoredShotJson, DerivedFlightIsEmpty) {
  EXPECT_TRUE(DerivedFlight{}.is_empty());
  DerivedFlight d;
  d.replaces_measured = true;
  EXPECT_FALSE(d.is_empty());
  d = {};
  d.spin_estimated = true;
  EXPECT_FALSE(d.is_empty());
  d = {};
  // A path without points is still a path: presence counts, not length.
  d.path = FlightPath{};
  EXPECT_FALSE(d.is_empty());
  d = {};
  // A distance of zero is a value and not an absence.
  d.roll_offline = Distance::Meters(0);
  EXPECT_FALSE(d.is_empty());
  d = {};
  d.descent_angle = 40;
  EXPECT_FALSE(d.is_empty());
}

// The stream output, to_text and the JSON form have to agree on one spelling, and reading has to
// take that spelling back.
TEST(StoredShotJson, ActorStatusTexts) {
  const std::pair<ActorStatus, const char*> texts[] = {{ActorStatus::Starting, "starting"},
                                                       {ActorStatus::Disconnected, "disconnected"},
                                                       {ActorStatus::Connected, "connected"},
                                                       {ActorStatus::Reconnecting, "reconnecting"}};
  for (const auto& [s, text] : texts) {
    EXPECT_EQ(to_text(s), text);
    std::ostringstream os;
    os << s;
    EXPECT_EQ(os.str(), text);
    EXPECT_EQ(to_json(s), "\"" + std::string(text) + "\"");
    EXPECT_EQ(from_text<ActorStatus>(to_json(s)), s);
  }
  EXPECT_EQ(from_text<ActorStatus>(R"("online")").error().message,
            "unknown variant `online`, expected one of `starting`, `disconnected`, `connected`, `reconnecting`");
}

// --- Reading, older layouts ----------------------------------------------------

TEST(StoredShotRead, OlderLayoutsMoveToTheirCurrentPlaces) {
  // Reading and writing back shows where an old key has moved, since the writer knows just the
  // current layout. An example: `actor` alone fills both `from` and `card`, but with `from` given
  // as "b" it fills only the card, because a current key is never overwritten by an older one.
  struct Case {
    const char* input;
    const char* written;  // the shot read, written back
  };
  // Old flight values turn into list entries: those mixed into the launch or under `flight` go
  // under the shot's own `from`, those in `derived` under "flight-model". Where no basis was
  // stored, "modeled" is used. roll_offline and spin_estimated have no place in the list and are
  // dropped, so a `derived` with nothing else of a flight adds no entry. A path in `derived` is
  // used when neither a current path nor a current flight list is given.
  const Case cases[] = {
      {R"({"shot_number":3})", R"({"shot_number":3})"},
      {R"({"shot_number":3,"actor":"mevo.0"})", R"({"shot_number":3,"from":"mevo.0","card":"mevo.0"})"},
      {R"({"shot_number":3,"actor":"a","from":"b"})", R"({"shot_number":3,"from":"b","card":"a"})"},
      {R"({"shot_number":3,"actor":"a","card":"c"})", R"({"shot_number":3,"from":"a","card":"c"})"},
      // The launch and the device's flight in one block.
      {R"({"shot_number":3,"from":"m","ball":{"launch_speed":"60mps","carry_distance":"150m"}})",
       R"({"shot_number":3,"launch":{"launch_speed":"60mps"},"from":"m","flights":[{"from":"m","flight":{"basis":"modeled","carry_distance":"150m"}}]})"},
      {R"({"shot_number":3,"ball":{"launch_speed":"60mps","backspin_rpm":2500,"unknown":1}})",
       R"({"shot_number":3,"launch":{"launch_speed":"60mps","backspin_rpm":2500}})"},
      {R"({"shot_number":3,"ball":{"flight_time":5.5}})",
       R"({"shot_number":3,"launch":{},"flights":[{"from":"","flight":{"basis":"modeled","flight_time":5.5}}]})"},
      // The launch under `launch`, the device's flight alone under `flight`.
      {R"({"shot_number":3,"from":"m","flight":{"basis":"tracked","carry_distance":"1m"},"launch":{"carry_distance":"9m"}})",
       R"({"shot_number":3,"launch":{},"from":"m","flights":[{"from":"m","flight":{"basis":"tracked","carry_distance":"1m"}}]})"},
      {R"({"shot_number":3,"from":"m","flight":{"basis":"modeled"}})",
       R"({"shot_number":3,"from":"m","flights":[{"from":"m","flight":{"basis":"modeled"}}]})"},
      // The flight model's values in `derived`.
      {R"({"shot_number":3,"from":"m","derived":{"total_distance":"200yd","roll_offline":"1m","spin_estimated":true,"path":{"flight":[[0,1,2,3]]}}})",
       R"({"shot_number":3,"from":"m","flights":[{"from":"flight-model","flight":{"basis":"modeled","total_distance":"200yd"}}],"path":{"flight":[[0.0,1.0,2.0,3.0]]}})"},
      {R"({"shot_number":3,"derived":{"roll_offline":"1m","path":{"flight":[]}},"path":{"flight":[[1,1,1,1]]}})",
       R"({"shot_number":3,"path":{"flight":[[1.0,1.0,1.0,1.0]]}})"},
      {R"({"shot_number":3,"from":"m","flight":{"basis":"tracked","carry_distance":"1m"},"derived":{"carry_distance":"2m"}})",
       R"({"shot_number":3,"from":"m","flights":[{"from":"m","flight":{"basis":"tracked","carry_distance":"1m"}},{"from":"flight-model","flight":{"basis":"modeled","carry_distance":"2m"}}]})"},
      // A current flight list wins over every older place.
      {R"({"shot_number":3,"from":"m","flights":[{"from":"x","flight":{"basis":"tracked"}}],"flight":{"basis":"tracked","carry_distance":"1m"},"derived":{"carry_distance":"2m","path":{"flight":[]}},"ball":{"carry_distance":"3m"}})",
       R"({"shot_number":3,"launch":{},"from":"m","flights":[{"from":"x","flight":{"basis":"tracked"}}]})"},
      // The hand and club of the turn.
      {R"({"shot_number":3,"handed":"lh"})", R"({"shot_number":3,"turn":{"golfer":null,"club":null,"handedness":"lh"}})"},
      {R"({"shot_number":3,"club_selected":"7I"})",
       R"({"shot_number":3,"turn":{"golfer":null,"club":"7I"},"club_selected":"7I"})"},
      {R"({"shot_number":3,"handed":"lh","turn":{"golfer":"g.1","club":null,"mode":"putting"}})",
       R"({"shot_number":3,"turn":{"golfer":"g.1","club":null,"mode":"putting"}})"},
      // Older names of the block and the source.
      {R"({"shot_number":3,"group":"b1","provenance":"virtual"})", R"({"shot_number":3,"block":"b1","source":"virtual"})"},
      // Null is absent for the keys that may be absent; unknown keys are skipped.
      {R"({"shot_number":3,"launch":null,"flight":null,"derived":null,"card":null,"turn":null,"path":null,"handed":null,"extra":{"a":[1]}})",
       R"({"shot_number":3})"},
  };
  // Both ways of reading must give the same shot. Comparing the shots directly works here because
  // no case holds a NaN.
  for (const auto& c : cases) {
    auto t = from_text<ShotData>(c.input);
    ASSERT_TRUE(t) << c.input << ": " << t.error().to_string();
    EXPECT_EQ(to_json(*t), c.written) << c.input;
    auto v = from_value<ShotData>(Value::parse(c.input));
    ASSERT_TRUE(v) << c.input << ": " << v.error().to_string();
    EXPECT_EQ(*v, *t) << c.input;
  }
}

TEST(StoredShotRead, FailuresInTheReadersWords) {
  struct Case {
    const char* input;
    const char* message;
    bool repeats_a_key = false;  // a parsed value cannot hold that; only text can
  };
  // An old name and its current name are one field, so giving both is a duplicate, reported under
  // the current name whichever comes first. Null is refused for `from` and `video`: their absent
  // state is an empty text or list, unlike `launch` or `path`, which may be null.
  const Case cases[] = {
      {R"({})", "missing field `shot_number`"},
      {R"({"shot_number":3,"ball":{},"launch":{}})", "duplicate field `launch`"},
      {R"({"shot_number":3,"launch":{},"ball":{}})", "duplicate field `launch`"},
      {R"({"shot_number":3,"group":"a","block":"b"})", "duplicate field `block`"},
      {R"({"shot_number":3,"source":"measured","provenance":"virtual"})", "duplicate field `source`"},
      {R"({"shot_number":3,"shot_number":4})", "duplicate field `shot_number`", true},
      {R"({"shot_number":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"shot_number":-1})", "invalid value: integer `-1`, expected u32"},
      {R"(5)", "invalid type: integer `5`, expected struct ShotDataWire"},
      {R"({"shot_number":3,"ball":5})", "invalid type: integer `5`, expected struct LaunchWire"},
      {R"({"shot_number":3,"flights":[5]})", "invalid type: integer `5`, expected struct Flight"},
      {R"({"shot_number":3,"path":5})", "invalid type: integer `5`, expected struct FlightPath"},
      {R"({"shot_number":3,"derived":5})", "invalid type: integer `5`, expected struct DerivedFlight"},
      {R"({"shot_number":3,"ball":{"carry_distance":"1m","carry_distance":"2m"}})", "duplicate field `carry_distance`", true},
      {R"({"shot_number":3,"ball":{"backspin_rpm":1,"backspin_rpm":2}})", "duplicate field `backspin_rpm`", true},
      {R"({"shot_number":3,"ball":{"launch_speed":60}})", "invalid type: integer `60`, expected a string"},
      {R"({"shot_number":3,"derived":{"roll_offline":"1m","roll_offline":"1m"}})", "duplicate field `roll_offline`", true},
      {R"({"shot_number":3,"flights":[{"flight":{"basis":"tracked"}}]})", "missing field `from`"},
      {R"({"shot_number":3,"flights":[{"from":"a"}]})", "missing field `flight`"},
      {R"({"shot_number":3,"flights":[{"from":"a","from":"b","flight":{"basis":"tracked"}}]})", "duplicate field `from`", true},
      {R"({"shot_number":3,"path":{"ground":[]}})", "missing field `flight`"},
      {R"({"shot_number":3,"path":{"flight":[[1,2,3]]}})", "invalid length 3, expected an array of length 4"},
      {R"({"shot_number":3,"path":{"flight":[[1,2,3,"4"]]}})", R"(invalid type: string "4", expected f64)"},
      {R"({"shot_number":3,"source":"guessed"})", "unknown variant `guessed`, expected `measured` or `virtual`"},
      {R"({"shot_number":3,"club_selected":"7i"})", "unknown variant `7i`, expected one of `DR`, `MD`, `2W`, `3W`, `4W`, `5W`, `6W`, `7W`, `8W`, `9W`, `1H`, `2H`, `3H`, `4H`, `5H`, `6H`, `7H`, `8H`, `9H`, `1I`, `2I`, `3I`, `4I`, `5I`, `6I`, `7I`, `8I`, `9I`, `PW`, `GW`, `SW`, `LW`, `PT`"},
      {R"({"shot_number":3,"derived":{"carry_distance":"far"}})", R"(invalid distance "far": expected number with suffix (ft, in, m, cm, yd, mm))"},
      {R"({"shot_number":3,"from":null})", "invalid type: null, expected a string"},
      {R"({"shot_number":3,"video":null})", "invalid type: null, expected a sequence"},
  };
  // A case without a repeated key is read twice, from text and from a parsed value, and both must
  // fail with the same message.
  for (const auto& c : cases) {
    auto t = from_text<ShotData>(c.input);
    ASSERT_FALSE(t) << c.input;
    EXPECT_EQ(t.error().message, c.message) << c.input;
    // From a parsed value every other failure, the alias pairs included,
    // reads the same.
    if (c.repeats_a_key) continue;
    auto v = from_value<ShotData>(Value::parse(c.input));
    ASSERT_FALSE(v) << c.input;
    EXPECT_EQ(v.error().message, c.message) << c.input;
  }
}

// Indexes in the path count from 0, so path.flight[1][2] is the third number of the second point,
// here `true`. An old key appears as it stands in the input: the failure is at
// `ball.launch_azimuth`, although the value would have gone into the launch, so the user can find
// it in the stored record.
TEST(StoredShotRead, TrackedReadingNamesThePathToTheFailure) {
  auto r = from_text_tracked<ShotData>(
      R"({"shot_number":1,"flights":[{"from":"a","flight":{"basis":"tracked"}},{"from":"b","flight":{"basis":"tracked","carry_distance":"x"}}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, "flights[1].flight.carry_distance");
  auto p = from_text_tracked<ShotData>(R"({"shot_number":1,"path":{"flight":[[1,2,3,4],[1,2,true,4]]}})");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().path, "path.flight[1][2]");
  auto b = from_text_tracked<ShotData>(R"({"shot_number":1,"ball":{"launch_azimuth":"x"}})");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().path, "ball.launch_azimuth");
  // Without tracking there is no path.
  EXPECT_FALSE(from_text<ShotData>(R"({"shot_number":1,"path":5})").error().path);
}

// --- Display projection ----------------------------------------------------------

ShotData shot_from(std::string from, std::vector<Flight> flights) {
  // `from` decides how shown() sorts the flights: an entry with the same text is the shot's own.
  ShotData s;
  s.shot_number = 1;
  s.from = std::move(from);
  s.flights = std::move(flights);
  return s;
}

// The own flight is shown as measured and does not appear as a derived one. The curve is the part
// of the sideways distance that the start direction does not explain: a 150 m carry at 2 degrees
// drifts 150 * tan(2°) = 5.238 m, and 10 - 5.238 leaves 4.762 m.
TEST(StoredShotShown, OwnFlightIsTheMeasuredFlight) {
  FlightResult own = flight(Basis::Tracked, 150);
  own.carry_offline = Distance::Meters(10);
  // Replaces the 150 yd set by the helper, so that carry and offline are both in metres for the
  // curve.
  own.carry_distance = Distance::Meters(150);
  ShotData s = shot_from("dev", {{"dev", own}});
  Launch l;
  l.launch_azimuth = 2;
  s.launch = l;
  const Shown v = s.shown();
  EXPECT_EQ(v.flight, own);
  EXPECT_FALSE(v.derived);
  EXPECT_EQ(v.launch, l);
  ASSERT_TRUE(v.metrics && v.metrics->curve);
  EXPECT_EQ(v.metrics->curve->value, 4.761884576237841);

  // With a path the derived flight exists and holds only the path.
  s.path = FlightPath{{{0, 1, 2, 3}}, {}};
  const Shown p = s.shown();
  ASSERT_TRUE(p.derived);
  EXPECT_EQ(p.derived->path, s.path);
  // Comparing with a flight that holds just the path proves that no measured value was copied into
  // the derived one.
  DerivedFlight only_path;
  only_path.path = s.path;
  EXPECT_EQ(*p.derived, only_path);
}

// A model's flight beside the device's own is shown as derived, its values in the units they came
// in. The list has no roll offline, so it is worked out in metres as total offline less carry
// offline: 10 yd = 9.144 m, less the device's 3 m, gives 6.144 m.
TEST(StoredShotShown, ModelFlightIsShownWithRollOffline) {
  FlightResult own = flight(Basis::Tracked, 150);
  own.carry_offline = Distance::Meters(3);
  FlightResult model = flight(Basis::Modeled, 152);
  model.total_offline = Distance::Yards(10);
  model.total_distance = Distance::Yards(170);
  model.max_height = Distance::Feet(90);
  model.flight_time = 6.5;
  model.descent_angle = 42;
  model.roll_distance = Distance::Yards(18);
  const ShotData s = shot_from("dev", {{"dev", own}, {"sim", model}});
  Shown v = s.shown();
  ASSERT_TRUE(v.derived);
  const DerivedFlight& d = *v.derived;
  EXPECT_EQ(d.carry_distance, Distance::Yards(152));
  EXPECT_EQ(d.total_distance, Distance::Yards(170));
  EXPECT_EQ(d.max_height, Distance::Feet(90));
  EXPECT_EQ(d.flight_time, 6.5);
  EXPECT_EQ(d.descent_angle, 42.0);
  EXPECT_EQ(d.roll_distance, Distance::Yards(18));
  EXPECT_EQ(d.total_offline, Distance::Yards(10));
  // The device's carry offline is borrowed for the subtraction but not shown as the model's own
  // value.
  EXPECT_FALSE(d.carry_offline);
  // The model has no carry offline: the device's is taken.
  ASSERT_TRUE(d.roll_offline);
  EXPECT_EQ(d.roll_offline->unit, skelder::units::DistanceUnit::Meters);
  EXPECT_NEAR(d.roll_offline->value, 6.144, 1e-12);
  // Repeats the subtraction as the code has to do it. The exact result may differ from 6.144 in
  // the last digits, which is why the check above has a tolerance.
  EXPECT_EQ(d.roll_offline->value, 10 * 0.9144 - 3);
  EXPECT_FALSE(d.replaces_measured || d.spin_estimated || d.path);
  EXPECT_EQ(v.flight, own);

  // The model's own carry offline wins.
  ShotData with_carry = s;
  // Index 1 is the model. With its own 4 m the result is 9.144 - 4 = 5.144 m, and the device's 3 m
  // no longer matter.
  with_carry.flights[1].flight.carry_offline = Distance::Meters(4);
  EXPECT_EQ(with_carry.shown().derived->roll_offline, Distance::Meters(10 * 0.9144 - 4));
  // Neither has one: minus 0.
  ShotData no_carry = s;
  no_carry.flights[0].flight.carry_offline.reset();
  EXPECT_EQ(no_carry.shown().derived->roll_offline, Distance::Meters(10 * 0.9144));
  // No total offline: no roll offline, whatever the carry offline.
  ShotData no_total = with_carry;
  no_total.flights[1].flight.total_offline.reset();
  EXPECT_FALSE(no_total.shown().derived->roll_offline);
}

// For "autochip" the own flight is not a measurement: it is shown as derived and the measured
// flight stays empty. The launch direction, carry and carry offline are all there, yet no curve is
// given, because the curve needs a measured flight.
TEST(StoredShotShown, AutoChipShowsItsOwnFlight) {
  FlightResult own = flight(Basis::Modeled, 20);
  own.carry_offline = Distance::Yards(1);
  Launch l;
  l.launch_azimuth = 1;
  ShotData s = shot_from("autochip", {{"autochip", own}});
  s.launch = l;
  Shown v = s.shown();
  EXPECT_FALSE(v.flight);
  ASSERT_TRUE(v.derived);
  EXPECT_EQ(v.derived->carry_distance, Distance::Yards(20));
  EXPECT_FALSE(v.metrics && v.metrics->curve);

  // The card decides before the sender.
  s.card = "mevo.0";
  v = s.shown();
  EXPECT_EQ(v.flight, own);
  EXPECT_FALSE(v.derived);
  ShotData by_card = shot_from("dev", {{"dev", own}});
  by_card.card = "autochip";
  EXPECT_FALSE(by_card.shown().flight);
  EXPECT_TRUE(by_card.shown().derived);
}

// When no flight in the list is tracked, gaps in the launch are filled from the assumed launch of
// a modeled flight. Values that the launch already has are not replaced, and what the model did
// not assume stays absent.
TEST(StoredShotShown, AssumedLaunchFillsAndSpinEstimate) {
  FlightResult model = flight(Basis::Modeled);
  model.model = "m";
  AssumedLaunch a;
  a.launch_speed = Velocity::MetersPerSecond(60);
  a.backspin_rpm = 2500;
  model.assumed = a;

  // An own flight with only a model text and an assumed launch is not measured.
  ShotData s = shot_from("dev", {{"dev", model}});
  Shown v = s.shown();
  EXPECT_FALSE(v.flight);
  ASSERT_TRUE(v.launch);
  EXPECT_EQ(v.launch->launch_speed, Velocity::MetersPerSecond(60));
  EXPECT_EQ(v.launch->backspin_rpm, 2500);
  EXPECT_FALSE(v.launch->launch_azimuth);
  // The spin counts as estimated even when nothing else of the derived flight exists.
  ASSERT_TRUE(v.derived);
  // The launch brought no spin of its own and the filled one has back spin, so the flag is set,
  // and the flag alone is enough for a derived flight to exist.
  DerivedFlight only_flag;
  only_flag.spin_estimated = true;
  EXPECT_EQ(*v.derived, only_flag);
  // The metrics come from the filled launch: total spin from back spin alone is not derived.
  EXPECT_FALSE(v.metrics);

  // A tracked flight anywhere in the list fills nothing.
  ShotData tracked = s;
  // The tracked entry belongs to another sender and comes last, which shows that the whole list is
  // searched. The own flight still has its assumed launch, but it is not used.
  tracked.flights.push_back({"other", flight(Basis::Tracked, 100)});
  v = tracked.shown();
  EXPECT_FALSE(v.launch);

  // A launch with its own spin components is not estimated; values it has stay.
  ShotData measured = s;
  Launch own;
  // One spin component of its own is enough for the spin not to count as estimated, although the
  // back spin is still filled in. The total is taken after the filling: sqrt(2500² + 100²) =
  // 2501.999, rounded to 2502.
  own.sidespin_rpm = -100;
  own.launch_speed = Velocity::MilesPerHour(130);
  measured.launch = own;
  v = measured.shown();
  EXPECT_FALSE(v.derived);
  ASSERT_TRUE(v.launch);
  EXPECT_EQ(v.launch->launch_speed, Velocity::MilesPerHour(130));
  EXPECT_EQ(v.launch->backspin_rpm, 2500);
  EXPECT_EQ(v.launch->sidespin_rpm, -100);
  ASSERT_TRUE(v.metrics);
  EXPECT_EQ(v.metrics->total_spin_rpm, 2502);

  // A shot with a launch keeps it even when nothing was filled.
  ShotData plain = shot_from("dev", {});
  // A launch without values is still a launch and is shown as such; an absent one would stay
  // absent.
  plain.launch = Launch{};
  EXPECT_EQ(plain.shown().launch, Launch{});
}

// Decides which flight supplies the assumed launch. Each flight assumes a different speed, so the
// speed shown tells which one was used: 2 m/s for the own flight in second place, 1 m/s for the
// first of the list when there is no own one.
TEST(StoredShotShown, FillSourceOrder) {
  auto assumed_speed = [](double mps) {
    FlightResult f = flight(Basis::Modeled, 1);
    AssumedLaunch a;
    a.launch_speed = Velocity::MetersPerSecond(mps);
    f.assumed = a;
    return f;
  };
  // No tracked flight: the own flight, wherever it stands in the list.
  ShotData s = shot_from("dev", {{"sim", assumed_speed(1)}, {"dev", assumed_speed(2)}});
  EXPECT_EQ(s.shown().launch->launch_speed, Velocity::MetersPerSecond(2));
  // No own flight: the first of the list.
  ShotData first = shot_from("dev", {{"sim", assumed_speed(1)}, {"sim2", assumed_speed(2)}});
  EXPECT_EQ(first.shown().launch->launch_speed, Velocity::MetersPerSecond(1));
}

// With neither launch nor flights the projection equals a default Shown. A path, even one without
// points, is enough to create the derived flight that carries it.
TEST(StoredShotShown, EmptyShotShowsNothingButItsPath) {
  ShotData s = shot_from("dev", {});
  Shown v = s.shown();
  EXPECT_EQ(v, Shown{});
  s.path = FlightPath{};
  v = s.shown();
  EXPECT_FALSE(v.launch || v.flight || v.metrics);
  ASSERT_TRUE(v.derived);
  EXPECT_EQ(v.derived->path, FlightPath{});
}

// --- Outside check ------------------------------------------------------------------

// Python's reader checks that the written records are valid JSON (no NaN or
// infinity tokens), reports every object's key order and checks the shot ids.
const std::string kCheckScript = std::string(kKeyOrderWalker) + R"PY(
import uuid
def check_shot_id(key, value):
    if key == "shot_id":
        assert uuid.UUID(value).version == 4, value
        assert str(uuid.UUID(value)) == value, value
print_key_orders(visit=check_shot_id, refuse_constants=True)
)PY";

// Checks the writer with a JSON reader that shares no code with it. All records go to Python in a
// single run, and it answers with one line per record in the same order.
TEST(StoredShotOutside, PythonReadsTheRecordsInDeclaredKeyOrder) {
  struct Sample {
    std::string json;
    // Keys of one object joined by commas, objects joined by bars, an outer object before those
    // inside it. A full shot starts with its own keys, then those of the launch, the club and so
    // on.
    std::string key_order;
  };
  ShotData minimal;
  minimal.shot_number = 1;
  // Starts from the clip of the full shot and sets the fields which that one leaves out, so that
  // their keys come into the order check as well.
  ShotVideo analysed = full_shot().video[0];
  analysed.fps = 59.94;
  analysed.pose = analysed.swing = true;
  analysed.rotation = 270;
  analysed.analyzed_with = "0.0.6";
  // The values are given by position, so they must follow the order of the fields: id, name, usb,
  // modes, in_use_by, error for a camera.
  CameraListResponse cams{true, {{"usb-1", "Cam", "046d:0825", {"640x480"}, "camera.0", "no modes"}}};
  ShotMetrics metrics{3041, 9.46, 5, 19, Distance::Meters(4.76)};

  // The full shot is listed twice with the same key order, once converted to metric: a conversion
  // may change values but must not add, drop or move a key.
  const std::vector<Sample> corpus = {
      {to_json(full_shot()),
       "shot_number,launch,club,impact,metrics,shot_id,block,turn,club_selected,video,from,card,from_name,golfer_name,"
       "source,flights,path,stroke|launch_speed,launch_azimuth,launch_elevation,backspin_rpm,sidespin_rpm|"
       "club_speed,path,face_angle,club_offset|lateral,vertical|face_to_path,curve|golfer,club,handedness,mode|"
       "camera,position,duration_ms,fps,trigger_offset_ms,impact_offset_ms,complete,dropped|from,flight|"
       "basis,carry_distance,carry_offline|from,flight|basis,model,carry_distance,total_offline,assumed|"
       "total_spin_rpm|flight,ground|stroke_id,shot_id,golfer,hole,stroke_number,outcome,start_position,"
       "end_distance_to_hole"},
      {to_json(full_shot().to_unit_system(brivane::config::UnitSystem::Metric)),
       "shot_number,launch,club,impact,metrics,shot_id,block,turn,club_selected,video,from,card,from_name,golfer_name,"
       "source,flights,path,stroke|launch_speed,launch_azimuth,launch_elevation,backspin_rpm,sidespin_rpm|"
       "club_speed,path,face_angle,club_offset|lateral,vertical|face_to_path,curve|golfer,club,handedness,mode|"
       "camera,position,duration_ms,fps,trigger_offset_ms,impact_offset_ms,complete,dropped|from,flight|"
       "basis,carry_distance,carry_offline|from,flight|basis,model,carry_distance,total_offline,assumed|"
       "total_spin_rpm|flight,ground|stroke_id,shot_id,golfer,hole,stroke_number,outcome,start_position,"
       "end_distance_to_hole"},
      {to_json(minimal), "shot_number"},
      {to_json(analysed),
       "camera,position,duration_ms,fps,trigger_offset_ms,impact_offset_ms,complete,dropped,pose,swing,rotation,"
       "analyzed_with"},
      {to_json(cams), "supported,cameras|id,name,usb,modes,in_use_by,error"},
      {to_json(metrics), "total_spin_rpm,spin_axis,face_to_path,spin_loft,curve"},
      {to_json(full_shot().flights[1]), "from,flight|basis,model,carry_distance,total_offline,assumed|total_spin_rpm"},
  };

  std::vector<std::string> written;
  for (const auto& s : corpus) written.push_back(s.json);
  const auto run = run_python(kCheckScript, written);
  // Python leaves with a non-zero status when an assertion in the script fails, for instance on a
  // shot id of the wrong version. Its output is printed here, as the key orders are then of no
  // use.
  ASSERT_EQ(run.status, 0) << run.output;

  const auto lines = run.lines();
  // Has to stop the test on a mismatch: the loop below indexes `lines` by the size of the corpus
  // and would read past its end.
  ASSERT_EQ(lines.size(), corpus.size()) << run.output;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    EXPECT_EQ(lines[i], corpus[i].key_order) << corpus[i].json;
  }
}

}  // namespace
