/*
 * Keeps the practice sets from the server's replies and answers which set is current, which rows
 * belong to it and how sections rank by recent activity. Replies enter through replace, golfer and
 * view choices through the setters, and club changes through observe_club, which stores the golfer
 * held at that moment, so set_golfers has to run before it. The setters count a change only when
 * the value differs, while replace and clear count one on each call.
 */
#include "brivane/ui/groups.hpp"

#include <algorithm>

#include "brivane/config/root.hpp"
#include "brivane/config/rules_golfers.hpp"

namespace brivane::ui {
namespace {

constexpr std::string_view kAutoChipKey = "autochip";

}  // namespace

// Maps each saved identifier to its golfer's key, so that several identifiers of one golfer
// compare as equal. The first record that holds an identifier decides, and an identifier without a
// key stands for itself.
GolferKeys GolferKeys::of(const config::BrivaneConfig* settings) {
  GolferKeys out;
  if (settings == nullptr) return out;
  for (const auto& record : settings->golfers) {
    for (const auto& id : record.identifiers) {
      if (out.map.contains(id)) continue;
      auto key = config::rules::golfer_key(*settings, std::string_view(id));
      out.map.emplace(id, key.value_or(id));
    }
  }
  return out;
}

// An id the settings don't know is its own key, so unknown golfers stay apart from one another and
// from no golfer.
std::optional<std::string> GolferKeys::key(const std::optional<std::string>& id) const {
  if (!id) return std::nullopt;
  if (auto it = map.find(*id); it != map.end()) return it->second;
  return *id;
}

// Shot ids decide when both sides have one, and then the device keys clash only if both are filled
// in: id "a" with no key matches id "a" from "mevo.1". With an id missing on either side, both key
// and shot number must be equal.
bool same_shot(const ShotRef& a, const ShotRef& b) {
  if (!a.shot_id.empty() && !b.shot_id.empty()) {
    return a.shot_id == b.shot_id && (a.key.empty() || b.key.empty() || a.key == b.key);
  }
  return a.key == b.key && a.shot_number == b.shot_number;
}

// Comparing with the first key alone is enough, since two different keys cannot both equal it.
// Later rows without a key are passed over.
bool multiple_devices(std::span<const ShotRow> rows) {
  if (rows.empty()) return false;
  const std::string& first = rows.front().key;
  if (first.empty()) return false;
  return std::ranges::any_of(rows.subspan(1), [&](const ShotRow& r) { return !r.key.empty() && r.key != first; });
}

SetInfo SetInfo::from(const records::BlockInfo& block) {
  SetInfo s;
  s.id = block.id;
  if (block.golfer) s.golfer = block.golfer->text();
  // A set without shots has no first shot time, so the time it was started stands in.
  s.at = block.first_shot_at.value_or(block.started_at);
  s.number = block.number;
  s.session = block.session;
  s.shots = block.shots;
  s.open = block.open;
  s.club = block.club;
  return s;
}

void ShotGroups::set_golfers(GolferKeys new_keys, std::optional<std::string> new_up) {
  if (new_keys == keys && new_up == up) return;
  keys = std::move(new_keys);
  up = std::move(new_up);
  ++changes;
}

void ShotGroups::set_view(GroupView choice) {
  if (choice == view) return;
  view = std::move(choice);
  ++changes;
}

void ShotGroups::set_grouping(ShotGrouping new_grouping) {
  if (new_grouping == grouping) return;
  grouping = new_grouping;
  ++changes;
}

// A chosen golfer or the choice of no golfer is taken as it is; any other view follows the golfer
// who is up.
OptKey ShotGroups::view_key() const {
  if (const auto* key = std::get_if<std::string>(&view)) return *key;
  if (std::holds_alternative<NoGolfer>(view)) return std::nullopt;
  return up_key();
}

// Picks the open set with the highest number, the later one in the list on a tie. The pointer
// leads into sets, so it must not be kept across replace or clear.
const SetInfo* ShotGroups::open_set_of(const OptKey& key) const {
  const SetInfo* best = nullptr;
  for (const auto& s : sets) {
    if (!s.open || !golfer_matches(s.golfer, key)) continue;
    if (best == nullptr || s.number >= best->number) best = &s;
  }
  return best;
}

namespace {
bool is_fresh(const std::map<OptKey, std::string>& fresh, const std::string& id) {
  return std::ranges::any_of(fresh, [&](const auto& kv) { return kv.second == id; });
}
}  // namespace

// An empty set is shown only if fresh lists it, whatever the club. A set with shots is current
// only while the view is on the golfer who is up and the set's club is the selected one; after a
// club change there is none, and strip announces a new set.
const SetInfo* ShotGroups::shown_current(std::optional<Club> club) const {
  const SetInfo* s = open_set_of(view_key());
  if (s == nullptr) return nullptr;
  if (s->shots == 0) return is_fresh(fresh, s->id) ? s : nullptr;
  return viewing_up() && s->club == club ? s : nullptr;
}

Strip ShotGroups::strip(std::optional<Club> club) const {
  Strip out;
  if (grouping == ShotGrouping::None) return out;
  out.active = true;
  if (!club) {
    out.note = "No club selected";
  } else if (grouping == ShotGrouping::BySet && shown_current(club) == nullptr) {
    out.note = "Next shot starts a new set (" + skelder::types::to_string(*club) + ")";
  }
  const SetInfo* q = open_set_of(view_key());
  // An empty set that fresh doesn't list is treated as absent, so it doesn't block asking for a
  // new one. A listed one does until it gets a shot.
  if (q != nullptr && q->shots == 0 && !is_fresh(fresh, q->id)) q = nullptr;
  out.new_allowed = q == nullptr || q->shots > 0;
  out.any_sets = q != nullptr || std::ranges::any_of(sets, [&](const SetInfo& s) {
                   return s.session == session && s.shots > 0;
                 });
  return out;
}

void ShotGroups::replace(const records::BlocksResponse& reply) {
  sets.clear();
  for (const auto& b : reply.blocks) sets.push_back(SetInfo::from(b));
  // Orders by session first, so set 9 of session 1 comes before set 1 of session 2.
  std::ranges::stable_sort(sets, [](const SetInfo& a, const SetInfo& b) {
    return std::pair(a.session, a.number) < std::pair(b.session, b.number);
  });
  session = reply.session;
  for (const auto& s : sets) session = std::max(session, s.session);
  // The request stays open until a reply brings an open, empty set for that golfer. This has to
  // follow the refill and sort of sets, which open_set_of searches.
  if (asked) {
    const SetInfo* s = open_set_of(*asked);
    if (s != nullptr && s->shots == 0) {
      fresh[*asked] = s->id;
      asked.reset();
    }
  }
  // Fresh entries hold ids, not pointers, so they outlive the refill above; those whose set has
  // closed or gone are dropped here.
  std::erase_if(fresh, [&](const auto& kv) {
    return std::ranges::none_of(sets, [&](const SetInfo& s) { return s.open && s.id == kv.second; });
  });
  ++changes;
}

void ShotGroups::clear() {
  sets.clear();
  fresh.clear();
  selections.clear();
  asked.reset();
  observed.reset();
  ++changes;
}

// Notes when a golfer and club became the current pair, along with the last real shot at that
// time, so that rank_section can lift a section that has no newer shot yet. Repeated calls with
// the same pair do nothing, and there is one selection for each pair, replaced when the pair
// returns.
void ShotGroups::observe_club(std::optional<Club> club, std::span<const ShotRow> rows) {
  auto pair = std::pair(up, club);
  if (observed && *observed == pair) return;
  observed = pair;
  ++observations;
  std::optional<ShotRef> shot;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (!it->is_placeholder()) {
      shot = ShotRef::of(*it);
      break;
    }
  }
  Selection sel{up, std::move(shot), observations, club};
  auto found = std::ranges::find_if(selections, [&](const Selection& s) { return s.club == club && s.golfer == up; });
  if (found != selections.end()) {
    *found = std::move(sel);
  } else {
    selections.push_back(std::move(sel));
  }
}

// Selections and rows share one scale: row p ranks 2p + 2 in rank_section, and a selection made
// after it 2p + 3. A selection after row 4 ranks 11, between row 4 at 10 and row 5 at 12. With no
// shot, or one no longer in rows, it keeps rank 1, below row 0 at 2 but above a section without
// rows at 0.
std::optional<Ranked> ShotGroups::selected_at(const OptKey& key, std::optional<Club> club,
                                              std::span<const ShotRow> rows) const {
  std::optional<Ranked> best;
  for (const auto& s : selections) {
    if (s.club != club || !golfer_matches(s.golfer, key)) continue;
    Ranked r{1, s.at};
    if (s.shot) {
      // Counts down from the size and tests before decrementing, so the unsigned index never wraps
      // into the loop body and an empty list is skipped.
      for (std::size_t p = rows.size(); p-- > 0;) {
        if (same_shot(ShotRef::of(rows[p]), *s.shot)) {
          r.rank = 2 * static_cast<std::uint64_t>(p) + 3;
          break;
        }
      }
    }
    if (!best || r >= *best) best = r;
  }
  return best;
}

const SetInfo* ShotGroups::get(std::string_view id) const {
  auto it = std::ranges::find_if(sets, [&](const SetInfo& s) { return s.id == id; });
  return it == sets.end() ? nullptr : &*it;
}

// The device and golfer filters apply only when set. Grouped by set, the row must be in the
// reference set itself; otherwise any set of the same session and golfer will do, and the club is
// taken from the row's own set.
bool ShotGroups::is_member(const ShotRow& row, const MemberFilter& f) const {
  if (f.reference == nullptr) return false;
  if (f.device && row.key != *f.device) return false;
  if (f.golfer && keys.key(row.golfer) != *f.golfer) return false;
  if (row.key == kAutoChipKey || !row.block) return false;
  std::optional<Club> set_club;
  if (f.grouping == ShotGrouping::BySet) {
    if (*row.block != f.reference->id) return false;
    set_club = f.reference->club;
  } else {
    const SetInfo* s = get(*row.block);
    if (s == nullptr || s->session != f.reference->session) return false;
    if (keys.key(s->golfer) != keys.key(f.reference->golfer)) return false;
    set_club = s->club;
  }
  // A putt belongs to the putter even when its set was started with another club, so this comes
  // before the comparison of set clubs.
  if (row.club_selected == Club::Putter) return f.club == Club::Putter;
  return set_club == f.club;
}

SectionRank ShotGroups::rank_section(const SectionRun& run, std::size_t j, std::size_t start, const SectionRun* focused,
                                     std::span<const ShotRow> rows) const {
  SectionRank out;
  for (const auto& s : sets) {
    if (s.session == run.session && s.club == run.club && golfer_matches(s.golfer, run.golfer)) {
      out.set_number = std::max(out.set_number, s.number);
    }
  }
  out.activity = run.first_row ? 2 * static_cast<std::uint64_t>(*run.first_row) + 2 : 0;
  // Selections carry no session, so only sections of the current one may use them.
  if (run.session == session) {
    if (auto sel = selected_at(run.golfer, run.club, rows)) {
      // The stamp counts only if the selection is at least as recent as the row: with first_row 4
      // the activity is 10, so rank 11 sets the stamp and raises the activity, while rank 9 leaves
      // stamp 0 and activity 10.
      out.stamp = sel->rank >= out.activity ? sel->at : 0;
      out.activity = std::max(out.activity, sel->rank);
    }
  }
  out.focused = focused != nullptr && focused->golfer == run.golfer && focused->session == run.session &&
                focused->club == run.club;
  out.position = start + j;
  return out;
}

}  // namespace brivane::ui
