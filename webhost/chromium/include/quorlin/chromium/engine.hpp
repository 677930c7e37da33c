#pragma once
// The browser engine on a headless Chromium child driven over its DevTools
// pipe. Each view is one page target attached in flat mode; its frames come
// from the page's screencast.

#include <quorlin/chromium/child.hpp>
#include <quorlin/engine.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace qrl {

struct ChromiumEngineOptions {
  std::string program = cdp::kChromiumProgram;
};

std::unique_ptr<Engine> MakeChromiumEngine(const ChromiumEngineOptions& options = {});

namespace cdp {

// The local folder scheme is served under plain http on reserved names below
// this one (names ending in ".localhost" never leave the machine, and every
// request for them is answered by the engine before any connection).
inline constexpr std::string_view kServedDomain = "quorlin-app.localhost";

// "app://game/ui/x.html?q" becomes "http://game.quorlin-app.localhost/ui/x.html?q"
// (the scheme as given, matched without regard to case); other URLs stay.
std::string ToServedUrl(std::string_view url, std::string_view scheme = "app");
// The way back; URLs that are not on a reserved name stay.
std::string ToPageUrl(std::string_view url, std::string_view scheme = "app");

}  // namespace cdp
}  // namespace qrl
