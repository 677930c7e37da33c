#pragma once
// The shots tab's focused shot: the latest shot by default, or one the
// golfer picked until they go back to the latest or a new shot arrives. The
// focus holds a reference, not a row index, since the rows are rebuilt
// whenever the history is fetched again; it also starts the flash of a new
// shot and asks the list and the table to scroll the focused row into view.

#include <cstddef>
#include <optional>
#include <span>

#include "brivane/ui/groups.hpp"
#include "brivane/ui/rows.hpp"
#include "brivane/ui/shots/filter.hpp"

namespace brivane::ui {

// A row with a launch, a flight or club data; only these become the latest
// or the focused shot.
inline bool has_data(const ShotRow& row) { return !row.is_placeholder(); }

// By shot id when both have one (and the devices agree unless one is
// empty), else by device and shot number.
bool matches(const ShotRef& ref, const ShotRow& row);

// The last row with data that passes the filter, and its index.
std::optional<ShotRef> latest_ref(std::span<const ShotRow> rows, const ShotFilter& filter);
std::optional<std::size_t> latest_index(std::span<const ShotRow> rows, const ShotFilter& filter);
// The rows that pass the filter, those without data included.
std::size_t shot_total(std::span<const ShotRow> rows, const ShotFilter& filter);

enum class HeaderChip { Latest, BackToLatest, Nothing };
HeaderChip header_chip(std::span<const ShotRow> rows, std::optional<std::size_t> shown, bool following,
                       const ShotFilter& filter);

struct ShotFocus {
  std::optional<double> flash_start;  // input time the latest shot last changed
  std::optional<ShotRef> latest;
  std::optional<ShotRef> selected;    // none: following the latest
  FilterKey filter_key;
  bool scroll_pending = false;

  // The focused row: the last row matching the selection while it passes
  // the filter, else the latest.
  std::optional<std::size_t> index(std::span<const ShotRow> rows, const ShotFilter& filter) const;
  bool following(std::span<const ShotRow> rows, const ShotFilter& filter) const;
  // The golfer picked row `i`.
  void select(std::span<const ShotRow> rows, const ShotFilter& filter, std::size_t i);
  // Back to the latest shot.
  void follow();
  // Re-keys after the rows were replaced.
  void sync(std::span<const ShotRow> rows, const ShotFilter& filter);
  // Once per frame: a new filter re-keys, a new latest shot takes the focus.
  void observe(std::span<const ShotRow> rows, const ShotFilter& filter, double now);
  // The new-shot flash, 1 at its start fading to 0 over 1.5 s.
  float strength(double now) const;

  bool operator==(const ShotFocus&) const = default;
};

}  // namespace brivane::ui
