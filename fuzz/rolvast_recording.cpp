// Any text as a trackball recording: no crash, and a refusal always has
// its text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rolvast/recording.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = rolvast::Recording::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed && parsed.error().to_string().empty()) std::abort();
  return 0;
}
