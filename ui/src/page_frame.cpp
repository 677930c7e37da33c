/*
 * Holds the layout and timing decisions of the page, kept apart from drawing: which banners and
 * view to show, how large the panels and replay tiles are, and when settings or camera lists are
 * to be fetched. The functions compute from their arguments alone, so the caller keeps state such
 * as the last fetch time. Panel sizes build on each other: the list gives way to the chart column,
 * and the strip's height follows from the width of its dispersion part.
 */
#include "brivane/ui/page_frame.hpp"

#include <algorithm>
#include <cmath>

#include "brivane/ui/app.hpp"

namespace brivane::ui::page_frame {

float round_half_away(float x) { return std::round(x); }

Banners banners(const std::optional<records::ConfigLoadError>& config, const Cards& cards,
                const std::map<std::string, std::string>& reconnect_errors,
                const std::optional<std::string>& auto_chip_error) {
  Banners out;
  out.config = config;
  for (const auto& [key, entry] : cards) {
    std::optional<std::string> text;
    // An entry in reconnect_errors takes the place of the card's own error. If its text is empty,
    // the card shows no error at all.
    if (auto it = reconnect_errors.find(key); it != reconnect_errors.end()) {
      if (!it->second.empty()) text = it->second;
    } else {
      text = entry.row.error();
    }
    if (text) out.errors.push_back(entry.row.name + ": " + *text);
  }
  // Errors whose card is gone would be lost in the loop above, so they are listed under their key.
  for (const auto& [key, text] : reconnect_errors) {
    if (!cards.contains(key)) out.errors.push_back(key + ": " + text);
  }
  if (auto_chip_error) out.errors.push_back("Auto-Chip: " + *auto_chip_error);
  return out;
}

BodyView view_mode(bool shots_page, bool cameras_supported, bool camera_saved, bool cameras_tab, bool cards_view) {
  if (shots_page && cameras_supported && camera_saved && cameras_tab) return BodyView::Cameras;
  return cards_view ? BodyView::Cards : BodyView::Table;
}

float chart_column_width(float screen_w) {
  // Written as a negation so that a NaN width also gives no column.
  if (!(screen_w >= kWideScreen)) return 0;
  return std::clamp(round_half_away(0.24f * screen_w), 260.0f, 420.0f);
}

ListPanel list_panel(bool phone, float avail_w, float avail_h, float screen_w, float least) {
  ListPanel p;
  if (phone) {
    p.top = true;
    // The upper bound comes first because clamp needs its lower bound to be no greater. With 600
    // high and a least of 150, the range is 150 to 480 and the size 276.
    p.hi = std::max(avail_h - 120, 120.0f);
    p.lo = std::clamp(least, 120.0f, p.hi);
    p.size = std::clamp(round_half_away(0.46f * avail_h), p.lo, p.hi);
    return p;
  }
  p.lo = 200;
  p.hi = 320;
  const float c = chart_column_width(screen_w);
  // The share is taken from what the chart column leaves: 1300 without a column gives 234.
  p.size = std::clamp(std::clamp(0.18f * (avail_w - c), 212.0f, 248.0f), p.lo, p.hi);
  return p;
}

float strip_dispersion_width(float charts_w) {
  const float f = charts_w - 14;
  // The dispersion part wants 38% but at least 312, and never more than half. For 814 the usable
  // width is 800, so 304 is raised to 312, below the half of 400.
  return round_half_away(std::min(0.5f * f, std::max(0.38f * f, 312.0f)));
}

ChartPanels chart_panels(BodyView mode, bool phone, float screen_w, float screen_h, float charts_w) {
  ChartPanels out;
  if (phone || mode == BodyView::Cameras) return out;
  if (screen_w >= kWideScreen) {
    out.column = chart_column_width(screen_w);
    if (mode == BodyView::Cards) {
      out.strip_form = 0;
      out.strip_height = std::clamp(round_half_away(0.3f * screen_h), 180.0f, 320.0f);
    }
    return out;
  }
  if (mode == BodyView::Table) {
    out.strip_form = 2;
    const float h = std::clamp(round_half_away(0.35f * screen_h), 266.0f, 400.0f);
    // A narrow strip needs 30 more in height. On a screen 700 high, 245 is raised to 266; with
    // charts 300 wide the floor of 296 wins.
    out.strip_height = std::max(h, 200.0f + (charts_w < 312 ? 96.0f : 66.0f));
  } else {
    out.strip_form = 1;
    const float d = strip_dispersion_width(charts_w);
    const float h = std::clamp(round_half_away(0.27f * screen_h), 210.0f, 320.0f);
    out.strip_height = std::max(h, 144.0f + (d < 312 ? 96.0f : 66.0f));
  }
  return out;
}

bool clear_asked_stays(bool asked, std::size_t rows) { return asked && rows > 0; }

std::optional<float> picture_ratio(std::uint32_t width, std::uint32_t height, int rotation_deg) {
  if (width == 0 || height == 0) return std::nullopt;
  // The remainder of a negative angle is negative in C++, so 180 is added before the second one:
  // -90 becomes 90 and counts as turned, as do 90 and 270.
  const bool turned = ((rotation_deg % 180) + 180) % 180 == 90;
  const float w = static_cast<float>(turned ? height : width);
  const float h = static_cast<float>(turned ? width : height);
  return h / w;
}

ReplaySize replay_size(std::size_t cameras, std::span<const float> ratios, float screen_w, float screen_h,
                       bool phone, float chrome) {
  ReplaySize s;
  s.count = std::max<std::size_t>(cameras, 1);
  for (const float r : ratios) {
    // The tallest picture sets the ratio for all tiles, so they share one size; ratios that are
    // not finite are passed over.
    if (std::isfinite(r)) s.ratio = std::max(s.ratio, r);
  }
  const float n = static_cast<float>(s.count);
  const float room = phone ? screen_w - 56 : 0.9f * screen_w;
  const float fit = screen_h - 2 * kReplayScreenMargin - chrome;
  // The height limit is turned into a tile width by dividing by the ratio. The least picture
  // height holds even where the screen has too little room.
  const float by_height = std::max(std::min(0.6f * screen_h, fit), kReplayLeastPicture) / s.ratio;
  const float by_width = (room - kReplayGap * (n - 1)) / n;
  // A width that is NaN is left out, and the height alone decides.
  s.tile = std::isnan(by_width) ? by_height : std::min(by_height, by_width);
  s.width = n * s.tile + kReplayGap * (n - 1);
  return s;
}

Overlay overlay(const config::BodyTrackingSection& in_effect) {
  Overlay o;
  o.min_score = static_cast<float>(in_effect.min_score);
  o.analysis = in_effect.mode != config::BodyTrackingMode::Off;
  // The skeleton needs analysis to be on, whatever its own setting says.
  o.skeleton = in_effect.show_skeleton && o.analysis;
  return o;
}

bool settings_fetch_due(bool loaded, bool reload_wanted, std::optional<double> last_fetch_s, double now_s) {
  if (loaded && !reload_wanted) return false;
  // The first fetch is due at once; later ones keep at least kSettingsRetryS between them, so a
  // failing hub is not asked on every frame.
  return !last_fetch_s || now_s - *last_fetch_s >= kSettingsRetryS;
}

bool camera_list_due(const CameraListAsk& ask) {
  if (ask.requested || !ask.has_entries) return false;
  // An answered list is asked for again only when stale, and then only if a camera is being edited
  // or its card is selected.
  if (!ask.stale && ask.answered) return false;
  return std::ranges::any_of(ask.cameras, [&](const CameraEntry& c) {
    return c.edited || (ask.selected_card && *ask.selected_card == "camera." + c.id);
  });
}

PhoneSettings phone_settings(bool page_open, bool has_selection, bool selection_listed, bool locked, bool item) {
  PhoneSettings s;
  s.page_open = page_open;
  // A selection that has dropped out of the list closes the page, unless it is locked.
  if (has_selection && !selection_listed && !locked) s.page_open = false;
  s.show_page = s.page_open && item;
  return s;
}

}  // namespace brivane::ui::page_frame
