// The record reading and writing machinery, exercised through real records.

#include <gtest/gtest.h>

#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace {

using namespace skelder;
using json::from_text;
using json::from_text_tracked;
using json::from_value;
using json::Value;
using types::ShotKey;

// Parses the whole text into a Value first and reads the record from that, so a malformed text is
// outside what this helper measures. Success is folded into the string "ok", which lets one table
// hold good and bad inputs alike.
std::string value_error(const std::string& text) {
  auto r = from_value<ShotKey>(Value::parse(text));
  return r ? "ok" : r.error().to_string();
}

// Reads the record straight from the text, with no Value in between. It uses the same "ok"
// convention as value_error, so the two results differ just by the position that text errors add.
std::string text_error(const std::string& text) {
  auto r = from_text<ShotKey>(text);
  return r ? "ok" : r.error().to_string();
}

TEST(JsonRecord, ShotKeyObjectAndArrayForms) {
  struct Case {
    const char* input;
    const char* value_route;  // from a parsed value
  };
  // The array form is positional: shot_id first, then shot_number, and both a short and a long
  // array are refused. For u32 the largest value is 4294967295, so 4294967296 is one too many. A
  // number with a fraction or an exponent counts as floating point even when it is whole, which is
  // why 1e2 is reported as `100.0`.
  const Case cases[] = {
      {R"({"shot_id":"a","shot_number":3})", "ok"},
      {R"(["a",3])", "ok"},
      {R"(["a"])", "invalid length 1, expected struct ShotKey with 2 elements"},
      {R"([])", "invalid length 0, expected struct ShotKey with 2 elements"},
      {R"(["a",3,4])", "invalid length 3, expected fewer elements in array"},
      {R"("a")", R"(invalid type: string "a", expected struct ShotKey)"},
      {R"(null)", "invalid type: null, expected struct ShotKey"},
      {R"({"shot_id":"a"})", "missing field `shot_number`"},
      {R"({"shot_number":1})", "missing field `shot_id`"},
      {R"({"shot_id":null,"shot_number":1})", "invalid type: null, expected a string"},
      {R"({"shot_id":"a","shot_number":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"shot_id":"a","shot_number":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"shot_id":"a","shot_number":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"shot_id":"a","shot_number":1e2})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"shot_id":"a","shot_number":"1"})", R"(invalid type: string "1", expected u32)"},
      {R"({"shot_id":"a","shot_number":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"shot_id":"a","shot_number":[1]})", "invalid type: sequence, expected u32"},
      {R"({"shot_id":"a","shot_number":{}})", "invalid type: map, expected u32"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_error(c.input), c.value_route) << c.input;
    // From text the message is the same, followed by its place.
    const std::string t = text_error(c.input);
    if (std::string(c.value_route) == "ok") {
      EXPECT_EQ(t, "ok") << c.input;
    } else {
      EXPECT_TRUE(t.starts_with(c.value_route) && t.find(" at line 1 column ") != std::string::npos) << c.input << " -> " << t;
    }
  }
}

// Both members are bad on purpose, so the text quoted in the error shows which one was read first:
// `y` belongs to number and `x` to strokes.
TEST(JsonRecord, ValueRouteReportsTheFirstBadKeyInKeyOrder) {
  // "a" sorts before "b": the parsed value reports its error first.
  auto r = from_value<kinds::HoleScore>(Value::parse(R"({"strokes":"x","number":"y"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(invalid type: string "y", expected u32)");
  // From text, the order of the text counts.
  auto t = from_text<kinds::HoleScore>(R"({"strokes":"x","number":"y"})");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, R"(invalid type: string "x", expected u32)");
}

TEST(JsonRecord, TextPositionsAreWhereReadingStopped) {
  // The text is 15 characters long and column 15 is its closing brace: a field can be called
  // missing once the object has ended, not before.
  EXPECT_EQ(text_error(R"({"shot_id":"a"})"), "missing field `shot_number` at line 1 column 15");
  // The position counts lines as well. On the second line the two spaces, the quoted key, the
  // colon and one space fill columns 1 to 13, so the digit 5 stands at column 14.
  EXPECT_EQ(text_error("{\n  \"shot_id\": 5,\n  \"shot_number\": 1}"),
            "invalid type: integer `5`, expected a string at line 2 column 14");
  // Column 25 is the colon after the second `shot_id`, ahead of the repeated value at column 26.
  EXPECT_EQ(text_error(R"({"shot_id":"a","shot_id":"b","shot_number":1})"),
            "duplicate field `shot_id` at line 1 column 25");
}

// The same repeated `key` is given to both readers. A plain record read from text refuses it,
// while the message parser accepts it and keeps the later object, so its shot_id is "b".
TEST(JsonRecord, DuplicateKeysFailFromTextAndTakeTheLastValueOnTheBus) {
  auto t = from_text<kinds::ShotFinished>(R"({"key":{"shot_id":"a","shot_number":1},"key":{"shot_id":"b","shot_number":2}})");
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().message.starts_with("duplicate field `key`"));

  auto m = message::SkpMessage::parse(
      R"({"kind":"shot.finished","from":"a1","key":{"shot_id":"a","shot_number":1},"key":{"shot_id":"b","shot_number":2}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<kinds::ShotFinished>(m->body).key.shot_id, "b");
}

TEST(JsonRecord, UnknownKeysAreSkippedButMustBeWellFormed) {
  EXPECT_EQ(text_error(R"({"x":{"deep":[1,{"y":null}]},"shot_id":"a","shot_number":1})"), "ok");
  // The fault sits inside the value of a key the record does not know. The read still fails, and
  // the syntax flag marks it as malformed JSON rather than a value of the wrong type.
  auto broken = from_text<ShotKey>(R"({"x":{"deep":[1,}]},"shot_id":"a","shot_number":1})");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().syntax);
}

TEST(JsonRecord, PathTrackingNamesTheNestedField) {
  // The flight object has a model but lacks basis, so the fault lies one level below the record
  // being read.
  const std::string stroke =
      R"({"stroke_id":"s1","golfer":"g.1","hole":1,"stroke_number":2,"flight":{"model":"m"},"outcome":"in_play"})";
  auto r = from_text_tracked<kinds::GameStroke>(stroke);
  ASSERT_FALSE(r);
  // Column 82 is the brace that closes the flight object, not the end of the stroke. The path
  // before the message names the field that holds the incomplete record.
  EXPECT_EQ(r.error().to_string(), "flight: missing field `basis` at line 1 column 82");

  // In a list the path begins with the element's index, counted from zero, and the field name
  // follows after a dot.
  auto outcome = from_text_tracked<std::vector<kinds::GameStroke>>(
      R"([{"stroke_id":"s1","golfer":"g.1","hole":1,"stroke_number":2,"outcome":"Holed"}])");
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().to_string().starts_with("[0].outcome: unknown variant `Holed`, expected one of `in_play`, "))
      << outcome.error().to_string();

  // Without path tracking the same error has no path.
  auto plain = from_text<kinds::GameStroke>(stroke);
  ASSERT_FALSE(plain);
  EXPECT_FALSE(plain.error().path);
}

TEST(JsonRecord, EnumerationForms) {
  using types::Club;
  using types::Handedness;
  // An enumeration value can be a plain string or a map whose single key is the name and whose
  // value is null. Both routes accept the map form.
  EXPECT_EQ(*from_value<Club>(Value("7I")), Club::Iron7);
  EXPECT_EQ(*from_value<Club>(Value::parse(R"({"7I":null})")), Club::Iron7);
  EXPECT_EQ(*from_text<Club>(R"({"7I":null})"), Club::Iron7);

  struct Case {
    const char* input;
    const char* message;
  };
  // Names match by exact case, so "RH" is unknown. An empty map and a map with two keys give the
  // same message, since neither has a single key, and the value under that key has to be null.
  const Case bad[] = {
      {R"("RH")", "unknown variant `RH`, expected `rh` or `lh`"},
      {R"({"rh":true})", "invalid type: boolean `true`, expected unit variant"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"rh":null,"lh":null})", "invalid value: map, expected map with a single key"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
  };
  for (const auto& c : bad) {
    auto r = from_value<Handedness>(Value::parse(c.input));
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().message, c.message) << c.input;
  }
  // From text, a value of another type names the enumeration.
  EXPECT_EQ(from_text<Club>("6").error().message, "invalid type: integer `6`, expected enum Club");
  // "I7" is the accepted name "7I" turned round. The list of names is long, so just its beginning
  // and end are compared.
  auto club = from_value<Club>(Value("I7"));
  ASSERT_FALSE(club);
  EXPECT_TRUE(club.error().message.starts_with("unknown variant `I7`, expected one of `DR`, `MD`, `2W`"));
  EXPECT_TRUE(club.error().message.ends_with("`LW`, `PT`"));
}

TEST(JsonRecord, FloatsReadIntegersAndWriteWithAFraction) {
  auto launch = from_value<types::Launch>(Value::parse(R"({"spin_axis":5,"launch_azimuth":-1.25})"));
  ASSERT_TRUE(launch);
  // The whole number 5 comes back as 5.0, and the members are written in an order that does not
  // follow the input.
  EXPECT_EQ(json::to_json(*launch), R"({"launch_azimuth":-1.25,"spin_axis":5.0})");
  types::Launch nan;
  nan.spin_axis = std::nan("");
  // JSON has no NaN, so a field that holds one is written as null. Reading that null gives an
  // empty field, so NaN does not survive the round trip.
  EXPECT_EQ(json::to_json(nan), R"({"spin_axis":null})");
  EXPECT_FALSE(from_value<types::Launch>(json::parse(json::to_json(nan)).value())->spin_axis);
}

TEST(JsonRecord, NestingDepthLimit) {
  // Builds a number of opening brackets followed by as many closing ones, so the argument is
  // exactly the nesting depth. The limit is 127: both routes accept that depth and refuse 128.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "[";
    for (int i = 0; i < depth; ++i) s += "]";
    return s;
  };
  EXPECT_TRUE(json::parse(nested(127)));
  EXPECT_FALSE(json::parse(nested(128)));
  EXPECT_TRUE(from_text<Value>(nested(127)));
  EXPECT_FALSE(from_text<Value>(nested(128)));
  // Deep input never overflows the stack.
  EXPECT_FALSE(json::parse(nested(100000)));
  EXPECT_FALSE(from_text<Value>(nested(100000)));
}

TEST(JsonRecord, SyntaxErrorsAndTrailingCharacters) {
  // The table covers empty and cut-off input, a trailing comma, a missing colon, a bad escape, a
  // byte that is not UTF-8, badly formed numbers and text after a complete value. Both routes must
  // refuse each one, and the error carries a position even for the empty text.
  for (const char* bad : {"", "{", R"({"shot_id":)", R"({"shot_id":"a",})", R"({"a" 1})", "[1,]", "nul", "\"\\x\"",
                          "\"\xff\"", "01", "1.", "-", "{} x"}) {
    auto r = from_text<Value>(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().syntax) << bad;
    EXPECT_TRUE(r.error().position) << bad;
    EXPECT_FALSE(json::parse(bad)) << bad;
  }
}

TEST(JsonRecord, WriterEscapesAndKeepsUtf8) {
  json::Writer w;
  // The length 9 counts bytes: the accented letter at the end takes two. The control byte 0x01 is
  // written as an escape, while 0x7f and the UTF-8 pair pass through unchanged.
  w.string(std::string("a\"\\\n\t\x01\x7f\xc3\xa9", 9));
  EXPECT_EQ(w.str(), "\"a\\\"\\\\\\n\\t\\u0001\x7f\xc3\xa9\"");
  json::Writer bad;
  // A lone 0xff cannot be part of UTF-8, so the writer puts the replacement character U+FFFD in
  // its place, which is the three bytes EF BF BD.
  bad.string("\xff");
  EXPECT_EQ(bad.str(), "\"\xEF\xBF\xBD\"");
}

}  // namespace
