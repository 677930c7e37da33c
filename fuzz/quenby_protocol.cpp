// Any bytes as one Omni notification: no crash, and a refusal always has
// its text.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "quenby/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = quenby::protocol::parse(quenby::protocol::ByteView(data, size));
  if (!parsed && parsed.error().to_string().empty()) std::abort();
  return 0;
}
