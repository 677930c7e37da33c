#pragma once
// What the shot charts keep between frames: the two scenes, each cached
// under everything it depends on, and the dispersion chart's two view
// flags.

#include <cstdint>
#include <optional>

#include "brivane/ui/chart/dispersion.hpp"
#include "brivane/ui/chart/flight.hpp"
#include "brivane/ui/shots/filter.hpp"

namespace brivane::ui {

struct ChartState {
  Cached<ChartKey, chart::flight::Scene> flight;
  Cached<DispersionKey, chart::dispersion::Scene> dispersion;
  // The dispersion chart's view: landing points (else rest points), 95 %
  // ovals (else 2σ). Not saved.
  bool carry = false;
  bool p95 = false;
  // The keys of the scenes drawn last (what hovering and the tests read).
  std::optional<ChartKey> flight_shown;
  std::optional<DispersionKey> dispersion_shown;
  // Scenes built so far (both charts): a scene is built once per key.
  std::uint64_t scenes_built = 0;

  // Forgets both scenes and the keys drawn last; the view flags stay.
  void clear_scenes() {
    flight.clear();
    dispersion.clear();
    flight_shown.reset();
    dispersion_shown.reset();
  }
};

}  // namespace brivane::ui
