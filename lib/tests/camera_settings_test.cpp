// Camera sections: reading, writing, checks and values in effect.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "brivane/config/camera.hpp"
#include "brivane/testing/settings_roads.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using brivane::config::CameraSection;
using skelder::json::from_text;
using skelder::json::to_json;

using brivane::testing::kNaN;
using brivane::testing::kInf;

// Covers camera sections from JSON text to the values in effect. Reading checks types and known
// words but not ranges, so an odd number is stored and written back as it came. The range rules
// sit in free functions for latency, rotation and the two angles: one tells whether a value is
// valid, one gives the value in effect, and others build the message. The section's own `error`
// reports the first bad number, under the name its caller passes in.
TEST(CameraSettingsJson, ReadAndWriteBack) {
  struct Case {
    const char* input;
    const char* result;
  };
  // Latency, yaw and pitch are optionals, so a 0 that was set is still written, while a rotation
  // of 0 is left out. Rotation is a u16: 65535 reads and is only caught by the checks, 65536
  // already fails to read, and 90.0 is refused as floating point. In the list form the null in
  // fourth place is the camera name, and keys past the end of the list take their defaults.
  const Case cases[] = {
      // Every key is optional; a missing name is empty, not "Camera".
      {R"({"camera":"test-pattern"})", R"({"name":"","camera":"test-pattern","position":"golfer_front","mode":"auto"})"},
      {R"({})", R"({"name":"","camera":"","position":"golfer_front","mode":"auto"})"},
      // Every key, in any order: written in declared order.
      {R"({"pitch_deg":-5,"yaw_deg":2.5,"rotation_deg":90,"latency_s":0.12,"mode":"1280x720@120","position":"overhead","camera_name":"USB Cam","camera":"usb-1","enabled":false,"name":"Top"})",
       R"({"name":"Top","enabled":false,"camera":"usb-1","camera_name":"USB Cam","position":"overhead","mode":"1280x720@120","latency_s":0.12,"rotation_deg":90,"yaw_deg":2.5,"pitch_deg":-5.0})"},
      // enabled is written only while false; a latency set to 0 stays set.
      {R"({"name":"A","enabled":true,"latency_s":0})", R"({"name":"A","camera":"","position":"golfer_front","mode":"auto","latency_s":0.0})"},
      {R"({"name":"A","rotation_deg":0,"yaw_deg":0,"pitch_deg":-0.0})",
       R"({"name":"A","camera":"","position":"golfer_front","mode":"auto","yaw_deg":0.0,"pitch_deg":-0.0})"},
      // null is unset for the optional values.
      {R"({"name":"A","camera_name":null,"latency_s":null,"yaw_deg":null,"pitch_deg":null})",
       R"({"name":"A","camera":"","position":"golfer_front","mode":"auto"})"},
      // The mode is kept as written; the capture's reader judges it.
      {R"({"mode":" AUTO "})", R"({"name":"","camera":"","position":"golfer_front","mode":" AUTO "})"},
      // Range is not checked while reading; out-of-range values go back as read.
      {R"({"latency_s":20,"rotation_deg":45,"yaw_deg":-40})",
       R"({"name":"","camera":"","position":"golfer_front","mode":"auto","latency_s":20.0,"rotation_deg":45,"yaw_deg":-40.0})"},
      {R"({"rotation_deg":65535})", R"({"name":"","camera":"","position":"golfer_front","mode":"auto","rotation_deg":65535})"},
      // Unknown keys are skipped and gone after writing.
      {R"({"name":"A","Name":"B","fps":{"x":[1]}})", R"({"name":"A","camera":"","position":"golfer_front","mode":"auto"})"},
      // Every position word.
      {R"({"position":"target_line"})", R"({"name":"","camera":"","position":"target_line","mode":"auto"})"},
      {R"({"position":"golfer_back"})", R"({"name":"","camera":"","position":"golfer_back","mode":"auto"})"},
      // The list form, in declared key order.
      {R"(["Front",false,"usb-1",null,"target_line"])",
       R"({"name":"Front","enabled":false,"camera":"usb-1","position":"target_line","mode":"auto"})"},
      // Failures.
      {R"({"rotation_deg":-90})", "error: invalid value: integer `-90`, expected u16"},
      {R"({"rotation_deg":65536})", "error: invalid value: integer `65536`, expected u16"},
      {R"({"rotation_deg":90.0})", "error: invalid type: floating point `90.0`, expected u16"},
      {R"({"position":"Golfer_Front"})",
       "error: unknown variant `Golfer_Front`, expected one of `target_line`, `golfer_front`, `golfer_back`, `overhead`"},
      {R"({"position":"front"})",
       "error: unknown variant `front`, expected one of `target_line`, `golfer_front`, `golfer_back`, `overhead`"},
      {R"({"enabled":"yes"})", R"(error: invalid type: string "yes", expected a boolean)"},
      {R"({"name":null})", "error: invalid type: null, expected a string"},
      {R"({"mode":1})", "error: invalid type: integer `1`, expected a string"},
      {R"({"latency_s":"1"})", R"(error: invalid type: string "1", expected f64)"},
      {R"({"camera":"a","camera":"b"})", "error: duplicate field `camera`"},
      {R"("front")", R"(error: invalid type: string "front", expected struct CameraSection)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_roads::read_and_write<CameraSection>(c.input), c.result) << c.input;
  }
}

TEST(CameraSettingsJson, NewSectionAndReadingDefault) {
  EXPECT_EQ(to_json(CameraSection{}), R"({"name":"Camera","camera":"","position":"golfer_front","mode":"auto"})");
  auto read = from_text<CameraSection>("{}");
  ASSERT_TRUE(read);
  // A section read from `{}` differs from one built in code only in its name, which is empty
  // instead of "Camera". The lines below spell that out by clearing the name.
  EXPECT_EQ(*read, brivane::config::camera_reading_default());
  CameraSection expected;
  expected.name.clear();
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(brivane::config::default_video_mode(), "auto");
  // A JSON writer cannot carry a value that is not finite: it is written as
  // null and reads back as unset, which has the same value in effect.
  CameraSection odd;
  // The optional is set, so the key is written, unlike that of an unset latency.
  odd.latency_s = kNaN;
  EXPECT_EQ(to_json(odd), R"({"name":"Camera","camera":"","position":"golfer_front","mode":"auto","latency_s":null})");
}

// Turns a table's message into the type the error functions return. The null check has to come
// first, because a `std::string` cannot be built from a null pointer.
std::optional<std::string> text(const char* message) {
  return message ? std::optional<std::string>(message) : std::nullopt;
}

// The document's `camera` map: each entry read by the section's own rules.
TEST(CameraSettingsJson, InsideTheCameraMap) {
  using Map = std::map<std::string, CameraSection>;
  // This local hides the helper function of the same name for the rest of the test. One entry has
  // no name and the other a latency above the limit, so both must read without an error.
  const std::string text = R"({"10":{"name":"Side","latency_s":11},"2":{"camera":"test-pattern"}})";
  auto from_text_road = from_text<Map>(text);
  // The same text goes through a parsed `Value` as well, and both roads must give equal maps.
  auto from_value_road = skelder::json::from_value<Map>(skelder::json::Value::parse(text));
  ASSERT_TRUE(from_text_road);
  ASSERT_TRUE(from_value_road);
  EXPECT_EQ(*from_text_road, *from_value_road);
  EXPECT_EQ(from_text_road->at("2").name, "");
  // The section does not know its own key in the map, so the caller passes the prefix for the
  // message.
  EXPECT_EQ(from_text_road->at("10").error("camera.10"), "camera.10: latency_s 11 is outside 0 to 10 s");
  // A repeated key inside one entry fails the whole map, even when both values are the same.
  auto dup = from_text<Map>(R"({"0":{"mode":"auto","mode":"auto"}})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `mode`");
}

TEST(CameraSettingsChecks, Latency) {
  struct Case {
    std::optional<double> value;
    double in_effect;
    const char* message;  // nullptr: valid
  };
  // Both ends of the range are valid, and an unset latency counts as 0. Any other value falls back
  // to 0 rather than to the nearest limit: 11 gives 0, not 10. Messages print the number without
  // an exponent, so -1e-7 appears as -0.0000001.
  const Case cases[] = {
      {std::nullopt, 0.0, nullptr},
      {0.0, 0.0, nullptr},
      {-0.0, 0.0, nullptr},
      {0.25, 0.25, nullptr},
      {10.0, 10.0, nullptr},
      {10.000001, 0.0, "camera.0: latency_s 10.000001 is outside 0 to 10 s"},
      {11.0, 0.0, "camera.0: latency_s 11 is outside 0 to 10 s"},
      {-1.0, 0.0, "camera.0: latency_s -1 is outside 0 to 10 s"},
      {-1e-7, 0.0, "camera.0: latency_s -0.0000001 is outside 0 to 10 s"},
      {1e21, 0.0, "camera.0: latency_s 1000000000000000000000 is outside 0 to 10 s"},
      {kNaN, 0.0, "camera.0: latency_s NaN is outside 0 to 10 s"},
      {kInf, 0.0, "camera.0: latency_s inf is outside 0 to 10 s"},
      {-kInf, 0.0, "camera.0: latency_s -inf is outside 0 to 10 s"},
  };
  for (const auto& c : cases) {
    const std::string label = c.value ? std::to_string(*c.value) : "unset";
    // Whether the row should be valid follows from its message being null, so the table needs no
    // separate flag.
    EXPECT_EQ(brivane::config::latency_valid(c.value), c.message == nullptr) << label;
    EXPECT_EQ(brivane::config::latency_in_effect_s(c.value), c.in_effect) << label;
    EXPECT_EQ(brivane::config::latency_error("camera.0", c.value), text(c.message)) << label;
  }
}

TEST(CameraSettingsChecks, Rotation) {
  // For a valid turn the value in effect is the stored one.
  for (std::uint16_t r : {0, 90, 180, 270}) {
    EXPECT_TRUE(brivane::config::rotation_valid(r)) << r;
    EXPECT_EQ(brivane::config::rotation_in_effect_deg(r), r);
    EXPECT_EQ(brivane::config::rotation_error("camera.0", r), std::nullopt);
  }
  // Nothing is rounded or reduced: 89 and 91 do not become 90, and 360 is refused rather than
  // taken as a full turn. The value in effect is 0 for each of them.
  for (std::uint16_t r : {1, 45, 89, 91, 360, 65535}) {
    EXPECT_FALSE(brivane::config::rotation_valid(r)) << r;
    EXPECT_EQ(brivane::config::rotation_in_effect_deg(r), 0) << r;
    EXPECT_EQ(brivane::config::rotation_error("camera.2", r),
              "camera.2: rotation_deg " + std::to_string(r) + " is not 0, 90, 180 or 270");
  }
}

TEST(CameraSettingsChecks, YawAndPitch) {
  struct Case {
    std::optional<double> value;
    double in_effect;
    const char* yaw;  // nullptr: valid
    const char* pitch;
  };
  // Yaw and pitch share one range and one rule, and differ only in the key named by the message.
  // An angle beyond the range gives 0, not the nearest limit: -40 becomes 0, not -30.
  const Case cases[] = {
      {std::nullopt, 0.0, nullptr, nullptr},
      {-30.0, -30.0, nullptr, nullptr},
      {30.0, 30.0, nullptr, nullptr},
      {-0.0, 0.0, nullptr, nullptr},
      {12.5, 12.5, nullptr, nullptr},
      {30.5, 0.0, "cam: yaw_deg 30.5 is outside -30 to 30", "cam: pitch_deg 30.5 is outside -30 to 30"},
      {-40.0, 0.0, "cam: yaw_deg -40 is outside -30 to 30", "cam: pitch_deg -40 is outside -30 to 30"},
      {kNaN, 0.0, "cam: yaw_deg NaN is outside -30 to 30", "cam: pitch_deg NaN is outside -30 to 30"},
      {-kInf, 0.0, "cam: yaw_deg -inf is outside -30 to 30", "cam: pitch_deg -inf is outside -30 to 30"},
  };
  for (const auto& c : cases) {
    const std::string label = c.value ? std::to_string(*c.value) : "unset";
    // Looking at the yaw message is enough, as each row has either both messages or neither.
    EXPECT_EQ(brivane::config::camera_angle_valid(c.value), c.yaw == nullptr) << label;
    EXPECT_EQ(brivane::config::camera_angle_in_effect_deg(c.value), c.in_effect) << label;
    EXPECT_EQ(brivane::config::yaw_error("cam", c.value), text(c.yaw)) << label;
    EXPECT_EQ(brivane::config::pitch_error("cam", c.value), text(c.pitch)) << label;
  }
}

TEST(CameraSettingsChecks, SectionReportsTheFirstBadValue) {
  CameraSection s;
  EXPECT_EQ(s.error("camera.0"), std::nullopt);
  // All four numbers are made bad at once and then put right one by one, which brings out the
  // order of the checks: latency, rotation, yaw, pitch.
  s.latency_s = 11;
  s.rotation_deg = 45;
  s.yaw_deg = 40;
  s.pitch_deg = -31;
  EXPECT_EQ(s.error("camera.0"), "camera.0: latency_s 11 is outside 0 to 10 s");
  s.latency_s = 0.5;
  EXPECT_EQ(s.error("camera.0"), "camera.0: rotation_deg 45 is not 0, 90, 180 or 270");
  s.rotation_deg = 270;
  EXPECT_EQ(s.error("camera.0"), "camera.0: yaw_deg 40 is outside -30 to 30");
  // Clearing the angle is as good as correcting it, since an unset value is valid.
  s.yaw_deg.reset();
  EXPECT_EQ(s.error("camera.front"), "camera.front: pitch_deg -31 is outside -30 to 30");
  // Exactly -30 is still inside the range, so the section now has nothing to report.
  s.pitch_deg = -30;
  EXPECT_EQ(s.error("camera.0"), std::nullopt);
  // A turned-off section, or one with no camera picked, is still checked
  // only for its numbers.
  s.enabled = false;
  s.camera.clear();
  // The mode text is not judged here, so a word that means nothing leaves the section without an
  // error.
  s.mode = "nonsense";
  EXPECT_EQ(s.error("camera.0"), std::nullopt);
}

TEST(CameraSettingsJson, OutOfRangeValuesReadAndStayStored) {
  // Three values are out of range, yet the reading succeeds; only the latency, checked first, is
  // reported below.
  auto s = from_text<CameraSection>(R"({"latency_s":10.000001,"rotation_deg":360,"pitch_deg":30.5})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->error("camera.0"), "camera.0: latency_s 10.000001 is outside 0 to 10 s");
  EXPECT_EQ(brivane::config::latency_in_effect_s(s->latency_s), 0.0);
  EXPECT_EQ(brivane::config::rotation_in_effect_deg(s->rotation_deg), 0);
  EXPECT_EQ(brivane::config::camera_angle_in_effect_deg(s->pitch_deg), 0.0);
  // Asking for the values in effect leaves the section as it was, so writing it returns the user's
  // own numbers and not the zeros used in their place.
  EXPECT_EQ(to_json(*s),
            R"({"name":"","camera":"","position":"golfer_front","mode":"auto","latency_s":10.000001,"rotation_deg":360,"pitch_deg":30.5})");
}

}  // namespace
