// QuorlinHost: the game's off-screen browser host.

#include <iostream>
#include <string>
#include <vector>

#include "quorlin/host.hpp"
#include "quorlin/options.hpp"

int main(int argc, char** argv) {
  // Skips argv[0], the program's name, so ParseOptions and the disable-features lookup see only
  // the arguments; the exit code is what RunHost returns.
  std::vector<std::string> args(argv + 1, argv + argc);
  qrl::HostOptions options = qrl::ParseOptions(args);
  return qrl::RunHost(options, qrl::SwitchValue(args, "disable-features"),
                      [](const qrl::HostOptions& o) { return qrl::MakeEngine(o); }, std::cerr);
}
