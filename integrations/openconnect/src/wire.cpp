#include "openconnect/wire.hpp"

#include <algorithm>

#include "skelder/rand.hpp"

namespace brivane::openconnect::wire {

namespace {

// Whether a syntax error means the text stopped short of the value's end:
// the reader ran into the end of the text, or a \u escape was cut off.
bool cut_short(const skelder::json::ReadError& error, std::size_t offset, std::size_t size) {
  if (!error.syntax) return false;
  if (offset >= size) return true;  // a NUL byte inside the text is no end
  if (error.message == "invalid escape") return offset + 4 > size;
  if (error.message == "unexpected end of hex escape") return offset + 2 > size;
  return false;
}

}  // namespace

std::variant<std::size_t, Incomplete, Invalid> front_value(std::string_view bytes) {
  skelder::json::TextIn in(bytes);
  if (in.at_end()) return Incomplete{};
  const std::size_t start = in.offset();
  const auto brace_from = [&](std::size_t from) { return std::min(bytes.find('{', from), bytes.size()); };
  const auto bad_to_next_brace = [&](skelder::json::ReadError error) {
    // The reader may stop on the offending byte or just past it: look from
    // the byte before, which belongs to the bad value either way.
    const std::size_t read = in.offset();
    return Invalid{std::move(error), brace_from(start + 1), read, brace_from(std::max(read, start + 2) - 1)};
  };
  if (in.peek() != '{') return bad_to_next_brace(in.begin_object().error());
  if (auto skipped = in.skip_value(); !skipped) {
    if (cut_short(skipped.error(), in.offset(), bytes.size())) return Incomplete{};
    return bad_to_next_brace(std::move(skipped.error()));
  }
  return in.offset();
}

bool is_no_data(const std::error_code& error) {
  return error == std::errc::operation_would_block || error == std::errc::resource_unavailable_try_again ||
         error == std::errc::timed_out || error == std::errc::interrupted;
}

std::expected<void, std::error_code> write_whole(skelder::net::TcpStream& stream, std::string_view bytes) {
  return stream.write_all(bytes, std::chrono::nanoseconds(kWriteDeadline));
}

std::optional<std::uint64_t> wall_ms() { return skelder::utc_ms(); }

}  // namespace brivane::openconnect::wire
