#pragma once
// The shots tab's two charts drawn with ImGui: the flight chart (side view)
// and the dispersion chart (seen from above), and the painters of their
// cached scenes.
//
// The page frame places the panels and calls `render_chart` in each; the
// cards view of the portrait layout calls it for each chart itself.

#include <cstdint>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/ui/chart/dispersion.hpp"
#include "brivane/ui/chart/flight.hpp"

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::charts {

// The slots of `render_chart`.
inline constexpr std::uint8_t kFlightSlot = 0;
inline constexpr std::uint8_t kDispersionSlot = 1;

// Draws one chart into a region of `size` at the layout cursor: slot 0 the
// flight chart, any other the dispersion chart. Hovering a shot shows its
// tooltip; a click on it focuses it.
void render_chart(ui::BrivaneApp& app, ImVec2 size, std::uint8_t slot);

// The dispersion chart's title row of `width` (30 high) at the cursor, with
// its two view controls when `controls`; `dispersion_controls` draws the
// controls alone (the second row of a narrow chart).
void dispersion_header(ui::BrivaneApp& app, float width, bool controls);
void dispersion_controls(ui::BrivaneApp& app);

// Painting only. Scenes are relative to `origin`.
void paint_flight_header(ImDrawList* list, const ImRect& rect, bool metric,
                         const std::optional<ui::chart::Readings>& readings);
void paint_flight(ImDrawList* list, const ui::chart::flight::Scene& scene, ImVec2 origin,
                  std::optional<std::size_t> hovered, const ui::chart::flight::DrawOn* draw_on);
void paint_dispersion(ImDrawList* list, const ui::chart::dispersion::Scene& scene, ImVec2 origin,
                      const ui::chart::dispersion::Hit& hit, const ui::chart::dispersion::DrawOn* draw_on);

}  // namespace brivane::dashboard::charts
