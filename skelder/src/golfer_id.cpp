/*
 * Checks and splits ids of the form namespace.local. make() joins its parts and goes through
 * from_str(), so both ways of building an id apply the same test, and ns() and local() can rely on
 * finding a dot.
 */
#include "skelder/golfer_id.hpp"

#include <algorithm>
#include <cstddef>

#include "skelder/textfmt.hpp"

namespace skelder::types {

namespace {

bool namespace_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

std::string InvalidGolferId::to_string() const {
  return "not a golfer id (<namespace>.<id>): " + textfmt::quoted(text);
}

std::expected<GolferId, InvalidGolferId> GolferId::from_str(std::string_view text) {
  // The namespace: before the first dot, not empty, a-z, 0-9 and "-" only;
  // the local id after it: anything, but not empty.
  const std::size_t dot = text.find('.');
  // The first dot splits: acme.j.doe has namespace acme and local id j.doe. npos is ruled out
  // first, so dot + 1 cannot wrap.
  const bool valid = dot != std::string_view::npos && dot != 0 && dot + 1 != text.size() &&
                     std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(dot), namespace_byte);
  if (!valid) return std::unexpected(InvalidGolferId{std::string(text)});
  return GolferId(std::string(text));
}

std::expected<GolferId, InvalidGolferId> GolferId::make(std::string_view ns, std::string_view local) {
  std::string joined;
  joined.reserve(ns.size() + 1 + local.size());
  joined += ns;
  joined += '.';
  joined += local;
  return from_str(joined);
}

// The views point into text_ and must not outlive this GolferId.
std::string_view GolferId::ns() const { return std::string_view(text_).substr(0, text_.find('.')); }

std::string_view GolferId::local() const { return std::string_view(text_).substr(text_.find('.') + 1); }

}  // namespace skelder::types
