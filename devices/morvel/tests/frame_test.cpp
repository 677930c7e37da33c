// The frame layer: encoding, the validating parser, byte stuffing, the
// stream splitter and the wire error texts.

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "morvel/frame.hpp"

namespace {

using morvel::BusAddr;
using morvel::Bytes;
using morvel::FrameSplitter;
using morvel::RawFrame;
using morvel::WireError;
using morvel::testing::hex;
using morvel::testing::hex_of;

// The valid codes have gaps between them: 0x11 lies between two known addresses and still gives no
// result, so a range check in place of the lookup would fail here.
TEST(MorvelBusAddr, BytesAndNames) {
  EXPECT_EQ(morvel::bus_addr_from_byte(0x10), BusAddr::App);
  EXPECT_EQ(morvel::bus_addr_from_byte(0x12), BusAddr::Pi);
  EXPECT_EQ(morvel::bus_addr_from_byte(0x30), BusAddr::Avr);
  EXPECT_EQ(morvel::bus_addr_from_byte(0x40), BusAddr::Dsp);
  EXPECT_FALSE(morvel::bus_addr_from_byte(0x11));
  EXPECT_EQ(morvel::to_text(BusAddr::App), "APP");
  EXPECT_EQ(morvel::to_text(BusAddr::Pi), "PI");
  EXPECT_EQ(morvel::to_text(BusAddr::Avr), "AVR");
  EXPECT_EQ(morvel::to_text(BusAddr::Dsp), "DSP");
}

// Seven bytes is the smallest frame: start marker, destination, source, type, two sum bytes with
// the high one first, end marker. The sum is 0x40 + 0x10 + 0x48 = 0x0098; the markers are not part
// of it.
TEST(MorvelFrameEncode, EmptyPayloadIsSevenBytes) {
  const RawFrame f{{}, BusAddr::Dsp, BusAddr::App, 0x48};
  const Bytes w = f.encode();
  EXPECT_EQ(hex_of(w), "F0 40 10 48 00 98 F1");
  auto back = RawFrame::parse(w);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);
}

// The sum runs over the bytes as they go on the wire. Summing the unescaped payload would give
// 0x0098 + 0xF0 = 0x0188 instead, so the parser has to add up the bytes before it removes the
// escapes.
TEST(MorvelFrameEncode, EscapedPayloadByteIsSummedAsStuffed) {
  const RawFrame f{{0xF0}, BusAddr::Dsp, BusAddr::App, 0x48};
  const Bytes w = f.encode();
  // 0x40 + 0x10 + 0x48 + 0xFD + 0x01 = 0x0196.
  EXPECT_EQ(hex_of(w), "F0 40 10 48 FD 01 01 96 F1");
  auto back = RawFrame::parse(w);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->payload, Bytes{0xF0});
}

// A sum byte can itself be a special value. The low byte 0xFD goes out as FD 03, and the added 03
// is not counted in the sum, which stays 0x01FD.
TEST(MorvelFrameEncode, SumBytesAreStuffedSeparately) {
  // Header 40 10 48 sums to 0x98; payload FF 66 brings it to 0x01FD.
  const RawFrame f{hex("FF 66"), BusAddr::Dsp, BusAddr::App, 0x48};
  const Bytes w = f.encode();
  EXPECT_EQ(hex_of(w), "F0 40 10 48 FF 66 01 FD 03 F1");
  auto back = RawFrame::parse(w);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->payload, f.payload);
}

// The splitter cuts at the first 0xF1 after a start marker, so a special byte left bare in the
// type, payload or sum would cut the frame short.
TEST(MorvelFrameEncode, RoundTripsEveryByteValue) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (BusAddr a : {BusAddr::App, BusAddr::Pi, BusAddr::Avr, BusAddr::Dsp}) {
    const RawFrame f{all, a, BusAddr::Avr, 0xF0};  // a type code that needs escaping
    const Bytes w = f.encode();
    // Only the markers carry 0xF0 and 0xF1.
    EXPECT_EQ(std::count(w.begin(), w.end(), 0xF0), 1);
    EXPECT_EQ(std::count(w.begin(), w.end(), 0xF1), 1);
    EXPECT_EQ(std::count(w.begin(), w.end(), 0xFA), 0);
    auto back = RawFrame::parse(w);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
  }
}

// The second byte of an escape is an index from 01 to 04, in the order F0, F1, FD, FA. The
// neighbouring values FC and F2 pass through unchanged.
TEST(MorvelFrameStuff, EscapesTheFourSpecialBytes) {
  EXPECT_EQ(hex_of(morvel::stuff_bytes(hex("F0 F1 FD FA 00 FC F2"))), "FD 01 FD 02 FD 03 FD 04 00 FC F2");
  EXPECT_TRUE(morvel::stuff_bytes({}).empty());
}

TEST(MorvelFrameParse, Errors) {
  // One malformed frame, the exact error with its values, and the text made from it.
  struct Case {
    const char* bytes;
    WireError error;
    const char* text;
  };
  // The second row is nine bytes on the wire but only F0 F0 F0 00 between the markers once
  // unescaped, too few for header and sum; the error still reports the wire length, 9. Escape
  // offsets count from the byte after the start marker, with escapes not yet removed, so in F0 40
  // 10 FD the FD is at 2. An FD with nothing before the end marker is reported with 0x00 as its
  // second byte. In a checksum error, "expected" is the sum the frame carries.
  const Case cases[] = {
      {"F0 40 10 48 00 F1", WireError::FrameTooShort{6}, "frame too short (6 bytes, minimum 7)"},
      {"F0 FD 01 FD 01 FD 01 00 F1", WireError::FrameTooShort{9}, "frame too short (9 bytes, minimum 7)"},
      {"00 40 10 48 00 98 F1", WireError::MissingStart{0x00}, "missing start marker (expected 0xF0, got 0x00)"},
      {"F0 40 10 48 00 98 F2", WireError::MissingEnd{}, "missing end marker (expected 0xF1)"},
      {"F0 40 10 FD 05 00 98 F1", WireError::InvalidEscape{0x05, 2},
       "invalid escape sequence 0xFD 0x05 at offset 2"},
      {"F0 40 10 48 FD 05 00 98 F1", WireError::InvalidEscape{0x05, 3},
       "invalid escape sequence 0xFD 0x05 at offset 3"},
      {"F0 40 10 48 00 98 FD F1", WireError::InvalidEscape{0x00, 5},
       "invalid escape sequence 0xFD 0x00 at offset 5"},
      {"F0 40 10 48 00 99 F1", WireError::ChecksumMismatch{0x0099, 0x0098},
       "checksum mismatch (expected 0x0099, computed 0x0098)"},
      {"F0 11 10 48 00 69 F1", WireError::UnknownBusAddr{0x11}, "unknown bus address 0x11"},
      // Destination before source.
      {"F0 11 13 48 00 6C F1", WireError::UnknownBusAddr{0x11}, "unknown bus address 0x11"},
      {"F0 40 13 48 00 9B F1", WireError::UnknownBusAddr{0x13}, "unknown bus address 0x13"},
      // Checks run in order: the sum before the addresses.
      {"F0 11 10 48 00 00 F1", WireError::ChecksumMismatch{0x0000, 0x0069},
       "checksum mismatch (expected 0x0000, computed 0x0069)"},
      {"F0 F1", WireError::FrameTooShort{2}, "frame too short (2 bytes, minimum 7)"},
  };
  for (const Case& c : cases) {
    auto r = RawFrame::parse(hex(c.bytes));
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error(), c.error) << c.bytes;
    EXPECT_EQ(r.error().to_string(), c.text) << c.bytes;
    // No error in the table holds raw payload bytes, so both texts agree.
    EXPECT_EQ(r.error().describe(), c.text) << c.bytes;
  }
}

// The parser takes just the first and last byte as markers. The encoder never writes such a frame,
// and the splitter would cut it at the inner F1, so it is handed to the parser directly.
TEST(MorvelFrameParse, BareMarkersInsideAreData) {
  // 40 10 48 F0 FA F1 summed: 0x0098 + 0xF0 + 0xFA + 0xF1 = 0x0373.
  auto r = RawFrame::parse(hex("F0 40 10 48 F0 FA F1 03 73 F1"));
  ASSERT_TRUE(r);
  EXPECT_EQ(hex_of(r->payload), "F0 FA F1");
}

// Bytes ahead of the first start marker are dropped at once, so what is buffered begins with F0.
// The trailing F0 of the second feed already opens the next frame.
TEST(MorvelSplitter, KeepsPartialFrameAcrossFeeds) {
  FrameSplitter s;
  EXPECT_TRUE(s.feed(hex("12 34 F0 40 10")).empty());
  EXPECT_EQ(hex_of(s.buffered()), "F0 40 10");
  auto frames = s.feed(hex("48 00 98 F1 F0"));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(hex_of(frames[0]), "F0 40 10 48 00 98 F1");
  EXPECT_EQ(hex_of(s.buffered()), "F0");
}

TEST(MorvelSplitter, DropsBytesOutsideFrames) {
  FrameSplitter s;
  EXPECT_TRUE(s.feed(hex("01 02 F1 03")).empty());
  EXPECT_TRUE(s.buffered().empty());
  auto frames = s.feed(hex("F0 40 10 48 00 98 F1 55 66 F1"));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(s.buffered().empty());
}

// The splitter looks at markers and does not validate: F0 F1 comes out as a frame, and it is the
// parser that refuses it.
TEST(MorvelSplitter, CutsSeveralFramesInOrder) {
  FrameSplitter s;
  auto frames = s.feed(hex("F0 F1 F0 40 10 48 00 98 F1 F0 40 10 AA 01 01 00 FC F1"));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(hex_of(frames[0]), "F0 F1");
  EXPECT_EQ(RawFrame::parse(frames[0]).error(), WireError::FrameTooShort{2});
  EXPECT_EQ(hex_of(frames[1]), "F0 40 10 48 00 98 F1");
  EXPECT_EQ(hex_of(frames[2]), "F0 40 10 AA 01 01 00 FC F1");
}

TEST(MorvelSplitter, LostEndMarkerSpoilsOnlyOneFrame) {
  FrameSplitter s;
  // A frame without its end marker, then a whole frame: cut as one, which
  // the parser refuses; the frame after them is unaffected.
  auto frames = s.feed(hex("F0 40 10 48 00 F0 40 10 48 00 98 F1 F0 40 10 48 00 98 F1"));
  // The joined frame carries the sum 0x0098, but the bytes before it add up to 0x0220, since the
  // bare F0 in the middle counts as data.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(RawFrame::parse(frames[0]));
  EXPECT_TRUE(RawFrame::parse(frames[1]));
}

TEST(MorvelSplitter, PartialFrameIsCapped) {
  constexpr std::size_t cap = FrameSplitter::kMaxPartial;
  {
    // A start marker and no end: the buffer stops at the cap and the junk
    // is dropped once it passes it.
    FrameSplitter s;
    Bytes junk(1000, 0x55);
    s.feed(hex("F0"));
    for (int i = 0; i < 40; ++i) {
      EXPECT_TRUE(s.feed(junk).empty());
      EXPECT_LE(s.buffered().size(), cap);
    }
    // Once the partial frame is dropped, the remaining 0x55 bytes have no start marker before them
    // and are discarded as they arrive.
    EXPECT_TRUE(s.buffered().empty());
    // A frame after the junk still comes through.
    auto frames = s.feed(hex("F0 40 10 48 00 98 F1"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(RawFrame::parse(frames[0]));
  }
  {
    // A later start marker survives when what follows it fits the cap.
    FrameSplitter s;
    // The buffer receives cap + 2 bytes: a start marker with filler up to the cap, then F0 40.
    // Passing the cap drops the bytes up to the second start marker, and that frame can still be
    // completed.
    Bytes junk(cap, 0x55);
    junk[0] = 0xF0;
    junk.push_back(0xF0);
    junk.push_back(0x40);
    EXPECT_TRUE(s.feed(junk).empty());
    EXPECT_EQ(hex_of(s.buffered()), "F0 40");
    auto frames = s.feed(hex("10 48 00 98 F1"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hex_of(frames[0]), "F0 40 10 48 00 98 F1");
  }
  {
    // Exactly the cap is kept.
    FrameSplitter s;
    Bytes partial(cap, 0x55);
    partial[0] = 0xF0;
    s.feed(partial);
    EXPECT_EQ(s.buffered().size(), cap);
    // The cap is inclusive. One byte more exceeds it, and with no later start marker to fall back
    // to, nothing is kept.
    s.feed(hex("55"));
    EXPECT_TRUE(s.buffered().empty());
  }
}

// The raw bytes appear in to_string() and are left out of describe().
TEST(MorvelWireError, PayloadErrorsCarryRawSuffix) {
  const WireError e = WireError::payload_too_short("AvrStatus", 25, 24);
  EXPECT_EQ(e.to_string(), "payload too short for AvrStatus: need 25 bytes, got 24");
  const WireError full = e.with_raw(hex("01 02 AB"));
  EXPECT_EQ(full.to_string(), "payload too short for AvrStatus: need 25 bytes, got 24 | 0102AB");
  EXPECT_EQ(full.describe(), "payload too short for AvrStatus: need 25 bytes, got 24");
  // with_raw replaces what the error held.
  EXPECT_EQ(full.with_raw(hex("FF")).to_string(), "payload too short for AvrStatus: need 25 bytes, got 24 | FF");

  const WireError u = WireError::unexpected_length("ParamValue", 6, 7).with_raw(hex("07 00"));
  EXPECT_EQ(u.to_string(), "unexpected payload length for ParamValue: expected 6, got 7 | 0700");
  EXPECT_EQ(u.describe(), "unexpected payload length for ParamValue: expected 6, got 7");

  // A checksum error has no place for raw bytes, so with_raw gives back an equal error.
  const WireError c = WireError::ChecksumMismatch{0x0099, 0x0098};
  EXPECT_EQ(c.with_raw(hex("01 02")), c);
}

// Sixteen bytes are shown in full; a seventeenth is replaced by "...". Empty input gives no
// separator either.
TEST(MorvelWireError, RawSuffixShowsSixteenBytes) {
  Bytes b(16);
  for (int i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(morvel::format_raw_suffix(b), " | 000102030405060708090A0B0C0D0E0F");
  b.push_back(0xAB);
  EXPECT_EQ(morvel::format_raw_suffix(b), " | 000102030405060708090A0B0C0D0E0F...");
  EXPECT_EQ(morvel::format_raw_suffix({}), "");
}

}  // namespace
