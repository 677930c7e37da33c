#pragma once
// The golfer lists the top bar's golfer card shows: the known golfers, whose
// turn can be given, and the past golfers seen in the shot rows, whose shots
// can be viewed. Rebuilt every frame from the shot rows and the settings.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/ui/helpers.hpp"

namespace brivane::ui {

struct KnownGolfer {
  std::string id;
  std::string name;
  // Not one of the configured golfers: heard of from a game or another hub.
  bool game = false;
  bool operator==(const KnownGolfer&) const = default;
};

struct PastGolfer {
  std::string name;
  // None for the entry that stands for the shots without a golfer.
  std::optional<std::string> id;
  bool operator==(const PastGolfer&) const = default;
};

struct GolferList {
  std::vector<KnownGolfer> known;
  std::vector<PastGolfer> past;

  // Whether the view can be shown: for an id, a known or past golfer carries
  // it; for none, the past list has the entry without an id.
  bool viewable(const std::optional<std::string>& id) const;

  bool operator==(const GolferList&) const = default;
};

// What the golfer card is told besides the lists.
struct GolferRows {
  // None: the past entry without an id is the selected one.
  std::optional<std::string> selected;
  std::optional<std::string> up;
  bool operator==(const GolferRows&) const = default;
};

// The configured golfers that have an own id, in order, named by
// golfer_name.
std::vector<KnownGolfer> known_golfers(const config::BrivaneConfig& saved, const States& states,
                                       const NameMap& golfer_names);

// The viewed golfer's display name: the past entry's name for the id (or for
// no id), else `name_of` the id; "No golfer" when neither gives one.
std::string viewed_name(const GolferList& list, const std::optional<std::string>& viewed,
                        const std::function<std::string(std::string_view)>& name_of);

// "Unknown golfer" gets its id's number in `numbered` (the id is appended the
// first time it is met), as "Unknown golfer 1"; any other name is returned
// unchanged.
std::string numbered_name(std::string name, std::string_view id, std::vector<std::string>& numbered);

// The upper-cased first character of the trimmed name, as UTF-8 (the first
// character of the full upper-case form, so "ß" gives "S"); none for a blank
// name.
std::optional<std::string> initial_of(std::string_view name);

// The game a golfer id belongs to: the text before its first ".", with
// "pureplay" written "Pureplay"; none for an id without ".".
std::optional<std::string> game_name(std::string_view id);

// The golfer the golfer button shows: the viewed one while no pick is
// pending, at least two golfers are known and turns are not followed; else
// the golfer up.
struct ShownGolfer {
  std::optional<std::string> id;
  bool viewed = false;  // the viewed golfer, not the one up
  bool operator==(const ShownGolfer&) const = default;
};
ShownGolfer shown_golfer(bool pick_pending, std::size_t known_golfers, bool follow_turns,
                         const std::optional<std::string>& viewed, const std::optional<std::string>& turn_golfer);

// The up golfer's key: its golfer key in the saved settings, the plain id
// while none are loaded (null), none without a golfer up.
std::optional<std::string> up_key(const config::BrivaneConfig* saved, const std::optional<std::string>& turn_golfer);

// The card's selected and up golfer: for the viewed golfer, the view with
// `up_key` up; else `up_key` selected and no up dot.
GolferRows card_rows(const ShownGolfer& shown, const std::optional<std::string>& viewed,
                     const std::optional<std::string>& up_key);

}  // namespace brivane::ui
