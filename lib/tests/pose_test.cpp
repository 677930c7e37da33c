// Live pose and model-state records: their JSON forms, the 32-bit number
// form of a pose, and the non-finite numbers that are written as null.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "brivane/codec_ext.hpp"
#include "brivane/pose.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using namespace brivane::records;
using brivane::codecs::format_f32;
using brivane::config::PoseModel;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;

using brivane::testing::kNaNf;
using brivane::testing::kInff;

// Gives "ok" for text that reads and the bare message for text that does not, without the path or
// place, so a table row needs one string.
template <class T>
std::string read_error(const std::string& text) {
  auto r = from_text<T>(text);
  return r ? "ok" : r.error().message;
}

// --- 32-bit numbers ---------------------------------------------------------------

TEST(PoseNumbers, ShortestFormOfA32BitFloat) {
  struct Case {
    float value;
    const char* text;
  };
  // The digits are the fewest that still name the float. 123456789 is held as 123456792, for which
  // 12345679 is enough, and a zero fills the last place. Plain notation is used from 0.000001 up
  // to 1e12 in these rows, and exponents at 1e-7 and 1e13. The smallest float is about 1.4e-45,
  // but 1e-45 already reads back to it. JSON has no NaN or infinity, hence null.
  const Case cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.0f, "1.0"},
      {-2.5f, "-2.5"},
      {0.1f, "0.1"},  // not the double's 0.10000000149011612
      {0.3f, "0.3"},
      {1920.0f, "1920.0"},
      {123456789.0f, "123456790.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {1.5e13f, "1.5e13"},
      {0.000001f, "0.000001"},
      {0.0000012f, "0.0000012"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {kNaNf, "null"},
      {kInff, "null"},
      {-kInff, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

TEST(PoseNumbers, EveryFormReadsBackToTheSameBitsAndIsNoLongerThanNeeded) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 20000; ++i) {
    // Random bits rather than random numbers reach small and large exponents, both signs and the
    // denormal range. Patterns for NaN and infinity are skipped, as they are written as null.
    const float f = std::bit_cast<float>(bits(rng));
    if (!std::isfinite(f)) continue;
    const std::string text = format_f32(f);
    const float back = std::strtof(text.c_str(), nullptr);
    // Compared as bits because 0.0 == -0.0 would hide a lost sign.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << text;
    // As many significant digits as the shortest round-trip form has.
    char shortest[64];
    // Without a precision, to_chars gives the shortest digits that round-trip, which sets the
    // limit.
    auto r = std::to_chars(shortest, shortest + sizeof shortest, f, std::chars_format::scientific);
    const std::string sci(shortest, r.ptr);
    // Counts significant digits. The sign, the point and the exponent are left out, then zeros at
    // the end and at the front: 123456790.0 gives 1234567900, then 12345679, so 8. Without the
    // trailing step the padding of plain notation would count as digits. One digit is always left,
    // so 0.0 counts as 1.
    auto count_digits = [](std::string_view s) {
      std::string d;
      for (char c : s.substr(0, s.find('e'))) {
        if (c >= '0' && c <= '9') d += c;
      }
      while (d.size() > 1 && d.back() == '0') d.pop_back();
      const auto nz = d.find_first_not_of('0');
      return nz == std::string::npos ? std::size_t{1} : d.size() - nz;
    };
    ASSERT_LE(count_digits(text), count_digits(sci)) << text << " vs " << sci;
    // The value in the JSON form reads as the same float through the reader.
    auto read = from_text<LivePose>(R"({"skeleton":"s","ms":)" + text + "}");
    ASSERT_TRUE(read) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(read->ms), std::bit_cast<std::uint32_t>(f)) << text;
  }
}

TEST(PoseNumbers, NumbersBeyondThe32BitRangeReadAsInfinity) {
  struct Case {
    const char* ms;
    float expected;
  };
  // The largest float is about 3.40282347e38 and 2^128 about 3.40282367e38. The halfway row is an
  // exact tie only once it is a double, which lies a hair above the written digits, so it holds
  // the reader to rounding first to a double and then to a float. 18446744073709551615 is 2^64 -
  // 1, which no float holds, so it becomes 2^64.
  const Case cases[] = {
      {"1e300", kInff},
      {"-1e39", -kInff},
      // Above the largest float but nearer to it than to 2^128.
      {"3.40282356e38", std::numeric_limits<float>::max()},
      // Halfway: the tie goes to the even neighbour, 2^128, which is infinity.
      {"3.4028235677973366e38", kInff},
      {"12", 12.0f},
      {"18446744073709551615", 1.8446744e19f},
  };
  for (const auto& c : cases) {
    auto p = from_text<LivePose>(std::string(R"({"skeleton":"s","ms":)") + c.ms + "}");
    ASSERT_TRUE(p) << c.ms;
    EXPECT_EQ(p->ms, c.expected) << c.ms;
  }
}

// --- LivePose ----------------------------------------------------------------------

LivePose full_pose() {
  LivePose p;
  p.skeleton = "halpe26";
  p.keypoints = {{{640.5f, 360.25f, 0.9f}}, {{0.0f, 12.0f, 0.1f}}};
  p.bbox = BoundingBox{{100.0f, 50.5f, 900.0f, 1000.0f}};
  p.ms = 7.3f;
  // Shoulder tilt and lead arm angle are left absent, so one text shows both written and skipped
  // keys.
  p.posture = LivePosture{SwingView::DownTheLine, 35.5f, std::nullopt, std::nullopt, 20.0f, 22.5f, 170.0f};
  return p;
}

TEST(PoseLive, WritesEveryKeyInOrderAndReadsBack) {
  const LivePose p = full_pose();
  const std::string text = to_json(p);
  EXPECT_EQ(text,
            R"({"skeleton":"halpe26","keypoints":[[640.5,360.25,0.9],[0.0,12.0,0.1]],"bbox":[100.0,50.5,900.0,1000.0],)"
            R"("ms":7.3,"posture":{"view":"down_the_line","spine_angle":35.5,"lead_knee_flex":20.0,)"
            R"("trail_knee_flex":22.5,"trail_elbow_angle":170.0}})");
  auto back = from_text<LivePose>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, p);
  // The same text is read a second way, through a parsed Value, and must give the same record.
  auto via_value = from_value<LivePose>(Value::parse(text));
  ASSERT_TRUE(via_value);
  EXPECT_EQ(*via_value, p);
}

TEST(PoseLive, NobodyFoundAndPartialPostures) {
  struct Case {
    LivePose pose;
    const char* text;
  };
  // An absent box, posture or angle leaves out its key, but keypoints is written as [] when nobody
  // was found. The posture values go by position: spine, shoulder tilt, lead arm, lead knee, trail
  // knee, trail elbow.
  const Case cases[] = {
      {LivePose{"halpe26", {}, std::nullopt, 4.0f, std::nullopt}, R"({"skeleton":"halpe26","keypoints":[],"ms":4.0})"},
      {LivePose{"halpe26", {}, std::nullopt, 4.0f, LivePosture{SwingView::FaceOn, -3.5f, {}, {}, {}, {}, {}}},
       R"({"skeleton":"halpe26","keypoints":[],"ms":4.0,"posture":{"view":"face_on","spine_angle":-3.5}})"},
      // Whichever angles are present are written, whatever the view.
      {LivePose{"halpe26", {}, std::nullopt, 4.0f, LivePosture{SwingView::FaceOn, {}, {}, 179.0f, 15.0f, {}, {}}},
       R"({"skeleton":"halpe26","keypoints":[],"ms":4.0,"posture":{"view":"face_on","lead_arm_angle":179.0,"lead_knee_flex":15.0}})"},
      {LivePose{"halpe26", {}, std::nullopt, 4.0f, LivePosture{SwingView::DownTheLine, {}, 2.0f, {}, {}, {}, {}}},
       R"({"skeleton":"halpe26","keypoints":[],"ms":4.0,"posture":{"view":"down_the_line","shoulder_tilt":2.0}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(c.pose), c.text);
    auto back = from_text<LivePose>(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.pose) << c.text;
  }
}

TEST(PoseLive, WhatReadingFillsInAndWhatItRefuses) {
  struct Case {
    const char* text;
    const char* error;  // "ok" when it reads
  };
  // Only skeleton and ms are needed. A null box or posture reads as absent, while null keypoints
  // is refused: that list may be left out but not be null. Points need exactly 3 numbers and a box
  // exactly 4. Inside a posture that is present, view is needed.
  const Case cases[] = {
      {R"({"skeleton":"halpe26","ms":1})", "ok"},
      {R"({"ms":1,"skeleton":"halpe26","extra":{"a":[1,2]},"fps":30})", "ok"},
      {R"({"skeleton":"halpe26","ms":1,"posture":null,"bbox":null})", "ok"},
      {R"({"skeleton":"halpe26"})", "missing field `ms`"},
      {R"({"ms":1})", "missing field `skeleton`"},
      {R"({"skeleton":"halpe26","ms":1,"ms":2})", "duplicate field `ms`"},
      {R"({"skeleton":"halpe26","ms":"1"})", R"(invalid type: string "1", expected f32)"},
      {R"({"skeleton":"halpe26","ms":1,"keypoints":[[1,2]]})", "invalid length 2, expected an array of length 3"},
      {R"({"skeleton":"halpe26","ms":1,"keypoints":[[1,2,3,4]]})", "invalid length 4, expected an array of length 3"},
      {R"({"skeleton":"halpe26","ms":1,"keypoints":[1,2,3]})", "invalid type: integer `1`, expected an array of length 3"},
      {R"({"skeleton":"halpe26","ms":1,"keypoints":null})", "invalid type: null, expected a sequence"},
      {R"({"skeleton":"halpe26","ms":1,"bbox":[1,2,3]})", "invalid length 3, expected an array of length 4"},
      {R"({"skeleton":"halpe26","ms":1,"posture":{}})", "missing field `view`"},
      {R"({"skeleton":"halpe26","ms":1,"posture":{"view":"side"}})",
       "unknown variant `side`, expected `face_on` or `down_the_line`"},
      {R"({"skeleton":"halpe26","ms":1,"posture":{"view":"face_on","spine_angle":"x"}})",
       R"(invalid type: string "x", expected f32)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<LivePose>(c.text), c.error) << c.text;
    // A parsed value reads the same (it cannot hold a key twice).
    if (std::string_view(c.text).find(R"("ms":1,"ms")") != std::string_view::npos) continue;
    auto v = from_value<LivePose>(Value::parse(c.text));
    EXPECT_EQ(v ? "ok" : v.error().message, c.error) << c.text;
  }
  // A missing keypoints key gives an empty list, the same as nobody found.
  auto empty = from_text<LivePose>(R"({"skeleton":"halpe26","ms":1})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->keypoints.empty());
  EXPECT_FALSE(empty->bbox);
  EXPECT_FALSE(empty->posture);
}

TEST(PoseLive, NonFiniteNumbersAreWrittenAsNullAndReadBack) {
  LivePose p;
  p.skeleton = "halpe26";
  // One bad number does not drop its point: the others in it keep their values and places.
  p.keypoints = {{{kNaNf, 2.0f, 0.5f}}, {{1.0f, -kInff, kNaNf}}};
  p.bbox = BoundingBox{{0.0f, kInff, 2.0f, 3.0f}};
  p.ms = kNaNf;
  p.posture = LivePosture{SwingView::FaceOn, kNaNf, 4.0f, {}, {}, {}, {}};
  const std::string text = to_json(p);
  EXPECT_EQ(text,
            R"({"skeleton":"halpe26","keypoints":[[null,2.0,0.5],[1.0,null,null]],"bbox":[0.0,null,2.0,3.0],)"
            R"("ms":null,"posture":{"view":"face_on","spine_angle":null,"shoulder_tilt":4.0}})");

  for (const bool text_route : {true, false}) {
    auto back = text_route ? from_text<LivePose>(text) : from_value<LivePose>(Value::parse(text));
    ASSERT_TRUE(back) << back.error().to_string();
    // A required number comes back as NaN (the sign of an infinity is lost).
    ASSERT_EQ(back->keypoints.size(), 2u);
    // isnan is needed because NaN is not equal to itself; for the same reason back cannot be
    // compared with p as a whole.
    EXPECT_TRUE(std::isnan(back->keypoints[0][0]));
    EXPECT_EQ(back->keypoints[0][1], 2.0f);
    EXPECT_TRUE(std::isnan(back->keypoints[1][1]));
    EXPECT_TRUE(std::isnan(back->keypoints[1][2]));
    ASSERT_TRUE(back->bbox);
    EXPECT_TRUE(std::isnan((*back->bbox)[1]));
    EXPECT_TRUE(std::isnan(back->ms));
    // An optional angle comes back as not measured.
    ASSERT_TRUE(back->posture);
    // A null angle and a missing one are the same after reading, so the next writing leaves out
    // spine_angle, while ms and the coordinates are null again.
    EXPECT_FALSE(back->posture->spine_angle);
    EXPECT_EQ(back->posture->shoulder_tilt, 4.0f);
    // Written again, it is the same text.
    EXPECT_EQ(to_json(*back), R"({"skeleton":"halpe26","keypoints":[[null,2.0,0.5],[1.0,null,null]],"bbox":[0.0,null,2.0,3.0],)"
                              R"("ms":null,"posture":{"view":"face_on","shoulder_tilt":4.0}})");
  }
}

TEST(PoseLive, TextErrorsCarryTheirPlace) {
  auto r = skelder::json::from_text_tracked<LivePose>("{\"skeleton\":\"s\",\"ms\":1,\n\"keypoints\":[[1,2,3],[1,true,3]]}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "keypoints[1][1]: invalid type: boolean `true`, expected f32 at line 2 column 28");
}

// --- Model files ----------------------------------------------------------------------

BodyTrackingModels downloading_models() {
  BodyTrackingModels m;
  m.state = ModelFilesState::Downloading;
  m.model = PoseModel::RtmposeS;
  m.dir = "/home/g/.local/share/brivane/models";
  // One file is present and one is not. The download below lists just the absent one, so its total
  // is 3600000 and leaves out the 22000000 of the file already there.
  m.files = {{"rtmpose-s.onnx", "Pose model", "models.example.org", 22000000, true},
             {"yolox-nano.onnx", "Person detector", "models.example.org", 3600000, false}};
  m.download = ModelDownload{{{"yolox-nano.onnx", "Person detector", "models.example.org", 1200, 3600000}}, 0, 1200, 3600000};
  m.error = "connection reset";
  return m;
}

TEST(PoseModels, WritesEveryKeyInOrderAndReadsBack) {
  const auto m = downloading_models();
  // state and model are written as their text forms. The files inside download have other keys
  // than the outer ones: done and total in place of size and present.
  const std::string text = to_json(m);
  EXPECT_EQ(text,
            R"({"state":"downloading","model":"rtmpose-s","dir":"/home/g/.local/share/brivane/models","files":[)"
            R"({"name":"rtmpose-s.onnx","label":"Pose model","host":"models.example.org","size":22000000,"present":true},)"
            R"({"name":"yolox-nano.onnx","label":"Person detector","host":"models.example.org","size":3600000,"present":false}],)"
            R"("download":{"files":[{"name":"yolox-nano.onnx","label":"Person detector","host":"models.example.org",)"
            R"("done":1200,"total":3600000}],"current":0,"done":1200,"total":3600000},"error":"connection reset"})");
  auto back = from_text<BodyTrackingModels>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, m);
}

TEST(PoseModels, DownloadAndErrorAreWrittenOnlyWhenPresentWhateverTheState) {
  // model is left unset and comes out as rtmpose-m, its default.
  BodyTrackingModels m;
  m.state = ModelFilesState::Ready;
  m.dir = "models";
  EXPECT_EQ(to_json(m), R"({"state":"ready","model":"rtmpose-m","dir":"models","files":[]})");
  // The writer goes by presence alone, so a download shows up even in the ready state, and an
  // empty one is still written with all its keys.
  m.download = ModelDownload{};
  EXPECT_EQ(to_json(m), R"({"state":"ready","model":"rtmpose-m","dir":"models","files":[],)"
                        R"("download":{"files":[],"current":0,"done":0,"total":0}})");
}

TEST(PoseModels, WhatReadingRefuses) {
  // A complete file entry: it lets the duplicate dir row get past files, so that the repeated key
  // is what fails.
  const std::string file = R"({"name":"a","label":"b","host":"h","size":1,"present":true})";
  struct Case {
    std::string text;
    const char* error;
  };
  // All four main keys are needed, even files, which unlike the keypoints of a pose gets no empty
  // default; download and error may be null. Names of states and models match with their case, so
  // RTMPose-M is refused. Two choices are worded with "or", a longer list with "one of". Sizes and
  // counts are unsigned 64-bit, which rules out -1 and 1.5, and present takes no 1 for true.
  const Case cases[] = {
      {R"({"state":"missing","model":"rtmpose-m","dir":"d","files":[],"other":1})", "ok"},
      {R"({"state":"failed","model":"rtmpose-m","dir":"d","files":[],"download":null,"error":null})", "ok"},
      {R"({"model":"rtmpose-m","dir":"d","files":[]})", "missing field `state`"},
      {R"({"state":"ready","dir":"d","files":[]})", "missing field `model`"},
      {R"({"state":"ready","model":"rtmpose-m","files":[]})", "missing field `dir`"},
      {R"({"state":"ready","model":"rtmpose-m","dir":"d"})", "missing field `files`"},
      {R"({"state":"done","model":"rtmpose-m","dir":"d","files":[]})",
       "unknown variant `done`, expected one of `missing`, `downloading`, `ready`, `failed`"},
      {R"({"state":"ready","model":"rtmpose-l","dir":"d","files":[]})",
       "unknown variant `rtmpose-l`, expected `rtmpose-m` or `rtmpose-s`"},
      {R"({"state":"ready","model":"RTMPose-M","dir":"d","files":[]})",
       "unknown variant `RTMPose-M`, expected `rtmpose-m` or `rtmpose-s`"},
      {R"({"state":"ready","model":"rtmpose-m","dir":"d","files":[{"name":"a","label":"b","host":"h","size":-1,"present":true}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"state":"ready","model":"rtmpose-m","dir":"d","files":[{"name":"a","label":"b","host":"h","size":1}]})",
       "missing field `present`"},
      {R"({"state":"ready","model":"rtmpose-m","dir":"d","files":[{"name":"a","label":"b","host":"h","size":1,"present":1}]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"state":"ready","model":"rtmpose-m","dir":"d","files":[)" + file + R"(],"dir":"e"})", "duplicate field `dir`"},
      {R"({"state":"downloading","model":"rtmpose-m","dir":"d","files":[],"download":{"files":[],"current":0,"done":0}})",
       "missing field `total`"},
      {R"({"state":"downloading","model":"rtmpose-m","dir":"d","files":[],"download":{"files":[{"name":"a","label":"b","host":"h","done":1}],"current":0,"done":0,"total":0}})",
       "missing field `total`"},
      {R"({"state":"downloading","model":"rtmpose-m","dir":"d","files":[],"download":{"files":[],"current":0,"done":1.5,"total":0}})",
       "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<BodyTrackingModels>(c.text), c.error) << c.text;
}

TEST(PoseModels, MissingListsTheAbsentFilesThemselvesInOrder) {
  auto m = downloading_models();
  // Added before missing() is called: push_back may move the elements and would leave the returned
  // references dangling.
  m.files.push_back({"extra.bin", "Extra", "h", 1, false});
  const auto missing = m.missing();
  ASSERT_EQ(missing.size(), 2u);
  // Addresses are compared because the result refers to the elements of m.files and holds no
  // copies; m has to outlive it.
  EXPECT_EQ(&missing[0].get(), &m.files[1]);
  EXPECT_EQ(&missing[1].get(), &m.files[2]);

  // The list taken earlier does not shrink when its files turn present, so missing() has to be
  // called again.
  for (auto& f : m.files) f.present = true;
  EXPECT_TRUE(m.missing().empty());
  // The temporary has no files, so nothing in the result points into it.
  EXPECT_TRUE(BodyTrackingModels{}.missing().empty());
}

}  // namespace
