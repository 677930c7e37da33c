#pragma once
// The hub program: start-up, the headless wait or the dashboard's window,
// and the ordered stop.

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::hub {

// The dashboard's window, run on the main thread once the actors run, given
// the hub's own web address. It returns when the window was closed, or with
// the window system's error when it could not be made.
using WindowMode = std::function<std::expected<void, std::string>(const std::string& base_url)>;

// The address at which the dashboard reaches a web server bound to `bind`:
// "http://" and the socket address as text (IPv6 in brackets), an
// unspecified address (0.0.0.0 or ::) read as 127.0.0.1; nothing when the
// bind is no IP address with a port.
std::optional<std::string> dashboard_base_url(std::string_view bind);
// The same for one web server section of the settings (the first by id);
// nothing when there is none.
std::optional<std::string> dashboard_base_url(const config::BrivaneConfig& settings);

// The first part of every log target of the hub's own code, and of the
// raw-frame audit lines and the WebSocket library.
inline constexpr std::array<std::string_view, 6> kLogTargetRoots{"brivane", "brivane_cameras", "brivane_ui",
                                                                 "skelder",  "audit",           "websocket"};
// Without the log variable: all of the hub's own code at info (the audit
// lines stay off), the WebSocket library at warn.
inline constexpr std::string_view kDefaultLogFilter =
    "brivane=info,brivane_cameras=info,brivane_ui=info,skelder=info,websocket=warn";

// The log directives in force, and what of the variable was refused.
struct LogFilter {
  std::string text;
  // The variable's directives that were not used: a level or a target that
  // does not read, or a target under none of the roots above.
  std::vector<std::string> refused;
  // The variable was unset, not valid UTF-8 or gave no usable directive:
  // the default is in force.
  bool fallback = false;
};
// The variable's usable directives with the WebSocket library's target at
// warn added, or the default when there are none.
LogFilter log_filter(std::optional<std::string_view> variable);
// The line the hub writes to its error output about refused directives;
// none when nothing was refused.
std::optional<std::string> log_filter_notice(const LogFilter& filter);

// The scheduler slice every thread of the hub runs in (the main thread asks
// for it before any other starts; threads inherit it). The hub's threads
// wake to a little work, far under a millisecond, and hand it on: in short
// slices they take their turn at once where other programs keep every core
// busy, as a simulator game does on a range PC, instead of waiting out a
// busy program's slice of about 3 ms. All of them alike, so that none takes
// the core of another hub thread that holds a lock they share.
inline constexpr std::chrono::microseconds kHubSlice{1000};

// The real-time priority (the lowest) the hub's launch-monitor and simulator
// cards ask for: a card wakes to a shot, relays it in a fraction of a
// millisecond and waits again, and in the normal policy about one wake-up in
// a hundred still waits out a scheduler tick (4 ms here) behind a busy
// program. Granted to privileged processes (root, CAP_SYS_NICE, a
// RLIMIT_RTPRIO of 1 or more, as a service unit's LimitRTPRIO gives); the
// cards keep the hub's slice where it is not.
inline constexpr int kCardPriority = 1;

// The program: parses the command line, starts the hub and runs it until
// the console interrupt (headless) or until the window is closed; the exit
// status.
int run(int argc, char** argv, const WindowMode& window_mode);

}  // namespace brivane::hub
