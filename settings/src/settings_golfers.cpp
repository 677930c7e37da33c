/*
 * Finds golfers by identifier, gives them ids in the hub's own namespace, sorts out identifiers
 * claimed by two records and checks names, ids and heights. Lookups take the first record that
 * matches, so a shared identifier leads to the earlier golfer, the same one walk_duplicates treats
 * as the owner. keep_saved_ids skips records that already have an own id, so it has to run before
 * fill_golfer_ids if saved ids are to carry over. Many results are views or pointers into the
 * records and last only until those change.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "brivane/config/rules_golfers.hpp"
#include "brivane/loose.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/golfer_id.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::config::rules {

namespace {

using skelder::textfmt::format_plain;

// A missing height is no error; only one that is present and out of range gets a message.
std::optional<std::string> height_message(const std::optional<double>& height) {
  if (!height || height_valid(*height)) return std::nullopt;
  return "height " + format_plain(*height) + " is outside " + format_plain(kMinHeightCm) + " to " +
         format_plain(kMaxHeightCm) + " cm";
}

// An out-of-range height becomes absent; it is not clamped to the nearest limit.
std::optional<double> valid_height(const std::optional<double>& height) {
  if (height && height_valid(*height)) return height;
  return std::nullopt;
}

// The walk shared by dedupe_golfer_ids and duplicate_golfer_id: calls
// `found(record, index, duplicate)` for an identifier that an earlier record
// claimed and `repeated(record, index)` for one repeated within its record;
// either returns false to stop the walk.
template <class Golfers, class Found, class Repeated>
void walk_duplicates(Golfers& golfers, Found found, Repeated repeated) {
  // Keys and values are views into the records, so neither callback may change identifiers or
  // names during the walk.
  std::unordered_map<std::string_view, std::string_view> claimed;  // identifier -> claiming record's name
  for (auto& golfer : golfers) {
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < golfer.identifiers.size(); ++i) {
      const std::string_view id = golfer.identifiers[i];
      // Tested before `claimed`, so a repeat inside one record is never reported as a clash
      // between two. With A holding x, x and B holding x, x, the calls are repeated for A, found
      // for B, then repeated for B.
      if (!seen.insert(id).second) {
        if (!repeated(golfer, i)) return;
        continue;
      }
      const auto it = claimed.find(id);
      if (it != claimed.end()) {
        // The claim stays with the first record: if A, B and C share an id, both reports name A as
        // the first golfer.
        if (!found(golfer, i, DuplicateGolferId{std::string(id), std::string(it->second), golfer.name})) return;
        continue;
      }
      claimed.emplace(id, golfer.name);
    }
  }
}

}  // namespace

// Only the first dot splits, and something must follow it: the namespace with a bare dot is not an
// own id.
bool is_own_golfer_id(std::string_view identifier) {
  const auto dot = identifier.find('.');
  if (dot == std::string_view::npos) return false;
  return identifier.substr(0, dot) == kOwnIdNamespace && dot + 1 < identifier.size();
}

// The first own id in the list wins. The view points into the record and is void once its
// identifiers change.
std::optional<std::string_view> own_id(const GolferRecord& golfer) {
  for (const auto& id : golfer.identifiers) {
    if (is_own_golfer_id(id)) return std::string_view(id);
  }
  return std::nullopt;
}

bool is(const GolferRecord& golfer, std::string_view identifier) {
  for (const auto& id : golfer.identifiers) {
    if (id == identifier) return true;
  }
  return false;
}

// Both limits are allowed, and NaN fails because its comparisons are false.
bool height_valid(double height_cm) { return height_cm >= kMinHeightCm && height_cm <= kMaxHeightCm; }

std::optional<std::string> error(const GolferRecord& golfer) { return height_message(golfer.height); }

std::optional<std::string> error(const PlayerSection& facts) { return height_message(facts.height); }

PlayerSection in_effect(const PlayerSection& facts) { return PlayerSection{facts.sex, valid_height(facts.height)}; }

// A record without a sex counts as Male, and a height out of range is dropped.
PlayerSection facts(const GolferRecord& golfer) {
  return PlayerSection{golfer.sex.value_or(Sex::Male), valid_height(golfer.height)};
}

// The pointer is into c.golfers, so adding or removing golfers can invalidate it.
const GolferRecord* golfer_of(const BrivaneConfig& c, std::string_view identifier) {
  for (const auto& golfer : c.golfers) {
    if (is(golfer, identifier)) return &golfer;
  }
  return nullptr;
}

// Different identifiers of one golfer lead to the same key, its own id. An identifier that no
// record holds, or whose record has no own id, comes back as given.
std::optional<std::string> golfer_key(const BrivaneConfig& c, std::optional<std::string_view> identifier) {
  if (!identifier) return std::nullopt;
  if (const auto* golfer = golfer_of(c, *identifier)) {
    if (const auto own = own_id(*golfer)) return std::string(*own);
  }
  return std::string(*identifier);
}

// A selection that matches nobody falls back to the first golfer. If the chosen golfer has no own
// id the result is null; no other golfer is tried.
const GolferRecord* start_golfer(const BrivaneConfig& c) {
  if (c.golfers.empty()) return nullptr;
  const GolferRecord* chosen = nullptr;
  if (c.selected_golfer) chosen = golfer_of(c, *c.selected_golfer);
  if (!chosen) chosen = &c.golfers.front();
  return own_id(*chosen) ? chosen : nullptr;
}

bool fill_golfer_ids(BrivaneConfig& c) {
  std::optional<skelder::driver::util::ShotIds> uuids;
  bool given = false;
  for (auto& golfer : c.golfers) {
    if (own_id(golfer)) continue;
    // Made at the first record that needs an id and reused after that, so a list that is already
    // complete creates no generator.
    if (!uuids) uuids = skelder::driver::util::ShotIds::make();
    std::string id(kOwnIdNamespace);
    id += '.';
    id += uuids->next_key().shot_id;
    golfer.identifiers.insert(golfer.identifiers.begin(), std::move(id));
    given = true;
  }
  return given;
}

// A saved id returns only where position and trimmed name both agree, so a golfer who was renamed
// or moved in the list gets nothing here. Records past the shorter list are not looked at.
void keep_saved_ids(const std::vector<GolferRecord>& saved, std::vector<GolferRecord>& golfers) {
  // Every id the records hold, looked up once each (this runs under the
  // settings writer's lock); views of the saved records, which stay put.
  std::unordered_set<std::string_view> held;
  for (const auto& golfer : golfers) {
    for (const auto& id : golfer.identifiers) held.insert(id);
  }
  std::vector<std::pair<std::size_t, std::string_view>> given;
  const std::size_t common = std::min(saved.size(), golfers.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto& golfer = golfers[i];
    if (own_id(golfer)) continue;
    const auto saved_id = own_id(saved[i]);
    if (!saved_id) continue;
    if (records::trim_white(saved[i].name) != records::trim_white(golfer.name)) continue;
    // The insert both tests and reserves: an id that a record already holds, or that an earlier
    // position has just been given, is not handed out again.
    if (!held.insert(*saved_id).second) continue;
    given.emplace_back(i, *saved_id);
  }
  // The records change only once the walk, whose views are into them, is done.
  held.clear();
  for (const auto& [i, id] : given) golfers[i].identifiers.insert(golfers[i].identifiers.begin(), std::string(id));
}

std::string DuplicateGolferId::to_string() const {
  return "'" + id + "' is in two golfers: " + first_golfer + " and " + second_golfer;
}

std::vector<DuplicateGolferId> dedupe_golfer_ids(BrivaneConfig& c) {
  // Marks the identifiers to drop during the walk (it holds views of them),
  // then drops them.
  std::vector<std::vector<bool>> drop(c.golfers.size());
  for (std::size_t g = 0; g < c.golfers.size(); ++g) drop[g].assign(c.golfers[g].identifiers.size(), false);
  // Works only on references to elements of c.golfers itself; the index of a copied record would
  // be meaningless.
  const auto index_of = [&](const GolferRecord& golfer) { return static_cast<std::size_t>(&golfer - c.golfers.data()); };

  std::vector<DuplicateGolferId> found;
  walk_duplicates(
      std::as_const(c.golfers),
      [&](const GolferRecord& golfer, std::size_t i, DuplicateGolferId d) {
        drop[index_of(golfer)][i] = true;
        found.push_back(std::move(d));
        return true;
      },
      [&](const GolferRecord& golfer, std::size_t i) {
        drop[index_of(golfer)][i] = true;
        return true;
      });

  // The kept identifiers stay in their order. The reports in `found` hold strings of their own, so
  // moving the identifiers does not disturb them.
  for (std::size_t g = 0; g < c.golfers.size(); ++g) {
    auto& ids = c.golfers[g].identifiers;
    std::vector<std::string> kept;
    kept.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!drop[g][i]) kept.push_back(std::move(ids[i]));
    }
    ids = std::move(kept);
  }
  return found;
}

// Stops at the first identifier shared by two golfers; a repeat within one record is passed over
// and gives no result.
std::optional<DuplicateGolferId> duplicate_golfer_id(const BrivaneConfig& c) {
  std::optional<DuplicateGolferId> first;
  walk_duplicates(
      c.golfers,
      [&](const GolferRecord&, std::size_t, DuplicateGolferId d) {
        first = std::move(d);
        return false;
      },
      [](const GolferRecord&, std::size_t) { return true; });
  return first;
}

std::optional<std::string> golfer_identity_error(const BrivaneConfig& c) {
  // Counts from 1 for the message, as a golfer without a name can only be pointed to by position.
  std::size_t place = 0;
  for (const auto& golfer : c.golfers) {
    ++place;
    if (records::trim_white(golfer.name).empty()) return "golfer " + std::to_string(place) + " has no name";
    for (const auto& id : golfer.identifiers) {
      if (!skelder::types::GolferId::from_str(id)) return "golfer " + golfer.name + ": '" + id + "' is not a golfer id";
    }
  }
  return std::nullopt;
}

std::optional<std::string> golfer_error(const BrivaneConfig& c) {
  for (const auto& golfer : c.golfers) {
    if (auto message = error(golfer)) return "golfer " + golfer.name + ": " + *message;
  }
  return std::nullopt;
}

}  // namespace brivane::config::rules
