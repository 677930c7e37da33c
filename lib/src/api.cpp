/*
 * Gives ShotGrouping its text form, for streams too, by forwarding to skelder::json.
 */
#include "brivane/api.hpp"

#include <ostream>

namespace brivane::records {

std::string_view to_text(ShotGrouping g) { return skelder::json::to_text(g); }

std::ostream& operator<<(std::ostream& os, ShotGrouping g) { return os << to_text(g); }

}  // namespace brivane::records
