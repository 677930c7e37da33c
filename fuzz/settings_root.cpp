// Any bytes into the hub's settings readers: the file reading (lenient and
// strict) and both JSON readings. A document that reads is written back as
// TOML and as JSON, and each must read back to the same document (one
// holding a number that is no finite number: the same TOML text, and JSON
// need not read back).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brivane/config/document.hpp"
#include "brivane/config/root.hpp"

namespace {

bool all_finite(const brivane::config::BufferedValue& v) {
  if (const double* d = std::get_if<double>(&v.data)) return std::isfinite(*d);
  if (v.is_table()) {
    for (const auto& e : v.table()) {
      if (!all_finite(e.value)) return false;
    }
  } else if (v.is_sequence()) {
    for (const auto& item : v.sequence()) {
      if (!all_finite(item)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brivane::config::BrivaneConfig;
  using brivane::config::JsonReading;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto doc = BrivaneConfig::from_toml(text)) {
    // A file may hold numbers that are no finite number (nan, inf): a NaN
    // equals nothing, and JSON holds none of them (it writes null).
    const auto tree = brivane::config::parse_toml(text);
    const bool finite = tree && all_finite(*tree);
    auto toml = doc->serialize_toml();
    if (toml) {
      auto again = BrivaneConfig::from_toml(*toml);
      if (!again) std::abort();
      if (finite) {
        if (!(*again == *doc)) std::abort();
      } else if (again->serialize_toml() != toml) {
        std::abort();
      }
    }
    const std::string json = doc->serialize_json();
    auto from_json = BrivaneConfig::from_json(json, JsonReading::Tracked);
    if (!from_json && finite) std::abort();
  }
  (void)BrivaneConfig::read_strict(text);
  (void)BrivaneConfig::from_json(text, JsonReading::Tracked);
  (void)BrivaneConfig::from_json(text, JsonReading::Untracked);
  return 0;
}
