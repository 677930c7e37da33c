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

// The answer for a copy of the history, made at `time` with the settings of
// that moment. Its body has no announced length: the CSV header row, then
// one row or line per shot, each made only when the previous one is sent.
http::Response export_response(const ExportQuery& query, std::shared_ptr<const ShotHistory> shots,
                               std::chrono::system_clock::time_point time,
                               std::shared_ptr<const config::BrivaneConfig> settings);

// GET /api/shots/export. The shots are copied under the history's read lock
// and the body is built from the copy, both on the blocking pool, and sent
// as one answer.
void get_shots_export(std::shared_ptr<WebState> state, http::Exchange exchange);

}  // namespace brivane::actors::web::routes::shots
