#pragma once
// Golfer ids: "<namespace>.<local id>", where the namespace names the actor
// that issues the id and the local id is that issuer's own key.

#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace skelder::types {

// A text refused as a golfer id, unchanged.
struct InvalidGolferId {
  std::string text;
  // "not a golfer id (<namespace>.<id>): " and the text in quoted form.
  std::string to_string() const;
  bool operator==(const InvalidGolferId&) const = default;
};

// A well-formed golfer id: a non-empty namespace of a-z, 0-9 and "-" before
// the first dot, and a non-empty local id of any bytes after it. Held exactly
// as given; equal and ordered by its text, byte for byte.
class GolferId {
 public:
  // An empty id: a placeholder that reading or assignment replaces.
  GolferId() = default;
  static std::expected<GolferId, InvalidGolferId> from_str(std::string_view text);
  // Joins the parts with a dot and reads the result; an error holds the
  // joined text.
  static std::expected<GolferId, InvalidGolferId> make(std::string_view ns, std::string_view local);

  // The text before the first dot.
  std::string_view ns() const;
  // The text after the first dot, further dots included.
  std::string_view local() const;
  const std::string& text() const { return text_; }
  // The display text: the id's text.
  const std::string& to_string() const { return text_; }

  bool operator==(const GolferId&) const = default;
  std::strong_ordering operator<=>(const GolferId&) const = default;

 private:
  explicit GolferId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace skelder::types
