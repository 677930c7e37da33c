#pragma once
// Reading the simulator's responses on the Open Connect client.

#include <cstdint>
#include <optional>
#include <string>

#include "openconnect/client/api.hpp"
#include "skelder/driver/events.hpp"

namespace brivane::openconnect::client::proto {

// What one read's worth of responses said.
struct ResponseSummary {
  bool read_any = false;  // at least one response was read
  // The code and message of the last response read.
  std::int32_t code = 0;
  std::string message;
  bool accepted = false;     // some response had code 200
  bool has_player = false;   // some response carried `Player`
  // Of the last response that carried `Player`.
  std::optional<api::Handedness> handedness;
  std::optional<api::Club> club;
};

// Takes every complete response from the front of `buffer`, logging each
// (and alerting on codes outside 200..299 and unknown club codes). A
// response cut off at the end stays in the buffer for the next read. Bytes
// that are no response are dropped (wire::skip_bad), so that a response
// after them in the same read is still read; the first of them in a read is
// logged at warn "<- parse error: {}" with the alert "Could not parse GSPro
// response: {}".
ResponseSummary handle_response(std::string& buffer, const skelder::driver::events::Events& events);

}  // namespace brivane::openconnect::client::proto
