/*
 * Keeps the shown shot either on the latest one with data or on a selection, while rows and filter
 * change. An empty `selected` means following the latest. observe compares the stored filter key
 * and latest shot with the current ones and then resets the selection or starts the flash; sync
 * stores them as a baseline without a flash.
 */
#include "brivane/ui/shots/focus.hpp"

#include <cmath>

namespace brivane::ui {

namespace {

std::optional<std::size_t> last_selected(std::span<const ShotRow> rows, const ShotFilter& filter, const ShotRef& ref) {
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (matches(ref, rows[i])) {
      if (filter.passes(rows[i])) return i;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Accepts any matching row that passes, while last_selected lets the newest match decide. A
// selection can therefore stay stored while the focus falls back to the latest.
bool selection_shown(std::span<const ShotRow> rows, const ShotFilter& filter, const ShotRef& ref) {
  for (const auto& row : rows) {
    if (matches(ref, row) && filter.passes(row)) return true;
  }
  return false;
}

}  // namespace

// Shot ids decide when both sides have one, and keys then conflict only if both are filled in.
// Otherwise key and number must both agree.
bool matches(const ShotRef& ref, const ShotRow& row) {
  if (!ref.shot_id.empty() && !row.shot_id.empty()) {
    return ref.shot_id == row.shot_id && (ref.key.empty() || row.key.empty() || ref.key == row.key);
  }
  return ref.key == row.key && ref.shot_number == row.shot_number;
}

// Rows without data never become the latest, though select accepts them.
std::optional<std::size_t> latest_index(std::span<const ShotRow> rows, const ShotFilter& filter) {
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (has_data(rows[i]) && filter.passes(rows[i])) return i;
  }
  return std::nullopt;
}

std::optional<ShotRef> latest_ref(std::span<const ShotRow> rows, const ShotFilter& filter) {
  auto i = latest_index(rows, filter);
  if (!i) return std::nullopt;
  return ShotRef::of(rows[*i]);
}

std::size_t shot_total(std::span<const ShotRow> rows, const ShotFilter& filter) {
  std::size_t n = 0;
  for (const auto& row : rows) n += filter.passes(row) ? 1 : 0;
  return n;
}

HeaderChip header_chip(std::span<const ShotRow> rows, std::optional<std::size_t> shown, bool following,
                       const ShotFilter& filter) {
  if (!following) return HeaderChip::BackToLatest;
  auto latest = latest_index(rows, filter);
  if (!latest) return HeaderChip::Nothing;
  return shown == latest ? HeaderChip::Latest : HeaderChip::Nothing;
}

std::optional<std::size_t> ShotFocus::index(std::span<const ShotRow> rows, const ShotFilter& filter) const {
  if (selected) {
    // The last row matching the selection decides; when it fails the
    // filter the focus falls back to the latest.
    if (auto i = last_selected(rows, filter, *selected)) return i;
  }
  return latest_index(rows, filter);
}

// Also true when the selection is itself the latest shot, or when neither index exists.
bool ShotFocus::following(std::span<const ShotRow> rows, const ShotFilter& filter) const {
  return index(rows, filter) == latest_index(rows, filter);
}

void ShotFocus::select(std::span<const ShotRow> rows, const ShotFilter& filter, std::size_t i) {
  auto latest = latest_index(rows, filter);
  // Picking the latest shot clears the selection, so the focus moves on when a newer one arrives.
  if (latest && *latest == i) {
    selected.reset();
    scroll_pending = true;
    return;
  }
  if (i < rows.size()) {
    selected = ShotRef::of(rows[i]);
  } else {
    selected.reset();
  }
}

void ShotFocus::follow() {
  selected.reset();
  scroll_pending = true;
}

void ShotFocus::sync(std::span<const ShotRow> rows, const ShotFilter& filter) {
  filter_key = filter.key();
  latest = latest_ref(rows, filter);
  flash_start.reset();
  if (selected && !selection_shown(rows, filter, *selected)) selected.reset();
}

void ShotFocus::observe(std::span<const ShotRow> rows, const ShotFilter& filter, double now) {
  // Checked first, because another filter can change the latest shot without a new one arriving,
  // and that must not flash.
  if (filter.key() != filter_key) {
    sync(rows, filter);
    scroll_pending = true;
    return;
  }
  auto fresh = latest_ref(rows, filter);
  if (fresh && fresh != latest) {
    flash_start = now;
    latest = std::move(fresh);
    // A new shot takes the focus back from a selection.
    selected.reset();
    scroll_pending = true;
  } else if (!fresh && latest) {
    flash_start.reset();
    latest.reset();
    selected.reset();
    scroll_pending = true;
  } else if (selected && !selection_shown(rows, filter, *selected)) {
    selected.reset();
  }
}

float ShotFocus::strength(double now) const {
  if (!flash_start) return 0.0f;
  // Fades from 1 to 0 over 1.5 on the caller's clock, as the cube of the share left: 0.75 after
  // the start it is 0.5 cubed, or 0.125.
  double t = (now - *flash_start) / 1.5;
  if (t < 0) t = 0;
  // Negated so that NaN ends the flash too.
  if (!(t < 1)) return 0.0f;
  const float f = 1.0f - static_cast<float>(t);
  return f * f * f;
}

}  // namespace brivane::ui
