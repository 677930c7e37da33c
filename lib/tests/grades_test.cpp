// Grade records: their JSON forms, the two lookups, and an outside JSON
// reader's view of everything the body-tracking records write.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brivane/grades.hpp"
#include "brivane/pose.hpp"
#include "brivane/testing/python.hpp"

namespace {

using namespace brivane::records;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;
using brivane::testing::kKeyOrderWalker;
using brivane::testing::run_python;

// Gives "ok" or the bare message, so that accepted and refused inputs fit in one table. It reads
// through the text route, which is the one that can notice a key given twice.
std::string read_error(const std::string& text) {
  auto r = from_text<MetricGrade>(text);
  return r ? "ok" : r.error().message;
}

// Sets the fields that reading requires and leaves bands, per-shape scores, words and flags at
// their defaults, so the written form holds only the ten required keys.
MetricGrade plain_grade(std::string id, std::string position) {
  MetricGrade g;
  g.id = std::move(id);
  g.position = std::move(position);
  g.value = 31.5;
  g.unit = "degrees";
  g.low = 28.0;
  g.high = 36.0;
  g.z = -0.125;
  g.fit = Fit::Both;
  g.side = Side::On;
  // The value is a float and must be written as 0.8. Widened to double first, it would come out
  // with the extra digits of the nearest float, 0.800000011920929.
  g.confidence = 0.8f;
  return g;
}

// Starts from plain_grade and fills in the rest, so that each key is written. Fit and side are
// replaced as well, so the two expected texts differ there too.
MetricGrade full_grade() {
  MetricGrade g = plain_grade("shoulder_turn", "top");
  g.fade = Band{{80.0, 95.0}};
  g.draw = Band{{85.0, 100.5}};
  g.z_fade = 0.5;
  g.z_draw = -1.0;
  g.fit = Fit::Fade;
  g.side = Side::Low;
  g.direction = "under-turned";
  g.word = "a little short";
  g.proxy_sd = true;
  g.assumed_scale = true;
  g.club_fallback = true;
  g.sex_fallback = true;
  return g;
}

// Must match plain_grade("spine_tilt", "address") exactly. The refusal cases also cut and extend
// this text, so they rely on its flat form, with no comma or brace inside a value.
const char* kPlainText =
    R"({"id":"spine_tilt","position":"address","value":31.5,"unit":"degrees","low":28.0,"high":36.0,)"
    R"("z":-0.125,"fit":"both","side":"on","confidence":0.8})";

// Optional keys sit among the required ones rather than after them: the bands come before z, and
// the flags before confidence, which stays last.
const char* kFullText =
    R"({"id":"shoulder_turn","position":"top","value":31.5,"unit":"degrees","low":28.0,"high":36.0,)"
    R"("fade":[80.0,95.0],"draw":[85.0,100.5],"z":-0.125,"z_fade":0.5,"z_draw":-1.0,"fit":"fade","side":"low",)"
    R"("direction":"under-turned","word":"a little short","proxy_sd":true,"assumed_scale":true,)"
    R"("club_fallback":true,"sex_fallback":true,"confidence":0.8})";

TEST(GradesMetric, WritesInDeclaredOrderLeavingOutWhatIsAbsent) {
  EXPECT_EQ(to_json(plain_grade("spine_tilt", "address")), kPlainText);
  EXPECT_EQ(to_json(full_grade()), kFullText);
  for (const auto* text : {kPlainText, kFullText}) {
    auto back = from_text<MetricGrade>(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(to_json(*back), text);
    // Goes through a parsed JSON value as well. Its objects hold their keys sorted, not in
    // declared order, so equal results show that reading does not depend on key order.
    auto via_value = from_value<MetricGrade>(Value::parse(text));
    ASSERT_TRUE(via_value);
    EXPECT_EQ(*via_value, *back);
  }
}

TEST(GradesMetric, FlagsReadFalseWhenMissingAndAreWrittenOnlyWhenTrue) {
  // Left without its closing brace so that each case can append flags before closing it. The whole
  // numbers also show that 1 is read as a floating-point value and written back as 1.0.
  const std::string base = R"({"id":"a","position":"top","value":1,"unit":"u","low":0,"high":2,"z":0,"fit":"near","side":"high","confidence":1)";
  for (const auto* flags : {"", R"(,"proxy_sd":false)", R"(,"proxy_sd":false,"assumed_scale":false,"club_fallback":false,"sex_fallback":false)"}) {
    auto g = from_text<MetricGrade>(base + flags + "}");
    ASSERT_TRUE(g) << flags;
    EXPECT_FALSE(g->proxy_sd || g->assumed_scale || g->club_fallback || g->sex_fallback) << flags;
    EXPECT_EQ(to_json(*g), R"({"id":"a","position":"top","value":1.0,"unit":"u","low":0.0,"high":2.0,"z":0.0,)"
                           R"("fit":"near","side":"high","confidence":1.0})")
        << flags;
  }
  auto one = from_text<MetricGrade>(base + R"(,"club_fallback":true})");
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->club_fallback);
  // Only the flag that is true appears, between side and confidence; the other three leave no
  // trace.
  EXPECT_NE(to_json(*one).find(R"("side":"high","club_fallback":true,"confidence":1.0})"), std::string::npos);
}

TEST(GradesMetric, WhatReadingRefuses) {
  // Each case takes one key out of a whole grade or changes one.
  struct Case {
    std::string text;
    const char* error;
  };
  // Cuts from the quoted key up to the next comma or brace, taking the comma along. For the last
  // key the comma before it is left over: removing confidence gives "side":"on",} and the last
  // step drops that comma. The key must be in the text, because the search result is used
  // unchecked.
  auto without = [](const std::string& key) {
    std::string t = kPlainText;
    const auto at = t.find("\"" + key + "\":");
    const auto end = t.find_first_of(",}", at);
    t.erase(at, end - at + (t[end] == ',' ? 1 : 0));
    if (t[t.size() - 2] == ',') t.erase(t.size() - 2, 1);
    return t;
  };
  // Copies the text without its final brace, then adds the extra key and closes it again. Naming a
  // key that is already there, such as z, produces the duplicate case.
  auto with = [](const std::string& extra) { return std::string(kPlainText, std::strlen(kPlainText) - 1) + "," + extra + "}"; };
  const Case cases[] = {
      {without("confidence"), "missing field `confidence`"},
      {without("z"), "missing field `z`"},
      {without("id"), "missing field `id`"},
      {without("position"), "missing field `position`"},
      {without("value"), "missing field `value`"},
      {without("unit"), "missing field `unit`"},
      {without("low"), "missing field `low`"},
      {without("high"), "missing field `high`"},
      {without("fit"), "missing field `fit`"},
      {without("side"), "missing field `side`"},
      {with(R"("extra":[1])"), "ok"},
      {with(R"("fade":null,"z_fade":null,"word":null)"), "ok"},
      {with(R"("z":1)"), "duplicate field `z`"},
      {with(R"("fade":[1])"), "invalid length 1, expected an array of length 2"},
      {with(R"("fade":[1,2,3])"), "invalid length 3, expected an array of length 2"},
      {with(R"("draw":{"low":1,"high":2})"), "invalid type: map, expected an array of length 2"},
      {with(R"("proxy_sd":1)"), "invalid type: integer `1`, expected a boolean"},
      {with(R"("proxy_sd":null)"), "invalid type: null, expected a boolean"},
      {with(R"("direction":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","position":"p","value":1,"unit":"u","low":0,"high":2,"z":0,"fit":"inside","side":"on","confidence":1})",
       "unknown variant `inside`, expected one of `both`, `fade`, `draw`, `near`, `far`"},
      {R"({"id":"a","position":"p","value":1,"unit":"u","low":0,"high":2,"z":0,"fit":"far","side":"middle","confidence":1})",
       "unknown variant `middle`, expected one of `low`, `high`, `on`"},
      {R"({"id":"a","position":"p","value":"1","unit":"u","low":0,"high":2,"z":0,"fit":"far","side":"on","confidence":1})",
       R"(invalid type: string "1", expected f64)"},
      {R"({"id":"a","position":"p","value":1,"unit":"u","low":0,"high":2,"z":0,"fit":"far","side":"on","confidence":"1"})",
       R"(invalid type: string "1", expected f32)"},
  };
  // Messages are compared whole, so a change in the wording of the reader's errors shows up here.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// JSON has no form for NaN or infinity, so null stands for both. Reading cannot tell which it was:
// low and high were written from opposite infinities and both come back as NaN.
TEST(GradesMetric, NonFiniteNumbersAreWrittenAsNullAndReadBack) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  MetricGrade g = plain_grade("a", "top");
  g.value = nan;
  g.low = -inf;
  g.high = inf;
  g.z = nan;
  // A NaN inside a band is not the same as a missing band. The band is still written as an array,
  // and its first element reads back as NaN while the band itself stays present.
  g.fade = Band{{nan, 2.0}};
  g.z_fade = nan;
  g.confidence = std::numeric_limits<float>::quiet_NaN();
  const std::string text = to_json(g);
  EXPECT_EQ(text, R"({"id":"a","position":"top","value":null,"unit":"degrees","low":null,"high":null,"fade":[null,2.0],)"
                  R"("z":null,"z_fade":null,"fit":"both","side":"on","confidence":null})");
  // The fields are checked one at a time because NaN is not equal to itself, so comparing whole
  // records would fail even after a correct read.
  for (const bool text_route : {true, false}) {
    auto back = text_route ? from_text<MetricGrade>(text) : from_value<MetricGrade>(Value::parse(text));
    ASSERT_TRUE(back) << back.error().to_string();
    // Required numbers come back as NaN, optional ones as none.
    EXPECT_TRUE(std::isnan(back->value));
    EXPECT_TRUE(std::isnan(back->low));
    EXPECT_TRUE(std::isnan(back->high));
    EXPECT_TRUE(std::isnan(back->z));
    EXPECT_TRUE(std::isnan(back->confidence));
    // The band must be known to be present before the next two lines look inside it.
    ASSERT_TRUE(back->fade);
    EXPECT_TRUE(std::isnan((*back->fade)[0]));
    EXPECT_EQ((*back->fade)[1], 2.0);
    EXPECT_FALSE(back->z_fade);
  }
}

// --- BodyGrades ------------------------------------------------------------------------

BodyGrades sample_grades() {
  // The lookup tests depend on this layout: spine_tilt at two positions, tempo_ratio in both lists
  // at different positions, and backswing only among the tempo measures.
  ReferenceGrades tour;
  tour.reference = ReferenceKind::Tour;
  tour.grades = {plain_grade("spine_tilt", "address"), plain_grade("spine_tilt", "impact"), plain_grade("tempo_ratio", "top")};
  tour.tempo = {plain_grade("tempo_ratio", "swing"), plain_grade("backswing", "swing")};
  tour.tempo[0].value = 3.0;
  tour.grades[1].value = 40.0;
  // Copied after the edits above, so it carries them too. It differs from the first entry only in
  // one value, and having the same kind it shows which of two matching entries a lookup returns.
  ReferenceGrades second_tour = tour;
  second_tour.grades[0].value = 99.0;
  BodyGrades b;
  b.shot_id = "5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f";
  b.camera = "camera.golfer_front";
  b.club_class = ClubClass::MidIron;
  b.sex = Sex::Female;
  b.hand = Handedness::Left;
  b.references = {tour, second_tour};
  return b;
}

TEST(GradesBody, WritesAndReadsWithAndWithoutClubClass) {
  // Sex and hand are not set, so the expected text also fixes their defaults, male and
  // right-handed. The references list is written even when empty, unlike the club class, which is
  // left out.
  BodyGrades bare;
  bare.shot_id = "s1";
  bare.camera = "camera.a";
  EXPECT_EQ(to_json(bare), R"({"shot_id":"s1","camera":"camera.a","sex":"male","hand":"rh","references":[]})");
  // The references key may be missing on reading and then means an empty list, whereas sex and
  // hand have defaults in the record but must be given in the text.
  auto read = from_text<BodyGrades>(R"({"shot_id":"s1","camera":"camera.a","sex":"male","hand":"rh"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, bare);

  const auto full = sample_grades();
  const std::string text = to_json(full);
  // Only the start is compared here, up to the first grade. The grades themselves are covered by
  // the read-back comparison below.
  EXPECT_TRUE(text.starts_with(R"({"shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f","camera":"camera.golfer_front",)"
                               R"("club_class":"mid_iron","sex":"female","hand":"lh","references":[{"reference":"tour","grades":[)"))
      << text;
  auto back = from_text<BodyGrades>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, full);

  // The same rule applies one level down: both lists may be missing when read, and both are
  // written as [].
  auto empty_lists = from_text<ReferenceGrades>(R"({"reference":"amateur"})");
  ASSERT_TRUE(empty_lists);
  EXPECT_TRUE(empty_lists->grades.empty() && empty_lists->tempo.empty());
  EXPECT_EQ(to_json(*empty_lists), R"({"reference":"amateur","grades":[],"tempo":[]})");
}

TEST(GradesBody, WhatReadingRefuses) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The nested cases show that an error inside a list entry refuses the whole record, down to an
  // empty tempo grade reported by its first missing key. The last case shows that a null club
  // class and an unknown key are accepted.
  const Case cases[] = {
      {R"({"camera":"c","sex":"male","hand":"rh"})", "missing field `shot_id`"},
      {R"({"shot_id":"s","sex":"male","hand":"rh"})", "missing field `camera`"},
      {R"({"shot_id":"s","camera":"c","hand":"rh"})", "missing field `sex`"},
      {R"({"shot_id":"s","camera":"c","sex":"male"})", "missing field `hand`"},
      {R"({"shot_id":"s","camera":"c","sex":"male","hand":"rh","club_class":"iron"})",
       "unknown variant `iron`, expected one of `driver`, `mid_iron`, `wedge`"},
      {R"({"shot_id":"s","camera":"c","sex":"other","hand":"rh"})", "unknown variant `other`, expected `male` or `female`"},
      {R"({"shot_id":"s","camera":"c","sex":"male","hand":"RH"})", "unknown variant `RH`, expected `rh` or `lh`"},
      {R"({"shot_id":"s","camera":"c","sex":"male","hand":"rh","references":[{}]})", "missing field `reference`"},
      {R"({"shot_id":"s","camera":"c","sex":"male","hand":"rh","references":[{"reference":"pro"}]})",
       "unknown variant `pro`, expected `tour` or `amateur`"},
      {R"({"shot_id":"s","camera":"c","sex":"male","hand":"rh","references":[{"reference":"tour","tempo":[{}]}]})",
       "missing field `id`"},
      {R"({"shot_id":"s","camera":"c","sex":"male","hand":"rh","hand":"lh"})", "duplicate field `hand`"},
      {R"({"shot_id":"s","camera":"c","sex":"male","hand":"rh","club_class":null,"x":1})", "ok"},
  };
  for (const auto& c : cases) {
    auto r = from_text<BodyGrades>(c.text);
    EXPECT_EQ(r ? "ok" : r.error().message, c.error) << c.text;
  }
}

TEST(GradesLookup, GradeLooksInBodyMetricsThenTempo) {
  const auto b = sample_grades();
  // The expected results are addresses inside b, so b has to stay alive and its lists unchanged
  // until the loop is done.
  const auto& tour = b.references[0];
  struct Case {
    const char* id;
    const char* position;
    const MetricGrade* expected;
  };
  // Both id and position must match exactly, including case. For example, tempo_ratio gives the
  // entry in the body list at "top" and the one in the tempo list at "swing". No match gives a
  // null pointer.
  const Case cases[] = {
      {"spine_tilt", "address", &tour.grades[0]},
      {"spine_tilt", "impact", &tour.grades[1]},
      {"spine_tilt", "top", nullptr},      // the id at another position
      {"backswing", "swing", &tour.tempo[1]},  // only among the tempo measures
      {"tempo_ratio", "top", &tour.grades[2]},
      {"tempo_ratio", "swing", &tour.tempo[0]},
      {"Spine_tilt", "address", nullptr},
      {"", "", nullptr},
  };
  // Compares pointers, not contents, so an equal grade stored elsewhere would not pass.
  for (const auto& c : cases) EXPECT_EQ(tour.grade(c.id, c.position), c.expected) << c.id << " " << c.position;
}

TEST(GradesLookup, ReferenceGivesTheFirstEntryOfItsKind) {
  const auto b = sample_grades();
  // Both entries are of the tour kind, and the address tells the first from the second.
  EXPECT_EQ(b.reference(ReferenceKind::Tour), &b.references[0]);
  EXPECT_EQ(b.reference(ReferenceKind::Amateur), nullptr);
  // The changed copy has its own list, so the expected address below is taken from the copy and
  // not from b.
  BodyGrades both = b;
  both.references[1].reference = ReferenceKind::Amateur;
  EXPECT_EQ(both.reference(ReferenceKind::Amateur), &both.references[1]);
  // The temporary is gone at the end of this statement. That does no harm here because the result
  // is null, but a pointer found this way must not be kept.
  EXPECT_EQ(BodyGrades{}.reference(ReferenceKind::Tour), nullptr);
}

// --- Outside reader ------------------------------------------------------------------------

// Prints every object's keys (depth first, objects separated by "|") and
// refuses the NaN and Infinity tokens that Python's reader would accept.
const std::string kKeyOrderScript = std::string(kKeyOrderWalker) + "print_key_orders(refuse_constants=True)\n";

TEST(GradesOutsideReader, WrittenRecordsAreValidJsonInDeclaredKeyOrder) {
  constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
  // These lists repeat the declared key order by hand. A field that is added, moved or renamed in
  // the record must be changed here as well.
  const std::string grade_keys =
      "id,position,value,unit,low,high,fade,draw,z,z_fade,z_draw,fit,side,direction,word,proxy_sd,assumed_scale,"
      "club_fallback,sex_fallback,confidence";
  const std::string plain_keys = "id,position,value,unit,low,high,z,fit,side,confidence";

  LivePose pose;
  pose.skeleton = "halpe26";
  // Picks numbers whose text could go wrong: NaN, a very small and a very large float that may
  // need an exponent, and negative zero. Each has to reach Python as valid JSON.
  pose.keypoints = {{{1.5f, fnan, 0.25f}}, {{3e-7f, 1e20f, -0.0f}}};
  pose.bbox = BoundingBox{{0.0f, 1.0f, fnan, 3.0f}};
  pose.ms = std::numeric_limits<float>::infinity();
  // The last angle is NaN, yet its key is still expected below: a number that is not finite
  // becomes null and is not left out.
  pose.posture = LivePosture{SwingView::FaceOn, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, fnan};

  BodyTrackingModels models;
  models.state = ModelFilesState::Failed;
  models.model = brivane::config::PoseModel::RtmposeS;
  // The backslash and quotes need escaping, and the ü checks text outside ASCII.
  models.dir = "C:\\models \"ü\"";
  // The size is the largest unsigned 64-bit value, which a writer going through a signed or
  // floating-point type would change or reject.
  models.files = {{"a.onnx", "A", "h", 18446744073709551615ull, false}};
  models.download = ModelDownload{{{"a.onnx", "A", "h", 1, 2}}, 0, 1, 2};
  models.error = "line\nbreak";

  BodyGrades grades = sample_grades();
  // Keeps one reference with one grade in each list, so the expected text has a single group for
  // the full grade and a single group for the plain one.
  grades.references.resize(1);
  grades.references[0].grades = {full_grade()};
  grades.references[0].tempo = {plain_grade("tempo_ratio", "swing")};
  grades.references[0].tempo[0].z = std::nan("");

  struct Sample {
    std::string text;
    std::string key_order;
  };
  // The groups follow nesting, not type: a download is followed by the file entries inside it.
  // Keypoints and boxes are arrays and add no group. The second pose has no box and no posture, so
  // both keys are gone, while its empty keypoints list is still written.
  const std::vector<Sample> corpus = {
      {to_json(pose), "skeleton,keypoints,bbox,ms,posture|view,spine_angle,shoulder_tilt,lead_arm_angle,lead_knee_flex,"
                      "trail_knee_flex,trail_elbow_angle"},
      {to_json(LivePose{"coco17", {}, std::nullopt, 1.0f, std::nullopt}), "skeleton,keypoints,ms"},
      {to_json(models), "state,model,dir,files,download,error|name,label,host,size,present|files,current,done,total|"
                        "name,label,host,done,total"},
      {to_json(grades), "shot_id,camera,club_class,sex,hand,references|reference,grades,tempo|" + grade_keys + "|" +
                            plain_keys},
  };

  std::vector<std::string> written;
  for (const auto& s : corpus) written.push_back(s.text);
  const auto run = run_python(kKeyOrderScript, written);
  ASSERT_EQ(run.status, 0) << run.output;

  const auto lines = run.lines();
  // The loop reads one output line per sample, so a short output must end the test first. Lines
  // beyond the corpus are ignored.
  ASSERT_GE(lines.size(), corpus.size()) << run.output;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    EXPECT_EQ(lines[i], corpus[i].key_order) << corpus[i].text;
  }
}

}  // namespace
