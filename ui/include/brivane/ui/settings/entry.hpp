#pragma once
// The form entry of one card of the settings: every value the user types is
// held as text exactly as typed and becomes a number only when the entry is
// checked, when the kind's driver settings are built from it and when it is
// written back into a settings document. A text that still shows the value
// it was loaded with gives back that value exactly.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brivane/ui/settings/trackball.hpp"
#include "dunmere/config.hpp"
#include "morvel/config.hpp"
#include "pennick/config.hpp"
#include "quenby/config.hpp"
#include "rolvast/config.hpp"
#include "skelder/json.hpp"
#include "skelder/mock_config.hpp"
#include "skelder/types.hpp"

namespace brivane::ui::settings {

using skelder::types::Club;

// The result of checking one number text.
struct FieldValue {
  enum class Kind : std::uint8_t { Empty, Valid, Invalid };
  Kind kind = Kind::Empty;
  double value = 0;  // meaningful when Valid

  static FieldValue empty() { return {Kind::Empty, 0}; }
  static FieldValue valid(double v) { return {Kind::Valid, v}; }
  static FieldValue invalid() { return {Kind::Invalid, 0}; }
  bool operator==(const FieldValue&) const = default;
};

// The camera card's texts.
struct CameraFields {
  std::string camera;
  std::string mode = "auto";
  std::string latency_s;
  std::string yaw_deg;
  std::string pitch_deg;
  std::optional<std::string> camera_name;
  std::uint16_t rotation_deg = 0;
  std::uint8_t position = 1;  // index of the camera position: golfer front
  bool operator==(const CameraFields&) const = default;
};

// The entry of a device card: one record for every device kind, each kind
// using its own fields and leaving the others at their blank values.
struct DeviceFormEntry {
  std::string id;
  std::string kind;
  std::string name;
  bool enabled = true;
  bool edited = false;
  std::string address;
  std::string tee_height = "1.5";
  std::string tee_height_unit = "inches";
  std::string range = "8";
  std::string range_unit = "feet";
  std::string surface_height = "0";
  std::string surface_height_unit = "inches";
  std::string track_pct = "80";
  std::string launch_only_spin = "100";
  bool use_estimated = false;
  std::uint8_t environment = 0;
  std::uint8_t camera_mode = 0;
  std::uint8_t spin_source = 0;
  std::uint8_t ball_type = 0;
  morvel::config::Config saved_mevo{};
  std::string impact_lead_s;
  std::string aim_offset_deg;
  quenby::config::Config saved_square{};
  std::map<Club, std::string> dot_bottom_mm;
  bool discard_non_putting_zero_spin = true;
  skelder::mock::MockConfig mock{};
  std::uint8_t shots = 0;
  CameraFields camera;
  std::optional<TrackballForm> trackball;
  std::optional<skelder::json::Value> saved_driver_json;

  static DeviceFormEntry blank(std::string id, std::string kind);

  bool is_r10() const { return kind == "r10"; }
  bool is_camera() const { return kind == "camera"; }
  bool is_square() const { return kind == "square"; }
  bool is_trackball() const { return kind == "trackball"; }
  bool has_ip_address() const { return kind == "exputt"; }
  bool has_ble_address() const { return kind == "square"; }
  bool has_mevo_tuning() const { return kind == "mevo"; }
  bool has_network_address() const { return kind == "mevo"; }
  bool has_bind_address() const { return kind == "openconnect_server"; }
  bool has_pureplay_address() const { return kind == "pureplay_accessory"; }
  bool is_launch_monitor() const { return kind != "camera"; }
  bool has_camera_timing() const;

  // The entry's trackball form, made from the defaults on first use.
  TrackballForm& trackball_form();

  morvel::config::Config mevo_config() const;
  dunmere::config::Config r10_config() const;
  pennick::config::Config exputt_config() const;
  quenby::config::Config square_config() const;
  rolvast::config::Config trackball_config() const;

  // "<settings key>: not a number" for the first number text that does not read.
  std::optional<std::string> unparsable() const;
  // That message, else the refusal of the kind's driver check.
  std::optional<std::string> driver_error() const;
  // The driver settings the entry gives, as JSON, for the kinds whose
  // loaded settings are kept to compare with; none for the other kinds.
  std::optional<skelder::json::Value> driver_json() const;

  bool operator==(const DeviceFormEntry&) const = default;
};

// The entry of a software card: pureplay, webserver, random_club,
// openconnect_client.
struct SoftwareEntry {
  std::string id;
  std::string kind;
  std::string name;
  std::string address;
  std::string full_monitor;
  std::string chipping_monitor;
  std::string putting_monitor;
  std::vector<Club> chipping_clubs;
  std::vector<Club> putting_clubs;
  bool enabled = true;
  bool edited = false;
  bool operator==(const SoftwareEntry&) const = default;
};

// One card's form entry.
struct ActorFormEntry {
  std::variant<DeviceFormEntry, SoftwareEntry> value;

  ActorFormEntry() = default;
  ActorFormEntry(DeviceFormEntry e) : value(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  ActorFormEntry(SoftwareEntry e) : value(std::move(e)) {}    // NOLINT(google-explicit-constructor)

  const DeviceFormEntry* device() const { return std::get_if<DeviceFormEntry>(&value); }
  DeviceFormEntry* device() { return std::get_if<DeviceFormEntry>(&value); }
  const SoftwareEntry* software() const { return std::get_if<SoftwareEntry>(&value); }
  SoftwareEntry* software() { return std::get_if<SoftwareEntry>(&value); }

  const std::string& id() const;
  const std::string& kind() const;
  const std::string& name() const;
  bool enabled() const;
  void set_enabled(bool on);
  bool edited() const;
  void set_edited(bool on);
  // The kind, a dot and the id: "mevo.0".
  std::string card_key() const;
  // The kind's display label.
  std::string_view type_label() const;

  bool operator==(const ActorFormEntry&) const = default;
};

// --- Checks and number texts ---------------------------------------------------

// Reads a decimal number (white space trimmed; inf and nan read too; a
// comma in place of the point, as a comma locale's decimal pad types it);
// none when the text is no number.
std::optional<double> read_decimal(std::string_view text);
// Reads an unsigned 32-bit whole number ("+" allowed, trimmed).
std::optional<std::uint32_t> read_whole(std::string_view text);
// Whether the text is a number written with a fraction ("12.5", "2,5",
// "12.0"): what a whole-number field refuses for that reason.
bool has_fraction(std::string_view text);

FieldValue angle_value(std::string_view text);
FieldValue latency_value(std::string_view text);
FieldValue impact_lead_value(std::string_view text);
// (ok, value): (true, 100) for an empty text.
std::pair<bool, double> launch_only_spin_value(std::string_view text);
bool is_valid_impact_mm(std::string_view text);
bool video_mode_valid(std::string_view text);
bool is_ble_address(std::string_view text);

// Four decimals, then trailing zeros and a trailing point removed.
std::string format_distance_value(double value);
// The shortest decimal text that reads back to the number.
std::string shortest_number(double value);
// "ft", "yd", "m", "cm", else "in".
std::string_view unit_suffix(std::string_view unit_name);
// The unit name of a distance unit, and the unit of a name (inches for any
// name that is none of the six).
std::string_view unit_name(skelder::units::DistanceUnit unit);
skelder::units::DistanceUnit unit_of_name(std::string_view name);

// Whether the dashboard may switch a card of this kind off.
bool switchable(std::string_view kind);

}  // namespace brivane::ui::settings
