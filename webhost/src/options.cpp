/*
 * Turns the command line into host options and those into engine settings. SwitchValue finds the
 * text of a switch, ParseNumberOption reads numbers from it, and MakeEngineSettings adds fallback
 * paths and the fixed browser switches. The fallback paths lie below surfaceDir, so
 * HasRequiredOptions should hold before they are used.
 */
#include "quorlin/options.hpp"

#include <limits>

#include "quorlin/bridge.hpp"
#include "quorlin/link.hpp"

namespace qrl {

// Skips leading white space, takes one sign and reads digits up to the first other character: "
// -12ab" gives -12, and "abc" or empty text gives 0. Values out of range stop at the nearest
// 32-bit limit.
std::int32_t ParseNumberOption(std::string_view text) {
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once past the limit no more digits are added, so a long run of them cannot overflow the
    // 64-bit value.
    if (!saturated) {
      value = value * 10 + (text[i] - '0');
      // One above the maximum is still let through, because 2147483648 with a minus sign is
      // exactly the smallest 32-bit value. Without the sign the test after the loop brings it down
      // to the maximum.
      if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) saturated = true;
    }
  }
  if (negative) value = -value;
  if (saturated || value > std::numeric_limits<std::int32_t>::max())
    return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The last occurrence wins, and a bare "--name" resets an earlier value to empty. An argument that
// merely begins with the name, such as "--qrl-portable" for "qrl-port", changes nothing.
std::string SwitchValue(const std::vector<std::string>& args, std::string_view name) {
  std::string value;
  std::string prefix = "--" + std::string(name);
  for (const auto& arg : args) {
    if (arg.compare(0, prefix.size(), prefix) != 0) continue;
    if (arg.size() == prefix.size())
      value.clear();
    else if (arg[prefix.size()] == '=')
      value = arg.substr(prefix.size() + 1);
  }
  return value;
}

HostOptions ParseOptions(const std::vector<std::string>& args) {
  HostOptions options;
  options.port = ParseNumberOption(SwitchValue(args, "qrl-port"));
  options.token = SwitchValue(args, "qrl-token");
  options.parentPid = ParseNumberOption(SwitchValue(args, "qrl-parent-pid"));
  options.surfaceDir = SwitchValue(args, "qrl-surface-dir");
  options.cachePath = SwitchValue(args, "qrl-cache-path");
  options.logFile = SwitchValue(args, "qrl-log-file");
  options.remoteDebuggingPort = ParseNumberOption(SwitchValue(args, "qrl-remote-debugging-port"));
  // An absent switch, "0" and text without a leading number all read as false.
  options.loopbackOnly = ParseNumberOption(SwitchValue(args, "qrl-loopback-only")) != 0;
  return options;
}

// An absent or non-numeric port parses as 0 and fails here.
bool HasRequiredOptions(const HostOptions& options) {
  return options.port > 0 && !options.surfaceDir.empty();
}

std::string EffectiveLogFile(const HostOptions& options) {
  return options.logFile.empty() ? options.surfaceDir + "/cef.log" : options.logFile;
}

std::string EffectiveCachePath(const HostOptions& options) {
  return options.cachePath.empty() ? options.surfaceDir + "/profile" : options.cachePath;
}

std::vector<std::pair<std::string, std::string>> BrowserSwitches(std::string_view disableFeatures) {
  std::vector<std::pair<std::string, std::string>> switches;
  for (const char* name : {"use-mock-keychain", "disable-gpu-compositing", "disable-component-update",
                           "disable-background-networking", "disable-domain-reliability", "disable-sync",
                           "no-pings", "no-default-browser-check", "no-first-run"})
    switches.emplace_back(name, "");
  switches.emplace_back("autoplay-policy", "no-user-gesture-required");
  // The switch takes one comma-separated list, so the caller's features and the fixed one are
  // joined: "A" gives "A,BackForwardCache".
  std::string disabled = disableFeatures.empty() ? std::string("BackForwardCache")
                                                 : std::string(disableFeatures) + ",BackForwardCache";
  switches.emplace_back("disable-features", disabled);
  return switches;
}

EngineSettings MakeEngineSettings(const HostOptions& options, std::string_view disableFeatures) {
  EngineSettings settings;
  settings.logFile = EffectiveLogFile(options);
  settings.rootCachePath = EffectiveCachePath(options);
  // Receives the option as given, empty if absent, while rootCachePath above falls back to the
  // profile folder.
  settings.cachePath = options.cachePath;
  settings.remoteDebuggingPort = options.remoteDebuggingPort;
  settings.switches = BrowserSwitches(disableFeatures);
  settings.localScheme = "app";
  settings.bridgeScript = std::string(BridgeScript());
  settings.bridgeBindingName = std::string(kBridgeBindingName);
  settings.bridgeCallLimit = kMaxFramePayload;
  settings.loopbackOnly = options.loopbackOnly;
  return settings;
}

}  // namespace qrl
