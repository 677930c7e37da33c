#pragma once

// The browser process from start to end: options checked, engine started,
// controller run on the UI loop, everything stopped in order.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

#include "quorlin/engine.hpp"
#include "quorlin/host_options.hpp"

namespace qrl {

using EngineFactory = std::function<std::unique_ptr<Engine>(const HostOptions&)>;

// Exit codes: 2 missing options, 3 profile in use, the engine's code (1
// for 0) when it fails to start, 0 once the loop has ended.
int RunHost(const HostOptions& options, std::string_view disableFeatures, const EngineFactory& makeEngine,
            std::ostream& err);

}  // namespace qrl
