// Any bytes into the bus message reader: it must not crash, hang or leak, and
// every message it reads must write back to text that reads as the same
// message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "skelder/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = skelder::message::SkpMessage::parse(text);
  if (!m) return 0;
  auto written = m->to_json();
  if (!written) std::abort();
  auto again = skelder::message::SkpMessage::parse(*written);
  if (!again) std::abort();
  // Writing is a fixed point after one round.
  if (*again->to_json() != *written) std::abort();
  (void)m->state_key();
  return 0;
}
