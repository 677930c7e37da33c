#pragma once
// What the ExPutt sends: one JSON packet per ZMTP message, read as an
// `Incoming` and turned into one `Event`. Camera frames sent during a mat
// search are recognised by their first characters and dropped undecoded.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "skelder/codec.hpp"

namespace pennick::event {

// A packet from the device; null counts as absent, other keys are ignored.
struct Incoming {
  std::optional<std::string> packet_id;
  std::optional<std::string> request_packet_id;
  std::optional<std::string> comment;
  bool operator==(const Incoming&) const = default;
};

// The value that marks a missing number in a putt result.
inline constexpr double kMissing = -9999.0;

// The sixteen numbers of a putt result and the ones the hub uses.
struct PuttResult {
  std::array<double, 16> values{};
  double hla = 0;                // field 0, degrees
  double speed = 0;              // field 1, metres per second
  std::optional<double> path;    // field 4, degrees
  std::optional<double> face;    // field 5, degrees

  // Sixteen comma-separated decimal numbers; nothing when the text is not a
  // valid result (another count, a piece that is no number, or no usable
  // launch angle or speed).
  static std::optional<PuttResult> parse(std::string_view text);

  bool operator==(const PuttResult&) const = default;
};

struct Event {
  struct Ack {
    std::string request;  // the request packet id; empty when absent
    std::optional<std::string> comment;
    bool operator==(const Ack&) const = default;
  };
  struct Heartbeat {
    bool operator==(const Heartbeat&) const = default;
  };
  struct FindingMat {
    bool operator==(const FindingMat&) const = default;
  };
  struct MatFound {
    bool operator==(const MatFound&) const = default;
  };
  struct PuttReady {
    bool operator==(const PuttReady&) const = default;
  };
  struct BallDetected {
    bool operator==(const BallDetected&) const = default;
  };
  struct Indicator {
    bool operator==(const Indicator&) const = default;
  };
  struct IndicatorOut {
    bool operator==(const IndicatorOut&) const = default;
  };
  struct Unknown {
    std::string packet_id;  // empty when absent or when the packet was not JSON
    std::optional<std::string> comment;
    bool operator==(const Unknown&) const = default;
  };

  using Variant = std::variant<Ack, Heartbeat, FindingMat, MatFound, PuttReady, BallDetected, Indicator,
                               IndicatorOut, PuttResult, Unknown>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Event(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // The event of one received message; nothing for a camera frame.
  static std::optional<Event> parse_filtered(std::span<const std::uint8_t> bytes);

  // The variant's name; for Ack also its fields:
  // Ack { request: "N_VERIFY_ID", comment: None }
  std::string debug_string() const;

  bool operator==(const Event&) const = default;

  Variant value;
};

// None, or Some("text") with the text quoted.
std::string debug_option(const std::optional<std::string>& text);

}  // namespace pennick::event

template <>
struct skelder::json::RecordInfo<pennick::event::Incoming> {
  using T = pennick::event::Incoming;
  static constexpr std::string_view name = "Incoming";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("PacketID", &T::packet_id),
      field<Opt, OmitNone>("RequestPacketID", &T::request_packet_id),
      field<Opt, OmitNone>("Comment", &T::comment)
  );
};
