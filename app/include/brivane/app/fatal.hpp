#pragma once
// The hub's fatal stop.

#include <string_view>

namespace brivane {

// Writes the text and a line end to the error output and ends the process
// with a failure status at once, running no further step.
[[noreturn]] void fatal(std::string_view text);

}  // namespace brivane
