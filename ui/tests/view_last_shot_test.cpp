/*
 * Drives last-shot cards by hand, without an app or a network, and then checks the texts that
 * their tiles are written with. A card is made from a row and a generation number; due() lists the
 * requests still to be sent and notes them as asked, reply() stores what comes back, and ready()
 * holds once a usable report and its grades are both there. The order matters: a card has no
 * cameras until due() has seen the clips, so a reply before that has no place to go. Tiles are
 * then averaged over the cameras with usable reports, and the last tests cover the direction words
 * and the rounding.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "brivane/ui/cameras/swing.hpp"
#include "brivane/ui/shots/last_shot.hpp"

namespace brivane::ui {
namespace {

using shots::LiveStrip;
using Fetch = LastShot::Fetch;
using Kind = LastShot::FetchKind;

records::ShotVideo clip(std::string camera, bool swing) {
  records::ShotVideo v;
  v.camera = std::move(camera);
  v.swing = swing;
  return v;
}

// A report with tempo, its top at 100 ms, and the metric series given.
records::SwingReportFile report(records::SwingView view, std::vector<records::SwingMetricSeries> metrics,
                                std::optional<double> cm_per_px = std::nullopt) {
  records::SwingReportFile r;
  r.view = view;
  r.tempo = records::SwingTempo{900'000'000, 300'000'000, 3.0};
  r.events.top = records::SwingEvent{100'000'000, 1.0f};
  // The second time equals the top event's 100 ms, so the middle value of each series is the one
  // at the top.
  r.series.t_ns = {0, 100'000'000, 200'000'000};
  r.series.metrics = std::move(metrics);
  // Without cm_per_px the report has no scale, and a torso share from it cannot be turned into a
  // length.
  if (cm_per_px) r.scale = records::SwingScale{50.0, cm_per_px};
  return r;
}
// The values either side of the top are zero, so a tile that reads the wrong sample shows 0 and
// fails the test.
records::SwingMetricSeries series(std::string id, std::string unit, double at_top) {
  return records::SwingMetricSeries{std::move(id), std::move(unit), {0.0, at_top, 0.0}};
}

net::ReplayReply swing_reply(std::string camera, std::uint64_t gen, records::SwingReportFile r) {
  return net::ClipSwing{std::move(camera), gen, std::move(r)};
}
net::ReplayReply grades_reply(std::string camera, std::uint64_t gen) {
  records::BodyGrades g;
  // Copied before the return moves the name away; the other order would leave the grades with a
  // moved-from string.
  g.camera = camera;
  return net::ClipGrades{std::move(camera), gen, g};
}

// The id comes from the number, so row(4) is "s4", which the title test relies on.
ShotRow row(std::uint32_t number, std::optional<Club> club = std::nullopt) {
  ShotRow r;
  r.shot_id = "s" + std::to_string(number);
  r.shot_number = number;
  r.club_selected = club;
  return r;
}

// Without a club the title ends after the number, with no separator left over. The generation is
// the caller's, and the camera list starts empty.
TEST(LastShotCard, TitleNamesTheShotAndItsClub) {
  EXPECT_EQ(LastShot::make(row(12, Club::Driver), 3).title, "Last shot \u00B7 #12 \u00B7 DR");
  auto card = LastShot::make(row(4), 9);
  EXPECT_EQ(card.title, "Last shot \u00B7 #4");
  EXPECT_EQ(card.shot_id, "s4");
  EXPECT_EQ(card.generation, 9u);
  EXPECT_TRUE(card.cameras.empty());
}

// The card itself remembers what was asked, so the same call made twice gives requests the first
// time and nothing the second.
TEST(LastShotCard, AsksForEachReportOnceThenForGradesPerGradingKey) {
  auto card = LastShot::make(row(1), 7);
  std::vector<records::ShotVideo> clips{clip("cam.a", true), clip("cam.b", false), clip("cam.a", true)};
  // Only clips with a swing report give cameras, each once.
  EXPECT_EQ(card.due(clips, "k1"), (std::vector<Fetch>{{Kind::Swing, "cam.a"}}));
  EXPECT_TRUE(card.due(clips, "k1").empty());  // no grades before the report
  // A clip analysed later joins the card on the next call, and only its own report is asked for.
  clips[1].swing = true;
  EXPECT_EQ(card.due(clips, "k1"), (std::vector<Fetch>{{Kind::Swing, "cam.b"}}));

  EXPECT_TRUE(card.reply(swing_reply("cam.a", 7, report(records::SwingView::FaceOn, {}))));
  EXPECT_EQ(card.due(clips, "k1"), (std::vector<Fetch>{{Kind::Grades, "cam.a"}}));
  EXPECT_TRUE(card.due(clips, "k1").empty());
  // A new golfer's key asks again, once; a failed report is never asked again.
  EXPECT_TRUE(card.reply(net::ClipSwing{"cam.b", 7, std::unexpected(std::string("404"))}));
  // Only cam.a is asked: cam.b's report failed, so there is nothing to grade and the new key does
  // not bring it back.
  EXPECT_EQ(card.due(clips, "k2"), (std::vector<Fetch>{{Kind::Grades, "cam.a"}}));
  EXPECT_TRUE(card.due(clips, "k2").empty());
}

TEST(LastShotCard, RepliesOfAnotherGenerationOrKindAreDroppedAndReadinessNeedsBoth) {
  auto card = LastShot::make(row(1), 8);
  // Called for its effect of listing cam.a in the card; the requests it returns are not needed.
  card.due(std::vector{clip("cam.a", true)}, std::nullopt);
  EXPECT_FALSE(card.reply(swing_reply("cam.a", 7, report(records::SwingView::FaceOn, {}))));
  EXPECT_FALSE(card.reply(grades_reply("cam.a", 7)));
  // The generation is right here, but this kind of reply is not one a card takes, so it is left
  // for others.
  EXPECT_FALSE(card.reply(net::ClipAnalyzed{"cam.a", 8, true}));
  EXPECT_FALSE(card.cameras[0].report);
  // A camera the card does not list: consumed, nothing kept.
  EXPECT_TRUE(card.reply(grades_reply("cam.z", 8)));
  EXPECT_EQ(card.cameras.size(), 1u);

  // Replies may come in either order: these grades are kept and count as soon as a usable report
  // follows.
  EXPECT_TRUE(card.reply(grades_reply("cam.a", 8)));
  EXPECT_FALSE(card.ready());  // grades without a report
  auto unusable = report(records::SwingView::FaceOn, {});
  // A report without tempo is stored but is not usable, so the card is still not ready.
  unusable.tempo.reset();
  EXPECT_TRUE(card.reply(swing_reply("cam.a", 8, unusable)));
  EXPECT_FALSE(card.ready());
  // A later report replaces the one before it, and the grades already held make the card ready at
  // once.
  EXPECT_TRUE(card.reply(swing_reply("cam.a", 8, report(records::SwingView::FaceOn, {}))));
  EXPECT_TRUE(card.ready());
  // An error reply empties the value again.
  EXPECT_TRUE(card.reply(net::ClipGrades{"cam.a", 8, std::unexpected(std::string("boom"))}));
  EXPECT_FALSE(card.ready());

  LiveStrip cards{card, LastShot::make(row(2), 9)};
  // The pointer leads into the strip's own card, so a reply made through it changes what the strip
  // holds. A generation that neither card has gives null.
  EXPECT_EQ(cards.find_mut(8), &*cards.shown);
  EXPECT_EQ(cards.find_mut(9), &*cards.pending);
  EXPECT_EQ(cards.find_mut(7), nullptr);
}

// Each metric is averaged over just the cameras that have it, so a camera without a series does
// not pull the mean towards zero.
TEST(LastShotCard, TilesAverageTheCamerasThatMeasuredEachMetric) {
  auto card = LastShot::make(row(1), 1);
  card.due(std::vector{clip("a", true), clip("b", true), clip("c", true)}, std::nullopt);
  card.reply(swing_reply("a", 1, report(records::SwingView::FaceOn,
                                        {series("hip_turn", "degrees", 40), series("hip_sway", "torso", -0.10)}, 0.02)));
  card.reply(swing_reply("b", 1, report(records::SwingView::FaceOn,
                                        {series("hip_sway", "torso", -0.14), series("lateral_spine_tilt", "degrees", 7)})));
  // If this camera counted, the hip turn would read (40 + 99) / 2 = 69.5 in place of 40.
  auto c = report(records::SwingView::FaceOn, {series("hip_turn", "degrees", 99)});
  c.tempo.reset();  // not usable: never counted
  card.reply(swing_reply("c", 1, c));

  auto tiles = shots::last_shot_tiles(card, records::ReferenceKind::Tour, false);
  ASSERT_EQ(tiles.metrics.size(), 5u);
  EXPECT_EQ(tiles.metrics[0].label, "Hip turn");
  EXPECT_EQ(tiles.metrics[0].text, "40\u00B0");  // only "a" has it
  EXPECT_EQ(tiles.metrics[1].text, cameras::kNoValue);
  EXPECT_EQ(tiles.metrics[1].colour, 0xE6EDF5u);
  // Only one of the two samples has a length: the share is averaged, sign as a word.
  EXPECT_EQ(tiles.metrics[2].text, "12% torso");
  EXPECT_EQ(tiles.metrics[2].word, "Away");
  // No down-the-line report: the fifth tile is the side bend.
  EXPECT_EQ(tiles.metrics[4].label, "Side bend");
  EXPECT_EQ(tiles.metrics[4].text, "7\u00B0");
  ASSERT_EQ(tiles.tempo.size(), 3u);
  EXPECT_EQ(tiles.tempo[0].text, "3.0 : 1");
  EXPECT_EQ(tiles.tempo[1].text, "900 ms");
  EXPECT_EQ(tiles.tempo[2].label, "Downswing");

  // The usable report replaces the one without tempo, and its down-the-line view turns the fifth
  // tile from side bend to forward bend.
  card.reply(swing_reply("c", 1, report(records::SwingView::DownTheLine, {series("spine_forward_bend", "degrees", 31)})));
  tiles = shots::last_shot_tiles(card, records::ReferenceKind::Tour, true);
  EXPECT_EQ(tiles.metrics[4].label, "Forward bend");
  EXPECT_EQ(tiles.metrics[4].text, "31\u00B0");
}

TEST(DirectionSigns, WordsBySignAndByKey) {
  EXPECT_EQ(shots::ball(-1), "Back");
  EXPECT_EQ(shots::ball(2), "Toward ball");
  EXPECT_EQ(shots::rise(-0.1), "Down");
  EXPECT_EQ(shots::rise(3), "Up");
  EXPECT_EQ(shots::target(-5), "Away");
  EXPECT_EQ(shots::target(5), "Toward");
  // Zero and NaN have no direction, so there is no word at all.
  EXPECT_EQ(shots::target(0), std::nullopt);
  EXPECT_EQ(shots::ball(std::nan("")), std::nullopt);
  const std::vector<std::pair<std::string, std::string>> keys{
      {"up", "Up"},     {"down", "Down"}, {"away", "Away"}, {"toward", "Toward"}, {"toward_ball", "Toward ball"},
      {"back", "Back"}, {"more", "More"}, {"less", "Less"}, {"open", "Open"},     {"closed", "Closed"}};
  for (const auto& [key, word] : keys) EXPECT_EQ(shots::direction(key), word) << key;
  // Keys are matched exactly, in lower case; any other text gives no word.
  EXPECT_EQ(shots::direction("Toward"), std::nullopt);
  EXPECT_EQ(shots::direction(""), std::nullopt);
}

TEST(CameraValueTexts, FixedDecimalsDropTheSignOfZero) {
  // Rounding comes first and the sign is judged after it: -0.004 rounds to zero and loses its
  // minus, while -0.006 rounds to -0.01 and keeps it.
  EXPECT_EQ(fixed(-0.004, 2), "0.00");
  EXPECT_EQ(fixed(-0.006, 2), "-0.01");
  EXPECT_EQ(fixed(-0.04, 1), "0.0");
  EXPECT_EQ(fixed(12.345, 0), "12");
  EXPECT_EQ(fixed(-3, 0), "-3");
  for (const double none : {std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_EQ(fixed(none, 1), "\u2014");
  // Signed sway metrics: no minus sign, and no word for a value that reads as zero.
  EXPECT_EQ(cameras::metric_shown("head_lateral", "torso", -0.004, std::nullopt, false), (cameras::WrittenValue{.text = "0% torso"}));
  // With a length at hand the share gives way to it: 3.0 cm / 2.54 = 1.18, written as 1.2 in.
  EXPECT_EQ(cameras::metric_shown("hip_sway", "torso", 0.1, 3.0, true), (cameras::WrittenValue{.text = "1.2 in", .word = "Toward"}));
  // A metric that has no direction word keeps its minus sign, or the direction would be lost.
  EXPECT_EQ(cameras::metric_shown("spine_forward_bend", "degrees", -12.4, std::nullopt, false), (cameras::WrittenValue{.text = "-12\u00B0"}));
}

}  // namespace
}  // namespace brivane::ui
