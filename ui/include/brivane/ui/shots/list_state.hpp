#pragma once
// What the shots tab's list and table keep between frames: the column of
// the list, rebuilt only when the rows, the sets, the grouping, the filter
// or the club in play change.

#include <cstdint>
#include <optional>
#include <vector>

#include "brivane/ui/shots/filter.hpp"
#include "brivane/ui/shots/list.hpp"

namespace brivane::ui {

struct ListItemsKey {
  std::uint64_t rows_version = 0;
  std::uint64_t groups_version = 0;
  ShotGrouping grouping = ShotGrouping::BySet;
  FilterKey filter;
  std::optional<Club> club;
  bool operator==(const ListItemsKey&) const = default;
};

struct ListState {
  Cached<ListItemsKey, std::vector<ListItem>> items;
};

struct BrivaneApp;
// The list's column for the tab's filter, rebuilt when its key changed.
const std::vector<ListItem>& shown_list_items(BrivaneApp& app, const ShotFilter& filter);

}  // namespace brivane::ui
