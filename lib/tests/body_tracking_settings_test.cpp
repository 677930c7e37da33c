// The body-tracking section: reading (with the older keys), writing, checks
// and values in effect.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "brivane/config/body_tracking.hpp"
#include "brivane/testing/settings_roads.hpp"

namespace {

using brivane::config::BodyTrackingMode;
using brivane::config::BodyTrackingSection;
using brivane::config::PoseModel;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;

// Covers the body-tracking section from three sides: its JSON, its `error()` and its
// `in_effect()`. Reading accepts numbers outside their ranges and writing gives them back
// unchanged; `error()` then names the first bad one, and `in_effect()` replaces each bad one with
// its default. The JSON table starts from text, while the range table fills the struct directly,
// because JSON cannot carry NaN or infinity. `golfer_height` stands apart: it can be read, but is
// neither written nor kept in the values in effect.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The callback clears the height because the written text never holds it: a section read from that
// text could not equal one that still had its height.
std::string read_and_write(const char* text) {
  return settings_roads::read_and_write<BodyTrackingSection>(text, [](BodyTrackingSection& s) { s.golfer_height.reset(); });
}

TEST(BodyTrackingSettingsJson, ReadAndWriteBack) {
  struct Case {
    const char* input;
    const char* result;
  };
  // Null is accepted for the mode, `enabled`, the height and the two floating-point numbers, but
  // not for the model. In the list form `enabled` stands second, so `[null,true,"rtmpose-s"]` has
  // no mode, takes historical from `enabled`, and then reads the model. 0.30000000000000004 is the
  // next double above 0.3, so a comparison with any tolerance would lose it.
  const Case cases[] = {
      {R"({})", R"({})"},
      // Only what differs from the defaults is written, in declared order.
      {R"({"show_skeleton":false,"detect_every":5,"smoothing":0,"min_score":0.5,"model":"rtmpose-s","mode":"live"})",
       R"({"mode":"live","model":"rtmpose-s","min_score":0.5,"smoothing":0.0,"detect_every":5,"show_skeleton":false})"},
      {R"({"mode":"off","model":"rtmpose-m","min_score":0.3,"smoothing":1,"detect_every":10,"show_skeleton":true})", R"({})"},
      // Exact comparisons with the defaults.
      {R"({"min_score":0.30000000000000004})", R"({"min_score":0.30000000000000004})"},
      {R"({"smoothing":-0.0})", R"({"smoothing":-0.0})"},
      // The older `enabled`: only without `mode`, and never written.
      {R"({"enabled":true})", R"({"mode":"historical"})"},
      {R"({"enabled":true,"mode":"off"})", R"({})"},
      {R"({"mode":"live","enabled":false})", R"({"mode":"live"})"},
      {R"({"enabled":false})", R"({})"},
      {R"({"mode":null,"enabled":true})", R"({"mode":"historical"})"},
      {R"({"mode":null,"enabled":null})", R"({})"},
      // golfer_height reads and is never written.
      {R"({"golfer_height":180,"mode":"live"})", R"({"mode":"live"})"},
      {R"({"golfer_height":null})", R"({})"},
      // A null number is no number: absent, never NaN.
      {R"({"min_score":null,"smoothing":null,"mode":"live"})", R"({"mode":"live"})"},
      {R"({"min_score":null,"smoothing":0.5})", R"({"smoothing":0.5})"},
      // Integers read as the same float; out-of-range numbers go back as read.
      {R"({"min_score":1})", R"({"min_score":1.0})"},
      {R"({"min_score":1.5,"smoothing":20,"detect_every":0})", R"({"min_score":1.5,"smoothing":20.0,"detect_every":0})"},
      {R"({"detect_every":4294967295})", R"({"detect_every":4294967295})"},
      // Unknown keys are skipped, whatever they hold.
      {R"({"Mode":"live","extra":{"a":[1,2]}})", R"({})"},
      // The list form, in the reading order of the keys.
      {R"(["live"])", R"({"mode":"live"})"},
      {R"([null,true,"rtmpose-s"])", R"({"mode":"historical","model":"rtmpose-s"})"},
      // Failures.
      {R"({"mode":"Live"})", "error: unknown variant `Live`, expected one of `off`, `historical`, `live`"},
      {R"({"mode":"LIVE"})", "error: unknown variant `LIVE`, expected one of `off`, `historical`, `live`"},
      {R"({"model":"rtmpose-l"})", "error: unknown variant `rtmpose-l`, expected `rtmpose-m` or `rtmpose-s`"},
      {R"({"model":null})", "error: invalid type: null, expected string or map"},
      {R"({"detect_every":-1})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"detect_every":10.0})", "error: invalid type: floating point `10.0`, expected u32"},
      {R"({"detect_every":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"enabled":"yes"})", R"(error: invalid type: string "yes", expected a boolean)"},
      {R"({"show_skeleton":0})", "error: invalid type: integer `0`, expected a boolean"},
      {R"({"golfer_height":"180"})", R"(error: invalid type: string "180", expected f64)"},
      {R"({"mode":"live","mode":"off"})", "error: duplicate field `mode`"},
      {R"("live")", R"(error: invalid type: string "live", expected struct BodyTrackingRaw)"},
      {R"(null)", "error: invalid type: null, expected struct BodyTrackingRaw"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_and_write(c.input), c.result) << c.input;
  }
}

TEST(BodyTrackingSettingsJson, ReadingKeepsTheGolferHeight) {
  // Reads directly, since the table above compares written text, where a height leaves no trace.
  auto s = from_text<BodyTrackingSection>(R"({"golfer_height":180})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->golfer_height, 180.0);
  // A height alone does not make the section differ from the defaults.
  EXPECT_TRUE(s->is_default());
  EXPECT_EQ(s->in_effect().golfer_height, std::nullopt);
}

TEST(BodyTrackingSettingsJson, NumbersThatAreNotFiniteAreWrittenAsNullAndReadBackAsTheirValuesInEffect) {
  BodyTrackingSection s;
  s.min_score = kNaN;
  s.smoothing = -kInf;
  const std::string written = to_json(s);
  // Both keys are written because neither value equals its default, even though null is all that
  // JSON can hold for them.
  EXPECT_EQ(written, R"({"min_score":null,"smoothing":null})");
  // A null reads as absent: the defaults, which are the values in effect of
  // the numbers written so.
  for (const auto& back : {from_value<BodyTrackingSection>(Value::parse(written)), from_text<BodyTrackingSection>(written)}) {
    ASSERT_TRUE(back);
    // The originals resolve to 0.3 and 1, the same numbers an absent key gives, so saving and
    // loading does not change what is in effect.
    EXPECT_EQ(back->min_score, s.in_effect().min_score);
    EXPECT_EQ(back->smoothing, s.in_effect().smoothing);
    // The section read back passes its check, although the one that was written would not.
    EXPECT_EQ(back->error(), std::nullopt);
  }
}

TEST(BodyTrackingSettings, IsDefault) {
  // Applies one change to a fresh default section, so each line below tests a single field.
  auto modified = [](auto change) {
    BodyTrackingSection s;
    change(s);
    return s.is_default();
  };
  EXPECT_TRUE(BodyTrackingSection{}.is_default());
  EXPECT_TRUE(modified([](BodyTrackingSection& s) { s.golfer_height = 175; }));
  EXPECT_FALSE(modified([](BodyTrackingSection& s) { s.mode = BodyTrackingMode::Historical; }));
  EXPECT_FALSE(modified([](BodyTrackingSection& s) { s.model = PoseModel::RtmposeS; }));
  // NaN compares unequal to everything, so it counts as a change from the default.
  EXPECT_FALSE(modified([](BodyTrackingSection& s) { s.min_score = kNaN; }));
  // The next double above 1, which shows that the comparison is exact.
  EXPECT_FALSE(modified([](BodyTrackingSection& s) { s.smoothing = 1.0000000000000002; }));
  EXPECT_FALSE(modified([](BodyTrackingSection& s) { s.detect_every = 11; }));
  EXPECT_FALSE(modified([](BodyTrackingSection& s) { s.show_skeleton = false; }));
}

TEST(BodyTrackingSettings, ErrorAndValuesInEffect) {
  struct Case {
    double min_score;
    double smoothing;
    std::uint32_t detect_every;
    const char* message;  // nullptr: valid
    double min_score_in_effect;
    double smoothing_in_effect;
    std::uint32_t detect_every_in_effect;
  };
  // The limits themselves are valid: 0 and 1, 0.1 and 10, 1 and 60. Smoothing also allows 0, so
  // 0.05 falls in the gap between off and the lowest frequency. A bad number goes back to its
  // default, not to the nearest limit: 1.5 becomes 0.3, not 1. In the row 0.7, 50, 0 the score is
  // kept while the other two become 1 and 10, though only smoothing is reported.
  const Case cases[] = {
      {0.3, 1.0, 10, nullptr, 0.3, 1.0, 10},
      {0, 0, 1, nullptr, 0, 0, 1},
      {1, -0.0, 60, nullptr, 1, 0, 60},
      {0.5, 0.1, 30, nullptr, 0.5, 0.1, 30},
      {0.5, 10, 30, nullptr, 0.5, 10, 30},
      {1.5, 1, 10, "min_score 1.5 is outside 0 to 1", 0.3, 1, 10},
      {-0.1, 1, 10, "min_score -0.1 is outside 0 to 1", 0.3, 1, 10},
      {kNaN, 1, 10, "min_score NaN is outside 0 to 1", 0.3, 1, 10},
      {kInf, 1, 10, "min_score inf is outside 0 to 1", 0.3, 1, 10},
      {0.3, 0.05, 10, "smoothing 0.05 is neither 0 (off) nor 0.1 to 10 Hz", 0.3, 1, 10},
      {0.3, 20, 10, "smoothing 20 is neither 0 (off) nor 0.1 to 10 Hz", 0.3, 1, 10},
      {0.3, -1, 10, "smoothing -1 is neither 0 (off) nor 0.1 to 10 Hz", 0.3, 1, 10},
      {0.3, kNaN, 10, "smoothing NaN is neither 0 (off) nor 0.1 to 10 Hz", 0.3, 1, 10},
      {0.3, -kInf, 10, "smoothing -inf is neither 0 (off) nor 0.1 to 10 Hz", 0.3, 1, 10},
      {0.3, 1e21, 10, "smoothing 1000000000000000000000 is neither 0 (off) nor 0.1 to 10 Hz", 0.3, 1, 10},
      {0.3, 1, 0, "detect_every 0 is outside 1 to 60", 0.3, 1, 10},
      {0.3, 1, 61, "detect_every 61 is outside 1 to 60", 0.3, 1, 10},
      // Only the first message; each number is resolved by itself.
      {2, 50, 0, "min_score 2 is outside 0 to 1", 0.3, 1, 10},
      {0.7, 50, 0, "smoothing 50 is neither 0 (off) nor 0.1 to 10 Hz", 0.7, 1, 10},
      {2, 0.5, 20, "min_score 2 is outside 0 to 1", 0.3, 0.5, 20},
  };
  for (const auto& c : cases) {
    BodyTrackingSection s;
    // Mode, model and skeleton are set away from their defaults, so the checks below can tell
    // values carried over from values reset.
    s.mode = BodyTrackingMode::Live;
    s.model = PoseModel::RtmposeS;
    s.show_skeleton = false;
    s.golfer_height = 180;
    s.min_score = c.min_score;
    s.smoothing = c.smoothing;
    s.detect_every = c.detect_every;
    // `std::to_string` prints six decimals, which is enough to find the row; the label plays no
    // part in the comparison.
    const std::string label = std::to_string(c.min_score) + " " + std::to_string(c.smoothing) + " " +
                              std::to_string(c.detect_every);
    // A null message stands for a valid row and has to become an empty optional, as no string can
    // be built from a null pointer.
    EXPECT_EQ(s.error(), c.message ? std::optional<std::string>(c.message) : std::nullopt) << label;
    const BodyTrackingSection e = s.in_effect();
    EXPECT_EQ(e.min_score, c.min_score_in_effect) << label;
    // For the -0.0 row this holds with either sign of zero, since the two compare equal.
    EXPECT_EQ(e.smoothing, c.smoothing_in_effect) << label;
    EXPECT_EQ(e.detect_every, c.detect_every_in_effect) << label;
    EXPECT_EQ(e.mode, BodyTrackingMode::Live);
    EXPECT_EQ(e.model, PoseModel::RtmposeS);
    EXPECT_FALSE(e.show_skeleton);
    EXPECT_EQ(e.golfer_height, std::nullopt);
    // Values in effect must themselves pass the check, whatever was stored.
    EXPECT_EQ(e.error(), std::nullopt) << label;
  }
}

}  // namespace
