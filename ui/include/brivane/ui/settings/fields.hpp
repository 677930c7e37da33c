#pragma once
// The general cards' edit rules and the checks and texts of their rows:
// which card an edit marks, the unit switch, when a card shows Save and
// Cancel, and each row's error line.

#include <cstdint>
#include <optional>
#include <string_view>

#include "brivane/config/simulation.hpp"

namespace brivane::ui {
class SettingsForm;
}

namespace brivane::ui::settings {

struct BodyTrackingForm;
struct HeightField;
struct ReplayForm;
struct SimulationForm;

enum class GeneralCard : std::uint8_t { Global = 0, Simulation = 1, Replay = 2, BodyTracking = 3 };

// Marks the card edited; the first edit after a clean state clears the
// other cards' marks first.
void mark_general(SettingsForm& form, GeneralCard card);
// Stores the unit system, shows the temperature and every golfer height in
// it, and marks the Global card, also when the units stay the same.
void set_default_units(SettingsForm& form, bool metric);
// Whether the card shows Save and Cancel: its own mark, and for Global also
// general edits that mark none of the other three.
bool general_buttons_shown(const SettingsForm& form, GeneralCard card);

// Row checks: the error line, none when the text passes.
std::optional<std::string_view> altitude_error(const SimulationForm& form);
std::optional<std::string_view> temperature_error(const SimulationForm& form);
std::optional<std::string_view> keep_clips_error(const ReplayForm& form);
// One of the replay form's second texts against its loaded value.
std::optional<std::string_view> seconds_error(std::string_view text, double loaded);
std::optional<std::string_view> min_score_error(const BodyTrackingForm& form);
std::optional<std::string_view> smoothing_error(const BodyTrackingForm& form);
std::optional<std::string_view> detect_every_error(const BodyTrackingForm& form);
std::optional<std::string_view> height_error(const HeightField& height);

// The menu texts.
std::string_view mode_text(config::SimMode mode);
std::string_view mode_help(config::SimMode mode);
std::string_view surface_text(config::SimSurface surface);

}  // namespace brivane::ui::settings
