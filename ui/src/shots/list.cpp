/*
 * Builds the shot list as a flat sequence of header and entry items, then the text for each.
 * list_items walks the rows from newest to oldest and lays them out plain, by set or by club
 * section; the two grouped layouts start from the runs that runs_of cuts. Entries carry row
 * indices, so they are meaningful only for the rows they were built from. header_text and
 * ListEntry::make turn items and rows into titles, colours and readings.
 */
#include "brivane/ui/shots/list.hpp"

#include <algorithm>
#include <array>
#include <ctime>

#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/focus.hpp"
#include "brivane/ui/shots/range.hpp"

namespace brivane::ui {
namespace {

// Gold marks where the next shot goes, green an open set or the running session, grey a closed set
// or an earlier session, and dim the rows outside a set.
constexpr Rgb kGold = 0xF7C948;
constexpr Rgb kGreen = 0x34D378;
constexpr Rgb kGrey = 0x94A2B6;
constexpr Rgb kDim = 0x5C6A7E;

std::string sets_text(std::uint32_t n) { return n == 1 ? "1 set" : std::to_string(n) + " sets"; }

enum class RunKind : std::uint8_t { Lead, Set };
struct Run {
  RunKind kind = RunKind::Set;
  std::optional<std::string> set_id;  // a known set
  std::vector<std::size_t> rows;      // newest first
};

// Neighbouring rows of one set form a run, so a set interrupted by another yields several. Rows
// that read, newest first, no data, A, no data, A, B give a Lead run with the first, a run for set
// A with the next three and a run for B.
std::vector<Run> runs_of(std::span<const ShotRow> rows, const ShotGroups& groups, const ShotFilter& filter) {
  std::vector<Run> runs;
  for (std::size_t i = rows.size(); i-- > 0;) {
    const ShotRow& row = rows[i];
    if (!filter.passes(row)) continue;
    if (!has_data(row)) {
      // A shot without data joins the run of the newer shots above it. It opens a Lead only when
      // there is no run yet, so a Lead can only come first.
      if (runs.empty()) runs.push_back(Run{RunKind::Lead, std::nullopt, {}});
      runs.back().rows.push_back(i);
      continue;
    }
    std::optional<std::string> set;
    // A block that groups does not know counts as no set. list_items relies on this when it looks
    // set_id up again.
    if (row.block && groups.get(*row.block) != nullptr) set = *row.block;
    if (runs.empty() || runs.back().kind != RunKind::Set || runs.back().set_id != set) {
      runs.push_back(Run{RunKind::Set, set, {}});
    }
    runs.back().rows.push_back(i);
  }
  return runs;
}

struct Section {
  OptKey golfer;
  std::uint32_t session = 0;
  std::optional<Club> club;
  std::vector<std::size_t> rows;  // newest first
  // Set when the next shot would land in this section, which then sorts to the top.
  bool next = false;
  Activity activity;
  std::uint32_t top_set = 0;
  // Position of first appearance, the last tie-breaker in the sort.
  std::size_t order = 0;
};

OptKey set_key(const ShotGroups& groups, const SetInfo& set) { return groups.keys.key(set.golfer); }

// The section's sets: same session, club and golfer key.
std::vector<const SetInfo*> section_sets(const ShotGroups& groups, const OptKey& golfer, std::uint32_t session,
                                         std::optional<Club> club) {
  std::vector<const SetInfo*> out;
  for (const auto& set : groups.sets) {
    if (set.session == session && set.club == club && set_key(groups, set) == golfer) out.push_back(&set);
  }
  return out;
}

}  // namespace

const std::vector<ListItem>& shown_list_items(BrivaneApp& app, const ShotFilter& filter) {
  // The key names what list_items depends on. A new input there needs a place here too, or a list
  // built from old data could be returned.
  const ListItemsKey key{app.shots_version, app.groups.changes, app.groups.grouping, filter.key(), app.club};
  return app.shot_list.items.get(key, [&] { return list_items(app.rows, app.groups, app.club, filter); });
}

std::string club_code(std::optional<Club> club) { return club ? skelder::types::to_string(*club) : "No club"; }

Activity section_activity(const ShotGroups& groups, OptKey golfer, std::uint32_t session, std::optional<Club> club,
                          std::optional<std::size_t> newest_row, std::span<const ShotRow> rows) {
  Activity a;
  // Rows take even ranks from 2 up, so row 4 gives 10; 0 is left for no activity and odd numbers
  // fall between rows. picked->rank is compared directly and must be on this same scale.
  if (newest_row) a.activity = 2 * static_cast<std::uint64_t>(*newest_row) + 2;
  // A picked club counts only in the running session.
  if (session != groups.session) return a;
  if (auto picked = groups.selected_at(golfer, club, rows); picked && picked->rank > a.activity) {
    a.activity = picked->rank;
    a.stamp = picked->at;
  }
  return a;
}

std::vector<ListItem> list_items(std::span<const ShotRow> rows, const ShotGroups& groups, std::optional<Club> club,
                                 const ShotFilter& filter) {
  std::vector<ListItem> items;
  if (groups.grouping == ShotGrouping::None) {
    for (std::size_t i = rows.size(); i-- > 0;) {
      if (filter.passes(rows[i])) items.push_back(ListItem::entry(i));
    }
    return items;
  }
  const std::vector<Run> runs = runs_of(rows, groups, filter);
  const SetInfo* current = groups.shown_current(club);
  // Only a current set without shots needs a header of its own; one with shots appears through the
  // runs of its rows.
  if (current != nullptr && current->shots != 0) current = nullptr;

  bool any_header = false;
  auto header = [&](ListItem item) {
    any_header = true;
    items.push_back(std::move(item));
  };
  auto entries = [&](const std::vector<std::size_t>& list) {
    for (std::size_t i : list) items.push_back(ListItem::entry(i));
  };
  // A run without a known set: a no-set header once another header stood.
  auto loose = [&](const std::vector<std::size_t>& list) {
    if (any_header) items.push_back(ListItem::no_set());
    entries(list);
  };

  if (groups.grouping == ShotGrouping::BySet) {
    if (current != nullptr) header(ListItem::set_header(current->id, true));
    for (const Run& run : runs) {
      if (run.kind == RunKind::Lead) {
        entries(run.rows);
      } else if (run.set_id) {
        // A set split into several runs gets a header for each of them.
        header(ListItem::set_header(*run.set_id, false));
        entries(run.rows);
      } else {
        loose(run.rows);
      }
    }
    return items;
  }

  // By club.
  std::vector<const Run*> leading;
  std::vector<Section> sections;
  std::vector<std::size_t> loose_rows;
  bool past_leading = false;
  for (const Run& run : runs) {
    // Runs newer than the first known set stay above the sections; later ones without a set are
    // gathered at the bottom.
    if (!past_leading && !(run.kind == RunKind::Set && run.set_id)) {
      leading.push_back(&run);
      continue;
    }
    past_leading = true;
    if (!run.set_id) {
      loose_rows.insert(loose_rows.end(), run.rows.begin(), run.rows.end());
      continue;
    }
    // get cannot return null here, since runs_of fills set_id only for a set it has found.
    const SetInfo& set = *groups.get(*run.set_id);
    const OptKey golfer = set_key(groups, set);
    for (std::size_t i : run.rows) {
      // A putt goes to a Putter section even when its set is for another club, so one set can feed
      // two sections.
      const std::optional<Club> section_club = rows[i].club_selected == Club::Putter ? Club::Putter : set.club;
      auto it = std::ranges::find_if(sections, [&](const Section& s) {
        return s.golfer == golfer && s.session == set.session && s.club == section_club;
      });
      if (it == sections.end()) {
        sections.push_back(Section{golfer, set.session, section_club, {}, false, {}, 0, sections.size()});
        it = sections.end() - 1;
      }
      it->rows.push_back(i);
    }
  }

  const bool up = groups.viewing_up();
  const OptKey viewed = groups.view_key();
  // While viewing_up holds, the picked club names the next section; otherwise the empty current
  // set does, if there is one.
  const std::optional<Club> next_club = up ? club : (current != nullptr ? current->club : std::nullopt);
  for (Section& s : sections) {
    s.next = up && s.golfer == viewed && s.session == groups.session && s.club == next_club;
    // front() is the newest row of the section, because both the runs and the rows in them go from
    // newest to oldest.
    s.activity = section_activity(groups, s.golfer, s.session, s.club,
                                  s.rows.empty() ? std::nullopt : std::optional(s.rows.front()), rows);
    for (const SetInfo* set : section_sets(groups, s.golfer, s.session, s.club)) {
      s.top_set = std::max(s.top_set, set->number);
    }
  }
  // The next section comes first, then the latest activity, then the highest set number. `order`
  // is unique, so no two sections tie and the result does not depend on the sort being stable.
  std::ranges::sort(sections, [](const Section& a, const Section& b) {
    if (a.next != b.next) return a.next;
    if (a.activity != b.activity) return a.activity > b.activity;
    if (a.top_set != b.top_set) return a.top_set > b.top_set;
    return a.order < b.order;
  });

  if (current != nullptr) {
    const bool matched = std::ranges::any_of(sections, [&](const Section& s) {
      return s.golfer == viewed && s.session == groups.session && s.club == next_club;
    });
    // A matching section already stands for the coming shot, so the extra header is added only
    // when there is none.
    if (!matched) {
      header(ListItem::club_header(next_club, true, groups.session, viewed));
    }
  }
  for (const Run* run : leading) {
    if (run->kind == RunKind::Lead) {
      entries(run->rows);
    } else {
      loose(run->rows);
    }
  }
  for (const Section& s : sections) {
    header(ListItem::club_header(s.club, false, s.session, s.golfer));
    entries(s.rows);
  }
  if (!loose_rows.empty()) loose(loose_rows);
  return items;
}

// Turns milliseconds since the Unix epoch into local hours and minutes. A negative time or a
// failed conversion gives no clock.
std::optional<std::string> clock_time(std::int64_t ms) {
  if (ms < 0) return std::nullopt;
  const std::int64_t secs = ms / 1000;
  // Beyond the calendar's year 9999 there is no date to form.
  if (secs > 253402300799) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return std::string(buf);
}

std::string set_title(const SetInfo& set, std::uint32_t shots, bool current) {
  return "Set " + std::to_string(set.number) + " \u00B7 " + club_code(set.club) + " \u00B7 " +
         (current ? std::string("Next shot") : shot_count(shots));
}

std::string club_title(std::optional<Club> club, bool earlier, bool next, std::uint32_t sets, std::uint32_t shots) {
  std::string out(club_name(club));
  auto part = [&](const std::string& p) { out += " \u00B7 " + p; };
  if (earlier) part("Earlier");
  if (next) {
    part("Next shot");
  } else {
    // The set count is shown only above one and only for the running session, so a single set
    // reads as just the club and its shots.
    if (sets > 1 && !earlier) part(sets_text(sets));
    part(shot_count(shots));
  }
  return out;
}

std::optional<HeaderText> header_text(const ListItem& item, const ShotGroups& groups, std::span<const ShotRow> rows,
                                      const ShotFilter& filter) {
  HeaderText h;
  switch (item.kind) {
    case ItemKind::Entry:
      return std::nullopt;
    case ItemKind::NoSetHeader:
      h.title = "Not in a set";
      h.colour = kDim;
      return h;
    case ItemKind::SetHeader: {
      const SetInfo* set = groups.get(item.set_id);
      // An id that groups cannot find gives no header text rather than a partial one.
      if (set == nullptr) return std::nullopt;
      const std::uint32_t count = set_shot_count(*set, rows, filter);
      h.colour = item.current ? kGold : set->open ? kGreen : kGrey;
      h.clock = clock_time(static_cast<std::int64_t>(set->at));
      h.title = set_title(*set, count, item.current);
      std::string tip = "Set " + std::to_string(set->number);
      tip += item.current ? ": the next shot joins it" : set->open ? ", open" : ", closed";
      if (h.clock) tip += ". Started " + *h.clock + ".";
      h.tooltip = std::move(tip);
      return h;
    }
    case ItemKind::ClubHeader: {
      const auto sets = section_sets(groups, item.golfer, item.session, item.club);
      std::uint32_t with_shots = 0;
      std::uint64_t total = 0;
      for (const SetInfo* set : sets) {
        const std::uint32_t n = set_shot_count(*set, rows, filter);
        // Adds 1 only for a set that still has shots under the filter. The shots are summed in 64
        // bits and capped when narrowed below.
        with_shots += n > 0;
        total += n;
      }
      const auto shots = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
      const bool earlier = item.session < groups.session;
      h.colour = item.next ? kGold : earlier ? kGrey : kGreen;
      // Takes the time of the section's first set in the order groups keeps them.
      if (!sets.empty()) h.clock = clock_time(static_cast<std::int64_t>(sets.front()->at));
      h.title = club_title(item.club, earlier, item.next, with_shots, shots);
      const std::string name(club_name(item.club));
      if (item.next) {
        h.tooltip = name + ": the next shot starts its section";
      } else if (earlier) {
        h.tooltip = name + ", an earlier session: " + sets_text(with_shots);
      } else {
        h.tooltip = name + " since the last New session: " + sets_text(with_shots);
      }
      return h;
    }
  }
  return std::nullopt;
}

// Shortens the part before the last separator, so the shot count or "Next shot" at the end stays
// readable: "Set 3 · 7i · 12 shots" first becomes "Set 3 · 7… · 12 shots". A title without a
// separator is cut from its end.
std::string fit_title(const std::string& title, float width, const std::function<float(std::string_view)>& measure) {
  if (measure(title) <= width) return title;
  static constexpr std::string_view kSep = " \u00B7 ";
  static constexpr std::string_view kEllipsis = "\u2026";
  const std::size_t at = title.rfind(kSep);
  const std::string tail = at == std::string::npos ? std::string() : title.substr(at);
  std::string head = at == std::string::npos ? title : title.substr(0, at);
  // Drop whole UTF-8 characters from the end of the head until it fits.
  while (!head.empty()) {
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its lead byte;
    // stopping between them would leave broken UTF-8.
    std::size_t cut = head.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
    head.resize(cut);
    std::string candidate = head + std::string(kEllipsis) + tail;
    if (measure(candidate) <= width) return candidate;
  }
  // Returned even if it is wider than the given width, as the head has nothing left to cut.
  return std::string(kEllipsis) + tail;
}

namespace {

// imperial only chooses the unit label. The numbers are not converted, so the row's distances must
// already be in the unit it names. The state from pick is passed on with the value.
EntryReading reading(std::string_view label, bool imperial, const std::optional<skelder::units::Distance>& measured,
                     const std::optional<skelder::units::Distance>& derived) {
  EntryReading r{std::string(kNoReading), label, imperial ? "yd" : "m", ValueState::Missing};
  const Shown shown = pick(measured ? std::optional(measured->value) : std::nullopt,
                           derived ? std::optional(derived->value) : std::nullopt);
  r.state = shown.state;
  if (shown.state != ValueState::Missing) r.value = fmt_num(shown.value, 1, false);
  return r;
}

}  // namespace

ListEntry ListEntry::make(const ShotRow& row, std::optional<std::string> device, bool imperial) {
  ListEntry e;
  e.number = row.shot_number;
  e.device = std::move(device);
  // Qualified because inside this member function the plain name would find the field has_data
  // instead of the free function.
  e.has_data = ui::has_data(row);
  e.no_read = !e.has_data;
  // A missing flight or derived part becomes a null pointer here and an empty distance in the
  // calls below. The pointers reach into row and are not kept.
  const auto* flight = row.flight ? &*row.flight : nullptr;
  const auto* derived = row.derived ? &*row.derived : nullptr;
  e.carry = reading("Carry", imperial, flight ? flight->carry_distance : std::nullopt,
                    derived ? derived->carry_distance : std::nullopt);
  e.total = reading("Total", imperial, flight ? flight->total_distance : std::nullopt,
                    derived ? derived->total_distance : std::nullopt);
  return e;
}

// In portrait the headers directly above the item are brought into view with it: with headers at 0
// and 1, item 2 gives 0. `at` must not exceed items.size().
std::size_t scroll_top_item(std::span<const ListItem> items, std::size_t at, bool portrait) {
  if (!portrait) return at;
  std::size_t top = at;
  while (top > 0 && items[top - 1].is_header()) --top;
  return top;
}

}  // namespace brivane::ui
