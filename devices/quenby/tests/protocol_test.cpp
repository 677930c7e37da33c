// The Omni's notifications, commands and advertisement tests.

#include <gtest/gtest.h>

#include <random>

#include "quenby/protocol.hpp"

namespace {

using namespace quenby::protocol;
using quenby::club::Club;
using quenby::club::Handed;
using quenby::error::Error;

// Turns pairs of hex digits, separated by spaces or not, into bytes. For "11 02", i = 0 gives
// 0x11, i = 2 lands on the space and moves on to 3, which gives 0x02. An empty text gives no
// bytes. The text must end in a digit, since the skip over spaces does not check for the end.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    while (text[i] == ' ') ++i;
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A frame that parses gives "(parsed)", so a case that should have been refused fails with a
// readable mismatch and error() is not read from a successful result.
std::string error_text(std::string_view bytes) {
  auto m = parse(hex(bytes));
  return m ? "(parsed)" : m.error().to_string();
}

TEST(QuenbyProtocol, RefusesShortAndUnknownNotifications) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  // The order of the checks shows here: a lone ff is refused for its family, while a lone 11, a
  // known family, is refused for its length. The lengths in the texts count the whole frame,
  // leading bytes included.
  const Case cases[] = {
      {"", "device closed the connection"},
      {"11", "truncated notification frame: 1 bytes, need at least 2"},
      {"11 02 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d", "truncated ball frame: 16 bytes, need at least 17"},
      {"11 01 00 00", "truncated sensor frame: 4 bytes, need at least 17"},
      {"11 03 00", "truncated heartbeat ack frame: 3 bytes, need at least 4"},
      {"11 04 00 00 00 00", "truncated alignment frame: 6 bytes, need at least 7"},
      {"11 07", "truncated club frame: 2 bytes, need at least 3"},
      {"71 00 00 00 00 00 00 01", "truncated clock frame: 8 bytes, need at least 9"},
      {"91 50", "truncated battery frame: 2 bytes, need at least 3"},
      {"12 02", "unknown message family 0x12"},
      {"ff", "unknown message family 0xff"},
      {"11 05 00 00", "unknown notification type 0x05"},
      {"11 08", "unknown notification type 0x08"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.bytes), c.text) << c.bytes;
  // Compares the error as a value too, so the frame name and both lengths are held apart from
  // their wording.
  EXPECT_EQ(parse(hex("11 02 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d")).error(),
            Error(Error::Truncated{"ball", 16, 17}));
}

TEST(QuenbyProtocol, DecodesBall) {
  // speed 61.23 m/s, vla 12.5, hla -2.01, total 3000, axis -4.5, back 2990, side -236
  const Bytes b = hex("11 02 7f eb 17 e2 04 37 ff b8 0b 3e fe ae 0b 14 ff ee ee");
  // Readings are little-endian 16-bit and signed where needed: eb 17 is 0x17eb = 6123, so 61.23,
  // and 37 ff is 0xff37 = -201, so -2.01. Spins are whole rpm and not divided. The frame has 19
  // bytes where 17 suffice, so the closing ee ee must be ignored.
  auto m = parse(b);
  ASSERT_TRUE(m);
  const auto& ball = std::get<msg::Ball>(*m).ball;
  EXPECT_EQ(ball.tag, 0x7f);
  EXPECT_DOUBLE_EQ(ball.speed, 61.23);
  EXPECT_DOUBLE_EQ(ball.vla, 12.5);
  EXPECT_DOUBLE_EQ(ball.hla, -2.01);
  EXPECT_EQ(ball.total_spin, 3000);
  EXPECT_DOUBLE_EQ(ball.spin_axis, -4.5);
  EXPECT_EQ(ball.back_spin, 2990);
  EXPECT_EQ(ball.side_spin, -236);
}

// Reading n takes the two bytes from offset 3 + 2n and belongs to bit n of the mask in byte 2. It
// is present only if its bit is set, both bytes arrived and they are not ff ff.
TEST(QuenbyProtocol, ClubReadingsFollowMaskLengthAndMissingMarker) {
  // Ten bytes, full mask: readings 0 to 2 only.
  auto m = parse(hex("11 07 ff 85 ff 64 00 c8 00 2c"));
  ASSERT_TRUE(m);
  const auto& c = std::get<msg::Club>(*m).club;
  EXPECT_EQ(c.mask, 0xff);
  // 85 ff is 0xff85 = -123 hundredths.
  EXPECT_DOUBLE_EQ(c.path.value(), -1.23);
  EXPECT_DOUBLE_EQ(c.face_angle.value(), 1.0);
  EXPECT_DOUBLE_EQ(c.attack_angle.value(), 2.0);
  EXPECT_FALSE(c.dynamic_loft);  // needs 11 bytes
  EXPECT_FALSE(c.club_speed);

  // A set bit over 0xFFFF is absent; a clear bit over a valid value is absent.
  auto full = parse(hex("11 07 7d ff ff 01 00 02 00 03 00 04 00 05 00 06 00 07 00"));
  ASSERT_TRUE(full);
  const auto& f = std::get<msg::Club>(*full).club;
  EXPECT_FALSE(f.path);                    // bit set, 0xFFFF
  EXPECT_FALSE(f.face_angle);              // bit 0x02 clear
  EXPECT_DOUBLE_EQ(f.attack_angle.value(), 0.02);
  EXPECT_DOUBLE_EQ(f.dynamic_loft.value(), 0.03);
  EXPECT_DOUBLE_EQ(f.impact_lateral.value(), 0.04);
  EXPECT_DOUBLE_EQ(f.impact_vertical.value(), 0.05);
  EXPECT_DOUBLE_EQ(f.club_speed.value(), 0.06);
  EXPECT_FALSE(f.smash_factor);            // bit 0x80 clear

  // A mask with no complete reading after it is still a valid frame: the mask is kept and every
  // reading stays absent, also when half a reading (01) follows.
  for (const char* bytes : {"11 07 ff", "11 07 ff 01"}) {
    auto e = parse(hex(bytes));
    ASSERT_TRUE(e) << bytes;
    ClubMetrics none;
    none.mask = 0xff;
    EXPECT_EQ(std::get<msg::Club>(*e).club, none);
  }
}

TEST(QuenbyProtocol, DecodesStateBatteryClockAlignmentSensorRaw) {
  struct StateCase {
    std::uint8_t byte;
    DeviceState::Kind kind;
    const char* text;
  };
  const StateCase states[] = {{0, DeviceState::None, "None"},       {4, DeviceState::Ready, "Ready"},
                              {6, DeviceState::Done, "Done"},       {7, DeviceState::Unknown, "Unknown(7)"},
                              {9, DeviceState::Unknown, "Unknown(9)"}};
  for (const auto& s : states) {
    auto m = parse(Bytes{0x11, 0x03, 0x00, s.byte});
    ASSERT_TRUE(m);
    const auto state = std::get<msg::HeartbeatAck>(*m).state;
    EXPECT_EQ(state.kind, s.kind);
    EXPECT_EQ(state.raw, s.byte);
    EXPECT_EQ(to_text(state), s.text);
  }
  // Both have the kind Unknown, so only the raw byte tells them apart; equality has to include it.
  EXPECT_NE(DeviceState::from_byte(7), DeviceState::from_byte(9));

  EXPECT_EQ(std::get<msg::Battery>(parse(hex("91 50 02")).value()), (msg::Battery{80, ChargingState::Charging}));
  // A level of 255 is passed on as it came, not limited to 100, and an unlisted charging byte
  // becomes Unknown instead of an error.
  EXPECT_EQ(std::get<msg::Battery>(parse(hex("91 ff 09")).value()), (msg::Battery{255, ChargingState::Unknown}));
  EXPECT_EQ(to_text(ChargingState::NoBattery), "NoBattery");
  // The clock is big-endian, unlike the ball and club readings: 01 00 at the end is 256, where
  // little-endian order would give a far larger number.
  EXPECT_EQ(std::get<msg::Clock>(parse(hex("71 00 00 00 00 00 00 01 00")).value()).value, 256u);
  EXPECT_EQ(std::get<msg::Clock>(parse(hex("71 01 02 03 04 05 06 07 08 99")).value()).value, 0x0102030405060708u);
  // The angle sits in the last two bytes, 0c fe = 0xfe0c = -500 hundredths; the three bytes before
  // it do not affect it.
  EXPECT_DOUBLE_EQ(std::get<msg::Alignment>(parse(hex("11 04 aa bb cc 0c fe")).value()).angle, -5.0);
  // Raw drops the two leading bytes and keeps the rest, so a frame of just those two is valid and
  // empty.
  EXPECT_EQ(std::get<msg::Raw>(parse(hex("11 06")).value()).bytes, Bytes{});
  EXPECT_EQ(std::get<msg::Raw>(parse(hex("11 06 01 02")).value()).bytes, (Bytes{1, 2}));

  auto s = parse(hex("11 01 00 02 01 a0 a1 a2 a3 a4 a5 a6 a7 b0 b1 b2 b3"));
  ASSERT_TRUE(s);
  const auto& sensor = std::get<msg::Sensor>(*s).sensor;
  EXPECT_TRUE(sensor.detected);
  EXPECT_TRUE(sensor.active);
  // data starts at offset 5 and extra at 13, so extra[3] is byte 16, the last of the 17 the frame
  // needs.
  EXPECT_EQ(sensor.data[0], 0xa0);
  EXPECT_EQ(sensor.data[7], 0xa7);
  EXPECT_EQ(sensor.extra[3], 0xb3);
}

// Feeds random frames of 0 to 23 bytes to the parser. Nothing is asked of a parsed result; a
// refused frame must have an error text.
TEST(QuenbyProtocol, SurvivesAnyBytes) {
  // The fixed seed gives the same frames on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    Bytes b(rng() % 24);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    // Steer half of them into the known families.
    if (!b.empty() && round % 2 == 0) b[0] = std::array<std::uint8_t, 3>{0x11, 0x71, 0x91}[rng() % 3];
    // Every fourth round is also an even one, so the first byte is already a known family. Values
    // 0 to 8 cover the known notification types and unknown ones such as 5 and 8.
    if (b.size() > 1 && round % 4 == 0) b[1] = static_cast<std::uint8_t>(rng() % 9);
    auto m = parse(b);
    if (!m) {
      EXPECT_FALSE(m.error().to_string().empty());
    }
  }
}

TEST(QuenbyProtocol, EncodesCommands) {
  struct Case {
    Command command;
    std::uint8_t sequence;
    const char* bytes;
  };
  // Every command is nine bytes: 00, the command code, the sequence number, then its arguments
  // padded with zeros. Arm puts its first flag in byte 3 and its second in the low bit of byte 4,
  // beside a constant 0x10; disarm equals a cleared first flag with the second set.
  const Case cases[] = {
      {Command::disarm(), 5, "00 81 05 00 11 00 00 00 00"},
      {cmd::Arm{true, true}, 2, "00 81 02 01 11 00 00 00 00"},
      {cmd::Arm{true, false}, 2, "00 81 02 01 10 00 00 00 00"},
      {cmd::SelectClub{Club::I7, Handed::Right}, 1, "00 82 01 07 02 00 00 00 00"},
      {cmd::SelectClub{Club::H4, Handed::Left}, 255, "00 82 ff 0e 01 01 00 00 00"},
      {cmd::Heartbeat{}, 0, "00 83 00 00 00 00 00 00 00"},
      {cmd::Hello{}, 9, "00 86 09 00 00 00 00 00 00"},
      {cmd::RequestClub{}, 3, "00 87 03 00 00 00 00 00 00"},
      {cmd::Aux88{0x42, true}, 1, "00 88 01 00 01 42 00 00 00"},
      {cmd::Aux89{0x42}, 1, "00 89 01 42 00 00 00 00 00"},
      {cmd::Aux8A{0x42}, 1, "00 8a 01 42 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    const auto bytes = c.command.encode(c.sequence);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), hex(c.bytes)) << c.bytes;
  }
}

TEST(QuenbyProtocol, RecognisesAnOmniByItsAdvertisement) {
  struct NameCase {
    const char* name;
    std::optional<std::string> found;
  };
  // The text in the last brackets decides, even when the part before them would match: "SquareGolf
  // [other]" gives none. Without an opening bracket the whole name counts, a stray "]" included.
  // The match is on the beginning and is case-sensitive.
  const NameCase names[] = {
      {"Omni [SquareGolf(CD01)]", "SquareGolf(CD01)"},
      {"SquareGolf(CD01)", "SquareGolf(CD01)"},
      {"X [SquareGolf]", "SquareGolf"},
      {"a [b] [SquareGolf 2]", "SquareGolf 2"},
      {"squaregolf(CD01)", std::nullopt},
      {"SquareGol", std::nullopt},
      {"", std::nullopt},
      {"]", std::nullopt},
      {"SquareGolf [other]", std::nullopt},
      {"SquareGolfX]", "SquareGolfX]"},
  };
  for (const auto& n : names) EXPECT_EQ(advertised_name(n.name), n.found) << n.name;

  // With no manufacturer data, the next checks rest on the name alone.
  const std::map<std::uint16_t, Bytes> none;
  EXPECT_TRUE(is_square_golf("Omni [SquareGolf(CD01)]", none));
  EXPECT_TRUE(is_square_golf("SGO300A", none));
  EXPECT_FALSE(is_square_golf("sgo300a", none));
  EXPECT_FALSE(is_square_golf("", none));
  // With an empty name the manufacturer data must decide: the key and the whole payload have to
  // match, so one extra zero byte or another key is refused.
  EXPECT_TRUE(is_square_golf("", {{0xFFFF, Bytes{'0', '3', '0', '0', 'A'}}}));
  EXPECT_FALSE(is_square_golf("", {{0xFFFF, Bytes{'0', '3', '0', '0', 'A', 0}}}));
  EXPECT_FALSE(is_square_golf("", {{0x004C, Bytes{'0', '3', '0', '0', 'A'}}}));
}

}  // namespace
