// Reading settings documents: TOML and JSON into buffered values, and the
// record, list, enumeration and per-kind map readings on the four roads.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "brivane/codec_ext.hpp"
#include "brivane/config/document_write.hpp"
#include "brivane/config/read_through.hpp"
#include "brivane/testing/config_document_records.hpp"

namespace {

using namespace doc_test;
using bc::BufferedValue;
using bc::PathStep;
using bc::Road;
using skelder::json::TextPosition;

// Builds paths of keys only. Paths with list positions are compared through path_text instead.
std::vector<PathStep> keys(std::initializer_list<std::string> ks) {
  std::vector<PathStep> out;
  for (const auto& k : ks) out.push_back(PathStep::of_key(k));
  return out;
}

// A buffered table is a list of entries, not a map, so this shows document order and keeps
// repeated keys visible.
std::vector<std::string> entry_keys(const BufferedValue& v) {
  std::vector<std::string> out;
  for (const auto& e : v.table()) out.push_back(e.key);
  return out;
}

// --- TOML and JSON into buffered values ----------------------------------------

TEST(DocToml, KeepsDocumentOrderKindsAndPlaces) {
  // The two-byte letters are there to tell character columns from byte columns.
  const std::string text =
      "zeta = 1\n"
      "name = \"h\xC3\xA9llo\"\n"
      "[mevo.front]\n"
      "x = [1, 2.5, \"\xC3\xA9\"]\n"
      "when = 1979-05-27T07:32:00Z\n"
      "y = { \"\xC3\xA9\" = true, b = 2 }\n";
  auto doc = bc::parse_toml(text);
  ASSERT_TRUE(doc) << doc.error().to_string();
  EXPECT_EQ(entry_keys(*doc), (std::vector<std::string>{"zeta", "name", "mevo"}));
  EXPECT_EQ(doc->find("name")->position, (TextPosition{2, 8}));
  const BufferedValue& front = *doc->find("mevo")->find("front");
  // A table opened by a header is placed at the header's bracket, not at its first key.
  EXPECT_EQ(front.position, (TextPosition{3, 1}));
  EXPECT_EQ(entry_keys(front), (std::vector<std::string>{"x", "when", "y"}));
  const auto& x = front.find("x")->sequence();
  ASSERT_EQ(x.size(), 3u);
  EXPECT_EQ(x[0], BufferedValue(std::int64_t{1}));
  EXPECT_EQ(x[1], BufferedValue(2.5));
  // In `x = [1, 2.5, "é"]` the third item's opening quote is the 14th character.
  EXPECT_EQ(x[2].position, (TextPosition{4, 14}));
  const BufferedValue& when = *front.find("when");
  // A date-time is held as its text plus a flag. Without the flag it could not be told from a
  // quoted string.
  EXPECT_TRUE(when.datetime);
  EXPECT_EQ(when.string(), "1979-05-27T07:32:00Z");
  // Columns count characters: the two-byte letter counts once.
  EXPECT_EQ(front.find("y")->find("b")->position, (TextPosition{6, 23}));
}

TEST(DocToml, ParserRefusalsCarryReasonAndPlace) {
  struct Case {
    std::string text;
    std::string message;
    std::size_t line, column;
  };
  // The brackets start at column 5, so the refusal at column 131 falls on the 127th of the 200.
  const std::string deep_array = "a = " + std::string(200, '[') + std::string(200, ']');
  // Gives a header of 201 dotted parts. It opens no brackets inside brackets, yet the same depth
  // limit applies, and the refusal is placed at the header.
  std::string deep_header = "[";
  for (int i = 0; i < 200; ++i) deep_header += "a.";
  deep_header += "a]\n";
  // A repeated key is placed at its second value (`a = 2` gives column 5), a repeated table at its
  // second header. The integers lie just past the signed 64-bit range: a binary 1 with 63 zeros is
  // 2^63, one more than the largest value. The message quotes the literal as written, underscores
  // and prefix included.
  const Case cases[] = {
      {"a = 1\na = 2\n", "duplicate key `a`", 2, 5},
      {"[a]\nx = 1\n[a]\ny = 2\n", "duplicate key `a`", 3, 1},
      {"[a]\nb = 1\n[a.b]\n", "duplicate key `a.b`", 3, 1},
      {"a = {x = 1, x = 2}\n", "duplicate key `x`", 1, 17},
      {"a = 99999999999999999999\n", "integer `99999999999999999999` does not fit in 64 bits", 1, 5},
      {"a = [1,\n  -9223372036854775809]\n", "integer `-9223372036854775809` does not fit in 64 bits", 2, 3},
      {"a = 0x1_0000_0000_0000_0000\n", "integer `0x1_0000_0000_0000_0000` does not fit in 64 bits", 1, 5},
      {"a = 0b1" + std::string(63, '0') + "\n", "integer `0b1" + std::string(63, '0') + "` does not fit in 64 bits", 1, 5},
      // The parser reads a binary integer up to its first other character.
      {"a = 0b1" + std::string(63, '0') + "_\n", "integer `0b1" + std::string(63, '0') + "` does not fit in 64 bits", 1, 5},
      {"a = [0b1" + std::string(64, '1') + ".5]\n", "integer `0b1" + std::string(64, '1') + "` does not fit in 64 bits", 1, 6},
      {deep_array, "nesting too deep", 1, 131},
      {deep_header, "nesting too deep", 1, 1},
  };
  for (const auto& c : cases) {
    auto doc = bc::parse_toml(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().message, c.message) << c.text;
    EXPECT_EQ(doc.error().position, (TextPosition{c.line, c.column})) << c.text;
  }
  // A syntax error: the parser's own reason, without its drawing of the text.
  auto missing = bc::parse_toml("a = \n");
  ASSERT_FALSE(missing);
  // The reason must fit on one line and carry no leading tag, because to_string puts the place in
  // front of it.
  EXPECT_EQ(missing.error().message.find('\n'), std::string::npos);
  EXPECT_FALSE(missing.error().message.starts_with("[error]"));
  EXPECT_FALSE(missing.error().message.empty());
  ASSERT_TRUE(missing.error().position);
  EXPECT_EQ(missing.error().position->line, 1u);
}

TEST(DocToml, LongBinaryIntegersAndLookalikes) {
  // 63 binary digits fit in 64 bits; what follows keeps its place.
  const std::string ones(63, '1');
  // 63 ones make 2^63 - 1, the largest value that fits. The literal fills columns 6 to 70, which
  // puts the 7 at column 73. In `b`, 70 leading zeros add nothing to the size, so 73 digits still
  // read as 5.
  auto doc = bc::parse_toml("a = [0b" + ones + ", 7]\nb = 0b" + std::string(70, '0') + "101\n");
  ASSERT_TRUE(doc) << doc.error().to_string();
  const auto& a = doc->find("a")->sequence();
  EXPECT_EQ(a[0], BufferedValue(std::int64_t{INT64_MAX}));
  EXPECT_EQ(a[1].position, (TextPosition{1, 73}));
  EXPECT_EQ(*doc->find("b"), BufferedValue(std::int64_t{5}));
  // A long binary integer run into other characters is still no number,
  // and the parser never reads its digits as one.
  for (const std::string tail : {".5", ":1", "+1", "e5", "_", "2", "_x"}) {
    // The digits alone would be worth 1, so size is no reason to refuse. The tail is what makes
    // each text invalid, and it must not be dropped along the way.
    const std::string text = "a = [0b" + std::string(66, '0') + "1" + tail + "]\n";
    EXPECT_FALSE(bc::parse_toml(text)) << text;
  }
  // A bare key that looks like a binary number, and brackets inside strings
  // and comments, are no numbers and no nesting.
  const std::string key = "0b" + ones;
  // 300 brackets would exceed the depth limit if those inside strings or comments were counted.
  auto lookalikes = bc::parse_toml(key + " = 1\ns = \"" + std::string(300, '[') + "\" # " + std::string(300, '{') +
                                   "\nm = \"\"\"\n[[[[\n\"\"\"\nl = '''x'''\n");
  ASSERT_TRUE(lookalikes) << lookalikes.error().to_string();
  EXPECT_EQ(entry_keys(*lookalikes), (std::vector<std::string>{key, "s", "m", "l"}));
  // TOML drops the line end right after the opening quotes and keeps the one before the closing
  // quotes.
  EXPECT_EQ(lookalikes->find("m")->string(), "[[[[\n");
}

// Unlike the TOML parser, collecting JSON does not refuse a repeated key. That is left to the
// reader of the section: a record refuses it, a per-kind map takes the later one.
TEST(DocJson, CollectsInTextOrderWithRepeatsAndPlaces) {
  const std::string text = "{\"b\":1,\n \"a\":-2,\"b\":[true,null]}";
  auto doc = bc::parse_json(text);
  ASSERT_TRUE(doc) << doc.error().to_string();
  EXPECT_EQ(entry_keys(*doc), (std::vector<std::string>{"b", "a", "b"}));
  const auto& t = doc->table();
  // JSON integers are held unsigned when not negative and signed otherwise, whereas TOML integers
  // are signed throughout. Comparisons must use the matching kind.
  EXPECT_EQ(t[0].value, BufferedValue(std::uint64_t{1}));
  EXPECT_EQ(t[1].value, BufferedValue(std::int64_t{-2}));
  EXPECT_TRUE(t[2].value.sequence()[1].is_unit());
  // The places the JSON reader has reached: after the value, after the key.
  EXPECT_EQ(t[0].value.position, (TextPosition{1, 6}));
  // The key's place lies past its colon: in ` "a":-2` the colon is byte 4, so the key is at 5 and
  // the value ends at 7.
  EXPECT_EQ(t[1].key_position, (TextPosition{2, 5}));
  EXPECT_EQ(t[1].value.position, (TextPosition{2, 7}));

  // The value is missing after `name`, and the path still names that innermost key, since each
  // level adds its step as the error passes out.
  auto bad = bc::parse_json("{\"mevo\":{\"0\":{\"name\": }}}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().path_text(), "mevo.0.name");
  EXPECT_TRUE(bad.error().position);
  // Text after the document's value is refused, not ignored.
  EXPECT_FALSE(bc::parse_json("{} x"));

  // Collecting one member's value while walking the object oneself.
  const std::string body = "{\"gspro\":1,\n\"mevo\":{\"0\":{\"name\":5}}}";
  skelder::json::TextIn in(body);
  ASSERT_TRUE(in.begin_object());
  bool first = true;
  ASSERT_EQ(**in.next_key(first), "gspro");
  // The value must be consumed, by skipping or collecting it, before the next key is asked for.
  ASSERT_TRUE(in.skip_value());
  ASSERT_EQ(**in.next_key(first), "mevo");
  auto mevo = bc::collect_json(in);
  ASSERT_TRUE(mevo) << mevo.error().to_string();
  EXPECT_EQ(mevo->find("0")->find("name")->position, (TextPosition{2, 21}));
  EXPECT_EQ(mevo->position, (TextPosition{2, 23}));
}

// Places are those the reader reaches, over many lines and on one long
// line alike, and a document holds a bounded number of values.
TEST(DocDocument, PlacesOverLongTextsAndTheMostValues) {
  std::string json = "{\"x\":[";
  std::string toml = "x = [";
  std::string lines = "x = [\n";
  // Large enough that rescanning the text from its start for each place would be very slow. The
  // two-byte letter keeps byte and character columns apart over the whole length.
  const std::size_t n = 20000;
  for (std::size_t i = 0; i < n; ++i) {
    json += i > 0 ? ",\"\xC3\xA9\"" : "\"\xC3\xA9\"";
    toml += i > 0 ? ",\"\xC3\xA9\"" : "\"\xC3\xA9\"";
    lines += "\"\xC3\xA9\",\n";
  }
  json += "]}";
  toml += "]\n";
  lines += "]\n";
  // Six bytes precede the first item and each item takes four, plus a comma from the second on.
  // The first one ends at 10, and item n at 5 + 5n.
  const auto j = bc::parse_json(json);
  ASSERT_TRUE(j) << j.error().to_string();
  // The JSON reader's place after a value, its column in bytes from 0.
  EXPECT_EQ(j->find("x")->sequence()[n - 1].position, (TextPosition{1, 5 + 5 * n}));
  // Here the first item starts at column 6 and each later one four characters on, as the letter
  // counts once.
  const auto t = bc::parse_toml(toml);
  ASSERT_TRUE(t) << t.error().to_string();
  // A TOML value's first character, in characters from 1.
  EXPECT_EQ(t->find("x")->sequence()[n - 1].position, (TextPosition{1, 6 + 4 * (n - 1)}));
  const auto l = bc::parse_toml(lines);
  ASSERT_TRUE(l) << l.error().to_string();
  EXPECT_EQ(l->find("x")->sequence()[n - 1].position, (TextPosition{n + 1, 1}));

  // The parser's error in a long line: its place in the text as written.
  std::string bad = "x = [";
  for (std::size_t i = 0; i < 2000; ++i) bad += "0,";
  const auto broken = bc::parse_toml(bad + "0 0]\n");
  ASSERT_FALSE(broken);
  ASSERT_TRUE(broken.error().position);
  EXPECT_EQ(broken.error().position->line, 1u) << broken.error().to_string();
  // Five characters of opening and 2000 pairs of `0,` put the last two zeros at columns 4006 and
  // 4008. The check takes any column from 4006 on, so it does not depend on which zero the parser
  // stops at.
  EXPECT_GE(broken.error().position->column, 6u + 4000u) << broken.error().to_string();
  // A long line of several values that no line end may break.
  std::string inline_table = "x = {";
  // An inline table of 1000 keys comes to almost 6900 bytes, over the limit of 4096. An array
  // could be split at its commas, but TOML 1.0 allows no line end between the keys of an inline
  // table.
  for (std::size_t i = 0; i < 1000; ++i) inline_table += (i > 0 ? ",k" : "k") + std::to_string(i) + "=0";
  const auto wide = bc::parse_toml("y = 1\n" + inline_table + "}\n");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().to_string(),
            "line 2, column 1: a line that holds several values may be at most 4096 bytes long; write a long inline "
            "table as a table");
  // Both lines are accepted: the first is long but under 4096 bytes, and the second holds a single
  // value, so the limit on lines of several values does not apply to its 10000 characters.
  EXPECT_TRUE(bc::parse_toml("x = {a = 1, b = [" + std::string(3000, ' ') + "1, 2]}\ny = \"" +
                             std::string(10000, 'n') + "\"\n"));
  // A text far beyond any the settings hold, as a value, a key or a header.
  const std::string huge(70 * 1024, 'I');
  for (const auto& [text, column] : {std::pair{"y = 1\nx = \"" + huge + "\"\n", 5}, std::pair{"y = 1\n" + huge + " = 1\n", 1},
                                     std::pair{"y = 1\n[mock_monitor." + huge + "]\n", 1},
                                     std::pair{"y = 1\nx = '''\n" + huge + "'''\n", 5}}) {
    const auto long_text = bc::parse_toml(text);
    ASSERT_FALSE(long_text);
    EXPECT_EQ(long_text.error().to_string(),
              "line 2, column " + std::to_string(column) + ": no text of the settings is longer than 4096 characters");
  }

  // The most values, and one more.
  const auto list = [](std::size_t items, const char* open) {
    std::string out = open;
    for (std::size_t i = 0; i < items; ++i) out += i > 0 ? ",0" : "0";
    return out;
  };
  // The object and the array count as values too, so two fewer items than the maximum just fit.
  EXPECT_TRUE(bc::parse_json(list(bc::kMaxDocumentValues - 2, "{\"x\":[") + "]}"));
  const auto over = bc::parse_json(list(bc::kMaxDocumentValues - 1, "{\"x\":[") + "]}");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "a settings document holds at most 524288 values");
  // Items 0 to 524285 and the two containers make 524288 values, so item 524286 is the first too
  // many. Its column is where it starts: six bytes of opening and two for each item before it.
  EXPECT_EQ(over.error().path_text(), "x[524286]");
  EXPECT_EQ(over.error().position, (TextPosition{1, 6 + 2 * 524286}));
  // The same limit in TOML, where the first item is at column 6 and each later one two characters
  // on. The `y` line in front shows that the line number is kept as well.
  const auto toml_over = bc::parse_toml("y = 1\n" + list(bc::kMaxDocumentValues, "x = [") + "]\n");
  ASSERT_FALSE(toml_over);
  EXPECT_EQ(toml_over.error().to_string(), "line 2, column " + std::to_string(6 + 2 * 524286) +
                                               ": a settings document holds at most 524288 values");
}

TEST(DocError, RendersPathAndPlace) {
  bc::DocumentError e{"invalid type: integer `5`, expected a string", TextPosition{3, 7},
                      {PathStep::of_key("gspro"), PathStep::of_key("1"), PathStep::of_key("chipping_clubs"),
                       PathStep::of_index(2)}};
  // Keys are joined by dots and list positions stand in brackets without a dot. A path may also
  // begin with a position, as in the last check.
  EXPECT_EQ(e.path_text(), "gspro.1.chipping_clubs[2]");
  // The place leads here and is left out of the path, while with_path starts with the path and
  // ends with the place.
  EXPECT_EQ(e.to_string(), "line 3, column 7: invalid type: integer `5`, expected a string");
  EXPECT_EQ(e.with_path(), "gspro.1.chipping_clubs[2]: invalid type: integer `5`, expected a string at line 3 column 7");
  // The given prefix becomes the first step of the path, for a caller that reads the settings as
  // part of something larger.
  EXPECT_EQ(e.to_read_error("settings").path, "settings.gspro.1.chipping_clubs[2]");
  bc::DocumentError bare{"duplicate field `mevo`", std::nullopt, {}};
  EXPECT_EQ(bare.to_string(), "duplicate field `mevo`");
  // Without a place and a path nothing is added around the message, not even a separator.
  EXPECT_EQ(bare.with_path(), "duplicate field `mevo`");
  EXPECT_EQ((bc::DocumentError{"m", std::nullopt, {PathStep::of_index(0), PathStep::of_key("a")}}).path_text(), "[0].a");
}

// --- Records ------------------------------------------------------------------

// The simulation section of a document on a road: TOML roads take the TOML
// text, JSON roads the JSON text.
bc::DocResult<Sim> sim_on(Road road, const std::string& toml, const std::string& json) {
  // Only the text for the road's own language is read, so a caller testing a single road may pass
  // anything as the other.
  const bool is_toml = road == Road::TomlDirect || road == Road::TomlCollected;
  auto r = read_as<Root>(road, is_toml ? toml : json);
  // The error is passed on unchanged, so its path still starts at the document's root, with
  // `simulation`.
  if (!r) return std::unexpected(r.error());
  return r->simulation;
}

// Tests loop over these where all roads must agree, and name a road where they differ.
constexpr Road kAllRoads[] = {Road::TomlDirect, Road::TomlCollected, Road::JsonCollected, Road::JsonTracked};

TEST(DocRecord, EmptyFormsReadAsDefaults) {
  for (const Road road : kAllRoads) {
    // The last pair is an empty list: a record may be written as a list of its values, and values
    // left off the end take their defaults.
    for (const auto& [toml, json] : {std::pair{"[simulation]\n", R"({"simulation":{}})"},
                                     std::pair{"simulation = {}\n", R"({"simulation":{}})"},
                                     std::pair{"simulation = []\n", R"({"simulation":[]})"}}) {
      auto s = sim_on(road, toml, json);
      ASSERT_TRUE(s) << toml << s.error().to_string();
      EXPECT_EQ(*s, Sim{});
    }
  }
}

TEST(DocRecord, ListFormByKeyOrder) {
  for (const Road road : kAllRoads) {
    auto off = sim_on(road, "simulation = [\"off\"]\n", R"({"simulation":["off"]})");
    ASSERT_TRUE(off);
    Sim expected;
    expected.mode = Tone::Off;
    EXPECT_EQ(*off, expected);
    // List items fill the keys in declared order, here mode and altitude, and the other keys keep
    // their defaults. The altitude keeps the unit it was written in.
    auto two = sim_on(road, "simulation = [\"force\", \"5280ft\"]\n", R"({"simulation":["force","5280ft"]})");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->mode, Tone::Force);
    EXPECT_EQ(two->altitude, Distance::Feet(5280));
    EXPECT_EQ(two->temperature_c, 15.0);
  }
  // Seven values for six keys: ignored past the sixth when read straight from
  // TOML, refused everywhere else.
  const std::string toml = "simulation = [\"off\", \"1m\", 20, \"green\", true, \"sim\", \"extra\"]\n";
  const std::string json = R"({"simulation":["off","1m",20,"green",true,"sim","extra"]})";
  auto direct = sim_on(Road::TomlDirect, toml, json);
  ASSERT_TRUE(direct) << direct.error().to_string();
  // The sixth value still lands in the sixth key, so the extra one is dropped without shifting the
  // others.
  EXPECT_EQ(direct->actor_id, "sim");
  EXPECT_EQ(direct->surface, Ground::Green);
  EXPECT_EQ(message_of(sim_on(Road::TomlCollected, toml, json)), "invalid length 7, expected 6 elements in sequence");
  EXPECT_EQ(message_of(sim_on(Road::JsonCollected, toml, json)), "invalid length 7, expected 6 elements in sequence");
  // The same refusal has a different wording when JSON is read as it stands. Both wordings are
  // fixed here, so one cannot replace the other.
  EXPECT_EQ(message_of(sim_on(Road::JsonTracked, toml, json)), "invalid length 7, expected fewer elements in array");
}

TEST(DocRecord, KeysMatchExactlyAndUnknownKeysAreSkipped) {
  for (const Road road : kAllRoads) {
    // `Mode` differs from `mode` by its capital and is skipped like the nested `wind`. The whole
    // number 15 reads as 15.0, which is the default, so the section still equals a default one.
    auto s = sim_on(road, "[simulation]\nMode = \"off\"\nwind = { a = [1, { b = [] }] }\ntemperature_c = 15\n",
                    R"({"simulation":{"Mode":"off","wind":{"a":[1,{"b":[]}]},"temperature_c":15}})");
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(*s, Sim{});
  }
}

TEST(DocRecord, RefusalsOnEveryRoad) {
  struct Case {
    std::string toml, json, message;
  };
  // Each message must be the same on all four roads. Only messages are compared, because places
  // and paths depend on the road.
  const Case cases[] = {
      {"simulation = \"on\"\n", R"({"simulation":"on"})", "invalid type: string \"on\", expected struct SimulationSection"},
      {"simulation = 5\n", R"({"simulation":5})", "invalid type: integer `5`, expected struct SimulationSection"},
      {"[simulation]\nsurface = \"Green\"\n", R"({"simulation":{"surface":"Green"}})",
       "unknown variant `Green`, expected one of `fairway`, `green`, `firm_green`"},
      {"[simulation]\nauto_chip = \"true\"\n", R"({"simulation":{"auto_chip":"true"}})",
       "invalid type: string \"true\", expected a boolean"},
      {"[simulation]\ntemperature_c = \"warm\"\n", R"({"simulation":{"temperature_c":"warm"}})",
       "invalid type: string \"warm\", expected f64"},
      // The first failure in document order wins ("mode" comes first in the
      // record and in byte order, "surface" first in the document).
      {"[simulation]\nsurface = \"x\"\nmode = \"y\"\n", R"({"simulation":{"surface":"x","mode":"y"}})",
       "unknown variant `x`, expected one of `fairway`, `green`, `firm_green`"},
  };
  for (const Road road : kAllRoads) {
    for (const auto& c : cases) EXPECT_EQ(message_of(sim_on(road, c.toml, c.json)), c.message) << c.toml;
  }
}

TEST(DocRecord, PlaceAndPathOnlyWhereTheRoadTracksThem) {
  const std::string toml = "# settings\n[simulation]\nmode = \"off\"\nsurface = \"Green\"\n";
  const std::string json = "{\"simulation\":{\"mode\":\"off\",\n\"surface\":\"Green\"}}";
  auto direct = sim_on(Road::TomlDirect, toml, json);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().path, keys({"simulation", "surface"}));
  EXPECT_EQ(direct.error().position, (TextPosition{4, 11}));
  EXPECT_EQ(direct.error().to_string(), "line 4, column 11: " + direct.error().message);
  auto tracked = sim_on(Road::JsonTracked, toml, json);
  ASSERT_FALSE(tracked);
  EXPECT_EQ(tracked.error().path_text(), "simulation.surface");
  // On this road the place is the byte reached after the value: ten bytes of key and colon and
  // seven of `"Green"`.
  EXPECT_EQ(tracked.error().position, (TextPosition{2, 17}));
  // Collected roads give the message alone, although the buffered values do have places. Whoever
  // reads this way must add the context themselves.
  for (const Road road : {Road::TomlCollected, Road::JsonCollected}) {
    auto collected = sim_on(road, toml, json);
    ASSERT_FALSE(collected);
    EXPECT_TRUE(collected.error().path.empty());
    EXPECT_FALSE(collected.error().position);
  }
  // A value that is wrong as a whole is placed at itself, under its key.
  auto whole = sim_on(Road::TomlDirect, "\nsimulation = \"on\"\n", "");
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().path, keys({"simulation"}));
  EXPECT_EQ(whole.error().position, (TextPosition{2, 14}));
}

TEST(DocRecord, KeyGivenTwiceInJson) {
  const std::string json = R"({"simulation":{"mode":"off","mode":"on"}})";
  // The TOML roads are left out because the TOML parser refuses a repeated key before any record
  // is read.
  for (const Road road : {Road::JsonCollected, Road::JsonTracked}) {
    auto r = read_as<Root>(road, json);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "duplicate field `mode`");
  }
  auto tracked = read_as<Root>(Road::JsonTracked, json);
  // The path names the section, not the repeated key, which the message already gives. Byte 35 is
  // just past the second key's colon, so the refusal comes before the second value is read.
  EXPECT_EQ(tracked.error().path_text(), "simulation");
  EXPECT_EQ(tracked.error().position, (TextPosition{1, 35}));
}

// --- Enumerated values ----------------------------------------------------------

TEST(DocEnum, TwoDialects) {
  // `road` picks the language in which `value` is written.
  struct Case {
    Road road;
    std::string value;  // TOML or JSON text of `mode`
    std::string expected;  // "ok: <mode>" or the message
  };
  const std::string force = "ok: force";
  // What may stand under a variant's name depends on the road: an empty table or empty array
  // straight from TOML, an empty map or null once collected, and null alone in tracked JSON. So `{
  // force = [] }` reads on the first road and is refused on the second.
  const Case cases[] = {
      // Read straight from TOML.
      {Road::TomlDirect, "\"force\"", force},
      {Road::TomlDirect, "{ force = {} }", force},
      {Road::TomlDirect, "{ force = [] }", force},
      {Road::TomlDirect, "{ force = 1 }", "expected table, found integer"},
      {Road::TomlDirect, "{ force = \"x\" }", "expected table, found string"},
      {Road::TomlDirect, "{ force = 1979-05-27 }", "expected table, found datetime"},
      {Road::TomlDirect, "{ force = { a = 1 } }", "expected empty table"},
      {Road::TomlDirect, "{ force = [1] }", "expected empty array"},
      {Road::TomlDirect, "{}", "wanted exactly 1 element, found 0 elements"},
      {Road::TomlDirect, "{ off = {}, on = {} }", "wanted exactly 1 element, more than 1 element"},
      {Road::TomlDirect, "{ Force = {} }", "unknown variant `Force`, expected one of `off`, `on`, `force`"},
      {Road::TomlDirect, "1", "wanted string or table"},
      {Road::TomlDirect, "true", "wanted string or table"},
      {Road::TomlDirect, "[\"force\"]", "wanted string or table"},
      {Road::TomlDirect, "\" on\"", "unknown variant ` on`, expected one of `off`, `on`, `force`"},
      // Collected entries, TOML and JSON alike.
      {Road::TomlCollected, "{ force = {} }", force},
      {Road::TomlCollected, "{ force = [] }", "invalid type: sequence, expected unit"},
      {Road::TomlCollected, "{ force = 1 }", "invalid type: integer `1`, expected unit"},
      {Road::TomlCollected, "{}", "invalid value: map, expected map with a single key"},
      {Road::TomlCollected, "{ off = {}, on = {} }", "invalid value: map, expected map with a single key"},
      {Road::TomlCollected, "1", "invalid type: integer `1`, expected string or map"},
      {Road::TomlCollected, "[]", "invalid type: sequence, expected string or map"},
      {Road::JsonCollected, R"({"force":null})", force},
      {Road::JsonCollected, R"({"force":{}})", force},
      {Road::JsonCollected, R"({"force":{"a":1}})", "invalid type: map, expected unit"},
      {Road::JsonCollected, "null", "invalid type: null, expected string or map"},
      {Road::JsonCollected, "1", "invalid type: integer `1`, expected string or map"},
      // JSON read as it stands.
      {Road::JsonTracked, R"({"force":null})", force},
      {Road::JsonTracked, R"({"force":{}})", "invalid type: map, expected unit variant"},
      {Road::JsonTracked, R"({"force":null,"on":null})", "invalid value: map, expected map with a single key"},
      {Road::JsonTracked, "1", "invalid type: integer `1`, expected enum SimMode"},
      {Road::JsonTracked, "\"On\"", "unknown variant `On`, expected one of `off`, `on`, `force`"},
  };
  for (const auto& c : cases) {
    // The value is put into both texts, and one of them may be invalid in its language. That does
    // no harm, as sim_on reads only the road's own text.
    auto s = sim_on(c.road, "[simulation]\nmode = " + c.value + "\n", R"({"simulation":{"mode":)" + c.value + "}}");
    // Success and failure are folded into one string. The `ok: ` prefix keeps a value that was
    // accepted by mistake from matching an expected message.
    const std::string got = s ? std::string("ok: ") + std::string(skelder::json::to_text(s->mode)) : s.error().message;
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.road) << " " << c.value;
  }
  // The refusal of the value under the name is placed at that value.
  auto inner = sim_on(Road::TomlDirect, "[simulation]\n\n[simulation.mode.force]\na = 1\n", "");
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().message, "expected empty table");
  EXPECT_EQ(inner.error().position, (TextPosition{3, 1}));
  EXPECT_EQ(inner.error().path_text(), "simulation.mode");
}

// --- Lists of records: golfers ----------------------------------------------------

TEST(DocGolfers, ListsAndTheirElements) {
  // The unknown `nickname` is skipped even though it holds a table, and the whole number 168 is
  // read as 168.0.
  auto golfers = read_as<Root>(Road::TomlDirect,
                               "[[golfers]]\nname = \"Ann\"\nbag = [\"DR\", \"PW\"]\nnickname = { a = 1 }\n"
                               "[[golfers]]\nidentifiers = [\"brivane.1\"]\nsex = \"female\"\nheight = 168\n");
  ASSERT_TRUE(golfers) << golfers.error().to_string();
  ASSERT_EQ(golfers->golfers.size(), 2u);
  EXPECT_EQ(golfers->golfers[0].name, "Ann");
  EXPECT_EQ(golfers->golfers[0].bag, (std::vector<Club>{Club::Driver, Club::PitchingWedge}));
  EXPECT_EQ(golfers->golfers[1].sex, skelder::types::Sex::Female);
  EXPECT_EQ(golfers->golfers[1].height, 168.0);

  // A golfer as a list of seven values.
  const std::string seven = "golfers = [[[], \"Bo\", \"lh\", [], \"male\", 180, \"extra\"]]\n";
  auto direct = read_as<Root>(Road::TomlDirect, seven);
  ASSERT_TRUE(direct) << direct.error().to_string();
  EXPECT_EQ(direct->golfers[0].name, "Bo");
  EXPECT_EQ(direct->golfers[0].height, 180.0);
  EXPECT_EQ(message_of(read_as<Root>(Road::TomlCollected, seven)), "invalid length 7, expected 6 elements in sequence");

  // A wrong element is reported under the list position and placed at itself.
  auto bad = read_as<Root>(Road::TomlDirect, "[[golfers]]\nname = \"A\"\n[[golfers]]\nbag = [\"DR\", \"7i\"]\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().path_text(), "golfers[1].bag[1]");
  EXPECT_EQ(bad.error().position, (TextPosition{4, 14}));
  // Only the start is compared, as the list of clubs goes on after these three.
  EXPECT_TRUE(bad.error().message.starts_with("unknown variant `7i`, expected one of `DR`, `MD`, `2W`")) << bad.error().message;
  EXPECT_EQ(message_of(read_as<Root>(Road::TomlDirect, "golfers = { name = \"A\" }\n")),
            "invalid type: map, expected a sequence");

  // JSON null for an optional value is absent; for a list it is refused.
  auto nulls = read_as<Root>(Road::JsonCollected, R"({"golfers":[{"name":"C","handed":null,"sex":null}]})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->golfers[0].handed);
  EXPECT_EQ(message_of(read_as<Root>(Road::JsonCollected, R"({"golfers":[{"bag":null}]})")),
            "invalid type: null, expected a sequence");
}

TEST(DocGolfers, PlayerFacts) {
  auto height_only = read_as<Root>(Road::TomlDirect, "[player]\nheight = 180\ncolour = \"red\"\n");
  ASSERT_TRUE(height_only);
  ASSERT_TRUE(height_only->player);
  // A section that gives only the height still has a sex, from the default. A missing section, or
  // null in JSON, leaves the whole player absent.
  EXPECT_EQ(height_only->player->sex, skelder::types::Sex::Male);
  EXPECT_EQ(height_only->player->height, 180.0);
  auto json_null = read_as<Root>(Road::JsonTracked, R"({"player":null})");
  ASSERT_TRUE(json_null);
  EXPECT_FALSE(json_null->player);
  auto bad_sex = read_as<Root>(Road::JsonTracked, R"({"player":{"sex":"Female"}})");
  ASSERT_FALSE(bad_sex);
  // Tracked JSON gives both path and place, and column 25 is the byte just after `"Female"`.
  EXPECT_EQ(bad_sex.error().with_path(), "player.sex: unknown variant `Female`, expected `male` or `female` at line 1 column 25");
}

// --- Per-kind maps ------------------------------------------------------------------

TEST(DocKindMap, IdsAreKeyTexts) {
  // An id is the key's text and is not read as a number, so `1` stays "1". Quotes keep `x.y` a
  // single id instead of two nested tables, and the empty key is an id like the others.
  auto r = read_as<Root>(Road::TomlDirect,
                         "[webserver.front]\nbind = \"a\"\n[webserver.1]\nbind = \"b\"\n"
                         "[webserver.\"x.y\"]\nbind = \"c\"\n[webserver.\"\"]\nbind = \"d\"\n");
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_EQ(r->webserver.size(), 4u);
  EXPECT_EQ(r->webserver.at("front").bind, "a");
  EXPECT_EQ(r->webserver.at("1").bind, "b");
  EXPECT_EQ(r->webserver.at("x.y").bind, "c");
  EXPECT_EQ(r->webserver.at("").bind, "d");
}

TEST(DocKindMap, RefusalsNameKindIdAndKey) {
  struct Case {
    std::string toml, message, path;
    TextPosition place;
  };
  // The kind and the id are both steps of the path. The list form follows the key order, name
  // before bind, so one value leaves the required bind missing. That is reported as a wrong length
  // at the list itself, not as a missing field.
  const Case cases[] = {
      {"[webserver.front]\nbind = 5\n[webserver.1]\nbind = \"b\"\n", "invalid type: integer `5`, expected a string",
       "webserver.front.bind", {2, 8}},
      // A required key missing: placed at the section.
      {"[webserver.0]\nname = \"Web\"\n", "missing field `bind`", "webserver.0", {1, 1}},
      {"webserver = { 0 = [\"n\"] }\n", "invalid length 1, expected struct WebserverSection with 2 elements",
       "webserver.0", {1, 19}},
      {"[[webserver]]\nbind = \"x\"\n", "invalid type: sequence, expected a map", "webserver", {1, 1}},
      {"webserver = 3\n", "invalid type: integer `3`, expected a map", "webserver", {1, 13}},
  };
  for (const auto& c : cases) {
    auto r = read_as<Root>(Road::TomlDirect, c.toml);
    ASSERT_FALSE(r) << c.toml;
    EXPECT_EQ(r.error().message, c.message) << c.toml;
    EXPECT_EQ(r.error().path_text(), c.path) << c.toml;
    EXPECT_EQ(r.error().position, c.place) << c.toml;
  }
}

TEST(DocKindMap, JsonRepeatedIdKeepsTheLaterSection) {
  // Ids are data, not declared keys, so a repeated one is no duplicate field: the later section
  // replaces the earlier one as a whole.
  auto later = read_as<Root>(Road::JsonCollected, R"({"webserver":{"0":{"bind":"a"},"0":{"bind":"b"}}})");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->webserver.at("0").bind, "b");
  // The earlier one is read all the same.
  EXPECT_EQ(message_of(read_as<Root>(Road::JsonCollected, R"({"webserver":{"0":{"bind":1},"0":{"bind":"b"}}})")),
            "invalid type: integer `1`, expected a string");
}

TEST(DocKindMap, ClientSectionIndices) {
  // Gathers only the ids under the two client kinds. The sections themselves are not checked, so
  // `name = 1` passes here although it is no text, and `mevo` is passed over.
  auto ids = bc::ClientSectionIndices::read(
      "[gspro.a9]\nname = 1\n[gspro.a10]\n[openconnect_client.a9]\n[mevo.0]\n[openconnect_client.\"\"]\n");
  ASSERT_TRUE(ids) << ids.error().to_string();
  // Ids come out in byte order, not document order: `a10` precedes `a9` because `1` is less than
  // `9`.
  EXPECT_EQ(ids->gspro, (std::vector<std::string>{"a10", "a9"}));
  EXPECT_EQ(ids->openconnect_client, (std::vector<std::string>{"", "a9"}));
  auto none = bc::ClientSectionIndices::read("default_units = \"metric\"\n");
  ASSERT_TRUE(none);
  // A kind that is not in the document has no list at all, which is different from an empty list.
  EXPECT_FALSE(none->gspro);
  EXPECT_FALSE(none->openconnect_client);
  auto bad = bc::ClientSectionIndices::read("gspro = [1]\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid type: sequence, expected a map");
  EXPECT_EQ(bad.error().path_text(), "gspro");
  // Collecting keeps both `gspro` entries, and the refusal comes from the index reader. At this
  // level the kinds are declared keys, so a repeat is an error, unlike a repeated id.
  auto json = bc::parse_json(R"({"gspro":{},"gspro":{}})");
  ASSERT_TRUE(json);
  EXPECT_EQ(message_of(bc::ClientSectionIndices::read(*json, Road::JsonCollected)), "duplicate field `gspro`");
}

}  // namespace

// --- Records with readings of their own ------------------------------------------

namespace custom {

using doc_test::Tone;

// A section read through a reading form (a missing mode follows `enabled`).
struct Track {
  // These defaults also decide what is written: a field equal to its default is left out.
  Tone mode = Tone::Off;
  double smoothing = 1.0;
  bool operator==(const Track&) const = default;
};
struct TrackRaw {
  // Optional, so that finish can tell a mode that was not given from one set to off.
  std::optional<Tone> mode;
  std::optional<bool> enabled;
  // Must stay equal to the default in Track, as finish copies it whether or not the document gave
  // one.
  double smoothing = 1.0;
  // Callable only on a temporary or moved-from form, since the raw values are used up by the
  // conversion.
  Track finish() && {
    Track t;
    // A given mode wins over `enabled`. Without one, `enabled = true` gives On, and false or
    // nothing gives Off.
    t.mode = mode ? *mode : (enabled.value_or(false) ? Tone::On : Tone::Off);
    t.smoothing = smoothing;
    return t;
  }
};

// A type read by a reader of its own: a web section that remembers it was
// converted.
struct Wrapped {
  doc_test::Web inner;
  // False by default, so finding true proves that the custom reader ran and not a plain reading of
  // the fields.
  bool converted = false;
};

// A number whose JSON null reads as NaN, through a codec of the field's own.
struct Air {
  double temperature_c = 15.0;
  bool operator==(const Air&) const = default;
};

struct Extras {
  // One field for each kind of special reading: a reading form, a reader for the type inside a
  // per-kind map, and a field codec one level down.
  std::optional<Track> track;
  brivane::config::KindMap<Wrapped> wrapped;
  Air air;
};

}  // namespace custom

namespace skelder::json {
// Used for writing. Reading goes through TrackRaw, so the name given here does not appear in
// refusals.
template <>
struct RecordInfo<custom::Track> {
  using T = custom::Track;
  static constexpr std::string_view name = "TrackSection";
  static constexpr auto fields = field_list(
      field<Def, OmitIfDefaultOf<&T::mode>>("mode", &T::mode),
      field<Def, OmitIfDefaultOf<&T::smoothing>>("smoothing", &T::smoothing)
  );
};
template <>
struct RecordInfo<custom::TrackRaw> {
  using T = custom::TrackRaw;
  // This is the name a refusal shows: `track = "on"` reports struct TrackRaw.
  static constexpr std::string_view name = "TrackRaw";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("mode", &T::mode),
      field<Opt, OmitNone>("enabled", &T::enabled),
      field<Def, Always>("smoothing", &T::smoothing)
  );
};
// Reads a TrackRaw and finishes it into a Track, while writing keeps to the fields declared for
// Track. `enabled` is therefore understood on input and not written back.
template <>
struct Codec<custom::Track> : brivane::codecs::ReadThrough<custom::Track, custom::TrackRaw> {};
template <>
struct RecordInfo<custom::Air> {
  using T = custom::Air;
  static constexpr std::string_view name = "Air";
  // The extra template argument gives this one field its own codec, under which null and NaN stand
  // for each other in JSON. Other numbers of the same type are not affected.
  static constexpr auto fields = field_list(
      field<Def, OmitIfDefaultOf<&T::temperature_c>, brivane::codecs::F64OrNan>("temperature_c", &T::temperature_c)
  );
};
template <>
struct RecordInfo<custom::Extras> {
  using T = custom::Extras;
  static constexpr std::string_view name = "Extras";
  // Only `track` can be absent. The other two fall back to an empty map and a default Air, so a
  // document may give any one of the three alone.
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("track", &T::track),
      field<Def, Always>("wrapped", &T::wrapped),
      field<Def, Always>("air", &T::air)
  );
};
}  // namespace skelder::json

// A full specialization has to be declared before the first use that would instantiate the general
// reader, so it stands ahead of the tests that read Extras.
template <>
struct brivane::config::DocumentReader<custom::Wrapped> {
  static DocResult<custom::Wrapped> read(const BufferedValue& v, Road road) {
    // The road is handed on, so the inner section is read by the same rules and with the same
    // wording as without the wrapper.
    auto web = read_document<doc_test::Web>(v, road);
    // The error goes on as it is. Replacing it would lose the place and the path steps gathered so
    // far.
    if (!web) return std::unexpected(std::move(web.error()));
    return custom::Wrapped{std::move(*web), true};
  }
};

namespace {

TEST(DocCustom, ReadingFormsOwnReadersAndFieldCodecs) {
  using custom::Extras;
  auto r = read_as<Extras>(Road::TomlDirect, "[track]\nenabled = true\nsmoothing = 2\n[wrapped.0]\nbind = \"b\"\n");
  ASSERT_TRUE(r) << r.error().to_string();
  // The document gives no mode, so On comes from `enabled`, and the whole number 2 becomes 2.0.
  EXPECT_EQ(r->track, (custom::Track{Tone::On, 2.0}));
  EXPECT_TRUE(r->wrapped.at("0").converted);
  EXPECT_EQ(r->wrapped.at("0").inner.bind, "b");

  // The reading form's keys, messages and document order.
  auto bad = read_as<Extras>(Road::TomlDirect, "[track]\nsmoothing = \"x\"\nmode = 1\n");
  ASSERT_FALSE(bad);
  // `mode = 1` is wrong too, and is declared first in TrackRaw, but `smoothing` comes first in the
  // document and so is the one reported.
  EXPECT_EQ(bad.error().message, "invalid type: string \"x\", expected f64");
  EXPECT_EQ(bad.error().path_text(), "track.smoothing");
  EXPECT_EQ(message_of(read_as<Extras>(Road::TomlDirect, "track = \"on\"\n")),
            "invalid type: string \"on\", expected struct TrackRaw");
  EXPECT_EQ(message_of(read_as<Extras>(Road::TomlCollected, "[track]\nmode = 1\n")),
            "invalid type: integer `1`, expected string or map");
  auto own = read_as<Extras>(Road::TomlDirect, "[wrapped.w]\nname = \"n\"\n");
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message, "missing field `bind`");
  // The path holds the map's key and the id although a custom reader read the section, and a
  // missing key is again placed at the header.
  EXPECT_EQ(own.error().path_text(), "wrapped.w");
  EXPECT_EQ(own.error().position, (TextPosition{1, 1}));

  // A field with a codec of its own reads through it on every road.
  auto nan = read_as<Extras>(Road::JsonCollected, R"({"air":{"temperature_c":null}})");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->air.temperature_c));
  auto whole = read_as<Extras>(Road::TomlDirect, "[air]\ntemperature_c = 7\n");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->air.temperature_c, 7.0);
  auto text = read_as<Extras>(Road::TomlDirect, "[air]\ntemperature_c = \"x\"\n");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "invalid type: string \"x\", expected f64");
  EXPECT_EQ(text.error().path_text(), "air.temperature_c");
  // The field's own codec loses no context on this road: `temperature_c = ` takes 16 characters,
  // so the value starts at column 17.
  EXPECT_EQ(text.error().position, (TextPosition{2, 17}));

  // Written by their declared fields; a number JSON cannot hold stays a TOML
  // number even through a codec of the field's own.
  EXPECT_EQ(bc::format_toml(*bc::to_toml(custom::Track{Tone::On, 1.0})), "mode = \"on\"\n");
  // TOML has a literal for NaN, so the JSON rule of writing null must not carry over, although the
  // same field codec is in use.
  EXPECT_EQ(bc::format_toml(*bc::to_toml(custom::Air{std::nan("")})), "temperature_c = nan\n");
  EXPECT_EQ(skelder::json::to_json(custom::Air{std::nan("")}), R"({"temperature_c":null})");
}

TEST(DocToml, TextMustBeUtf8) {
  // Three kinds of invalid bytes: 0xFF, which UTF-8 does not use, ED A0 80, which encodes a
  // surrogate, and C0 AF, an overlong form of `/`. The last one stands in a key, so keys are
  // checked as well as values.
  for (const std::string& bad : {std::string("a = \"\xFF\"\n"), std::string("a = 1\nb = '\xC3\xA9\xED\xA0\x80'\n"),
                                std::string("\"\xC0\xAF\" = 1\n")}) {
    auto doc = bc::parse_toml(bad);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message, "the text is not valid UTF-8");
  }
  auto place = bc::parse_toml("a = 1\nb = '\xC3\xA9\xED\xA0\x80'\n");
  // The valid two-byte letter before the bad bytes counts as one character: the quote is column 5,
  // the letter 6 and the first bad byte 7.
  EXPECT_EQ(place.error().position, (TextPosition{2, 7}));
}

}  // namespace
