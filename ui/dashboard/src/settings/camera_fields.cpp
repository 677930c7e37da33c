/*
 * Draws a camera's settings rows and writes picks and typed text straight into the caller's form
 * entry. The rows of camera_fields share one change flag, which marks the entry as edited after
 * the last row, while its return value is a separate request to look for cameras again. Each check
 * runs after its widget, so an error describes the value as this frame left it.
 * camera_timing_field draws a single row on its own and marks the entry itself.
 */
#include "brivane/dashboard/settings/camera_fields.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "brivane/clips.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/dashboard/theme_rows.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/pages.hpp"
#include "brivane/ui/settings/actor_fields.hpp"
#include "brivane/ui/settings/camera.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "edits.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;
namespace us = ui::settings;

// A template, so that checks with different error types can pass their result straight in; an
// empty optional draws nothing.
template <class Error>
void error_under(const std::optional<Error>& error) {
  if (error) field_error(*error);
}

// The open Camera menu: one item per listed camera, or the empty list's text.
void camera_items(us::DeviceFormEntry& entry, const ui::CameraList& cameras, bool& changed) {
  // A list that has not come and a list without cameras take the same path, which also guards the
  // dereference of cameras.list below.
  const bool any = cameras.list && !cameras.list->cameras.empty();
  if (!any) {
    theme::label(theme::RichText{std::string(us::empty_camera_list_text(cameras)), 15, theme::TEXT_DIM});
    return;
  }
  const std::string key = entry.kind + "." + entry.id;
  const auto& list = cameras.list->cameras;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& camera = list[i];
    const std::string text = us::camera_item_text(camera, key);
    // The index keeps the rows' ids apart even when two cameras have the same text.
    ImGui::PushID(static_cast<int>(i));
    // pick_camera runs only for the clicked row, and its result decides whether the click counts
    // as a change.
    if (theme::list_row(text, camera.id == entry.camera.camera)) changed |= us::pick_camera(entry.camera, camera);
    ImGui::PopID();
  }
}

// A row of a number box with its hint "0", its unit and its check.
void number_row(std::string_view label, std::optional<std::string_view> help, std::string_view id, std::string& text,
                std::string_view unit, std::optional<std::string> (*check)(std::string_view), float width,
                bool& changed, gui::TextKind kind) {
  field_label(label);
  if (help) gui::tip(*help);
  // The box is drawn on every call because |= evaluates its right side; a short-circuiting ||
  // would skip the box once an earlier row had changed.
  changed |= hinted_box(id, text, width - 8, "0", kind);
  unit_after(unit);
  error_under(check(text));
}

}  // namespace

bool camera_fields(us::DeviceFormEntry& entry, const ui::CameraList* cameras, float width, float wide_width) {
  // Stands in for a null list, so that the rows below can use one reference without null checks.
  static const ui::CameraList kNothingKnown;
  const ui::CameraList& state = cameras != nullptr ? *cameras : kNothingKnown;
  us::CameraFields& c = entry.camera;
  bool changed = false;

  // Camera: the menu of the listed cameras, then the look-again control.
  bool refresh = false;
  // The menu's items come from the second callback, which reports a pick through changed; a press
  // of the look-again control comes back through refresh.
  camera_row(
      entry.id, CameraRowEntry{c.camera, c.camera_name}, state, width, refresh,
      [](std::string_view text) { return field_label(text); }, [&] { camera_items(entry, state, changed); });
  for (const auto& error : us::camera_errors(c, state)) field_error(error);

  field_label("Rotation:");
  gui::tip(
      "Turns the camera's picture clockwise before it is shown and tracked, for a camera mounted on its side. Clips "
      "are stored as the camera sends them.");
  // An angle without a segment becomes -1, which is no option's index. The pick indexes
  // kRotations, so rotation_texts has to keep the same order.
  if (const auto pick = segments(us::rotation_texts(), us::rotation_segment(c.rotation_deg).value_or(-1))) {
    const std::uint16_t rotation = us::kRotations[static_cast<std::size_t>(*pick)];
    // A click on the segment already set does not mark the entry as edited.
    if (rotation != c.rotation_deg) {
      c.rotation_deg = rotation;
      changed = true;
    }
  }
  error_under(us::rotation_error(c.rotation_deg));

  field_label("Position:");
  gui::tip("Where the camera stands.");
  const auto positions = us::position_texts();
  if (const auto pick = drop_down("camera_position_" + entry.id, us::position_text(c.position), wide_width, positions,
                                  us::item_of(c.position, positions.size()))) {
    c.position = static_cast<std::uint8_t>(*pick);
    changed = true;
  }

  field_label("Video mode:");
  gui::tip(
      "Auto picks the camera's highest frame rate up to 120 fps, then its largest size at that rate. A faster mode "
      "shows more of the swing in slow motion and takes more disk space.");
  // Read after the camera row, so a camera picked there already decides which modes are offered.
  const std::vector<std::string> modes = us::mode_choices(c.mode, us::matched_camera(state, c.camera));
  std::vector<std::string> shown;
  shown.reserve(modes.size());
  // Stays empty when the stored mode is not among the choices: the closed line still shows that
  // mode, but no item is marked.
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    shown.push_back(us::mode_display(modes[i]));
    if (!current && modes[i] == c.mode) current = i;
  }
  // These views point into shown, which must be complete before this line and outlive the
  // drop-down.
  const std::vector<std::string_view> items(shown.begin(), shown.end());
  if (const auto pick = drop_down("camera_mode_" + entry.id, us::mode_display(c.mode), wide_width, items, current)) {
    // The index picked from the display texts is used on modes, so the form stores the mode's own
    // text and not its display form.
    if (modes[*pick] != c.mode) {
      c.mode = modes[*pick];
      changed = true;
    }
  }
  error_under(us::mode_error(c.mode));

  // The ids of the number rows do not contain the entry's id, so two cameras' fields need separate
  // ImGui id scopes around them.
  number_row("Latency:", std::nullopt, "camera_latency", c.latency_s, "s", us::latency_error, width, changed,
             gui::TextKind::Decimal);
  number_row("Yaw:", "How far the camera points off square, in degrees.", "camera_yaw", c.yaw_deg, "°",
             us::angle_error, width, changed, gui::TextKind::Signed);
  field_hint("Positive: the camera points to the right of the target line for a right-hander");
  number_row("Pitch:", "How far the camera tilts down from level, in degrees.", "camera_pitch", c.pitch_deg, "°",
             us::angle_error, width, changed, gui::TextKind::Signed);

  // The flag is only set here, never cleared, so a frame without changes keeps an earlier edit.
  if (changed) entry.edited = true;
  return refresh;
}

void camera_timing_field(us::DeviceFormEntry& entry, float width) {
  field_label("Camera timing:");
  const std::optional<std::string> hint = us::impact_lead_hint(entry.kind);
  if (hinted_box("camera_timing", entry.impact_lead_s, width - 8, hint.value_or(""), gui::TextKind::Decimal)) {
    entry.edited = true;
  }
  unit_after("s");
  error_under(us::impact_lead_error(entry.impact_lead_s));
}

}  // namespace brivane::dashboard::settings
