#pragma once
// What a shot's cameras show together: the tempo values graded once for all
// cameras, the body values at the frame being shown, and the coaching notes
// (every graded measurement off its band, by swing position) with the
// layout of their box.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/grades.hpp"
#include "brivane/swing.hpp"
#include "brivane/ui/cameras/swing.hpp"

namespace brivane::ui::cameras {

// One tile: label, value text, optional word and colour.
struct FrameValue {
  std::optional<records::MetricGrade> grade{};
  std::string text{};
  std::string key{};  // the metric or tempo id it stands for
  std::string label{};
  std::optional<std::string> word{};
  Rgb colour = kValueText;
  bool operator==(const FrameValue&) const = default;
};

// One camera whose report found a swing.
struct Swing {
  const records::SwingReportFile* report = nullptr;
  std::optional<std::uint64_t> at_ns;                // the clip's frame time shown
  const records::ReferenceGrades* grades = nullptr;  // the chosen reference's grades
};

// Whether a report found a swing: its impact was not merely the estimate kept.
bool found_swing(const records::SwingReportFile& report);

// The grade of `key` (position "swing") on which the cameras agree: the
// face-on cameras when any of them has one (the first must have it, and
// every later face-on camera the same fit), else the first camera of any
// view that has one.
std::optional<records::MetricGrade> shared_grade(std::span<const Swing> swings, std::string_view key);

// "Tempo" ("3.0 : 1"), "Backswing" and "Downswing" ("750 ms"), averaged
// over the reports that have tempo, each with its shared grade; "—" without.
std::vector<FrameValue> tempo_values(std::span<const Swing> swings);

// The six body values at each camera's shown frame: hip turn, shoulder turn,
// hip sway, head sway (face on), forward bend (side bend without any
// down-the-line report) and hip depth, each the mean over the cameras of
// its view.
std::vector<FrameValue> frame_tiles(std::span<const Swing> swings, bool imperial);

struct SwingNote {
  std::string id;
  std::string label;
  std::string text;
  records::Fit fit = records::Fit::Near;
  bool operator==(const SwingNote&) const = default;
};
// A position index (0 to 5) or the tempo group.
inline constexpr int kTempoGroup = 6;
std::string group_label(int group);
using SwingNotes = std::vector<std::pair<int, std::vector<SwingNote>>>;

// The notes: none when nothing at all is graded; else the tempo group, then
// one group per shown position, each with the measurements near or far off
// their band (equal notes of several cameras merged, far winning).
std::optional<SwingNotes> swing_notes(std::span<const FrameValue> tempo,
                                      std::span<const std::vector<MetricRow>> rows,
                                      const std::vector<std::size_t>& positions);

// "All measurements within the tour range" (or amateur).
std::string all_within_text(bool amateur);

// Text laid out in runs of one colour, wrapped at blanks.
struct Run {
  std::string text;
  Rgb colour = kMutedText;
};
struct Placed {
  std::string text;
  Rgb colour = kMutedText;
  float x = 0;
  bool operator==(const Placed&) const = default;
};
using Line = std::vector<Placed>;
// Wraps the runs into lines no wider than `width` (a word wider than the
// line gets a line of its own); `measure` gives a text's width.
std::vector<Line> wrap_runs(std::span<const Run> runs, float width,
                            const std::function<float(std::string_view)>& measure);
// The runs of one note: its label and " — " muted, its text in its fit colour.
std::vector<Run> note_runs(const SwingNote& note);
// The wrap width of the notes in a box `width` wide with a bullet `bullet` wide.
float note_wrap_width(float width, float bullet);

}  // namespace brivane::ui::cameras
