// Golfer records and the older player table: reading and writing.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brivane/config/golfer.hpp"

namespace {

using brivane::config::GolferRecord;
using brivane::config::PlayerSection;
using brivane::config::Sex;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;
using skelder::types::Club;
using skelder::types::Handedness;

// The written form after reading, or the reader's message, both routes
// agreeing (the text route adds its place). Only the text route can see a
// key given twice.
std::string round_trip(const std::string& text) {
  auto t = from_text<GolferRecord>(text);
  if (!t && t.error().message.starts_with("duplicate field")) return "error: " + t.error().message;
  auto v = from_value<GolferRecord>(Value::parse(text));
  if (v.has_value() != t.has_value()) return "routes disagree";
  if (!v) {
    if (!t.error().message.starts_with(v.error().message)) return "messages disagree: " + t.error().message;
    return "error: " + v.error().message;
  }
  if (!(*v == *t)) return "values disagree";
  return to_json(*v);
}

TEST(GolferRecordJson, ReadAndWriteBack) {
  struct Case {
    const char* input;
    const char* result;
  };
  const Case cases[] = {
      // Only a name: everything else takes its default; identifiers and name
      // are always written.
      {R"({"name":"Ann"})", R"({"identifiers":[],"name":"Ann"})"},
      {R"({})", R"({"identifiers":[],"name":""})"},
      // Every key, in any order; written in declared order.
      {R"({"height":168.5,"sex":"female","bag":["DR","7I","PT"],"handed":"lh","name":"Ann","identifiers":["brivane.1","pureplay.7"]})",
       R"({"identifiers":["brivane.1","pureplay.7"],"name":"Ann","handed":"lh","bag":["DR","7I","PT"],"sex":"female","height":168.5})"},
      // The order of identifiers and of the bag is kept exactly.
      {R"({"identifiers":["z.1","a.2","m.3"],"bag":["PT","DR","5W","DR"]})",
       R"({"identifiers":["z.1","a.2","m.3"],"name":"","bag":["PT","DR","5W","DR"]})"},
      // An empty bag is left out; null optionals are absent.
      {R"({"name":"A","bag":[],"handed":null,"sex":null,"height":null})", R"({"identifiers":[],"name":"A"})"},
      // An integer height reads as the same number; ranges are not checked.
      {R"({"name":"A","height":168})", R"({"identifiers":[],"name":"A","height":168.0})"},
      {R"({"name":"A","height":300})", R"({"identifiers":[],"name":"A","height":300.0})"},
      // Identifiers are taken as they are, well-formed or not.
      {R"({"identifiers":["","no dot","Brivane.x"]})", R"({"identifiers":["","no dot","Brivane.x"],"name":""})"},
      // Unknown keys are skipped and not written back.
      {R"({"name":"A","nickname":"Al","x":{"deep":[1]}})", R"({"identifiers":[],"name":"A"})"},
      // The list form in declared key order; missing values take defaults.
      {R"([["g.1"],"Bo","rh"])", R"({"identifiers":["g.1"],"name":"Bo","handed":"rh"})"},
      {R"([])", R"({"identifiers":[],"name":""})"},
      // Failures.
      {R"({"name":"A","name":"B"})", "error: duplicate field `name`"},
      {R"({"sex":"Female"})", "error: unknown variant `Female`, expected `male` or `female`"},
      {R"({"handed":"RH"})", "error: unknown variant `RH`, expected `rh` or `lh`"},
      {R"({"bag":["7i"]})", "error: unknown variant `7i`, expected one of `DR`, `MD`, `2W`..."},
      {R"({"bag":["I7"]})", "error: unknown variant `I7`, expected one of `DR`, `MD`, `2W`..."},
      {R"({"bag":"DR"})", R"(error: invalid type: string "DR", expected a sequence)"},
      {R"({"name":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"height":"180"})", R"(error: invalid type: string "180", expected f64)"},
      {R"({"identifiers":[1]})", "error: invalid type: integer `1`, expected a string"},
      {R"({"identifiers":null})", "error: invalid type: null, expected a sequence"},
      {R"([[],"","rh",[],"male",170,"extra"])", "error: invalid length 7, expected fewer elements in array"},
      {R"("Ann")", R"(error: invalid type: string "Ann", expected struct GolferRecord)"},
  };
  for (const auto& c : cases) {
    // A result ending in "..." is matched as a prefix.
    const std::string got = round_trip(c.input);
    std::string_view want = c.result;
    if (want.ends_with("...")) {
      want.remove_suffix(3);
      EXPECT_TRUE(got.starts_with(want)) << c.input << " -> " << got;
    } else {
      EXPECT_EQ(got, want) << c.input;
    }
  }
}

TEST(GolferRecordJson, WrittenFormReadsBackEqual) {
  GolferRecord g;
  g.identifiers = {"brivane.8a0c", "pureplay.42"};
  g.name = "Zoë \"Z\" O'Neil";
  g.handed = Handedness::Left;
  g.bag = {Club::Driver, Club::Wood3, Club::Hybrid4, Club::Iron7, Club::PitchingWedge, Club::Putter};
  g.sex = Sex::Female;
  g.height = 171.25;
  auto back = from_text<GolferRecord>(to_json(g));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, g);

  // A non-finite height is written as null, which reads back as absent.
  g.height = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(to_json(g).ends_with(R"("sex":"female","height":null})"));
  EXPECT_FALSE(from_text<GolferRecord>(to_json(g))->height);
}

TEST(GolferRecordJson, ErrorsFromTextCarryTheirPlaceAndPath) {
  auto r = skelder::json::from_text_tracked<std::vector<GolferRecord>>(R"([{"name":"A"},{"name":"B","sex":"other"}])");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, "[1].sex");
  EXPECT_EQ(r.error().message, "unknown variant `other`, expected `male` or `female`");
  EXPECT_TRUE(r.error().position);
}

TEST(GolferRecordOwnId, FirstIdentifierInTheHubsNamespace) {
  struct Case {
    std::vector<std::string> identifiers;
    std::optional<std::string> own;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"brivane.abc"}, "brivane.abc"},
      {{"pureplay.1", "brivane.abc", "brivane.def"}, "brivane.abc"},
      // The namespace must be exactly "brivane" and the rest not empty.
      {{"brivane.", "Brivane.x", "brivanex.y", "xbrivane.y", "brivane"}, std::nullopt},
      {{"brivane.", "brivane.a.b"}, "brivane.a.b"},
      {{"brivane.."}, "brivane.."},
  };
  for (const auto& c : cases) {
    GolferRecord g;
    g.identifiers = c.identifiers;
    EXPECT_EQ(g.own_id(), c.own) << (c.identifiers.empty() ? "" : c.identifiers.front());
  }
}

TEST(PlayerSectionJson, DefaultsAndFailures) {
  auto height_only = from_text<PlayerSection>(R"({"height":180})");
  ASSERT_TRUE(height_only);
  EXPECT_EQ(*height_only, (PlayerSection{Sex::Male, 180.0}));

  auto empty = from_text<PlayerSection>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, PlayerSection{});

  auto female = from_text<PlayerSection>(R"({"sex":"female","other":1})");
  ASSERT_TRUE(female);
  EXPECT_EQ(*female, (PlayerSection{Sex::Female, std::nullopt}));

  for (const char* bad : {R"({"sex":"Male"})", R"({"sex":"male","sex":"male"})", R"({"height":"tall"})"}) {
    EXPECT_FALSE(from_text<PlayerSection>(bad)) << bad;
  }
  EXPECT_EQ(from_text<PlayerSection>(R"({"sex":"x"})").error().message, "unknown variant `x`, expected `male` or `female`");
}

}  // namespace
