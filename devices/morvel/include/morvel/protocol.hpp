#pragma once
// The message catalogue: what each frame type means in either direction.
// Message::decode turns a received frame into one of 35 messages;
// Command::encode turns one of 22 commands into a frame for a processor.

#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "morvel/addr.hpp"
#include "morvel/bytes.hpp"
#include "morvel/error.hpp"
#include "morvel/frame.hpp"
#include "morvel/protocol/camera.hpp"
#include "morvel/protocol/config.hpp"
#include "morvel/protocol/handshake.hpp"
#include "morvel/protocol/shot.hpp"
#include "morvel/protocol/status.hpp"

namespace morvel::protocol {

// 0x87: a WiFi scan, kept whole.
struct WifiScan {
  Bytes payload;
  bool operator==(const WifiScan&) const = default;
};
// 0xF0: DSP debug output, kept whole.
struct DspDebug {
  Bytes payload;
  bool operator==(const DspDebug&) const = default;
};
// A type the catalogue does not know, or a status reply from App.
struct Unknown {
  std::uint8_t type_id = 0;
  BusAddr src = BusAddr::App;
  Bytes payload;
  bool operator==(const Unknown&) const = default;
};

// One decoded incoming message.
class Message {
 public:
  using Variant =
      std::variant<AvrStatus, DspStatus, PiStatus, ConfigAck, ConfigNack, ModeAck, Text, ModeSet, ParamValue,
                   RadarCal, ConfigResp, AvrConfigResp, DspQueryResp, DevInfoResp, ProdInfoResp, NetConfigResp,
                   CalParamResp, CalDataResp, TimeSync, CamState, CamConfig, CamImageAvail, SensorActResp, WifiScan,
                   FlightResult, FlightResultV1, ClubResult, SpinResult, SpeedProfile, TrackingStatus, PrcData,
                   ClubPrc, ShotText, DspDebug, Unknown>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, Message>)
  Message(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  // By the frame's type code and, for 0xAA, its source (Avr, Dsp, Pi; a
  // status from App is Unknown). A code not in the catalogue is Unknown,
  // not an error; a payload shorter than its message needs is
  // PayloadTooShort (raw bytes empty).
  static std::expected<Message, WireError> decode(const RawFrame& frame);

  const Variant& value() const& { return value_; }
  Variant&& value() && { return std::move(value_); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // The variant's name ("AvrStatus", "Unknown", ...).
  std::string_view name() const;

  bool operator==(const Message&) const = default;

 private:
  Variant value_;
};

// One outgoing command.
class Command {
 public:
  using Variant = std::variant<StatusPoll, ModeSet, AvrConfigCmd, ParamReadReq, ParamValue, RadarCal, DspQuery,
                               ConfigQuery, AvrConfigQuery, DevInfoReq, ProdInfoReq, NetConfigReq, CalParamReq,
                               CalDataReq, TimeSync, CamState, CamConfig, CamConfigReq, SensorAct, ShotProcessed,
                               ShotIdle, ConfigAck>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, Command>)
  Command(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  // The command's type code.
  std::uint8_t type_id() const;
  // The payload that encode writes.
  Bytes payload() const;
  // The frame to `dest` from App.
  RawFrame encode(BusAddr dest) const;
  // "APP→DSP 0xA5 3B | 020001": destination, type, payload length and up to
  // 20 payload bytes in hex ("..." after them when there are more).
  std::string debug_hex(BusAddr dest) const;

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  bool operator==(const Command&) const = default;

 private:
  Variant value_;
};

}  // namespace morvel::protocol
