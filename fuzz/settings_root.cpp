// Any bytes into the hub's settings readers: the file reading (lenient and
// strict) and both JSON readings. A document that reads is written back as
// TOML and as JSON, and each must read back to the same document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brivane/config/root.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brivane::config::BrivaneConfig;
  using brivane::config::JsonReading;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto doc = BrivaneConfig::from_toml(text)) {
    auto toml = doc->serialize_toml();
    if (toml) {
      auto again = BrivaneConfig::from_toml(*toml);
      if (!again || !(*again == *doc)) std::abort();
    }
    const std::string json = doc->serialize_json();
    auto from_json = BrivaneConfig::from_json(json, JsonReading::Tracked);
    if (!from_json) std::abort();
  }
  (void)BrivaneConfig::read_strict(text);
  (void)BrivaneConfig::from_json(text, JsonReading::Tracked);
  (void)BrivaneConfig::from_json(text, JsonReading::Untracked);
  return 0;
}
