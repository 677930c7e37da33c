// The shot camera pane's model: value texts and words, grades, band tips,
// metric rows, tempo and frame values, notes, layout, yaw warnings and the
// clips due for tracking again.
#include <gtest/gtest.h>

#include <tuple>

#include "app_fixture.hpp"
#include "brivane/config/root.hpp"
#include "brivane/ui/cameras/notes.hpp"
#include "brivane/ui/cameras/shot_pane.hpp"
#include "brivane/ui/cameras/swing.hpp"
#include "brivane/ui/page_frame.hpp"

namespace brivane::ui::cameras {
namespace {

using records::Fit;

// Builds a grade with the fixed band 38 to 45 degrees. The unit stays degrees for tempo and sway
// ids too, so tests of those read only the fit, the word and the colour.
records::MetricGrade grade(std::string id, Fit fit, std::string position = "top", double value = 0) {
  records::MetricGrade g;
  g.id = std::move(id);
  g.position = std::move(position);
  g.fit = fit;
  g.value = value;
  g.unit = "degrees";
  g.low = 38;
  g.high = 45;
  return g;
}

// Swing keeps a pointer to its report, so a test holds each report in a named variable that
// outlives the swings built from it.
records::SwingReportFile report(records::SwingView view, std::optional<records::SwingTempo> tempo = std::nullopt) {
  records::SwingReportFile r;
  r.view = view;
  r.tempo = tempo;
  return r;
}

// Grades the ratio alone, which leaves the backswing and downswing tiles without a grade.
records::ReferenceGrades tempo_grades(Fit fit) {
  records::ReferenceGrades g;
  g.tempo.push_back(grade("tempo_ratio", fit, "swing"));
  return g;
}

TEST(SwingTexts, ValuesUnitsAndSignWords) {
  struct Case {
    const char* id;
    const char* unit;
    double value;
    std::optional<double> cm;
    bool imperial;
    WrittenValue want;
  };
  // A known length in centimetres replaces the share of the torso, and only then does the imperial
  // flag matter: 12.7 / 2.54 = 5.0 in. Sway, head height and hip depth move their sign into a
  // word, so -0.05 reads 5% Away. At -0.004 the share rounds to 0% and the word goes too. Shoulder
  // tilt has no such words and keeps its minus.
  const std::vector<Case> cases{
      {"stance_width", "torso", 0.0712, std::nullopt, true, {"7% torso"}},
      {"stance_width", "torso", 0.0712, 12.7, true, {"5.0 in"}},
      {"stance_width", "torso", 0.0712, 12.7, false, {"12.7 cm"}},
      {"hip_sway", "torso", -0.05, std::nullopt, false, {"5% torso", "Away"}},
      {"hip_sway", "torso", -0.05, -2.5, false, {"2.5 cm", "Away"}},
      {"hip_sway", "torso", -0.05, -2.5, true, {"1.0 in", "Away"}},
      {"hip_sway", "torso", -0.004, std::nullopt, false, {"0% torso"}},
      {"head_vertical", "torso", 0.2, std::nullopt, false, {"20% torso", "Up"}},
      {"early_extension", "torso", -0.1, std::nullopt, false, {"10% torso", "Back"}},
      {"shoulder_tilt", "degrees", -3.4, std::nullopt, false, {"-3\u00B0"}},
      {"hip_width_proxy", "ratio", 1.234, std::nullopt, false, {"1.23"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(metric_shown(c.id, c.unit, c.value, c.cm, c.imperial), c.want) << c.id << " " << c.value;
  }
  // A null the report read as NaN is a missing value, never "nan".
  EXPECT_EQ(metric_shown("hip_turn", "degrees", std::nan(""), std::nullopt, false), WrittenValue{});
  // A NaN length counts as missing and doesn't fall back to the torso share, which would have read
  // 10%.
  EXPECT_EQ(metric_shown("hip_sway", "torso", 0.1, std::nan(""), false), WrittenValue{});
  EXPECT_EQ(metric_label("early_extension"), "Hip depth");
  EXPECT_EQ(metric_label("hip_width_proxy"), "Hip width proxy");
}

TEST(SwingTexts, PositionsByWidthAndHeadingLines) {
  // One unit below 560 the table drops positions 1 and 3. The numbers are indexes into the full
  // list of six, not column numbers.
  EXPECT_EQ(shown_positions(559), (std::vector<std::size_t>{0, 2, 4, 5}));
  EXPECT_EQ(shown_positions(560), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  const auto width = [](std::string_view t) { return 7.0f * static_cast<float>(t.size()); };
  // At 7 per character the whole heading is 91 wide, over 80, while LEAD ARM takes 56. A single
  // word wider than the column, such as ADDRESS, stays whole.
  EXPECT_EQ(heading_lines("Lead arm back", 80, width), (std::vector<std::string>{"LEAD ARM", "BACK"}));
  EXPECT_EQ(heading_lines("Lead arm back", 100, width), (std::vector<std::string>{"LEAD ARM BACK"}));
  EXPECT_EQ(heading_lines("Address", 10, width), (std::vector<std::string>{"ADDRESS"}));
  const auto narrow = table_columns(400, 4), wide = table_columns(1000, 6);
  // The label takes 108 of 400 and the four cells share the other 292, 73 each. In a wide table
  // the label stops at 220, and in a narrow one it doesn't go under 100.
  EXPECT_FLOAT_EQ(narrow.label, 108);
  EXPECT_FLOAT_EQ(narrow.cell, 73);
  EXPECT_FLOAT_EQ(wide.label, 220);
  EXPECT_FLOAT_EQ(table_columns(200, 4).label, 100);
}

TEST(SwingGrades, GradedWordsColoursAndTips) {
  // The open or closed word follows the sign of the grade's own value, not the value passed in.
  // Here that is 0, so 44° comes without a word; with 44 in the grade further down, the same call
  // gives Open.
  const auto open = grade("hip_turn", Fit::Fade, "top", 0);
  EXPECT_EQ(graded_shown("hip_turn", "degrees", 44, std::nullopt, false, &open), (WrittenValue{"44\u00B0", {}, 0x78AAFF}));
  const auto closed = grade("shoulder_turn", Fit::Far, "top", -80);
  EXPECT_EQ(graded_shown("shoulder_turn", "degrees", -80, std::nullopt, false, &closed).word, "Closed");
  // Shoulder tilt has no sign words, so its word comes from the direction of the grade, and only
  // while the value is outside the band: with Fit::Both it disappears.
  auto tilt = grade("shoulder_tilt", Fit::Near);
  tilt.direction = "toward_ball";
  EXPECT_EQ(graded_shown("shoulder_tilt", "degrees", 9, std::nullopt, false, &tilt).word, "Toward ball");
  tilt.fit = Fit::Both;
  EXPECT_EQ(graded_shown("shoulder_tilt", "degrees", 9, std::nullopt, false, &tilt).word, std::nullopt);
  // A signed metric keeps its sign word.
  auto sway = grade("hip_sway", Fit::Near);
  sway.direction = "more";
  EXPECT_EQ(graded_shown("hip_sway", "torso", -0.05, std::nullopt, false, &sway).word, "Away");

  EXPECT_EQ(band_text(2, 3, "inches", true), "2.0\u20133.0 in");
  // Bands in inches are converted for metric display: 2 x 2.54 = 5.08 and 3 x 2.54 = 7.62, shown
  // with one decimal. Seconds keep two decimals and ratios one.
  EXPECT_EQ(band_text(2, 3, "inches", false), "5.1\u20137.6 cm");
  EXPECT_EQ(band_text(0.8, 1.2, "seconds", false), "0.80\u20131.20 s");
  EXPECT_EQ(band_text(0.8, 1.26, "ratio", false), "0.8\u20131.3");

  auto turn = grade("hip_turn", Fit::Fade, "top", 44);
  turn.word = "more open: fade side";
  const WrittenValue shown = graded_shown("hip_turn", "degrees", 44, std::nullopt, false, &turn);
  // The tip joins the band, the written value and the grade's own word with middle dots; a part
  // that is absent leaves no empty dot behind.
  EXPECT_EQ(band_tip(records::ReferenceKind::Tour, turn, shown, false),
            "Tour 38\u201345\u00B0 \u00B7 44\u00B0 Open \u00B7 more open: fade side");
  // With a fade band set, the tip names that band and its limits, 40 to 50, in place of the 38 to
  // 45 in low and high.
  turn.fade = records::Band{40, 50};
  turn.word.reset();
  EXPECT_EQ(band_tip(records::ReferenceKind::Amateur, turn, shown, false),
            "Amateur \u00B7 fade 40\u201350\u00B0 \u00B7 44\u00B0 Open");
}

TEST(SwingRows, CellsPerShownPositionAndRowsWithValuesOnly) {
  records::SwingReportFile r;
  records::SwingMetric turn{"hip_turn", "degrees", {}, std::nullopt};
  turn.values.top = 44;
  turn.values.arm_parallel_back = 20;  // not shown at four positions
  records::SwingMetric only_back{"shoulder_turn", "degrees", {}, std::nullopt};
  only_back.values.arm_parallel_back = 30;
  // The metrics are copied here, so their values have to be filled in before this line.
  r.metrics = {turn, only_back};
  records::ReferenceGrades g;
  g.grades.push_back(grade("hip_turn", Fit::Far, "top", 44));
  // A width of 400 shows positions 0, 2, 4 and 5, so cell 1 is the top. shoulder_turn has a value
  // only at arm_parallel_back, which isn't among them, and its row is left out; at 600 it comes
  // back.
  const auto rows = metric_rows(r, &g, shown_positions(400), false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "Hip turn");
  ASSERT_EQ(rows[0].cells.size(), 4u);
  EXPECT_FALSE(rows[0].cells[0].grade);
  EXPECT_EQ(rows[0].cells[0].shown, WrittenValue{});
  // `shown` carries the text and the grade's colour, while the word Open is found only in
  // `graded`.
  EXPECT_EQ(rows[0].cells[1].shown, (WrittenValue{"44\u00B0", {}, 0xF35B63}));
  EXPECT_EQ(rows[0].cells[1].graded.word, "Open");
  EXPECT_EQ(metric_rows(r, nullptr, shown_positions(600), false).size(), 2u);
}

TEST(SwingTempo, MeansRoundHalfUpAndAllDashesWithoutADownswing) {
  // The tempo holds backswing, downswing and ratio, with both times in nanoseconds. The tiles come
  // in another order: ratio, backswing, downswing.
  const auto a = report(records::SwingView::FaceOn, records::SwingTempo{800'000'001, 300'000'000, 2.0});
  const auto b = report(records::SwingView::FaceOn, records::SwingTempo{800'000'002, 300'000'001, 2.0});
  const std::vector<Swing> two{{&a, {}, nullptr}, {&b, {}, nullptr}};
  auto v = tempo_values(two);
  EXPECT_EQ(v[1].text, "800 ms");
  // For two cameras the ratio is worked out from the mean times, 800 / 300 = 2.67, and the stored
  // 2.0 is not used.
  EXPECT_EQ(v[0].text, "2.7 : 1");
  EXPECT_FALSE(v[0].grade);
  // For a single camera the stored ratio is shown, here 3.04 as 3.0.
  const auto one = report(records::SwingView::FaceOn, records::SwingTempo{912'000'000, 300'000'000, 3.04});
  v = tempo_values(std::vector<Swing>{{&one, {}, nullptr}});
  EXPECT_EQ(v[0].text, "3.0 : 1");
  EXPECT_EQ(v[1].text, "912 ms");
  // A zero downswing would be a division by zero in the ratio. All tiles turn to dashes, the 800
  // ms backswing included.
  const auto zero = report(records::SwingView::FaceOn, records::SwingTempo{800'000'000, 0, 0});
  v = tempo_values(std::vector<Swing>{{&zero, {}, nullptr}, {&zero, {}, nullptr}});
  for (const auto& t : v) EXPECT_EQ(t.text, kNoValue);
  // Without any swing the tiles still exist with their labels, so the layout can rely on them.
  EXPECT_EQ(tempo_values({})[2].label, "Downswing");
  // The stored ratio decides for one camera: being NaN it shows a dash, though 900 / 300 could be
  // worked out. The times are still shown.
  const auto no_ratio = report(records::SwingView::FaceOn, records::SwingTempo{900'000'000, 300'000'000, std::nan("")});
  v = tempo_values(std::vector<Swing>{{&no_ratio, {}, nullptr}});
  EXPECT_EQ(v[0].text, kNoValue);
  EXPECT_EQ(v[1].text, "900 ms");
}

TEST(SwingTempo, TheFaceOnCamerasMustAgreeOnTheGrade) {
  const auto face = report(records::SwingView::FaceOn, records::SwingTempo{900'000'000, 300'000'000, 3});
  const auto line = report(records::SwingView::DownTheLine, records::SwingTempo{900'000'000, 300'000'000, 3});
  const auto near = tempo_grades(Fit::Near), far = tempo_grades(Fit::Far);
  struct Case {
    const char* what;
    std::vector<Swing> swings;
    std::optional<Fit> want;
  };
  // Each swing is a report, an optional frame time and an optional pointer to grades. A face-on
  // camera without a grade counts as disagreement as soon as another face-on camera has one. Down
  // the line is asked only when no face-on camera is graded, and the order of the swings makes no
  // difference.
  const std::vector<Case> cases{
      {"only the second face-on camera graded", {{&face, {}, nullptr}, {&face, {}, &near}}, std::nullopt},
      {"only the first face-on camera graded", {{&face, {}, &near}, {&face, {}, nullptr}}, std::nullopt},
      {"face-on cameras disagree", {{&face, {}, &near}, {&face, {}, &far}}, std::nullopt},
      {"face-on cameras agree", {{&face, {}, &far}, {&face, {}, &far}}, Fit::Far},
      {"face-on ungraded, down the line graded", {{&face, {}, nullptr}, {&line, {}, &near}}, Fit::Near},
      {"face-on graded wins over down the line", {{&line, {}, &far}, {&face, {}, &near}}, Fit::Near},
  };
  for (const auto& c : cases) {
    const auto g = shared_grade(c.swings, "tempo_ratio");
    EXPECT_EQ(g ? std::optional<Fit>(g->fit) : std::nullopt, c.want) << c.what;
  }
  const auto v = tempo_values(cases[3].swings);
  // The shared grade also colours the tile: both cameras say Far, which is the red used for that
  // fit.
  EXPECT_EQ(v[0].colour, 0xF35B63u);
  EXPECT_FALSE(v[1].grade);  // no backswing grade anywhere
}

TEST(SwingFrameValues, TheFifthTileFollowsTheViewsAndValuesAreMeans) {
  auto face = report(records::SwingView::FaceOn);
  face.series.t_ns = {0, 100};
  face.series.metrics = {{"hip_turn", "degrees", {10.0, 40.0}}, {"lateral_spine_tilt", "degrees", {5.0, 7.0}}};
  // Copied before the change below, so both cameras keep the same side tilt and differ only in hip
  // turn.
  auto face2 = face;
  face2.series.metrics[0].values = {0.0, 50.0};
  auto line = report(records::SwingView::DownTheLine);
  line.series.t_ns = {0, 100};
  line.series.metrics = {{"spine_forward_bend", "degrees", {30.0, 31.0}}, {"hip_turn", "degrees", {90.0, 90.0}}};

  // Time 100 picks the second sample of each series: hip turn is the mean of 40 and 50, and side
  // tilt that of 7 and 7.
  auto tiles = frame_tiles(std::vector<Swing>{{&face, 100, nullptr}, {&face2, 100, nullptr}}, false);
  ASSERT_EQ(tiles.size(), 6u);
  EXPECT_EQ(tiles[0].text, "45\u00B0");
  EXPECT_EQ(tiles[4].label, "Side bend");
  EXPECT_EQ(tiles[4].text, "7\u00B0");
  EXPECT_EQ(tiles[5].text, kNoValue);

  // A down-the-line camera turns the fifth tile into forward bend. The third swing has no frame
  // time and adds nothing, so hip turn is 40 and not the mean 45.
  tiles = frame_tiles(std::vector<Swing>{{&face, 100, nullptr}, {&line, 100, nullptr}, {&face2, std::nullopt, nullptr}},
                      false);
  EXPECT_EQ(tiles[0].text, "40\u00B0");  // the down-the-line hip turn feeds no face-on tile
  EXPECT_EQ(tiles[4].label, "Forward bend");
  EXPECT_EQ(tiles[4].text, "31\u00B0");
  EXPECT_FALSE(tiles[4].grade);
}

TEST(SwingNotesModel, GroupsMergeAndTheNoGradeCase) {
  Cell near_cell, far_cell;
  near_cell.grade = grade("hip_turn", Fit::Near);
  near_cell.grade->word = "too little";
  // Same metric and word as near_cell but a worse fit: seen by two cameras at one position, the
  // two must become one note that keeps Far.
  far_cell.grade = near_cell.grade;
  far_cell.grade->fit = Fit::Far;
  Cell plain;
  plain.grade = grade("shoulder_tilt", Fit::Far);
  plain.graded = WrittenValue{"12\u00B0", "Up"};
  Cell inside;
  inside.grade = grade("lead_arm_angle", Fit::Both);
  // The outer list has one entry per camera, then come its rows, then one cell per shown position.
  const std::vector<std::vector<MetricRow>> rows{
      {{"hip_turn", "Hip turn", {Cell{}, near_cell}}, {"shoulder_tilt", "Shoulder tilt", {plain, Cell{}}}},
      {{"hip_turn", "Hip turn", {Cell{}, far_cell}}, {"lead_arm_angle", "Lead elbow", {inside, inside}}},
  };
  // The two entries left at their defaults have no grade and so give no note.
  std::vector<FrameValue> tempo(3);
  tempo[0] = FrameValue{.grade = grade("tempo_ratio", Fit::Near, "swing"), .text = "2.1 : 1", .key = "tempo_ratio",
                        .label = "Tempo"};
  // Column 1 stands for position 2, and the groups are numbered by position. The column decides,
  // not the position text in the grade: the shoulder tilt grade says top but sits in column 0 and
  // lands in group 0.
  const std::vector<std::size_t> positions{0, 2};
  const auto notes = swing_notes(tempo, rows, positions);
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 3u);
  EXPECT_EQ((*notes)[0].first, kTempoGroup);
  EXPECT_EQ((*notes)[0].second, (std::vector<SwingNote>{{"tempo_ratio", "Tempo", "2.1 : 1", Fit::Near}}));
  EXPECT_EQ((*notes)[1].first, 0);
  // The grade has no word of its own here, so the note is written from the graded value and its
  // word.
  EXPECT_EQ((*notes)[1].second, (std::vector<SwingNote>{{"shoulder_tilt", "Shoulder tilt", "12\u00B0 Up", Fit::Far}}));
  EXPECT_EQ((*notes)[2].first, 2);
  EXPECT_EQ((*notes)[2].second, (std::vector<SwingNote>{{"hip_turn", "Hip turn", "too little", Fit::Far}}));
  EXPECT_EQ(group_label(2), "Top");
  EXPECT_EQ(group_label(kTempoGroup), "Tempo");

  // Nothing graded: no notes; graded but inside: an empty list.
  EXPECT_FALSE(swing_notes(std::vector<FrameValue>(3), {}, positions));
  const std::vector<std::vector<MetricRow>> inside_only{{{"lead_arm_angle", "Lead elbow", {inside, inside}}}};
  // The difference matters to a caller: no value means that nothing could be judged, an empty list
  // that all graded values lie inside their bands.
  const auto none = swing_notes(std::vector<FrameValue>(3), inside_only, positions);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(all_within_text(true), "All measurements within the amateur range");
}

// A camera's row without a cell at a position gives no note there; a
// graded value without words is its note's text alone.
TEST(SwingNotesModel, ShortRowsAreSkippedAndAValueWithoutWordsIsItsOwnNote) {
  Cell back;
  back.grade = grade("hip_sway", Fit::Near);
  back.grade->word = "too far back";
  Cell bare;
  bare.grade = grade("spine_forward_bend", Fit::Far);
  bare.graded = WrittenValue{"40\u00B0"};
  const std::vector<std::vector<MetricRow>> rows{
      {{"hip_sway", "Hip sway", {back}}},  // nothing at the second position
      {{"spine_forward_bend", "Forward bend", {Cell{}, bare}}},
  };
  // An empty tempo list is accepted and gives no tempo group. The first camera has one cell for
  // two positions, so reading must stop at the end of its row.
  const auto notes = swing_notes({}, rows, {0, 2});
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[0].first, 0);
  EXPECT_EQ((*notes)[0].second, (std::vector<SwingNote>{{"hip_sway", "Hip sway", "too far back", Fit::Near}}));
  EXPECT_EQ((*notes)[1].first, 2);
  EXPECT_EQ((*notes)[1].second, (std::vector<SwingNote>{{"spine_forward_bend", "Forward bend", "40\u00B0", Fit::Far}}));
}

TEST(SwingNotesModel, RunsWrapAtBlanksKeepingTheirColours) {
  // 10 per byte: the dash's three bytes are 30 wide.
  const auto width = [](std::string_view t) { return 10.0f * static_cast<float>(t.size()); };
  const SwingNote note{"hip_turn", "Hip turn", "more open than tour", Fit::Far};
  // The label run is 13 bytes, 130 wide, so not even "more" fits after it in 140. "more open than"
  // is exactly 140 and still fits, which leaves "tour" for a third line.
  const auto lines = wrap_runs(note_runs(note), 140, width);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (Line{{"Hip turn \u2014 ", kMutedText, 0}}));
  EXPECT_EQ(lines[1], (Line{{"more open than", 0xF35B63, 0}}));
  EXPECT_EQ(lines[2], (Line{{"tour", 0xF35B63, 0}}));
  const auto one = wrap_runs(note_runs(note), 1000, width);
  ASSERT_EQ(one.size(), 1u);
  // On a shared line the second run starts where the first ends, at 130, and keeps its own colour.
  EXPECT_EQ(one[0][1], (Placed{"more open than tour", 0xF35B63, 130}));
  EXPECT_FLOAT_EQ(note_wrap_width(280, 8), 246);
}

TEST(ShotPaneLayout, ColumnsAndNotesBesideOrBelow) {
  // Two cameras in 1000 x 300 at 16:9: w = 494; the notes do not fit beside.
  const auto c = column_layout(1000, 2, 300, 0.5625f, false);
  EXPECT_FLOAT_EQ(c.width, 494);
  EXPECT_FLOAT_EQ(c.span, 1000);
  EXPECT_FLOAT_EQ(c.margin, 0);
  EXPECT_FALSE(notes_beside(1000, 0, 2, c.width, false).beside);
  // One camera held by the height: centred, and the notes fit beside.
  const auto one = column_layout(1400, 1, 360, 0.75f, false);
  // 360 / 0.75 = 480, and the 920 left over is split into two margins of 460.
  EXPECT_FLOAT_EQ(one.width, 480);
  EXPECT_FLOAT_EQ(one.margin, 460);
  const auto place = notes_beside(1400, one.margin, 1, one.width, false);
  EXPECT_TRUE(place.beside);
  EXPECT_FLOAT_EQ(place.table_width, 480);
  // Narrowing below 560 from six positions is refused.
  EXPECT_FALSE(notes_beside(800, 0, 1, 600, false).beside);
  const auto wide = notes_beside(1200, 0, 1, 1000, false);
  EXPECT_TRUE(wide.beside);
  EXPECT_FLOAT_EQ(wide.table_width, 1200 - 280 - 12);
  // Phone: one column across the width.
  const auto phone = column_layout(390, 3, 1000, 1, true);
  EXPECT_FLOAT_EQ(phone.width, 390);
  EXPECT_FLOAT_EQ(phone.margin, 0);
  // The width asked for is raised to at least 280 and then cut to the room there is, so the room
  // has the last word.
  EXPECT_FLOAT_EQ(beside_width(200, 100), 200);
  EXPECT_FLOAT_EQ(beside_width(900, 100), 280);
  EXPECT_FLOAT_EQ(beside_width(900, 400), 400);
}

TEST(ShotPaneLayout, TheTablesGoBesideAPlayerThatLeavesThemRoomAndThePicturesLeaveRoomForTheButtons) {
  // A phone turned sideways: pictures held by the height, the player as
  // wide as its buttons, the rest beside it.
  const auto low = column_layout(795, 1, 150, 0.5625f, false);
  // The pictures are only 150 / 0.5625 = 267 wide, so the 420 of the buttons sets the span. The
  // margin falls to 0, as the room at the side now belongs to the tables.
  const auto sideways = beside_layout(low, 795, 1, false, 420);
  EXPECT_FLOAT_EQ(sideways.margin, 0);
  EXPECT_FLOAT_EQ(sideways.width, low.width);
  EXPECT_FLOAT_EQ(sideways.span, 420);
  EXPECT_FLOAT_EQ(sideways.side, 795 - 420 - 12);
  // A laptop: the pictures narrowed a little to leave the column its least.
  const auto tall = column_layout(1180, 1, 465, 0.5625f, false);
  // At full height the picture would be 827 wide and leave 341 beside it, less than the column's
  // least, so the picture gives up the difference.
  const auto laptop = beside_layout(tall, 1180, 1, false, 420);
  EXPECT_FLOAT_EQ(laptop.side, kSideLeast);
  EXPECT_FLOAT_EQ(laptop.span, 1180 - 12 - kSideLeast);
  EXPECT_FLOAT_EQ(laptop.width, 1180 - 12 - kSideLeast);
  EXPECT_GE(laptop.width, kSideKeep * tall.width);
  // Narrowed by more than that, and on a phone: as they were (centred, the
  // tables under the player).
  for (const auto& [available, budget, phone] : {std::tuple(780.0f, 383.0f, false), std::tuple(390.0f, 300.0f, true)}) {
    const auto player = column_layout(available, 1, budget, 0.5625f, phone);
    const auto kept = beside_layout(player, available, 1, phone, 420);
    EXPECT_EQ(kept.side, 0) << available;
    EXPECT_FLOAT_EQ(kept.margin, player.margin) << available;
    EXPECT_FLOAT_EQ(kept.width, player.width) << available;
  }

  // The pictures: 0.62 of a tall room; on a short one what the other rows
  // leave, down to the replay player's least.
  EXPECT_FLOAT_EQ(picture_budget(700, 150), 0.62f * 700);
  // 0.62 x 300 would be 186, but the other rows take 150 and leave 150; the smaller one counts. In
  // the last case 0.62 x 150 = 93 is raised to 120.
  EXPECT_FLOAT_EQ(picture_budget(300, 150), 150);
  EXPECT_FLOAT_EQ(picture_budget(300, 280), page_frame::kReplayLeastPicture);
  EXPECT_FLOAT_EQ(picture_budget(150, 0), 120);
}

TEST(ShotPaneLayout, YawWarningsOfFaceOnCameras) {
  using config::CameraPosition;
  // A small angle such as 4.9 gives no warning, and neither does a large one such as 31. Between
  // them the text shows the rounded size without the sign, -7.4 as 7.
  EXPECT_EQ(yaw_warning(CameraPosition::GolferFront, 4.9), std::nullopt);
  EXPECT_EQ(yaw_warning(CameraPosition::GolferFront, -7.4),
            "Camera 7\u00B0 off square: one-camera turn and sway are approximate");
  EXPECT_EQ(yaw_warning(CameraPosition::GolferFront, 31), std::nullopt);
  EXPECT_EQ(yaw_warning(CameraPosition::TargetLine, 20), std::nullopt);
  EXPECT_EQ(yaw_warning(CameraPosition::GolferFront, std::nullopt), std::nullopt);
}

struct ShotPaneApp : testing::AppFixture {
  // Loads one front camera into the form as the saved settings. Its key "0" is what the name
  // "camera.0" is matched to, and its yaw of 12 lies in the range that is warned about.
  void cameras(std::uint16_t rotation) {
    config::BrivaneConfig doc;
    config::CameraSection front;
    front.position = config::CameraPosition::GolferFront;
    front.yaw_deg = 12;
    front.rotation_deg = rotation;
    doc.camera.emplace("0", front);
    app->form.load_from(doc);
  }
};

TEST_F(ShotPaneApp, YawWarningAndRetrackReadTheSavedCameras) {
  EXPECT_EQ(yaw_warning(*app, "camera.0"), std::nullopt);  // nothing saved yet
  cameras(90);
  EXPECT_EQ(yaw_warning(*app, "camera.0"),
            "Camera 12\u00B0 off square: one-camera turn and sway are approximate");
  EXPECT_EQ(yaw_warning(*app, "camera.1"), std::nullopt);

  ShotRow row;
  row.shot_id = "s1";
  // The first clip was tracked at the default rotation while the saved one is 90, so it is due.
  // camera.1 has no saved settings to compare with and is left alone.
  for (const char* camera : {"camera.0", "camera.1", "camera.0"}) {
    records::ShotVideo v;
    v.camera = camera;
    v.pose = true;
    row.video.push_back(v);
  }
  row.video[2].rotation = 90;  // already tracked turned
  EXPECT_EQ(retrack_due(row, *app, {}), (std::vector<std::string>{"camera.0"}));
  // The pair of shot and camera marks a clip already asked for, so it isn't asked for twice.
  EXPECT_TRUE(retrack_due(row, *app, {{"s1", "camera.0"}}).empty());
  // A clip without a pose was not tracked before, so there is nothing to track again.
  row.video[0].pose = false;
  EXPECT_TRUE(retrack_due(row, *app, {}).empty());
}

}  // namespace
}  // namespace brivane::ui::cameras
