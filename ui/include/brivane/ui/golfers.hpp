#pragma once
// The golfer lists the top bar's golfer card shows: the known golfers, whose
// turn can be given, and the past golfers seen in the shot rows, whose shots
// can be viewed. Rebuilt every frame from the shot rows and the settings.

#include <optional>
#include <string>
#include <vector>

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
  bool operator==(const GolferList&) const = default;
};

// What the golfer card is told besides the lists.
struct GolferRows {
  // None: the past entry without an id is the selected one.
  std::optional<std::string> selected;
  std::optional<std::string> up;
};

}  // namespace brivane::ui
