/*
 * Draws the trackball's settings rows and writes what the user enters straight into the device's
 * form entry. The rows come in a fixed order: device, starting club, the first number fields,
 * curve, mirroring, and the remaining numbers in a collapsible section. Number rows mark the entry
 * as edited themselves, while the other controls collect their changes in one flag applied at the
 * end.
 */
#include "brivane/dashboard/settings/trackball.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/settings/actor_fields.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/trackball.hpp"
#include "edits.hpp"

namespace brivane::dashboard::settings::trackball {
namespace {

namespace theme = gui::theme;
namespace us = ui::settings;

// The number rows before the curve: cpi, report_limit and the tuning; the
// thresholds follow in the swing detection section.
constexpr std::size_t kTopFields = 12;


}  // namespace

void number_field(us::DeviceFormEntry& entry, const us::TrackballField& field, float width) {
  us::TrackballForm& form = entry.trackball_form();
  field_label(field.label);
  gui::tip(field.help);
  std::string& text = form.texts[std::string(field.key)];
  // A unit wider than the slot after the box takes its room from the box.
  const float unit = field.unit.empty() ? 0 : theme::measure(theme::RichText{std::string(field.unit), 15}).x;
  // The box is already 8 narrower than the column, so that much is free for the unit. With item
  // spacing 8, a unit 40 wide narrows the box by 40 minus the trailing slot, or by nothing if it
  // fits.
  const float over = std::max(0.0f, unit + ImGui::GetStyle().ItemSpacing.x - 8 - kTrailingSlot);
  // The sign is tested first, so a whole-number field that allows negatives still gets the signed
  // kind.
  const gui::TextKind kind = field.low < 0 ? gui::TextKind::Signed
                             : field.whole  ? gui::TextKind::Count
                                            : gui::TextKind::Decimal;
  if (hinted_box("trackball_" + std::string(field.key), text, width - 8 - over, us::trackball_default_text(field),
                 kind)) {
    entry.edited = true;
  }
  gui::tip(field.help);
  if (!field.unit.empty()) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    theme::label(theme::RichText{std::string(field.unit), 15, theme::TEXT});
  }
}

void fields(us::DeviceFormEntry& entry, float width, float wide_width) {
  us::TrackballForm& form = entry.trackball_form();
  bool changed = false;

  field_label("Device:");
  gui::tip(
      "The trackball or mouse to read: its /dev/input/by-id name, a /dev/input path, or the name it reports. Leave "
      "blank to use the only one; with more than one, name it here.");
  changed |= hinted_box("trackball_device", form.device_text, width - 8, "the only trackball or mouse",
                        gui::TextKind::Plain);

  field_label("Starting club:");
  gui::tip("The club in play until the game names one.");
  const auto clubs = us::trackball_clubs();
  if (const auto pick = drop_down("trackball_club_" + entry.id, us::trackball_club_text(form.start_club), width,
                                  clubs, us::item_of(form.start_club, clubs.size()))) {
    // The pick is an index into the club list, and that index is what the form stores.
    form.start_club = static_cast<std::uint8_t>(*pick);
    changed = true;
  }

  const auto numbers = us::trackball_fields();
  // The second bound keeps the loop inside a list shorter than kTopFields.
  for (std::size_t i = 0; i < kTopFields && i < numbers.size(); ++i) number_field(entry, numbers[i], width);

  field_label("Curve:");
  gui::tip(
      "Arcade: the ball starts where you push and curves toward the line you pulled back from. Physical: the "
      "backswing line is the club path, and the ball curves away from it.");
  const auto curves = us::trackball_curves();
  // A stored index past the list is shown as the first curve; the form itself changes only on a
  // pick.
  const std::size_t curve = form.curve < curves.size() ? form.curve : 0;
  if (const auto pick = drop_down("trackball_curve_" + entry.id, curves[curve], wide_width, curves, curve)) {
    form.curve = static_cast<std::uint8_t>(*pick);
    changed = true;
  }

  constexpr const char* kMirror = "Mirror for left-handed players";
  // Box, inner gap and text add up to the checkbox's width, from which field_indent decides
  // whether it fits beside the label column.
  field_indent(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(kMirror).x);
  changed |= theme::checkbox(kMirror, form.mirror);
  gui::tip("Mirror the stroke directions while the player is left-handed.");

  // ImGui hides the part after ## but uses it for the id, so each entry's section opens and closes
  // on its own.
  const std::string section = "Swing detection##trackball_thresholds_" + entry.id;
  if (ImGui::CollapsingHeader(section.c_str())) {
    // Continues where the first loop stopped, so no number field is drawn twice or left out.
    for (std::size_t i = kTopFields; i < numbers.size(); ++i) number_field(entry, numbers[i], width);
  }

  if (changed) entry.edited = true;
}

}  // namespace brivane::dashboard::settings::trackball
