// Clip entries, the operations on a shot's clip list, and the camera list.

#include "brivane/clips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace brivane::records;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;

// Builds an entry that no analysis has touched: pose, swing, rotation and analyzed_with stay at
// their defaults. The list tests rely on this, since an entry whose analysis is forgotten must
// equal a new one from here.
ShotVideo clip(std::string camera, double fps = 60) {
  ShotVideo v;
  v.camera = std::move(camera);
  v.position = CameraPosition::GolferFront;
  v.duration_ms = 5500;
  v.fps = fps;
  v.trigger_offset_ms = 4000;
  v.impact_offset_ms = -20;
  v.complete = true;
  v.dropped = 2;
  return v;
}

// Takes the names in list order, so a single comparison checks both the order and that no camera
// appears twice.
std::vector<std::string> cameras(const ShotVideos& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.camera);
  return out;
}

// The exact text, so key order counts. A whole frame rate still carries its fraction (60.0), and
// the four analysis keys are absent while they hold their defaults.
constexpr const char* kFresh =
    R"({"camera":"cam1","position":"golfer_front","duration_ms":5500,"fps":60.0,"trigger_offset_ms":4000,)"
    R"("impact_offset_ms":-20,"complete":true,"dropped":2})";

TEST(ClipsJson, FreshEntryAndAnalysedEntry) {
  EXPECT_EQ(to_json(clip("cam1")), kFresh);

  ShotVideo v = clip("cam1");
  v.pose = true;
  v.swing = true;
  v.rotation = 90;
  v.analyzed_with = "0.0.6";
  const std::string text = to_json(v);
  // Cuts the closing brace off the fresh text and appends the analysis keys. This works only while
  // those keys are written after `dropped`.
  EXPECT_EQ(text, std::string(kFresh).substr(0, std::string(kFresh).size() - 1) +
                      R"(,"pose":true,"swing":true,"rotation":90,"analyzed_with":"0.0.6"})");
  auto back = from_text<ShotVideo>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
}

// JSON has no NaN or infinity, so both become null and null comes back as NaN. An infinite rate
// therefore does not survive the round trip. The checks use isnan because NaN is unequal even to
// itself.
TEST(ClipsJson, NonFiniteFrameRateWritesNullAndReadsBackAsNaN) {
  for (double fps : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const std::string text = to_json(clip("cam1", fps));
    EXPECT_NE(text.find(R"("fps":null)"), std::string::npos) << text;
    auto t = from_text<ShotVideo>(text);
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_TRUE(std::isnan(t->fps));
    // The same text goes through a parsed value tree as well, so both ways of reading must treat
    // null alike.
    auto v = from_value<ShotVideo>(Value::parse(text));
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_TRUE(std::isnan(v->fps));
  }
}

TEST(ClipsJson, ReadingRules) {
  // Holds every required key except `dropped`, without braces, so that each case can add its own
  // ending.
  const std::string base = R"("camera":"c","position":"overhead","duration_ms":1,"fps":30,"trigger_offset_ms":0,)"
                           R"("impact_offset_ms":0,"complete":false)";
  struct Case {
    std::string input;
    const char* error;  // empty: reads
  };
  // Null for `analyzed_with` counts as absent and the unknown `extra` is skipped. Where several
  // keys are missing, the first in record order is named: `position`, not `duration_ms`. The
  // number cases lie just outside their types: -1 for u32, and 70000 where u16 ends at 65535.
  const Case cases[] = {
      {"{" + base + R"(,"dropped":0})", ""},
      {"{" + base + R"(,"dropped":0,"analyzed_with":null,"extra":[1]})", ""},
      {"{" + base + "}", "missing field `dropped`"},
      {R"({"camera":"c","dropped":0})", "missing field `position`"},
      {"{" + base + R"(,"dropped":0,"dropped":1})", "duplicate field `dropped`"},
      {"{" + base + R"(,"dropped":-1})", "invalid value: integer `-1`, expected u32"},
      {"{" + base + R"(,"dropped":0,"rotation":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"camera":"c","position":"side","duration_ms":1,"fps":30,"trigger_offset_ms":0,"impact_offset_ms":0,"complete":false,"dropped":0})",
       "unknown variant `side`, expected one of `target_line`, `golfer_front`, `golfer_back`, `overhead`"},
      {R"({"camera":"c","position":"overhead","duration_ms":1,"fps":"30","trigger_offset_ms":0,"impact_offset_ms":0,"complete":false,"dropped":0})",
       R"(invalid type: string "30", expected f64)"},
  };
  for (const auto& c : cases) {
    auto r = from_text<ShotVideo>(c.input);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(r) << c.input << ": " << r.error().to_string();
      EXPECT_EQ(r->rotation, 0);
      EXPECT_FALSE(r->pose || r->swing || r->analyzed_with);
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().message, c.error) << c.input;
    }
  }
}

TEST(ClipsList, StampKeepsOneEntryPerCameraInByteOrder) {
  ShotVideos list;
  stamp_video(list, clip("cam2"));
  stamp_video(list, clip("cam10"));
  stamp_video(list, clip("b"));
  stamp_video(list, clip("cam"));
  stamp_video(list, clip("Cam"));
  stamp_video(list, clip("\xc3\xa9"));  // a byte above 0x7f sorts last
  // Bytes compare as unsigned values: `C` (0x43) precedes `b` (0x62), `cam` precedes its own
  // extensions, and `cam10` precedes `cam2` because `1` is less than `2`.
  EXPECT_EQ(cameras(list), (std::vector<std::string>{"Cam", "b", "cam", "cam10", "cam2", "\xc3\xa9"}));

  // Stamping a camera that is already listed replaces its entry where it stands: six names remain,
  // and index 3 now holds the new duration.
  ShotVideo second = clip("cam10");
  second.duration_ms = 99;
  stamp_video(list, second);
  EXPECT_EQ(cameras(list), (std::vector<std::string>{"Cam", "b", "cam", "cam10", "cam2", "\xc3\xa9"}));
  EXPECT_EQ(list[3].duration_ms, 99u);
}

TEST(ClipsList, MarkAndForgetReportChanges) {
  ShotVideos list;
  stamp_video(list, clip("a"));
  stamp_video(list, clip("b"));
  // A copy, not a reference, so the later comparison can show that marking `b` left `a` alone.
  const ShotVideo untouched = list[0];

  // The result tells whether the entry changed, not whether the camera was found. Tracking also
  // fills in the rotation and the analysis version.
  EXPECT_TRUE(mark_video(list, "b", PoseTracked{90}));
  EXPECT_TRUE(list[1].pose);
  EXPECT_EQ(list[1].rotation, 90);
  EXPECT_EQ(list[1].analyzed_with, "0.0.6");
  EXPECT_FALSE(mark_video(list, "b", PoseTracked{90}));
  EXPECT_TRUE(mark_video(list, "b", PoseTracked{180}));  // a new rotation is a change

  EXPECT_TRUE(mark_video(list, "b", SwingAnalyzed{}));
  EXPECT_FALSE(mark_video(list, "b", SwingAnalyzed{}));
  EXPECT_EQ(list[0], untouched);
  // A new track (a forced run) waits for its own report.
  EXPECT_TRUE(mark_video(list, "b", PoseTracked{180}));
  // The rotation was already 180, so the change reported above comes from clearing the swing flag:
  // a swing result belongs to the track it was made from.
  EXPECT_TRUE(list[1].pose);
  EXPECT_FALSE(list[1].swing);
  EXPECT_TRUE(mark_video(list, "b", SwingAnalyzed{}));

  EXPECT_TRUE(forget_analysis(list, "b"));
  // Forgetting resets the four analysis fields and keeps the recorded ones, so the text matches a
  // new entry again.
  EXPECT_EQ(to_json(list[1]), to_json(clip("b")));
  EXPECT_FALSE(forget_analysis(list, "b"));
  EXPECT_FALSE(forget_analysis(list, "a"));  // never analysed

  // A camera without an entry, and an empty list.
  const ShotVideos before = list;
  // A camera without an entry is not added by marking, and the result is the same false as for no
  // change.
  EXPECT_FALSE(mark_video(list, "z", SwingAnalyzed{}));
  EXPECT_FALSE(forget_analysis(list, "z"));
  EXPECT_EQ(list, before);
  ShotVideos empty;
  EXPECT_FALSE(mark_video(empty, "a", PoseTracked{0}));
  EXPECT_FALSE(forget_analysis(empty, "a"));
}

TEST(ClipsList, NaNFrameRateAlwaysCountsAsChanged) {
  ShotVideos list;
  stamp_video(list, clip("a", std::numeric_limits<double>::quiet_NaN()));
  // NaN differs from itself, so an entry compared with its earlier state looks changed even when
  // the mark repeats. Callers cannot take true as proof of new data here.
  EXPECT_TRUE(mark_video(list, "a", SwingAnalyzed{}));
  EXPECT_TRUE(mark_video(list, "a", SwingAnalyzed{}));
  EXPECT_TRUE(forget_analysis(list, "a"));
  EXPECT_TRUE(forget_analysis(list, "a"));
}

TEST(ClipsCameraList, WriteAndRead) {
  CameraListResponse r;
  r.supported = true;
  CameraListEntry full{"usb-1", "Cam One", "046d:0825", {"640x480@30 MJPG", "1280x720@60 YUYV"}, "camera.0", "busy"};
  // Absent optional texts leave their keys out, but an empty mode list is still written as `[]`.
  CameraListEntry bare{"v4l-2", "Cam Two", std::nullopt, {}, std::nullopt, std::nullopt};
  r.cameras = {full, bare};
  const std::string text = to_json(r);
  EXPECT_EQ(text,
            R"({"supported":true,"cameras":[{"id":"usb-1","name":"Cam One","usb":"046d:0825",)"
            R"("modes":["640x480@30 MJPG","1280x720@60 YUYV"],"in_use_by":"camera.0","error":"busy"},)"
            R"({"id":"v4l-2","name":"Cam Two","modes":[]}]})");
  auto back = from_text<CameraListResponse>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);

  // Reading is more lenient than writing: `modes` may be missing and gives an empty list, and a
  // null `usb` is absent.
  auto no_modes = from_text<CameraListEntry>(R"({"id":"a","name":"b","usb":null})");
  ASSERT_TRUE(no_modes);
  EXPECT_TRUE(no_modes->modes.empty());
  EXPECT_FALSE(no_modes->usb);

  EXPECT_EQ(from_text<CameraListEntry>(R"({"name":"b"})").error().message, "missing field `id`");
  // An empty camera list does not stand in for the missing flag, nor the flag for the list: both
  // keys are required.
  EXPECT_EQ(from_text<CameraListResponse>(R"({"cameras":[]})").error().message, "missing field `supported`");
  EXPECT_EQ(from_text<CameraListResponse>(R"({"supported":false})").error().message, "missing field `cameras`");
}

}  // namespace
