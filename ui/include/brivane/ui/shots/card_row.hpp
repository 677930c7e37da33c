#pragma once
// The row of side-card slots beside the range bars: which source (the
// statistics card, one camera's clip, the club-face impact panel) each slot
// shows. The assignment stays put from frame to frame while cameras come
// and go; a click steps one slot to the next source no slot shows.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivane::ui {

struct StatsSource {
  bool operator==(const StatsSource&) const = default;
};
struct ImpactSource {
  bool operator==(const ImpactSource&) const = default;
};
struct CameraSource {
  std::string camera;
  bool operator==(const CameraSource&) const = default;
};
using CardSource = std::variant<StatsSource, CameraSource, ImpactSource>;

struct CardRow {
  std::vector<CardSource> slots;
  // The impact panel was once put into the last slot; it is not forced
  // there again.
  bool impact_placed = false;

  // The sources offered: the statistics card, one per camera in order, then
  // the impact panel when wanted.
  static std::vector<CardSource> sources(const std::vector<std::string>& cameras, bool impact);

  // Brings the slots in line with the sources and the slot count.
  void update(const std::vector<CardSource>& sources, std::size_t count);
  // Steps slot `k` to the next source after its own that no slot shows.
  void click(const std::vector<CardSource>& sources, std::size_t k);

  bool operator==(const CardRow&) const = default;
};

}  // namespace brivane::ui
