// The shot export: JSON lines and CSV rows of stored shots.

#include "brivane/app/actors/web/export.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "brivane/app/raw_capture.hpp"
#include "brivane/app/version.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"
#include "skelder/units.hpp"

namespace brivane::actors::web::export_ {

using config::UnitSystem;
using records::ShotData;
using skelder::units::Distance;
using skelder::units::Velocity;

namespace {

// floor rounds towards the past before 1970 too: -1.5 ms gives -2, where a plain duration cast
// would give -1.
std::int64_t unix_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Replaces this hub's actor ids by their card keys in the shot's sender and
// its flights' senders; ids the map does not hold stay.
void rename_ids(ShotData& data, const std::map<std::string, std::string>& cards) {
  if (cards.empty()) return;
  // Each id is looked up once and the result is not looked up again: with a to b and b to c in the
  // map, a becomes b.
  if (auto it = cards.find(data.from); it != cards.end()) data.from = it->second;
  for (auto& f : data.flights) {
    if (auto it = cards.find(f.from); it != cards.end()) f.from = it->second;
  }
}

// The kind is copied as it stands; the three descriptive texts pass through scrub_text with the
// scrub data stored with the shot. An absent text stays absent rather than becoming an empty one.
records::ExportDevice scrubbed_device(const store::ExportContext& ctx) {
  records::ExportDevice d;
  d.kind = ctx.device.kind;
  auto scrub = [&](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    return raw::scrub_text(*text, ctx.scrub);
  };
  d.manufacturer = scrub(ctx.device.manufacturer);
  d.model = scrub(ctx.device.model);
  d.firmware = scrub(ctx.device.firmware);
  return d;
}

records::ShotRaw scrubbed_raw(const records::ShotRaw& stored, const store::ExportContext& ctx) {
  // The stored shot is shared with the caller and const, so the texts are rewritten in a copy.
  // Frames without text are passed on as they are.
  records::ShotRaw out = stored;
  for (auto& frame : out.frames) {
    if (frame.text) frame.text = raw::scrub_text(*frame.text, ctx.scrub);
  }
  return out;
}

// --- CSV ------------------------------------------------------------------------

struct Header {
  std::string_view imperial;
  std::string_view metric;
};

// The order here must match the order in which to_csv_row adds its cells; nothing but position
// ties a value to its name. There are 13 leading columns, then groups of 7 (launch), 8 (flight), 9
// (derived), 13 (club), 2 (impact) and 5 (metrics), and one last flag: 58 in all. Columns whose
// unit does not change carry the same name twice.
constexpr std::array<Header, kCsvColumns> kHeaders{{
    {"time", "time"},
    {"actor", "actor"},
    {"device_kind", "device_kind"},
    {"manufacturer", "manufacturer"},
    {"model", "model"},
    {"firmware", "firmware"},
    {"shot_number", "shot_number"},
    {"shot_id", "shot_id"},
    {"club_selected", "club_selected"},
    {"block", "block"},
    {"handed", "handed"},
    {"detection_mode", "detection_mode"},
    {"environment", "environment"},
    {"ball_speed_mph", "ball_speed_mps"},
    {"launch_elevation_deg", "launch_elevation_deg"},
    {"launch_azimuth_deg", "launch_azimuth_deg"},
    {"backspin_rpm", "backspin_rpm"},
    {"sidespin_rpm", "sidespin_rpm"},
    {"total_spin_rpm", "total_spin_rpm"},
    {"spin_axis_deg", "spin_axis_deg"},
    {"carry_yd", "carry_m"},
    {"carry_offline_yd", "carry_offline_m"},
    {"total_yd", "total_m"},
    {"total_offline_yd", "total_offline_m"},
    {"roll_yd", "roll_m"},
    {"max_height_ft", "max_height_m"},
    {"flight_time_s", "flight_time_s"},
    {"descent_angle_deg", "descent_angle_deg"},
    {"sim_carry_yd", "sim_carry_m"},
    {"sim_carry_offline_yd", "sim_carry_offline_m"},
    {"sim_max_height_ft", "sim_max_height_m"},
    {"sim_flight_time_s", "sim_flight_time_s"},
    {"sim_descent_angle_deg", "sim_descent_angle_deg"},
    {"sim_roll_yd", "sim_roll_m"},
    {"sim_roll_offline_yd", "sim_roll_offline_m"},
    {"sim_total_yd", "sim_total_m"},
    {"sim_total_offline_yd", "sim_total_offline_m"},
    {"club_speed_mph", "club_speed_mps"},
    {"club_speed_post_mph", "club_speed_post_mps"},
    {"path_deg", "path_deg"},
    {"attack_angle_deg", "attack_angle_deg"},
    {"face_angle_deg", "face_angle_deg"},
    {"dynamic_loft_deg", "dynamic_loft_deg"},
    {"smash_factor", "smash_factor"},
    {"swing_plane_horizontal_deg", "swing_plane_horizontal_deg"},
    {"swing_plane_vertical_deg", "swing_plane_vertical_deg"},
    {"club_offset_in", "club_offset_m"},
    {"club_height_in", "club_height_m"},
    {"spin_loft_deg", "spin_loft_deg"},
    {"low_point_distance_in", "low_point_distance_m"},
    {"impact_lateral_mm", "impact_lateral_mm"},
    {"impact_vertical_mm", "impact_vertical_mm"},
    {"metrics_total_spin_rpm", "metrics_total_spin_rpm"},
    {"metrics_spin_axis_deg", "metrics_spin_axis_deg"},
    {"metrics_face_to_path_deg", "metrics_face_to_path_deg"},
    {"metrics_spin_loft_deg", "metrics_spin_loft_deg"},
    {"metrics_curve_yd", "metrics_curve_m"},
    {"spin_estimated", "spin_estimated"},
}};

using Cell = std::optional<std::string>;

// The column kinds of the measured values, by the unit they are written in.
enum class Length { Distance, Height, Small };

// Collects one CSV row from left to right. Each call adds exactly one cell, apart from empties,
// which adds n, and an absent value still adds an empty cell; without that, every later value
// would slide under the wrong header.
class Cells {
 public:
  explicit Cells(UnitSystem units) : metric_(units == UnitSystem::Metric) { cells_.reserve(kCsvColumnsWithGolfer); }

  void text(const std::optional<std::string>& t) {
    cells_.push_back(t ? Cell(formula_guard(*t)) : Cell());
  }
  void text(const std::string& t) { cells_.emplace_back(formula_guard(t)); }
  void text(std::string_view t) { cells_.emplace_back(formula_guard(std::string(t))); }
  void number(const std::optional<double>& v) { cells_.push_back(v ? Cell(num(*v)) : Cell()); }
  void integer(const std::optional<std::int32_t>& v) { cells_.push_back(v ? Cell(std::to_string(*v)) : Cell()); }
  void speed(const std::optional<Velocity>& v) {
    if (!v) return empty();
    cells_.emplace_back(num(metric_ ? v->as_mps() : v->as_mph()));
  }
  void length(const std::optional<Distance>& d, Length kind) {
    if (!d) return empty();
    double x = 0.0;
    // In metric units every length is written in metres and the kind plays no part. In imperial
    // units the kind picks the unit: a distance of 9.144 m gives 10 yards, but as a height 30
    // feet.
    if (metric_) {
      x = d->as_meters();
    } else {
      switch (kind) {
        case Length::Distance: x = d->as_yards(); break;
        case Length::Height: x = d->as_feet(); break;
        case Length::Small: x = d->as_inches(); break;
      }
    }
    cells_.emplace_back(num(x));
  }
  // Written in millimetres under both unit systems, as the impact headers say.
  void millimetres(const std::optional<Distance>& d) {
    if (!d) return empty();
    cells_.emplace_back(num(d->as_millimeters()));
  }
  void empty() { cells_.emplace_back(); }
  void empties(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) empty();
  }
  // Skips the formula guard, so it is meant for text made here, such as a shot number or "true",
  // and not for text that comes with a shot.
  void plain(std::string t) { cells_.emplace_back(std::move(t)); }

  const std::vector<Cell>& cells() const { return cells_; }

 private:
  bool metric_;
  std::vector<Cell> cells_;
};

// The device section's "environment" text, else "limited_flight" for a
// FlightScope, else none.
std::optional<std::string> environment(const store::ExportContext& ctx) {
  if (ctx.section.is_object()) {
    auto it = ctx.section.find("environment");
    // A value that is not a string counts as missing and falls through to the device kind.
    if (it != ctx.section.end() && it->is_string()) return it->get<std::string>();
  }
  if (ctx.device.kind == "flightscope") return std::string("limited_flight");
  return std::nullopt;
}

}  // namespace

// --- JSON lines -----------------------------------------------------------------

records::ShotExport build_export_line(const store::StoredShot& shot, std::string_view exported_at,
                                      std::optional<UnitSystem> units, bool raw,
                                      const config::BrivaneConfig& settings) {
  // Both formats are built from this record: jsonl_line serializes it whole and to_csv_row picks
  // its cells from it, so a change here can show in both. The context is what was stored with the
  // shot, while settings come from the caller.
  const store::ExportContext& ctx = shot.context;
  const ShotData& stored = shot.data;

  records::ShotExport e;
  e.device = scrubbed_device(ctx);
  // Raw frames are added only when they are asked for and the shot has them.
  if (raw && shot.raw) e.raw = scrubbed_raw(*shot.raw, ctx);

  e.schema = records::kExportSchema;
  e.brivane_version = std::string(kHubVersion);
  e.exported_at = std::string(exported_at);
  e.time = records::utc_millis_text(unix_ms(shot.time));

  e.actor = stored.card ? *stored.card : stored.from;
  e.shot_id = shot.key.shot_id;
  e.shot_number = shot.key.shot_number;

  if (stored.turn && stored.turn->golfer) {
    // The golfer is looked up in the settings passed in, so the same shot can give another key
    // once those settings change.
    e.golfer_id = config::rules::golfer_key(settings, std::string_view(stored.turn->golfer->text()));
  }
  e.club_selected = records::club_selected(stored);
  e.block = stored.block;

  config::SimulationSection simulation = ctx.simulation;
  // Changed on a local copy, so the stored context keeps its own value.
  simulation.auto_chip = false;
  e.settings.device = ctx.section;
  e.settings.simulation = records::WrittenJson::of(simulation);
  e.settings.detection_mode = ctx.mode;
  if (stored.turn) e.settings.handed = stored.turn->handedness;

  // Without a unit system the values keep the units they were stored in. Either way e.data is a
  // copy, so the removals and renames below do not reach the stored shot.
  e.data = units ? stored.to_unit_system(*units) : stored;
  e.data.video.clear();
  e.data.from_name.reset();
  e.data.golfer_name.reset();
  rename_ids(e.data, ctx.cards);
  return e;
}

std::string jsonl_line(const store::StoredShot& shot, std::string_view exported_at,
                       std::optional<UnitSystem> units, bool raw, const config::BrivaneConfig& settings) {
  // Building the record is inside the try as well as writing it. A shot that fails is logged and
  // gives an empty string without a newline, so one bad shot neither throws into the caller nor
  // leaves a blank line.
  try {
    std::string line = skelder::json::to_json(build_export_line(shot, exported_at, units, raw, settings));
    line += '\n';
    return line;
  } catch (const std::exception& e) {
    skelder::log::get(kLogTarget)->warn("shot export: could not serialize shot {}: {}", shot.key.shot_id, e.what());
  } catch (...) {
    skelder::log::get(kLogTarget)->warn("shot export: could not serialize shot {}: {}", shot.key.shot_id,
                                        "unknown error");
  }
  return {};
}

bool names_golfer(const store::StoredShot& shot) { return shot.data.turn && shot.data.turn->golfer.has_value(); }

// --- CSV ------------------------------------------------------------------------

std::string num(double value) {
  // to_chars could write these too, but its spelling of NaN may carry a sign or more, so the
  // special values get fixed texts.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Rounds to four decimals, halves away from zero: 12.34567 becomes 123456.7, then 123457, then
  // 12.3457.
  const double scaled = value * 10000.0;
  // A value so large that scaling overflows has no decimals left to cut.
  const double cut = std::isfinite(scaled) ? std::round(scaled) / 10000.0 : value;
  // Also catches negative zero: -0.00001 scales to -0.1 and rounds to -0.0, which would otherwise
  // be written as "-0".
  if (cut == 0.0) return "0";
  std::array<char, 400> buf{};
  // Fixed format without a precision writes the shortest digits that read back as the same double,
  // so 150.0 gives "150" with no trailing zeros and no exponent. to_chars ignores the locale, so
  // the decimal sign is always a point and cannot clash with the comma between cells.
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), cut, std::chars_format::fixed);
  if (res.ec != std::errc{}) return "NaN";  // the buffer holds any finite double
  return std::string(buf.data(), res.ptr);
}

std::string formula_guard(std::string text) {
  // A spreadsheet passes over a leading tab or carriage return and reads a
  // formula after it; '|' starts a link to another program in some.
  if (!text.empty() && std::string_view("=+-@|\t\r").find(text[0]) != std::string_view::npos) {
    // "=1+1" becomes "'=1+1". A text of "-5" is changed as well, which is why measured values go
    // through number and its siblings and not through text.
    text.insert(text.begin(), '\'');
  }
  return text;
}

std::string csv_row(std::span<const std::optional<std::string>> cells) {
  std::string out;
  bool first = true;
  for (const auto& cell : cells) {
    // The comma depends on the position and not on the content, so a, none, b gives "a,,b". An
    // absent cell and an empty string look the same in the output.
    if (!first) out += ',';
    first = false;
    if (!cell) continue;
    // Only cells holding a comma, a quote or a line break are quoted, and quotes inside are
    // doubled: a"b becomes "a""b". The formula guard has to run before this step, or it would see
    // the opening quote as the first character.
    if (cell->find_first_of(",\"\r\n") == std::string::npos) {
      out += *cell;
      continue;
    }
    out += '"';
    for (char c : *cell) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
  return out;
}

std::string csv_header(UnitSystem units, bool golfer) {
  std::vector<Cell> cells;
  cells.reserve(kCsvColumnsWithGolfer);
  for (const auto& h : kHeaders) cells.emplace_back(std::string(units == UnitSystem::Metric ? h.metric : h.imperial));
  // The golfer column comes last, so the other columns keep their places with or without it. The
  // flag must be the same here and in to_csv_row, or the rows and the header differ in width.
  if (golfer) cells.emplace_back("golfer_id");
  return csv_row(cells);
}

std::string to_csv_row(const store::StoredShot& shot, UnitSystem units, bool golfer,
                       const config::BrivaneConfig& settings) {
  // The export time is left empty and raw frames are off because no column shows them. The units
  // given here convert the data, and the same units go to Cells below, which picks the unit of
  // each cell.
  const records::ShotExport e = build_export_line(shot, "", units, false, settings);
  // Launch, flight and derived values are read from this shown form; club, impact and metrics come
  // straight from e.data.
  const records::Shown s = e.data.shown();

  // Every text cell below is guarded against formula reading: most of them
  // (actor ids, device texts, shot and block ids, golfer ids, environment)
  // can come from outside the hub, and the hub's own texts never begin with
  // a guarded character.
  Cells c(units);
  c.text(e.time);
  c.text(e.actor);
  c.text(e.device.kind);
  c.text(e.device.manufacturer);
  c.text(e.device.model);
  c.text(e.device.firmware);
  c.plain(std::to_string(e.shot_number));
  c.text(e.shot_id);
  if (e.club_selected) {
    c.text(skelder::json::to_text(*e.club_selected));
  } else {
    c.empty();
  }
  c.text(e.block);
  if (e.settings.handed) {
    c.text(skelder::json::to_text(*e.settings.handed));
  } else {
    c.empty();
  }
  if (e.settings.detection_mode) {
    c.text(skelder::json::to_text(*e.settings.detection_mode));
  } else {
    c.empty();
  }
  c.text(environment(shot.context));

  if (const auto& l = s.launch) {
    c.speed(l->launch_speed);
    c.number(l->launch_elevation);
    c.number(l->launch_azimuth);
    if (l->backspin_rpm) {
      c.integer(l->backspin_rpm);
    } else if (!l->sidespin_rpm && !l->spin_axis && l->total_spin_rpm) {
      c.integer(l->total_spin_rpm);
    } else {
      c.empty();
    }
    c.integer(l->sidespin_rpm);
    c.integer(l->total_spin_rpm);
    c.number(l->spin_axis);
  } else {
    // The count must equal the number of cells added in the branch above, here and in each section
    // below. A column added to one branch needs the other branch and kHeaders changed with it.
    c.empties(7);
  }

  if (const auto& f = s.flight) {
    c.length(f->carry_distance, Length::Distance);
    c.length(f->carry_offline, Length::Distance);
    c.length(f->total_distance, Length::Distance);
    c.length(f->total_offline, Length::Distance);
    c.length(f->roll_distance, Length::Distance);
    c.length(f->max_height, Length::Height);
    c.number(f->flight_time);
    c.number(f->descent_angle);
  } else {
    c.empties(8);
  }

  if (const auto& d = s.derived) {
    // The order differs from the flight section: roll and total come after the descent angle, as
    // in the sim_ headers.
    c.length(d->carry_distance, Length::Distance);
    c.length(d->carry_offline, Length::Distance);
    c.length(d->max_height, Length::Height);
    c.number(d->flight_time);
    c.number(d->descent_angle);
    c.length(d->roll_distance, Length::Distance);
    c.length(d->roll_offline, Length::Distance);
    c.length(d->total_distance, Length::Distance);
    c.length(d->total_offline, Length::Distance);
  } else {
    c.empties(9);
  }

  if (const auto& k = e.data.club) {
    c.speed(k->club_speed);
    c.speed(k->club_speed_post);
    c.number(k->path);
    c.number(k->attack_angle);
    c.number(k->face_angle);
    c.number(k->dynamic_loft);
    c.number(k->smash_factor);
    c.number(k->swing_plane_horizontal);
    c.number(k->swing_plane_vertical);
    // Small lengths are written in inches in imperial units, and in metres, not millimetres, in
    // metric ones.
    c.length(k->club_offset, Length::Small);
    c.length(k->club_height, Length::Small);
    c.number(k->spin_loft);
    c.length(k->low_point_distance, Length::Small);
  } else {
    c.empties(13);
  }

  if (const auto& i = e.data.impact) {
    c.millimetres(i->lateral);
    c.millimetres(i->vertical);
  } else {
    c.empties(2);
  }

  if (const auto& m = e.data.metrics) {
    c.integer(m->total_spin_rpm);
    c.number(m->spin_axis);
    c.number(m->face_to_path);
    c.number(m->spin_loft);
    c.length(m->curve, Length::Distance);
  } else {
    c.empties(5);
  }

  // An estimate is marked "true"; a spin that is not estimated and a shot without derived values
  // both leave the cell empty, never "false".
  if (s.derived && s.derived->spin_estimated) {
    c.plain("true");
  } else {
    c.empty();
  }
  // A shot without a golfer still adds an empty cell here, which keeps the row as wide as the
  // header.
  if (golfer) c.text(e.golfer_id);
  return csv_row(c.cells());
}

}  // namespace brivane::actors::web::export_
