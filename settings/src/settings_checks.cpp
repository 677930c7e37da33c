#include "brivane/config/rules_checks.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "brivane/config/impact_lead.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/sections_common.hpp"
#include "brivane/loose.hpp"
#include "skelder/numconv.hpp"

namespace brivane::config::rules {

namespace {

std::optional<std::string> walk_devices(const BrivaneConfig& s, const BrivaneConfig* previous) {
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::mevo, "mevo")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::mock_monitor, "mock_monitor")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::r10, "r10")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::square, "square")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::exputt, "exputt")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::trackball, "trackball")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::openconnect_server, "openconnect_server")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::openconnect_client, "openconnect_client")) return e;
  if (auto e = first_driver_error(s, previous, &BrivaneConfig::pureplay, "pureplay")) return e;
  return first_driver_error(s, previous, &BrivaneConfig::pureplay_accessory, "pureplay_accessory");
}

template <class S>
void append_rows(std::vector<LaunchMonitorLead>& out, std::string_view kind, const KindMap<S>& sections) {
  const auto first = out.size();
  for (const auto& [id, section] : sections) out.push_back({std::string(kind), id, section.impact_lead_s});
  // Ids are unique within a map, so the byte order is total.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
            [](const LaunchMonitorLead& a, const LaunchMonitorLead& b) { return a.id < b.id; });
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Digits with one optional leading "+", within 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal number: sign, digits, fraction, exponent.
std::optional<double> read_rate(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = skelder::num::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool reads_as_exact_mode(std::string_view t) {
  const auto at = t.find('@');
  if (at == std::string_view::npos) return false;
  const auto size = t.substr(0, at);
  const auto rate = records::trim_white(t.substr(at + 1));
  // The first of "x", "X" and "\u00d7" (two bytes in UTF-8).
  auto sep = size.find_first_of("xX");
  std::size_t sep_len = 1;
  if (const auto times = size.find("\xC3\x97"); times != std::string_view::npos && times < sep) {
    sep = times;
    sep_len = 2;
  }
  if (sep == std::string_view::npos) return false;
  const auto width = read_u32(records::trim_white(size.substr(0, sep)));
  const auto height = read_u32(records::trim_white(size.substr(sep + sep_len)));
  const auto fps = read_rate(rate);
  return width && height && fps && *width > 0 && *height > 0 && std::isfinite(*fps) && *fps > 0;
}

}  // namespace

std::optional<std::string> device_error(const BrivaneConfig& settings) { return walk_devices(settings, nullptr); }

std::optional<std::string> changed_device_error(const BrivaneConfig& settings, const BrivaneConfig& previous) {
  return walk_devices(settings, &previous);
}

std::optional<std::string> video_mode_error(std::string_view text) {
  const auto t = records::trim_white(text);
  if (ascii_iequals(t, "auto") || reads_as_exact_mode(t)) return std::nullopt;
  std::string error = "invalid argument: video mode `";
  error.append(text).append("`: expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120");
  return error;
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

std::optional<std::string> listen_refusal(const skelder::net::SocketAddr& addr) {
  auto listener = skelder::net::TcpListener::bind(addr, 1);
  if (listener) return std::nullopt;
  return listener.error().message();
}

std::optional<std::string> webserver_bind_error(std::string_view id, const WebserverSection& section,
                                                const BrivaneConfig& current, const ListenTest& listen) {
  const std::string key(id);
  if (const auto it = current.webserver.find(key); it != current.webserver.end() && it->second.bind == section.bind) {
    return std::nullopt;
  }
  const std::string field = "webserver." + key + ": bind: ";
  const auto addr = skelder::net::SocketAddr::parse(section.bind);
  if (!addr) return field + "must be ip:port, e.g. 127.0.0.1:5880";
  if (addr->port() == 0) {
    return field + "must have a port from 1 to 65535; port 0 would pick one at random that no client knows";
  }
  auto probe = *addr;
  for (const auto& [other_id, other] : current.webserver) {
    const auto held = skelder::net::SocketAddr::parse(other.bind);
    if (held && held->port() == addr->port()) probe = addr->with_port(0);
  }
  if (auto reason = listen(probe)) {
    return field + "brivane can't listen on " + section.bind + " on this computer (" + *reason +
           "); saving it would leave the hub with no reachable web server";
  }
  return std::nullopt;
}

}  // namespace brivane::config::rules
