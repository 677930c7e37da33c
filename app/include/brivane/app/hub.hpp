#pragma once
// The hub program: start-up, the headless wait and the ordered stop.

#include <optional>
#include <string>
#include <string_view>

namespace brivane::hub {

// The log directives in force: the variable's value when it is set and
// valid UTF-8, else the hub's own target at info; the WebSocket library's
// target at warn is added in both cases.
std::string log_filter(std::optional<std::string_view> variable);

// The program: parses the command line, starts the hub and runs it until
// the console interrupt; the exit status.
int run(int argc, char** argv);

}  // namespace brivane::hub
