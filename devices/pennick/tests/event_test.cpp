// The packets the hub sends, the events the device's packets carry, and the
// labels of recorded packets.

#include <gtest/gtest.h>

#include "memory_stream.hpp"
#include "pennick/driver/raw.hpp"
#include "pennick/event.hpp"
#include "pennick/packet.hpp"

namespace {

using pennick::event::Event;
using pennick::event::PuttResult;
using pennick::packet::Hand;
using pennick::packet::Request;
using Kind = Request::Kind;
using pennick::testing::bytes;
namespace raw = pennick::driver::raw;
using skelder::types::RawDir;

// An empty result means the packet was filtered out, which differs from an Unknown event: the
// table in Words expects nullopt for camera frames only.
std::optional<Event> parse(std::string_view text) { return Event::parse_filtered(bytes(text)); }

// The comment goes into the JSON as it stands, without escaping, so a quote or backslash in it
// would change or break the packet. fail("Test") gives {"PacketID":"N_FAIL","Comment":"Test"}.
std::string fail(std::string_view comment) {
  return R"({"PacketID":"N_FAIL","Comment":")" + std::string(comment) + "\"}";
}

TEST(PennickPacket, RequestJson) {
  // Comparing the whole text pins the key order, the explicit nulls and the comment "FALSE", which
  // is a string and not a JSON boolean.
  EXPECT_EQ(Request::of(Kind::ReqConnect).to_json(),
            R"({"PacketID":"N_REQ_CONNECT","RequestPacketID":null,"DataInfo":{"FilePath":null,"NumOfParts":0,)"
            R"("PartIndex":0,"Length":0},"Comment":"FALSE"})");
  const std::string alive = Request::of(Kind::Alive).to_json();
  EXPECT_NE(alive.find(R"("PacketID":"N_ALIVE")"), std::string::npos);
  // The closing brace in the search text also requires the null comment to be the last key.
  EXPECT_NE(alive.find(R"("Comment":null})"), std::string::npos);
  struct Case {
    Request request;
    std::string_view id;
    std::optional<std::string_view> comment;
  };
  // Several requests share the id N_TEST and differ only in their comment, so both columns are
  // needed to tell the rows apart.
  const Case cases[] = {
      {Request::of(Kind::VerifyId), "N_VERIFY_ID", std::nullopt},
      {Request::of(Kind::SendImage), "N_TEST", "sendImage"},
      {Request::of(Kind::ResyncToMat), "N_TEST", "resyncToMat"},
      {Request::of(Kind::StopSendImage), "N_TEST", "stopSendImage"},
      {Request::set_hand(Hand::Right), "N_TEST", "setDexterityRight"},
      {Request::set_hand(Hand::Left), "N_TEST", "setDexterityLeft"},
      {Request::of(Kind::MatchBegin), "N_TEST", "PM_API_MatchBegin"},
      {Request::of(Kind::MatchEnded), "N_TEST", "PM_API_MatchEnded"},
      {Request::of(Kind::AppPause), "N_APP_PAUSE", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.packet_id(), c.id);
    EXPECT_EQ(c.request.comment(), c.comment);
    // Every request labels as itself.
    const auto label = raw::classify(RawDir::Tx, bytes(c.request.to_json()));
    // An N_TEST packet is labelled by its comment, any other by its id: set_hand(Hand::Left) gives
    // "setDexterityLeft", AppPause gives "N_APP_PAUSE". A new N_TEST row must therefore have a
    // comment, since it is dereferenced here.
    EXPECT_EQ(label, (raw::Label{c.id == "N_TEST" ? *c.comment : c.id, false}));
  }
  // With no handedness known, the hand falls back to right.
  EXPECT_EQ(pennick::packet::hand_of(std::nullopt), Hand::Right);
  EXPECT_EQ(pennick::packet::hand_of(skelder::types::Handedness::Left), Hand::Left);
}

TEST(PennickEvent, Words) {
  struct Case {
    std::string packet;
    std::optional<Event> event;
  };
  // Comment words count only under N_FAIL and are case-sensitive, so "matok" and "Test" under
  // N_OTHER stay Unknown. A camera frame needs all four characters of "/9j/". An object with a
  // missing or null id gives an empty id and keeps its comment, while text that is not JSON, an id
  // of the wrong type, a repeated key or an array gives an empty id with the entire packet text as
  // the comment.
  const Case cases[] = {
      {R"({"PacketID":"N_OK","RequestPacketID":"N_VERIFY_ID"})", Event::Ack{"N_VERIFY_ID", std::nullopt}},
      {R"({"PacketID":"N_OK","Comment":"x"})", Event::Ack{"", "x"}},
      {fail("Test"), Event::Heartbeat{}},
      {fail("FindMat"), Event::FindingMat{}},
      {fail("MatOK,and more"), Event::MatFound{}},
      {fail("matok"), Event::Unknown{"N_FAIL", "matok"}},
      {fail("PuttReady"), Event::PuttReady{}},
      {fail("PuttShot"), Event::BallDetected{}},
      {fail("IndiCator"), Event::Indicator{}},
      {fail("IndiCatorOut"), Event::IndicatorOut{}},
      {fail("PuttResult"), Event::Unknown{"N_FAIL", "PuttResult"}},
      {fail("/9j/4AAQSkZJRg"), std::nullopt},
      {fail("/9j/"), std::nullopt},
      {fail("/9j"), Event::Unknown{"N_FAIL", "/9j"}},
      {R"({"PacketID":"N_FAIL"})", Event::Unknown{"N_FAIL", std::nullopt}},
      {R"({"PacketID":"N_OTHER","Comment":"Test"})", Event::Unknown{"N_OTHER", "Test"}},
      {R"({"Comment":"hi","DataInfo":{"Length":3}})", Event::Unknown{"", "hi"}},
      {R"({"PacketID":null,"Comment":null})", Event::Unknown{"", std::nullopt}},
      {"not json", Event::Unknown{"", "not json"}},
      {R"({"PacketID":5})", Event::Unknown{"", R"({"PacketID":5})"}},
      {R"({"PacketID":"N_OK","PacketID":"N_OK"})", Event::Unknown{"", R"({"PacketID":"N_OK","PacketID":"N_OK"})"}},
      {R"(["N_OK"])", Event::Unknown{"", R"(["N_OK"])"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.packet), c.event) << c.packet;
  // Bytes that are not UTF-8 come back as text with replacement characters.
  const std::vector<std::uint8_t> bad{'a', 0xFF, 'b'};
  // The invalid byte 0xFF becomes U+FFFD, in UTF-8 EF BF BD. The literal is split because "b" is a
  // hex digit and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(Event::parse_filtered(bad), Event(Event::Unknown{"", "a\xEF\xBF\xBD" "b"}));
}

TEST(PennickEvent, PuttResults) {
  // Spaces around a number are accepted. Counting from 0, field 4 is the path and field 5 the
  // face, and -9999 there means there is no value.
  auto ev = parse(fail("PuttResult, 1.5 ,2,0, -9999,-9999,-9999 ,0,0,0,0,0,0,0,0,0,0"));
  ASSERT_TRUE(ev && ev->is<PuttResult>()) << (ev ? ev->debug_string() : "none");
  const auto& p = *ev->get_if<PuttResult>();
  EXPECT_EQ(p.hla, 1.5);
  EXPECT_EQ(p.speed, 2.0);
  EXPECT_FALSE(p.path);
  EXPECT_FALSE(p.face);
  // The array keeps the raw numbers, including the -9999 that left path and face empty.
  EXPECT_EQ(p.values, (std::array<double, 16>{1.5, 2, 0, -9999, -9999, -9999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // PuttResult::parse takes only the numbers, without the leading word. A plus sign, an exponent
  // and a bare leading point are all valid.
  auto with_club = PuttResult::parse("-0.5,1.25,3,4,-1.5,+2e-1,6,7,8,9,10,11,12,13,14,.5");
  ASSERT_TRUE(with_club);
  EXPECT_EQ(with_club->path, -1.5);
  EXPECT_EQ(with_club->face, 0.2);
  EXPECT_EQ(with_club->values[15], 0.5);

  // Fills fields 6 to 15, so each row below spells out only the first six.
  const std::string ten_zeros = ",0,0,0,0,0,0,0,0,0,0";
  // Anything but sixteen fields fails, and a trailing comma counts as a seventeenth. Fields 0 and
  // 1 are required, so -9999 or an overflowing 1e400 there rejects the whole result. The first
  // element is an explicit std::string because the braced list needs a single element type.
  for (const std::string& bad : {std::string("1,2,3"), "1,2,3,4,5,6" + ten_zeros + ",", "1,2,3,4,5,6" + ten_zeros + ",7",
                                "1,-9999,3,4,5,6" + ten_zeros, "-9999,1,3,4,5,6" + ten_zeros,
                                "1,1e400,3,4,5,6" + ten_zeros, "1,x,3,4,5,6" + ten_zeros, "1,,3,4,5,6" + ten_zeros,
                                "1,inf,3,4,5,6" + ten_zeros, "1,0x10,3,4,5,6" + ten_zeros, "1,.,3,4,5,6" + ten_zeros,
                                "1,1e,3,4,5,6" + ten_zeros, std::string()}) {
    EXPECT_FALSE(PuttResult::parse(bad)) << bad;
  }
  // An invalid result is an unknown packet carrying the whole comment.
  const std::string comment = "PuttResult,1,-9999,3,4,5,6" + ten_zeros;
  EXPECT_EQ(parse(fail(comment)), Event(Event::Unknown{"N_FAIL", comment}));
  // Huge fields 4 and 5 count as missing.
  auto huge = PuttResult::parse("1,2,3,4,1e400,-1e400" + ten_zeros);
  ASSERT_TRUE(huge);
  // The same 1e400 in field 1 rejects the result above; here it only empties the optional value.
  EXPECT_FALSE(huge->path);
  EXPECT_FALSE(huge->face);
}

TEST(PennickEvent, DebugForms) {
  EXPECT_EQ(Event(Event::Ack{"N_VERIFY_ID", std::nullopt}).debug_string(),
            R"(Ack { request: "N_VERIFY_ID", comment: None })");
  // Quotes inside a string are escaped in the debug form.
  EXPECT_EQ(Event(Event::Ack{"N_OK", "a\"b"}).debug_string(), R"(Ack { request: "N_OK", comment: Some("a\"b") })");
  EXPECT_EQ(Event(Event::IndicatorOut{}).debug_string(), "IndicatorOut");
  EXPECT_EQ(pennick::event::debug_option(std::nullopt), "None");
  EXPECT_EQ(pennick::event::debug_option("x"), "Some(\"x\")");
}

TEST(PennickRawLabels, SentAndReceived) {
  struct Case {
    RawDir dir;
    std::string packet;
    raw::Label label;
  };
  // A sent packet must match in both id and comment: N_ALIVE with a comment is unknown, as is
  // "sendImage" without an id. The flag is false for unknown sent packets but true for unknown
  // received ones. A camera frame, which parse_filtered drops, still gets a label of its own.
  const Case cases[] = {
      {RawDir::Tx, R"({"PacketID":"N_TEST","Comment":"surprise"})", {raw::kUnknown, false}},
      {RawDir::Tx, R"({"PacketID":"N_ALIVE","Comment":"x"})", {raw::kUnknown, false}},
      {RawDir::Tx, R"({"PacketID":"N_OTHER"})", {raw::kUnknown, false}},
      {RawDir::Tx, R"({"Comment":"sendImage"})", {raw::kUnknown, false}},
      {RawDir::Tx, "garbage", {raw::kUnknown, false}},
      {RawDir::Rx, R"({"PacketID":"N_OK"})", {raw::kAck, false}},
      {RawDir::Rx, fail("Test"), {raw::kHeartbeat, false}},
      {RawDir::Rx, fail("FindMat"), {raw::kFindingMat, false}},
      {RawDir::Rx, fail("MatOK"), {raw::kMatFound, false}},
      {RawDir::Rx, fail("PuttReady"), {raw::kPuttReady, false}},
      {RawDir::Rx, fail("PuttShot"), {raw::kBallDetected, false}},
      {RawDir::Rx, fail("IndiCator"), {raw::kIndicator, false}},
      {RawDir::Rx, fail("IndiCatorOut"), {raw::kIndicatorOut, false}},
      {RawDir::Rx, fail("PuttResult,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"), {raw::kPuttResult, false}},
      {RawDir::Rx, fail("/9j/abcd"), {raw::kCameraFrame, true}},
      {RawDir::Rx, fail("Nope"), {raw::kUnknown, true}},
      {RawDir::Rx, "\x01\x02", {raw::kUnknown, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(raw::classify(c.dir, bytes(c.packet)), c.label) << c.packet;
}

TEST(PennickEvent, SurvivesAnyBytes) {
  // A fixed seed repeats the same bytes on every run, so a failure can be reproduced.
  std::uint32_t seed = 777;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods;
    // the lowest one merely alternates.
    return static_cast<std::uint8_t>(seed >> 24);
  };
  // Pure noise would rarely get past the JSON syntax, so three of the prefixes start the random
  // bytes deeper in: inside a putt result, at the id's value and just within an object.
  const std::string prefixes[] = {"", R"({"PacketID":"N_FAIL","Comment":"PuttResult,)", R"({"PacketID":)", "{"};
  // Nothing is asserted: the test passes if all three calls return for each input. Each prefix
  // gets 500 of the 2000 rounds.
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> b = bytes(prefixes[round % 4]);
    // Gives 0 to 47 random bytes; with 0 the prefix is parsed alone, as a truncated packet.
    const std::size_t n = next() % 48;
    for (std::size_t i = 0; i < n; ++i) b.push_back(next());
    (void)Event::parse_filtered(b);
    (void)raw::classify(RawDir::Tx, b);
    (void)raw::classify(RawDir::Rx, b);
  }
}

}  // namespace
