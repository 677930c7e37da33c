/*
 * Builds the display row for a stored shot, converts a row between unit systems and applies later
 * video changes to rows that already exist. The video functions find their rows by shot id, so one
 * call can touch several rows. Each returns a bool that tells the caller whether a row was
 * affected.
 */
#include "brivane/ui/rows.hpp"

#include <algorithm>

namespace brivane::ui {
namespace {

// A row without an id matches nothing. from_shot writes an empty string for a shot with no id, so
// without this check a key with an empty id would hit every such row.
bool matches(const ShotRow& row, std::span<const ShotKey> keys) {
  if (row.shot_id.empty()) return false;
  return std::ranges::any_of(keys, [&](const ShotKey& k) { return k.shot_id == row.shot_id; });
}

template <class F>
bool mark_each(ShotRows& rows, std::span<const ShotKey> keys, F&& mark) {
  bool changed = false;
  for (auto& row : rows) {
    // The match is tested first, so mark runs on matching rows alone. The loop does not stop at
    // the first change, because later rows may carry the same shot id.
    if (matches(row, keys) && mark(row.video)) changed = true;
  }
  return changed;
}

}  // namespace

ShotRow ShotRow::from_shot(records::ShotData shot) {
  auto shown = shot.shown();
  ShotRow row;
  row.launch = std::move(shown.launch);
  row.flight = std::move(shown.flight);
  row.derived = std::move(shown.derived);
  row.club = std::move(shot.club);
  row.impact = std::move(shot.impact);
  row.video = std::move(shot.video);
  row.block = std::move(shot.block);
  // The card, when the shot has one, takes precedence over the sender as the row's key.
  row.key = shot.card ? *shot.card : shot.from;
  row.shot_id = shot.shot_id.value_or(std::string());
  row.shot_number = shot.shot_number;
  if (shot.turn) {
    if (shot.turn->golfer) row.golfer = shot.turn->golfer->text();
    row.handedness = shot.turn->handedness;
  }
  row.club_selected = records::club_selected(shot);
  row.finished = true;
  return row;
}

// Conversion is borrowed from ShotData: launch, club and flight go into a temporary shot, the
// flight as a one-element list with an empty name, and come back converted. Derived values are
// converted by their own methods, and the remaining fields are copied unchanged.
ShotRow ShotRow::to_unit_system(config::UnitSystem units) const {
  records::ShotData tmp;
  tmp.launch = launch;
  tmp.club = club;
  if (flight) tmp.flights.push_back(records::Flight{std::string(), *flight});
  auto converted = tmp.to_unit_system(units);
  ShotRow out = *this;
  out.launch = std::move(converted.launch);
  out.club = std::move(converted.club);
  out.flight.reset();
  if (!converted.flights.empty()) out.flight = std::move(converted.flights.front().flight);
  if (derived) out.derived = units == config::UnitSystem::Metric ? derived->to_metric() : derived->to_imperial();
  return out;
}

// Returns true for a matching row even if the stamp left its video as it was, unlike the mark
// functions, which count what mark_video reports.
bool stamp_video(ShotRows& rows, std::span<const ShotKey> keys, const records::ShotVideo& video) {
  bool any = false;
  for (auto& row : rows) {
    if (!matches(row, keys)) continue;
    records::stamp_video(row.video, video);
    any = true;
  }
  return any;
}

bool remove_video(ShotRows& rows, std::span<const ShotKey> keys) {
  bool changed = false;
  for (auto& row : rows) {
    // A row whose video is already empty does not count as changed.
    if (row.video.empty() || !matches(row, keys)) continue;
    row.video.clear();
    changed = true;
  }
  return changed;
}

bool mark_pose(ShotRows& rows, std::span<const ShotKey> keys, std::string_view camera, std::uint16_t rotation) {
  return mark_each(rows, keys, [&](records::ShotVideos& v) {
    return records::mark_video(v, camera, records::PoseTracked{rotation});
  });
}

bool mark_swing(ShotRows& rows, std::span<const ShotKey> keys, std::string_view camera) {
  return mark_each(rows, keys,
                   [&](records::ShotVideos& v) { return records::mark_video(v, camera, records::SwingAnalyzed{}); });
}

bool forget_analysis(ShotRows& rows, std::string_view shot_id, std::string_view camera) {
  if (shot_id.empty()) return false;
  bool changed = false;
  for (auto& row : rows) {
    if (row.shot_id == shot_id && records::forget_analysis(row.video, camera)) changed = true;
  }
  return changed;
}

}  // namespace brivane::ui
