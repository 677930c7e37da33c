/*
 * Checks the table of norm bands: its contents, its loading from JSON and the search for a band.
 * Norms::builtin parses the embedded text once and hands out the same object, while
 * Norms::from_json is given small documents assembled from one valid band with single fields
 * replaced. Loading separates unknown names, which drop one band, from wrong values, which reject
 * the whole document. Lookups fall back to another club or sex and report that they did.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "harlen/golf/grading.hpp"

using namespace harlen::golf;

namespace {

const Norms& builtin() {
  const auto& n = Norms::builtin();
  EXPECT_TRUE(n) << n.error().message();
  return *n;
}

std::string doc(const std::string& bands) { return "{\"version\":1,\"bands\":[" + bands + "]}"; }

// A complete band that loads as it stands, so any error in a test comes from the one text that was
// replaced.
const std::string kBand =
    R"({"metric":"hip_turn","position":"top","club":null,"sex":"male","reference":"tour","center":-40,"sd":5,)"
    R"("unit":"degrees","sd_source":"proxy","confidence":"medium"})";

// Works on its own copy and replaces the first match only. If the text is not there, replace
// throws std::out_of_range, so a misspelt search text fails the test instead of leaving the band
// unchanged.
std::string with(std::string band, const std::string& from, const std::string& to) {
  band.replace(band.find(from), from.size(), to);
  return band;
}

}  // namespace

TEST(GolfNorms, BuiltInTable) {
  const Norms& n = builtin();
  // Compares addresses, not contents: repeated calls must return the same parsed table.
  EXPECT_EQ(&n, &*Norms::builtin());
  EXPECT_EQ(n.revision, "2026-11-06");
  // These totals pin the embedded table, so a change to its bands has to be matched here and in
  // the counts below.
  EXPECT_EQ(n.bands.size(), 128u);
  EXPECT_EQ(n.sources.size(), 12u);
  EXPECT_EQ(n.skipped, 0u);
  std::size_t tour = 0, driver = 0, any_club = 0, female = 0, published = 0, shaped = 0, ungraded = 0, notes = 0;
  for (const Band& b : n.bands) {
    tour += b.reference == Reference::tour;
    driver += b.club == ClubClass::Driver;
    any_club += !b.club;
    female += b.sex == Sex::Female;
    published += b.sd_source == SdSource::published;
    shaped += b.shape_offset.has_value();
    ungraded += !b.grade;
    notes += !b.note.empty();
    // An empty result from check means that the band has no problem.
    EXPECT_FALSE(b.check());
    EXPECT_NE(b.club, ClubClass::Wedge);
    EXPECT_TRUE(b.sex);
    EXPECT_NE(b.reference, Reference::personal);
  }
  EXPECT_EQ(tour, 103u);
  EXPECT_EQ(driver, 52u);
  EXPECT_EQ(any_club, 25u);
  EXPECT_EQ(female, 35u);
  EXPECT_EQ(published, 38u);
  EXPECT_EQ(shaped, 16u);
  EXPECT_EQ(ungraded, 5u);
  EXPECT_EQ(notes, 32u);
}

TEST(GolfNorms, BuiltInIsParsedOnceAcrossThreads) {
  std::vector<const void*> seen(4);
  std::vector<std::thread> threads;
  // The vector has its full size beforehand and each thread writes only its own slot, so no lock
  // is needed; the slots are read after the joins.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &Norms::builtin(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(GolfNorms, LoadingRules) {
  EXPECT_EQ(Norms::from_json("{\"version\":2}").error().message(),
            "invalid argument: norms version 2 (this crate reads 1)");
  EXPECT_NE(Norms::from_json("{\"bands\":[]}").error().message().find("missing field `version`"), std::string::npos);
  // Only the version is required: bands, revision and sources may be absent, and an additional
  // text field does no harm.
  auto empty = Norms::from_json("{\"version\":1,\"band_rule\":\"x\"}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bands.empty() && empty->revision.empty() && empty->sources.empty());

  // Names this program does not know leave the band out; the rest loads.
  auto skipped = Norms::from_json(doc(with(kBand, "\"top\"", "\"backswing\"") + "," + kBand + "," +
                                      with(kBand, "\"hip_turn\"", "\"wrist_hinge\"") + "," +
                                      with(kBand, "\"confidence\":\"medium\"",
                                           "\"confidence\":\"medium\",\"low\":{\"direction\":\"sideways\","
                                           "\"tends_to\":\"x\"}")));
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_EQ(skipped->bands.size(), 1u);
  // The three are an unknown position, an unknown metric and an unknown direction inside the low
  // miss. The last shows that a bad name in a nested part removes the entire band.
  EXPECT_EQ(skipped->skipped, 3u);
  // The band text does not mention grade, so this is the default.
  EXPECT_EQ(skipped->bands[0].grade, true);

  struct Case {
    std::string band;
    std::string message;
  } cases[] = {
      {with(kBand, "\"center\":-40", "\"center\":\"10\""), "norms: invalid type: string \"10\""},
      {with(kBand, "\"sd\":5", "\"sd\":0"), "norms: Metric(HipTurn) at Top: sd is not positive"},
      {with(kBand, "\"sd\":5", "\"sd\":5,\"shape_offset\":null,\"fade\":{\"center\":1,\"sd\":-1}"),
       "norms: Metric(HipTurn) at Top: a sub-band is not finite and positive"},
      {with(with(kBand, "\"hip_turn\"", "\"hip_sway\""), "\"top\"", "\"impact\""),
       "norms: Metric(HipSway) at Impact: unit does not match the metric"},
      {with(with(kBand, "\"hip_turn\"", "\"tempo_ratio\""), "\"top\"", "\"swing\""),
       "norms: Tempo(Ratio) at Swing: unit does not match the metric"},
      {with(with(with(kBand, "\"hip_turn\"", "\"downswing_time\""), "\"top\"", "\"swing\""), "\"degrees\"",
            "\"ratio\""),
       "norms: Tempo(Downswing) at Swing: unit does not match the metric"},
      {with(kBand, "\"sd_source\":\"proxy\",", ""), "norms: missing field `sd_source`"},
  };
  // These names are all known but a value is wrong or missing, and then nothing loads, not even a
  // table with the band left out.
  for (const auto& c : cases) {
    auto r = Norms::from_json(doc(c.band));
    ASSERT_FALSE(r) << c.band;
    // Searches within the message because the parser may add further detail around the expected
    // part.
    EXPECT_NE(r.error().message().find(c.message), std::string::npos) << r.error().message();
  }
}

TEST(GolfNorms, LookupFallbacks) {
  const Norms& n = builtin();
  // The table has no wedge bands, so the mid-iron band stands in and club_fallback is set. The sex
  // is matched directly, so its flag stays clear.
  auto wedge = n.band({MetricId::hip_turn, Position::impact, Reference::tour, ClubClass::Wedge, Sex::Female});
  ASSERT_TRUE(wedge);
  EXPECT_TRUE(wedge->club_fallback);
  EXPECT_FALSE(wedge->sex_fallback);
  EXPECT_EQ(wedge->band->club, ClubClass::MidIron);
  EXPECT_EQ(wedge->band->center, 37);
  auto woman = n.band({MetricId::head_lateral, Position::top, Reference::amateur, std::nullopt, Sex::Female});
  ASSERT_TRUE(woman);
  EXPECT_TRUE(woman->sex_fallback);
  EXPECT_EQ(woman->band->center, -4.9);
  // A club-less band serves a driver before anything else.
  auto any = n.band({MetricId::head_vertical, Position::top, Reference::tour, ClubClass::Driver, Sex::Male});
  ASSERT_TRUE(any);
  EXPECT_FALSE(any->band->club);
  // A band without a club applies to any club, so using it for the driver is not a fallback.
  EXPECT_FALSE(any->club_fallback);
  auto lst = n.band({MetricId::lateral_spine_tilt, Position::finish, Reference::tour, ClubClass::Driver, Sex::Male});
  ASSERT_TRUE(lst);
  // The lookup also returns bands marked as not to be graded; the caller has to look at the flag.
  EXPECT_FALSE(lst->band->grade);
  // These metrics can be measured but have no band for a driver, so the lookup must come back
  // empty instead of offering a band of another metric.
  for (MetricId id : {MetricId::lead_arm_angle, MetricId::stance_width, MetricId::hip_width_proxy,
                      MetricId::trail_elbow_angle, MetricId::hand_height}) {
    for (Position p : {Position::address, Position::top, Position::impact, Position::finish}) {
      EXPECT_FALSE(n.band({id, p, Reference::tour, ClubClass::Driver, Sex::Male}));
      EXPECT_FALSE(n.band({id, p, Reference::amateur, ClubClass::Driver, Sex::Male}));
    }
  }
  EXPECT_FALSE(n.band({MetricId::hip_turn, Position::impact, Reference::personal, ClubClass::Driver, Sex::Male}));
}

TEST(GolfNorms, AnyBytesGiveATableOrAnError) {
  const std::string text(harlen::golf::detail::kBuiltinNorms);
  // The fixed seed makes each run use the same 200 inputs, so a failure can be repeated.
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    // The length is at most one less than the full text, so each input is cut off somewhere. Odd
    // rounds also overwrite up to five bytes, which may leave invalid characters.
    std::string t = text.substr(0, rng() % text.size());
    if (i % 2 && !t.empty()) {
      for (int k = 0; k < 5; ++k) t[rng() % t.size()] = char(rng());
    }
    auto r = Norms::from_json(t);
    // Either outcome is accepted; what matters is that loading returns and that an error has the
    // InvalidArgument kind.
    if (!r) {
      EXPECT_EQ(r.error().kind(), harlen::Error::Kind::InvalidArgument);
    }
  }
}
