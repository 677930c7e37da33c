/*
 * Picks the first identifier whose part before its first dot equals kOwnIdNamespace and whose
 * remainder is not empty.
 */
#include "brivane/config/golfer.hpp"

namespace brivane::config {

std::optional<std::string> GolferRecord::own_id() const {
  for (const auto& id : identifiers) {
    const auto dot = id.find('.');
    if (dot == std::string::npos) continue;
    if (std::string_view(id).substr(0, dot) == kOwnIdNamespace && dot + 1 < id.size()) return id;
  }
  return std::nullopt;
}

}  // namespace brivane::config
