// The bus message envelope and state keys.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "skelder/message.hpp"

namespace {

using namespace skelder;
using message::SkpMessage;
using message::StateKey;
using message::StateKind;

// Uses EXPECT because the ASSERT macros return without a value and so do not fit a function that
// returns one. After a failure the caller goes on with a default message and does not dereference
// an empty result.
SkpMessage parse_ok(const std::string& text) {
  auto m = SkpMessage::parse(text);
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().to_string());
  return m ? *m : SkpMessage{};
}

// Both steps are expected to succeed here; the output shows which members survive reading and the
// order in which they are written.
std::string round_trip(const std::string& text) { return *parse_ok(text).to_json(); }

TEST(Message, EnvelopeRoundTrips) {
  struct Case {
    const char* input;
    const char* written;
  };
  // Kind and from are written first, whatever their order in the input. A withdrawal keeps nothing
  // of the payload but a text id, so the name and the numeric id 12 vanish. The integer
  // 18446744073709551615 is the largest that 64 unsigned bits hold, and it must come back digit
  // for digit.
  const Case cases[] = {
      {R"({"kind":"bus.sync","from":"a1"})", R"({"kind":"bus.sync","from":"a1"})"},
      {R"({"from":"a1","x":[1,2],"kind":"bus.sync"})", R"({"kind":"bus.sync","from":"a1"})"},
      {R"({"kind":"bus.actor","from":"a1","removed":true,"name":"x"})", R"({"kind":"bus.actor","from":"a1","removed":true})"},
      {R"({"kind":"practice.block","from":"a1","removed":true,"id":"b7"})",
       R"({"kind":"practice.block","from":"a1","id":"b7","removed":true})"},
      {R"({"kind":"golfer.profile","from":"a1","removed":true,"id":12})",
       R"({"kind":"golfer.profile","from":"a1","removed":true})"},
      // An extension kind keeps its members, sorted by key at every level.
      {R"({"kind":"x.vendor","from":"a1","z":1,"b":{"y":2,"a":[1.5,-3,18446744073709551615]}})",
       R"({"kind":"x.vendor","from":"a1","b":{"a":[1.5,-3,18446744073709551615],"y":2},"z":1})"},
      // A known kind whose payload does not read is kept whole.
      {R"({"kind":"shot.trigger","from":"a1","timestamp":5,"removed":true})",
       R"({"kind":"shot.trigger","from":"a1","removed":true,"timestamp":5})"},
      {R"({"kind":"bus.sync","from":""})", R"({"kind":"bus.sync","from":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.input), c.written) << c.input;
}

TEST(Message, WithdrawalNeedsTheBooleanTrueAndAStateKind) {
  // None of these is the boolean true, so the message is an ordinary actor announcement and its
  // payload is read as usual.
  for (const char* removed : {"false", R"("true")", "1", "null"}) {
    const std::string text = std::string(R"({"kind":"bus.actor","from":"a1","name":"n","skp":"0.3.0","heartbeat":2,"blockers":[],"removed":)") +
                             removed + "}";
    EXPECT_TRUE(parse_ok(text).body.is<kinds::BusActor>()) << removed;
  }
  // A trigger is an event and not a state, so the removed flag has no effect and the payload is
  // read normally.
  auto trigger = parse_ok(R"({"kind":"shot.trigger","from":"a1","removed":true,"key":{"shot_id":"s","shot_number":1}})");
  EXPECT_TRUE(trigger.body.is<kinds::ShotTrigger>());
  auto turn = parse_ok(R"({"kind":"golfer.turn","from":"a1","removed":true,"id":"t"})");
  ASSERT_TRUE(turn.body.is<message::StateRemoval>());
  // The id of a withdrawal becomes part of its state key, even for a kind such as golfer.turn.
  EXPECT_EQ(turn.state_key(), (StateKey{StateKind::GolferTurn, "a1", "t"}));
}

TEST(Message, UnknownBodies) {
  // Kinds are compared by exact case, so this is not bus.sync. It is not an extension either,
  // because it does not start with `x.`, and its kind is kept as it was written.
  auto caps = parse_ok(R"({"kind":"BUS.SYNC","from":"a1"})");
  ASSERT_TRUE(caps.body.is<message::UnknownBody>());
  EXPECT_FALSE(caps.body.get_if<message::UnknownBody>()->is_extension());
  EXPECT_EQ(caps.kind(), "BUS.SYNC");

  auto ext = parse_ok(R"({"kind":"x.y","from":"a1"})");
  EXPECT_TRUE(ext.body.get_if<message::UnknownBody>()->is_extension());
  for (const char* kind : {"x", "", "x.", "X.y"}) {
    message::UnknownBody b{kind, json::Value::object()};
    // The prefix alone is enough: "x." counts as an extension although nothing follows the dot,
    // while "x" and "X.y" do not.
    EXPECT_EQ(b.is_extension(), std::string(kind) == "x.") << kind;
  }

  auto no_key = parse_ok(R"({"kind":"shot.trigger","from":"a1","timestamp":1})");
  // A known kind with an unreadable payload does not fail the parse. The message still reports its
  // kind, but it has no state key.
  ASSERT_TRUE(no_key.body.is<message::UnknownBody>());
  EXPECT_EQ(no_key.kind(), "shot.trigger");
  EXPECT_FALSE(no_key.state_key());
  // The id lacks the dot that a golfer id needs. Although golfer.profile is a state kind, a
  // payload that did not read gives no key, so the message cannot be matched to any stored state.
  auto bad_turn = parse_ok(R"({"kind":"golfer.profile","from":"a1","id":"nodot","name":"n"})");
  EXPECT_TRUE(bad_turn.body.is<message::UnknownBody>());
  EXPECT_FALSE(bad_turn.state_key());
}

TEST(Message, UnreadableEnvelopes) {
  struct Case {
    const char* input;
    const char* message;
  };
  // When both fields are absent, kind is the one reported. A kind of another type gets the same
  // message as a missing one, and null, a string or an array is refused before any field is looked
  // at.
  const Case cases[] = {
      {R"({"kind":"bus.sync"})", "json: missing string field `from`"},
      {R"({"from":"a1"})", "json: missing string field `kind`"},
      {R"({"kind":7,"from":"a1"})", "json: missing string field `kind`"},
      {R"({})", "json: missing string field `kind`"},
      {R"([])", "json: an SKP message is a JSON object"},
      {R"("x")", "json: an SKP message is a JSON object"},
      {R"(null)", "json: an SKP message is a JSON object"},
  };
  for (const auto& c : cases) {
    auto m = SkpMessage::parse(c.input);
    ASSERT_FALSE(m) << c.input;
    EXPECT_EQ(m.error().to_string(), c.message) << c.input;
  }
  // The text breaks off inside a key. The check covers the prefix and leaves the parser's own
  // wording open.
  auto cut = SkpMessage::parse(R"({"kind":"bus.sync","fr)");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().to_string().starts_with("json: "));
}

TEST(Message, NestingLimitCountsTheMessageObject) {
  // Nests the given number of arrays in one member of the message. The message object is a level
  // too: 126 arrays make 127 levels, which still parse, and 127 make 128, which do not.
  auto with_depth = [](int arrays) {
    return std::string(R"({"kind":"x.deep","from":"a1","v":)") + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(SkpMessage::parse(with_depth(126)));
  EXPECT_FALSE(SkpMessage::parse(with_depth(127)));
}

TEST(Message, StateKeys) {
  const std::string actor = R"({"kind":"bus.actor","from":"a1","name":"n","skp":"0.3.0","heartbeat":2.0,"blockers":[]})";
  // An actor is identified by its sender alone, so the id part is empty. The extra parentheses
  // keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(parse_ok(actor).state_key(), (StateKey{StateKind::BusActor, "a1", std::nullopt}));
  // A withdrawal must give the same key as the announcement it ends, otherwise it could not be
  // matched to that entry.
  EXPECT_EQ(parse_ok(R"({"kind":"bus.actor","from":"a1","removed":true})").state_key(), parse_ok(actor).state_key());

  const auto profile = [](const char* id) {
    return std::string(R"({"kind":"golfer.profile","from":"a1","name":"n","id":")") + id + "\"}";
  };
  // Two profiles from one sender are separate states, because the id is part of the key.
  EXPECT_NE(parse_ok(profile("g.1")).state_key(), parse_ok(profile("g.2")).state_key());
  EXPECT_EQ(parse_ok(profile("g.1")).state_key(), parse_ok(profile("g.1")).state_key());

  const std::string block =
      R"({"kind":"practice.block","from":"a1","id":"b7","golfer":null,"club":null,"number":1,"session":1,"started_at":5})";
  // The withdrawal carries just the id, and this is enough to find the full block it refers to.
  EXPECT_EQ(parse_ok(block).state_key(), parse_ok(R"({"kind":"practice.block","from":"a1","removed":true,"id":"b7"})").state_key());

  // Two of these are read events, which have no state. The last is a stroke without its required
  // members, so it is kept as an unknown body.
  for (const char* none : {R"({"kind":"bus.sync","from":"a1"})",
                           R"({"kind":"shot.finished","from":"a1","key":{"shot_id":"s","shot_number":1}})",
                           R"({"kind":"game.stroke","from":"a1"})"}) {
    EXPECT_FALSE(parse_ok(none).state_key()) << none;
  }

  EXPECT_EQ(message::state_kind_from("game.ball"), StateKind::GameBall);
  for (const char* t : {"game.aim", "GOLFER.TURN", ""}) EXPECT_FALSE(message::state_kind_from(t)) << t;

  using K = StateKey;
  // Keys are ordered by kind first, then by sender, then by id. Here the kind decides although
  // sender "b" sorts after "a".
  EXPECT_LT((K{StateKind::BusActor, "b", std::nullopt}), (K{StateKind::GolferProfile, "a", "g1"}));
  // A missing id sorts before an empty one, so the two are distinct keys.
  EXPECT_LT((K{StateKind::GolferProfile, "a", std::nullopt}), (K{StateKind::GolferProfile, "a", ""}));
  // The sender is compared before the id: "a" comes before "ab", and the missing id on the right,
  // which would sort first, is not reached.
  EXPECT_LT((K{StateKind::GolferProfile, "a", "g1"}), (K{StateKind::GolferProfile, "ab", std::nullopt}));
}

TEST(Message, CopiesShareNothing) {
  auto m = parse_ok(R"({"kind":"x.a","from":"a1","v":{"w":1}})");
  auto copy = m;
  // Changes a value two levels down in the copy. If the copy shared its nested members with the
  // first message, the text checked next would show 2.
  std::get<message::UnknownBody>(copy.body).fields["v"]["w"] = 2;
  EXPECT_EQ(*m.to_json(), R"({"kind":"x.a","from":"a1","v":{"w":1}})");
}



// --- Reading straight from text agrees with reading through a parsed value ---

// What reading through a parsed value gives: the message, or the error's text.
std::string through_value(const std::string& text, SkpMessage* out) {
  // The reference route: parse to a Value, then build the message from it. Errors from either step
  // are wrapped the same way, so that their text can be compared with what SkpMessage::parse
  // reports.
  auto v = json::parse(text);
  if (!v) return error::SkpError::json(v.error().to_string()).to_string();
  auto m = SkpMessage::from_value(std::move(*v));
  if (!m) return error::SkpError::json(m.error().to_string()).to_string();
  *out = std::move(*m);
  // An empty string means success. It cannot be confused with an error, whose text begins with
  // `json: `. On failure out is left untouched.
  return "";
}

// Compares the two readings of one text; false (with a note) when they differ.
::testing::AssertionResult reads_alike(const std::string& text) {
  SkpMessage expected;
  const std::string expected_error = through_value(text, &expected);
  auto got = SkpMessage::parse(text);
  // When the reference route fails, the direct one must fail too, and with the same text,
  // including any position in it.
  if (!expected_error.empty()) {
    if (got) return ::testing::AssertionFailure() << "read, but the value path says " << expected_error << ": " << text;
    if (got.error().to_string() != expected_error) {
      return ::testing::AssertionFailure() << got.error().to_string() << " instead of " << expected_error << ": " << text;
    }
    return ::testing::AssertionSuccess();
  }
  if (!got) return ::testing::AssertionFailure() << "failed with " << got.error().to_string() << ": " << text;
  if (!(*got == expected)) {
    return ::testing::AssertionFailure() << *got->to_json() << " instead of " << *expected.to_json() << ": " << text;
  }
  return ::testing::AssertionSuccess();
}

// One message of every known kind as the writer writes it, and some as
// outside peers may write them.
std::vector<std::string> corpus() {
  std::vector<std::string> out;
  // Unfolds into one push_back for each index from 0 to kKnownKinds - 1, building a default body
  // by its place in the variant. This relies on the known kinds being the first alternatives, with
  // UnknownBody outside that range; a kind added within it joins the corpus without a change here.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (out.push_back(*SkpMessage::make("3f9a0c1d2e4b5a67", message::SkpBody(std::in_place_index<I>)).to_json()), ...);
  }(std::make_index_sequence<message::kKnownKinds>{});
  // These add what default bodies do not show: loose spacing, kind or from in unusual places,
  // escapes, unknown members, lenient fields, a withdrawal and an extension kind.
  const char* written[] = {
      R"({"kind":"shot.launch","from":"3f9a","key":{"shot_id":"5f0c6b2e","shot_number":17},)"
      R"("launch":{"launch_speed":"67.2mps","launch_azimuth":-1.3,"launch_elevation":12.4,"backspin_rpm":2650,"spin_axis":-6.7e0}})",
      R"({"kind":"bus.actor","from":"a1","name":"Mevo WiFi","skp":"0.3.0","heartbeat":2.0,"roles":["launch_monitor"],)"
      R"("blockers":["not_armed"],"device":{"manufacturer":"FlightScope","model":"Mevo+","battery_pct":87},)"
      R"("telemetry":{"battery_pct":"87","tilt":"1.2"},"flagged":["tilt",3]})",
      R"( { "kind" : "shot.club" , "x" : {"a":[1,{"b":null}]}, "key":{"shot_id":"s\u00e9\n","shot_number":1},)"
      R"( "club":{"club_speed":"100mph","smash_factor":1.5}, "from" : "a\"1" } )",
      R"({"kind":"golfer.turn","from":"a1","golfer":"brivane.2","club":"7I","mode":"full"})",
      R"({"kind":"bus.actor","from":"a1","removed":true})",
      R"({"kind":"x.vendor","from":"a1","z":1})",
  };
  for (const char* text : written) out.emplace_back(text);
  return out;
}

TEST(MessageText, ReadsEveryKindAsThroughAValue) {
  for (const auto& text : corpus()) {
    EXPECT_TRUE(reads_alike(text));
    // Needed beside the comparison, because reads_alike also succeeds when both routes fail with
    // the same error.
    EXPECT_TRUE(SkpMessage::parse(text)) << text;
  }
}

TEST(MessageText, ShapesTheTextPathLeavesToTheValuePath) {
  // Good and bad inputs are mixed on purpose. The test asks for agreement between the routes and
  // does not say which rows must read.
  const char* cases[] = {
      // `kind` not first, repeated envelope keys, a withdrawal, an unknown kind.
      R"({"from":"a1","kind":"golfer.turn","club":"7I"})",
      R"({"kind":"golfer.turn","from":"a1","from":"b2"})",
      R"({"kind":"golfer.turn","kind":"bus.sync","from":"a1"})",
      R"({"kind":"golfer.turn","from":"a1","removed":true})",
      R"({"kind":"golfer.turn","from":"a1","removed":false,"club":"7I"})",
      R"({"kind":"x.y","from":"a1","n":[1,2]})",
      // A repeated payload field keeps its last value through a value; so
      // does a repeated key inside a map or a generic value.
      R"({"kind":"golfer.turn","from":"a1","club":"DR","club":"7I"})",
      R"({"kind":"golfer.turn","from":"a1","club":"XX","club":"7I"})",
      R"({"kind":"bus.actor","from":"a1","name":"n","skp":"0.3.0","heartbeat":2,"blockers":[],"telemetry":{"t":"1","t":"2"}})",
      R"({"kind":"shot.launch","from":"a1","key":{"shot_id":"s","shot_number":1,"shot_number":2},"launch":{"launch_speed":"1mps"}})",
      // Payloads that do not read are kept whole; `from` that is not text.
      R"({"kind":"shot.launch","from":"a1","key":{"shot_id":"s","shot_number":-1}})",
      R"({"kind":"golfer.turn","from":7})",
      R"({"kind":"golfer.turn"})",
      // Numbers and texts at their edges.
      R"({"kind":"shot.trigger","from":"a1","key":{"shot_id":"s","shot_number":4294967296}})",
      R"({"kind":"shot.trigger","from":"a1","key":{"shot_id":"s","shot_number":1.0}})",
      R"({"kind":"shot.trigger","from":"a1","key":{"shot_id":"s","shot_number":-0},"timestamp":1e400})",
      R"({"kind":"shot.trigger","from":"a1","key":{"shot_id":"\ud83d\ude00","shot_number":1}})",
      R"({"kind":"shot.trigger","from":"a1","key":{"shot_id":"\udc00","shot_number":1}})",
      "{\"kind\":\"shot.trigger\",\"from\":\"a\xff\",\"key\":{\"shot_id\":\"s\",\"shot_number\":1}}",
      "\xEF\xBB\xBF{\"kind\":\"bus.sync\",\"from\":\"a1\"}",
      R"({"kind":"bus.sync","from":"a1"} x)",
      R"({"kind":"bus.sync","from":"a1",})",
      "",
  };
  for (const char* text : cases) EXPECT_TRUE(reads_alike(text));
}

// Every text one byte away from a good message reads alike both ways: the
// same message or the same error.
TEST(MessageText, EveryTextOneByteAwayReadsAlike) {
  // These are the characters that give JSON its structure, some that occur in numbers and
  // literals, a space, a backslash and the byte 0xC3. The last begins a two-byte UTF-8 character,
  // so where it is inserted alone the text is usually not valid UTF-8.
  const std::string bytes = "\",:{}[]1.e-n \\\xc3";
  std::size_t differ = 0;
  for (const auto& text : corpus()) {
    // The loop runs one step past the last byte, so that insertions at the very end are tried as
    // well. A text of 31 bytes gives 31 deletions and 32 times 15 insertions, 511 variants in all.
    for (std::size_t at = 0; at <= text.size(); ++at) {
      std::vector<std::string> near;
      // There is no byte to delete at the end position; without the check the unchanged text would
      // be added there.
      if (at < text.size()) near.push_back(std::string(text).erase(at, 1));
      for (const char b : bytes) near.push_back(std::string(text).insert(at, 1, b));
      for (const auto& t : near) {
        const auto alike = reads_alike(t);
        // The counter rises for each disagreement, but just the first five are printed, so that
        // one broken rule does not flood the output. The check after the loops reports the full
        // number.
        if (!alike && ++differ <= 5) ADD_FAILURE() << alike.message();
      }
    }
  }
  EXPECT_EQ(differ, 0u);
}

}  // namespace
