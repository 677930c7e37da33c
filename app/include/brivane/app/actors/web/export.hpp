#pragma once
// The two download formats of the shot history: one JSON line per shot (an
// export record, schema 4) and a CSV table with one row per shot whose units
// are fixed per column and named in its header.
//
// Both work on copies of stored shots and a settings snapshot, take no lock
// and keep nothing between calls. Before anything leaves the hub, device
// texts and raw frame texts are scrubbed, clips and display names are left
// out and this hub's actor ids become the card keys of their cards.
//
// (`export` is a keyword, hence the namespace `export_`.)

#include <algorithm>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/store/stored_shot.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/units.hpp"
#include "brivane/export.hpp"

namespace brivane::actors::web::export_ {

inline constexpr std::string_view kLogTarget = "brivane::web::export";

// The columns of the CSV without and with the golfer column.
inline constexpr std::size_t kCsvColumns = 58;
inline constexpr std::size_t kCsvColumnsWithGolfer = 59;

// The export record of one stored shot. `units` absent keeps every value in
// the unit it was recorded in; `raw` adds the shot's raw frames when it has
// any; `settings` is the settings of the moment of the download (golfer
// keys are looked up in it). Never fails; the record owns all it holds.
records::ShotExport build_export_line(const store::StoredShot& shot, std::string_view exported_at,
                                      std::optional<config::UnitSystem> units, bool raw,
                                      const config::BrivaneConfig& settings);

// The record as compact JSON and a line feed; empty (with a warning) when
// it cannot be written.
std::string jsonl_line(const store::StoredShot& shot, std::string_view exported_at,
                       std::optional<config::UnitSystem> units, bool raw, const config::BrivaneConfig& settings);

// Whether the shot's golfer turn names a golfer.
bool names_golfer(const store::StoredShot& shot);

// Whether any shot of the list names a golfer, so that a line carries
// `golfer_id` and the CSV needs its golfer column.
template <std::ranges::input_range R>
  requires std::same_as<std::ranges::range_value_t<R>, store::StoredShot>
bool any_golfer(const R& shots) {
  return std::ranges::any_of(shots, [](const store::StoredShot& s) { return names_golfer(s); });
}

// The header row (ended by CR LF): 58 column names in the units of the
// system, then `golfer_id` when asked for.
std::string csv_header(config::UnitSystem units, bool golfer);

// One row of a stored shot (ended by CR LF), its values in the columns'
// units; the golfer cell only when asked for. Never fails.
std::string to_csv_row(const store::StoredShot& shot, config::UnitSystem units, bool golfer,
                       const config::BrivaneConfig& settings);

// Cells joined by commas and ended by CR LF. An absent cell is empty; a
// cell with a comma, a double quote, CR or LF is put in double quotes with
// its double quotes doubled.
std::string csv_row(std::span<const std::optional<std::string>> cells);

// A number cut to four decimals (half away from zero), then its shortest
// exact decimal text without exponent or trailing zeros: 84.77988 gives
// "84.7799", 2.0 gives "2", -0.00004 gives "0"; "NaN", "inf", "-inf".
std::string num(double value);

// A text cell of outside origin that a spreadsheet would take for a formula
// (it begins with '=', '+', '-', '@' or '|', or with a tab or a carriage
// return, past which a spreadsheet reads one) with a single quote put in
// front.
std::string formula_guard(std::string text);

}  // namespace brivane::actors::web::export_
