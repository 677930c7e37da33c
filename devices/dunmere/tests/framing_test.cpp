/*
 * Checks the byte layers between the link and the messages, from the inside out: COBS stuffing,
 * GFDI frames with their CRC, the stream buffer that cuts frames from arbitrary pieces, and the
 * handle-prefixed chunks. Expected bytes are mostly written out in hex, so a change on the wire
 * shows up even if encoder and decoder change together. Random inputs use fixed seeds, so a
 * failing run can be repeated.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dunmere/cobs.hpp"
#include "dunmere/gfdi.hpp"
#include "dunmere/multilink.hpp"

using namespace dunmere;
using gfdi::Bytes;
using error::Error;

namespace {

// Spaces are dropped before pairing, so grouping is free. A lone last digit is ignored, and a pair
// that does not start with a hex digit makes stoi throw.
Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

TEST(DunmereCobs, PublishedExamplesAndRoundTrips) {
  // Each code byte gives the distance to the next zero: 02 covers one data byte and the removed
  // zero, and the closing 01 is an empty last block.
  EXPECT_EQ(cobs::encode(hex("11 00")), hex("02 11 01"));
  EXPECT_EQ(cobs::encode(hex("00")), hex("01 01"));
  EXPECT_EQ(cobs::encode(hex("11 22 00 33")), hex("03 11 22 02 33"));
  EXPECT_TRUE(cobs::encode({}).empty());
  EXPECT_TRUE(cobs::decode({})->empty());

  // 254 non-zero bytes are the most one block can hold. Its code 0xFF implies no zero, so nothing
  // follows and the size is 254 + 1. A real zero after it must be encoded on its own, which is why
  // full_zero ends in 01.
  Bytes full(254, 0x41);
  auto enc = cobs::encode(full);
  EXPECT_EQ(enc.size(), 255u);
  EXPECT_EQ(enc[0], 0xFF);
  Bytes full_zero = full;
  full_zero.push_back(0);
  EXPECT_EQ(cobs::encode(full_zero).back(), 0x01);

  std::mt19937 rng(7);
  // The lengths lie on and around the 254-byte block limit and its double, 508. About a quarter of
  // the bytes or slightly more are zero, to mix empty and longer blocks.
  for (std::size_t len : {1u, 2u, 253u, 254u, 255u, 508u, 600u}) {
    for (int round = 0; round < 20; ++round) {
      Bytes data(len);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
      auto e = cobs::encode(data);
      EXPECT_EQ(std::count(e.begin(), e.end(), 0), 0);
      auto d = cobs::decode(e);
      ASSERT_TRUE(d);
      EXPECT_EQ(*d, data) << len;
    }
  }
  // Code 05 promises four bytes, but only two follow.
  auto bad = cobs::decode(hex("05 11 22"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "COBS decode error: malformed input");
}

TEST(DunmereGfdi, CrcAndKnownFrames) {
  std::string check = "123456789";
  // 0xBB3D is the usual check value of CRC-16/ARC over these nine digits.
  EXPECT_EQ(gfdi::crc16(Bytes(check.begin(), check.end())), 0xBB3D);
  // The length 6 counts itself, the id and the CRC. Fields are little-endian: BA 13 is 5050 and 32
  // 25 is the CRC 0x2532.
  EXPECT_EQ(gfdi::build_frame(5050, {}), hex("06 00 BA 13 32 25"));
  auto f = gfdi::parse_frame(hex("06 00 BA 13 32 25"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->message_id, 5050);
  EXPECT_TRUE(f->payload.empty());
  EXPECT_FALSE(f->compact);
  EXPECT_EQ(gfdi::build_ack(5050, 0), hex("09 00 88 13 BA 13 00 51 4E"));
  // The payload starts with the count 0x0D, so 13 bit bytes follow. The 0x40 in the fourth of them
  // sets bit 30.
  EXPECT_EQ(gfdi::build_host_capabilities(), hex("14 00 BA 13 0D 00 00 00 40 00 00 00 00 00 00 00 00 00 EB F3"));
  auto info = gfdi::build_device_info_response();
  // 38 payload bytes plus 6 for length, id and CRC. The payload opens with the id it answers,
  // 5024.
  EXPECT_EQ(info.size(), 44u);
  auto parsed = gfdi::parse_frame(info);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->payload.size(), 38u);
  EXPECT_EQ(parsed->payload[0] | parsed->payload[1] << 8, 5024);
  EXPECT_TRUE(parsed->carries_identity());
}

TEST(DunmereGfdi, IdFormsLengthsAndCrcErrors) {
  // Computes a correct CRC over the four bytes, so the id form alone decides the result.
  auto with_id = [](std::uint8_t b2, std::uint8_t b3) {
    Bytes f{6, 0, b2, b3};
    auto crc = gfdi::crc16(f);
    f.push_back(crc & 0xFF);
    f.push_back(crc >> 8);
    return f;
  };
  // The high bit of the second byte marks the compact form: the id is 5000 + 0x1A = 5026, and the
  // low seven bits of 0x85 give sequence 5.
  auto compact = gfdi::parse_frame(with_id(0x1A, 0x85));
  ASSERT_TRUE(compact);
  EXPECT_EQ(compact->message_id, 5026);
  EXPECT_TRUE(compact->compact);
  EXPECT_EQ(compact->sequence, 5);
  auto full = gfdi::parse_frame(with_id(0x88, 0x13));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->message_id, 5000);
  EXPECT_FALSE(full->compact);

  auto short_frame = gfdi::parse_frame(hex("06 00 BA 13 32"));
  ASSERT_FALSE(short_frame);
  EXPECT_EQ(short_frame.error(), Error(Error::FrameTooShort{5, 6}));
  EXPECT_EQ(short_frame.error().to_string(), "frame too short: 5 bytes (minimum 6)");

  // The length field is not checked.
  Bytes lying = {0x40, 0x00, 0xBA, 0x13, 1, 2};
  auto crc = gfdi::crc16(lying);
  lying.push_back(crc & 0xFF);
  lying.push_back(crc >> 8);
  EXPECT_TRUE(gfdi::parse_frame(lying));

  auto bad = gfdi::parse_frame(hex("06 00 BA 13 32 26"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "CRC mismatch: expected 0x2532, got 0x2632");
}

TEST(DunmereGfdi, StreamBufferCutsFramesHoweverTheBytesArrive) {
  // Find a payload whose frame ends in a zero CRC byte.
  Bytes zero_tail;
  // A zero at the very end of a frame is the hard case for the cutter, since it must come back
  // from the encoding and not be lost beside the delimiter. The search varies two payload bytes
  // until the CRC's high byte is 0.
  for (unsigned x = 0; x < 65536 && zero_tail.empty(); ++x) {
    auto f = gfdi::build_frame(5043, Bytes{static_cast<std::uint8_t>(x), 0, static_cast<std::uint8_t>(x >> 8)});
    if (f.back() == 0) zero_tail = f;
  }
  ASSERT_FALSE(zero_tail.empty());
  std::vector<Bytes> frames = {gfdi::build_frame(5050, {}), zero_tail, gfdi::build_ack(5024, 0, Bytes(300, 0))};
  Bytes stream;
  for (auto& f : frames) {
    auto w = gfdi::wrap_cobs(f);
    stream.insert(stream.end(), w.begin(), w.end());
  }
  // Tries each split into two pieces, including an empty first or second one, so a frame, a code
  // byte or a delimiter may be parted anywhere.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    gfdi::StreamBuffer buf;
    std::vector<Bytes> got;
    auto drain = [&] {
      while (auto f = buf.next_frame()) {
        // A failed ASSERT leaves only the lambda; the comparison of got with frames then fails as
        // well.
        ASSERT_TRUE(*f);
        got.push_back(gfdi::build_frame((*f)->message_id, (*f)->payload));
      }
    };
    ASSERT_TRUE(buf.extend(std::span(stream).first(cut)));
    drain();
    ASSERT_TRUE(buf.extend(std::span(stream).subspan(cut)));
    drain();
    EXPECT_EQ(got, frames) << "cut at " << cut;
    EXPECT_TRUE(buf.empty());
  }

  gfdi::StreamBuffer buf;
  auto x = cobs::encode(frames[0]);
  // Repeated delimiters before a frame count as empty and are skipped, not reported as errors.
  Bytes s{0, 0, 0};
  s.insert(s.end(), x.begin(), x.end());
  s.push_back(0);
  ASSERT_TRUE(buf.extend(s));
  auto f = buf.next_frame();
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->message_id, 5050);
  EXPECT_FALSE(buf.next_frame());
  EXPECT_TRUE(buf.empty());
}

TEST(DunmereGfdi, StreamBufferOverflowAndBadFrames) {
  gfdi::StreamBuffer buf;
  ASSERT_TRUE(buf.extend(Bytes(65530, 1)));
  // 65530 bytes fit, but 65537 do not. The overflow drops the older bytes too, and the same buffer
  // must work again afterwards.
  auto over = buf.extend(Bytes(7, 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), Error(Error::FrameTooShort{7, 0}));
  EXPECT_TRUE(buf.empty());

  // A frame with a wrong CRC and one with a bad COBS block are consumed, and
  // the good frame behind them still comes out.
  auto good = gfdi::wrap_cobs(gfdi::build_frame(5050, {}));
  Bytes bad_crc = gfdi::build_frame(5050, {});
  bad_crc.back() ^= 1;
  Bytes s = gfdi::wrap_cobs(bad_crc);
  // Code 9 promises eight bytes, but the delimiter comes after two.
  Bytes bad_cobs = {0, 9, 1, 2, 0};
  s.insert(s.end(), bad_cobs.begin(), bad_cobs.end());
  s.insert(s.end(), good.begin(), good.end());
  ASSERT_TRUE(buf.extend(s));
  auto a = buf.next_frame();
  // The outer optional says whether a frame was cut at all, the inner result whether it was valid.
  // Testing only the outer one would take a damaged frame for a good one.
  ASSERT_TRUE(a && !*a && a->error().is<Error::CrcMismatch>());
  auto b = buf.next_frame();
  ASSERT_TRUE(b && !*b && b->error().is<Error::CobsDecode>());
  auto c = buf.next_frame();
  ASSERT_TRUE(c && *c);
  EXPECT_FALSE(buf.next_frame());
}

TEST(DunmereGfdi, GarbageNeverCrashesTheDecoders) {
  std::mt19937 rng(1234);
  // The buffer lives through all rounds, so leftovers of one round join the junk of the next.
  gfdi::StreamBuffer buf;
  for (int round = 0; round < 3000; ++round) {
    Bytes junk(rng() % 80);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng());
    (void)cobs::decode(junk);
    (void)gfdi::parse_frame(junk);
    (void)gfdi::parse_cobs_frame(junk);
    (void)gfdi::parse_device_info(junk);
    (void)gfdi::parse_capabilities(junk);
    (void)gfdi::parse_frag_header(junk);
    (void)multilink::parse_register_answer(junk);
    if (buf.extend(junk))
      while (buf.next_frame()) {
      }
  }
}

TEST(DunmereMultilink, RegisterChunksAndHandles) {
  EXPECT_EQ(multilink::build_register(1, 1), hex("00 00 01 00 00 00 00 00 00 00 01 00 00"));
  // Each chunk of 20 has room for 19 data bytes after the handle: 45 = 19 + 19 + 7, which gives
  // sizes 20, 20 and 8.
  auto chunks = multilink::chunk_with_handle(Bytes(45, 9), 3, 20);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 20u);
  EXPECT_EQ(chunks[1].size(), 20u);
  EXPECT_EQ(chunks[2].size(), 8u);
  for (auto& c : chunks) EXPECT_EQ(c[0], 3);
  EXPECT_TRUE(multilink::chunk_with_handle({}, 3, 20).empty());
  // A chunk size of 1 leaves no room beside the handle, so the result is empty, not an endless run
  // of chunks.
  EXPECT_TRUE(multilink::chunk_with_handle(Bytes(5, 1), 3, 1).empty());
  EXPECT_FALSE(multilink::strip_handle({}, 0));
  EXPECT_FALSE(multilink::strip_handle(Bytes{2, 1}, 3));
  auto rest = multilink::strip_handle(Bytes{3, 1, 2}, 3);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 2u);
}

TEST(DunmereGfdi, HandshakePayloadParsers) {
  EXPECT_EQ(gfdi::parse_capabilities(hex("02 05 80")), (std::vector<std::uint64_t>{0, 2, 15}));
  // The count says 5 but one byte is there; the parser uses what it has.
  EXPECT_EQ(gfdi::parse_capabilities(hex("05 01")), (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(gfdi::parse_capabilities({}).empty());

  auto twelve = gfdi::parse_device_info(Bytes(12, 0));
  ASSERT_TRUE(twelve);
  EXPECT_TRUE(twelve->text1.empty() && twelve->text2.empty() && twelve->text3.empty());
  Bytes p(12, 0);
  // Length 20 runs past the end, so the first text is empty and only its length byte is consumed.
  // The next length, 3, then reads "abc".
  Bytes tail = {20, 3, 'a', 'b', 'c'};
  p.insert(p.end(), tail.begin(), tail.end());
  auto cut = gfdi::parse_device_info(p);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->text1, "");
  EXPECT_EQ(cut->text2, "abc");
  Bytes bad_utf8(12, 0);
  Bytes t2 = {2, 0xFF, 'x'};
  bad_utf8.insert(bad_utf8.end(), t2.begin(), t2.end());
  // The invalid byte 0xFF becomes the replacement character U+FFFD and the x after it is kept.
  EXPECT_EQ(gfdi::parse_device_info(bad_utf8)->text1, "\xEF\xBF\xBDx");
  EXPECT_EQ(gfdi::parse_device_info(Bytes(11, 0)).error(), Error(Error::FrameTooShort{11, 12}));

  Bytes frag(20, 0);
  // The header claims 100 bytes, but the body is what really follows: 20 - 14 = 6.
  frag[10] = 100;
  auto piece = gfdi::parse_frag_header(frag);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->header.piece_length, 100u);
  EXPECT_EQ(piece->body.size(), 6u);
  EXPECT_EQ(gfdi::parse_frag_header(Bytes(13, 0)).error(), Error(Error::FrameTooShort{13, 14}));

  for (std::uint16_t id : {5003, 5011, 5024, 5112}) EXPECT_TRUE(gfdi::carries_identity(id)) << id;
  for (std::uint16_t id : {5000, 5013, 5043, 5100}) EXPECT_FALSE(gfdi::carries_identity(id)) << id;
  // Acknowledgements have id 5000, which alone does not count as identity, so the frame's payload
  // decides. One too short to name the acknowledged id is treated as carrying identity; a plain
  // one for 5050 is not.
  gfdi::GfdiFrame short_ack{5000, {1}, false, 0};
  EXPECT_TRUE(short_ack.carries_identity());
  gfdi::GfdiFrame plain_ack{5000, {0xBA, 0x13, 0}, false, 0};
  EXPECT_FALSE(plain_ack.carries_identity());
}
