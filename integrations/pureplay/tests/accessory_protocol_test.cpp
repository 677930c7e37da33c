/*
 * Pins how JSON from the game becomes typed records and frames, and how requests to it are
 * written. Single records are read with data_as; whole frames go through parse, which chooses the
 * alternative by the frame's type. Missing, null and unknown members are accepted, while a wrong
 * type or an out-of-range number fails the whole record. Requests are compared as exact strings,
 * so key order and spacing count.
 */
#include <gtest/gtest.h>

#include "pureplay/accessory/protocol.hpp"
#include "pureplay/accessory/token.hpp"

namespace {

using namespace brivane::pureplay::accessory::protocol;
using skelder::json::Value;
using skelder::types::Club;
using skelder::types::Handedness;

// The texts given here are valid JSON, so a failure comes from fitting the value to the record and
// not from the syntax.
template <class R>
std::expected<R, ParseError> read(std::string_view json) {
  return data_as<R>(Value::parse(json));
}

TEST(AccessoryRecords, EmptyAndNullReadAsDefaults) {
  // An absent payload and an empty object must give the same record, equal to a
  // default-constructed one.
  for (const char* text : {"{}", "null"}) {
    auto r = read<Readiness>(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, Readiness{});
    auto p = read<Player>(text);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->is_local);
    EXPECT_FALSE(p->bag);
    auto e = read<ResponseError>(text);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, "");
  }
  auto r = read<Readiness>(R"({"ready": null, "blockers": null})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ready);
  // An empty bag is kept apart from a missing one: the field is set and holds no entries.
  auto p = read<Player>(R"({"isLocal": null, "bag": []})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->is_local);
  ASSERT_TRUE(p->bag);
  EXPECT_TRUE(p->bag->empty());
  auto s = read<Snapshot>("null");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->players.empty());
}

// Whole numbers must be written as such and must fit: 3.0 and -1 fail for holeNumber, and so does
// 4294967296, one above the largest unsigned 32-bit value. 9223372036854775808 is likewise one
// above the largest signed 64-bit value. A point needs exactly three numbers, and one bad entry in
// a list fails everything around it.
TEST(AccessoryRecords, ValuesThatDoNotFitFailTheRecord) {
  // Each text fails as the record named; the reasons are the kinds' rules.
  const std::vector<std::pair<const char*, bool (*)(std::string_view)>> cases = {
      {R"({"holeNumber": 3.0})", [](std::string_view t) { return !read<TurnChanged>(t); }},
      {R"({"holeNumber": -1})", [](std::string_view t) { return !read<TurnChanged>(t); }},
      {R"({"holeNumber": 4294967296})", [](std::string_view t) { return !read<TurnChanged>(t); }},
      {R"({"pin": [1, 2]})", [](std::string_view t) { return !read<Hole>(t); }},
      {R"({"pin": [1, 2, 3, 4]})", [](std::string_view t) { return !read<Hole>(t); }},
      {R"({"pin": [1, null, 3]})", [](std::string_view t) { return !read<Hole>(t); }},
      {R"({"playerId": "7"})", [](std::string_view t) { return !read<PlayerLeft>(t); }},
      {R"({"playerId": 9223372036854775808})", [](std::string_view t) { return !read<PlayerLeft>(t); }},
      {R"({"shotId": 5})", [](std::string_view t) { return !read<ShotLaunched>(t); }},
      {R"({"isPutt": 1})", [](std::string_view t) { return !read<ShotCompleted>(t); }},
      {R"({"bag": [{"type": "Driver"}, "x"]})", [](std::string_view t) { return !read<Player>(t); }},
      {R"({"standings": [{"rank": -1}]})", [](std::string_view t) { return !read<MatchEnded>(t); }},
      {R"(["a", "b", "c"])", [](std::string_view t) { return !read<ShotReplayed>(t); }},
      {R"("text")", [](std::string_view t) { return !read<ShotCancelled>(t); }},
  };
  // Each case carries a lambda without captures, which converts to a plain function pointer, so
  // checks for different record types fit in one table.
  for (const auto& [text, fails] : cases) EXPECT_TRUE(fails(text)) << text;
}

TEST(AccessoryRecords, LenientReading) {
  // Members the record does not know, here Par and extra, are skipped whatever they hold. A whole
  // number such as 12 is accepted for a fractional field.
  auto h = read<Player>(R"({"handicap": 12, "Par": "x", "extra": {"a": [1]}, "toPar": -3, "ball": [1, 2, 3]})");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->handicap, 12.0);
  EXPECT_EQ(h->to_par, -3);
  EXPECT_EQ(h->ball, (Point{1, 2, 3}));
  // A record may also come as an array, read by position: the first value is the shot id, the
  // second the player id, and the missing third leaves the reason empty.
  auto arr = read<ShotCancelled>(R"(["s1", 3])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->shot_id, "s1");
  EXPECT_EQ(arr->player_id, 3);
  EXPECT_FALSE(arr->reason);
  auto bag = read<BagEntry>(R"(["c1", "Iron7"])");
  ASSERT_TRUE(bag);
  EXPECT_EQ(bag->type, "Iron7");
  EXPECT_FALSE(bag->name);
  // A repeated member inside a payload keeps the later value.
  auto dup = read<PlayerLeft>(R"({"playerId": 1, "playerId": 2})");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->player_id, 2);
  // Of two bad members, the first by name order is reported.
  auto both = read<Hole>(R"({"yards": "a", "par": "b"})");
  ASSERT_FALSE(both);
  // The message quotes the offending value. par sorts before yards, so the text names "b" although
  // yards comes first in the input.
  EXPECT_NE(both.error().message.find("\"b\""), std::string::npos) << both.error().message;
  auto not_record = read<Hello>("5");
  ASSERT_FALSE(not_record);
  EXPECT_NE(not_record.error().message.find("struct Hello"), std::string::npos);
}

TEST(AccessoryProtocol, ParseClassifiesFrames) {
  // The frame type is matched without regard to case, and a hello with null data is still a hello
  // with default fields.
  auto hello = parse(R"({"type": "HeLLo", "data": {"protocol": "ppaccessory", "version": 1}})");
  ASSERT_TRUE(hello);
  ASSERT_TRUE(std::holds_alternative<Hello>(*hello));
  EXPECT_EQ(std::get<Hello>(*hello).version, 1u);
  auto bare = parse(R"({"type": "hello", "data": null})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<Hello>(*bare), Hello{});
  // An unknown type is not an error: it comes back as Other, with its spelling kept.
  auto other = parse(R"({"type": "Ping"})");
  ASSERT_TRUE(other);
  EXPECT_EQ(std::get<Other>(*other).type, "Ping");
  // Event names are lowered here, so later code can compare them directly. A numeric requestId
  // becomes text, so ids can be compared as strings whichever way the game sends them.
  auto ev = parse(R"({"type": "event", "event": "Shot.Launched", "seq": 4, "requestId": 7})");
  ASSERT_TRUE(ev);
  const auto& e = std::get<Event>(*ev);
  EXPECT_EQ(e.name, "shot.launched");
  EXPECT_EQ(e.seq, 4u);
  EXPECT_EQ(e.request_id, "7");
  EXPECT_TRUE(e.data.is_null());
  auto noname = parse(R"({"type": "event"})");
  ASSERT_TRUE(noname);
  EXPECT_EQ(std::get<Event>(*noname).name, "");
  // A response without ok counts as not ok, and a null error code reads as an empty string.
  auto resp = parse(R"({"type": "response", "id": 42, "error": {"code": null, "retryAfterMs": 5}})");
  ASSERT_TRUE(resp);
  const auto& r = std::get<Response>(*resp);
  EXPECT_EQ(r.id, "42");
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, "");
  EXPECT_EQ(r.error->retry_after_ms, 5u);
  // In array form the type comes first, the id second and ok sixth, with null for the fields
  // between.
  auto arr = parse(R"(["response", "sub-1", null, null, null, true])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(std::get<Response>(*arr).id, "sub-1");
  EXPECT_TRUE(std::get<Response>(*arr).ok);
  auto pending = parse(R"({"type": "pairing.pending", "data": {"expiresInSec": 30}})");
  ASSERT_TRUE(pending);
  EXPECT_EQ(std::get<PairingPending>(*pending).pending.expires_in_sec, 30u);

  // A repeated member fails at the top level of a frame, while inside a payload the later value
  // wins. Text after the closing brace fails too, and a badly typed capability list fails the
  // whole hello.
  for (const char* bad : {R"({"data": 1})", "not json", R"({"type": "event", "seq": -1})",
                          R"({"type": "event", "seq": 1.5})", R"({"type": "response", "ok": "yes"})",
                          R"({"type": "event", "event": 5})", R"({"type": "response", "error": "x"})",
                          R"({"type": "event", "type": "event"})", R"({"type": "event"} x)", "7",
                          R"({"type": "hello", "data": {"capabilities": {"events": "shot.launched"}}})"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

TEST(AccessoryProtocol, RequestsAreCompactWithSortedKeys) {
  // Without a token the member is still sent, as null. The command below differs: with no club id
  // it leaves the member out.
  EXPECT_EQ(pair(std::nullopt),
            R"({"data":{"client":"brivane","token":null,"version":"0.3.1"},"id":"pair-1","type":"pair"})");
  EXPECT_EQ(pair(std::string("t\"k")),
            R"({"data":{"client":"brivane","token":"t\"k","version":"0.3.1"},"id":"pair-1","type":"pair"})");
  EXPECT_EQ(subscribe({"a", "b"}), R"({"data":{"events":["a","b"],"snapshot":true},"id":"sub-1","type":"subscribe"})");
  EXPECT_EQ(subscribe({}), R"({"data":{"events":[],"snapshot":true},"id":"sub-1","type":"subscribe"})");
  EXPECT_EQ(state_get("s-1"), R"({"id":"s-1","type":"state.get"})");
  // Player ids are signed, so -4 must go out unchanged.
  EXPECT_EQ(command("c-1", "club.next", -4, std::nullopt),
            R"({"command":"club.next","data":{"playerId":-4},"id":"c-1","type":"command"})");
  EXPECT_EQ(command("c-2", "club.set", 3, std::string("x")),
            R"({"command":"club.set","data":{"clubId":"x","playerId":3},"id":"c-2","type":"command"})");
}

TEST(AccessoryProtocol, EventsBlockersClubsAndHands) {
  // With no capabilities, or with an empty event list, all 18 known events are asked for,
  // context.invalidated first.
  EXPECT_EQ(events_to_subscribe(std::nullopt).size(), 18u);
  EXPECT_EQ(events_to_subscribe(Capabilities{}).front(), "context.invalidated");
  // A non-empty list is cut down to the events known here, ignoring case. If none is known, the
  // result is empty and does not fall back to the full list.
  EXPECT_EQ(events_to_subscribe(Capabilities{{"SHOT.LAUNCHED", "x.other"}, {}}),
            std::vector<std::string>{"shot.launched"});
  EXPECT_TRUE(events_to_subscribe(Capabilities{{"x.other"}, {}}).empty());

  Readiness r;
  // Some codes have a wording of their own, as controls_disabled does; an unknown code is shown
  // with its underscores turned into spaces.
  r.blockers = {"not_your_turn", "controls_disabled", "some_new_code"};
  EXPECT_EQ(blockers_text(r), "not your turn, apps may not change aim and club, some new code");
  // Once ready is set, blockers still in the record are no longer shown.
  r.ready = true;
  EXPECT_EQ(blockers_text(r), "");

  // The whole name has to match apart from case, so a space inside it or a club with no
  // counterpart gives nothing.
  EXPECT_EQ(club("putter"), Club::Putter);
  EXPECT_EQ(club("IRON7"), Club::Iron7);
  EXPECT_FALSE(club("Hybrid1"));
  EXPECT_FALSE(club("MiniDriver"));
  EXPECT_FALSE(club("Iron 7"));
  EXPECT_EQ(hand("RH"), Handedness::Right);
  EXPECT_EQ(hand("lH"), Handedness::Left);
  EXPECT_FALSE(hand("r"));
  EXPECT_FALSE(hand("rhs"));

  // The debug form must leave out the pairing token, because it may end up in a log.
  Paired p{std::string("secret"), std::string("cid"), {"control"}};
  EXPECT_EQ(p.debug_string().find("secret"), std::string::npos);
}

}  // namespace

namespace {

// Passes if no input makes a reader crash or throw; whether a given text is accepted does not
// matter.
TEST(AccessoryProtocol, ReadersSurviveAnyBytes) {
  // Fragments of real frames, shuffled and cut, plus plain noise.
  const std::vector<std::string> parts = {
      "{", "}", "[", "]", ",", ":", "\"type\"", "\"event\"", "\"data\"", "\"response\"", "\"hello\"", "null",
      "true", "-1", "1e400", "18446744073709551616", "\"\\u0000\"", "\"\\ud800\"", "{\"playerId\":", "\xff\xfe",
      "\"bag\":[", "\"pin\":[1,2", "\"token\""};
  // The fixed start value makes every run build the same texts, so a failure can be repeated. It
  // must not be zero, because this shift-and-xor generator would then yield only zeros.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // A text has 0 to 11 pieces, so the empty input is covered too. About one piece in five is a
    // raw byte, which may be invalid UTF-8; the others are fragments from the list.
    const int n = static_cast<int>(next() % 12);
    for (int k = 0; k < n; ++k) {
      if (next() % 5 == 0) {
        text += static_cast<char>(next() % 256);
      } else {
        text += parts[next() % parts.size()];
      }
    }
    (void)parse(text);
    (void)brivane::pureplay::accessory::token::parse_file(text);
    // data_as needs a parsed value, so only the texts that happen to be valid JSON get as far as
    // the records.
    if (auto v = skelder::json::parse(text)) {
      (void)data_as<Snapshot>(*v);
      (void)data_as<Player>(*v);
      (void)data_as<ShotCompleted>(*v);
      (void)data_as<ResponseError>(*v);
    }
  }
  SUCCEED();
}

}  // namespace
