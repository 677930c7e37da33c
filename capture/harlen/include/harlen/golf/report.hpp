#pragma once
// The swing report of one camera's clip: the analysis of its pose track and
// the `<camera>.swing.json` file beside the clip.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/golf/events.hpp"
#include "harlen/golf/metrics.hpp"
#include "harlen/golf/smoothing.hpp"
#include "harlen/golf/view.hpp"

namespace harlen::golf {

inline constexpr std::uint64_t kMaxReportBytes = 4'194'304;

struct SwingConfig {
  std::optional<std::uint64_t> impact_ns;  // the caller's estimate, clip time base
  std::optional<double> height_cm;
  Smoothing smoothing;
  Handed handed = Handed::right;
  bool mirrored = false;  // the picture is a mirror image
  std::optional<View> view;
};

struct SwingReport {
  std::uint32_t version = 1;
  std::optional<View> view;  // the view the metrics were measured for
  Handed handed = Handed::right;
  bool mirrored = false;
  std::optional<Guess<View>> view_guess;
  std::optional<Guess<Handed>> handed_guess;
  std::optional<double> height_cm;
  Smoothing smoothing;
  std::optional<BodyScale> scale;
  SwingEvents events;
  std::optional<Tempo> tempo;
  std::vector<Metric> metrics;
  Series series;

  std::expected<std::string, Error> to_json() const;
  static std::expected<SwingReport, Error> from_json(std::string_view text);
  static std::expected<SwingReport, Error> read(const std::filesystem::path& path);
  static std::filesystem::path path_for(const std::filesystem::path& clip);
  std::expected<std::filesystem::path, Error> write_beside(const std::filesystem::path& clip) const;
  const Metric* metric(MetricId id) const;

  bool operator==(const SwingReport&) const = default;
};

std::expected<SwingReport, Error> analyze_swing(const PoseTrack& track, const SwingConfig& config);

}  // namespace harlen::golf
