/*
 * Records edits to the general cards, supplies the hints and labels they show, and posts saves to
 * the hub. The error functions give nullopt for an acceptable field and otherwise a fixed hint,
 * whose numbers have to be kept in step with the limits tested. mark_general() sets the flags that
 * general_buttons_shown() reads, and post_save() has the form prepare its document before asking
 * for the request.
 */
#include "brivane/ui/settings/fields.hpp"

#include <cmath>

#include "brivane/config/body_tracking.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/config/root.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/settings/general.hpp"
#include "brivane/ui/settings/golfers.hpp"

namespace brivane::ui::settings {

void mark_general(SettingsForm& form, GeneralCard card) {
  // The first edit after a clean state drops card flags left from before, so general_dirty may
  // only be set after this test.
  if (!form.general_dirty) form.edited_cards = {};
  switch (card) {
    case GeneralCard::Global: form.edited_cards.global = true; break;
    case GeneralCard::Simulation: form.edited_cards.simulation = true; break;
    case GeneralCard::Replay: form.edited_cards.replay = true; break;
    case GeneralCard::BodyTracking: form.edited_cards.body_tracking = true; break;
  }
  form.general_dirty = true;
}

// The temperature and height fields switch units along with the setting, but only the Global card
// is marked as edited.
void set_default_units(SettingsForm& form, bool metric) {
  form.units = metric ? config::UnitSystem::Metric : config::UnitSystem::Imperial;
  form.simulation.set_fahrenheit(!metric);
  form.golfers.set_inches(!metric);
  mark_general(form, GeneralCard::Global);
}

bool general_buttons_shown(const SettingsForm& form, GeneralCard card) {
  if (!form.general_dirty) return false;
  const EditedCards& e = form.edited_cards;
  switch (card) {
    // Edits with no card flagged fall to the Global card, so they always have buttons somewhere.
    case GeneralCard::Global: return e.global || !(e.simulation || e.replay || e.body_tracking);
    case GeneralCard::Simulation: return e.simulation;
    case GeneralCard::Replay: return e.replay;
    case GeneralCard::BodyTracking: return e.body_tracking;
  }
  return false;
}

std::optional<std::string_view> altitude_error(const SimulationForm& form) {
  const auto altitude = form.altitude_value();
  if (!altitude) return "0 to 5000 m";
  const double m = altitude->as_meters();
  if (!std::isfinite(m) || m < 0 || m > config::kAltitudeMaxM) return "0 to 5000 m";
  return std::nullopt;
}

std::optional<std::string_view> temperature_error(const SimulationForm& form) {
  const auto c = form.temperature_c();
  // The limits are tested in Celsius whichever unit is shown: -30 °C is -22 °F and 50 °C is 122
  // °F. Written as a negated range, the test also refuses NaN.
  if (!c || !(*c >= -30 && *c <= 50)) return form.fahrenheit ? "-22 to 122 °F" : "-30 to 50 °C";
  return std::nullopt;
}

std::optional<std::string_view> keep_clips_error(const ReplayForm& form) {
  const auto keep = read_whole(form.keep_shots);
  // "2.5" gets the hint about whole numbers, while "0" and "abc" get the plain range.
  if (!keep && has_fraction(form.keep_shots)) return "Whole numbers only, 1 to 1000";
  if (!keep || *keep < 1 || *keep > 1000) return "1 to 1000";
  return std::nullopt;
}

std::optional<std::string_view> seconds_error(std::string_view text, double loaded) {
  const auto v = ReplayForm::seconds(std::string(text), loaded);
  if (!v || !std::isfinite(*v) || *v < 0 || *v > 10) return "0 to 10 s";
  return std::nullopt;
}

std::optional<std::string_view> min_score_error(const BodyTrackingForm& form) {
  if (!form.min_score_value()) return "0 to 1";
  return std::nullopt;
}

std::optional<std::string_view> smoothing_error(const BodyTrackingForm& form) {
  if (!form.smoothing_value()) return "0, or 0.1 to 10 Hz";
  return std::nullopt;
}

std::optional<std::string_view> detect_every_error(const BodyTrackingForm& form) {
  if (!form.detect_every_value()) return has_fraction(form.detect_every) ? "Whole numbers only, 1 to 60" : "1 to 60";
  return std::nullopt;
}

std::optional<std::string_view> height_error(const HeightField& height) {
  // An empty height is no error. The hint in inches is rounded inward: 100 cm is 39.4 in and 250
  // cm is 98.4 in, hence 40 to 98.
  if (height.valid_cm().kind == HeightReading::Kind::Invalid) return height.inches ? "40 to 98 in" : "100 to 250 cm";
  return std::nullopt;
}

std::string_view mode_text(config::SimMode mode) {
  switch (mode) {
    case config::SimMode::Off: return "Off";
    case config::SimMode::On: return "On";
    case config::SimMode::Force: return "Force";
  }
  return "On";
}

std::string_view mode_help(config::SimMode mode) {
  switch (mode) {
    case config::SimMode::Off: return "Show only what the launch monitor reports.";
    case config::SimMode::On:
      return "Simulate the carry, apex, offline, roll and total the launch monitor doesn't report.";
    case config::SimMode::Force:
      return "Replace the carry, apex, offline, roll and total the launch monitor reports with brivane's "
             "simulation of its launch numbers. Launch numbers are never changed.";
  }
  return "";
}

std::string_view surface_text(config::SimSurface surface) {
  switch (surface) {
    case config::SimSurface::Fairway: return "Fairway";
    case config::SimSurface::Green: return "Green";
    case config::SimSurface::FirmGreen: return "Firm green";
  }
  return "Fairway";
}

}  // namespace brivane::ui::settings

namespace brivane::ui {

void post_request(BrivaneApp& app, const SaveRequest& request) {
  const auto& scope = request.scope;
  // The view points into `request`, so it is good only while that lives. No scope means the whole
  // document is posted.
  app.hub->post_settings(*request.document, scope ? std::optional<std::string_view>(*scope) : std::nullopt,
                         request.version);
}

void post_save(BrivaneApp& app, const SaveTarget& target) {
  // begin_save() has to run first, since save_request() only hands out a save already pending.
  app.form.begin_save(target);
  if (auto request = app.form.save_request()) post_request(app, *request);
}

}  // namespace brivane::ui
