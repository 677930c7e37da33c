/*
 * Turns the texts typed on the device cards into numbers, driver configs and JSON, and decides
 * which texts are acceptable. Number parsing goes through read_decimal(), and the field checks add
 * their own range tests to it. The config builders for mevo and square start from the saved
 * config, so a setting without a field on the card survives, while those for r10 and exputt start
 * from a default one. driver_error() and driver_json() choose the builder by the entry's kind, and
 * ActorFormEntry passes calls on to whichever entry its variant holds.
 */
#include "brivane/ui/settings/entry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "brivane/config/camera.hpp"
#include "brivane/ui/settings/cards.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/impact_lead.hpp"
#include "brivane/loose.hpp"
#include "brivane/ui/text.hpp"
#include "harlen/camera.hpp"
#include "skelder/codec.hpp"
#include "skelder/numconv.hpp"

namespace brivane::ui::settings {
namespace {

using skelder::units::Distance;
using skelder::units::DistanceUnit;

// Folds only A to Z, so the locale plays no part and bytes of non-ASCII characters must match
// exactly.
bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Blank text comes back as Empty rather than Invalid, which lets callers accept a field left
// unfilled. The range test can be handed infinity or NaN, since read_decimal() accepts those
// words, so it has to refuse them itself where they are unwanted.
FieldValue checked(std::string_view text, bool (*ok)(double)) {
  const auto t = trim(text);
  if (t.empty()) return FieldValue::empty();
  const auto v = read_decimal(t);
  if (!v || !ok(*v)) return FieldValue::invalid();
  return FieldValue::valid(*v);
}

// `text` split at `sep` gives exactly `lengths.size()` groups of hexadecimal
// digits of those lengths.
bool hex_groups(std::string_view text, char sep, std::initializer_list<std::size_t> lengths) {
  std::size_t at = 0;
  std::size_t group = 0;
  for (std::size_t len : lengths) {
    if (group > 0) {
      if (at >= text.size() || text[at] != sep) return false;
      ++at;
    }
    // `at` never exceeds text.size() here, so the unsigned subtraction cannot wrap.
    if (text.size() - at < len) return false;
    for (std::size_t i = 0; i < len; ++i) {
      const char c = text[at + i];
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) return false;
    }
    at += len;
    ++group;
  }
  // Text left after the last group fails as well, so seven colon pairs do not pass as six.
  return at == text.size();
}

// A Mevo distance from its texts: the loaded value while the texts still
// show it (or the default shown in its place), else the typed number.
std::optional<Distance> form_distance(const std::optional<Distance>& loaded, Distance fallback, std::string_view text,
                                      std::string_view unit) {
  const auto t = trim(text);
  const Distance shown = loaded.value_or(fallback);
  // Comparing the shown text keeps the full precision of an untouched value: 1.23456 shows as
  // 1.2346, and that text gives back 1.23456. When nothing was loaded and the default still shows,
  // the result is nullopt, so the default is not written into the config.
  if (t == format_distance_value(shown.value) && unit == unit_name(shown.unit)) return loaded;
  const auto v = read_decimal(t);
  if (!v) return std::nullopt;
  return records::DistanceExt::from_value_and_unit(*v, unit);
}

// A type with a serialize(w) member writes its fields without the enclosing braces, so these are
// added here; other types are written by their Codec. Parsing the text back gives a value that can
// be compared, or nullopt if the text does not parse.
template <class T>
std::optional<skelder::json::Value> as_json(const T& config) {
  skelder::json::Writer w;
  if constexpr (requires { config.serialize(w); }) {
    w.begin_object();
    config.serialize(w);
    w.end_object();
  } else {
    skelder::json::Codec<T>::write(w, config);
  }
  auto v = skelder::json::parse(w.str());
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace

// --- Texts and checks ----------------------------------------------------------

std::optional<double> read_decimal(std::string_view text) {
  auto t = trim(text);
  if (t.empty()) return std::nullopt;
  // A decimal comma, as the decimal pads of comma locales type it: one
  // comma in a text with no point is the point.
  std::string pointed;
  // "1,5" reads as 1.5 and "1,234" as 1.234. "1,234.5" and "1,2,3" keep their commas, so parsing
  // stops at the first one and the text is refused below.
  if (std::ranges::count(t, ',') == 1 && t.find('.') == std::string_view::npos) {
    pointed.assign(t);
    pointed[pointed.find(',')] = '.';
    // From here on `t` views `pointed`, which therefore has to outlive this block.
    t = pointed;
  }
  std::string_view body = t;
  bool negative = false;
  // Only one sign is taken off: in "+-5" the minus stays in `body` and fails the first-character
  // test below, and a lone "-" leaves `body` empty, which the same test refuses.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (ascii_ieq(body, "inf") || ascii_ieq(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ascii_ieq(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // from_chars takes no leading plus and no leading point-less forms beyond
  // its own grammar: digits with an optional point, an optional exponent.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.')) {
    return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = skelder::num::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // The whole text must be used up, so "12mm" is refused. This comes before the range check so
  // that an overflowing number with trailing letters is refused too, not read as infinite.
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large reads as infinite, too small as zero, as strtod has it.
    v = std::strtod(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// Judges the text and not the value: "3.0" counts although it is whole, while "1e-1" does not,
// having neither point nor comma.
bool has_fraction(std::string_view text) {
  const auto v = read_decimal(text);
  return v && std::isfinite(*v) && text.find_first_of(".,") != std::string_view::npos;
}

// Accepts digits with at most one leading plus, so a minus, a point or an exponent gives nullopt.
// So does overflow: 4294967295 is read, 4294967296 is not.
std::optional<std::uint32_t> read_whole(std::string_view text) {
  auto t = trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

FieldValue angle_value(std::string_view text) {
  return checked(text, [](double v) { return config::camera_angle_valid(v); });
}
FieldValue latency_value(std::string_view text) {
  return checked(text, [](double v) { return config::latency_valid(v); });
}
FieldValue impact_lead_value(std::string_view text) {
  return checked(text, [](double v) { return config::impact_lead::impact_lead_valid(v); });
}

// The flag says whether the text is acceptable. Blank text is, and stands for the default; a
// number out of range comes back with false but keeps its value, and unreadable text gives NaN.
std::pair<bool, double> launch_only_spin_value(std::string_view text) {
  const auto t = trim(text);
  if (t.empty()) return {true, config::devices::kLaunchOnlySpinDefault};
  const auto v = read_decimal(t);
  if (!v) return {false, std::numeric_limits<double>::quiet_NaN()};
  return {config::devices::MevoSection::launch_only_spin_valid(*v), *v};
}

bool is_valid_impact_mm(std::string_view text) {
  const auto t = trim(text);
  if (t.empty()) return true;
  const auto v = read_decimal(t);
  // The finite test is needed because "inf" parses as a number and would pass the comparison with
  // zero.
  return v && std::isfinite(*v) && *v >= 0;
}

bool video_mode_valid(std::string_view text) { return harlen::camera::FormatRequest::from_str(text).has_value(); }

bool is_ble_address(std::string_view text) {
  const auto t = trim(text);
  if (hex_groups(t, ':', {2, 2, 2, 2, 2, 2}) && t != "00:00:00:00:00:00") return true;
  // The 8-4-4-4-12 grouping is that of a UUID.
  if (hex_groups(t, '-', {8, 4, 4, 4, 12})) return true;
  // The advertised name: "SquareGolf" in any case and at least one more
  // character (the eleventh byte must begin one).
  if (t.size() > 10 && ascii_ieq(t.substr(0, 10), "squaregolf")) {
    const auto b = static_cast<unsigned char>(t[10]);
    // A byte of the form 10xxxxxx continues a UTF-8 character and cannot begin one: 0xA9 & 0xC0 is
    // 0x80 and fails, while 'x' (0x78) gives 0x40 and passes.
    return (b & 0xC0) != 0x80;
  }
  return false;
}

// Gives at most four decimals without trailing zeros: 1.5 prints as "1.5000" and becomes "1.5", 8
// becomes "8". form_distance() compares field texts with this result, so fields filled in another
// format would look edited.
std::string format_distance_value(double value) {
  if (!std::isfinite(value)) return shortest_number(value);
  // Room enough for the largest double, which has 309 digits before the point.
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.4f", value);
  std::string s(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
  if (s == "-0") s = "0";
  return s;
}

// The words for non-finite values are ones read_decimal() accepts, so they can be read back.
std::string shortest_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  const auto [end, ec] = skelder::num::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc{} ? std::string(buf, end) : std::string{};
}

std::string_view unit_suffix(std::string_view name) {
  if (name == "feet") return "ft";
  if (name == "yards") return "yd";
  if (name == "meters") return "m";
  if (name == "centimeters") return "cm";
  return "in";
}

std::string_view unit_name(DistanceUnit unit) {
  switch (unit) {
    case DistanceUnit::Feet: return "feet";
    case DistanceUnit::Inches: return "inches";
    case DistanceUnit::Meters: return "meters";
    case DistanceUnit::Centimeters: return "centimeters";
    case DistanceUnit::Yards: return "yards";
    case DistanceUnit::Millimeters: return "millimeters";
  }
  return "inches";
}

// The zero distance is built only to use the same mapping from name to unit as the config
// builders.
DistanceUnit unit_of_name(std::string_view name) {
  return records::DistanceExt::from_value_and_unit(0, name).unit;
}

bool switchable(std::string_view kind) { return kind != "webserver"; }

// --- Device entry --------------------------------------------------------------

DeviceFormEntry DeviceFormEntry::blank(std::string id, std::string kind) {
  DeviceFormEntry e;
  e.id = std::move(id);
  e.kind = std::move(kind);
  return e;
}

bool DeviceFormEntry::has_camera_timing() const {
  // Cameras are ruled out by kind, whatever default the lookup has for them; actor_valid() applies
  // the same condition before it checks the impact lead.
  return kind != "camera" && config::impact_lead::impact_lead_default_s(kind).has_value();
}

// Creates the form on first use. Until then trackball_config() answers with the defaults and
// unparsable() finds nothing wrong.
TrackballForm& DeviceFormEntry::trackball_form() {
  if (!trackball) trackball.emplace();
  return *trackball;
}

// Most fields are written only where the form differs from what it showed for the saved config. A
// setting the saved config lacks thus stays unset while its default is on display: with no
// track_pct saved, the text "80" leaves it unset and "75" sets it.
morvel::config::Config DeviceFormEntry::mevo_config() const {
  using morvel::config::CameraMode;
  using morvel::config::FlightScopeEnvironment;
  using morvel::config::SpinSource;
  const auto& loaded = saved_mevo;
  morvel::config::Config c = loaded;
  const auto typed = trim(address);
  if (typed != trim(loaded.address.value_or(""))) {
    c.address = typed.empty() ? std::nullopt : std::optional<std::string>(std::string(typed));
  }
  c.tee_height = form_distance(loaded.tee_height, Distance::Inches(1.5), tee_height, tee_height_unit);
  c.range = form_distance(loaded.range, Distance::Feet(8), range, range_unit);
  c.surface_height = form_distance(loaded.surface_height, Distance::Inches(0), surface_height, surface_height_unit);
  if (trim(track_pct) != shortest_number(loaded.track_pct.value_or(80))) c.track_pct = read_decimal(track_pct);
  if (ball_type != loaded.ball_type.value_or(1)) c.ball_type = ball_type;
  if (use_estimated != loaded.use_estimated.value_or(false)) c.use_estimated = use_estimated;
  // An unset choice counts as index 0, so picking index 0 when nothing is saved leaves it unset.
  // The clamp below turns an index past the last choice into the last one.
  const auto env_index = loaded.environment ? static_cast<std::uint8_t>(*loaded.environment) : 0;
  if (environment != env_index) c.environment = static_cast<FlightScopeEnvironment>(std::min<std::uint8_t>(environment, 1));
  const auto cam_index = loaded.camera_mode ? static_cast<std::uint8_t>(*loaded.camera_mode) : 0;
  if (camera_mode != cam_index) c.camera_mode = static_cast<CameraMode>(std::min<std::uint8_t>(camera_mode, 2));
  // Written whether or not it changed, unlike the choices above.
  c.spin_source = static_cast<SpinSource>(std::min<std::uint8_t>(spin_source, 2));
  return c;
}

// Text that cannot be read simply leaves its field unset here, so callers that must notice it ask
// unparsable() first.
dunmere::config::Config DeviceFormEntry::r10_config() const {
  dunmere::config::Config c;
  c.aim_offset_deg = read_decimal(aim_offset_deg);
  if (const auto v = read_decimal(range)) c.range = records::DistanceExt::from_value_and_unit(*v, range_unit);
  return c;
}

pennick::config::Config DeviceFormEntry::exputt_config() const {
  pennick::config::Config c;
  const auto t = trim(address);
  if (!t.empty()) c.address = std::string(t);
  return c;
}

quenby::config::Config DeviceFormEntry::square_config() const {
  quenby::config::Config c = saved_square;
  const auto t = trim(address);
  // Set outright, so a blank text clears a saved address.
  c.address = t.empty() ? std::nullopt : std::optional<std::string>(std::string(t));
  for (const auto& [club, text] : dot_bottom_mm) {
    if (const auto v = read_decimal(text)) c.dot_bottom_to_face_center_mm[skelder::types::to_string(club)] = *v;
  }
  c.discard_non_putting_zero_spin = discard_non_putting_zero_spin;
  return c;
}

rolvast::config::Config DeviceFormEntry::trackball_config() const {
  return trackball ? trackball->config() : TrackballForm().config();
}

// Names the first field, in the order listed, whose text is neither blank nor a number, as in
// "range: not a number". Values out of range are left to the driver's own validate().
std::optional<std::string> DeviceFormEntry::unparsable() const {
  auto first = [](std::initializer_list<std::pair<std::string_view, const std::string*>> texts)
      -> std::optional<std::string> {
    for (const auto& [key, text] : texts) {
      const auto t = trim(*text);
      if (!t.empty() && !read_decimal(t)) return std::string(key) + ": not a number";
    }
    return std::nullopt;
  };
  if (kind == "mevo") {
    return first({{"tee_height", &tee_height}, {"range", &range}, {"surface_height", &surface_height},
                  {"track_pct", &track_pct}});
  }
  if (kind == "r10") return first({{"range", &range}, {"aim_offset_deg", &aim_offset_deg}});
  if (kind == "trackball") return trackball ? trackball->unparsable() : std::nullopt;
  return std::nullopt;
}

std::optional<std::string> DeviceFormEntry::driver_error() const {
  // Has to come before the builders, which drop unreadable text: an r10 range of "abc" would
  // otherwise validate as if no range had been given.
  if (auto u = unparsable()) return u;
  auto message = [](const auto& check) -> std::optional<std::string> {
    if (check) return std::nullopt;
    return check.error().to_string();
  };
  if (kind == "r10") return message(r10_config().validate());
  if (kind == "mevo") return message(mevo_config().validate());
  if (kind == "exputt") return message(exputt_config().validate());
  if (kind == "trackball") return message(trackball_config().validate());
  if (kind == "mock_monitor") return message(mock.validate());
  // A square entry ends up here too; its address and dot distances are checked in actor_valid().
  return std::nullopt;
}

// actor_valid() compares this with saved_driver_json to see whether the card's driver settings
// changed. Kinds without a driver config give nullopt.
std::optional<skelder::json::Value> DeviceFormEntry::driver_json() const {
  if (kind == "r10") return as_json(r10_config());
  if (kind == "mevo") return as_json(mevo_config());
  if (kind == "exputt") return as_json(exputt_config());
  if (kind == "square") return as_json(square_config());
  if (kind == "trackball") return as_json(trackball_config());
  if (kind == "mock_monitor") return as_json(mock);
  return std::nullopt;
}

// --- Either entry --------------------------------------------------------------

const std::string& ActorFormEntry::id() const {
  // The explicit return type matters: without it the lambda would return a copy, and the function
  // a reference to a dead temporary.
  return std::visit([](const auto& e) -> const std::string& { return e.id; }, value);
}
const std::string& ActorFormEntry::kind() const {
  return std::visit([](const auto& e) -> const std::string& { return e.kind; }, value);
}
const std::string& ActorFormEntry::name() const {
  return std::visit([](const auto& e) -> const std::string& { return e.name; }, value);
}
bool ActorFormEntry::enabled() const {
  return std::visit([](const auto& e) { return e.enabled; }, value);
}
void ActorFormEntry::set_enabled(bool on) {
  std::visit([on](auto& e) { e.enabled = on; }, value);
}
bool ActorFormEntry::edited() const {
  return std::visit([](const auto& e) { return e.edited; }, value);
}
void ActorFormEntry::set_edited(bool on) {
  std::visit([on](auto& e) { e.edited = on; }, value);
}
// Joins kind and id, as in "mevo.0"; the form finds entries, document sections and save targets by
// this key.
std::string ActorFormEntry::card_key() const { return kind() + "." + id(); }

std::string_view ActorFormEntry::type_label() const { return kind_label(device() != nullptr, kind()); }

}  // namespace brivane::ui::settings
