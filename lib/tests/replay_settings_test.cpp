// The replay section: reading, writing, checks and the values its users hold.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "brivane/config/replay.hpp"
#include "brivane/testing/settings_roads.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using brivane::config::ReplaySection;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;

using brivane::testing::kNaN;
using brivane::testing::kInf;
// What a section in its default state writes. clip_dir and shot_cards are missing because they are
// left out while unset and while true. The cases compare whole strings, so key order and number
// form count too: the double 4 is written 4.0, while keep_shots is a bare 20.
constexpr const char* kDefaultsWritten = R"({"keep_shots":20,"pre_roll_s":4.0,"post_roll_s":1.5,"start_before_impact_s":2.0})";

// read_and_write turns the text into a section and back into text, or gives "error: " and the
// message when reading fails. One result column can therefore hold both outcomes, and a case that
// reads when it should fail shows up as a plain text difference.
TEST(ReplaySettingsJson, ReadAndWriteBack) {
  struct Case {
    const char* input;
    const char* result;
  };
  const Case cases[] = {
      // The four numbers are always written.
      {R"({})", kDefaultsWritten},
      {R"({"keep_shots":50})", R"({"keep_shots":50,"pre_roll_s":4.0,"post_roll_s":1.5,"start_before_impact_s":2.0})"},
      // Every key, in any order: written in declared order; shot_cards only while false.
      {R"({"shot_cards":false,"clip_dir":"/tmp/clips","start_before_impact_s":1,"post_roll_s":2,"pre_roll_s":3,"keep_shots":7})",
       R"({"keep_shots":7,"pre_roll_s":3.0,"post_roll_s":2.0,"start_before_impact_s":1.0,"clip_dir":"/tmp/clips","shot_cards":false})"},
      {R"({"shot_cards":true})", kDefaultsWritten},
      // An empty clip_dir stays set; null is unset.
      {R"({"clip_dir":""})", R"({"keep_shots":20,"pre_roll_s":4.0,"post_roll_s":1.5,"start_before_impact_s":2.0,"clip_dir":""})"},
      {R"({"clip_dir":null})", kDefaultsWritten},
      // Out-of-range values read and go back as read.
      {R"({"keep_shots":0,"pre_roll_s":-0.5,"post_roll_s":20})",
       R"({"keep_shots":0,"pre_roll_s":-0.5,"post_roll_s":20.0,"start_before_impact_s":2.0})"},
      {R"({"keep_shots":4294967295})", R"({"keep_shots":4294967295,"pre_roll_s":4.0,"post_roll_s":1.5,"start_before_impact_s":2.0})"},
      // Unknown keys are skipped, whatever they hold.
      {R"({"keep":1,"Keep_Shots":[1,{}]})", kDefaultsWritten},
      // Failures.
      {R"({"keep_shots":-1})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"keep_shots":20.0})", "error: invalid type: floating point `20.0`, expected u32"},
      {R"({"keep_shots":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"pre_roll_s":"4"})", R"(error: invalid type: string "4", expected f64)"},
      {R"({"shot_cards":"false"})", R"(error: invalid type: string "false", expected a boolean)"},
      {R"({"clip_dir":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"keep_shots":1,"keep_shots":2})", "error: duplicate field `keep_shots`"},
      {R"(true)", "error: invalid type: boolean `true`, expected struct ReplaySection"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_roads::read_and_write<ReplaySection>(c.input), c.result) << c.input;
  }
}

// JSON has no token for infinity, so it goes out as null, and null read into a double gives NaN.
// The exact value is lost, but the section still differs from the default and error() still
// refuses it, so a bad setting does not turn into a usable one by being saved.
TEST(ReplaySettingsJson, NumbersThatAreNotFiniteSurviveJson) {
  ReplaySection s;
  s.post_roll_s = kInf;
  const std::string written = to_json(s);
  EXPECT_EQ(written, R"({"keep_shots":20,"pre_roll_s":4.0,"post_roll_s":null,"start_before_impact_s":2.0})");
  auto back = from_value<ReplaySection>(Value::parse(written));
  ASSERT_TRUE(back);
  // NaN is unequal to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(back->post_roll_s));
  EXPECT_FALSE(back->is_default());
  EXPECT_EQ(back->error(), "post_roll_s NaN is outside 0 to 10 s");
}

// Values are compared, so assigning 4 over 4.0 still counts as default. An empty clip_dir does
// not, because a set empty text differs from an unset one. The lambda `modified` starts from a
// fresh section on each call, so changes do not add up.
TEST(ReplaySettings, IsDefault) {
  auto modified = [](auto change) {
    ReplaySection s;
    change(s);
    return s.is_default();
  };
  EXPECT_TRUE(ReplaySection{}.is_default());
  auto explicit_defaults = settings_roads::read_and_write<ReplaySection>(
      R"({"keep_shots":20,"pre_roll_s":4,"post_roll_s":1.5,"start_before_impact_s":2,"shot_cards":true})");
  EXPECT_EQ(explicit_defaults, kDefaultsWritten);
  EXPECT_TRUE(modified([](ReplaySection& s) { s.pre_roll_s = 4; }));
  EXPECT_FALSE(modified([](ReplaySection& s) { s.clip_dir = ""; }));
  EXPECT_FALSE(modified([](ReplaySection& s) { s.shot_cards = false; }));
  EXPECT_FALSE(modified([](ReplaySection& s) { s.keep_shots = 21; }));
  EXPECT_FALSE(modified([](ReplaySection& s) { s.start_before_impact_s = kNaN; }));
  // The next double above 1.5: the comparison is exact, with no tolerance.
  EXPECT_FALSE(modified([](ReplaySection& s) { s.post_roll_s = 1.5000000000000002; }));
}

// The bounds belong to the range: 1 and 1000 shots pass, as do 0 and 10 s, and -0.0 passes because
// it equals 0. The order of the tests is keep_shots, pre_roll_s, post_roll_s,
// start_before_impact_s, so {20, 4, 20, 30} names post_roll_s although the start value is out of
// range too.
TEST(ReplaySettings, Error) {
  struct Case {
    std::uint32_t keep_shots;
    double pre, post, start;
    const char* message;  // nullptr: valid
  };
  const Case cases[] = {
      {20, 4, 1.5, 2, nullptr},
      {1, 0, -0.0, 10, nullptr},
      {1000, 10, 10, 0, nullptr},
      {0, 4, 1.5, 2, "keep_shots 0 is outside 1 to 1000"},
      {1001, 4, 1.5, 2, "keep_shots 1001 is outside 1 to 1000"},
      {20, -0.5, 1.5, 2, "pre_roll_s -0.5 is outside 0 to 10 s"},
      {20, 4, 12.5, 2, "post_roll_s 12.5 is outside 0 to 10 s"},
      {20, 4, 1.5, 10.5, "start_before_impact_s 10.5 is outside 0 to 10 s"},
      {20, kNaN, 1.5, 2, "pre_roll_s NaN is outside 0 to 10 s"},
      {20, 4, kInf, 2, "post_roll_s inf is outside 0 to 10 s"},
      {20, 4, 1.5, -kInf, "start_before_impact_s -inf is outside 0 to 10 s"},
      {20, 4, 1.5, -1, "start_before_impact_s -1 is outside 0 to 10 s"},
      // The first failing test only.
      {0, 4, 20, 2, "keep_shots 0 is outside 1 to 1000"},
      {20, 4, 20, 30, "post_roll_s 20 is outside 0 to 10 s"},
  };
  for (const auto& c : cases) {
    ReplaySection s;
    s.keep_shots = c.keep_shots;
    s.pre_roll_s = c.pre;
    s.post_roll_s = c.post;
    s.start_before_impact_s = c.start;
    s.clip_dir = "   ";  // never reported
    s.shot_cards = false;
    // A null message has to become nullopt first, since a std::string cannot be built from a null
    // pointer.
    EXPECT_EQ(s.error(), c.message ? std::optional<std::string>(c.message) : std::nullopt) << c.keep_shots << " " << c.pre << " "
                                                                                            << c.post << " " << c.start;
  }
}

// Finite numbers move to the nearer bound: 12 s gives 10, -1 gives 0, 4294967295 shots give 1000.
// NaN and infinity are not clamped: both rolls then become 0, not their defaults of 4 and 1.5,
// while the start goes back to its default 2.
TEST(ReplaySettings, HeldToRange) {
  struct Case {
    std::uint32_t keep_shots;
    // Serves pre_roll_s and post_roll_s alike, as both are held by the same rule.
    double roll;
    double start;
    std::uint32_t held_keep;
    double held_roll;
    double held_start;
  };
  const Case cases[] = {
      {20, 4, 2, 20, 4, 2},
      {0, -1, -1, 1, 0, 0},
      {1001, 12, 12, 1000, 10, 10},
      {4294967295, kInf, kInf, 1000, 0, 2},
      {1, kNaN, kNaN, 1, 0, 2},
      {1000, 10, 10, 1000, 10, 10},
  };
  for (const auto& c : cases) {
    ReplaySection s;
    s.keep_shots = c.keep_shots;
    s.pre_roll_s = c.roll;
    s.post_roll_s = c.roll;
    s.start_before_impact_s = c.start;
    EXPECT_EQ(s.held_keep_shots(), c.held_keep) << c.keep_shots;
    EXPECT_EQ(s.held_pre_roll_s(), c.held_roll) << c.roll;
    EXPECT_EQ(s.held_post_roll_s(), c.held_roll) << c.roll;
    EXPECT_EQ(s.held_start_before_impact_s(), c.held_start) << c.start;
  }
}

}  // namespace
