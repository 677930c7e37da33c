#pragma once
// The checks that accept or refuse a settings document, and the impact
// leads that its launch-monitor cards configure. Each check gives the first
// message it finds, or none; none changes the document.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::config::rules {

// The first refused driver setting of the device cards, turned-off cards
// included: the kinds mevo, mock_monitor, r10, square, exputt, trackball in
// this order, each kind's sections in index order of their ids
// ("mevo.0: track_pct: must be 0 to 100").
std::optional<std::string> device_error(const BrivaneConfig& settings);

// The same walk, but a section whose driver settings equal those of the
// section of the same kind and id in `previous` passes unchecked: a posted
// document is refused only for a value the post itself changed.
std::optional<std::string> changed_device_error(const BrivaneConfig& settings, const BrivaneConfig& previous);

// The first message of the camera sections, turned-off ones included, in
// byte order of their section ids (camera.10 before camera.2).
std::optional<std::string> camera_error(const BrivaneConfig& settings);

// One launch-monitor card and the impact lead it configures.
struct LaunchMonitorLead {
  std::string kind;
  std::string id;
  std::optional<double> impact_lead_s;
  bool operator==(const LaunchMonitorLead&) const = default;
};

// One row per section of mevo, r10, square, exputt, mock_monitor,
// openconnect_server and pureplay_accessory (in this kind order; turned-off
// sections included), each kind's rows in byte order of their section ids.
// Trackball cards and the simulator outputs have no row.
std::vector<LaunchMonitorLead> launch_monitor_leads(const BrivaneConfig& settings);

// The first invalid configured lead over launch_monitor_leads, as
// "<kind>.<id>: impact_lead_s <lead> is outside 0 to 5 s"; none when all are
// unset or valid.
std::optional<std::string> impact_lead_error(const BrivaneConfig& settings);

// The lead configured for the card with this key ("r10.0"), as stored,
// valid or not; none for an unset lead, a key without a point, a card that
// does not exist and any card without a lead row (trackball among them).
std::optional<double> configured_impact_lead_s(const BrivaneConfig& settings, std::string_view card_key);

}  // namespace brivane::config::rules
