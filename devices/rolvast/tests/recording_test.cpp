// Trackball recordings: the JSON reader and writer they use, the three line
// forms, reading a recording back, and replaying it paced and unpaced.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rolvast/json.hpp"
#include "rolvast/recording.hpp"

namespace {

using namespace rolvast;
using namespace std::chrono_literals;

TEST(RecordingJson, ReaderErrors) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"[1,2", "expected ',' or ']' at byte 4"},
      {"tru", "unexpected token at byte 0"},
      {"1 2", "trailing characters at byte 2"},
      {"", "unexpected end of input"},
      {"[1,]", "unexpected character at byte 3"},
      {"{\"a\":1,}", "expected '\"' at byte 7"},
      {"{\"a\" 1}", "expected ':' at byte 5"},
      {"{\"a\":1 ]", "expected ',' or '}' at byte 7"},
      {"\"abc", "unterminated string"},
      {"\"ab\\", "unterminated escape"},
      {"\"\\u00g1\"", "bad \\u escape"},
      {"\"\\u12\"", "bad \\u escape"},
      {"\"\\x\"", "bad escape at byte 3"},
      {"1-2", "bad number \"1-2\""},
      {"-", "bad number \"-\""},
      {"@", "unexpected character at byte 0"},
  };
  for (const auto& [text, message] : cases) {
    auto v = json::parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), message) << text;
  }
}

TEST(RecordingJson, ReaderValues) {
  EXPECT_EQ(json::parse("\"\\u00e9\"").value(), json::Value{std::string("\xC3\xA9")});
  EXPECT_EQ(json::parse("\"\\ud83d\\ude00\"").value(), json::Value{std::string("\xEF\xBF\xBD\xEF\xBF\xBD")})
      << "surrogate halves are not combined";
  EXPECT_EQ(json::parse("\"a\\/\\\"\\n\"").value(), json::Value{std::string("a/\"\n")});
  // Numbers as the decimal conversion reads them.
  for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
           {"007", 7}, {"1.", 1}, {"-.5", -0.5}, {"2.50", 2.5}, {"1e3", 1000}, {"1e400", HUGE_VAL}}) {
    EXPECT_EQ(json::parse(text).value(), json::Value{value}) << text;
  }
  // Members keep their order and duplicates; get finds the first.
  const auto obj = json::parse(" { \"b\" : 1 , \"a\" : [ ] , \"b\" : null } ").value();
  ASSERT_EQ(obj.object()->size(), 3u);
  EXPECT_EQ(*obj.get("b"), json::Value{1.0});
  EXPECT_EQ(obj.get("c"), nullptr);
  EXPECT_EQ(json::Value{1.0}.get("b"), nullptr);

  // 33 nested arrays are the most.
  const std::string open33(33, '['), close33(33, ']');
  EXPECT_TRUE(json::parse(open33 + close33));
  EXPECT_EQ(json::parse(open33 + "1" + close33).error(), "nesting too deep");
  EXPECT_EQ(json::parse("[" + open33 + close33 + "]").error(), "nesting too deep");
}

TEST(RecordingJson, QuoteAndNumberText) {
  EXPECT_EQ(json::quote("a\tb\bc\xC3\xA9/\"\\\x1B\x7F\n\r"), "\"a\\tb\\u0008c\xC3\xA9/\\\"\\\\\\u001b\x7F\\n\\r\"");
  for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
           {400, "400"}, {-3, "-3"}, {0, "0"}, {-0.0, "0"}, {0.5, "0.5"}, {1234.125, "1234.125"},
           {1e15, "1000000000000000"}, {1e20, "100000000000000000000"}, {1e-7, "0.0000001"}}) {
    EXPECT_EQ(json::number_text(value), text) << value;
  }
  EXPECT_EQ(json::compact(json::parse("{ \"a\" : [1, 2.50, \"x\", true, null, {}] }").value()),
            "{\"a\":[1,2.5,\"x\",true,null,{}]}");
}

TEST(RecordingTime, UtcText) {
  EXPECT_EQ(recording::utc_from_unix(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(recording::utc_from_unix(86399), "1970-01-01T23:59:59Z");
  EXPECT_EQ(recording::utc_from_unix(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(recording::utc_from_unix(253402300799), "9999-12-31T23:59:59Z");
  EXPECT_EQ(recording::utc_now().size(), 20u);
}

TEST(RecordingLines, WrittenForms) {
  Header h;
  h.started = recording::utc_from_unix(0);
  EXPECT_EQ(recording::header_line(h),
            "{\"kind\":\"header\",\"version\":1,\"device\":\"\",\"cpi\":400,\"rate_hz\":125,\"report_limit\":127,"
            "\"grab\":true,\"started\":\"1970-01-01T00:00:00Z\"}");
  h.device = "Ball \"7\"";
  h.cpi = 812.5;
  h.report_limit = -1;
  h.grab = false;
  h.extra = {{"rig", "[1,2.5]"}};
  EXPECT_EQ(recording::header_line(h),
            "{\"kind\":\"header\",\"version\":1,\"device\":\"Ball \\\"7\\\"\",\"cpi\":812.5,\"rate_hz\":125,"
            "\"report_limit\":-1,\"grab\":false,\"started\":\"1970-01-01T00:00:00Z\",\"rig\":[1,2.5]}");
  EXPECT_EQ(recording::sample_line(Sample{1500, -2, 7}), "{\"t_us\":1500,\"dx\":-2,\"dy\":7}");
  EXPECT_EQ(recording::mark_line(9, "top\tof"), "{\"kind\":\"mark\",\"t_us\":9,\"note\":\"top\\tof\"}");
}

TEST(RecordingParse, HeaderMembers) {
  auto read = [](const std::string& line) { return recording::parse_header(json::parse(line).value()); };
  const Header bare = read("{\"kind\":\"header\"}");
  EXPECT_EQ(bare.version, 1u);
  EXPECT_EQ(bare.started, "") << "not the current time";
  EXPECT_EQ(bare.cpi, 400);

  const Header odd = read(
      "{\"kind\":\"header\",\"version\":\"2\",\"cpi\":\"800\",\"device\":7,\"rig\":[1, 2.50, \"x\"],"
      "\"report_limit\":1.5,\"grab\":1,\"rate_hz\":-1000.5,\"rig\":{}}");
  EXPECT_EQ(odd.version, 0u);
  EXPECT_EQ(odd.cpi, 400) << "a text leaves it, and is no extra field";
  EXPECT_EQ(odd.device, "");
  EXPECT_EQ(odd.report_limit, 127);
  EXPECT_TRUE(odd.grab);
  EXPECT_EQ(odd.rate_hz, -1000.5);
  const std::vector<std::pair<std::string, std::string>> extra{{"rig", "[1,2.5,\"x\"]"}, {"rig", "{}"}};
  EXPECT_EQ(odd.extra, extra);
  Header copy = odd;
  copy.started = "S";
  EXPECT_EQ(recording::header_line(copy).substr(recording::header_line(copy).find("\"started\"")),
            "\"started\":\"S\",\"rig\":[1,2.5,\"x\"],\"rig\":{}}");

  EXPECT_EQ(read("{\"version\":4294967296}").version, 0u);
  EXPECT_EQ(read("{\"version\":4294967295,\"cpi\":1200}").version, 4294967295u);
}

TEST(RecordingParse, LinesAndEntries) {
  const std::string text =
      "{\"t_us\":5.0,\"dx\":1,\"dy\":-1,\"extra\":true}\r\n"
      "\n"
      "   \t\n"
      "{\"kind\":\"header\",\"device\":\"first\"}\n"
      "{\"kind\":\"mark\",\"t_us\":6}\n"
      "{\"kind\":\"note\"}\n"
      "{\"kind\":\"Header\",\"device\":\"skipped\"}\n"
      "{\"kind\":7,\"t_us\":8,\"dx\":2147483647,\"dy\":-2147483647}\n"
      "{\"kind\":\"header\",\"device\":\"second\"}\r\n"
      "{\"kind\":\"mark\",\"t_us\":9,\"note\":\"hi\"}";
  auto rec = Recording::parse(text);
  ASSERT_TRUE(rec) << rec.error().to_string();
  EXPECT_EQ(rec->header.device, "second");
  EXPECT_EQ(rec->source, std::nullopt);
  EXPECT_EQ(rec->entries, (std::vector<Entry>{Sample{5, 1, -1}, Mark{6, ""}, Sample{8, 2147483647, -2147483647},
                                              Mark{9, "hi"}}));

  const std::string header = "{\"kind\":\"header\"}\n\n";
  const std::vector<std::pair<std::string, std::string>> bad{
      {"{\"t_us\":1,\"dx\":1.5,\"dy\":0}", "<text>:3: report needs integer t_us, dx and dy"},
      {"{\"t_us\":1,\"dx\":1}", "<text>:3: report needs integer t_us, dx and dy"},
      {"{\"t_us\":-1,\"dx\":1,\"dy\":1}", "<text>:3: report needs integer t_us, dx and dy"},
      {"{\"t_us\":1,\"dx\":-2147483648,\"dy\":1}", "<text>:3: report needs integer t_us, dx and dy"},
      {"[1]", "<text>:3: report needs integer t_us, dx and dy"},
      {"{}", "<text>:3: report needs integer t_us, dx and dy"},
      {"{\"kind\":\"mark\",\"t_us\":-1}", "<text>:3: mark without t_us"},
      {"  {\"t_us\":1,}", "<text>:3: expected '\"' at byte 10"},
  };
  for (const auto& [line, message] : bad) {
    auto r = Recording::parse(header + line + "\n" + "{\"t_us\":1,\"dx\":1,\"dy\":1}\n");
    ASSERT_FALSE(r) << line;
    EXPECT_EQ(r.error().to_string(), message);
  }
  EXPECT_EQ(Recording::parse("\n{\"t_us\":1,\"dx\":1,\"dy\":1}\n").error().to_string(), "<text>:1: no header line");
  EXPECT_TRUE(Recording::parse(header + "{\"t_us\":1,\"dx\":1,\"dy\":\"\xFF\"}").error().is<Error::Io>());
}

TEST(RecordingParse, WrittenLinesReadBack) {
  Header h;
  h.device = "Ball";
  h.extra = {{"rig", "{\"a\":[true,null]}"}};
  const std::string text = recording::header_line(h) + "\n" + recording::sample_line({10, 3, -4}) + "\n" +
                           recording::mark_line(11, "\"quoted\"\n") + "\n";
  auto rec = Recording::parse(text);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->header, h);
  EXPECT_EQ(rec->entries, (std::vector<Entry>{Sample{10, 3, -4}, Mark{11, "\"quoted\"\n"}}));
}

Recording with_samples(std::vector<Sample> samples) {
  Recording r;
  r.header.device = "Ball";
  r.source = "/tmp/swing.jsonl";
  for (const Sample& s : samples) r.entries.emplace_back(s);
  r.entries.emplace_back(Mark{1200, "ignored"});
  return r;
}

TEST(Replay, UnpacedOneMillisecondPerClockQuery) {
  Replay replay(with_samples({{1000, 1, 0}, {1000, 2, 0}, {1500, 3, 0}}), false);
  EXPECT_EQ(replay.info().path, "/tmp/swing.jsonl");
  EXPECT_EQ(replay.info().name, "Ball");
  EXPECT_TRUE(replay.info().relative && replay.info().readable && replay.info().synthetic);
  EXPECT_FALSE(replay.paced());
  EXPECT_EQ(replay.try_recv().value(), (Sample{1000, 1, 0}));
  EXPECT_EQ(replay.try_recv().value(), (Sample{1000, 2, 0}));
  EXPECT_EQ(replay.try_recv().value(), std::nullopt);
  EXPECT_EQ(replay.now_us(), 1000u);
  EXPECT_EQ(replay.try_recv().value(), (Sample{1500, 3, 0}));
  EXPECT_EQ(replay.reconnect().error(), Error(Error::Disconnected{}));
  EXPECT_TRUE(replay.set_grab(true));
  // Finished once the clock is 3 s past the last sample (3001500 us): the
  // query that returns 3001000 moves it to 3002000.
  std::uint64_t now = 0;
  while (!replay.finished()) now = replay.now_us();
  EXPECT_EQ(now, 3'001'000u);
  EXPECT_TRUE(replay.paced());
}

TEST(Replay, HeaderOnlyIsFinishedAfterTheTail) {
  auto rec = Recording::parse("{\"kind\":\"header\"}\n").value();
  EXPECT_TRUE(rec.entries.empty());
  Replay unpaced(rec, false);
  int calls = 0;
  while (!unpaced.finished()) {
    unpaced.now_us();
    ++calls;
  }
  EXPECT_EQ(calls, 3000);

  std::chrono::steady_clock::time_point t{1h};
  Replay paced(rec, true, [&t] { return t; });
  EXPECT_TRUE(paced.paced());
  EXPECT_EQ(paced.now_us(), 0u);
  t += 2999999us;
  EXPECT_EQ(paced.now_us(), 2'999'999u);
  EXPECT_FALSE(paced.finished());
  t += 1us;
  paced.now_us();
  EXPECT_TRUE(paced.finished());
}

TEST(Replay, PacedFromTheFirstQuery) {
  std::chrono::steady_clock::time_point t{1h};
  Replay replay(with_samples({{50'000, 1, 0}, {60'000, 2, 0}, {55'000, 3, 0}}), true, [&t] { return t; });
  t += 10s;  // however late the first query comes
  EXPECT_EQ(replay.try_recv().value(), (Sample{50'000, 1, 0}));
  EXPECT_EQ(replay.try_recv().value(), std::nullopt);
  t += 9999us;
  EXPECT_EQ(replay.try_recv().value(), std::nullopt);
  t += 1us;
  EXPECT_EQ(replay.now_us(), 60'000u);
  EXPECT_EQ(replay.try_recv().value(), (Sample{60'000, 2, 0}));
  EXPECT_EQ(replay.try_recv().value(), (Sample{55'000, 3, 0})) << "an earlier time right after";
  EXPECT_EQ(replay.try_recv().value(), std::nullopt);
}

}  // namespace
