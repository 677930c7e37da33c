#pragma once
// The rules of the page frame that the dashboard's central region draws
// every frame: the monitoring banners above the page, the Shots page's
// view and panel sizes, the replay window's size and overlay, and when the
// Settings page asks the hub for the settings and the camera list. Plain
// values in, plain values out; the drawing side reads them from the app.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/config/body_tracking.hpp"
#include "brivane/ui/cards.hpp"

namespace brivane::ui {
enum class BodyView : std::uint8_t;
}

namespace brivane::ui::page_frame {

// x rounded to the nearest whole number, halves away from zero.
float round_half_away(float x);

// --- Banners -------------------------------------------------------------

// The banners in the order they are drawn: the unreadable settings file's
// frame first when there is one, then one red banner per text.
struct Banners {
  std::optional<records::ConfigLoadError> config;
  std::vector<std::string> errors;
  bool operator==(const Banners&) const = default;
};

// A card's text is its reconnect error when one is stored for it (an empty
// stored text shows nothing), else its `error` row; reconnect errors of
// cards without a row follow under their card key, then the auto-chip error.
Banners banners(const std::optional<records::ConfigLoadError>& config, const Cards& cards,
                const std::map<std::string, std::string>& reconnect_errors,
                const std::optional<std::string>& auto_chip_error);

// --- Shots page ----------------------------------------------------------

// The view of the Shots body this frame: the cameras pane when the Shots
// page is shown, the hub supports cameras, a camera is saved and the
// Cameras tab is chosen; else the table or the cards.
BodyView view_mode(bool shots_page, bool cameras_supported, bool camera_saved, bool cameras_tab, bool cards_view);

// The screen width from which the chart column stands beside the body.
inline constexpr float kWideScreen = 1200;

// The chart column's width on a screen `screen_w` wide; 0 below 1200.
float chart_column_width(float screen_w);

// The shot list's panel: a resizable top panel in the phone layout, else a
// resizable left panel; `size` its default height or width, within [lo, hi].
struct ListPanel {
  bool top = false;
  float lo = 0;
  float hi = 0;
  float size = 0;
  bool operator==(const ListPanel&) const = default;
};
// `avail_w` x `avail_h`: the page's region; `screen_w` the screen's width;
// `least` the height the top panel needs to show a whole card (0: not
// known yet), which it gets as long as the page keeps its share below.
ListPanel list_panel(bool phone, float avail_w, float avail_h, float screen_w, float least = 0);

// The chart panels around the Shots body. Strip forms: 0 the flight chart
// below the cards; 1 the flight chart at the left and the dispersion chart
// at the right; 2 the dispersion chart alone.
struct ChartPanels {
  std::optional<float> column;  // right side panel width, the dispersion chart
  std::optional<std::uint8_t> strip_form;
  float strip_height = 0;
  bool operator==(const ChartPanels&) const = default;
};
// `screen_w` x `screen_h` the screen, `charts_w` the width the strip's
// charts share (the region below the header row inside the strip's
// margins): a strip is raised to the minimum its dispersion chart needs at
// that chart's own width.
ChartPanels chart_panels(BodyView mode, bool phone, float screen_w, float screen_h, float charts_w);

// Form 1's dispersion chart width when the strip's charts share `charts_w`.
float strip_dispersion_width(float charts_w);

// The clear-history confirmation stays open only while there are shots.
bool clear_asked_stays(bool asked, std::size_t rows);

// --- Replay window -------------------------------------------------------

// A clip's picture ratio, height over width, turned by its rotation (a
// quarter turn swaps the two); none without a known picture size.
std::optional<float> picture_ratio(std::uint32_t width, std::uint32_t height, int rotation_deg);

inline constexpr float kReplayGap = 12;
struct ReplaySize {
  std::size_t count = 1;  // tiles, at least 1
  float ratio = 0.5625f;  // the tallest picture's height over width
  float tile = 0;
  float width = 0;        // the player's width
  float gap = kReplayGap;
};
// `ratios`: the ratio of every camera with a clip and a known picture size;
// `cameras`: the replay's cameras. The tiles are at most 0.6 of the
// screen's height tall, and on a short screen less: `chrome`, the height
// of the player's other rows (its title, the camera headings, the timeline
// and buttons, its padding), and the pictures fit the screen together, its
// margins kept, down to pictures of kReplayLeastPicture.
inline constexpr float kReplayScreenMargin = 8;
inline constexpr float kReplayLeastPicture = 60;
ReplaySize replay_size(std::size_t cameras, std::span<const float> ratios, float screen_w, float screen_h,
                       bool phone, float chrome = 0);

// The overlay over the replay's pictures.
struct Overlay {
  float min_score = 0.3f;
  bool skeleton = true;   // show skeleton and a mode other than off
  bool analysis = false;  // the mode in effect is not off
  bool operator==(const Overlay&) const = default;
};
// From the body-tracking values in effect (`frame::tracking_in_effect`).
Overlay overlay(const config::BodyTrackingSection& in_effect);

// --- Settings page -------------------------------------------------------

// How long the frame loop waits before asking for the settings again.
inline constexpr double kSettingsRetryS = 2.0;
// The settings are asked for, on every page, while not loaded or a reload
// is wanted, at most once in 2 s of the UI clock; never asked counts as
// long ago.
bool settings_fetch_due(bool loaded, bool reload_wanted, std::optional<double> last_fetch_s, double now_s);

// One camera entry of the settings form.
struct CameraEntry {
  std::string id;  // its key in the settings ("0")
  bool edited = false;
};
struct CameraListAsk {
  bool requested = false;  // a request is outstanding
  bool has_entries = false;
  bool stale = false;
  bool answered = false;   // a camera list or its error has arrived
  std::vector<CameraEntry> cameras;
  std::optional<std::string> selected_card;  // the selected card's key
};
// The camera list is asked for when no request is outstanding, the form has
// entries, a refresh is wanted and some camera entry has unsaved edits or is
// the selected card ("camera." and its id).
bool camera_list_due(const CameraListAsk& ask);

// The phone layout's Settings page: the page of the selected entry or the
// navigation, and whether the page stays open.
struct PhoneSettings {
  bool page_open = false;
  bool show_page = false;
  bool operator==(const PhoneSettings&) const = default;
};
// `selection_listed`: some section lists the remembered selection;
// `item`: the selected entry exists.
PhoneSettings phone_settings(bool page_open, bool has_selection, bool selection_listed, bool locked, bool item);

}  // namespace brivane::ui::page_frame
