// The shot export download: its query and refusals, its headers, and bodies
// of JSON lines and CSV rows built from a copy of the history.

#include <utility>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/export.hpp"
#include "brivane/app/actors/web/routes/export.hpp"
#include "web_fixture.hpp"

namespace {

namespace web = brivane::actors::web;
namespace shots = brivane::actors::web::routes::shots;
namespace http = brivane::actors::web::http;
using brivane::config::UnitSystem;
using brivane::testing::WebFixture;
using Verb = boost::beast::http::verb;
namespace field = boost::beast::http;

// The tests put made-up shots into the hub's history, download them over HTTP and split the body
// into lines to check. CSV headers, and in one test a whole row, are compared with what the
// exporter's own functions return, so they show that the route chose the right units and columns
// rather than what each cell should say. JSON lines are parsed and checked by key. These settings
// serve the last fixture, whose default unit system differs from the one the other tests run with.
constexpr const char* kMetricSettings = R"(default_units = "metric"

[webserver.0]
name = "Web"
bind = "127.0.0.1:0"
)";

web::store::StoredShot shot(std::uint32_t number, bool golfer) {
  web::store::StoredShot s;
  // Pads the number to the twelve digits of the last ID group, so 3 ends in "000000000003". A
  // 32-bit number has at most ten digits, so the subtraction cannot wrap.
  const std::string id = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(number).size(), '0') +
                         std::to_string(number);
  s.key = {id, number};
  s.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1792961883000 + number));
  s.data.shot_number = number;
  s.data.shot_id = id;
  s.data.from = "mevo-1";
  s.data.card = "mevo.0";
  skelder::types::Launch launch;
  // The speed follows the number, so shot 1 is recorded at 101 mph, the value the last test
  // searches for.
  launch.launch_speed = skelder::units::Velocity::MilesPerHour(100.0 + number);
  launch.launch_elevation = 12.5;
  launch.backspin_rpm = 3000;
  s.data.launch = launch;
  if (golfer) {
    s.data.turn = skelder::kinds::GolferTurn{skelder::types::GolferId::from_str("brivane.ann").value(),
                                             skelder::types::Club::Iron7, std::nullopt, std::nullopt};
  }
  // Every test shot has a raw record, so a missing `raw` key in the output can only come from the
  // query.
  brivane::records::ShotRaw raw;
  raw.transport = "tcp";
  raw.frames = {brivane::records::RawRecord::textual(skelder::types::RawDir::Rx, "frame")};
  s.raw = raw;
  return s;
}

// Expects a terminator after every line, the last included. With "\r\n", "a\r\nb\r\n" gives "a"
// and "b", while "a\r\nb" fails the check and gives only "a". An empty body gives no lines.
std::vector<std::string> lines_of(const std::string& body, std::string_view end) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < body.size()) {
    const auto next = body.find(end, at);
    EXPECT_NE(next, std::string::npos) << "unterminated line";
    // Without this break, `npos + end.size()` would wrap round to a small offset and the loop
    // would start over without end.
    if (next == std::string::npos) break;
    out.push_back(body.substr(at, next - at));
    at = next + end.size();
  }
  return out;
}

std::size_t columns(const std::string& row) {
  // The test shots have no quoted cells.
  EXPECT_EQ(row.find('"'), std::string::npos) << row;
  // Two commas make three cells. The count is right only while no cell contains a comma of its
  // own, which is why quotes are ruled out first.
  return static_cast<std::size_t>(std::count(row.begin(), row.end(), ',')) + 1;
}

class WebRoutesExport : public ::testing::Test {
 protected:
  explicit WebRoutesExport(const char* settings = brivane::testing::kWebOnlySettings) : f(settings) {
    auto router = std::make_shared<http::Router>();
    auto state = f.web;
    EXPECT_TRUE(router->route(Verb::get, "/api/shots/export",
                              [state](http::Exchange ex) { shots::get_shots_export(state, std::move(ex)); }));
    f.serve(router);
  }

  void store(std::uint32_t count, bool golfer_on_last = false) {
    f.web->shots.write([&](web::ShotHistory& history) {
      // Shots are appended oldest first and numbered from 1, the order that the limit test relies
      // on.
      for (std::uint32_t i = 1; i <= count; ++i) history.push_back(shot(i, golfer_on_last && i == count));
    });
  }

  WebFixture f;
};

TEST_F(WebRoutesExport, QueryRefusals) {
  // Where format and units are both wrong, the format is reported, so it is checked first.
  // 99999999999 does not fit in 32 bits but still gets the range message rather than a reading
  // error.
  const std::pair<const char*, const char*> cases[] = {
      {"format=CSV", "format must be jsonl or csv"},
      {"format=", "format must be jsonl or csv"},
      {"format=xml&units=furlongs", "format must be jsonl or csv"},
      {"units=Metric", "units must be imperial or metric"},
      {"format=csv&units=si", "units must be imperial or metric"},
      {"limit=0", "limit must be 1..=1000"},
      {"limit=1001", "limit must be 1..=1000"},
      {"format=csv&limit=99999999999", "limit must be 1..=1000"},
  };
  for (const auto& [query, text] : cases) {
    auto r = f.call(Verb::get, std::string("/api/shots/export?") + query);
    EXPECT_EQ(r.result_int(), 400) << query;
    EXPECT_EQ(r[field::field::content_type], "text/plain; charset=utf-8") << query;
    EXPECT_EQ(r.body(), text) << query;
  }
  // The server's own query reader refuses what does not read at all.
  for (const char* query : {"limit=-1", "limit=2.5", "raw=yes", "format=csv&format=csv"}) {
    // These are also 400 but fail earlier, while the query is read: a sign, a fraction, a word for
    // a boolean and a repeated key. Only the start of the text is compared.
    auto r = f.call(Verb::get, std::string("/api/shots/export?") + query);
    EXPECT_EQ(r.result_int(), 400) << query;
    EXPECT_TRUE(r.body().starts_with("Failed to deserialize query string")) << query << ": " << r.body();
  }
  // Keys the query does not know are ignored; the edges of the limit pass.
  for (const char* query : {"colour=red", "limit=1", "limit=1000&format=csv&units=metric&raw=false"}) {
    EXPECT_EQ(f.call(Verb::get, std::string("/api/shots/export?") + query).result_int(), 200) << query;
  }
}

TEST_F(WebRoutesExport, EmptyHistoryAndHeaders) {
  auto r = f.call(Verb::get, "/api/shots/export");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_TRUE(r.body().empty());
  std::vector<std::string> names;
  for (const auto& h : r) {
    // Keeps the three headers the route sets, in the order they arrive, and passes over any others
    // the server adds.
    if (h.name() == field::field::content_type || h.name() == field::field::content_disposition ||
        h.name() == field::field::cache_control) {
      names.emplace_back(h.name_string());
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Content-Disposition", "Cache-Control"}));
  EXPECT_EQ(r[field::field::content_type], "application/x-ndjson");
  EXPECT_EQ(r[field::field::cache_control], "no-store");
  const std::string disposition(r[field::field::content_disposition]);
  EXPECT_TRUE(disposition.starts_with("attachment; filename=\"brivane-shots-")) << disposition;
  EXPECT_TRUE(disposition.ends_with(".jsonl\"")) << disposition;
  // The name holds the current time, so only its length can be compared; date and time have a
  // fixed width.
  EXPECT_EQ(disposition.size(), std::string("attachment; filename=\"brivane-shots-20261025-210411.jsonl\"").size());

  r = f.call(Verb::get, "/api/shots/export?format=csv");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r[field::field::content_type], "text/csv; charset=utf-8");
  EXPECT_TRUE(std::string(r[field::field::content_disposition]).ends_with(".csv\""));
  // An empty history still gives a CSV header line, while the JSON lines body above is empty.
  EXPECT_EQ(r.body(), brivane::actors::web::export_::csv_header(UnitSystem::Imperial, false));
}

TEST(WebRoutesExportName, FileNameIsTheUtcTime) {
  // The 999 milliseconds are cut off and not rounded: the name ends in 11 seconds, not 12.
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1792962251999));
  EXPECT_EQ(shots::export_file_name(t, shots::ExportFormat::Csv), "brivane-shots-20261025-210411.csv");
  EXPECT_EQ(shots::export_file_name(t, shots::ExportFormat::Jsonl), "brivane-shots-20261025-210411.jsonl");
}

TEST_F(WebRoutesExport, JsonLinesParseAndFollowTheLimitAndRaw) {
  store(10);
  auto r = f.call(Verb::get, "/api/shots/export?limit=2");
  ASSERT_EQ(r.result_int(), 200);
  auto lines = lines_of(r.body(), "\n");
  ASSERT_EQ(lines.size(), 2u);
  std::vector<int> numbers;
  for (const auto& line : lines) {
    const auto j = nlohmann::json::parse(line);  // throws, failing the test, when a line does not parse
    numbers.push_back(j.at("shot_number").get<int>());
    EXPECT_TRUE(j.contains("raw"));
    EXPECT_TRUE(j.at("exported_at").get<std::string>().ends_with("Z"));
  }
  EXPECT_EQ(numbers, (std::vector<int>{9, 10}));  // the newest two, older first

  // A limit above the ten stored shots is no error and returns them all.
  r = f.call(Verb::get, "/api/shots/export?limit=50&raw=false");
  lines = lines_of(r.body(), "\n");
  ASSERT_EQ(lines.size(), 10u);
  const auto first = nlohmann::json::parse(lines.front());
  EXPECT_EQ(first.at("shot_number"), 1);
  EXPECT_FALSE(first.contains("raw"));
  // Every line of one download carries the same time stamp.
  EXPECT_EQ(first.at("exported_at"), nlohmann::json::parse(lines.back()).at("exported_at"));
}

TEST_F(WebRoutesExport, CsvRowsHaveTheHeadersColumnCount) {
  store(3);
  auto r = f.call(Verb::get, "/api/shots/export?format=csv&limit=5&raw=false");
  ASSERT_EQ(r.result_int(), 200);
  auto rows = lines_of(r.body(), "\r\n");
  // The header line plus three shots.
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(columns(row), web::export_::kCsvColumns) << row;

  // A shot that names a golfer adds the golfer column to every row.
  f.web->shots.write([](web::ShotHistory& h) { h.push_back(shot(4, true)); });
  r = f.call(Verb::get, "/api/shots/export?format=csv&units=metric");
  rows = lines_of(r.body(), "\r\n");
  // The header plus four shots. Only the last shot names a golfer, yet the rows of the other three
  // must have the extra cell as well, or the columns would not line up.
  ASSERT_EQ(rows.size(), 5u);
  // `lines_of` strips the terminator, which `csv_header` includes, so it is added back for the
  // comparison.
  EXPECT_EQ(rows[0] + "\r\n", web::export_::csv_header(UnitSystem::Metric, true));
  for (const auto& row : rows) EXPECT_EQ(columns(row), web::export_::kCsvColumnsWithGolfer) << row;
}

class WebRoutesExportMetric : public WebRoutesExport {
 protected:
  // Differs from the base only in the default units, which come into play when a query has no
  // `units`.
  WebRoutesExportMetric() : WebRoutesExport(kMetricSettings) {}
};

TEST_F(WebRoutesExportMetric, CsvWithoutUnitsUsesTheSettingsDefault) {
  store(1);
  auto r = f.call(Verb::get, "/api/shots/export?format=csv");
  auto rows = lines_of(r.body(), "\r\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0] + "\r\n", web::export_::csv_header(UnitSystem::Metric, false));
  const auto settings = f.system->config().snapshot();
  // The expected row is built from the stored shot itself under the history's read access, and
  // returned by value so that it can be used afterwards.
  const auto expected = f.web->shots.read(
      [&](const web::ShotHistory& h) { return web::export_::to_csv_row(h.front(), UnitSystem::Metric, false, *settings); });
  EXPECT_EQ(rows[1] + "\r\n", expected);

  // JSON lines without units keep the recorded units.
  r = f.call(Verb::get, "/api/shots/export");
  const auto line = nlohmann::json::parse(lines_of(r.body(), "\n").at(0));
  // The metric default applies to CSV only; here the speed is still the 100 + 1 mph that `shot`
  // recorded.
  EXPECT_NE(line.dump().find("101mph"), std::string::npos) << line.dump();
}

}  // namespace
