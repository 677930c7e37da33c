// Open Connect records: their written form, the strict reader and its
// texts, and the club and hand codes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "openconnect/client/api.hpp"

namespace {

namespace api = brivane::openconnect::client::api;
using skelder::types::Club;
using skelder::types::Handedness;

// Text of a ball record with nothing set. CarryDistance has no key here, because an unset carry is
// left out rather than written as null or 0. Zeros keep their ".0", which matters since the texts
// are compared byte for byte.
constexpr const char* kZeroBall =
    R"({"Speed":0.0,"SpinAxis":0.0,"TotalSpin":0.0,"BackSpin":0.0,"SideSpin":0.0,"HLA":0.0,"VLA":0.0})";
// The two raw strings join into one, so the first must end in its comma with no blank after it.
constexpr const char* kZeroClub =
    R"({"Speed":0.0,"AngleOfAttack":0.0,"FaceToTarget":0.0,"Lie":0.0,"Loft":0.0,"Path":0.0,)"
    R"("SpeedAtImpact":0.0,"VerticalFaceImpact":0.0,"HorizontalFaceImpact":0.0,"ClosureRate":0.0})";

// Compares the whole text, so a renamed, moved or missing key fails here even if the reader would
// still accept it.
TEST(OpenConnectApi, StatusMessagesAreWrittenWholeInKeyOrder) {
  // The first argument is the monitor's readiness, the second the detected ball. Everything else
  // stays at its default, so ShotNumber is 0 and both "contains" flags are false.
  const auto hb = api::GsProMessage::heartbeat_with_readiness(true, true);
  std::string expected = R"({"DeviceID":"Brivane","Units":"Yards","ShotNumber":0,"APIversion":"1","BallData":)";
  expected += kZeroBall;
  expected += R"(,"ClubData":)";
  expected += kZeroClub;
  expected += R"(,"ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,)"
              R"("LaunchMonitorIsReady":true,"LaunchMonitorBallDetected":true,"IsHeartBeat":true}})";
  EXPECT_EQ(api::write_message(hb), expected);

  const auto ready = api::GsProMessage::readiness(false, true);
  EXPECT_FALSE(ready.shot_data_options.is_heart_beat);
  EXPECT_FALSE(ready.shot_data_options.launch_monitor_is_ready);
  EXPECT_TRUE(ready.shot_data_options.launch_monitor_ball_detected);
  // The third argument of status is the heartbeat flag: readiness(false, true) is status(false,
  // true, false).
  EXPECT_EQ(ready, api::GsProMessage::status(false, true, false));

  // Written text reads back to the same record.
  auto back = api::read_message(expected);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, hb);
}

// Covers the two ends of number writing: values that JSON can't express, and values that must not
// lose digits.
TEST(OpenConnectApi, NumbersWrittenShortestNonFiniteAsNull) {
  auto m = api::GsProMessage::readiness(true, false);
  // The largest u32. One more, 4294967296, is refused by the reader in the refusal table below.
  m.shot_number = 4294967295U;
  // JSON has no NaN or infinity, so both come out as null. The writer doesn't fail, but its text
  // can then no longer be read back.
  m.ball_data.speed = std::numeric_limits<double>::quiet_NaN();
  m.ball_data.spin_axis = -std::numeric_limits<double>::infinity();
  m.ball_data.total_spin = 0.1;
  // Takes 17 significant digits. A writer that rounded to fewer would change the value, while 0.1
  // must not grow into a longer form.
  m.ball_data.carry_distance = 164.04199475065616;
  const std::string text = api::write_message(m);
  EXPECT_NE(text.find(R"("ShotNumber":4294967295,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("BallData":{"Speed":null,"SpinAxis":null,"TotalSpin":0.1,)"), std::string::npos) << text;
  // The closing brace is part of the match: a carry that is set comes last in BallData, after VLA.
  EXPECT_NE(text.find(R"("VLA":0.0,"CarryDistance":164.04199475065616})"), std::string::npos) << text;
  // null does not read back as a number.
  EXPECT_FALSE(api::read_message(text));
}

TEST(OpenConnectApi, ResponsesAndPlayer) {
  EXPECT_EQ(api::write_response(api::GsProResponse::ok("Shot received successfully")),
            R"({"Code":200,"Message":"Shot received successfully"})");
  // With neither hand nor club the Player object is still written, but empty. Code and message are
  // the same for every player response here.
  EXPECT_EQ(api::write_response(api::GsProResponse::player(std::nullopt, std::nullopt)),
            R"({"Code":201,"Message":"GSPro Player Information","Player":{}})");
  // The mini driver has no code of its own on the wire and goes out as the driver's DR.
  EXPECT_EQ(api::write_response(api::GsProResponse::player(Handedness::Left, Club::MiniDriver)),
            R"({"Code":201,"Message":"GSPro Player Information","Player":{"Handed":"LH","Club":"DR"}})");
  EXPECT_EQ(api::write_response(api::GsProResponse::player(Handedness::Right, std::nullopt)),
            R"({"Code":201,"Message":"GSPro Player Information","Player":{"Handed":"RH"}})");
  // The smallest i32, written as a subtraction because 2147483648 does not fit an int before the
  // minus is applied.
  api::GsProResponse negative{.code = -2147483647 - 1, .message = "x", .player_info = std::nullopt};
  EXPECT_EQ(api::write_response(negative), R"({"Code":-2147483648,"Message":"x"})");
  EXPECT_EQ(*api::read_response(api::write_response(negative)), negative);
}

// Only DeviceID and ShotNumber are required. Any other field that is absent takes the default of
// its record, and absent strings become empty.
TEST(OpenConnectApi, MessageReaderDefaults) {
  auto m = api::read_message(R"({"DeviceID":"x","ShotNumber":3})");
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(m->device_id, "x");
  EXPECT_EQ(m->shot_number, 3U);
  EXPECT_EQ(m->units, "");
  EXPECT_EQ(m->api_version, "");
  EXPECT_EQ(m->ball_data, api::BallData{});
  EXPECT_EQ(m->club_data, api::ClubData{});
  EXPECT_EQ(m->shot_data_options, api::ShotDataOptions{});

  // Integers read as floating point; null carry is unset; unknown keys skipped.
  auto full = api::read_message(
      R"({"Extra":[1,{"a":null}],"DeviceID":"LM","ShotNumber":7,)"
      R"("BallData":{"Speed":150,"CarryDistance":null,"HLA":-2.5},"ClubData":{"Path":1e1}})");
  // The unknown key holds a nested array with a null in it, so skipping has to pass over a whole
  // value and not just one token.
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->ball_data.speed, 150.0);
  EXPECT_EQ(full->ball_data.hla, -2.5);
  EXPECT_FALSE(full->ball_data.carry_distance);
  // 1e1 is accepted because Path is a floating point field. The same notation is refused for
  // ShotNumber below.
  EXPECT_EQ(full->club_data.path, 10.0);
}

// Pins the exact error texts, which tell a wrong type from a value of the right type that is out
// of range.
TEST(OpenConnectApi, MessageReaderRefusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A number with a fraction or an exponent counts as floating point even when it is whole, so 3e0
  // is reported as `3.0`. By contrast -1 and 4294967296 are integers outside u32 and give "invalid
  // value". A null BallData is refused although an absent one is fine.
  const Case cases[] = {
      {R"({"DeviceID":"x"})", "missing field `ShotNumber`"},
      {R"({"ShotNumber":1})", "missing field `DeviceID`"},
      {R"({"DeviceID":"x","ShotNumber":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"DeviceID":"x","ShotNumber":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"DeviceID":"x","ShotNumber":3e0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"DeviceID":"x","ShotNumber":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"DeviceID":"x","ShotNumber":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"DeviceID":"x","ShotNumber":1,"BallData":null})", "invalid type: null, expected struct BallData"},
      {R"({"DeviceID":"x","ShotNumber":1,"Units":null})", "invalid type: null, expected a string"},
      {R"({"DeviceID":"x","ShotNumber":1,"BallData":{"Speed":null}})", "invalid type: null, expected f64"},
      {R"({"DeviceID":"x","ShotNumber":1,"BallData":{"Speed":"1"}})", R"(invalid type: string "1", expected f64)"},
      {R"({"DeviceID":"x","ShotNumber":1,"ShotDataOptions":{"IsHeartBeat":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"DeviceID":"x","ShotNumber":1,"ShotNumber":2})", "duplicate field `ShotNumber`"},
      {R"({"DeviceID":"x","ShotNumber":1,"ClubData":{"Loft":1,"Loft":2}})", "duplicate field `Loft`"},
      {R"("text")", R"(invalid type: string "text", expected struct GsProMessage)"},
  };
  for (const auto& c : cases) {
    auto r = api::read_message(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
  // Syntax: an unclosed object and text after the object.
  EXPECT_TRUE(api::read_message(R"({"DeviceID":"x","ShotNumber":1)").error().syntax);
  // The first object is complete, but a single message must fill the whole text, so a second one
  // behind it is a syntax error.
  EXPECT_TRUE(api::read_message(R"({"DeviceID":"x","ShotNumber":1}{})").error().syntax);
}

TEST(OpenConnectApi, ResponseReader) {
  // The reader keeps club and hand as the text received, here in lower case. Turning them into
  // enum values is a separate step, done by club_from_code and hand_from_code.
  auto r = api::read_response(R"({"Code":201,"Message":"","Player":{"Club":"i7","Handed":"lh"},"Other":{"x":[]}})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->code, 201);
  EXPECT_EQ(r->message, "");
  ASSERT_TRUE(r->player_info);
  EXPECT_EQ(r->player_info->club, "i7");
  EXPECT_EQ(r->player_info->handed, "lh");
  EXPECT_EQ(api::club_from_code(*r->player_info->club), Club::Iron7);
  EXPECT_EQ(api::hand_from_code(*r->player_info->handed), Handedness::Left);

  auto nulls = api::read_response(R"({"Code":200,"Message":"ok","Player":null})");
  ASSERT_TRUE(nulls);
  // A null Player equals an absent one. A Player object whose hand is null, as in the next case,
  // gives a player record with nothing set.
  EXPECT_FALSE(nulls->player_info);
  auto null_hand = api::read_response(R"({"Code":200,"Message":"ok","Player":{"Handed":null}})");
  ASSERT_TRUE(null_hand);
  EXPECT_EQ(null_hand->player_info, api::PlayerInfo{});

  // The repeated key is an error, so neither the first nor the last value wins.
  EXPECT_EQ(api::read_response(R"({"Code":200,"Code":201,"Message":""})").error().message,
            "duplicate field `Code`");
  EXPECT_EQ(api::read_response(R"({"Message":""})").error().message, "missing field `Code`");
  EXPECT_EQ(api::read_response(R"({"Code":200})").error().message, "missing field `Message`");
  // One above the largest i32, 2147483647.
  EXPECT_EQ(api::read_response(R"({"Code":2147483648,"Message":""})").error().message,
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(api::read_response(R"({"Code":200,"Message":"","Player":{"Club":7}})").error().message,
            "invalid type: integer `7`, expected a string");
}

// Checks the written code of each club, then the looser forms that the reader accepts.
TEST(OpenConnectApi, ClubCodesBothWays) {
  // Every club but the mini driver reads back from its own code.
  for (int i = 0; i < 33; ++i) {
    // Relies on the enum values running from 0 to 32 without a gap.
    const auto club = static_cast<Club>(i);
    const auto code = api::club_to_code(club);
    EXPECT_EQ(code.size(), 2U);
    // DR stands for two clubs and reads back as Driver, so the mini driver is the one club that
    // does not survive the round trip.
    EXPECT_EQ(api::club_from_code(code), club == Club::MiniDriver ? Club::Driver : club) << code;
  }
  EXPECT_EQ(api::club_to_code(Club::Wood2), "W2");
  EXPECT_EQ(api::club_to_code(Club::Hybrid9), "H9");
  EXPECT_EQ(api::club_to_code(Club::Iron1), "I1");
  EXPECT_EQ(api::club_to_code(Club::Putter), "PT");

  struct Case {
    const char* text;
    std::optional<Club> club;
  };
  // Blanks are trimmed at the ends only, so "I 7" fails. Case does not matter, and the digit may
  // come first as in "7I". "md" is read although it is never written, "W1" is not taken for the
  // driver, and a byte that is not valid UTF-8 yields no club.
  const Case cases[] = {
      {" pw ", Club::PitchingWedge},
      {"\t\u00A0w3\u3000", Club::Wood3},  // Unicode blanks trimmed
      {"dr", Club::Driver},
      {"7I", Club::Iron7},  // bus club code
      {"md", Club::MiniDriver},
      {"W1", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"I 7", std::nullopt},
      {"I10", std::nullopt},
      {"\xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(api::club_from_code(c.text), c.club) << c.text;
}

TEST(OpenConnectApi, HandCodes) {
  EXPECT_EQ(api::hand_to_code(Handedness::Right), "RH");
  EXPECT_EQ(api::hand_to_code(Handedness::Left), "LH");
  EXPECT_EQ(api::hand_from_code("RH"), Handedness::Right);
  EXPECT_EQ(api::hand_from_code("rH"), Handedness::Right);
  EXPECT_EQ(api::hand_from_code("Lh"), Handedness::Left);
  // Hand codes are stricter than club codes: case is ignored, but blanks are not trimmed and the
  // length must be exactly two.
  for (const char* bad : {"R", "RHH", " RH", "RH ", "", "HR", "LL"}) {
    EXPECT_FALSE(api::hand_from_code(bad)) << bad;
  }
}

}  // namespace
