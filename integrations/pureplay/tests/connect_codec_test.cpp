// Pureplay Connect wire codec: CRC-32C, frames, the resyncing frame reader,
// the payloads of every message and the decode errors.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "pureplay/connect/codec.hpp"

namespace {

namespace c = brivane::pureplay::connect::codec;
using c::Bytes;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reads hex numbers separated by white space, one byte each, so "50 4C" gives {0x50, 0x4C} and ""
// gives no bytes. Reading stops without an error at the first text that is not hex, so a typing
// slip in a test string shortens the result.
Bytes from_hex(std::string_view text) {
  Bytes out;
  std::istringstream in{std::string(text)};
  unsigned v;
  while (in >> std::hex >> v) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A whole frame without payload: the start bytes 50 4C, version 1, reserved 0, type 82, the length
// 00 00, then the CRC 0x7D7CA9D0 with its low byte first. That makes 7 header bytes and 4 CRC
// bytes, 11 in all.
const Bytes kPing = from_hex("50 4C 01 00 82 00 00 D0 A9 7C 7D");

TEST(PureplayCodec, Crc32cAndHex) {
  // "123456789" is the customary check input for CRCs; its result tells CRC-32C from the other
  // 32-bit variants.
  EXPECT_EQ(c::crc32c(bytes_of("123456789")), 0xE3069283U);
  EXPECT_EQ(c::crc32c({}), 0U);
  EXPECT_EQ(c::crc32c(Bytes(32, 0)), 0x8A9136AAU);  // RFC 3720 B.4: 32 bytes of zeros
  EXPECT_EQ(c::crc32c(Bytes(32, 0xFF)), 0x62A8AB43U);
  // Upper-case digits, one space between bytes and none at the end. The tables below compare
  // payloads and buffers as text in this form.
  EXPECT_EQ(c::hex(from_hex("50 4c 01")), "50 4C 01");
  EXPECT_EQ(c::hex(Bytes{0x0A}), "0A");
  EXPECT_EQ(c::hex({}), "");
}

// Compares crc32c() with an independent implementation. A single Python process gets all inputs as
// hex arguments and prints one decimal number per line, in the same order. Without Python or its
// crcmod module the test is skipped, not failed.
TEST(PureplayCodec, Crc32cAgreesWithCrcmod) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  // The length 5 is needed for the last input: it begins with a zero byte, where a plain C string
  // would end.
  const std::string inputs[] = {"", "a", "123456789", std::string(1000, 'x'), std::string("\x00\xff\x80PL", 5)};
  std::string command =
      "/usr/bin/python3 -c 'import sys, crcmod.predefined as p\n"
      "f = p.mkCrcFun(\"crc-32c\")\n"
      "for h in sys.argv[1:]: print(f(bytes.fromhex(h[1:])))'";
  for (const auto& s : inputs) {
    std::string h = "x";  // keeps empty inputs as arguments
    // The bytes must be unsigned: as a signed char, 0xFF would shift to a negative index into
    // kDigits. Here it gives "ff".
    for (unsigned char ch : s) {
      static constexpr char kDigits[] = "0123456789abcdef";
      h.push_back(kDigits[ch >> 4]);
      h.push_back(kDigits[ch & 0xF]);
    }
    command += " " + h;
  }
  // Error text is dropped, so a missing module shows only in the exit status.
  command += " 2>/dev/null";
  std::string output;
  // Stays -1 when popen fails, which leads to the same skip as a failed script.
  int status = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    status = ::pclose(p);
  }
  if (status != 0) GTEST_SKIP() << "python3-crcmod is not installed";
  std::istringstream lines(output);
  for (const auto& s : inputs) {
    std::uint64_t theirs = 0;
    ASSERT_TRUE(lines >> theirs) << output;
    EXPECT_EQ(c::crc32c(bytes_of(s)), theirs) << s.size() << " bytes";
  }
}

TEST(PureplayCodec, EncodeFrame) {
  EXPECT_EQ(c::Message(c::Ping{}).to_frame(), kPing);
  EXPECT_EQ(*c::encode_frame(0x82, {}), kPing);

  const Bytes payload = {0x01, 0x02, 0x03};
  const Bytes f = *c::encode_frame(0x12, payload);
  // 7 header bytes, 3 payload bytes and 4 CRC bytes.
  ASSERT_EQ(f.size(), 14U);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 10), from_hex("50 4C 01 00 12 03 00 01 02 03"));
  // The CRC covers the header and the payload, here the first 10 bytes, and is appended low byte
  // first.
  const std::uint32_t crc = c::crc32c(std::span(f).first(10));
  EXPECT_EQ(Bytes(f.begin() + 10, f.end()), (Bytes{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                                                    static_cast<std::uint8_t>(crc >> 16),
                                                    static_cast<std::uint8_t>(crc >> 24)}));

  // The length field has 16 bits, so 65535 is the longest payload, and the frame is 65535 + 11
  // bytes long. One byte more gives an error, not a cut payload.
  EXPECT_EQ(c::encode_frame(0x10, Bytes(65535, 0))->size(), 65546U);
  const auto too_long = c::encode_frame(0x10, Bytes(65536, 0));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().length, 65536U);
  EXPECT_EQ(too_long.error().to_string(), "payload of 65536 bytes is over 65535");
}

TEST(PureplayCodec, ReaderSkipsStrayBytesAndBadFrames) {
  c::FrameReader r;
  r.push(concat({{0x00, 0x11, 0x22}, kPing}));
  auto f = r.next_frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->raw, kPing);
  EXPECT_EQ(f->type, 0x82);
  EXPECT_EQ(f->version, 1);
  EXPECT_EQ(f->reserved, 0);
  EXPECT_TRUE(f->payload.empty());
  // Bytes passed over on the way to a frame are collected in skipped and are not part of the
  // frame's raw bytes.
  EXPECT_EQ(r.skipped, (Bytes{0x00, 0x11, 0x22}));
  EXPECT_TRUE(r.buffer.empty());
  EXPECT_FALSE(r.next_frame());

  // A wrong CRC, then a zero version: both skipped to the good frame behind.
  Bytes bad_crc = kPing;
  // Flips one bit of the CRC, so the header still looks right and only the checksum gives the
  // frame away.
  bad_crc.back() ^= 0x01;
  // Only a header, with no CRC. The next four bytes belong to set_club, so a reader that dropped a
  // full 11 bytes here would lose that good frame too.
  Bytes version0 = from_hex("50 4C 00 00 82 00 00");
  const Bytes set_club = c::Message(c::SetClubInfo{.handedness = 1, .club = 22}).to_frame();
  c::FrameReader r2;
  r2.push(concat({bad_crc, version0, set_club, kPing}));
  f = r2.next_frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->raw, set_club);
  EXPECT_EQ(f->payload, (Bytes{1, 22}));
  EXPECT_EQ(r2.skipped, concat({bad_crc, version0}));
  // Each call returns one frame at most; the ping behind it stays in the buffer for the next call.
  EXPECT_EQ(r2.buffer, kPing);
  f = r2.next_frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->raw, kPing);

  // Any non-zero version and any reserved byte are read.
  Bytes odd = {0x50, 0x4C, 0x07, 0x01, 0x91, 0x01, 0x00, 0x01};
  // Computed before the loop below, because the appended bytes must not enter their own checksum.
  const std::uint32_t crc = c::crc32c(odd);
  for (int shift = 0; shift < 32; shift += 8) odd.push_back(static_cast<std::uint8_t>(crc >> shift));
  c::FrameReader r3;
  r3.push(odd);
  f = r3.next_frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->version, 7);
  EXPECT_EQ(f->reserved, 1);
  EXPECT_EQ(f->payload, Bytes{1});
}

TEST(PureplayCodec, ReaderWaitsForIncompleteFrames) {
  const Bytes frame = c::Message(c::Heartbeat{.link = 2, .ready_state = 1, .battery = 80}).to_frame();
  ASSERT_EQ(frame.size(), 14U);
  c::FrameReader r;
  // Ten bytes hold the header and the 3-byte payload, but not the CRC. The reader must keep them
  // all and skip nothing, or the rest pushed later could not complete the frame.
  r.push(std::span(frame).first(10));
  EXPECT_FALSE(r.next_frame());
  EXPECT_EQ(r.buffer.size(), 10U);
  EXPECT_TRUE(r.skipped.empty());
  r.push(std::span(frame).subspan(10));
  auto f = r.next_frame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->raw, frame);

  // Shorter than a header, after stray bytes: the strays go, the start stays.
  c::FrameReader h;
  h.push(from_hex("99 50 4C 01 00"));
  EXPECT_FALSE(h.next_frame());
  EXPECT_EQ(h.skipped, Bytes{0x99});
  EXPECT_EQ(h.buffer, from_hex("50 4C 01 00"));
}

TEST(PureplayCodec, ReaderDropsStrayBytesButALastP) {
  struct Case {
    const char* in;
    const char* buffer;
    const char* skipped;
  };
  // A 50 at the end may be the first half of the start 50 4C, so it has to wait for the next push.
  // In "50 50" the first one can't begin a frame, as no 4C follows it, and goes to skipped.
  const Case cases[] = {
      {"01 02 50", "50", "01 02"},
      {"01 02 41", "", "01 02 41"},
      {"50", "50", ""},
      {"41", "", "41"},
      {"50 50", "50", "50"},
      {"4C 50 4C", "50 4C", "4C"},  // an incomplete start
  };
  for (const auto& cs : cases) {
    c::FrameReader r;
    r.push(from_hex(cs.in));
    EXPECT_FALSE(r.next_frame()) << cs.in;
    EXPECT_EQ(c::hex(r.buffer), cs.buffer) << cs.in;
    EXPECT_EQ(c::hex(r.skipped), cs.skipped) << cs.in;
  }
  c::FrameReader empty;
  EXPECT_FALSE(empty.next_frame());
}

TEST(PureplayCodec, PayloadLayouts) {
  struct Case {
    c::Message message;
    const char* payload;
  };
  // Numbers are written low byte first, floats as 4-byte IEEE values (1.0 is 00 00 80 3F), and
  // strings follow a length byte. In BallData and ClubData, fields is a bit mask over the floats
  // after it: 0x0011 has bits 0 and 4 set, so the first and fifth floats are written, and
  // launch_angle, given without its bit, becomes four zero bytes. Likewise 0x80 keeps only the
  // eighth float of ClubData, and club_speed is lost.
  const Case cases[] = {
      {c::Hello{.protocol_version = 1, .features = 0x10, .client_name = "ab", .client_version = "0.3.1"},
       "01 10 00 02 61 62 05 30 2E 33 2E 31"},
      {c::Heartbeat{.link = 2, .ready_state = 3, .battery = 255}, "02 03 FF"},
      {c::StrictModeAck{.status = 1, .message = ""}, "01 00"},
      {c::BallData{.shot_id = 0x01020304, .fields = 0x0011, .ball_speed = 1.0F, .launch_angle = 2.0F,
                   .back_spin = 3000.0F},
       "04 03 02 01 11 00 00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3B 45 00 00 00 00 00 00 00 00"},
      {c::ClubData{.shot_id = 1, .fields = 0x80, .club_speed = 40.0F, .impact_vertical = -2.5F},
       "01 00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "20 C0"},
      {c::ReadyState{.state = 3}, "03"},
      {c::Error{.code = 0x0102, .message = "x"}, "02 01 01 78"},
      {c::HelloAck{.protocol_version = 1}, "01 00 00 00"},
      {c::Ping{}, ""},
      {c::SetClubInfo{.handedness = 0, .club = 30}, "00 1E"},
      {c::SetDetect{.detect = 1}, "01"},
      {c::SetBallType{.ball_type = 1}, "01"},
      {c::SetShotContext{.target_metres = 20.0F}, "00 00 A0 41"},
      {c::SetStrictMode{.strict = 1}, "01"},
  };
  for (const auto& cs : cases) {
    const Bytes payload = cs.message.payload();
    EXPECT_EQ(c::hex(payload), cs.payload) << cs.message.name();
    // The frame carries the type and payload; decoding gives the message back,
    // except for values without their bit, which are written as zero.
    const Bytes frame = cs.message.to_frame();
    // A frame adds 7 header bytes and 4 CRC bytes to its payload.
    ASSERT_EQ(frame.size(), payload.size() + 11);
    EXPECT_EQ(frame[4], cs.message.type());
    auto back = c::Message::decode(cs.message.type(), payload);
    ASSERT_TRUE(back) << back.error().to_string();
    // Encoding the decoded message again must give the same bytes. This holds for the zeroed
    // values as well, so it is checked for each case.
    EXPECT_EQ(back->payload(), payload) << cs.message.name();
    // The BallData and ClubData cases each set a value without its bit, so their decoded messages
    // can't equal the originals.
    const bool zeroed = std::holds_alternative<c::BallData>(cs.message.value) ||
                        std::holds_alternative<c::ClubData>(cs.message.value);
    if (!zeroed) {
      EXPECT_EQ(*back, cs.message) << cs.message.name();
    }
  }
}

TEST(PureplayCodec, StringsAreCutAtACharacterBoundary) {
  // Returns the length byte of the client name, which sits at offset 3, after one byte of protocol
  // version and two of features.
  const auto name_length = [](std::string name) {
    c::Hello hello;
    hello.client_name = std::move(name);
    return c::Message(hello).payload()[3];
  };
  // The length is a single byte, so a string holds at most 255 bytes and the rest is cut off.
  EXPECT_EQ(name_length(std::string(300, 'a')), 255);
  EXPECT_EQ(name_length(std::string(255, 'a')), 255);
  // "é" (2 bytes) at bytes 254 and 255: cut before it.
  EXPECT_EQ(name_length(std::string(254, 'a') + "\xC3\xA9" + "b"), 254);
  // "€" (3 bytes) at 253..255: cut before it; ending exactly at 255 keeps it.
  EXPECT_EQ(name_length(std::string(253, 'a') + "\xE2\x82\xAC" + "b"), 253);
  EXPECT_EQ(name_length(std::string(252, 'a') + "\xE2\x82\xAC" + "b"), 255);

  // 254 + 2 = 256 bytes is one too many. The whole two-byte character goes, so decoding gives 254
  // letters and no replacement character at the end.
  const Bytes p = c::Message(c::Error{.code = 0, .message = std::string(254, 'a') + "\xC3\xA9"}).payload();
  auto back = c::Message::decode(0x1F, p);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<c::Error>(back->value).message, std::string(254, 'a'));
}

TEST(PureplayCodec, DecodedStringsReplaceInvalidUtf8) {
  // 41 FF 42 E2 82: a bad byte and a sequence cut short.
  auto m = c::Message::decode(0x04, from_hex("01 05 41 FF 42 E2 82"));
  ASSERT_TRUE(m);
  // FF gives one U+FFFD, and the unfinished E2 82 gives one for both bytes. The literal is split
  // before B because B is a hex digit and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(std::get<c::StrictModeAck>(m->value).message, "A\xEF\xBF\xBD" "B\xEF\xBF\xBD");
  // Surrogates and overlong forms are invalid too.
  m = c::Message::decode(0x04, from_hex("01 05 ED A0 80 C0 AF"));
  ASSERT_TRUE(m);
  // Five bytes give five replacements, because neither ED A0 nor C0 AF can begin a valid sequence.
  // The unfinished E2 82 above can, and so counts as one.
  EXPECT_EQ(std::get<c::StrictModeAck>(m->value).message,
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(PureplayCodec, DecodeErrors) {
  // Each message one byte short of each field boundary fails with that need.
  struct Case {
    std::uint8_t type;
    const char* payload;
    const char* error;
  };
  // The need reported is the end of the field that could not be read, not the size of the whole
  // message. For "01 00 00 03 61" the name length 3 sits in the fourth byte, so 4 + 3 = 7 bytes
  // are needed, though a version string would still follow. BallData ends at 6 + 7 * 4 = 34 bytes
  // and ClubData at 6 + 8 * 4 = 38.
  const Case cases[] = {
      {0x90, "00", "SetClubInfo (0x90) payload too short: 1 bytes, need 2"},
      {0x90, "", "SetClubInfo (0x90) payload too short: 0 bytes, need 1"},
      {0x81, "01 00 00", "HelloAck (0x81) payload too short: 3 bytes, need 4"},
      {0x93, "00 00", "SetShotContext (0x93) payload too short: 2 bytes, need 4"},
      {0x01, "01 00", "Hello (0x01) payload too short: 2 bytes, need 3"},
      {0x01, "01 00 00", "Hello (0x01) payload too short: 3 bytes, need 4"},
      {0x01, "01 00 00 03 61", "Hello (0x01) payload too short: 5 bytes, need 7"},
      {0x01, "01 00 00 01 61", "Hello (0x01) payload too short: 5 bytes, need 6"},
      {0x01, "01 00 00 01 61 02 62", "Hello (0x01) payload too short: 7 bytes, need 8"},
      {0x02, "01 02", "Heartbeat (0x02) payload too short: 2 bytes, need 3"},
      {0x04, "01 02 61", "StrictModeAck (0x04) payload too short: 3 bytes, need 4"},
      {0x1F, "00", "Error (0x1F) payload too short: 1 bytes, need 2"},
      {0x1F, "00 00 01", "Error (0x1F) payload too short: 3 bytes, need 4"},
      {0x10, "01 00 00 00 00", "BallData (0x10) payload too short: 5 bytes, need 6"},
      {0x10, "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "BallData (0x10) payload too short: 33 bytes, need 34"},
      {0x11, "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "ClubData (0x11) payload too short: 34 bytes, need 38"},
      {0x12, "", "ReadyState (0x12) payload too short: 0 bytes, need 1"},
      {0x91, "", "SetDetect (0x91) payload too short: 0 bytes, need 1"},
      {0x92, "", "SetBallType (0x92) payload too short: 0 bytes, need 1"},
      {0x94, "", "SetStrictMode (0x94) payload too short: 0 bytes, need 1"},
      {0x55, "", "unknown message type 0x55"},
      {0x00, "01", "unknown message type 0x00"},
      {0x83, "", "unknown message type 0x83"},
  };
  for (const auto& cs : cases) {
    auto r = c::Message::decode(cs.type, from_hex(cs.payload));
    ASSERT_FALSE(r) << cs.error;
    EXPECT_EQ(r.error().to_string(), cs.error);
  }
  // Bytes after the last field, and a Ping payload, are ignored.
  EXPECT_EQ(*c::Message::decode(0x82, from_hex("01 02 03")), c::Message(c::Ping{}));
  // The FF after the one-byte field changes neither the result nor its success, so a longer
  // payload still decodes.
  EXPECT_EQ(*c::Message::decode(0x91, from_hex("01 FF")), c::Message(c::SetDetect{.detect = 1}));
}

TEST(PureplayCodec, MessageNames) {
  EXPECT_EQ(c::message_name(0x93), "SetShotContext");
  EXPECT_EQ(c::message_name(0x1F), "Error");
  // A type without a message gets the name "Unknown" here, whereas decode() returns an error for
  // such a type.
  EXPECT_EQ(c::message_name(0x13), "Unknown");
  EXPECT_EQ(c::Message(c::HelloAck{}).name(), "HelloAck");
}

}  // namespace
