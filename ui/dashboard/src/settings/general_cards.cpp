// The four general settings cards: their rows and their Save and Cancel.

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/settings/general_cards.hpp"
#include "brivane/dashboard/settings/header.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frame.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/fields.hpp"
#include "brivane/ui/settings/form.hpp"
#include "edits.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;
namespace us = ui::settings;
using config::SimMode;
using config::SimSurface;

constexpr ImU32 kDim = theme::rgb(0x94A2B6);

// A number box W - 8 wide (decimal numbers from 0, unless said); true on a
// change.
bool value_box(std::string_view id, std::string& text, gui::TextKind kind = gui::TextKind::Decimal) {
  return text_box(id, text, field_widths().value - 8, kind);
}

// The view is used up within the call, so it need not outlive the statement that made it.
void error_under(std::optional<std::string_view> error) {
  if (error) field_error(*error);
}

// The label with its hover text; the row's widgets follow on its line.
// --- Simulation condition rows --------------------------------------------------------

void condition_rows(bool enabled, bool& changed, us::SimulationForm& form) {
  // With the simulation off the rows stay visible with their values but take no input. The
  // matching EndDisabled is at the end, so an early return in between would leave ImGui's disabled
  // stack unbalanced.
  ImGui::BeginDisabled(!enabled);
  label_with("Altitude:", "Altitude above sea level, 0 to 5000 m (16,404 ft).");
  // The unit's drop-down takes the trailing slot, and from the box what a
  // touch-sized arrow needs beyond it.
  const float unit_w = std::max({kTrailingSlot, gui::theme::drop_down_whole_width("ft"),
                                 gui::theme::drop_down_whole_width("m")});
  // Any width the unit's drop-down needs beyond the trailing slot is taken from the box, so the
  // row's total stays the same. With a value width of 200, a slot of 40 and a unit width of 52,
  // the box gets 200 - 8 - 12 = 180. The max above keeps that difference from going below zero.
  changed |= text_box("sim_altitude", form.altitude, field_widths().value - 8 - (unit_w - kTrailingSlot),
                       gui::TextKind::Decimal);
  ImGui::SameLine();
  constexpr std::array<std::string_view, 2> units{"ft", "m"};
  // The form keeps the unit as a word, and the positions here must match the units array. A word
  // other than these two marks no item.
  const std::optional<std::size_t> current = form.altitude_unit == "feet"     ? std::optional<std::size_t>(0)
                                             : form.altitude_unit == "meters" ? std::optional<std::size_t>(1)
                                                                              : std::nullopt;
  if (auto pick = drop_down("sim_altitude_unit", us::unit_suffix(form.altitude_unit), unit_w, units, current)) {
    form.altitude_unit = *pick == 0 ? "feet" : "meters";
    changed = true;
  }
  // Checked after both the box and the unit, so the error is about the pair as it now stands.
  error_under(us::altitude_error(form));

  label_with("Temperature:", "Air temperature, -30 to 50 °C (-22 to 122 °F). Defaults to 15 °C (59 °F).");
  changed |= value_box("sim_temperature", form.temperature, gui::TextKind::Signed);
  unit_after(form.fahrenheit ? "°F" : "°C");
  error_under(us::temperature_error(form));

  label_with("Surface:", "Flat ground the ball lands and rolls on.");
  constexpr std::array<std::string_view, 3> surfaces{"Fairway", "Green", "Firm green"};
  // The item's index is used directly as the SimSurface value, in both directions. The surfaces
  // array must therefore keep the enum's order, and a new surface needs its text at the same
  // position.
  if (auto pick = drop_down("sim_surface", us::surface_text(form.surface), field_widths().value, surfaces,
                            static_cast<std::size_t>(form.surface))) {
    form.surface = static_cast<SimSurface>(*pick);
    changed = true;
  }
  ImGui::EndDisabled();
}

}  // namespace

// The rows write into the shared form as soon as something is picked; marking the card is a
// separate step, which each row takes care of by itself.
void global_fields(ui::BrivaneApp& app) {
  ui::SettingsForm& form = app.form;
  label_with("Units:", "Unit system for shot display and exports. The Shots tab follows it.");
  constexpr std::array<std::string_view, 2> systems{"Imperial", "Metric"};
  const bool metric = form.units == config::UnitSystem::Metric;
  if (auto pick = drop_down("default_units", systems[metric ? 1 : 0], field_widths().value, systems,
                            metric ? 1u : 0u)) {
    // This row goes through a helper that gets the whole form, and makes no mark_general call here
    // as the two rows below do.
    us::set_default_units(form, *pick == 1);
  }

  label_with("Default shot view:",
             "Which view the Shots tab opens in. Sets are always recorded; this only changes how they're shown.");
  // Runs parallel to groupings: the segment's index selects the value stored, so both arrays must
  // change together.
  const std::array<std::string, 3> views{"By set", "By club", "None"};
  constexpr std::array<records::ShotGrouping, 3> groupings{records::ShotGrouping::BySet, records::ShotGrouping::ByClub,
                                                           records::ShotGrouping::None};
  // A grouping found in none of the entries would show as the first segment.
  int current = 0;
  for (int i = 0; i < 3; ++i) {
    if (groupings[static_cast<std::size_t>(i)] == form.shot_grouping) current = i;
  }
  if (auto pick = segments(views, current)) {
    form.shot_grouping = groupings[static_cast<std::size_t>(*pick)];
    us::mark_general(form, GeneralCard::Global);
  }

  label_with("Auto-Chip Helper:",
             "Show the Auto-Chip control in the header: it sends a short straight chip to the sim, for chips your "
             "launch monitor can't read (radar monitors often miss short chips). The chip is simulated under the "
             "altitude, temperature and surface below, whatever the Simulation mode.");
  constexpr std::array<std::string_view, 2> shown{"Show", "Hide"};
  const bool on = form.simulation.auto_chip;
  if (auto pick = drop_down("auto_chip_helper", on ? "Show" : "Hide", field_widths().value, shown, on ? 0u : 1u)) {
    // Index 0 is "Show". With the helper on, picking "Hide" gives false != true, so the value is
    // stored; picking "Show" again gives true != true and leaves the card unmarked.
    if ((*pick == 0) != on) {
      form.simulation.auto_chip = *pick == 0;
      // The value lives in the simulation form, but its row belongs to the Global card, so that is
      // the card marked.
      us::mark_general(form, GeneralCard::Global);
    }
  }
}

// The mode and the condition rows report into one flag, and the card is marked once at the end.
void simulation_fields(ui::BrivaneApp& app) {
  ui::SettingsForm& form = app.form;
  bool changed = false;
  label_with("Simulation:", us::mode_help(form.simulation.mode));
  constexpr std::array<std::string_view, 3> modes{"Off", "On", "Force"};
  const std::array<std::string_view, 3> help{us::mode_help(SimMode::Off), us::mode_help(SimMode::On),
                                             us::mode_help(SimMode::Force)};
  // As with the surfaces, the index is the enum's value, so modes and help must both follow
  // SimMode's order.
  if (auto pick = drop_down("sim_mode", us::mode_text(form.simulation.mode), field_widths().value, modes,
                            static_cast<std::size_t>(form.simulation.mode), help)) {
    form.simulation.mode = static_cast<SimMode>(*pick);
    changed = true;
  }
  ImGui::PushID("conditions");
  // The mode is read after its drop-down, so picking "Off" disables the conditions in the same
  // frame.
  condition_rows(form.simulation.mode != SimMode::Off, changed, form.simulation);
  ImGui::PopID();
  if (changed) us::mark_general(form, GeneralCard::Simulation);
}

void replay_fields(ui::BrivaneApp& app) {
  us::ReplayForm& f = app.form.replay;
  // The widgets below edit the form directly and their results are ignored; comparing with this
  // copy at the end finds a change in whichever row it happened. A field left out of the form's
  // comparison would not mark the card.
  const us::ReplayForm before = f;
  label_with("Keep clips:",
             "How many clips stay on disk, 1 to 1000. Each camera's clip of a 5.5 s window at 1280×720, 120 fps is "
             "about 55 MB.");
  value_box("keep_clips", f.keep_shots, gui::TextKind::Count);
  error_under(us::keep_clips_error(f));
  label_with("Pre-roll:", "Seconds recorded before the estimated impact, 0 to 10.");
  value_box("pre_roll", f.pre_roll_s);
  unit_after("s");
  error_under(us::seconds_error(f.pre_roll_s, f.loaded_pre_roll_s));
  label_with("Post-roll:", "Seconds recorded after the launch monitor reports the shot, 0 to 10.");
  value_box("post_roll", f.post_roll_s);
  unit_after("s");
  error_under(us::seconds_error(f.post_roll_s, f.loaded_post_roll_s));
  label_with("Start before impact:", std::nullopt);
  value_box("start_before_impact", f.start_before_impact_s);
  unit_after("s");
  error_under(us::seconds_error(f.start_before_impact_s, f.loaded_start_before_impact_s));
  // The checkbox carries its own text, so this takes the place of a label at the start of the row.
  field_indent();
  theme::checkbox("Show video on shot cards", f.shot_cards);
  label_with("Clip folder:", "Where the clips are written: an AVI file and its index per camera, in a folder per clip.");
  // The form's own folder comes first, then the app's, and "-" is shown when neither is set. The
  // row is display only.
  const std::string folder = f.clip_dir ? *f.clip_dir : app.clip_dir ? *app.clip_dir : "-";
  // Lines the plain text up with the framed widgets of the other rows.
  ImGui::AlignTextToFramePadding();
  // A long path ends in an ellipsis at the card's edge; the whole of it
  // shows on hover.
  const std::string shown =
      gui::fonts::ellipsize(gui::fonts::Family::Proportional, 15, folder, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  theme::label(theme::RichText{shown, 15, kDim});
  // The hover text is added only when the path was shortened, as otherwise it would repeat what is
  // on screen.
  if (shown != folder) gui::tip(folder);
  if (!(f == before)) us::mark_general(app.form, GeneralCard::Replay);
}

void body_tracking_fields(ui::BrivaneApp& app) {
  us::BodyTrackingForm& f = app.form.body_tracking;
  // Serves the same comparison as in replay_fields: the last line marks the card if any value
  // differs from this copy.
  const us::BodyTrackingForm before = f;
  using config::BodyTrackingMode;
  // This is the mode the app has in effect, which can differ from f.mode, the choice being edited
  // in the form.
  const bool off_in_effect = ui::frame::tracking_in_effect(app).mode == BodyTrackingMode::Off;
  label_with("Mode:", std::nullopt);
  const std::array<std::string, 3> modes{"Off", "Historical", "Live"};
  constexpr std::array<BodyTrackingMode, 3> values{BodyTrackingMode::Off, BodyTrackingMode::Historical,
                                                   BodyTrackingMode::Live};
  int current = 0;
  for (int i = 0; i < 3; ++i) {
    if (values[static_cast<std::size_t>(i)] == f.mode) current = i;
  }
  if (auto pick = segments(modes, current)) {
    const BodyTrackingMode wanted = values[static_cast<std::size_t>(*pick)];
    // Off can be chosen at any time, and any mode can while tracking is in effect. With Off in
    // effect, a click on "Live" does not set f.mode here; it calls check_models with Live if the
    // app holds ModelsNone. In another models state the click does nothing, so repeated clicks
    // start no further check from there.
    if (!off_in_effect || wanted == BodyTrackingMode::Off) {
      f.mode = wanted;
    } else if (std::holds_alternative<ui::ModelsNone>(app.models)) {
      // Tracking needs its model files: ask the hub before switching on.
      ui::frame::check_models(app, wanted);
    }
  }
  label_with("Model:", std::nullopt);
  const std::array<std::string, 2> models{"RTMPose-m", "RTMPose-s"};
  // Only RtmposeS maps to the second segment; any other value shows as the first.
  if (auto pick = segments(models, f.model == config::PoseModel::RtmposeS ? 1 : 0)) {
    f.model = *pick == 1 ? config::PoseModel::RtmposeS : config::PoseModel::RtmposeM;
  }
  field_indent();
  theme::checkbox("Show skeleton", f.show_skeleton);
  label_with("Minimum score:", std::nullopt);
  value_box("min_score", f.min_score);
  error_under(us::min_score_error(f));
  label_with("Smoothing:", std::nullopt);
  value_box("smoothing", f.smoothing);
  unit_after("Hz");
  error_under(us::smoothing_error(f));
  label_with("Detect every:", std::nullopt);
  value_box("detect_every", f.detect_every, gui::TextKind::Count);
  unit_after("frames");
  error_under(us::detect_every_error(f));
  if (!(f == before)) us::mark_general(app.form, GeneralCard::BodyTracking);
}

// The result tells whether the buttons are shown, not whether one was pressed. Presses are handled
// inside.
bool general_buttons(ui::BrivaneApp& app, GeneralCard card) {
  ui::SettingsForm& form = app.form;
  if (!us::general_buttons_shown(form, card)) return false;
  // Validity and saving are asked of the form without naming a card, so the buttons' state is not
  // tied to this card's fields alone.
  if (const auto action = save_cancel(form.general_valid(), form.saving())) {
    if (*action == SaveAction::Save) {
      // The save goes to the global target and cancel_general takes no card either, so neither is
      // told on which card the button was pressed.
      ui::post_save(app, ui::SaveTarget::global());
    } else {
      form.cancel_general();
    }
  }
  return true;
}

// The visibility is read once, before anything is drawn, and returned as read, even if a press of
// Cancel changes the form during this call.
bool general_trailing(ui::BrivaneApp& app, GeneralCard card) {
  // From the right: Save and Cancel, then Global's "API Docs".
  const bool shown = us::general_buttons_shown(app.form, card);
  // The callbacks capture by reference, which holds because controls_from_right runs them before
  // this function returns.
  std::vector<std::function<void()>> controls;
  if (shown) {
    controls.emplace_back([&] { general_buttons(app, card); });
  } else {
    // A control is added in either case, so "API Docs" stays second from the right whether or not
    // the card has buttons to show.
    controls.emplace_back(save_cancel_room);
  }
  if (card == GeneralCard::Global) {
    controls.emplace_back([&] {
      theme::Button docs = theme::plain_button("API Docs");
      docs.font = 11;
      if (theme::show(docs).clicked) app.api_docs_open = true;
    });
  }
  controls_from_right(controls);
  return shown;
}

// There is no default case: a new GeneralCard value draws no fields until it gets a case here.
void general_fields(ui::BrivaneApp& app, GeneralCard card) {
  switch (card) {
    case GeneralCard::Global: global_fields(app); break;
    case GeneralCard::Simulation: simulation_fields(app); break;
    case GeneralCard::Replay: replay_fields(app); break;
    case GeneralCard::BodyTracking: body_tracking_fields(app); break;
  }
}

}  // namespace brivane::dashboard::settings
