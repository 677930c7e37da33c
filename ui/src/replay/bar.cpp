/*
 * Converts between instants and horizontal positions on a replay's time bar, and gathers markers
 * that would sit too close together. time_x and seek_time undo each other up to rounding because
 * both scale by length(), and marker_groups places its markers through time_x.
 */
#include "brivane/ui/replay/bar.hpp"

#include <algorithm>
#include <cmath>

namespace brivane::ui::replay {
namespace {

// At least 1, so that time_x can divide by it even when the span is empty or reversed.
double length(Span s) { return static_cast<double>(std::max<std::uint64_t>(s.second > s.first ? s.second - s.first : 0, 1)); }

}  // namespace

float time_x(std::uint64_t t, Span span, float left, float width) {
  // std::clamp needs its lower bound to be no greater than the upper, hence the inner max for a
  // reversed span.
  const std::uint64_t k = std::clamp(t, span.first, std::max(span.first, span.second));
  return left + static_cast<float>(static_cast<double>(k - span.first) / length(span) * width);
}

std::uint64_t seek_time(float x, Span span, float left, float width) {
  const double f = std::clamp(static_cast<double>(x - left) / std::max(width, 1.0f), 0.0, 1.0);
  const double t = static_cast<double>(span.first) + f * length(span);
  // The clamp matters for an empty span: for {100, 100} and f = 1, length() gives 1 and t becomes
  // 101, which comes back as 100.
  return std::clamp(static_cast<std::uint64_t>(std::llround(t)), span.first, std::max(span.first, span.second));
}

std::vector<MarkerGroup> marker_groups(const std::vector<std::pair<std::string, std::uint64_t>>& markers, Span span,
                                       float left, float width) {
  std::vector<MarkerGroup> out;
  for (const auto& [name, t] : markers) {
    const float x = time_x(t, span, left, width);
    // The distance is taken from the group's first marker, so a row of close markers cannot
    // stretch one group without end.
    if (!out.empty() && x - out.back().x < kMarkerMergePt) {
      out.back().names.push_back(name);
    } else {
      out.push_back(MarkerGroup{x, t, {name}});
    }
  }
  return out;
}

std::string_view position_label(config::CameraPosition p) {
  switch (p) {
    case config::CameraPosition::TargetLine: return "Target Line";
    case config::CameraPosition::GolferFront: return "Golfer Front";
    case config::CameraPosition::GolferBack: return "Golfer Back";
    case config::CameraPosition::Overhead: return "Overhead";
  }
  return "";
}

bool heading_shows_position(std::string_view name, config::CameraPosition position) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!name.empty() && space(name.front())) name.remove_prefix(1);
  while (!name.empty() && space(name.back())) name.remove_suffix(1);
  const auto label = position_label(position);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Case and outer blanks do not count: " overhead " equals the label "Overhead" and gives false.
  return !std::ranges::equal(name, label, [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace brivane::ui::replay
