#pragma once

// The host's command line and the engine settings made from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorlin/engine.hpp"
#include "quorlin/host_options.hpp"

namespace qrl {

// A number option read as strtol with base 10 would, held to 32 bits:
// leading white space, an optional sign, the digits up to the first other
// character; no digits read as 0; out of range reads as the nearest limit.
std::int32_t ParseNumberOption(std::string_view text);

// The value of "--name=value" among the arguments (the last one wins),
// empty when absent or without value.
std::string SwitchValue(const std::vector<std::string>& args, std::string_view name);

HostOptions ParseOptions(const std::vector<std::string>& args);

inline constexpr std::string_view kRequiredOptionsMessage =
    "QuorlinHost: --qrl-port and --qrl-surface-dir are required";
bool HasRequiredOptions(const HostOptions& options);

std::string EffectiveLogFile(const HostOptions& options);
std::string EffectiveCachePath(const HostOptions& options);

// The engine's switches for the browser process, in order; `disableFeatures`
// is what the command line already disables, if anything.
std::vector<std::pair<std::string, std::string>> BrowserSwitches(std::string_view disableFeatures);

// Everything the engine is started with, bar the local request handler.
EngineSettings MakeEngineSettings(const HostOptions& options, std::string_view disableFeatures);

}  // namespace qrl
