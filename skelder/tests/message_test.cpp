// The bus message envelope and state keys.

#include <gtest/gtest.h>

#include "skelder/message.hpp"

namespace {

using namespace skelder;
using message::SkpMessage;
using message::StateKey;
using message::StateKind;

SkpMessage parse_ok(const std::string& text) {
  auto m = SkpMessage::parse(text);
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().to_string());
  return m ? *m : SkpMessage{};
}

std::string round_trip(const std::string& text) { return *parse_ok(text).to_json(); }

TEST(Message, EnvelopeRoundTrips) {
  struct Case {
    const char* input;
    const char* written;
  };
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
  for (const char* removed : {"false", R"("true")", "1", "null"}) {
    const std::string text = std::string(R"({"kind":"bus.actor","from":"a1","name":"n","skp":"0.3.0","heartbeat":2,"blockers":[],"removed":)") +
                             removed + "}";
    EXPECT_TRUE(parse_ok(text).body.is<kinds::BusActor>()) << removed;
  }
  auto trigger = parse_ok(R"({"kind":"shot.trigger","from":"a1","removed":true,"key":{"shot_id":"s","shot_number":1}})");
  EXPECT_TRUE(trigger.body.is<kinds::ShotTrigger>());
  auto turn = parse_ok(R"({"kind":"golfer.turn","from":"a1","removed":true,"id":"t"})");
  ASSERT_TRUE(turn.body.is<message::StateRemoval>());
  EXPECT_EQ(turn.state_key(), (StateKey{StateKind::GolferTurn, "a1", "t"}));
}

TEST(Message, UnknownBodies) {
  auto caps = parse_ok(R"({"kind":"BUS.SYNC","from":"a1"})");
  ASSERT_TRUE(caps.body.is<message::UnknownBody>());
  EXPECT_FALSE(caps.body.get_if<message::UnknownBody>()->is_extension());
  EXPECT_EQ(caps.kind(), "BUS.SYNC");

  auto ext = parse_ok(R"({"kind":"x.y","from":"a1"})");
  EXPECT_TRUE(ext.body.get_if<message::UnknownBody>()->is_extension());
  for (const char* kind : {"x", "", "x.", "X.y"}) {
    message::UnknownBody b{kind, json::Value::object()};
    EXPECT_EQ(b.is_extension(), std::string(kind) == "x.") << kind;
  }

  auto no_key = parse_ok(R"({"kind":"shot.trigger","from":"a1","timestamp":1})");
  ASSERT_TRUE(no_key.body.is<message::UnknownBody>());
  EXPECT_EQ(no_key.kind(), "shot.trigger");
  EXPECT_FALSE(no_key.state_key());
  auto bad_turn = parse_ok(R"({"kind":"golfer.profile","from":"a1","id":"nodot","name":"n"})");
  EXPECT_TRUE(bad_turn.body.is<message::UnknownBody>());
  EXPECT_FALSE(bad_turn.state_key());
}

TEST(Message, UnreadableEnvelopes) {
  struct Case {
    const char* input;
    const char* message;
  };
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
  auto cut = SkpMessage::parse(R"({"kind":"bus.sync","fr)");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().to_string().starts_with("json: "));
}

TEST(Message, NestingLimitCountsTheMessageObject) {
  auto with_depth = [](int arrays) {
    return std::string(R"({"kind":"x.deep","from":"a1","v":)") + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(SkpMessage::parse(with_depth(126)));
  EXPECT_FALSE(SkpMessage::parse(with_depth(127)));
}

TEST(Message, StateKeys) {
  const std::string actor = R"({"kind":"bus.actor","from":"a1","name":"n","skp":"0.3.0","heartbeat":2.0,"blockers":[]})";
  EXPECT_EQ(parse_ok(actor).state_key(), (StateKey{StateKind::BusActor, "a1", std::nullopt}));
  EXPECT_EQ(parse_ok(R"({"kind":"bus.actor","from":"a1","removed":true})").state_key(), parse_ok(actor).state_key());

  const auto profile = [](const char* id) {
    return std::string(R"({"kind":"golfer.profile","from":"a1","name":"n","id":")") + id + "\"}";
  };
  EXPECT_NE(parse_ok(profile("g.1")).state_key(), parse_ok(profile("g.2")).state_key());
  EXPECT_EQ(parse_ok(profile("g.1")).state_key(), parse_ok(profile("g.1")).state_key());

  const std::string block =
      R"({"kind":"practice.block","from":"a1","id":"b7","golfer":null,"club":null,"number":1,"session":1,"started_at":5})";
  EXPECT_EQ(parse_ok(block).state_key(), parse_ok(R"({"kind":"practice.block","from":"a1","removed":true,"id":"b7"})").state_key());

  for (const char* none : {R"({"kind":"bus.sync","from":"a1"})",
                           R"({"kind":"shot.finished","from":"a1","key":{"shot_id":"s","shot_number":1}})",
                           R"({"kind":"game.stroke","from":"a1"})"}) {
    EXPECT_FALSE(parse_ok(none).state_key()) << none;
  }

  EXPECT_EQ(message::state_kind_from("game.ball"), StateKind::GameBall);
  for (const char* t : {"game.aim", "GOLFER.TURN", ""}) EXPECT_FALSE(message::state_kind_from(t)) << t;

  using K = StateKey;
  EXPECT_LT((K{StateKind::BusActor, "b", std::nullopt}), (K{StateKind::GolferProfile, "a", "g1"}));
  EXPECT_LT((K{StateKind::GolferProfile, "a", std::nullopt}), (K{StateKind::GolferProfile, "a", ""}));
  EXPECT_LT((K{StateKind::GolferProfile, "a", "g1"}), (K{StateKind::GolferProfile, "ab", std::nullopt}));
}

TEST(Message, CopiesShareNothing) {
  auto m = parse_ok(R"({"kind":"x.a","from":"a1","v":{"w":1}})");
  auto copy = m;
  std::get<message::UnknownBody>(copy.body).fields["v"]["w"] = 2;
  EXPECT_EQ(*m.to_json(), R"({"kind":"x.a","from":"a1","v":{"w":1}})");
}

}  // namespace
