#pragma once
// Small texts shared by the Accessory link's modules.

#include <chrono>
#include <string>

namespace brivane::pureplay::accessory::util {

// A duration as a number with its unit: "250ms", "1.5s", "30s", "0ns".
std::string duration_text(std::chrono::nanoseconds d);

}  // namespace brivane::pureplay::accessory::util
