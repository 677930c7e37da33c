#pragma once
// GET /api/shots/export: the session's shot history as a download, JSON
// lines (one export record per shot) or CSV (a header row, then a row per
// shot).

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/config/units.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::actors::web::routes::shots {

enum class ExportFormat : std::uint8_t { Jsonl, Csv };

// The checked query of a download.
struct ExportQuery {
  ExportFormat format = ExportFormat::Jsonl;
  std::optional<config::UnitSystem> units;  // none: per format, see the route
  std::optional<std::size_t> limit;         // 1 to 1000; none: every stored shot
  bool raw = true;                          // JSON lines only
};

// Reads and checks the query string. A query that does not read at all gets
// the server's own 400 refusal; then, in this order, a bad format, unit
// system or limit gets its 400 plain-text refusal.
std::expected<ExportQuery, http::Response> read_export_query(std::string_view query);

// The download's file name for a time: "brivane-shots-YYYYMMDD-HHMMSS." and
// "jsonl" or "csv", in UTC.
std::string export_file_name(std::chrono::system_clock::time_point time, ExportFormat format);

// The downloads being sent at once, in all and to one client (a peer
// address); a request past them is answered 503 with kExportsBusyText and
// `Retry-After: 1`. A download counts from its request until its body is
// sent or its connection ends.
inline constexpr std::size_t kExportsAtOnce = 16;
inline constexpr std::size_t kClientExportsAtOnce = 4;
inline constexpr std::string_view kExportsBusyText = "too many downloads of the shots at once; try again shortly";

// The answer for the shots the history holds now (the newest `limit` of
// them), at `time` with the settings of that moment. Its body has no
// announced length: the CSV header row, then one row or line per shot,
// each made from the shot as the history holds it when the previous one is
// sent, under its read lock; a shot the history no longer holds by then is
// left out. Nothing of the history is copied but the shots' keys. The
// answer keeps `slot` (its place among the downloads at once) until its
// body is done with.
http::Response export_response(const ExportQuery& query, std::shared_ptr<const Guarded<ShotHistory>> history,
                               std::chrono::system_clock::time_point time,
                               std::shared_ptr<const config::BrivaneConfig> settings,
                               std::shared_ptr<void> slot = nullptr);

// GET /api/shots/export. The shots' keys are taken under the history's read
// lock on the blocking pool, and the body is made as the client reads.
void get_shots_export(std::shared_ptr<WebState> state, http::Exchange exchange);

}  // namespace brivane::actors::web::routes::shots
