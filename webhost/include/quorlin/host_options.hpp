#pragma once

#include <cstdint>
#include <string>

namespace qrl {

// The browser host's options, read once from the command line at start and
// copied into the controller.
struct HostOptions {
  std::int32_t port = 0;
  std::string token;
  std::int32_t parentPid = 0;
  std::string surfaceDir;
  std::string cachePath;
  std::string logFile;
  std::int32_t remoteDebuggingPort = 0;
  // --qrl-loopback-only=1: pages reach loopback addresses only (names
  // resolve to nothing). Off by default: a game's pages come from anywhere.
  bool loopbackOnly = false;
};

}  // namespace qrl
