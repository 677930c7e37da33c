// The message catalogue, the status messages and the command encoder.

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "morvel/protocol.hpp"

namespace {

using morvel::BusAddr;
using morvel::Bytes;
using morvel::RawFrame;
using morvel::WireError;
using morvel::testing::ascii;
using morvel::testing::hex;
using morvel::testing::hex_of;
using namespace morvel::protocol;

// Checks how Message::decode turns a frame's type code and source into a record, and how
// Command::encode goes the other way. The source matters because one code can stand for several
// records: 0xAA is a different status for each processor and Unknown when it comes from App. This
// helper addresses a frame to App and, unlike the one in helpers.hpp, hands the error back, which
// the refusal tests need. Status records are also decoded directly, to check single fields and the
// rules for choosing a form.
std::expected<Message, WireError> decode(BusAddr src, std::uint8_t type, Bytes payload) {
  return Message::decode(RawFrame{std::move(payload), BusAddr::App, src, type});
}

TEST(MorvelCatalogue, ShortPayloadsAreRefusedWithTheirKind) {
  // In each row len is one less than need, so the loop tests both sides of the limit. Both 0x94
  // and 0x95 report "ConfigAck", since a refusal carries the same record inside.
  struct Case {
    std::uint8_t type;
    BusAddr src;
    std::size_t len;
    const char* kind;
    std::size_t need;
  };
  const Case cases[] = {
      {0x81, BusAddr::Pi, 1, "CamState", 2},
      {0x82, BusAddr::Pi, 51, "CamConfig", 52},
      {0x84, BusAddr::Pi, 0, "CamImageAvail", 1},
      {0x94, BusAddr::Avr, 2, "ConfigAck", 3},
      {0x95, BusAddr::Avr, 2, "ConfigAck", 3},
      {0x9B, BusAddr::Avr, 8, "TimeSync", 9},
      {0xA0, BusAddr::Dsp, 68, "ConfigResp", 69},
      {0xA4, BusAddr::Avr, 6, "RadarCal", 7},
      {0xA5, BusAddr::Avr, 2, "ModeSet", 3},
      {0xAA, BusAddr::Avr, 24, "AvrStatus", 25},
      {0xAA, BusAddr::Dsp, 1, "DspStatus", 2},
      {0xB1, BusAddr::Avr, 2, "ModeAck", 3},
      {0xC8, BusAddr::Dsp, 2, "DspQueryResp", 3},
      {0xD4, BusAddr::Dsp, 156, "FlightResult", 157},
      {0xE8, BusAddr::Dsp, 93, "FlightResultV1", 94},
      {0xE9, BusAddr::Dsp, 81, "TrackingStatus", 82},
      {0xEC, BusAddr::Dsp, 3, "PrcData", 4},
      {0xED, BusAddr::Dsp, 166, "ClubResult", 167},
      {0xEF, BusAddr::Dsp, 137, "SpinResult", 138},
  };
  for (const Case& c : cases) {
    // The fill value matters: a first byte of 0x80 would make DspStatus ask for 64 bytes, and 0x42
    // would make CamImageAvail ask for 67. With 0x01 the short forms apply.
    auto m = decode(c.src, c.type, Bytes(c.len, 0x01));
    ASSERT_FALSE(m) << c.kind;
    EXPECT_EQ(m.error(), WireError::payload_too_short(c.kind, c.need, c.len)) << c.kind;
    // One byte more decodes.
    EXPECT_TRUE(decode(c.src, c.type, Bytes(c.need, 0x01))) << c.kind;
  }
}

TEST(MorvelCatalogue, PayloadsWithoutMinimumNeverFail) {
  const struct {
    std::uint8_t type;
    BusAddr src;
    const char* name;
  } cases[] = {
      {0x87, BusAddr::Pi, "WifiScan"},       {0x89, BusAddr::Pi, "SensorActResp"},
      {0xA2, BusAddr::Avr, "AvrConfigResp"}, {0xAA, BusAddr::Pi, "PiStatus"},
      {0xAA, BusAddr::App, "Unknown"},       {0xD1, BusAddr::Avr, "CalParamResp"},
      {0xD3, BusAddr::Avr, "CalDataResp"},   {0xD9, BusAddr::Dsp, "SpeedProfile"},
      {0xDE, BusAddr::Pi, "NetConfigResp"},  {0xE3, BusAddr::Avr, "Text"},
      {0xE5, BusAddr::Dsp, "ShotText"},      {0xE7, BusAddr::Dsp, "DevInfoResp"},
      {0xEE, BusAddr::Dsp, "ClubPrc"},       {0xF0, BusAddr::Dsp, "DspDebug"},
      {0xFD, BusAddr::Dsp, "ProdInfoResp"},  {0x12, BusAddr::Dsp, "Unknown"},
  };
  for (const auto& c : cases) {
    // An empty payload is the hardest case for a record without a minimum. Codes or sources that
    // the catalogue does not list become Unknown instead of an error.
    auto m = decode(c.src, c.type, {});
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->name(), c.name);
  }
}

TEST(MorvelCatalogue, SmallRecordsTakeTheirNamedBytes) {
  EXPECT_EQ(*decode(BusAddr::Pi, 0x81, hex("01 07")), Message(CamState{7}));
  EXPECT_EQ(*decode(BusAddr::Avr, 0xA5, hex("02 00 09")), Message(ModeSet{9}));
  // The fourth byte is beyond the record and is dropped.
  EXPECT_EQ(*decode(BusAddr::Dsp, 0xC8, hex("03 80 11 FF")), Message(DspQueryResp{0x03, 0x80, 0x11}));
  EXPECT_EQ(*decode(BusAddr::Avr, 0x95, hex("02 10 48")), Message(ConfigAck{0x10, 0x48}));
  // Same payload as the line above; the type code alone makes it a refusal.
  EXPECT_EQ(*decode(BusAddr::Avr, 0x94, hex("02 10 48")), Message(ConfigNack{ConfigAck{0x10, 0x48}}));
  EXPECT_EQ(*decode(BusAddr::Avr, 0xB1, hex("FF FF FF")), Message(ModeAck{}));
  EXPECT_EQ(*decode(BusAddr::Pi, 0x87, hex("01 02")), Message(WifiScan{hex("01 02")}));
  EXPECT_EQ(*decode(BusAddr::Dsp, 0xF0, hex("01 02")), Message(DspDebug{hex("01 02")}));
  // Unknown keeps type, source and payload, so nothing of the frame is lost.
  EXPECT_EQ(*decode(BusAddr::Avr, 0x12, hex("01 02")), Message(Unknown{0x12, BusAddr::Avr, hex("01 02")}));
  EXPECT_EQ(*decode(BusAddr::App, 0xAA, hex("01 02")), Message(Unknown{0xAA, BusAddr::App, hex("01 02")}));
  EXPECT_EQ(*decode(BusAddr::Pi, 0xAA, {}), Message(PiStatus{{}}));
}

TEST(MorvelStatus, AvrStatusFields) {
  Bytes p(25, 0xEE);  // unread bytes hold anything
  p[0] = 1;
  p[1] = 2;
  p[2] = 3;
  p[5] = 4;
  // full_app_id 00 00 01 at 8..10, byte 10 also the exponent's high byte of
  // temperature: exponent 01 00 would be huge, but a zero mantissa gives 0.
  p[8] = 0x00;
  p[9] = 0x00;
  p[10] = 0x01;
  p[11] = 0x00;
  p[12] = p[13] = p[14] = 0;
  morvel::testing::put16(p, 15, 1);  // tilt 1.0
  // Exponent 1 and fraction 0x400000, which is 0.5 of 2^23, give 0.5 * 2 = 1.0.
  p[17] = 0x40, p[18] = 0, p[19] = 0;
  morvel::testing::put16(p, 20, 0xFFFF);  // roll -0.5
  // Exponent 0xFFFF is -1 and fraction 0x800000 is -1.0, so the result is -1.0 / 2 = -0.5. The
  // fraction fills 22 to 24, which sets the minimum of 25 bytes.
  p[22] = 0x80, p[23] = 0, p[24] = 0;
  auto s = AvrStatus::decode(p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, 1);
  EXPECT_EQ(s->state, 2);
  EXPECT_EQ(s->hw_id_hi, 3);
  EXPECT_EQ(s->hw_id_lo, 4);
  EXPECT_EQ(s->full_app_id, 1);
  EXPECT_EQ(s->temperature, 0.0);
  EXPECT_EQ(s->tilt, 1.0);
  EXPECT_EQ(s->roll, -0.5);
  // Through the catalogue it is picked by the source.
  auto m = decode(BusAddr::Avr, 0xAA, p);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, Message(*s));
}

TEST(MorvelStatus, DspStatusForms) {
  // The first byte picks the form. The short form keeps the whole payload next to its two named
  // bytes.
  auto v46 = DspStatus::decode(hex("46 01"));
  ASSERT_TRUE(v46);
  EXPECT_EQ(v46->form, (std::variant<DspStatus46, DspStatus80>(DspStatus46{0x46, 0x01, hex("46 01")})));

  Bytes p(63, 0);
  p[0] = 0x80;
  // Once the first byte has picked the long form, its own minimum applies and its name appears in
  // the error, although two bytes would satisfy DspStatus itself.
  EXPECT_EQ(DspStatus::decode(p).error(), WireError::payload_too_short("DspStatus80", 64, 63));
  // Six bytes more than needed, to show that a longer payload is accepted.
  p.resize(70, 0);
  p[1] = 5;
  morvel::testing::put16(p, 4, 500);
  morvel::testing::put16(p, 8, 420);
  morvel::testing::put16(p, 18, -120);
  morvel::testing::put16(p, 40, 2345);
  morvel::testing::put16(p, 53, 3900);
  morvel::testing::put16(p, 57, 3800);
  morvel::testing::put16(p, 61, 0x5A01);
  // Byte 63 is the last of the required 64; the value 2 already reads as true.
  p[63] = 2;
  auto v80 = DspStatus::decode(p);
  ASSERT_TRUE(v80);
  const auto* s = std::get_if<DspStatus80>(&v80->form);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (DspStatus80{5, 500, 420, -120, 2345, 3900, 3800, 0x5A01, true}));
  EXPECT_EQ(DspStatus46::decode(hex("80")).error(), WireError::payload_too_short("DspStatus46", 2, 1));
}

TEST(MorvelStatus, TextDropsControlBytesAtTheEnds) {
  // NUL, CR and LF go from both ends, while blanks at the ends and a tab inside stay, as the third
  // case shows.
  EXPECT_EQ(Text::decode(hex("00 0D 48 49 0A 00"))->text, "HI");
  EXPECT_EQ(Text::decode(hex("0A 0D"))->text, "");
  EXPECT_EQ(Text::decode(hex("20 41 09 42 20 0A"))->text, " A\tB ");
  // Invalid UTF-8 is replaced, never refused.
  EXPECT_EQ(Text::decode(hex("41 FF 42 E2 82"))->text, "A\uFFFDB\uFFFD");
}

TEST(MorvelCommand, EncodesEveryCommand) {
  CamConfig cam;
  cam.raw_shutter_speed_max = 1.0;
  // The payloads are written out by hand so that a change in an encoder cannot also change what is
  // expected. Where a payload is present and has a length byte, that byte counts the bytes after
  // it: 06 heads the seven bytes of an Int24 write. SensorAct sends its bytes as given.
  const struct {
    Command command;
    std::uint8_t type;
    const char* payload;
  } cases[] = {
      {StatusPoll{false}, 0xAA, "01 01"},
      {StatusPoll{true}, 0xAA, "01 03"},
      {ModeSet{1}, 0xA5, "02 00 01"},
      {AvrConfigCmd{1}, 0xB0, "01 01"},
      {ParamReadReq{12}, 0xBE, "03 00 00 0C"},
      {ParamValue{0x26, Int24{-2}}, 0xBF, "06 00 00 26 FF FF FE"},
      {RadarCal{0x1234, 0x56}, 0xA4, "06 12 34 00 56 00 00"},
      {DspQuery{}, 0x48, ""},
      {ConfigQuery{}, 0x21, ""},
      {AvrConfigQuery{}, 0x23, ""},
      {DevInfoReq{}, 0x67, ""},
      {ProdInfoReq{9}, 0xFD, "01 09"},
      {NetConfigReq{0x21}, 0xDE, "01 08"},
      {CalParamReq{}, 0xD0, "02 00 08"},
      {CalDataReq{CalDataReq::encode_factory()}, 0xD2, "09 00 00 03 00 00 00 00 00 A5"},
      {TimeSync{0x01020304, 7, {0xAA, 0xBB}}, 0x9B, "08 00 01 02 03 04 07 AA BB"},
      {CamState{1}, 0x81, "01 01"},
      {CamConfigReq{}, 0x83, "02 01 05"},
      {SensorAct{hex("05 06 07")}, 0x90, "05 06 07"},
      {ShotProcessed{}, 0x69, ""},
      {ShotIdle{}, 0x6D, ""},
      {ConfigAck{0x10, 0x48}, 0x95, "02 10 48"},
  };
  for (const auto& c : cases) {
    // The destination comes from the caller and the source is App for each command, so a single
    // destination is enough to check the table.
    const RawFrame f = c.command.encode(BusAddr::Dsp);
    EXPECT_EQ(f.dest, BusAddr::Dsp);
    EXPECT_EQ(f.src, BusAddr::App);
    EXPECT_EQ(f.type_id, c.type) << hex_of(f.payload);
    EXPECT_EQ(hex_of(f.payload), c.payload);
  }
  // The camera record is too long for the table, so only its size, its length byte (0x33 = 51) and
  // its type are checked here.
  const Bytes cam_payload = Command(cam).encode(BusAddr::Pi).payload;
  ASSERT_EQ(cam_payload.size(), 52u);
  EXPECT_EQ(cam_payload[0], 0x33);
  EXPECT_EQ(Command(cam).type_id(), 0x82);
}

TEST(MorvelCommand, DebugHex) {
  EXPECT_EQ(Command(ModeSet{1}).debug_hex(BusAddr::Dsp), "APP\u2192DSP 0xA5 3B | 020001");
  // Without a payload the bar is left out as well.
  EXPECT_EQ(Command(DspQuery{}).debug_hex(BusAddr::Avr), "APP\u2192AVR 0x48 0B");
  // More than 20 bytes are cut after the twentieth and marked with dots, while the size still
  // tells the full 25. Exactly 20 bytes are shown whole and without dots.
  Bytes b(25);
  for (int i = 0; i < 25; ++i) b[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Command(SensorAct{b}).debug_hex(BusAddr::Pi),
            "APP\u2192PI 0x90 25B | 000102030405060708090A0B0C0D0E0F10111213...");
  b.resize(20);
  EXPECT_EQ(Command(SensorAct{b}).debug_hex(BusAddr::Pi),
            "APP\u2192PI 0x90 20B | 000102030405060708090A0B0C0D0E0F10111213");
}

TEST(MorvelCommand, RoundTripsThroughTheWire) {
  // Commands that the device echoes decode back to the same record.
  const RawFrame f = Command(ParamValue{0x0F, Float40{2.5}}).encode(BusAddr::Avr);
  EXPECT_EQ(hex_of(f.payload), "08 00 00 0F 00 02 50 00 00");
  auto back = RawFrame::parse(f.encode());
  ASSERT_TRUE(back);
  // The parsed frame has App as its source. It is rebuilt as if the Avr had sent it, because the
  // catalogue looks at the source as well as the type.
  auto m = Message::decode(RawFrame{back->payload, BusAddr::App, BusAddr::Avr, back->type_id});
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, Message(ParamValue{0x0F, Float40{2.5}}));
}

}  // namespace
