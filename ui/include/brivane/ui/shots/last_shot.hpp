#pragma once
// The last-shot card's two cards (the one shown and a newer one still
// waiting for its data), its tiles, and the words for the direction of a
// signed body value or of a grade.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/grades.hpp"
#include "brivane/ui/pages.hpp"
#include "brivane/ui/cameras/notes.hpp"

namespace brivane::ui::shots {

// A swing report that holds an analysed swing: one with tempo.
bool usable_report(const records::SwingReportFile& report);
// The frame time a report's body metrics are read at: its top of backswing.
std::optional<std::uint64_t> sampling_time(const records::SwingReportFile& report);

struct LastShotTiles {
  std::vector<cameras::FrameValue> tempo;    // three
  std::vector<cameras::FrameValue> metrics;  // five
  bool operator==(const LastShotTiles&) const = default;
};
// The tempo tiles and the five body-metric tiles, averaged over the cameras
// with a usable report; the grades of the chosen reference.
LastShotTiles last_shot_tiles(const LastShot& card, records::ReferenceKind reference, bool imperial);

// The last-shot strip: the card on show and the card of a newer shot that
// is still waiting for its data.
struct LiveStrip {
  std::optional<LastShot> shown;
  std::optional<LastShot> pending;

  // The card of that generation, the shown one first.
  LastShot* find_mut(std::uint64_t generation);
  void clear() {
    shown.reset();
    pending.reset();
  }
};

// Words for the sign of a value: "Back" / "Toward ball", "Down" / "Up",
// "Away" / "Toward"; none for zero or a value that is not a number.
std::optional<std::string> ball(double value);
std::optional<std::string> rise(double value);
std::optional<std::string> target(double value);
// The word of a grade's direction key ("toward_ball" is "Toward ball");
// none for any other key.
std::optional<std::string> direction(std::string_view key);

}  // namespace brivane::ui::shots
