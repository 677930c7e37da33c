#pragma once
// What the shots tab and its charts show of the history: the filter by
// device and golfer, the shot count of a practice set as the headers print
// it, the devices of the history with their chart colours and labels, and
// the one-slot memo that keeps derived lists and chart scenes from being
// rebuilt on every frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/ui/groups.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/rows.hpp"

namespace brivane::ui {

// The device id of auto-chip shots.
inline constexpr std::string_view kAutoChip = "autochip";

// An owned copy of a filter, for cache keys: the device, and the golfer
// part (absent: everybody; present and none: the shots without a golfer).
struct FilterKey {
  std::optional<std::string> device;
  std::optional<std::optional<std::string>> golfer;
  bool operator==(const FilterKey&) const = default;
};

// The golfer part of a filter: the golfer key shown (none: the shots
// without a golfer) and the map that folds a golfer id into its key.
struct GolferPart {
  std::optional<std::string> key;
  const GolferKeys* keys = nullptr;  // borrowed for the frame; null: no folding
};

struct ShotFilter {
  std::optional<std::string> device;  // none: all devices
  std::optional<GolferPart> golfer;   // none: everybody

  bool passes(const ShotRow& row) const;
  FilterKey key() const;
  // The golfer part accepts the row (true without a golfer part).
  bool golfer_matches(const ShotRow& row) const;
};

// The shots of the set as the list and range-bar headers count them,
// saturating at the largest 32-bit count.
std::uint32_t set_shot_count(const SetInfo& set, std::span<const ShotRow> rows, const ShotFilter& filter);

// The devices the rows come from, sorted, without empty ids and auto-chip.
std::vector<std::string> device_ids(std::span<const ShotRow> rows);

// The chart palette: four device colours, then grey.
inline constexpr Rgb kDevicePalette[4] = {0x34D378, 0x9EC4FF, 0xBEAAEB, 0x40C8D2};
inline constexpr Rgb kOtherDevice = 0x94A2B6;

// The colour of a row's marks: green while one device is selected or only
// one device shot, else its device colour.
Rgb shot_color(std::span<const std::string> ids, const std::optional<std::string>& selected, std::string_view device);
Rgb device_color(std::span<const std::string> ids, std::string_view device);
// A non-empty label as it is, else "Auto-Chip" for auto-chip, else the id.
std::string device_label(std::string_view id, const std::optional<std::string>& label);
bool is_auto_chip(std::string_view id);

// A one-slot memo: the value computed for the last key asked.
template <class K, class V>
class Cached {
 public:
  // The stored value when it was computed for an equal key; otherwise the
  // value is computed by `compute()` and stored under the key.
  template <class F>
  const V& get(const K& key, F&& compute) {
    if (!value_ || key_ != key) {
      value_.reset();
      key_ = key;
      value_.emplace(std::forward<F>(compute)());
    }
    return *value_;
  }
  // Never computes.
  const V* peek(const K& key) const { return value_ && key_ == key ? &*value_ : nullptr; }
  // Drops the value; the next `get` computes.
  void clear() { value_.reset(); }

 private:
  std::optional<K> key_;
  std::optional<V> value_;
};

// What decides the members of the practice set the tab shows.
struct MembersKey {
  std::optional<std::size_t> focus;
  std::optional<std::string> device;
  std::optional<std::string> view;
  std::uint64_t rows_version = 0;
  std::uint64_t groups_version = 0;
  ShotGrouping grouping = ShotGrouping::None;
  std::optional<Club> club;
  bool operator==(const MembersKey&) const = default;
};

// The key of the flight chart's scene: the members, the chart's size in
// whole pixels and the display units.
struct ChartKey {
  MembersKey members;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool metric = false;
  bool operator==(const ChartKey&) const = default;
};

// A chart size in whole pixels: rounded, never below 0.
std::uint32_t whole_pixels(float size);

}  // namespace brivane::ui
