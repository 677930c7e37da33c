#include "brivane/app/actors/web/routes/export.hpp"

#include <ctime>

#include <fmt/format.h>

#include "brivane/app/actors/web/export.hpp"
#include "brivane/app/actors/web/http/extract.hpp"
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

http::Response export_response(const ExportQuery& query, const ShotHistory& shots,
                               std::chrono::system_clock::time_point time, const config::BrivaneConfig& settings) {
  std::string body;
  if (query.format == ExportFormat::Csv) {
    const auto units = query.units.value_or(settings.default_units);
    const bool golfer = export_::any_golfer(shots);
    body += export_::csv_header(units, golfer);
    for (const auto& shot : shots) body += export_::to_csv_row(shot, units, golfer, settings);
  } else {
    const std::string exported_at = records::utc_millis_text(unix_ms(time));
    for (const auto& shot : shots) body += export_::jsonl_line(shot, exported_at, query.units, query.raw, settings);
  }

  http::Response response{http::Status::ok, 11};
  response.set(http::beast_http::field::content_type,
               http::to_beast(query.format == ExportFormat::Csv ? kCsvType : kJsonlType));
  std::string disposition;
  disposition += "attachment; filename=\"";
  disposition += export_file_name(time, query.format);
  disposition += "\"";
  response.set(http::beast_http::field::content_disposition, disposition);
  response.set(http::beast_http::field::cache_control, "no-store");
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

void get_shots_export(std::shared_ptr<WebState> state, http::Exchange exchange) {
  auto query = read_export_query(exchange.query());
  if (!query) {
    exchange.respond(std::move(query.error()));
    return;
  }
  // The copy waits for a writer of the history, and the body takes a while
  // for a long history: both run on the blocking pool.
  post(state->blocking, [state, exchange, query = *query] {
    ShotHistory copy = state->shots.read([&](const ShotHistory& shots) {
      const std::size_t skip = query.limit && shots.size() > *query.limit ? shots.size() - *query.limit : 0;
      return ShotHistory(shots.begin() + static_cast<std::ptrdiff_t>(skip), shots.end());
    });
    const auto now = std::chrono::system_clock::now();
    const auto settings = state->system->config().snapshot();
    exchange.respond(export_response(query, copy, now, *settings));
  });
}

}  // namespace brivane::actors::web::routes::shots
