// The program's engine: headless Chromium over its DevTools pipe.

#include "quorlin/chromium/engine.hpp"
#include "quorlin/engine.hpp"

namespace qrl {

std::unique_ptr<Engine> MakeEngine(const HostOptions&) { return MakeChromiumEngine(); }

}  // namespace qrl
