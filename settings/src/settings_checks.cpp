#include "brivane/config/rules_checks.hpp"

#include <algorithm>

#include "brivane/config/impact_lead.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/sections_common.hpp"

namespace brivane::config::rules {

namespace {

std::optional<std::string> walk_devices(const BrivaneConfig& s, const BrivaneConfig* previous) {
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::mevo, "mevo")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::mock_monitor, "mock_monitor")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::r10, "r10")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::square, "square")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::exputt, "exputt")) return e;
  return first_driver_error(s, previous, &BrivaneConfig::trackball, "trackball");
}

template <class S>
void append_rows(std::vector<LaunchMonitorLead>& out, std::string_view kind, const KindMap<S>& sections) {
  const auto first = out.size();
  for (const auto& [id, section] : sections) out.push_back({std::string(kind), id, section.impact_lead_s});
  // Ids are unique within a map, so the byte order is total.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
            [](const LaunchMonitorLead& a, const LaunchMonitorLead& b) { return a.id < b.id; });
}

}  // namespace

std::optional<std::string> device_error(const BrivaneConfig& settings) { return walk_devices(settings, nullptr); }

std::optional<std::string> changed_device_error(const BrivaneConfig& settings, const BrivaneConfig& previous) {
  return walk_devices(settings, &previous);
}

std::optional<std::string> camera_error(const BrivaneConfig& settings) {
  std::vector<const KindMap<CameraSection>::value_type*> entries;
  entries.reserve(settings.camera.size());
  for (const auto& entry : settings.camera) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : entries) {
    if (auto e = entry->second.error("camera." + entry->first)) return e;
  }
  return std::nullopt;
}

std::vector<LaunchMonitorLead> launch_monitor_leads(const BrivaneConfig& s) {
  std::vector<LaunchMonitorLead> rows;
  append_rows(rows, "mevo", s.mevo);
  append_rows(rows, "r10", s.r10);
  append_rows(rows, "square", s.square);
  append_rows(rows, "exputt", s.exputt);
  append_rows(rows, "mock_monitor", s.mock_monitor);
  append_rows(rows, "openconnect_server", s.openconnect_server);
  append_rows(rows, "pureplay_accessory", s.pureplay_accessory);
  return rows;
}

std::optional<std::string> impact_lead_error(const BrivaneConfig& settings) {
  for (const auto& row : launch_monitor_leads(settings)) {
    if (auto e = impact_lead::impact_lead_error(row.kind + "." + row.id, row.impact_lead_s)) return e;
  }
  return std::nullopt;
}

std::optional<double> configured_impact_lead_s(const BrivaneConfig& settings, std::string_view card_key) {
  const auto point = card_key.find('.');
  if (point == std::string_view::npos) return std::nullopt;
  const auto kind = card_key.substr(0, point);
  const auto id = card_key.substr(point + 1);
  for (const auto& row : launch_monitor_leads(settings)) {
    if (row.kind == kind && row.id == id) return row.impact_lead_s;
  }
  return std::nullopt;
}

}  // namespace brivane::config::rules
