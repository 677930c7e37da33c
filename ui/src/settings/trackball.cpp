/*
 * Ties a table of numeric trackball settings to an editable text form. An entry in the table pairs
 * a key and its display texts with two function pointers that read and write one member of Config
 * as a double, so the form handles the fields in loops without knowing their types. The form is
 * filled from a Config, keeps a copy of it as base_, and holds what is typed as text under the
 * field's key. Turning it back into a Config starts from that copy and applies what differs, so
 * settings the form does not show are carried through. Text that can't be read is reported by a
 * separate call.
 */
#include "brivane/ui/settings/trackball.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "brivane/config/devices.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/text.hpp"

namespace brivane::ui::settings {
namespace {

using rolvast::config::Config;
using rolvast::config::DetectorConfig;
using rolvast::config::Thresholds;
using rolvast::config::Tuning;

// Writers of whole numbers clamp to the type's range and drop the fraction;
// not-a-number stores 0.
template <class Int>
Int clamped(double v) {
  // This test has to come first: not-a-number fails both range comparisons below and would reach
  // the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<Int>::max());
  // The limits are returned before the cast because converting a double outside the integer's
  // range is undefined. For std::uint32_t, -3 gives 0, 12.9 gives 12 and 5e9 gives 4294967295.
  if (v <= low) return std::numeric_limits<Int>::min();
  if (v >= high) return std::numeric_limits<Int>::max();
  return static_cast<Int>(std::trunc(v));
}

// Overload resolution on the member's type picks the conversion, so field_write needs no case for
// the type. A member of another arithmetic type can't bind to these references and fails to
// compile until it gets its own overload.
void store(double& field, double v) { field = v; }
void store(std::uint32_t& field, double v) { field = clamped<std::uint32_t>(v); }
void store(std::int32_t& field, double v) { field = clamped<std::int32_t>(v); }

// The parts of the settings that hold the fields.
constexpr auto detector = [](auto& c) -> auto& { return c.detector; };
// The generic parameter lets one lambda serve both directions: a const Config gives a const part
// for reading, a mutable one gives a part that can be written. Having no captures, the lambdas can
// be passed as template arguments.
constexpr auto tuning = [](auto& c) -> auto& { return c.tuning; };
constexpr auto thresholds = [](auto& c) -> auto& { return c.detector.thresholds; };

// The field `M` of the part `Part` of the settings, read and written.
template <auto Part, auto M>
double field_read(const Config& c) {
  return static_cast<double>(Part(c).*M);
}
// Each pair of part and member makes its own plain function, whose address is a constant. That is
// what lets kFields be constexpr while it holds readers and writers.
template <auto Part, auto M>
void field_write(Config& c, double v) {
  store(Part(c).*M, v);
}

// The largest std::uint32_t, which a double holds exactly, so comparing against it loses nothing.
constexpr double kU32Max = 4294967295.0;

template <auto M>
constexpr TrackballField real_tuning(std::string_view key, std::string_view label, std::string_view unit,
                                     std::string_view help) {
  // The two zeros are not limits. TrackballForm::value() looks at low and high just for whole
  // fields, so a real field takes any finite number.
  return {key, label, unit, help, false, 0, 0, &field_read<tuning, M>, &field_write<tuning, M>};
}

template <auto M>
constexpr TrackballField threshold(std::string_view key, std::string_view label, std::string_view unit,
                                   std::string_view help) {
  // Whether the field is whole follows from the member's declared type, so changing a threshold
  // between double and std::uint32_t changes its checks too. The reference has to be stripped
  // first, since the member access on std::declval yields a reference type that would not equal
  // std::uint32_t.
  constexpr bool whole = std::is_same_v<std::remove_cvref_t<decltype(std::declval<Thresholds>().*M)>, std::uint32_t>;
  return {key, label, unit, help, whole, 0, whole ? kU32Max : 0, &field_read<thresholds, M>, &field_write<thresholds, M>};
}

// The order here is the order in which trackball_fields() hands the fields out and in which
// unparsable() looks for errors. A key must be unique: the form stores its texts by key, and
// trackball_field() stops at the first match.
constexpr std::array kFields{
    TrackballField{"cpi", "CPI:", "counts/in", "Counts per inch of ball travel the device reports.", false, 0, 0,
                   &field_read<detector, &DetectorConfig::cpi>, &field_write<detector, &DetectorConfig::cpi>},
    TrackballField{"report_limit", "Report limit:", "",
                   "Largest movement one report can carry: 127 for 8-bit reports, 2047 for 12-bit, 32767 for 16-bit. "
                   "A swing that hits it is logged as saturated.",
                   true, -2147483648.0, 2147483647.0, &field_read<detector, &DetectorConfig::report_limit>,
                   &field_write<detector, &DetectorConfig::report_limit>},
    real_tuning<&Tuning::full_power_speed>(
        "tuning.full_power_speed", "Full power speed:", "in/s",
        "Forward speed of the ball that counts as 100 % power. Every swing detection threshold scales with it."),
    real_tuning<&Tuning::max_club_speed>("tuning.max_club_speed", "Max club speed:", "mph",
                                         "Driver club speed at full power; the other clubs scale it."),
    real_tuning<&Tuning::max_putt_speed>("tuning.max_putt_speed", "Max putt speed:", "mph",
                                         "Putter speed at full power."),
    real_tuning<&Tuning::angle_gain>("tuning.angle_gain", "Face gain:", "°/°",
                                     "Face angle per degree of push direction."),
    real_tuning<&Tuning::putt_angle_gain>("tuning.putt_angle_gain", "Putt line gain:", "°/°",
                                          "Start line of a putt per degree of push direction."),
    real_tuning<&Tuning::curve_gain>("tuning.curve_gain", "Curve gain:", "°/°",
                                     "Face-to-path per degree between the backswing line and the push."),
    real_tuning<&Tuning::backswing_power>(
        "tuning.backswing_power", "Backswing power:", "",
        "Share of the power the backswing's length sets, 0 to 1. At 0 the forward speed alone sets it."),
    real_tuning<&Tuning::power_gamma>(
        "tuning.power_gamma", "Power curve:", "",
        "Exponent of the power curve: 1 is linear, more than 1 takes more speed for the same power."),
    real_tuning<&Tuning::face_max>("tuning.face_max", "Max face angle:", "°", "Largest face angle a push makes."),
    real_tuning<&Tuning::face_to_path_max>("tuning.face_to_path_max", "Max face-to-path:", "°",
                                           "Largest face-to-path a swing makes."),
    threshold<&Thresholds::speed_window_ms>("thresholds.speed_window_ms", "Speed window:", "ms",
                                            "Time the ball's speed is measured over."),
    threshold<&Thresholds::gap_ms>("thresholds.gap_ms", "Gap:", "ms",
                                   "Silence after which the ball's movement counts as a new one."),
    threshold<&Thresholds::v_start>("thresholds.v_start", "Start speed:", "× full",
                                    "Speed that starts a backswing, as a share of the full power speed."),
    threshold<&Thresholds::v_stop>("thresholds.v_stop", "Stop speed:", "× full",
                                   "Speed below which the ball counts as stopped, as a share of the full power "
                                   "speed. Below the start speed."),
    threshold<&Thresholds::v_min_swing>("thresholds.v_min_swing", "Swing speed:", "× full",
                                        "Speed a push must reach to be a swing, as a share of the full power speed."),
    threshold<&Thresholds::dwell_min_ms>("thresholds.dwell_min_ms", "Stop time:", "ms",
                                         "How long the ball must stay below the stop speed to count as stopped."),
    threshold<&Thresholds::back_min>(
        "thresholds.back_min", "Shortest backswing:", "× stroke",
        "As a share of a full stroke, the distance the ball travels in 100 ms at full power."),
    threshold<&Thresholds::full_cock>("thresholds.full_cock", "Full backswing:", "× stroke",
                                      "Backswing length that counts as fully cocked, as a share of a full stroke."),
    threshold<&Thresholds::fwd_min>("thresholds.fwd_min", "Shortest push:", "× stroke",
                                    "Forward travel that makes a push a swing, as a share of a full stroke."),
    threshold<&Thresholds::back_max_s>("thresholds.back_max_s", "Longest backswing:", "s",
                                       "A backswing still moving after this long is dropped."),
    threshold<&Thresholds::coil_timeout_s>("thresholds.coil_timeout_s", "Wait at the top:", "s",
                                           "How long a finished backswing waits for the push."),
    threshold<&Thresholds::fwd_window_ms>("thresholds.fwd_window_ms", "Longest push:", "ms",
                                          "Time the push is measured over at most."),
    threshold<&Thresholds::idle_settle_ms>("thresholds.idle_settle_ms", "Settle time:", "ms",
                                           "Quiet time after a shot before the next backswing can start."),
    threshold<&Thresholds::cooldown_max_s>("thresholds.cooldown_max_s", "Longest cooldown:", "s",
                                           "Longest wait after a shot while the ball still rolls."),
    threshold<&Thresholds::pull_cone_deg>("thresholds.pull_cone_deg", "Pull cone:", "°",
                                          "Widest angle from straight back that still counts as a pull, 1 to 180."),
};

// The position is the numeric value of rolvast::Club, since the form casts in both directions:
// index 0 is "DR" and index 15 is "PT". Reordering the list without the enum would make the form
// save a different club from the one it shows.
constexpr std::array<std::string_view, 16> kClubs{"DR", "3W", "5W", "3H", "3I", "4I", "5I", "6I",
                                                  "7I", "8I", "9I", "PW", "GW", "SW", "LW", "PT"};
// Index 1 must stay "Physical", because config() compares the chosen index with 1.
constexpr std::array<std::string_view, 2> kCurves{"Arcade", "Physical"};

// Built on the first call and kept for the rest of the run. Defaults are read from the members'
// own initial values, so the field table doesn't repeat them.
const Config& default_settings() {
  static const Config settings{};
  return settings;
}

}  // namespace

std::span<const TrackballField> trackball_fields() { return kFields; }

// Returns a pointer into the constant table, which stays valid for the whole run, or null for an
// unknown key.
const TrackballField* trackball_field(std::string_view key) {
  for (const auto& f : kFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

double trackball_default(const TrackballField& field) { return field.read(default_settings()); }
std::string trackball_default_text(const TrackballField& field) { return shortest_number(trackball_default(field)); }

std::span<const std::string_view> trackball_clubs() { return kClubs; }
// An index past the list, 16 or more, gives empty text instead of reading outside the array.
std::string_view trackball_club_text(std::uint8_t index) { return index < kClubs.size() ? kClubs[index] : ""; }
std::span<const std::string_view> trackball_curves() { return kCurves; }

// A blank form starts from the driver settings of a new section, while an emptied field falls back
// to default_settings().
TrackballForm::TrackballForm() : TrackballForm(config::devices::TrackballSection::new_section().driver) {}

TrackballForm::TrackballForm(const rolvast::config::Config& settings)
    : device_text(settings.device_text.value_or("")),
      curve(static_cast<std::uint8_t>(settings.tuning.curve_sense)),
      mirror(settings.tuning.mirror_for_left_hand),
      start_club(static_cast<std::uint8_t>(settings.club)),
      base_(settings) {
  // Formatted with shortest_number, the same function config() uses to decide whether a text was
  // edited. Using another format here would make untouched fields look changed.
  for (const auto& f : kFields) texts.emplace(std::string(f.key), shortest_number(f.read(settings)));
}

// The view points into texts, so it holds until that entry is changed or removed. A field without
// an entry reads as empty, which value() takes as a request for the default.
std::string_view TrackballForm::typed(const TrackballField& field) const {
  const auto found = texts.find(field.key);
  return found == texts.end() ? std::string_view{} : std::string_view(found->second);
}

// Yields the number to store or a short reason why there is none. Empty or blank text is not an
// error but means the default.
std::expected<double, std::string> TrackballForm::value(const TrackballField& field, std::string_view text) {
  const auto t = trim(text);
  if (t.empty()) return trackball_default(field);
  const auto v = read_decimal(t);
  if (!v || !std::isfinite(*v)) return std::unexpected(std::string("not a number"));
  // A whole field refuses both fractions and values outside its limits, with the same message: 2.5
  // fails for its fraction, and 3000000000 fails as a report limit because it exceeds 2147483647.
  // What passes therefore reaches the writer without being clamped or cut.
  if (field.whole && (*v != std::trunc(*v) || *v < field.low || *v > field.high)) {
    return std::unexpected(std::string("not a whole number"));
  }
  return *v;
}

// Stops at the first bad field in table order and puts its key in front of the reason, as in "cpi:
// not a number". No value means that every field can be read.
std::optional<std::string> TrackballForm::unparsable() const {
  for (const auto& f : kFields) {
    const auto v = value(f, typed(f));
    if (!v) return std::string(f.key) + ": " + v.error();
  }
  return std::nullopt;
}

// Does not fail on bad text; the field then keeps its value from base_. A caller that must refuse
// such input has to ask unparsable() first.
rolvast::config::Config TrackballForm::config() const {
  Config c = base_;
  const auto typed_device = trim(device_text);
  // Both sides are trimmed, so adding or removing outer blanks does not count as an edit and the
  // stored text stays as it was.
  if (typed_device != trim(base_.device_text.value_or(""))) {
    // Clearing the text removes the setting instead of storing an empty string.
    c.device_text = typed_device.empty() ? std::nullopt : std::optional<std::string>(std::string(typed_device));
  }
  // Any index other than 1 becomes Arcade.
  c.tuning.curve_sense = curve == 1 ? rolvast::config::CurveSense::Physical : rolvast::config::CurveSense::Arcade;
  c.tuning.mirror_for_left_hand = mirror;
  // An index outside the club list leaves the club from base_ in place.
  if (start_club < kClubs.size()) c.club = static_cast<rolvast::Club>(start_club);
  for (const auto& f : kFields) {
    const auto t = trim(typed(f));
    // Skipping unedited text keeps the stored number exactly, without a trip through its printed
    // form. An emptied field differs from that text, so it goes on to the next line and is written
    // with its default.
    if (t == shortest_number(f.read(base_))) continue;
    if (const auto v = value(f, t)) f.write(c, *v);
  }
  return c;
}

}  // namespace brivane::ui::settings
