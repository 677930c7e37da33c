#pragma once
// The shots tab's list of shots: the column of cards, newest first, and the
// section headers that group them by practice set or by club; the texts of
// the headers, their tooltips and colours, and the content of one card.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/ui/groups.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/rows.hpp"
#include "brivane/ui/shots/filter.hpp"
#include "brivane/ui/shots/values.hpp"

namespace brivane::ui {

// The two-letter code, or "No club".
std::string club_code(std::optional<Club> club);

enum class ItemKind : std::uint8_t { Entry, SetHeader, ClubHeader, NoSetHeader };

// One line of the column.
struct ListItem {
  ItemKind kind = ItemKind::Entry;
  std::size_t row = 0;        // Entry
  bool current = false;       // SetHeader: the empty set the next shot joins
  std::string set_id;         // SetHeader
  std::optional<Club> club;   // ClubHeader
  bool next = false;          // ClubHeader: the section the next shot starts
  std::uint32_t session = 0;  // ClubHeader
  OptKey golfer;              // ClubHeader: the folded golfer key
  bool operator==(const ListItem&) const = default;

  static ListItem entry(std::size_t row) {
    ListItem i;
    i.row = row;
    return i;
  }
  static ListItem set_header(std::string id, bool current) {
    ListItem i;
    i.kind = ItemKind::SetHeader;
    i.set_id = std::move(id);
    i.current = current;
    return i;
  }
  static ListItem club_header(std::optional<Club> club, bool next, std::uint32_t session, OptKey golfer) {
    ListItem i;
    i.kind = ItemKind::ClubHeader;
    i.club = club;
    i.next = next;
    i.session = session;
    i.golfer = std::move(golfer);
    return i;
  }
  static ListItem no_set() {
    ListItem i;
    i.kind = ItemKind::NoSetHeader;
    return i;
  }
  bool is_header() const { return kind != ItemKind::Entry; }
};

// Builds the column from the rows (oldest first), the sets, the club in
// play and the filter.
std::vector<ListItem> list_items(std::span<const ShotRow> rows, const ShotGroups& groups,
                                 std::optional<Club> club, const ShotFilter& filter);

// A club section's rank: its activity and the time of the club selection
// that raised it (0 when none did).
struct Activity {
  std::uint64_t activity = 0;
  std::uint64_t stamp = 0;
  auto operator<=>(const Activity&) const = default;
};
Activity section_activity(const ShotGroups& groups, OptKey golfer, std::uint32_t session, std::optional<Club> club,
                          std::optional<std::size_t> newest_row, std::span<const ShotRow> rows);

// Local time as "HH:MM"; none when it cannot be formed.
std::optional<std::string> clock_time(std::int64_t ms);

// "Set 3 · DR · 4 shots", or "· Next shot" for the current empty set.
std::string set_title(const SetInfo& set, std::uint32_t shots, bool current);
// Parts joined by " · ": the club's name, "Earlier", then "Next shot" or
// the set count (above one set) and the shot count.
std::string club_title(std::optional<Club> club, bool earlier, bool next, std::uint32_t sets, std::uint32_t shots);

// What a section header shows.
struct HeaderText {
  std::string title;
  std::optional<std::string> tooltip;
  std::optional<std::string> clock;
  Rgb colour = 0x5C6A7E;
};
// None for a set header whose set is unknown (its space stays empty).
std::optional<HeaderText> header_text(const ListItem& item, const ShotGroups& groups, std::span<const ShotRow> rows,
                                      const ShotFilter& filter);

// Shortens a title to `width`: the part after the last " · " stays whole,
// the part before it loses characters behind an "…".
std::string fit_title(const std::string& title, float width, const std::function<float(std::string_view)>& measure);

// One reading of a card.
struct EntryReading {
  std::string value;  // one decimal, or "–"
  std::string_view label;
  std::string_view unit;
  ValueState state = ValueState::Missing;
};

// The content of one card.
struct ListEntry {
  std::uint32_t number = 0;
  std::optional<std::string> device;
  bool has_data = false;
  bool no_read = false;
  EntryReading carry;
  EntryReading total;

  // From a row in display units.
  static ListEntry make(const ShotRow& row, std::optional<std::string> device, bool imperial);
};

// The room a reading's value reserves.
inline constexpr std::string_view kReadingSample = "888.8";
// The en dash of a missing reading.
inline constexpr std::string_view kNoReading = "\u2013";

// Which rectangle to scroll into view for the focused card: the card's
// position `at` among the items; the first of the headers directly above
// it in the portrait layout. Gives the item index whose top starts it.
std::size_t scroll_top_item(std::span<const ListItem> items, std::size_t at, bool portrait);

}  // namespace brivane::ui
