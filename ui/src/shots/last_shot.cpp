#include "brivane/ui/shots/last_shot.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <type_traits>

#include "skelder/types.hpp"

namespace brivane::ui {

LastShot LastShot::make(const ShotRow& row, std::uint64_t generation) {
  LastShot card;
  card.shot_id = row.shot_id;
  card.title = "Last shot \u00B7 #" + std::to_string(row.shot_number);
  if (row.club_selected) card.title += " \u00B7 " + skelder::types::to_string(*row.club_selected);
  card.generation = generation;
  return card;
}

std::vector<LastShot::Fetch> LastShot::due(std::span<const records::ShotVideo> clips,
                                           const std::optional<std::string>& grades_key) {
  for (const auto& clip : clips) {
    if (!clip.swing) continue;
    if (std::ranges::none_of(cameras, [&](const Camera& c) { return c.name == clip.camera; })) {
      cameras.push_back(Camera{.name = clip.camera});
    }
  }
  std::vector<Fetch> out;
  for (auto& c : cameras) {
    if (!c.requested) {
      c.requested = true;
      out.push_back(Fetch{FetchKind::Swing, c.name});
    } else if (c.report && c.grades_key != grades_key) {
      c.grades_key = grades_key;
      out.push_back(Fetch{FetchKind::Grades, c.name});
    }
  }
  return out;
}

bool LastShot::reply(const net::ReplayReply& r) {
  return std::visit(
      [this](const auto& reply) {
        using T = std::decay_t<decltype(reply)>;
        if constexpr (std::is_same_v<T, net::ClipSwing> || std::is_same_v<T, net::ClipGrades>) {
          if (reply.tag != generation) return false;
          auto it = std::ranges::find(cameras, reply.camera, &Camera::name);
          if (it == cameras.end()) return true;  // consumed, not ours to keep
          if constexpr (std::is_same_v<T, net::ClipSwing>) {
            it->report = reply.swing ? std::make_shared<const records::SwingReportFile>(*reply.swing) : nullptr;
          } else {
            it->grades = reply.grades ? std::make_shared<const records::BodyGrades>(*reply.grades) : nullptr;
          }
          return true;
        } else {
          return false;
        }
      },
      r);
}

bool LastShot::ready() const {
  return std::ranges::any_of(cameras, [](const Camera& c) {
    return c.grades && c.report && shots::usable_report(*c.report);
  });
}

namespace shots {

bool usable_report(const records::SwingReportFile& report) { return report.tempo.has_value(); }

std::optional<std::uint64_t> sampling_time(const records::SwingReportFile& report) {
  if (!report.events.top) return std::nullopt;
  return report.events.top->t_ns;
}

namespace {

struct MetricTile {
  const char* label;
  const char* id;
  records::SwingView view;
};
constexpr std::array<MetricTile, 4> kFirstFour{{
    {"Hip turn", "hip_turn", records::SwingView::FaceOn},
    {"Shoulder turn", "shoulder_turn", records::SwingView::FaceOn},
    {"Hip sway", "hip_sway", records::SwingView::FaceOn},
    {"Head sway", "head_lateral", records::SwingView::FaceOn},
}};
constexpr MetricTile kForwardBend{"Forward bend", "spine_forward_bend", records::SwingView::DownTheLine};
constexpr MetricTile kSideBend{"Side bend", "lateral_spine_tilt", records::SwingView::FaceOn};

FrameValue metric_tile(const MetricTile& tile, std::span<const Swing> used, bool imperial) {
  double sum = 0, cm_sum = 0;
  std::size_t n = 0, with_cm = 0;
  std::string unit;
  for (const auto& s : used) {
    if (s.report->view != tile.view || !s.at_ns) continue;
    auto sample = s.report->sample(tile.id, *s.at_ns);
    if (!sample) continue;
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
  if (with_cm == n) cm = cm_sum / static_cast<double>(n);
  auto shown = metric_shown(tile.id, unit, sum / static_cast<double>(n), cm, imperial);
  out.text = std::move(shown.text);
  out.word = std::move(shown.word);
  out.colour = shown.colour;
  return out;
}

}  // namespace

LastShotTiles last_shot_tiles(const LastShot& card, records::ReferenceKind reference, bool imperial) {
  std::vector<Swing> used;
  for (const auto& c : card.cameras) {
    if (!c.report || !usable_report(*c.report)) continue;
    used.push_back(Swing{c.report.get(), sampling_time(*c.report), c.grades ? c.grades->reference(reference) : nullptr});
  }
  LastShotTiles out;
  out.tempo = tempo_values(used);
  for (const auto& tile : kFirstFour) out.metrics.push_back(metric_tile(tile, used, imperial));
  const bool down_the_line = std::ranges::any_of(
      used, [](const Swing& s) { return s.report->view == records::SwingView::DownTheLine; });
  out.metrics.push_back(metric_tile(down_the_line ? kForwardBend : kSideBend, used, imperial));
  return out;
}

LastShot* LastShotCards::find_mut(std::uint64_t generation) {
  if (shown && shown->generation == generation) return &*shown;
  if (pending && pending->generation == generation) return &*pending;
  return nullptr;
}

namespace {
std::optional<std::string> by_sign(double v, const char* below, const char* above) {
  if (std::isnan(v) || v == 0) return std::nullopt;
  return std::string(v < 0 ? below : above);
}
}  // namespace

std::optional<std::string> ball(double value) { return by_sign(value, "Back", "Toward ball"); }
std::optional<std::string> rise(double value) { return by_sign(value, "Down", "Up"); }
std::optional<std::string> target(double value) { return by_sign(value, "Away", "Toward"); }

std::optional<std::string> direction(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kWords{{
      {"up", "Up"},
      {"down", "Down"},
      {"away", "Away"},
      {"toward", "Toward"},
      {"toward_ball", "Toward ball"},
      {"back", "Back"},
      {"more", "More"},
      {"less", "Less"},
      {"open", "Open"},
      {"closed", "Closed"},
  }};
  for (const auto& [k, word] : kWords) {
    if (k == key) return std::string(word);
  }
  return std::nullopt;
}

}  // namespace shots
}  // namespace brivane::ui
