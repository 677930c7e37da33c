/*
 * Checks parts of a settings document and reports the first problem as text, where an empty
 * optional means no objection. Sections are visited in a fixed order, so one document gives the
 * same message each time. The two bind checks compare a proposed address with the current settings
 * first and then go through listen_reason, which sets aside the sockets the hub would give up,
 * looks in the kernel's tables where needed and calls the ListenTest it was handed. listen_refusal
 * has the shape of such a test and makes a real bind.
 */
#include "brivane/config/rules_checks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <span>
#include <vector>

#include "brivane/config/impact_lead.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/sections_common.hpp"
#include "brivane/loose.hpp"
#include "skelder/numconv.hpp"

namespace brivane::config::rules {

namespace {

// The order here decides which message comes out when several kinds have an error: one in mevo
// hides one in r10. `previous` is handed on to each step, null when there are no earlier settings
// to compare with.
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

// Sorts only the rows it has just added, from `first` on, so the kinds appended earlier keep their
// place and the result does not hang on the map's iteration order.
template <class S>
void append_rows(std::vector<LaunchMonitorLead>& out, std::string_view kind, const KindMap<S>& sections) {
  const auto first = out.size();
  for (const auto& [id, section] : sections) out.push_back({std::string(kind), id, section.impact_lead_s});
  // Ids are unique within a map, so the byte order is total.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
            [](const LaunchMonitorLead& a, const LaunchMonitorLead& b) { return a.id < b.id; });
}

// Folds only A to Z, whatever the locale; bytes of multi-byte UTF-8 characters must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Digits with one optional leading "+", within 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  // std::from_chars accepts no leading plus, so it is removed here. Only one goes: "++5" still has
  // a plus left and fails the digit check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value too large for 32 bits, such as 4294967296, passes the digit check and is turned away
  // by `ec`.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal number: sign, digits, fraction, exponent.
std::optional<double> read_rate(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this, "+-60" would lose its plus and go on to be read as -60.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = skelder::num::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be consumed, so "60fps" is refused rather than read as 60.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes WIDTHxHEIGHT@FPS apart. For "1280x720@120" the "@" is at 8, the size is "1280x720", the
// separator is at 4, and the parts are 1280, 720 and 120. Each part is trimmed by itself, so "1280
// x 720 @ 59.94" is accepted as well.
bool reads_as_exact_mode(std::string_view t) {
  const auto at = t.find('@');
  if (at == std::string_view::npos) return false;
  const auto size = t.substr(0, at);
  const auto rate = records::trim_white(t.substr(at + 1));
  // The first of "x", "X" and "\u00d7" (two bytes in UTF-8).
  auto sep = size.find_first_of("xX");
  std::size_t sep_len = 1;
  // npos is the largest value, so `times < sep` also holds when there is no "x" or "X" at all. The
  // length of 2 makes the height start after both bytes of the sign.
  if (const auto times = size.find("\xC3\x97"); times != std::string_view::npos && times < sep) {
    sep = times;
    sep_len = 2;
  }
  if (sep == std::string_view::npos) return false;
  const auto width = read_u32(records::trim_white(size.substr(0, sep)));
  const auto height = read_u32(records::trim_white(size.substr(sep + sep_len)));
  const auto fps = read_rate(rate);
  // Zero width, height or rate is refused, and isfinite keeps out an infinity, which would pass
  // the comparison with 0.
  return width && height && fps && *width > 0 && *height > 0 && std::isfinite(*fps) && *fps > 0;
}

}  // namespace

std::optional<std::string> device_error(const BrivaneConfig& settings) { return walk_devices(settings, nullptr); }

std::optional<std::string> changed_device_error(const BrivaneConfig& settings, const BrivaneConfig& previous) {
  return walk_devices(settings, &previous);
}

// Trimming serves only the comparison; the message quotes the text as it was given.
std::optional<std::string> video_mode_error(std::string_view text) {
  const auto t = records::trim_white(text);
  if (ascii_iequals(t, "auto") || reads_as_exact_mode(t)) return std::nullopt;
  std::string error = "invalid argument: video mode `";
  error.append(text).append("`: expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120");
  return error;
}

// Sorting pointers by id makes the reported camera the same whatever order the map iterates in,
// without copying sections. The pointers stay good because the settings are not changed here.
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

// Rows are grouped by kind in the order below and sorted by id within a kind. Trackball,
// openconnect_client and pureplay add no rows, so the two functions that walk this list find
// nothing for them.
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

// Splits at the first point only, so an id may contain points itself: "r10.a.b" looks for kind
// "r10" and id "a.b". A key with no point or no matching row gives an empty result.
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

// Makes a real bind as a probe. The listener is local to this call and is not handed to the
// caller, so success means only that the address could be taken at that moment.
std::optional<std::string> listen_refusal(const skelder::net::SocketAddr& addr) {
  auto listener = skelder::net::TcpListener::bind(addr, 1);
  if (listener) return std::nullopt;
  return listener.error().message();
}

namespace {

// An address as IPv4 where it is one (an IPv4-mapped IPv6 address too).
struct Key {
  bool v4;
  // A view into the address given to key_of, so a Key must not outlive that address.
  std::span<const std::uint8_t> ip;
};

Key key_of(const skelder::net::SocketAddr& x) {
  const auto ip = x.ip();
  constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (x.is_v6() && std::ranges::equal(ip.first(12), kMapped)) return Key{true, ip.last(4)};
  return Key{x.is_v4(), ip};
}

bool is_any(const Key& k) { return std::ranges::all_of(k.ip, [](std::uint8_t byte) { return byte == 0; }); }

bool same_address(const skelder::net::SocketAddr& a, const skelder::net::SocketAddr& b) {
  const Key ka = key_of(a);
  const Key kb = key_of(b);
  return a.port() == b.port() && ka.v4 == kb.v4 && std::ranges::equal(ka.ip, kb.ip);
}

bool shares_port(const skelder::net::SocketAddr& a, const skelder::net::SocketAddr& b) {
  if (a.port() != b.port()) return false;
  const Key ka = key_of(a);
  const Key kb = key_of(b);
  // The unspecified address takes the port on every address of its family,
  // and "::" on the IPv4 addresses too.
  const auto covers = [&](const Key& wide, const Key& other) { return is_any(wide) && (wide.v4 == other.v4 || !wide.v4); };
  if (covers(ka, kb) || covers(kb, ka)) return true;
  return ka.v4 == kb.v4 && std::ranges::equal(ka.ip, kb.ip);
}

// The TCP sockets listening on `port` in this computer's (this network
// namespace's) socket tables, read from /proc/net/tcp and /proc/net/tcp6:
// the local address is written as the kernel holds it, each 32-bit word in
// hex, in the machine's byte order.
std::vector<skelder::net::SocketAddr> listeners_on(std::uint16_t port) {
  std::vector<skelder::net::SocketAddr> out;
  for (const bool v6 : {false, true}) {
    // A table that can't be opened yields no lines and so adds no listeners; it is not reported as
    // an error.
    std::ifstream table(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      if (!(fields >> slot >> local >> remote >> state) || state != "0A") continue;  // 0A: listening
      const auto colon = local.find(':');
      const std::size_t words = v6 ? 4 : 1;
      // Eight hex digits per word come before the colon: 8 for IPv4, 32 for IPv6. In
      // "0100007F:16F8" the colon is at 8 and the port is 0x16F8, which is 5880. The length check
      // also keeps the fixed-width reads below inside the text.
      if (colon != words * 8) continue;
      unsigned at_port = 0;
      if (std::from_chars(local.data() + colon + 1, local.data() + local.size(), at_port, 16).ec != std::errc{} ||
          at_port != port) {
        continue;
      }
      std::array<std::uint8_t, 16> ip{};
      bool read = true;
      for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        read = read && std::from_chars(local.data() + w * 8, local.data() + w * 8 + 8, word, 16).ec == std::errc{};
        // Copying the word's memory undoes the kernel's formatting in the machine's own byte
        // order: on a little-endian machine "0100007F" becomes the bytes 127, 0, 0, 1.
        std::memcpy(ip.data() + w * 4, &word, 4);
      }
      if (!read) continue;
      out.push_back(v6 ? skelder::net::SocketAddr::v6(ip, port)
                       : skelder::net::SocketAddr::v4({ip[0], ip[1], ip[2], ip[3]}, port));
    }
  }
  return out;
}

// Whether this computer lets the server listen on `addr`, which the hub's
// own sockets on `giving_up` may hold now and give up for it: on a port
// one of them shares, the test is made on port 0 of the address (whether
// the address is this computer's), and for the unspecified address, which
// takes the port on every address, no other socket may listen on the port
// where it would (the hub's own on `giving_up` aside); elsewhere the test
// is made on the port itself.
std::optional<std::string> listen_reason(const skelder::net::SocketAddr& addr,
                                         const std::vector<skelder::net::SocketAddr>& giving_up,
                                         const ListenTest& listen) {
  const bool shared = std::ranges::any_of(giving_up, [&](const auto& held) { return shares_port(held, addr); });
  if (!shared) return listen(addr);
  if (is_any(key_of(addr))) {
    for (const auto& other : listeners_on(addr.port())) {
      if (!shares_port(other, addr)) continue;
      if (std::ranges::any_of(giving_up, [&](const auto& held) { return same_address(held, other); })) continue;
      return std::make_error_code(std::errc::address_in_use).message();
    }
  }
  return listen(addr.with_port(0));
}

}  // namespace

std::optional<std::string> webserver_bind_form_error(std::string_view id, std::string_view bind) {
  if (skelder::net::SocketAddr::parse(bind)) return std::nullopt;
  return "webserver." + std::string(id) + ": bind: must be ip:port, e.g. 127.0.0.1:5880";
}

std::optional<std::string> webserver_bind_error(std::string_view id, const WebserverSection& section,
                                                const BrivaneConfig& current, const ListenTest& listen) {
  const std::string key(id);
  // An unchanged bind passes before anything is parsed or tried, because a running server would
  // already hold the port and make the trial fail.
  if (const auto it = current.webserver.find(key); it != current.webserver.end() && it->second.bind == section.bind) {
    return std::nullopt;
  }
  const auto addr = skelder::net::SocketAddr::parse(section.bind);
  if (!addr) return webserver_bind_form_error(id, section.bind);
  const std::string field = "webserver." + key + ": bind: ";
  if (addr->port() == 0) {
    return field + "must have a port from 1 to 65535; port 0 would pick one at random that no client knows";
  }
  std::vector<skelder::net::SocketAddr> held;
  for (const auto& [other_id, other] : current.webserver) {
    if (const auto at = skelder::net::SocketAddr::parse(other.bind)) held.push_back(*at);
  }
  if (auto reason = listen_reason(*addr, held, listen)) {
    return field + "brivane can't listen on " + section.bind + " on this computer (" + *reason +
           "); saving it would leave the hub with no reachable web server";
  }
  return std::nullopt;
}

std::optional<std::string> openconnect_server_bind_error(std::string_view id,
                                                         const outputs::OpenConnectServerSection& section,
                                                         const BrivaneConfig& current, const ListenTest& listen) {
  if (!section.enabled) return std::nullopt;
  const auto addr = section.driver.addr();
  if (!addr || addr->port() == 0) return std::nullopt;  // the driver settings' own check says why
  const auto& servers = current.openconnect_server;
  if (const auto it = servers.find(std::string(id)); it != servers.end() && it->second.enabled) {
    // Passes only when the current section is enabled at this very address; switching on a
    // disabled server goes through the full check even if its address stays the same.
    if (const auto running = it->second.driver.addr(); running && *running == *addr) return std::nullopt;
  }
  const std::string bind = addr->to_string();
  const std::string field = "openconnect_server." + std::string(id) + ": bind: ";
  for (const auto& [web_id, web] : current.webserver) {
    const auto held = skelder::net::SocketAddr::parse(web.bind);
    if (held && shares_port(*held, *addr)) {
      return field + "the hub's web server listens on " + web.bind + "; pick another port";
    }
  }
  // The Open Connect servers running now give their ports up when they move
  // or stop; two of them on one address is an address clash.
  std::vector<skelder::net::SocketAddr> held;
  for (const auto& [other_id, other] : servers) {
    // A disabled server is not counted as holding a port, so its address must not excuse a socket
    // found there.
    if (!other.enabled) continue;
    if (const auto at = other.driver.addr()) held.push_back(*at);
  }
  if (auto reason = listen_reason(*addr, held, listen)) {
    return field + "brivane can't listen on " + bind + " on this computer (" + *reason + ")";
  }
  return std::nullopt;
}

}  // namespace brivane::config::rules
