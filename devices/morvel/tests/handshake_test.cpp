// Handshake, configuration and camera records.

#include <gtest/gtest.h>

#include <cstring>

#include "helpers.hpp"
#include "morvel/protocol.hpp"

namespace {

using morvel::ByteView;
using morvel::Bytes;
using morvel::WireError;
using morvel::testing::ascii;
using morvel::testing::hex;
using morvel::testing::hex_of;
using namespace morvel::protocol;

// Feeds hand-built payloads to the record decoders and compares the encoders' output as hex text,
// calling each record directly, with no frame or connection between. Decoders return either a
// record or a WireError, so tests dereference the result where success is expected and read
// error() where it is not. Layouts are probed at their edges: one byte short, slots that are full
// or empty, bytes that decoding ignores. put_text places text without a terminator in a buffer
// that must already be long enough, so zeros after it come from the buffer's own fill.
void put_text(Bytes& b, std::size_t at, std::string_view text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

TEST(MorvelDevInfo, ShortPayloadSlots) {
  // Three 16-byte slots start at 27, 43 and 59, and the last one ends exactly at the payload's
  // end: 59 + 16 = 75.
  Bytes p(75, 0);
  put_text(p, 27, "ONE");
  put_text(p, 43, "TWO");
  put_text(p, 59, "THREE");
  EXPECT_EQ(DevInfoResp::decode(p)->text, "ONE TWO THREE");
  EXPECT_EQ(DevInfoResp::decode(p)->payload, p);

  // With 76 bytes each slot lies one byte later, so the third again ends at the last byte: 60 + 16
  // = 76.
  Bytes shifted(76, 0);
  put_text(shifted, 28, "ONE");
  put_text(shifted, 44, "TWO");
  put_text(shifted, 60, "THREE");
  EXPECT_EQ(DevInfoResp::decode(shifted)->text, "ONE TWO THREE");

  // An empty middle slot is left out together with its separator, so the words are joined by one
  // blank, not two.
  Bytes gap = p;
  std::fill(gap.begin() + 43, gap.begin() + 59, 0);
  EXPECT_EQ(DevInfoResp::decode(gap)->text, "ONE THREE");

  // The second slot would end at 59 but the payload stops at 53. "TWO" is there in full, yet a
  // slot that is cut off is not read at all.
  Bytes first_only(p.begin(), p.begin() + 53);
  EXPECT_EQ(DevInfoResp::decode(first_only)->text, "ONE");

  Bytes full(60, 0);
  put_text(full, 27, "ABCDEFGHIJKLMNOP");  // 16 bytes, no terminator
  EXPECT_EQ(DevInfoResp::decode(full)->text, "ABCDEFGHIJKLMNOP");
}

TEST(MorvelDevInfo, LongPayloadLastSlot) {
  // From 77 bytes the text comes from the last 16 bytes alone, here 61 to 76. The 0x41 fill would
  // show up as letters A if any earlier byte were read.
  Bytes p(77, 0x41);
  std::fill(p.end() - 16, p.end(), 0);
  put_text(p, 61, "v 2.1.0  ");
  EXPECT_EQ(DevInfoResp::decode(p)->text, "v 2.1.0");

  std::fill(p.end() - 16, p.end(), ' ');
  EXPECT_EQ(DevInfoResp::decode(p)->text, "");

  // An empty payload is a valid record without text, not an error.
  auto empty = DevInfoResp::decode({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "");
  EXPECT_TRUE(empty->payload.empty());
}

TEST(MorvelDevInfo, ModelFromPayload) {
  // The model depends on finding "FS Xi" anywhere in the payload, with exact case. Everything else
  // gives Mevo, including a marker that is cut off. The text is left empty to show that it plays
  // no part.
  const struct {
    Bytes payload;
    DeviceModel model;
  } cases[] = {
      {ascii("xxFS Xiyy"), DeviceModel::Xi},   {ascii("FS Xi"), DeviceModel::Xi},
      {ascii("xxFS XIyy"), DeviceModel::Mevo}, {ascii("xxFS X"), DeviceModel::Mevo},
      {ascii("fs xi"), DeviceModel::Mevo},     {ascii("FS"), DeviceModel::Mevo},
  };
  for (const auto& c : cases) {
    DevInfoResp r{"", c.payload};
    EXPECT_EQ(r.model(), c.model) << std::string(c.payload.begin(), c.payload.end());
  }
  EXPECT_EQ(to_text(DeviceModel::Mevo), "FlightScope Mevo");
  EXPECT_EQ(to_text(DeviceModel::Xi), "FlightScope Xi");
}

TEST(MorvelDevInfo, VersionAndBuildDate) {
  // The version is the first piece between white space, and counts only if it starts with a digit
  // and holds digits and dots: "1..2" passes, ".5" and "1.2a" do not. The date is the first run of
  // month, day from 1 to 31 and four-digit year. Pieces are rejoined with single blanks but keep
  // their spelling ("05", "+5"). After a failed match the search goes on, so "Dec 5 Dec 6 2001"
  // finds the second date.
  const struct {
    const char* text;
    std::optional<std::string> version;
    std::optional<std::string> date;
  } cases[] = {
      {"1.2.3 Mar 5 2021", "1.2.3", "Mar 5 2021"},
      {"Mevo 1.2.3", std::nullopt, std::nullopt},
      {"1..2", "1..2", std::nullopt},
      {".5", std::nullopt, std::nullopt},
      {"1.2a", std::nullopt, std::nullopt},
      {"  7 Jan 05 2020 Feb 6 2021", "7", "Jan 05 2020"},
      {"x Dec\t+5   1999", std::nullopt, "Dec +5 1999"},
      {"Dec 31 1999", std::nullopt, "Dec 31 1999"},
      {"Dec 5 19999", std::nullopt, std::nullopt},
      {"Dec 0 1999", std::nullopt, std::nullopt},
      {"Dec 32 1999", std::nullopt, std::nullopt},
      {"Dec -5 1999", std::nullopt, std::nullopt},
      {"Dec + 1999", std::nullopt, std::nullopt},
      {"Dec 5 99", std::nullopt, std::nullopt},
      {"dec 5 1999", std::nullopt, std::nullopt},
      {"Dec 5 Dec 6 2001", std::nullopt, "Dec 6 2001"},
      {"", std::nullopt, std::nullopt},
      // No-break space separates pieces like any white space.
      {"3.0\u00A0Apr 1 2024", "3.0", "Apr 1 2024"},
  };
  for (const auto& c : cases) {
    const DevInfoResp r{c.text, {}};
    EXPECT_EQ(r.version(), c.version) << c.text;
    EXPECT_EQ(r.build_date(), c.date) << c.text;
  }
}

TEST(MorvelDevInfo, DeviceGenText) {
  EXPECT_EQ(DeviceGen::from_dsp_type(0x80).to_string(), "Mevo+ (0x80)");
  EXPECT_EQ(DeviceGen::from_dsp_type(0xC0).to_string(), "Mevo Gen2 (0xC0)");
  // An unlisted type keeps its value in the text, padded to two hex digits.
  EXPECT_EQ(DeviceGen::from_dsp_type(0x0A).to_string(), "Unknown (0x0A)");
  EXPECT_EQ(DeviceGen::from_dsp_type(0xC0).kind, DeviceGen::Kind::MevoGen2);
}

TEST(MorvelHandshake, NetConfigSlots) {
  Bytes p(53, 0);
  put_text(p, 21, "ssid");
  put_text(p, 37, "pass");
  // The slots cover 21 to 36 and 37 to 52, and each counts only when complete. Hence 36 bytes give
  // nothing, 37 give the first, and 52 are still one short of the second.
  EXPECT_EQ(NetConfigResp::decode(Bytes(p.begin(), p.begin() + 36))->text, "");
  EXPECT_EQ(NetConfigResp::decode(Bytes(p.begin(), p.begin() + 37))->text, "ssid");
  EXPECT_EQ(NetConfigResp::decode(Bytes(p.begin(), p.begin() + 52))->text, "ssid");
  // The length is passed because the literal holds a NUL, at which the string would otherwise end.
  EXPECT_EQ(NetConfigResp::decode(p)->text, std::string("ssid\0pass", 9));
  // An empty first slot still leaves its separator, so the second text can be told from the first.
  std::fill(p.begin() + 21, p.begin() + 37, 0);
  EXPECT_EQ(NetConfigResp::decode(p)->text, std::string("\0pass", 5));
}

TEST(MorvelHandshake, ProdInfoAndCalibration) {
  EXPECT_EQ(ProdInfoResp::decode(hex("41 42 43 00 44"))->text, "ABC");
  EXPECT_EQ(ProdInfoResp::decode(hex("00 41"))->text, "");
  EXPECT_EQ(ProdInfoResp::decode(hex("41 42"))->text, "AB");
  EXPECT_EQ(hex_of(ProdInfoReq::encode(9)), "01 09");
  EXPECT_EQ(hex_of(NetConfigReq::encode(0x21)), "01 08");
  EXPECT_EQ(hex_of(CalDataReq::encode_post_shot()), "09 00 00 07 00 00 00 00 00 00");
  // The form is byte 3 of the payload, which is why decoding asks for 4 bytes although the encoder
  // writes 10.
  EXPECT_EQ(CalDataReq::decode(CalDataReq::encode_factory())->form, 3);
  EXPECT_EQ(CalDataReq::decode(CalDataReq::encode_post_shot())->form, 7);
  EXPECT_EQ(CalDataReq::decode(hex("09 00 00")).error(), WireError::payload_too_short("CalDataReq", 4, 3));
}

TEST(MorvelHandshake, TimeSync) {
  const TimeSync t{0x01020304, 7, {0xAA, 0xBB}};
  EXPECT_EQ(hex_of(t.encode()), "08 00 01 02 03 04 07 AA BB");
  // The two leading bytes are not compared with 08 00 and the trailing CC is dropped, so the
  // record equals the encoded one.
  EXPECT_EQ(*TimeSync::decode(hex("FF FF 01 02 03 04 07 AA BB CC")), t);
  EXPECT_EQ(TimeSync::decode(hex("08 00 01 02 03 04 07 AA")).error(), WireError::payload_too_short("TimeSync", 9, 8));
}

TEST(MorvelConfigMsg, ParamValue) {
  EXPECT_EQ(hex_of(ParamValue{0x26, Int24{-2}}.encode()), "06 00 00 26 FF FF FE");
  // Float40 is a 16-bit exponent and a signed 24-bit fraction of 2^23: 0x500000 is 0.625, and
  // 0.625 * 2^2 = 2.5.
  EXPECT_EQ(hex_of(ParamValue{0x0F, Float40{2.5}}.encode()), "08 00 00 0F 00 02 50 00 00");
  EXPECT_EQ(hex_of(ParamValue{0x20, Float40{0.0}}.encode()), "08 00 00 20 00 00 00 00 00");
  // Only the last of the three bytes after the length is taken as the id: 99 99 26 still reads as
  // 0x26.
  EXPECT_EQ(*ParamValue::decode(hex("06 99 99 26 FF FF FE 77")), (ParamValue{0x26, Int24{-2}}));
  EXPECT_EQ(*ParamValue::decode(hex("08 00 00 0F 00 02 50 00 00")), (ParamValue{0x0F, Float40{2.5}}));

  // The first byte selects the number's form, and the error names that form once it is known.
  const struct {
    const char* bytes;
    WireError error;
    const char* text;
  } errors[] = {
      {"", WireError::payload_too_short("ParamValue", 1, 0), "payload too short for ParamValue: need 1 bytes, got 0"},
      {"06 00 00 26 FF FF", WireError::payload_too_short("ParamValue(INT24)", 7, 6),
       "payload too short for ParamValue(INT24): need 7 bytes, got 6"},
      {"08 00 00 0F 00 02 50 00", WireError::payload_too_short("ParamValue(FLOAT40)", 9, 8),
       "payload too short for ParamValue(FLOAT40): need 9 bytes, got 8"},
      {"07 00 00 01 00 00 00", WireError::unexpected_length("ParamValue", 6, 7),
       "unexpected payload length for ParamValue: expected 6, got 7"},
  };
  for (const auto& e : errors) {
    auto r = ParamValue::decode(hex(e.bytes));
    ASSERT_FALSE(r) << e.bytes;
    EXPECT_EQ(r.error(), e.error) << e.bytes;
    EXPECT_EQ(r.error().to_string(), e.text);
  }
}

TEST(MorvelConfigMsg, ConfigRespAndRadarCal) {
  Bytes p(69, 0);
  // One leading byte and 34 big-endian values make 69 bytes. The values run from -17 to 16, so
  // sign extension is covered too.
  for (int i = 0; i < 34; ++i) morvel::testing::put16(p, 1 + 2 * i, i - 17);
  auto c = ConfigResp::decode(p);
  ASSERT_TRUE(c);
  for (int i = 0; i < 34; ++i) EXPECT_EQ(c->params[i], i - 17);

  EXPECT_EQ(hex_of(RadarCal{0x1234, 0x56}.encode()), "06 12 34 00 56 00 00");
  // The FF bytes sit where the encoder writes the length and zeros; decoding passes over them.
  EXPECT_EQ(*RadarCal::decode(hex("FF 12 34 FF 56 FF FF")), (RadarCal{0x1234, 0x56}));
  EXPECT_EQ(hex_of(ModeSet::encode(5)), "02 00 05");
  EXPECT_EQ(hex_of(AvrConfigCmd::encode(0)), "01 00");
  EXPECT_EQ(hex_of(ParamReadReq::encode(100)), "03 00 00 64");
}

CamConfig sample_cam() {
  // Width and height, and the two buffer sizes, differ so that swapped fields break the round
  // trip. 1.0 and -0.5 are exact in Float40, which lets the records be compared with ==.
  CamConfig c;
  c.dynamic_config = true;
  c.resolution_width = 1640;
  c.resolution_height = 1232;
  c.rotation = -90;
  c.ev = 3;
  c.quality = 85;
  c.framerate = 90;
  c.streaming_framerate = 15;
  c.ringbuffer_pretime_ms = 500;
  c.ringbuffer_posttime_ms = 1500;
  c.raw_camera_mode = 7;
  c.fusion_camera_mode = true;
  c.raw_shutter_speed_max = 1.0;
  c.raw_ev_roi_x = 10;
  c.raw_ev_roi_y = 20;
  c.raw_ev_roi_width = 300;
  c.raw_ev_roi_height = 400;
  c.raw_x_offset = -5;
  c.raw_bin44 = true;
  c.raw_live_preview_write_interval_ms = 250;
  c.raw_y_offset = 6;
  c.buffer_sub_sampling_pre_trigger_div = 2;
  c.buffer_sub_sampling_post_trigger_div = 3;
  c.buffer_sub_sampling_switch_time_offset = -0.5;
  c.buffer_sub_sampling_total_buffer_size = 1000;
  c.buffer_sub_sampling_pre_trigger_buffer_size = 200;
  return c;
}

TEST(MorvelCamera, ConfigRoundTripAndLayout) {
  const CamConfig c = sample_cam();
  const Bytes b = c.encode();
  ASSERT_EQ(b.size(), 52u);
  // 0x33 is 51, the number of bytes after this one.
  EXPECT_EQ(b[0], 0x33);
  EXPECT_EQ(hex_of(ByteView(b).subspan(19, 5)), "00 01 40 00 00");
  // The fraction 0xC00000 is negative, -0.5, and the exponent 0 leaves it as it is.
  EXPECT_EQ(hex_of(ByteView(b).subspan(43, 5)), "00 00 C0 00 00");
  EXPECT_EQ(hex_of(ByteView(b).subspan(48, 4)), "03 E8 00 C8");
  EXPECT_EQ(*CamConfig::decode(b), c);

  Bytes extra = b;
  extra[34] = 0x80;  // any non-zero byte is true
  extra[0] = 0;      // the length byte is not read
  extra.push_back(0xEE);
  EXPECT_TRUE(CamConfig::decode(extra)->raw_bin44);
  EXPECT_EQ(*CamConfig::decode(extra), c);

  EXPECT_EQ(CamConfig::decode(Bytes(51, 0)).error(), WireError::payload_too_short("CamConfig", 52, 51));
  EXPECT_EQ(hex_of(CamState::encode(1)), "01 01");
  EXPECT_EQ(hex_of(CamConfigReq::encode()), "02 01 05");
}

TEST(MorvelCamera, ImageAvailability) {
  EXPECT_EQ(*CamImageAvail::decode(ascii("A")), CamImageAvail{});
  auto s = CamImageAvail::decode(hex("41 01"));
  EXPECT_TRUE(s->streaming_available);
  EXPECT_FALSE(s->fusion_available);
  // 0xFE is not zero but still reads as false, unlike the flags of CamConfig.
  EXPECT_EQ(CamImageAvail::decode(hex("41 FE"))->streaming_available, false);
  EXPECT_EQ(CamImageAvail::decode(Bytes(66, 0x42)).error(),
            WireError::payload_too_short("CamImageAvail(long)", 67, 66));

  // The long form, marked 0x42, has two 32-byte timestamp slots at 3 and 35, which gives the
  // minimum of 67. A slot of zeros yields no timestamp, and a full one needs no terminator.
  Bytes p(70, 0);
  p[0] = 0x42;
  p[1] = 0x01;
  p[2] = 0x02;
  std::fill(p.begin() + 35, p.begin() + 67, 'Z');  // 32 non-zero bytes
  auto l = CamImageAvail::decode(p);
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->streaming_available);
  EXPECT_FALSE(l->fusion_available);
  EXPECT_TRUE(l->video_available);
  EXPECT_FALSE(l->streaming_timestamp);
  EXPECT_EQ(l->fusion_timestamp, std::string(32, 'Z'));

  put_text(p, 3, "12:00:01");
  EXPECT_EQ(CamImageAvail::decode(p)->streaming_timestamp, "12:00:01");
}

TEST(MorvelCamera, NullPaddedSlot) {
  // A slot that starts with NUL has no value, rather than an empty string.
  EXPECT_FALSE(parse_null_padded_string(hex("00 41 42")));
  EXPECT_EQ(parse_null_padded_string(hex("41 42 00 43")), "AB");
  EXPECT_EQ(hex_of(SensorAct::encode(hex("01 02"))), "01 02");
  EXPECT_EQ(SensorActResp::decode(hex("01 02"))->payload, hex("01 02"));
}

}  // namespace
