#pragma once
// The Pureplay Connect wire codec: frames with their CRC-32C, reassembly of
// frames from a byte stream (resynchronising on stray bytes), and the
// messages of both directions with their payloads.
//
// A frame, integers little-endian:
//   'P' 'L' version reserved type length(2) payload(length) crc32c(4)
// where the CRC covers everything before it. Type codes with the high bit
// clear go from the hub to Pureplay, those with it set from Pureplay to the
// hub; the codec reads and writes both.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace brivane::pureplay::connect::codec {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kMagic0 = 0x50;  // 'P'
inline constexpr std::uint8_t kMagic1 = 0x4C;  // 'L'
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 7;
inline constexpr std::size_t kCrcSize = 4;
inline constexpr std::size_t kFrameOverhead = kHeaderSize + kCrcSize;
inline constexpr std::size_t kMaxPayload = 65535;

// Castagnoli CRC: reflected polynomial 0x82F63B78, initial value and final
// exclusive-or 0xFFFFFFFF ("123456789" gives 0xE3069283).
std::uint32_t crc32c(ByteView bytes);

// Each byte as two upper-case hexadecimal digits, separated by single
// spaces: "50 4C 01". Empty bytes give an empty text.
std::string hex(ByteView bytes);

// A payload of more than 65535 bytes.
struct PayloadTooLong {
  std::size_t length = 0;
  // "payload of 65536 bytes is over 65535"
  std::string to_string() const;
  bool operator==(const PayloadTooLong&) const = default;
};

// One frame: version 1, reserved 0, the type, the payload and its CRC.
std::expected<Bytes, PayloadTooLong> encode_frame(std::uint8_t type, ByteView payload);

// A frame as read.
struct Frame {
  Bytes payload;  // a copy of the payload bytes
  Bytes raw;      // a copy of the whole frame, header to CRC
  std::uint8_t version = 0;
  std::uint8_t reserved = 0;
  std::uint8_t type = 0;
  bool operator==(const Frame&) const = default;
};

// Takes frames out of the bytes of a stream. A start is the magic with a
// version other than 0, a length whose bytes have all arrived and a CRC that
// matches; anything else is skipped byte by byte. The thrown-away bytes
// collect in `skipped` until the owner reports and empties it.
//
// The buffer holds only what was pushed and not yet consumed: each call of
// next_frame() leaves at most one incomplete frame (up to 65,546 bytes) and
// the bytes pushed behind it.
class FrameReader {
 public:
  void push(ByteView bytes);
  // At most one frame from the front of the buffer; nothing while the
  // front holds only an incomplete frame or no start at all.
  std::optional<Frame> next_frame();

  Bytes buffer;   // received and not yet consumed
  Bytes skipped;  // thrown away while looking for a frame
};

// --- Messages ---------------------------------------------------------------

// Type codes.
namespace type {
inline constexpr std::uint8_t kHello = 0x01;
inline constexpr std::uint8_t kHeartbeat = 0x02;
inline constexpr std::uint8_t kStrictModeAck = 0x04;
inline constexpr std::uint8_t kBallData = 0x10;
inline constexpr std::uint8_t kClubData = 0x11;
inline constexpr std::uint8_t kReadyState = 0x12;
inline constexpr std::uint8_t kError = 0x1F;
inline constexpr std::uint8_t kHelloAck = 0x81;
inline constexpr std::uint8_t kPing = 0x82;
inline constexpr std::uint8_t kSetClubInfo = 0x90;
inline constexpr std::uint8_t kSetDetect = 0x91;
inline constexpr std::uint8_t kSetBallType = 0x92;
inline constexpr std::uint8_t kSetShotContext = 0x93;
inline constexpr std::uint8_t kSetStrictMode = 0x94;
}  // namespace type

// The message name of a type code ("Hello", "Ping", ...), "Unknown" for a
// code not in the table.
std::string_view message_name(std::uint8_t type);

// Feature bit of Hello: a battery level is reported.
inline constexpr std::uint16_t kFeatureBattery = 0x10;

// Hub to Pureplay.
struct Hello {
  std::uint8_t protocol_version = 1;
  std::uint16_t features = 0;
  std::string client_name;
  std::string client_version;
  bool operator==(const Hello&) const = default;
};

struct Heartbeat {
  std::uint8_t link = 0;
  std::uint8_t ready_state = 0;
  std::uint8_t battery = 0;
  bool operator==(const Heartbeat&) const = default;
};

struct StrictModeAck {
  std::uint8_t status = 0;
  std::string message;
  bool operator==(const StrictModeAck&) const = default;
};

// Bit i of `fields` says the i-th value carries one; a value without its
// bit is written as 0.
struct BallData {
  static constexpr std::uint16_t kBallSpeed = 1 << 0;       // m/s
  static constexpr std::uint16_t kLaunchAngle = 1 << 1;     // degrees
  static constexpr std::uint16_t kLaunchDirection = 1 << 2; // degrees
  static constexpr std::uint16_t kTotalSpin = 1 << 3;       // rpm
  static constexpr std::uint16_t kBackSpin = 1 << 4;        // rpm
  static constexpr std::uint16_t kSideSpin = 1 << 5;        // rpm
  static constexpr std::uint16_t kSpinAxis = 1 << 6;        // degrees

  std::uint32_t shot_id = 0;
  std::uint16_t fields = 0;
  float ball_speed = 0.0F;
  float launch_angle = 0.0F;
  float launch_direction = 0.0F;
  float total_spin = 0.0F;
  float back_spin = 0.0F;
  float side_spin = 0.0F;
  float spin_axis = 0.0F;
  bool operator==(const BallData&) const = default;
};

struct ClubData {
  static constexpr std::uint16_t kClubSpeed = 1 << 0;      // m/s
  static constexpr std::uint16_t kSmashFactor = 1 << 1;
  static constexpr std::uint16_t kDynamicLoft = 1 << 2;    // degrees
  static constexpr std::uint16_t kFaceAngle = 1 << 3;      // degrees
  static constexpr std::uint16_t kClubPath = 1 << 4;       // degrees
  static constexpr std::uint16_t kAttackAngle = 1 << 5;    // degrees
  static constexpr std::uint16_t kImpactLateral = 1 << 6;  // mm
  static constexpr std::uint16_t kImpactVertical = 1 << 7; // mm

  std::uint32_t shot_id = 0;
  std::uint16_t fields = 0;
  float club_speed = 0.0F;
  float smash_factor = 0.0F;
  float dynamic_loft = 0.0F;
  float face_angle = 0.0F;
  float club_path = 0.0F;
  float attack_angle = 0.0F;
  float impact_lateral = 0.0F;
  float impact_vertical = 0.0F;
  bool operator==(const ClubData&) const = default;
};

struct ReadyState {
  std::uint8_t state = 0;
  bool operator==(const ReadyState&) const = default;
};

struct Error {
  std::uint16_t code = 0;
  std::string message;
  bool operator==(const Error&) const = default;
};

// Pureplay to the hub.
struct HelloAck {
  std::uint8_t protocol_version = 0;  // the two fields after it are not used
  bool operator==(const HelloAck&) const = default;
};

struct Ping {
  bool operator==(const Ping&) const = default;
};

struct SetClubInfo {
  std::uint8_t handedness = 0;
  std::uint8_t club = 0;
  bool operator==(const SetClubInfo&) const = default;
};

struct SetDetect {
  std::uint8_t detect = 0;
  bool operator==(const SetDetect&) const = default;
};

struct SetBallType {
  std::uint8_t ball_type = 0;
  bool operator==(const SetBallType&) const = default;
};

struct SetShotContext {
  float target_metres = 0.0F;
  bool operator==(const SetShotContext&) const = default;
};

struct SetStrictMode {
  std::uint8_t strict = 0;
  bool operator==(const SetStrictMode&) const = default;
};

// Why a payload does not decode.
struct DecodeError {
  enum class Kind : std::uint8_t { UnknownType, TooShort };
  Kind kind = Kind::UnknownType;
  std::uint8_t type = 0;
  std::size_t have = 0;  // payload length (too short)
  std::size_t need = 0;  // end of the read that failed (too short)

  // "unknown message type 0x55" or
  // "SetClubInfo (0x90) payload too short: 1 bytes, need 2"
  std::string to_string() const;
  bool operator==(const DecodeError&) const = default;
};

// Little-endian reads from a payload, each failing with the too-short error
// of the payload's type.
class Reader {
 public:
  Reader(std::uint8_t type, ByteView payload) : type_(type), data_(payload) {}

  std::expected<std::uint8_t, DecodeError> u8();
  std::expected<std::uint16_t, DecodeError> u16();
  std::expected<std::uint32_t, DecodeError> u32();
  std::expected<float, DecodeError> f32();
  // A length byte and that many bytes, decoded as UTF-8 with U+FFFD in
  // place of each invalid sequence.
  std::expected<std::string, DecodeError> string();

  std::size_t position() const { return pos_; }

 private:
  std::expected<ByteView, DecodeError> take(std::size_t n);

  std::uint8_t type_;
  ByteView data_;
  std::size_t pos_ = 0;
};

struct Message {
  using Value = std::variant<Hello, Heartbeat, StrictModeAck, BallData, ClubData, ReadyState, Error, HelloAck, Ping,
                             SetClubInfo, SetDetect, SetBallType, SetShotContext, SetStrictMode>;
  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  Message(T&& v) : value(std::forward<T>(v)) {}

  std::uint8_t type() const;
  std::string_view name() const { return message_name(type()); }

  // The payload; texts are cut to at most 255 bytes at a UTF-8 character
  // boundary.
  Bytes payload() const;
  // The whole frame; empty if the payload were too long, which no message
  // of this table can reach.
  Bytes to_frame() const;

  // Reads the payload of the given type; bytes after the last field are
  // ignored.
  static std::expected<Message, DecodeError> decode(std::uint8_t type, ByteView payload);

  bool operator==(const Message&) const = default;
};

}  // namespace brivane::pureplay::connect::codec
