// Payload records of every message kind: reading, lenient fields, writing.

#include <gtest/gtest.h>

#include "skelder/message.hpp"

namespace {

using namespace skelder;
using message::SkpMessage;

// Parses `{"kind":kind,"from":"a1",<members>}` and writes it back without
// the envelope's first two members; "unknown" when the payload did not read.
std::string payload_round_trip(const std::string& kind, const std::string& members) {
  // The comma is added when there are members to follow, so an empty payload still gives a
  // well-formed object.
  const std::string text = R"({"kind":")" + kind + R"(","from":"a1")" + (members.empty() ? "" : "," + members) + "}";
  auto m = SkpMessage::parse(text);
  // A failure of the envelope is returned as text and not asserted, so it shows up in the caller's
  // comparison next to the expected string.
  if (!m) return "error: " + m.error().to_string();
  // A payload that does not read is no parse error: the message arrives with an UnknownBody. That
  // is what "unknown" in the tables stands for.
  if (m->body.is<message::UnknownBody>()) return "unknown";
  const std::string out = *m->to_json();
  const std::string prefix = R"({"kind":")" + kind + R"(","from":"a1")";
  EXPECT_TRUE(out.starts_with(prefix)) << out;
  // Cuts off the known prefix and the final brace. What remains is either empty or starts with a
  // comma, which the next line drops: `,"key":{...}` becomes `"key":{...}`.
  std::string rest = out.substr(prefix.size(), out.size() - prefix.size() - 1);
  return rest.empty() ? rest : rest.substr(1);
}

// Reads the payload record directly, without the message around it. This brings out the reason for
// a failure, which payload_round_trip reduces to "unknown".
template <class T>
std::string payload_error(const std::string& members) {
  auto r = json::from_value<T>(json::Value::parse("{" + members + "}"));
  return r ? "ok" : r.error().message;
}

// One row of the tables below: written is the expected result of payload_round_trip for the kind
// and members. It can differ from members, because fields may be dropped, reordered or
// reformatted.
struct Case {
  std::string kind;
  std::string members;
  std::string written;  // "unknown" when the payload must not read
};

// Already in the form the writer produces, so the same string serves as input and as expected
// output.
const std::string kKey = R"("key":{"shot_id":"s","shot_number":1})";

TEST(Kinds, BusControl) {
  // The rows separate strict fields from lenient ones. A heartbeat given as text or roles given as
  // null makes the whole payload unreadable, while a device, telemetry or flagged of the wrong
  // type is dropped alone. Leniency also works inside them: the long row loses battery_pct 101,
  // the telemetry entries that are not strings and the 3 among the flagged names. An unrecognised
  // error code in a reply is dropped, but an unrecognised severity is not forgiven.
  const Case cases[] = {
      {"bus.actor", R"("name":"Mevo WiFi","skp":"0.3.0","heartbeat":2,"blockers":[])",
       R"("name":"Mevo WiFi","skp":"0.3.0","heartbeat":2.0,"blockers":[])"},
      {"bus.actor", R"("name":"n","skp":"0.3.0","heartbeat":"2","blockers":[])", "unknown"},
      {"bus.actor", R"("name":"n","skp":"0.3.0","heartbeat":2,"blockers":[],"roles":null)", "unknown"},
      {"bus.actor", R"("name":"n","skp":"0.3.0","heartbeat":2,"blockers":[],"device":"x","flagged":"tilt","telemetry":[1])",
       R"("name":"n","skp":"0.3.0","heartbeat":2.0,"blockers":[])"},
      {"bus.actor",
       R"("name":"n","skp":"0.3.0","heartbeat":2,"blockers":["not_armed"],"roles":["launch_monitor"],)"
       R"("device":{"source":"simulated","model":"M","battery_pct":101},"telemetry":{"tilt":"1","battery_pct":"5","x":2,"y":null},)"
       R"("flagged":["tilt",3,"roll"])",
       R"("name":"n","skp":"0.3.0","heartbeat":2.0,"roles":["launch_monitor"],"blockers":["not_armed"],)"
       R"("device":{"model":"M"},"telemetry":{"battery_pct":"5","tilt":"1"},"flagged":["tilt","roll"])"},
      {"bus.actor", R"("name":"n","skp":"0.3.0","heartbeat":2,"blockers":[],"telemetry":{})",
       R"("name":"n","skp":"0.3.0","heartbeat":2.0,"blockers":[],"telemetry":{})"},
      {"bus.sync", R"("extra":1)", ""},
      {"bus.reply", R"("to":"b","command":"golfer.select","ref":"sel-1","ok":false,"error":"timeout","message":"m")",
       R"("to":"b","command":"golfer.select","ref":"sel-1","ok":false,"message":"m")"},
      {"bus.reply", R"("to":"b","command":"c","ref":"r","ok":false,"error":"not_ready","blockers":["x"])",
       R"("to":"b","command":"c","ref":"r","ok":false,"error":"not_ready","blockers":["x"])"},
      {"bus.reply", R"("to":"b","command":"c","ref":"r")", "unknown"},
      {"bus.reply", R"("to":"b","command":"c","ref":"r","ok":true,"message":3)", "unknown"},
      {"bus.alert", R"("message":"m","severity":"critical")", R"("severity":"critical","message":"m")"},
      {"bus.alert", R"("message":"m","severity":"Warn")", "unknown"},
  };
  // The loop uses EXPECT, so one failing row does not hide the rows after it, and the kind and
  // members printed with it tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(payload_round_trip(c.kind, c.members), c.written) << c.kind << " " << c.members;

  // This input lacks both name and blockers, and the error names the first. The next check adds
  // name, which brings blockers to light.
  EXPECT_EQ(payload_error<kinds::BusActor>(R"("skp":"0.3.0","heartbeat":2)"), "missing field `name`");
  EXPECT_EQ(payload_error<kinds::BusActor>(R"("name":"n","skp":"0.3.0","heartbeat":2)"), "missing field `blockers`");
  EXPECT_EQ(payload_error<kinds::BusReply>(R"("to":"b","command":"c","ref":"r")"), "missing field `ok`");

  // The accepted range is 0 to 100 with both ends included. The rejected values cover 255, which
  // fits in a byte, 300, which does not, a negative number, a fraction and a string.
  for (const auto& [pct, kept] : std::vector<std::pair<const char*, bool>>{
           {"100", true}, {"0", true}, {"101", false}, {"255", false}, {"300", false}, {"-1", false}, {"50.5", false}, {R"("50")", false}}) {
    auto d = json::from_value<kinds::DeviceInfo>(json::Value::parse(std::string(R"({"battery_pct":)") + pct + "}"));
    // An out-of-range percentage empties that one field; the record around it must still read.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->battery_pct.has_value(), kept) << pct;
  }
}

TEST(Kinds, BusActorBuilders) {
  auto a = kinds::BusActor::make("Mevo WiFi", 2.0).with_role("launch_monitor").with_role("launch_monitor");
  // Roles are appended without a check for duplicates, so adding the same one twice gives two
  // entries.
  EXPECT_EQ(a.roles.size(), 2u);
  EXPECT_TRUE(a.has_role("launch_monitor"));
  // A role is matched by exact case.
  EXPECT_FALSE(a.has_role("Launch_Monitor"));
  // A successful reply leaves out the error, message and blockers members instead of writing them
  // empty.
  EXPECT_EQ(json::to_json(kinds::BusReply::success("b", "golfer.select", "sel-1")),
            R"({"to":"b","command":"golfer.select","ref":"sel-1","ok":true})");
  // NaN is unequal to itself, so a record that holds one is unequal even to itself; a test cannot
  // compare such records with EXPECT_EQ.
  kinds::BusActor nan = kinds::BusActor::make("n", std::nan(""));
  EXPECT_NE(nan, nan);
  // make fills in skp itself. Empty blockers are written as an empty list, whereas empty roles are
  // left out.
  EXPECT_EQ(json::to_json(nan), R"({"name":"n","skp":"0.3.0","heartbeat":null,"blockers":[]})");
}

TEST(Kinds, Shots) {
  // A timestamp that is not a whole number of zero or more is dropped and the trigger still reads.
  // Launch values are stricter: backspin_rpm may be null but not 2500.5, and a missing launch
  // makes the payload unreadable. In raw frames a bad label, an incomplete key or a bad timestamp
  // is dropped on its own, the hexadecimal data is written back in lower case, and dir must match
  // by case.
  const Case cases[] = {
      {"shot.finished", kKey, kKey},
      {"shot.trigger", (kKey + R"(,"timestamp":"1")"), kKey},
      {"shot.trigger", (kKey + R"(,"timestamp":1.5)"), kKey},
      {"shot.trigger", (kKey + R"(,"timestamp":-1)"), kKey},
      {"shot.trigger", (kKey + R"(,"timestamp":null)"), kKey},
      {"shot.trigger", (kKey + R"(,"timestamp":1700000000000)"), (kKey + R"(,"timestamp":1700000000000)")},
      {"shot.launch", kKey, "unknown"},
      {"shot.launch", (kKey + R"(,"launch":{"backspin_rpm":2500.5})"), "unknown"},
      {"shot.launch", (kKey + R"(,"launch":{"backspin_rpm":null,"launch_speed":"67.2mps","spin_axis":5})"),
       (kKey + R"(,"launch":{"launch_speed":"67.2mps","spin_axis":5.0})")},
      {"shot.club", (kKey + R"(,"club":{"club_speed":"100mph","club_offset":"1.5in","smash_factor":1.5})"),
       (kKey + R"(,"club":{"club_speed":"100mph","smash_factor":1.5,"club_offset":"1.5in"})")},
      {"shot.impact", (kKey + R"(,"impact":{"vertical":"-2mm"})"), (kKey + R"(,"impact":{"vertical":"-2mm"})")},
      {"shot.flight", (kKey + R"(,"flight":{"basis":"tracked"})"), (kKey + R"(,"flight":{"basis":"tracked"})")},
      {"shot.flight", (kKey + R"(,"flight":{"basis":"tracked","model":3})"), "unknown"},
      {"shot.raw", R"("dir":"tx","seq":0,"data":"")", R"("dir":"tx","seq":0,"data":"")"},
      {"shot.raw", R"("dir":"rx","seq":7,"data":"00AB10","label":5,"key":{"shot_id":"s"},"timestamp":"x")",
       R"("dir":"rx","seq":7,"data":"00ab10")"},
      {"shot.raw", R"("dir":"rx","seq":7,"data":"00","label":"hello","key":{"shot_id":"s","shot_number":2},"timestamp":9)",
       R"("dir":"rx","seq":7,"timestamp":9,"label":"hello","data":"00","key":{"shot_id":"s","shot_number":2})"},
      {"shot.raw", R"("dir":"RX","seq":7,"data":"00")", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload_round_trip(c.kind, c.members), c.written) << c.kind << " " << c.members;

  EXPECT_EQ(payload_error<kinds::ShotTrigger>(""), "missing field `key`");
  EXPECT_EQ(payload_error<kinds::ShotLaunch>(kKey), "missing field `launch`");
  // Both key and launch are missing here, and key is the one reported.
  EXPECT_EQ(payload_error<kinds::ShotLaunch>(""), "missing field `key`");
  EXPECT_EQ(payload_error<types::RawFrame>(""), "missing field `dir`");
  // Four ways to break the data rule: an odd number of digits, a space between pairs, a letter
  // beyond f and a 0x prefix. The values carry their own quotes because they are pasted into the
  // JSON as they stand.
  for (const char* data : {R"("abc")", R"("00 11")", R"("0g")", R"("0x00")"}) {
    EXPECT_EQ(payload_error<types::RawFrame>(std::string(R"("dir":"rx","seq":0,"data":)") + data),
              "data is not an even number of hexadecimal digits")
        << data;
  }
  // Null fails on its type, before the check for hexadecimal digits applies, so the message is the
  // general one for strings.
  EXPECT_EQ(payload_error<types::RawFrame>(R"("dir":"rx","seq":0,"data":null)"), "invalid type: null, expected a string");
  EXPECT_EQ(payload_error<types::RawFrame>(R"("dir":"rx","seq":-1,"data":"")"), "invalid value: integer `-1`, expected u64");
}

TEST(Kinds, FlightAssumedLaunch) {
  // The text stops right after the colon, with the flight object still open. Each use appends a
  // value and then one brace to close flight; payload_round_trip closes the message.
  const std::string base = kKey + R"(,"flight":{"basis":"modeled","assumed":)";
  // An assumed launch that is empty, null, of the wrong type or holding a fractional spin
  // disappears as a whole, and the flight itself still reads. The fractional spin is treated
  // differently in shot.launch, where it makes the payload unreadable.
  for (const char* dropped : {"{}", "null", R"("x")", R"({"backspin_rpm":1500.5})"}) {
    EXPECT_EQ(payload_round_trip("shot.flight", base + dropped + "}"), kKey + R"(,"flight":{"basis":"modeled"})") << dropped;
  }
  EXPECT_EQ(payload_round_trip("shot.flight", base + R"({"backspin_rpm":6897}})"),
            kKey + R"(,"flight":{"basis":"modeled","assumed":{"backspin_rpm":6897}})");
  types::FlightResult empty_assumed;
  // Sets the field to a launch with nothing in it, a state that reading cannot produce, since `{}`
  // is dropped.
  empty_assumed.assumed = types::AssumedLaunch{};
  EXPECT_EQ(json::to_json(empty_assumed), R"({"basis":"tracked"})");
  // The writer treats the empty launch like an absent one, but equality does not. Writing such a
  // record and reading it back therefore gives a record unequal to the first.
  EXPECT_NE(empty_assumed, types::FlightResult{});
  EXPECT_EQ(payload_error<types::FlightResult>(""), "missing field `basis`");
}

TEST(Kinds, GolfersAndPractice) {
  // Null and absent are different things in golfer.select: a club given as null is written back as
  // null, while an unreadable club or golfer is left out. In golfer.turn and practice.block both
  // cases end as null, because those members are always written. A bag loses its bad entries one
  // by one, but a bag that is not a list goes entirely. A height may be null but not an unreadable
  // text, and new_session is written when it is true.
  const Case cases[] = {
      {"golfer.turn", "", R"("golfer":null,"club":null)"},
      {"golfer.turn", R"("golfer":"nodot","club":"7i","handedness":"LH","mode":"putting")",
       R"("golfer":null,"club":null,"mode":"putting")"},
      {"golfer.select", R"("ref":"r","club":null,"golfer":5)", R"("ref":"r","club":null)"},
      {"golfer.select", R"("ref":"r","club":"XX","golfer":[])", R"("ref":"r")"},
      {"golfer.select", R"("ref":"r","club":"7I","golfer":"brivane.1")", R"("ref":"r","golfer":"brivane.1","club":"7I")"},
      {"golfer.select", R"("club":"7I")", "unknown"},
      {"golfer.profile", R"("id":"g.1","name":"Ann","bag":["DR","XX",7,"PW"],"height":null,"sex":"other")",
       R"("id":"g.1","name":"Ann","bag":["DR","PW"])"},
      {"golfer.profile", R"("id":"g.1","name":"Ann","bag":"DR","handedness":"lh","sex":"female","height":"170cm")",
       R"("id":"g.1","name":"Ann","handedness":"lh","sex":"female","height":"170cm")"},
      {"golfer.profile", R"("id":"g.1","name":"Ann","height":"tall")", "unknown"},
      {"practice.block", R"("id":"b","golfer":"bad","club":"PW","number":1,"session":2,"started_at":3)",
       R"("id":"b","golfer":null,"club":"PW","number":1,"session":2,"started_at":3)"},
      {"practice.block", R"("id":"b","number":1.5,"session":2,"started_at":3)", "unknown"},
      {"practice.new_block", R"("ref":"r","new_session":false)", R"("ref":"r")"},
      {"practice.new_block", R"("ref":"r","new_session":true,"golfer":null)", R"("ref":"r","golfer":null,"new_session":true)"},
      {"practice.new_block", R"("ref":"r","new_session":"true")", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload_round_trip(c.kind, c.members), c.written) << c.kind << " " << c.members;
  // Golfer, club and session are absent as well, yet the error names number.
  EXPECT_EQ(payload_error<kinds::PracticeBlock>(R"("id":"b","started_at":3)"), "missing field `number`");
  EXPECT_EQ(payload_error<kinds::GolferSelect>(R"("club":"7I")"), "missing field `ref`");
  // The id is dereferenced without a check, which needs a literal that from_str accepts; "g.1" has
  // the dot that the rejected "nodot" lacks. The optional members and the empty bag stay out of
  // the output.
  EXPECT_EQ(json::to_json(kinds::GolferProfile::make(*types::GolferId::from_str("g.1"), "Ann")), R"({"id":"g.1","name":"Ann"})");
}

TEST(Kinds, GameRoundAndScores) {
  // For a round, up and hole are written as null even when the input lacks them. An unknown
  // end_reason or an up that is no golfer id is dropped, but an unknown status, an empty hole
  // object or a local that is not a boolean makes the payload unreadable. In the scores, an empty
  // holes list is left out and a null one is refused; to_par may be negative but must be an
  // integer, so 2.0 fails.
  const Case cases[] = {
      {"game.round", R"("id":"r","status":"playing","players":[])", R"("id":"r","status":"playing","players":[],"up":null,"hole":null)"},
      {"game.round", R"("id":"r","status":"playing","players":[],"up":"nobody","end_reason":"Completed","hole":null)",
       R"("id":"r","status":"playing","players":[],"up":null,"hole":null)"},
      {"game.round", R"("id":"r","status":"playing","players":[],"hole":{})", "unknown"},
      {"game.round", R"("id":"r","status":"Playing","players":[])", "unknown"},
      {"game.round", R"("id":"r","status":"ended","players":[{"golfer":"g.1","name":"A","local":"yes"}])", "unknown"},
      {"game.round",
       R"("id":"r","status":"ended","end_reason":"abandoned","course":{"holes":18},"scoring":"stroke",)"
       R"("players":[{"golfer":"g.1","name":"A","local":true,"handicap":12,"team":1}],"up":"g.1",)"
       R"("hole":{"number":3,"par":4,"length":"400yd","pin":["1m","2m","-3.1m"]})",
       R"("id":"r","status":"ended","end_reason":"abandoned","course":{"holes":18},"scoring":"stroke",)"
       R"("players":[{"golfer":"g.1","name":"A","team":1,"handicap":12.0,"local":true}],"up":"g.1",)"
       R"("hole":{"number":3,"par":4,"length":"400yd","pin":["1m","2m","-3.1m"]})"},
      {"game.scores", R"("round":"r","players":[{"golfer":"g.1","holes":[]}])", R"("round":"r","players":[{"golfer":"g.1"}])"},
      {"game.scores", R"("round":"r","players":[{"golfer":"g.1","holes":null}])", "unknown"},
      {"game.scores",
       R"("round":"r","players":[{"golfer":"g.1","to_par":-2,"holes":[{"number":1,"to_par":-2,"result":"draw","final":true}]}])",
       R"("round":"r","players":[{"golfer":"g.1","to_par":-2,"holes":[{"number":1,"to_par":-2,"final":true}]}])"},
      {"game.scores", R"("round":"r","players":[{"golfer":"g.1","holes":[{"number":1,"to_par":2.0}]}])", "unknown"},
      {"game.scores", R"("round":"r","players":[{"golfer":"g.1","holes":[{"number":1,"strokes":-1}]}])", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload_round_trip(c.kind, c.members), c.written) << c.kind << " " << c.members;
  EXPECT_EQ(payload_error<kinds::GameRound>(R"("id":"r","status":"playing")"), "missing field `players`");
  // The reason behind the "unknown" row with the same status above: names match by case.
  EXPECT_EQ(payload_error<kinds::GameRound>(R"("id":"r","status":"Playing","players":[])"),
            "unknown variant `Playing`, expected one of `loading`, `playing`, `paused`, `ended`");

  // Array forms of the nested records.
  EXPECT_EQ(json::from_value<kinds::Hole>(json::Value::parse("[]")).error().message,
            "invalid length 0, expected struct Hole with 5 elements");
  // Every element of a Course may be missing, so the empty array reads, unlike the one for Hole.
  EXPECT_TRUE(json::from_value<kinds::Course>(json::Value::parse("[]")));
  // The reported length is the index of the missing element, not the size of the array. Two
  // elements are given, team and handicap at indexes 2 and 3 may be absent, and local at index 4
  // is the first that may not, hence 4.
  EXPECT_EQ(json::from_value<kinds::RoundPlayer>(json::Value::parse(R"(["g.1","A"])")).error().message,
            "invalid length 4, expected struct RoundPlayer with 5 elements");

  // Team is empty and handicap is NaN. The writer leaves the first out and writes the second as
  // null, so the two remain distinct in the output.
  kinds::RoundPlayer nan{*types::GolferId::from_str("g.1"), "A", std::nullopt, std::nan(""), false};
  EXPECT_EQ(json::to_json(nan), R"({"golfer":"g.1","name":"A","handicap":null,"local":false})");
  // 100 metres and 10000 centimetres are the same length, but the holes compare unequal: a
  // distance keeps its unit, and equality takes it into account without converting.
  kinds::Hole a{1, {}, {}, units::Distance::Meters(100), {}};
  kinds::Hole b{1, {}, {}, units::Distance::Centimeters(10000), {}};
  EXPECT_NE(a, b);
}

TEST(Kinds, GameBallStrokeAim) {
  // The members that suffice for game.ball, already in the writer's order. The rows append to
  // them, so each row shows the effect of its own addition.
  const std::string ball = R"("golfer":"g.1","hole":1,"stroke_number":2)";
  // An aim of null is kept and written as null, while an aim that is not three distances is
  // dropped. A position of the wrong length is not forgiven in that way and makes the payload
  // unreadable. An empty allowed_commands list is written back, unlike empty roles or holes
  // elsewhere. For a stroke, zero penalty strokes are left out, and a flight without its basis
  // spoils the whole payload.
  const Case cases[] = {
      {"game.ball", ball, ball},
      {"game.ball", (ball + R"(,"aim":null)"), (ball + R"(,"aim":null)")},
      {"game.ball", (ball + R"(,"aim":"left")"), ball},
      {"game.ball", (ball + R"(,"aim":["1m","2m"])"), ball},
      {"game.ball", (ball + R"(,"aim":["1m","2m","3yd"],"allowed_commands":[])"),
       (ball + R"(,"allowed_commands":[],"aim":["1m","2m","3yd"])")},
      {"game.ball", (ball + R"(,"allowed_commands":["a",1])"), "unknown"},
      {"game.ball", (ball + R"(,"allowed_commands":null,"lie":{"surface":3})"), "unknown"},
      {"game.ball", (ball + R"(,"position":["1m","2m"])"), "unknown"},
      {"game.ball", (ball + R"(,"distance_to_hole":"12")"), "unknown"},
      {"game.stroke", R"("stroke_id":"s","golfer":"g.1","hole":1,"stroke_number":2,"outcome":"lost","penalty_strokes":0)",
       R"("stroke_id":"s","golfer":"g.1","hole":1,"stroke_number":2,"outcome":"lost")"},
      {"game.stroke", R"("stroke_id":"s","golfer":"g.1","hole":1,"stroke_number":2,"outcome":"lost","penalty_strokes":2)",
       R"("stroke_id":"s","golfer":"g.1","hole":1,"stroke_number":2,"outcome":"lost","penalty_strokes":2)"},
      {"game.stroke", R"("stroke_id":"s","golfer":"g.1","hole":1,"stroke_number":2,"outcome":"Holed")", "unknown"},
      {"game.stroke", R"("stroke_id":"s","golfer":"g.1","hole":1,"stroke_number":2,"outcome":"holed","flight":{})", "unknown"},
      {"game.aim", R"("ref":"r","action":"reset")", R"("ref":"r","action":"reset")"},
      {"game.aim", R"("ref":"r","action":"set","target":["1m","0m","2m"],"degrees":1)",
       R"("ref":"r","action":"set","degrees":1.0,"target":["1m","0m","2m"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(payload_round_trip(c.kind, c.members), c.written) << c.kind << " " << c.members;
  EXPECT_EQ(payload_error<kinds::GameStroke>(R"("stroke_id":"s","golfer":"g.1","hole":1,"stroke_number":2)"),
            "missing field `outcome`");

  // The one field that is set holds NaN, so the record looks non-empty in memory but carries no
  // usable number.
  kinds::Lie nan_lie{std::nullopt, std::nan(""), std::nullopt};
  const std::string lie_text = json::to_json(nan_lie);
  EXPECT_EQ(lie_text, R"({"slope_up_down":null})");
  // The null reads back as an empty field, so the result equals a default Lie. The comparison is
  // with that and not with nan_lie, which would be unequal to anything because of its NaN.
  EXPECT_EQ(*json::from_text<kinds::Lie>(lie_text), kinds::Lie{});
  EXPECT_EQ(json::to_json(kinds::Lie{}), "{}");
  // An empty array stops at the first element, so the length is 0; the 16 counts all elements of
  // the record, including those that may be absent.
  EXPECT_EQ(json::from_value<kinds::GameStroke>(json::Value::parse("[]")).error().message,
            "invalid length 0, expected struct GameStroke with 16 elements");
}

}  // namespace
