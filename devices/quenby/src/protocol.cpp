/*
 * Translates between the device's byte strings and typed messages and commands. parse() picks the
 * message family from byte 0 and hands data notifications to data(), which picks the sub-type from
 * byte 1, checks the length and only then calls a decoder; the decoders index without checks of
 * their own. Command::encode() goes the other way and fills a fixed-size frame. The name helpers
 * at the end decide from a Bluetooth advertisement whether a device is one of these.
 */
#include "quenby/protocol.hpp"

#include <algorithm>

namespace quenby::protocol {

namespace {

using error::Error;

// Little-endian and signed: 0x88 0x13 gives 0x1388 = 5000, and 0xFF 0xFF gives -1. The caller must
// have checked that at + 1 is inside the view.
std::int16_t i16(ByteView b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}

double hundredths(ByteView b, std::size_t at) { return i16(b, at) / 100.0; }

std::expected<Message, Error> truncated(std::string_view kind, std::size_t length, std::size_t needed) {
  return std::unexpected(Error::Truncated{kind, length, needed});
}

BallMetrics ball(ByteView b) {
  BallMetrics m;
  m.tag = b[2];
  m.speed = hundredths(b, 3);
  m.vla = hundredths(b, 5);
  m.hla = hundredths(b, 7);
  m.total_spin = i16(b, 9);
  m.spin_axis = hundredths(b, 11);
  m.back_spin = i16(b, 13);
  m.side_spin = i16(b, 15);
  return m;
}

// Bit i of the mask announces the reading at byte 3 + 2 * i, so the order of the table below is
// part of the wire format.
ClubMetrics club(ByteView b) {
  ClubMetrics m;
  m.mask = b[2];
  std::optional<double>* readings[] = {&m.path,           &m.face_angle,      &m.attack_angle, &m.dynamic_loft,
                                       &m.impact_lateral, &m.impact_vertical, &m.club_speed,   &m.smash_factor};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t at = 3 + 2 * i;
    // A notification that ends early is no error: readings past its end stay empty. The last one,
    // i = 7, starts at byte 17 and needs 19 bytes.
    if (b.size() < at + 2 || !(m.mask & (1u << i))) continue;
    // Both bytes 0xFF mean no reading; decoded, they would pass for -0.01.
    if (b[at] == 0xFF && b[at + 1] == 0xFF) continue;
    *readings[i] = hundredths(b, at);
  }
  return m;
}

Sensor sensor(ByteView b) {
  Sensor s;
  for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = b[5 + i];
  for (std::size_t i = 0; i < s.extra.size(); ++i) s.extra[i] = b[13 + i];
  s.detected = b[3] == 1 || b[3] == 2;
  s.active = b[4] == 1;
  return s;
}

std::expected<Message, Error> data(ByteView b) {
  if (b.size() < 2) return truncated("notification", b.size(), 2);
  // The shortest notification of each known sub-type, and its name.
  const auto short_of = [&](std::string_view kind, std::size_t needed) -> std::optional<Error> {
    if (b.size() >= needed) return std::nullopt;
    return Error::Truncated{kind, b.size(), needed};
  };
  std::optional<Error> fault;
  switch (b[1]) {
    case kSensorType:
      // The assignment is the test: an empty optional means long enough, and a filled one leaves
      // the switch with the fault set.
      if ((fault = short_of("sensor", 17))) break;
      return msg::Sensor{sensor(b)};
    case kBallType:
      if ((fault = short_of("ball", 17))) break;
      return msg::Ball{ball(b)};
    case kHeartbeatAckType:
      if ((fault = short_of("heartbeat ack", 4))) break;
      return msg::HeartbeatAck{DeviceState::from_byte(b[3])};
    case kAlignmentType:
      if ((fault = short_of("alignment", 7))) break;
      return msg::Alignment{hundredths(b, 5)};
    case kRawType:
      return msg::Raw{Bytes(b.begin() + 2, b.end())};
    case kClubType:
      // Three bytes cover the mask only; club() copes with missing readings itself.
      if ((fault = short_of("club", 3))) break;
      return msg::Club{club(b)};
    default:
      fault = Error::UnknownNotification{b[1]};
  }
  // Each path that breaks out of the switch has filled fault, so the dereference holds.
  return std::unexpected(std::move(*fault));
}

}  // namespace

std::string to_text(DeviceState state) {
  switch (state.kind) {
    case DeviceState::None: return "None";
    case DeviceState::Idle: return "Idle";
    case DeviceState::Init: return "Init";
    case DeviceState::Detect: return "Detect";
    case DeviceState::Ready: return "Ready";
    case DeviceState::Shot: return "Shot";
    case DeviceState::Done: return "Done";
    case DeviceState::Unknown: break;
  }
  return "Unknown(" + std::to_string(state.raw) + ")";
}

ChargingState charging_from_byte(std::uint8_t byte) {
  // The cast relies on the enumerators for bytes 0 to 4 standing in wire order; 5 and above become
  // Unknown.
  return byte >= 5 ? ChargingState::Unknown : static_cast<ChargingState>(byte);
}

std::string_view to_text(ChargingState state) {
  switch (state) {
    case ChargingState::NotCharging: return "NotCharging";
    case ChargingState::Discharging: return "Discharging";
    case ChargingState::Charging: return "Charging";
    case ChargingState::Full: return "Full";
    case ChargingState::NoBattery: return "NoBattery";
    case ChargingState::Unknown: break;
  }
  return "Unknown";
}

std::expected<Message, Error> parse(ByteView b) {
  if (b.empty()) return std::unexpected(Error::Closed{});
  switch (b[0]) {
    case kData: return data(b);
    case kClock: {
      if (b.size() < 9) return truncated("clock", b.size(), 9);
      std::uint64_t v = 0;
      // Big-endian, unlike the 16-bit readings: final bytes 0x01 0x02 after six zeros give 258.
      for (std::size_t i = 1; i <= 8; ++i) v = (v << 8) | b[i];
      return msg::Clock{v};
    }
    case kBattery:
      if (b.size() < 3) return truncated("battery", b.size(), 3);
      return msg::Battery{b[1], charging_from_byte(b[2])};
    default:
      return std::unexpected(Error::UnknownFamily{b[0]});
  }
}

std::uint8_t Command::opcode() const {
  // Indexed by the position of the alternative in the variant, so reordering the variant or this
  // table changes what is sent.
  static constexpr std::uint8_t kOpcodes[] = {0x81, 0x82, 0x83, 0x86, 0x87, 0x88, 0x89, 0x8A};
  return kOpcodes[value.index()];
}

std::array<std::uint8_t, kCommandSize> Command::encode(std::uint8_t sequence) const {
  // Zero-filled, so byte 0 and the bytes a command does not use go out as zero.
  std::array<std::uint8_t, kCommandSize> out{};
  out[1] = opcode();
  out[2] = sequence;
  if (const auto* a = std::get_if<cmd::Arm>(&value)) {
    out[3] = a->on ? 1 : 0;
    out[4] = static_cast<std::uint8_t>(0x10 + (a->flag ? 1 : 0));
  } else if (const auto* s = std::get_if<cmd::SelectClub>(&value)) {
    out[3] = s->club.number();
    out[4] = s->club.category();
    out[5] = club::wire_byte(s->hand);
  } else if (const auto* x = std::get_if<cmd::Aux88>(&value)) {
    out[4] = x->flag ? 1 : 0;
    out[5] = x->byte;
  } else if (const auto* y = std::get_if<cmd::Aux89>(&value)) {
    out[3] = y->byte;
  } else if (const auto* z = std::get_if<cmd::Aux8A>(&value)) {
    out[3] = z->byte;
  }
  return out;
}

// Takes the part in the last brackets if there is one: "Omni [SquareGolf(CD01)]" gives
// "SquareGolf(CD01)". A name without the prefix gives nothing.
std::optional<std::string> advertised_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string_view text = name;
  if (name.back() == ']') {
    const std::string_view head = name.substr(0, name.size() - 1);
    if (const auto open = head.rfind(" ["); open != std::string_view::npos) text = head.substr(open + 2);
  }
  constexpr std::string_view kPrefix = "SquareGolf";
  if (text.size() >= 10 && text.starts_with(kPrefix)) return std::string(text);
  return std::nullopt;
}

bool is_square_golf(std::string_view name, const std::map<std::uint16_t, Bytes>& manufacturer_data) {
  if (advertised_name(name) || name == "SGO300A") return true;
  const auto it = manufacturer_data.find(0xFFFF);
  static constexpr std::uint8_t kModel[] = {'0', '3', '0', '0', 'A'};
  // The two-range form also compares lengths, so extra bytes after the model do not match.
  return it != manufacturer_data.end() && std::equal(it->second.begin(), it->second.end(), std::begin(kModel),
                                                     std::end(kModel));
}

}  // namespace quenby::protocol
