/*
 * Combines the swing reports of several cameras into tempo values, measurement tiles and short
 * notes, and breaks the notes into lines. Tempo and tiles are averaged over the swings that have
 * the data. Their grades come from shared_grade, which looks to the face-on cameras first, or from
 * the cells of the metric rows. swing_notes then keeps the grades outside their band, grouped by
 * tempo and by swing position, and wrap_runs places the resulting text.
 */
#include "brivane/ui/cameras/notes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace brivane::ui::cameras {

// A swing counts as found unless its moment of impact was given.
bool found_swing(const records::SwingReportFile& report) {
  return report.events.impact_source != records::SwingImpactSource::Given;
}

namespace {

bool face_on(const Swing& s) { return s.report != nullptr && s.report->view == records::SwingView::FaceOn; }

// Looks up the grade for the swing as a whole, under "swing" in place of a position key.
const records::MetricGrade* grade_of(const Swing& s, std::string_view key) {
  return s.grades ? s.grades->grade(key, "swing") : nullptr;
}

}  // namespace

// If any face-on swing has a grade for the key, the face-on swings must all have one with the same
// fit, and the first is returned; a missing or differing one means no grade. Without face-on
// grades, the first grade among the other swings is used.
std::optional<records::MetricGrade> shared_grade(std::span<const Swing> swings, std::string_view key) {
  std::vector<const Swing*> faces;
  for (const auto& s : swings) {
    if (face_on(s)) faces.push_back(&s);
  }
  if (std::ranges::any_of(faces, [&](const Swing* s) { return grade_of(*s, key) != nullptr; })) {
    // The list cannot be empty here, since any_of found a match in it.
    const records::MetricGrade* first = grade_of(*faces.front(), key);
    if (first == nullptr) return std::nullopt;
    for (std::size_t i = 1; i < faces.size(); ++i) {
      const records::MetricGrade* g = grade_of(*faces[i], key);
      if (g == nullptr || g->fit != first->fit) return std::nullopt;
    }
    return *first;
  }
  for (const auto& s : swings) {
    if (const auto* g = grade_of(s, key)) return *g;
  }
  return std::nullopt;
}

// Gives ratio, backswing and downswing in that fixed order. A value that cannot be worked out
// keeps the placeholder and gets no grade.
std::vector<FrameValue> tempo_values(std::span<const Swing> swings) {
  std::vector<const records::SwingTempo*> tempos;
  for (const auto& s : swings) {
    if (s.report != nullptr && s.report->tempo) tempos.push_back(&*s.report->tempo);
  }
  std::vector<FrameValue> out{
      FrameValue{.text = kNoValue, .key = "tempo_ratio", .label = "Tempo"},
      FrameValue{.text = kNoValue, .key = "backswing", .label = "Backswing"},
      FrameValue{.text = kNoValue, .key = "downswing_time", .label = "Downswing"},
  };
  if (tempos.empty()) return out;
  // A single tempo keeps the ratio from its report; several have it recomputed from the mean
  // times.
  std::uint64_t back = tempos[0]->backswing_ns, down = tempos[0]->downswing_ns;
  double ratio = tempos[0]->ratio;
  if (tempos.size() > 1) {
    // Summed wide so that long clips cannot overflow; the mean rounds half up.
    unsigned __int128 b = 0, d = 0;
    for (const auto* t : tempos) {
      b += t->backswing_ns;
      d += t->downswing_ns;
    }
    const auto n = static_cast<unsigned __int128>(tempos.size());
    // Adding half the count before dividing rounds half up: 3 and 4 give (7 + 1) / 2 = 4.
    back = static_cast<std::uint64_t>((b + n / 2) / n);
    down = static_cast<std::uint64_t>((d + n / 2) / n);
    // A zero downswing would divide by zero; all three values then stay placeholders, the
    // backswing included.
    if (down == 0) return out;
    // The ratio of the means, not the mean of the ratios: 900 to 300 ms and 800 to 200 ms average
    // to 850 and 250 ms, so 3.4 and not 3.5.
    ratio = static_cast<double>(back) / static_cast<double>(down);
  }
  out[0].text = std::isfinite(ratio) ? fixed(ratio, 1) + " : 1" : std::string(kNoValue);
  out[1].text = fixed(std::round(static_cast<double>(back) / 1e6), 0) + " ms";
  out[2].text = fixed(std::round(static_cast<double>(down) / 1e6), 0) + " ms";
  for (auto& v : out) {
    if (v.text == kNoValue) continue;
    v.grade = shared_grade(swings, v.key);
    if (v.grade) v.colour = fit_colour(v.grade->fit);
  }
  return out;
}

namespace {

// Ties a label to a metric id and to the one camera view whose reports may supply it.
struct TileSpec {
  const char* label;
  const char* id;
  records::SwingView view;
};
// The order is the order on screen, and frame_tiles swaps the entry at index 4 by number, so
// moving entries means changing that index too.
constexpr std::array<TileSpec, 6> kTiles{{
    {"Hip turn", "hip_turn", records::SwingView::FaceOn},
    {"Shoulder turn", "shoulder_turn", records::SwingView::FaceOn},
    {"Hip sway", "hip_sway", records::SwingView::FaceOn},
    {"Head sway", "head_lateral", records::SwingView::FaceOn},
    {"Forward bend", "spine_forward_bend", records::SwingView::DownTheLine},
    {"Hip depth", "early_extension", records::SwingView::DownTheLine},
}};
constexpr TileSpec kSideBend{"Side bend", "lateral_spine_tilt", records::SwingView::FaceOn};

// Averages one metric at each swing's current time. Swings from another view, without a time or
// without a sample there are skipped, and with none left the tile shows the placeholder.
FrameValue frame_value(const TileSpec& tile, std::span<const Swing> swings, bool imperial) {
  double sum = 0, cm_sum = 0;
  std::size_t n = 0, with_cm = 0;
  std::string unit;
  for (const auto& s : swings) {
    if (s.report == nullptr || s.report->view != tile.view || !s.at_ns) continue;
    const auto sample = s.report->sample(tile.id, *s.at_ns);
    if (!sample) continue;
    // The first sample's unit is used for the mean, so samples of one metric are taken to share a
    // unit.
    if (n == 0) unit = sample->unit;
    sum += sample->value;
    ++n;
    if (sample->cm) {
      cm_sum += *sample->cm;
      ++with_cm;
    }
  }
  FrameValue out{.text = kNoValue, .key = tile.id, .label = tile.label};
  if (n == 0) return out;
  std::optional<double> cm;
  // Centimetres are used just when each counted sample has them; otherwise the two means would
  // cover different swings.
  if (with_cm == n) cm = cm_sum / static_cast<double>(n);
  WrittenValue shown = metric_shown(tile.id, unit, sum / static_cast<double>(n), cm, imperial);
  out.text = std::move(shown.text);
  out.word = std::move(shown.word);
  out.colour = shown.colour;
  return out;
}

}  // namespace

std::vector<FrameValue> frame_tiles(std::span<const Swing> swings, bool imperial) {
  const bool down_the_line = std::ranges::any_of(
      swings, [](const Swing& s) { return s.report != nullptr && s.report->view == records::SwingView::DownTheLine; });
  std::vector<FrameValue> out;
  for (std::size_t i = 0; i < kTiles.size(); ++i) {
    // Without a down-the-line camera the forward bend has no source, so its slot shows the side
    // bend seen face-on. The number of tiles stays the same.
    const TileSpec& tile = i == 4 && !down_the_line ? kSideBend : kTiles[i];
    out.push_back(frame_value(tile, swings, imperial));
  }
  return out;
}

// Groups are position indexes; a number outside that range reads as tempo.
std::string group_label(int group) {
  if (group >= 0 && group < static_cast<int>(kPositions.size())) return std::string(kPositions[group].label);
  return "Tempo";
}

namespace {

bool off_band(records::Fit fit) { return fit == records::Fit::Near || fit == records::Fit::Far; }

// Two cameras can give the same note. One with the same id and text is merged into the first, and
// the worse grade wins: Near followed by Far leaves one Far note.
void add_note(std::vector<SwingNote>& notes, SwingNote note) {
  auto same = std::ranges::find_if(notes, [&](const SwingNote& n) { return n.id == note.id && n.text == note.text; });
  if (same == notes.end()) {
    notes.push_back(std::move(note));
  } else if (note.fit == records::Fit::Far) {
    same->fit = records::Fit::Far;
  }
}

}  // namespace

// No result means that nothing was graded at all, while an empty list means that grades exist and
// none is outside its band. Callers need to tell the two apart.
std::optional<SwingNotes> swing_notes(std::span<const FrameValue> tempo, std::span<const std::vector<MetricRow>> rows,
                                      const std::vector<std::size_t>& positions) {
  const bool graded_tempo = std::ranges::any_of(tempo, [](const FrameValue& v) { return v.grade.has_value(); });
  bool graded_cell = false;
  for (const auto& camera : rows) {
    for (const auto& row : camera) {
      graded_cell = graded_cell || std::ranges::any_of(row.cells, [](const Cell& c) { return c.grade.has_value(); });
    }
  }
  if (!graded_tempo && !graded_cell) return std::nullopt;

  SwingNotes out;
  std::vector<SwingNote> tempo_notes;
  for (const auto& v : tempo) {
    if (!v.grade || !off_band(v.grade->fit)) continue;
    // The grade's own word is preferred, with the written value as the fallback.
    add_note(tempo_notes, SwingNote{v.key, v.label, v.grade->word.value_or(v.text), v.grade->fit});
  }
  if (!tempo_notes.empty()) out.emplace_back(kTempoGroup, std::move(tempo_notes));

  // Here k is a column of the table and positions[k] the swing position it stands for. With
  // positions 0, 2, 4, 5 the second column is filed under group 2.
  for (std::size_t k = 0; k < positions.size(); ++k) {
    std::vector<SwingNote> notes;
    for (const auto& camera : rows) {
      for (const auto& row : camera) {
        if (k >= row.cells.size()) continue;
        const Cell& cell = row.cells[k];
        if (!cell.grade || !off_band(cell.grade->fit)) continue;
        std::string text;
        if (cell.grade->word) {
          text = *cell.grade->word;
        } else {
          // Without a word from the grade, the note repeats the graded form of the cell, including
          // its word if it has one.
          text = cell.graded.text;
          if (cell.graded.word) text += " " + *cell.graded.word;
        }
        add_note(notes, SwingNote{cell.grade->id, row.label, std::move(text), cell.grade->fit});
      }
    }
    if (!notes.empty()) out.emplace_back(static_cast<int>(positions[k]), std::move(notes));
  }
  return out;
}

std::string all_within_text(bool amateur) {
  return std::string("All measurements within the ") + (amateur ? "amateur" : "tour") + " range";
}

// Breaks before a word that would pass the width. At 10 units a character and a width of 80, "Hip
// turn open" gives "Hip turn" and "open". A word wider than the line is not split and gets a line
// to itself.
std::vector<Line> wrap_runs(std::span<const Run> runs, float width,
                            const std::function<float(std::string_view)>& measure) {
  std::vector<Line> lines(1);
  float x = 0;
  bool line_start = true;
  for (const auto& run : runs) {
    std::size_t i = 0;
    while (i < run.text.size()) {
      // One word with the blanks before it.
      std::size_t j = run.text.find_first_not_of(' ', i);
      if (j == std::string::npos) j = run.text.size();
      std::size_t end = run.text.find(' ', j);
      if (end == std::string::npos) end = run.text.size();
      const std::string blanks = run.text.substr(i, j - i);
      const std::string word = run.text.substr(j, end - j);
      i = end;
      // Blanks at the start of a line are dropped, so they take no width either.
      const float lead = line_start ? 0 : measure(blanks);
      const float w = measure(word);
      if (!line_start && x + lead + w > width) {
        lines.emplace_back();
        x = 0;
        line_start = true;
      }
      const std::string chunk = line_start ? word : blanks + word;
      // Just blanks were left at the start of a line; there is nothing to place.
      if (chunk.empty()) continue;
      Line& line = lines.back();
      // Neighbouring words of one colour grow a single piece, whose x stays where its first word
      // began. A change of colour starts a new piece at the current x.
      if (!line.empty() && line.back().colour == run.colour) {
        line.back().text += chunk;
      } else {
        line.push_back(Placed{chunk, run.colour, x});
      }
      x += (line_start ? 0 : lead) + w;
      line_start = false;
    }
  }
  return lines;
}

std::vector<Run> note_runs(const SwingNote& note) {
  return {Run{note.label + " \u2014 ", kMutedText}, Run{note.text, fit_colour(note.fit)}};
}

// Takes 20 off the width, then the bullet and a gap of 6: a width of 200 with a bullet of 8 leaves
// 166.
float note_wrap_width(float width, float bullet) { return std::max(width - 20, 1.0f) - (bullet + 6); }

}  // namespace brivane::ui::cameras
