/*
 * Builds new device card sections, checks the Mevo launch-only spin setting and converts trackball
 * cards between their stored table and their in-memory section. A trackball document is read as a
 * table and passed through from_table, to_table makes the table again, and driver_settings builds
 * the record handed to the driver. The spin functions share one range test, so the value used, the
 * warning and the error agree on what is valid.
 */
#include <cmath>

#include "brivane/config/devices.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::config::devices {

namespace {

std::string number(double v) { return skelder::textfmt::format_plain(v); }

std::optional<std::string> copy_of(const std::optional<std::string>& s) { return s; }

}  // namespace

MevoSection MevoSection::new_section() {
  MevoSection s;
  s.name = "Mevo WiFi";
  s.driver = morvel::config::Config::example();
  return s;
}

bool MevoSection::launch_only_spin_valid(double value) {
  return std::isfinite(value) && value >= 0.0 && value <= kLaunchOnlySpinMax;
}

// An out-of-range value is replaced by 0 here without changing the section: a stored -5 yields
// 0.0, while the warning and the error still see -5.
double MevoSection::launch_only_spin_rpm_per_mph(const MevoSection& section) {
  return launch_only_spin_valid(section.launch_only_spin) ? section.launch_only_spin : 0.0;
}

std::optional<std::string> launch_only_spin_warning(std::string_view card_key, const MevoSection& section) {
  if (MevoSection::launch_only_spin_valid(section.launch_only_spin)) return std::nullopt;
  return "device '" + std::string(card_key) + "': invalid launch_only_spin " + number(section.launch_only_spin) +
         " (must be 0 to " + number(kLaunchOnlySpinMax) + "), using 0 (off)";
}

std::optional<std::string> launch_only_spin_error(std::string_view id, const MevoSection& section) {
  if (MevoSection::launch_only_spin_valid(section.launch_only_spin)) return std::nullopt;
  return "mevo." + std::string(id) + ": launch_only_spin must be 0 to " + number(kLaunchOnlySpinMax) +
         " rpm per mph, not " + number(section.launch_only_spin);
}

R10Section R10Section::new_section() {
  R10Section s;
  s.name = "Garmin R10";
  return s;
}

SquareSection SquareSection::new_section() {
  SquareSection s;
  s.name = "Square Golf Omni";
  return s;
}

ExPuttSection ExPuttSection::new_section() {
  ExPuttSection s;
  s.name = "ExPutt";
  return s;
}

TrackballSection TrackballSection::new_section() {
  TrackballSection s;
  s.name = "Trackball";
  return s;
}

// Whatever hand and grab the table holds are overwritten, so a section fresh from a document has
// the right hand and no grab.
TrackballSection from_table(TrackballTable table) {
  TrackballSection s;
  s.name = std::move(table.name);
  s.enabled = table.enabled;
  s.actor_id = std::move(table.actor_id);
  s.driver = std::move(table.driver);
  s.driver.hand = rolvast::Hand::Right;
  s.driver.detector.grab = false;
  return s;
}

// The section's own hand is not carried into the table: a section switched to the left hand in
// memory is still written as right, and reads back as right.
TrackballTable to_table(const TrackballSection& section) {
  TrackballTable t;
  t.name = section.name;
  t.enabled = section.enabled;
  t.actor_id = section.actor_id;
  t.driver = section.driver;
  t.driver.hand = rolvast::Hand::Right;
  t.driver.detector.grab = true;
  return t;
}

std::optional<std::string> card_address(const MevoSection& s) { return copy_of(s.driver.address); }
std::optional<std::string> card_address(const SquareSection& s) { return copy_of(s.driver.address); }
std::optional<std::string> card_address(const ExPuttSection& s) { return copy_of(s.driver.address); }
// For a trackball the address is its device text, not a network address.
std::optional<std::string> card_address(const TrackballSection& s) { return copy_of(s.driver.device_text); }

}  // namespace brivane::config::devices

namespace brivane::config {

// Starts from a default driver record and copies chosen fields, so a driver field not listed here
// stays at its default whatever the section holds. Unlike to_table, this passes on the section's
// current hand.
rolvast::config::Config DeviceSection<devices::TrackballSection>::driver_settings(const devices::TrackballSection& s) {
  rolvast::config::Config out;
  out.device_text = s.driver.device_text;
  out.tuning = s.driver.tuning;
  out.detector.cpi = s.driver.detector.cpi;
  out.detector.thresholds = s.driver.detector.thresholds;
  out.detector.report_limit = s.driver.detector.report_limit;
  out.hand = s.driver.hand;
  out.club = s.driver.club;
  out.detector.grab = false;
  return out;
}

}  // namespace brivane::config

namespace brivane::config {

template struct ReadInOneUnit<devices::MevoSection>;
template struct ReadInOneUnit<devices::R10Section>;
template struct ReadInOneUnit<devices::SquareSection>;
template struct ReadInOneUnit<devices::ExPuttSection>;
template struct ReadInOneUnit<devices::MockMonitorSection>;

// Trackball sections need this reader of their own because their document form is TrackballTable;
// a read error is passed on before any conversion.
DocResult<devices::TrackballSection> DocumentReader<devices::TrackballSection>::read(const BufferedValue& v, Road road) {
  auto table = detail::read_any<devices::TrackballTable>(v, road);
  if (!table) return std::unexpected(std::move(table.error()));
  return devices::from_table(std::move(*table));
}

}  // namespace brivane::config
