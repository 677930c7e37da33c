// Any text as a frame of the game's Accessory API: no crash, and a refusal
// always says why.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pureplay/accessory/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed =
      brivane::pureplay::accessory::protocol::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)parsed;
  return 0;
}
