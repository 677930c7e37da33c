/*
 * Decides which rows a device and golfer filter lets through, counts a set's shots under that
 * filter, and gives devices their colours and labels. Golfer ids are folded to a key before
 * comparing, so several ids can stand for one golfer. The colour helpers expect the sorted list
 * from device_ids, since a device's place in it picks the colour.
 */
#include "brivane/ui/shots/filter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brivane::ui {

namespace {

// The key a golfer id folds into: the mapped key, else the id itself.
std::string fold(const GolferKeys* keys, const std::string& id) {
  if (keys) {
    if (auto it = keys->map.find(id); it != keys->map.end()) return it->second;
  }
  return id;
}

bool is_putt(const ShotRow& row) { return row.club_selected == Club::Putter; }

}  // namespace

bool ShotFilter::golfer_matches(const ShotRow& row) const {
  if (!golfer) return true;
  // A row without a golfer matches only a filter whose key is empty.
  if (!row.golfer) return !golfer->key.has_value();
  return golfer->key && fold(golfer->keys, *row.golfer) == *golfer->key;
}

bool ShotFilter::passes(const ShotRow& row) const {
  if (device && row.key != *device) return false;
  return golfer_matches(row);
}

FilterKey ShotFilter::key() const {
  FilterKey k;
  k.device = device;
  // The nested optional keeps a filter for rows without a golfer distinct from having no golfer
  // filter.
  if (golfer) k.golfer.emplace(golfer->key);
  return k;
}

std::uint32_t set_shot_count(const SetInfo& set, std::span<const ShotRow> rows, const ShotFilter& filter) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  const bool putting_set = set.club == Club::Putter;
  auto in_set = [&](const ShotRow& row) { return row.block && *row.block == set.id; };
  std::uint64_t n = 0;
  // Under a device filter the rows are counted directly, putts and auto-chips included.
  if (filter.device) {
    for (const auto& row : rows) {
      if (row.key == *filter.device && filter.golfer_matches(row) && in_set(row)) ++n;
    }
    return static_cast<std::uint32_t>(std::min(n, kMax));
  }
  bool own_golfer = !filter.golfer;
  if (filter.golfer) {
    std::optional<std::string> set_key;
    if (set.golfer) set_key = fold(filter.golfer->keys, *set.golfer);
    own_golfer = set_key == filter.golfer->key;
  }
  // For the set's own golfer the stored tally is the base, less auto-chips and the putts in a
  // non-putting set: 12 shots with one auto-chip and two putts give 9. The result stops at 0
  // instead of wrapping.
  if (own_golfer) {
    for (const auto& row : rows) {
      if (in_set(row) && (is_auto_chip(row.key) || (is_putt(row) && !putting_set))) ++n;
    }
    return set.shots > n ? static_cast<std::uint32_t>(set.shots - n) : 0;
  }
  for (const auto& row : rows) {
    if (filter.golfer_matches(row) && in_set(row) && !is_auto_chip(row.key) && (putting_set || !is_putt(row))) ++n;
  }
  return static_cast<std::uint32_t>(std::min(n, kMax));
}

std::vector<std::string> device_ids(std::span<const ShotRow> rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    if (!row.key.empty() && !is_auto_chip(row.key)) ids.push_back(row.key);
  }
  // std::unique removes only adjacent repeats, so the sort must come first.
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Rgb device_color(std::span<const std::string> ids, std::string_view device) {
  auto it = std::ranges::find(ids, device);
  auto at = static_cast<std::size_t>(it - ids.begin());
  // Devices past the fourth and unknown ones share one colour.
  return at < 4 && it != ids.end() ? kDevicePalette[at] : kOtherDevice;
}

Rgb shot_color(std::span<const std::string> ids, const std::optional<std::string>& selected, std::string_view device) {
  if (selected || ids.size() < 2) return kDevicePalette[0];
  return device_color(ids, device);
}

std::string device_label(std::string_view id, const std::optional<std::string>& label) {
  if (label && !label->empty()) return *label;
  if (is_auto_chip(id)) return "Auto-Chip";
  return std::string(id);
}

bool is_auto_chip(std::string_view id) { return id == kAutoChip; }

std::uint32_t whole_pixels(float size) {
  // The negated test sends NaN to 0 along with zero and negative sizes.
  if (!(size > 0)) return 0;
  const double r = std::round(static_cast<double>(size));
  // Converting a value beyond the integer's range would be undefined, so it saturates.
  return r >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

}  // namespace brivane::ui
