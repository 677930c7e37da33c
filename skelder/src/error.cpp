/*
 * Turns an SkpError into text by visiting its variant; the visitor has no generic case, so an
 * added alternative needs its own overload.
 */
#include "skelder/error.hpp"

namespace skelder::error {

std::string SkpError::to_string() const {
  struct Display {
    std::string operator()(const Json& e) const { return "json: " + e.message; }
    std::string operator()(const Handshake& e) const { return "handshake failed: " + e.text; }
    std::string operator()(const ConnectionClosed&) const { return "connection closed"; }
  };
  return std::visit(Display{}, value);
}

}  // namespace skelder::error
