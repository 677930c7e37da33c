#include "brivane/app/actors/web/routes/export.hpp"

#include <ctime>

#include <fmt/format.h>

#include "brivane/app/actors/web/export.hpp"
#include "brivane/app/actors/web/http/extract.hpp"
#include "brivane/app/actors/web/routes/blocking.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/export.hpp"

namespace brivane::actors::web::routes::shots {

namespace {

constexpr std::string_view kJsonlType = "application/x-ndjson";
constexpr std::string_view kCsvType = "text/csv; charset=utf-8";

std::int64_t unix_ms(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

std::expected<ExportQuery, http::Response> read_export_query(std::string_view query) {
  std::optional<std::string> format;
  std::optional<std::string> units;
  std::optional<std::uint64_t> limit;
  std::optional<bool> raw;
  http::QueryReader reader(query);
  reader.optional("format", format).optional("units", units).optional("limit", limit).optional("raw", raw);
  if (auto r = reader.finish(); !r) return std::unexpected(std::move(r.error()));

  ExportQuery out;
  if (format && *format == "csv") {
    out.format = ExportFormat::Csv;
  } else if (format && *format != "jsonl") {
    return std::unexpected(bad_request("format must be jsonl or csv"));
  }
  if (units) {
    if (*units == "imperial") {
      out.units = config::UnitSystem::Imperial;
    } else if (*units == "metric") {
      out.units = config::UnitSystem::Metric;
    } else {
      return std::unexpected(bad_request("units must be imperial or metric"));
    }
  }
  if (limit) {
    if (*limit < 1 || *limit > kHistoryLength) return std::unexpected(bad_request("limit must be 1..=1000"));
    out.limit = static_cast<std::size_t>(*limit);
  }
  out.raw = raw.value_or(true);
  return out;
}

std::string export_file_name(std::chrono::system_clock::time_point time, ExportFormat format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("brivane-shots-{:04}{:02}{:02}-{:02}{:02}{:02}.{}", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     format == ExportFormat::Csv ? "csv" : "jsonl");
}

http::Response export_response(const ExportQuery& query, std::shared_ptr<const ShotHistory> shots,
                               std::chrono::system_clock::time_point time,
                               std::shared_ptr<const config::BrivaneConfig> settings) {
  // The pieces: the CSV header row first, then one piece per shot, made as
  // the client reads on, from the copy and the snapshot.
  struct Pieces {
    ExportQuery query;
    std::shared_ptr<const ShotHistory> shots;
    std::shared_ptr<const config::BrivaneConfig> settings;
    config::UnitSystem units;
    bool golfer = false;
    std::string exported_at;
    bool header = false;  // the CSV header row is still to come
    std::size_t next = 0;
  };
  auto pieces = std::make_shared<Pieces>();
  pieces->query = query;
  pieces->units = query.units.value_or(settings->default_units);
  pieces->header = query.format == ExportFormat::Csv;
  if (pieces->header) pieces->golfer = export_::any_golfer(*shots);
  pieces->exported_at = records::utc_millis_text(unix_ms(time));
  pieces->shots = std::move(shots);
  pieces->settings = std::move(settings);

  http::Response response{http::Status::ok, 11};
  response.set(http::beast_http::field::content_type,
               http::to_beast(query.format == ExportFormat::Csv ? kCsvType : kJsonlType));
  std::string disposition;
  disposition += "attachment; filename=\"";
  disposition += export_file_name(time, query.format);
  disposition += "\"";
  response.set(http::beast_http::field::content_disposition, disposition);
  response.set(http::beast_http::field::cache_control, "no-store");
  response.body().set_source(http::source_of([pieces]() -> std::optional<std::string> {
    auto& p = *pieces;
    if (p.header) {
      p.header = false;
      return export_::csv_header(p.units, p.golfer);
    }
    if (p.next >= p.shots->size()) return std::nullopt;
    const auto& shot = (*p.shots)[p.next++];
    if (p.query.format == ExportFormat::Csv) return export_::to_csv_row(shot, p.units, p.golfer, *p.settings);
    // A line that cannot be written is empty: the shot is left out.
    return export_::jsonl_line(shot, p.exported_at, p.query.units, p.query.raw, *p.settings);
  }));
  return response;
}

void get_shots_export(std::shared_ptr<WebState> state, http::Exchange exchange) {
  auto query = read_export_query(exchange.query());
  if (!query) {
    exchange.respond(std::move(query.error()));
    return;
  }
  // The copy waits for a writer of the history: on the blocking pool. The
  // rows are made later, while the body is sent.
  on_blocking(*state, exchange, [state, exchange, query = *query] {
    auto copy = state->shots.read([&](const ShotHistory& shots) {
      const std::size_t skip = query.limit && shots.size() > *query.limit ? shots.size() - *query.limit : 0;
      return std::make_shared<const ShotHistory>(shots.begin() + static_cast<std::ptrdiff_t>(skip), shots.end());
    });
    const auto now = std::chrono::system_clock::now();
    exchange.respond(export_response(query, std::move(copy), now, state->system->config().snapshot()));
  });
}

}  // namespace brivane::actors::web::routes::shots
