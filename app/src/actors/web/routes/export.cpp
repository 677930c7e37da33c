#include "brivane/app/actors/web/routes/export.hpp"

#include <algorithm>
#include <ctime>
#include <ranges>
#include <vector>

#include <fmt/format.h>

#include "brivane/app/actors/web/export.hpp"
#include "brivane/app/actors/web/http/budget.hpp"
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

http::Response export_response(const ExportQuery& query, std::shared_ptr<const Guarded<ShotHistory>> history,
                               std::chrono::system_clock::time_point time,
                               std::shared_ptr<const config::BrivaneConfig> settings, std::shared_ptr<void> slot) {
  // The pieces: the CSV header row first, then one piece per shot, made as
  // the client reads on, from the history and the settings snapshot.
  struct Pieces {
    ExportQuery query;
    std::shared_ptr<const Guarded<ShotHistory>> history;
    std::shared_ptr<const config::BrivaneConfig> settings;
    std::shared_ptr<void> slot;
    config::UnitSystem units;
    bool golfer = false;
    std::string exported_at;
    bool header = false;  // the CSV header row is still to come
    std::vector<skelder::types::ShotKey> keys;  // the shots to send, oldest first
    std::size_t next = 0;
    std::size_t at = 0;  // where the history holds the next shot, unless it lost some since

    // The piece of the next shot the history still holds; none past the
    // last. The history only loses its oldest shots (or all of them) and
    // adds new ones after the others, so the next shot is found at or
    // before the place after the last one sent.
    std::optional<std::string> next_shot() {
      return history->read([&](const ShotHistory& shots) -> std::optional<std::string> {
        for (; next < keys.size(); ++next) {
          const auto& key = keys[next];
          for (std::size_t i = std::min(at + 1, shots.size()); i-- > 0;) {
            if (shots[i].key != key) continue;
            at = i + 1;
            ++next;
            if (query.format == ExportFormat::Csv) return export_::to_csv_row(shots[i], units, golfer, *settings);
            // A line that cannot be written is empty: the shot is left out.
            return export_::jsonl_line(shots[i], exported_at, query.units, query.raw, *settings);
          }
        }
        return std::nullopt;
      });
    }
  };
  auto pieces = std::make_shared<Pieces>();
  pieces->query = query;
  pieces->units = query.units.value_or(settings->default_units);
  pieces->header = query.format == ExportFormat::Csv;
  history->read([&](const ShotHistory& shots) {
    const std::size_t skip = query.limit && shots.size() > *query.limit ? shots.size() - *query.limit : 0;
    const auto first = shots.begin() + static_cast<std::ptrdiff_t>(skip);
    if (pieces->header) pieces->golfer = export_::any_golfer(std::ranges::subrange(first, shots.end()));
    pieces->keys.reserve(shots.size() - skip);
    for (auto it = first; it != shots.end(); ++it) pieces->keys.push_back(it->key);
    pieces->at = skip;
  });
  pieces->exported_at = records::utc_millis_text(unix_ms(time));
  pieces->history = std::move(history);
  pieces->settings = std::move(settings);
  pieces->slot = std::move(slot);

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
    return p.next_shot();
  }));
  return response;
}

void get_shots_export(std::shared_ptr<WebState> state, http::Exchange exchange) {
  auto query = read_export_query(exchange.query());
  if (!query) {
    exchange.respond(std::move(query.error()));
    return;
  }
  static const http::ByteBudget downloads(kExportsAtOnce, kClientExportsAtOnce);
  auto place = downloads.try_take(1, exchange.client());
  if (!place) {
    auto busy = http::plain_text(http::Status::service_unavailable, kExportsBusyText);
    busy.set(http::beast_http::field::retry_after, "1");
    exchange.respond(std::move(busy));
    return;
  }
  auto slot = std::make_shared<http::ByteBudget::Hold>(std::move(*place));
  // The keys wait for a writer of the history: on the blocking pool. The
  // rows are made later, while the body is sent.
  on_blocking(*state, exchange, [state, exchange, query = *query, slot = std::move(slot)]() mutable {
    const auto now = std::chrono::system_clock::now();
    exchange.respond(export_response(query, std::shared_ptr<const Guarded<ShotHistory>>(state, &state->shots), now,
                                     state->system->config().snapshot(), std::move(slot)));
  });
}

}  // namespace brivane::actors::web::routes::shots
