// Any bytes as one of the game's action lines: decoding must not crash, and
// every text that a decoded action carries must come back unchanged from the
// status line that echoes it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "glenvare/service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto a = glenvare::decode_action(line);
  if (!a) return 0;
  glenvare::ServiceStatus s;
  s.Acknowledged = a->Request;
  s.Release = a->Release;
  s.Notes = a->Action;
  s.Operation = a->Operation;
  const auto text = glenvare::status_line(s);
  if (text.find('\n') != std::string::npos || text.find('<') != std::string::npos) std::abort();
  auto back = nlohmann::json::parse(text, nullptr, false);
  if (back.is_discarded() || back["acknowledged"] != a->Request || back["release"] != a->Release ||
      back["notes"] != a->Action || back["operation"] != a->Operation)
    std::abort();
  return 0;
}
