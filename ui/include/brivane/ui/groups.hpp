#pragma once
// Practice sets by golfer: the hub's practice blocks as the dashboard groups
// them, which golfer is up and whose shots are viewed, the golfer keys that
// fold a golfer's several identifiers into one, the sets asked for and still
// empty, and which club each golfer had selected after which shot.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/ui/rows.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::ui {

using records::ShotGrouping;

// The shots tab's reference to one shot.
struct ShotRef {
  std::string key;
  std::string shot_id;  // may be empty
  std::uint32_t shot_number = 0;
  static ShotRef of(const ShotRow& row) { return ShotRef{row.key, row.shot_id, row.shot_number}; }
  bool operator==(const ShotRef&) const = default;
};

// Golfer identifier to that golfer's key.
struct GolferKeys {
  std::map<std::string, std::string> map;

  static GolferKeys of(const config::BrivaneConfig* settings);
  std::optional<std::string> key(const std::optional<std::string>& id) const;
  bool operator==(const GolferKeys&) const = default;
};

// The same shot, by id when both have one, else by key and number.
bool same_shot(const ShotRef& a, const ShotRef& b);
// The rows come from more than one card or actor.
bool multiple_devices(std::span<const ShotRow> rows);

struct SetInfo {
  std::string id;
  std::optional<std::string> golfer;  // unfolded
  std::uint64_t at = 0;  // first shot's time, else the start
  std::uint32_t number = 0;
  std::uint32_t session = 0;
  std::uint32_t shots = 0;
  bool open = false;
  std::optional<Club> club;

  static SetInfo from(const records::BlockInfo& block);
  bool operator==(const SetInfo&) const = default;
};

struct Selection {
  std::optional<std::string> golfer;  // unfolded
  std::optional<ShotRef> shot;
  std::uint64_t at = 0;
  std::optional<Club> club;
  bool operator==(const Selection&) const = default;
};

struct Strip {
  std::optional<std::string> note;
  bool active = false;
  bool new_allowed = false;
  bool any_sets = false;
  bool operator==(const Strip&) const = default;
};

// The view choice: follow the golfer up, shots without a golfer, or one golfer key.
struct FollowUp {
  bool operator==(const FollowUp&) const = default;
};
struct NoGolfer {
  bool operator==(const NoGolfer&) const = default;
};
using GroupView = std::variant<FollowUp, NoGolfer, std::string>;

using OptKey = std::optional<std::string>;

// A selection's rank and stamp, compared rank first.
struct Ranked {
  std::uint64_t rank = 0;
  std::uint64_t at = 0;
  auto operator<=>(const Ranked&) const = default;
};

// One run of the shot list for the section ranking.
struct SectionRun {
  OptKey golfer;  // folded
  std::uint32_t session = 0;
  std::optional<Club> club;
  std::optional<std::size_t> first_row;  // index of its first listed row; none without rows
};

// The ranking record of one section; sections sort by it.
struct SectionRank {
  std::uint64_t activity = 0;
  std::uint64_t stamp = 0;
  bool focused = false;
  std::uint32_t set_number = 0;
  std::size_t position = 0;
  auto operator<=>(const SectionRank&) const = default;
};

// The filters of the members rule.
struct MemberFilter {
  const SetInfo* reference = nullptr;  // R; no reference admits nothing
  std::optional<Club> club;            // the wanted club
  std::optional<std::string> device;   // a row key
  std::optional<OptKey> golfer;        // golfer filtering on, with the folded key
  ShotGrouping grouping = ShotGrouping::BySet;
};

class ShotGroups {
 public:
  std::vector<SetInfo> sets;
  std::vector<Selection> selections;
  std::optional<std::string> up;
  std::optional<std::pair<std::optional<std::string>, std::optional<Club>>> observed;
  std::optional<OptKey> asked;
  GroupView view = FollowUp{};
  std::uint64_t observations = 0;
  std::uint64_t changes = 0;
  std::map<OptKey, std::string> fresh;
  GolferKeys keys;
  std::uint32_t session = 0;
  ShotGrouping grouping = ShotGrouping::BySet;

  void set_golfers(GolferKeys new_keys, std::optional<std::string> new_up);
  void set_view(GroupView choice);
  // A new grouping is a change of the groups (the caches keyed on `changes`
  // rebuild).
  void set_grouping(ShotGrouping new_grouping);
  OptKey view_key() const;
  OptKey up_key() const { return keys.key(up); }
  bool viewing_up() const { return view_key() == up_key(); }
  const SetInfo* open_set_of(const OptKey& key) const;
  const SetInfo* shown_current(std::optional<Club> club) const;
  Strip strip(std::optional<Club> club) const;
  void asked_new_set() { asked = view_key(); }
  void replace(const records::BlocksResponse& reply);
  void clear();
  void observe_club(std::optional<Club> club, std::span<const ShotRow> rows);
  std::optional<Ranked> selected_at(const OptKey& key, std::optional<Club> club, std::span<const ShotRow> rows) const;
  const SetInfo* get(std::string_view id) const;

  // Whether the row belongs with the reference set.
  bool is_member(const ShotRow& row, const MemberFilter& filter) const;
  // The ranking record of the run at position `j` (counted from `start`);
  // `focused` is the focused run, when the caller's focus flag is set.
  SectionRank rank_section(const SectionRun& run, std::size_t j, std::size_t start, const SectionRun* focused,
                           std::span<const ShotRow> rows) const;

 private:
  bool golfer_matches(const std::optional<std::string>& id, const OptKey& key) const {
    return keys.key(id) == key;
  }
};

}  // namespace brivane::ui
