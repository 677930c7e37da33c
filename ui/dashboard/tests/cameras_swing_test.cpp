// The shot camera pane: the player, the tempo and body values, each
// camera's metrics table with its grade colours and tooltips, the notes box
// beside or below, the no-swing line and the yaw warning.
#include <gtest/gtest.h>

#include "brivane/ui/cameras/shot_pane.hpp"

#include "brivane/dashboard/cameras/notes.hpp"
#include "brivane/dashboard/cameras/shot_pane.hpp"
#include "brivane/dashboard/cameras/swing.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;
constexpr std::uint64_t kS = 1'000'000'000;
constexpr ImU32 kFar = theme::rgb(0xF35B63);
constexpr ImU32 kNear = theme::rgb(0xF7C948);

harlen::sidecar::Sidecar index_of() {
  harlen::sidecar::Sidecar s;
  s.start_ns = 10 * kS;
  s.impact_ns = 3 * kS;
  s.width = 32;
  s.height = 18;
  for (std::uint64_t i = 0; i < 100; ++i) s.frames.push_back({i * 50'000'000, i * 1000, 1000});
  return s;
}

// A face-on swing: hip turn 44° at the top, the hip sway at the shown frame
// (from 1 s into the clip on, where playback starts).
records::SwingReportFile face_on_report() {
  records::SwingReportFile r;
  r.view = records::SwingView::FaceOn;
  r.events.impact_source = records::SwingImpactSource::Refined;
  r.tempo = records::SwingTempo{900'000'000, 300'000'000, 3.0};
  records::SwingMetric turn{"hip_turn", "degrees", {}, std::nullopt};
  turn.values.address = 2;
  turn.values.top = 44;
  records::SwingMetric sway{"hip_sway", "torso", {}, std::nullopt};
  sway.values.top = -0.05;
  r.metrics = {turn, sway};
  r.series.t_ns = {0, kS, 2 * kS, 3 * kS};
  r.series.metrics = {{"hip_sway", "torso", {0.0, -0.08, -0.08, -0.08}}};
  return r;
}

records::MetricGrade grade(std::string id, std::string position, records::Fit fit, double value) {
  records::MetricGrade g;
  g.id = std::move(id);
  g.position = std::move(position);
  g.unit = "degrees";
  g.value = value;
  g.low = 38;
  g.high = 42;
  g.fit = fit;
  return g;
}

records::BodyGrades grades() {
  records::ReferenceGrades tour;
  tour.reference = records::ReferenceKind::Tour;
  auto turn = grade("hip_turn", "top", records::Fit::Far, 44);
  turn.word = "more open";
  tour.grades = {turn, grade("hip_turn", "address", records::Fit::Both, 2)};
  tour.tempo = {grade("tempo_ratio", "swing", records::Fit::Near, 3)};
  records::BodyGrades g;
  g.references = {tour};
  return g;
}

records::ShotVideo clip(std::string camera) {
  records::ShotVideo v;
  v.camera = std::move(camera);
  v.position = config::CameraPosition::GolferFront;
  v.pose = v.swing = true;
  return v;
}

struct ShotCameras : testing::DashFixture {
  ShotCameras() { d.set_bare(false); }

  void shot(std::vector<std::string> cameras, double yaw) {
    config::BrivaneConfig doc;
    config::CameraSection front;
    front.position = config::CameraPosition::GolferFront;
    front.yaw_deg = yaw;
    doc.camera.emplace("0", front);
    doc.body_tracking.mode = config::BodyTrackingMode::Historical;
    load(doc);
    ui::ShotRow row;
    row.key = "mevo.0";
    row.shot_id = "s1";
    row.shot_number = 3;
    for (auto& c : cameras) row.video.push_back(clip(c));
    app->rows = {row};
    app->rows_changed();
    ui::shots::keep_shot_replay(*app, 0);
  }
  void answer(const std::string& camera, records::SwingReportFile report, bool graded) {
    auto& view = *app->shot_replay;
    view.reply(ui::net::ClipSidecar{camera, view.generation, index_of()});
    view.reply(ui::net::ClipSwing{camera, view.generation, std::move(report)});
    if (graded) view.reply(ui::net::ClipGrades{camera, view.generation, grades()});
  }
  void pane(float budget) {
    draw([this, budget] { cameras::render_shot_cameras(*app, budget); });
    d.frame();  // tooltips and sizes settle
  }
};

TEST_F(ShotCameras, TableTilesTooltipsAndNotesBesideTheTable) {
  d.set_display_size(ImVec2(1800, 800));
  shot({"camera.0"}, 8);
  answer("camera.0", face_on_report(), true);
  // One column 533 wide at the pane's left; beside it the table, 947 wide
  // (six positions), and the notes.
  pane(300);

  EXPECT_TRUE(has("Camera 8\u00B0 off square: one-camera turn and sway are approximate"));
  ASSERT_TRUE(has("swing-metrics camera.0"));
  EXPECT_TRUE(has("ADDRESS") && has("LEAD ARM BACK") && has("FINISH"));
  ASSERT_TRUE(has("timeline"));
  EXPECT_NEAR(item("timeline").rect.GetWidth(), 533, 1);
  EXPECT_GT(item("swing-metrics camera.0").rect.Min.x, item("timeline").rect.Max.x);
  EXPECT_GT(item("Tempo: 3.0 : 1").rect.Min.x, item("timeline").rect.Max.x);
  const auto& top = item("Hip turn at Top: 44\u00B0");
  EXPECT_TRUE(d.drew_colour(kFar, top.rect));
  EXPECT_TRUE(d.drew_colour(theme::rgb(0x40C8D2), item("Hip turn at Address: 2\u00B0").rect));
  // The sign word stands in the cell; an ungraded cell stays white.
  const auto& sway = item("Hip sway at Top: 5% torso Away");
  EXPECT_TRUE(d.drew_colour(theme::TEXT, sway.rect));
  EXPECT_TRUE(has("Hip sway at Impact: \u2014"));

  // The tempo tiles and the body values at the shown frame.
  const auto& tempo = item("Tempo: 3.0 : 1");
  EXPECT_TRUE(d.drew_colour(kNear, tempo.rect));
  EXPECT_TRUE(has("Backswing: 900 ms"));
  EXPECT_TRUE(has("Hip sway: 8% torso Away"));
  EXPECT_TRUE(has("Side bend: \u2014"));

  // Notes: tempo first, then the top; the address grade is inside its band.
  const auto& box = item("notes-box");
  const auto& table = item("swing-metrics camera.0");
  EXPECT_GT(box.rect.Min.x, table.rect.Max.x);
  EXPECT_LT(box.rect.Min.y, table.rect.Max.y);
  EXPECT_TRUE(has("notes/TEMPO") && has("notes/Tempo \u2014 3.0 : 1"));
  EXPECT_TRUE(has("notes/TOP") && has("notes/Hip turn \u2014 more open"));
  EXPECT_FALSE(has("notes/ADDRESS"));
  EXPECT_LT(item("notes/TEMPO").rect.Min.y, item("notes/TOP").rect.Min.y);

  ASSERT_TRUE(d.hover("Hip turn at Top: 44\u00B0"));
  d.frame();
  EXPECT_TRUE(tooltip_shows("Tour 38\u201342\u00B0 \u00B7 44\u00B0 Open \u00B7 more open"));
}

// A camera turned after its clip was analysed: the clip is tracked again,
// and until its new report comes its column says so where its table was
// (the old analysis, made at the old rotation, is gone).
TEST_F(ShotCameras, AClipTrackedAgainSaysSoUntilItsNewReportComes) {
  const std::string retracking(ui::cameras::kRetrackingText);
  shot({"camera.0"}, 0);
  answer("camera.0", face_on_report(), true);
  pane(300);
  ASSERT_TRUE(has("swing-metrics camera.0"));
  EXPECT_FALSE(has(retracking));

  config::BrivaneConfig turned = *app->form.saved();
  turned.camera.at("0").rotation_deg = 90;
  app->form.load_from(turned);
  ui::shots::retrack_clips(*app, 0);
  pane(300);
  EXPECT_TRUE(has(retracking));
  EXPECT_FALSE(has("swing-metrics camera.0"));

  answer("camera.0", face_on_report(), true);
  pane(300);
  EXPECT_FALSE(has(retracking));
  EXPECT_TRUE(has("swing-metrics camera.0"));
}

TEST_F(ShotCameras, NotesGoBelowWhenTheyDoNotFitAndAClipWithoutASwingSaysSo) {
  d.set_display_size(ImVec2(800, 800));
  shot({"camera.0", "camera.1"}, 4.9);
  answer("camera.0", face_on_report(), true);
  auto given = face_on_report();
  given.events.impact_source = records::SwingImpactSource::Given;
  answer("camera.1", given, false);
  pane(600);

  EXPECT_FALSE(has("Camera 5\u00B0 off square: one-camera turn and sway are approximate"));
  EXPECT_TRUE(has("No swing found in this clip"));
  const auto& table = item("swing-metrics camera.0");
  const auto& box = item("notes-box");
  EXPECT_GT(box.rect.Min.y, table.rect.Max.y);
  EXPECT_FLOAT_EQ(box.rect.Min.x, table.rect.Min.x);
  // The tiles and the notes span both columns.
  EXPECT_NEAR(item("Tempo: 3.0 : 1").rect.Min.x, table.rect.Min.x, 0.5f);
  EXPECT_GT(box.rect.GetWidth(), 2 * table.rect.GetWidth());
}

TEST_F(ShotCameras, ThePhoneLayoutStacksTheTablesUnderTheFullWidthPlayer) {
  d.set_display_size(ImVec2(390, 2400));  // tall enough to show everything
  app->narrow = true;
  shot({"camera.0", "camera.1"}, 0);
  answer("camera.0", face_on_report(), true);
  answer("camera.1", face_on_report(), false);
  pane(300);
  const auto& a = item("swing-metrics camera.0");
  const auto& b = item("swing-metrics camera.1");
  EXPECT_FLOAT_EQ(a.rect.Min.x, b.rect.Min.x);
  EXPECT_GT(b.rect.Min.y, a.rect.Max.y);
  EXPECT_NEAR(a.rect.GetWidth(), 374, 1);  // the pane's width, whatever the height budget
  EXPECT_GT(item("notes-box").rect.Min.y, b.rect.Max.y);
}

TEST_F(ShotCameras, AllWithinWhenEveryGradeIsInsideAndNothingBeforeAReport) {
  shot({"camera.0"}, 0);
  pane(300);
  EXPECT_FALSE(has("notes-box"));
  EXPECT_FALSE(has("Tempo: \u2014"));  // no swing yet: no tiles
  auto inside = grades();
  for (auto& g : inside.references[0].grades) g.fit = records::Fit::Both;
  inside.references[0].tempo[0].fit = records::Fit::Draw;
  auto& view = *app->shot_replay;
  answer("camera.0", face_on_report(), false);
  view.reply(ui::net::ClipGrades{"camera.0", view.generation, inside});
  app->reference = ui::Reference::Tour;
  pane(300);
  EXPECT_TRUE(has("notes/All measurements within the tour range"));
  // The amateur reference has no grades here: nothing graded, no notes.
  app->reference = ui::Reference::Amateur;
  pane(300);
  EXPECT_FALSE(has("notes-box"));
}

}  // namespace
}  // namespace brivane::dashboard
