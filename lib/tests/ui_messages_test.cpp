// The dashboard socket's messages in both directions, and an outside reader's
// view of every record of the web API and the socket.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/config/golfer.hpp"
#include "brivane/status.hpp"
#include "brivane/testing/python.hpp"
#include "brivane/ui_messages.hpp"

namespace {

using namespace brivane::records;
using brivane::config::GolferRecord;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;
using brivane::testing::kKeyOrderWalker;
using brivane::testing::run_python;

// key() uses this id and kKeyJson repeats it by hand, so the id and the shot number 3 must change
// in both together. It has to stay a version-4 UUID in lower case: messages that hold it go
// through the outside reader, whose script refuses any other form.
const std::string kKeyShotId = "5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f";
const std::string kKeyJson = R"({"shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f","shot_number":3})";

ShotKey key() { return ShotKey{kKeyShotId, 3}; }

// Reads `text` by both routes; they must agree. The result written back, or
// the reader's message (without its place).
template <class T>
std::string both_routes(const std::string& text) {
  // The text is read directly and, separately, by way of a parsed value. Text that isn't JSON has
  // no second route and ends as `not JSON`, so a malformed case never gets as far as comparing
  // messages.
  auto t = from_text<T>(text);
  auto parsed = skelder::json::parse(text);
  if (!parsed) return "not JSON";
  auto v = from_value<T>(*parsed);
  // One route failing where the other succeeds comes back as a text that matches no expected
  // result, with both outcomes in it.
  if (t.has_value() != v.has_value()) {
    return "routes disagree: " + (t ? std::string("text ok") : t.error().message) + " / " +
           (v ? std::string("value ok") : v.error().message);
  }
  // When both routes fail, the text route's message is returned and the other's isn't compared:
  // the two may word a failure differently, as they do for a bare 7 read as a UiMessage in
  // EnvelopeFailures.
  if (!t) return "error: " + t.error().message;
  // The two values are compared by what they write, so T needs no equality of its own. The
  // returned text also shows the writer's key order and which keys it leaves out.
  const std::string out = to_json(*t);
  if (out != to_json(*v)) return "values disagree";
  return out;
}

template <class T>
std::string text_error(const std::string& text) {
  auto r = from_text<T>(text);
  return r ? "ok" : r.error().message;
}

struct EventCase {
  UiLocalEvent event;
  std::string json;  // the event object
};

// Holds at least one entry for each kind of event, and three for config_outcome. The order matters
// outside this function: the outside-reader test pairs entry i with event_keys[i], so a new entry
// here needs its key list there at the same index.
std::vector<EventCase> every_kind() {
  ShotVideoEvent video{{key(), ShotKey{"9c1e7a2b-4d3f-4a6b-8c5d-1e2f3a4b5c6d", 4}}, CameraPosition::GolferFront, 4500, 120.0, 2000, 2010, true, 3};
  // An unset request_id or error is left out of the text, not written as null: the first
  // config_outcome has a request_id, the second neither, the third both. Empty lists are still
  // written, as `[]`.
  return {
      {CardStatusEvent{ActorStatus::Connected, {{"ready", "true"}, {"tilt", "0.5"}}},
       R"({"kind":"card_status","status":"connected","telemetry":{"ready":"true","tilt":"0.5"}})"},
      {AlertEvent{Severity::Critical, "camera lost"}, R"({"kind":"alert","severity":"critical","message":"camera lost"})"},
      {ConfigOutcomeEvent{"req-7", {"mevo.0"}, {"r10.1"}, {"camera.0", "camera.1"}, 12, std::nullopt},
       R"({"kind":"config_outcome","request_id":"req-7","restarted":["mevo.0"],"stopped":["r10.1"],)"
       R"("started":["camera.0","camera.1"],"config_generation":12})"},
      {ConfigOutcomeEvent{std::nullopt, {}, {}, {}, 0, std::nullopt},
       R"({"kind":"config_outcome","restarted":[],"stopped":[],"started":[],"config_generation":0})"},
      {ConfigOutcomeEvent{"req-8", {}, {}, {}, 13, "could not save the settings: No space left on device"},
       R"({"kind":"config_outcome","request_id":"req-8","restarted":[],"stopped":[],"started":[],)"
       R"("config_generation":13,"error":"could not save the settings: No space left on device"})"},
      {CardKeysEvent{{{"a1", "mevo.0"}, {"b2", "web"}}}, R"({"kind":"card_keys","card_keys":{"a1":"mevo.0","b2":"web"}})"},
      {ClearShotHistoryEvent{}, R"({"kind":"clear_shot_history"})"},
      {video,
       R"({"kind":"shot_video","keys":[)" + kKeyJson + R"(,{"shot_id":"9c1e7a2b-4d3f-4a6b-8c5d-1e2f3a4b5c6d","shot_number":4}],"position":"golfer_front",)"
       R"("duration_ms":4500,"fps":120.0,"trigger_offset_ms":2000,"impact_offset_ms":2010,"complete":true,"dropped":3})"},
      {ShotVideoRemovedEvent{{key()}}, R"({"kind":"shot_video_removed","keys":[)" + kKeyJson + "]}"},
      {ShotPoseEvent{{key()}, 270}, R"({"kind":"shot_pose","keys":[)" + kKeyJson + R"(],"rotation":270})"},
      {ShotSwingEvent{{}}, R"({"kind":"shot_swing","keys":[]})"},
  };
}

TEST(UiEvents, EveryKindWritesAndReadsBack) {
  for (const auto& c : every_kind()) {
    // The written text is matched exactly, so key order and number form count: 120.0 keeps its
    // `.0`. Reading is then checked twice, by the text that it writes again and by the value
    // itself.
    EXPECT_EQ(to_json(c.event), c.json) << kind_of(c.event);
    EXPECT_EQ(both_routes<UiLocalEvent>(c.json), c.json);
    auto back = from_text<UiLocalEvent>(c.json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back, c.event) << c.json;

    // Inside the hub's message.
    const UiMessage m = UiLocal{"camera.0", c.event};
    const std::string framed = R"({"local":{"card":"camera.0","event":)" + c.json + "}}";
    EXPECT_EQ(to_json(m), framed);
    auto mb = from_text<UiMessage>(framed);
    ASSERT_TRUE(mb) << mb.error().to_string();
    EXPECT_EQ(*mb, m);
  }
  // Negative offsets and the largest values.
  ShotVideoEvent v{{}, CameraPosition::Overhead, std::numeric_limits<std::uint64_t>::max(), 29.97, -500, -1, false,
                   std::numeric_limits<std::uint32_t>::max()};
  // The largest 64-bit duration must come back whole: passed through a double,
  // 18446744073709551615 would round up to 18446744073709551616. 29.97 must come back as the same
  // double, since the events are compared with ==.
  auto back = from_text<UiLocalEvent>(to_json(UiLocalEvent{v}));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<ShotVideoEvent>(*back), v);
}

TEST(UiEvents, NonFiniteFrameRateTravelsAsNull) {
  ShotVideoEvent v{{key()}, CameraPosition::TargetLine, 10, std::numeric_limits<double>::quiet_NaN(), 0, 0, false, 0};
  // JSON has no NaN or infinity, so the writer puts null and the reader turns null into NaN. An
  // infinite rate is written the same way and can't be told from NaN afterwards. Because NaN is
  // unequal to itself, the test looks at `fps` alone instead of comparing events.
  const std::string text = to_json(UiLocalEvent{v});
  EXPECT_NE(text.find(R"("fps":null)"), std::string::npos) << text;
  // The hub's own output reads back; the frame rate stays not a number.
  auto back = from_text<UiLocalEvent>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_TRUE(std::isnan(std::get<ShotVideoEvent>(*back).fps));
  v.fps = std::numeric_limits<double>::infinity();
  EXPECT_NE(to_json(UiLocalEvent{v}).find(R"("fps":null)"), std::string::npos);
  // Still required.
  EXPECT_EQ(text_error<UiLocalEvent>(R"({"kind":"shot_video","keys":[],"position":"overhead","duration_ms":1,)"
                                     R"("trigger_offset_ms":0,"impact_offset_ms":0,"complete":true,"dropped":0})"),
            "missing field `fps`");
}

TEST(UiEvents, Reading) {
  const std::string keys = R"("keys":[)" + kKeyJson + "]";
  struct Case {
    std::string text;
    std::string result;
  };
  // The second column is the value written back, so `kind` comes first whatever the order read.
  // Keys of other kinds count as unknown: `keys` and `card_keys` beside clear_shot_history are
  // ignored. A null request_id reads as unset and is then left out. 65536 is one above the largest
  // u16 and fails instead of wrapping to 0.
  const std::vector<Case> cases = {
      // The kind may stand anywhere; unknown keys are ignored.
      {"{" + keys + R"(,"rotation":90,"kind":"shot_pose"})", R"({"kind":"shot_pose",)" + keys + R"(,"rotation":90})"},
      {R"({"rotation":90,"kind":"shot_pose",)" + keys + "}", R"({"kind":"shot_pose",)" + keys + R"(,"rotation":90})"},
      {R"({"x":1,"kind":"clear_shot_history","keys":[],"card_keys":{}})", R"({"kind":"clear_shot_history"})"},
      {R"({"kind":"config_outcome","restarted":[],"stopped":[],"started":[],"config_generation":1,"request_id":null})",
       R"({"kind":"config_outcome","restarted":[],"stopped":[],"started":[],"config_generation":1})"},
      // Every key of a kind is required, except request_id.
      {R"({"kind":"card_status","status":"connected"})", "error: missing field `telemetry`"},
      {R"({"kind":"config_outcome","restarted":[],"stopped":[],"config_generation":1})", "error: missing field `started`"},
      {R"({"kind":"shot_pose",)" + keys + "}", "error: missing field `rotation`"},
      {R"({"kind":"alert","message":"m"})", "error: missing field `severity`"},
      {R"({"status":"connected","telemetry":{}})", "error: missing field `kind`"},
      {R"({})", "error: missing field `kind`"},
      // Names are exact.
      {R"({"kind":"Card_Status","status":"connected","telemetry":{}})",
       "error: unknown variant `Card_Status`, expected one of `card_status`, `alert`, `config_outcome`, `card_keys`, "
       "`clear_shot_history`, `shot_video`, `shot_video_removed`, `shot_pose`, `shot_swing`"},
      {R"({"kind":"alert","severity":"Warn","message":"m"})", "error: unknown variant `Warn`, expected one of `warn`, `error`, `critical`"},
      {R"({"kind":"shot_pose",)" + keys + R"(,"rotation":-90})", "error: invalid value: integer `-90`, expected u16"},
      {R"({"kind":"shot_pose",)" + keys + R"(,"rotation":65536})", "error: invalid value: integer `65536`, expected u16"},
      {R"({"kind":3})", "error: invalid type: integer `3`, expected variant identifier"},
      {R"("alert")", R"(error: invalid type: string "alert", expected internally tagged enum UiLocalEvent)"},
      {R"({"kind":"shot_swing","keys":[{"shot_id":"a"}]})", "error: missing field `shot_number`"},
  };
  for (const auto& c : cases) EXPECT_EQ(both_routes<UiLocalEvent>(c.text), c.result) << c.text;
}

TEST(UiEvents, KeysGivenTwiceFail) {
  const std::string keys = R"("keys":[)" + kKeyJson + "]";
  struct Case {
    std::string text;
    const char* message;
  };
  // When the kind comes late, the keys before it can't be matched to a field until it is known. A
  // duplicate must still be noticed among those keys, among the later ones, and between the two
  // groups. It fails even where both values are equal.
  const std::vector<Case> cases = {
      {R"({"kind":"shot_swing","kind":"shot_swing",)" + keys + "}", "duplicate field `kind`"},
      {R"({"kind":"shot_swing",)" + keys + "," + keys + "}", "duplicate field `keys`"},
      // Before the kind, after it, and across it.
      {"{" + keys + "," + keys + R"(,"kind":"shot_swing"})", "duplicate field `keys`"},
      {"{" + keys + R"(,"kind":"shot_swing",)" + keys + "}", "duplicate field `keys`"},
      {R"({"kind":"alert","severity":"warn","message":"a","message":"b"})", "duplicate field `message`"},
      // Unknown keys may repeat.
      {R"({"x":1,"x":2,"kind":"shot_swing","y":1,"y":2,)" + keys + "}", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<UiLocalEvent>(c.text), c.message) << c.text;

  // A failing value before the kind is reported after it is known, with a place.
  auto r = from_text<UiLocalEvent>(R"({"rotation":"x","kind":"shot_pose","keys":[]})");
  ASSERT_FALSE(r);
  // `rotation` comes first, when nothing yet says that it is a u16, so its value can't be refused
  // until `kind` is read. The error must have a position all the same; where it points isn't
  // checked.
  EXPECT_EQ(r.error().message, R"(invalid type: string "x", expected u16)");
  EXPECT_TRUE(r.error().position);
}

// Two tests use this value: one compares its exact text, the other its key order, so a change here
// touches both. The golfer id must parse, since the result is dereferenced, and must be a
// version-4 UUID after its prefix to pass the outside reader's script.
UiSnapshot sample_snapshot() {
  auto actor = skelder::kinds::BusActor::make("Mevo", 2.0);
  auto turn = skelder::kinds::GolferTurn{};
  turn.golfer = *skelder::types::GolferId::from_str("brivane.4b8e2f7a-3c1d-4e5f-8a9b-0c1d2e3f4a5b");
  UiSnapshot s;
  s.actor_id = "0123456789abcdef";
  s.card_keys = {{"a1", "mevo.0"}};
  s.states = {SkpMessage::make("a1", actor), SkpMessage::make("0123456789abcdef", turn)};
  s.cards.emplace("mevo.0", ActorStatusResponse::make("Mevo", ActorStatus::Connected));
  s.config_generation = 4;
  return s;
}

TEST(UiMessages, SnapshotSkpAndShot) {
  const auto snap = sample_snapshot();
  const std::string text = to_json(UiMessage{snap});
  // Unset things are written in different ways: the turn's club as null, the card's telemetry and
  // the actor's blockers as empty, while the card's `flagged` is left out altogether. A reader of
  // the snapshot has to expect each of these forms.
  EXPECT_EQ(text,
            R"({"snapshot":{"actor_id":"0123456789abcdef","card_keys":{"a1":"mevo.0"},"states":[)"
            R"({"kind":"bus.actor","from":"a1","name":"Mevo","skp":"0.3.0","heartbeat":2.0,"blockers":[]},)"
            R"({"kind":"golfer.turn","from":"0123456789abcdef","golfer":"brivane.4b8e2f7a-3c1d-4e5f-8a9b-0c1d2e3f4a5b","club":null}],)"
            R"("cards":{"mevo.0":{"name":"Mevo","status":"connected","telemetry":{},"state":"connected","red_for_ms":0}},)"
            R"("config_generation":4}})");
  EXPECT_EQ(both_routes<UiMessage>(text), text);

  // An empty cards map is valid; every key is required.
  EXPECT_EQ(text_error<UiMessage>(R"({"snapshot":{"actor_id":"h","card_keys":{},"states":[],"cards":{},"config_generation":0}})"), "ok");
  EXPECT_EQ(text_error<UiMessage>(R"({"snapshot":{"actor_id":"h","card_keys":{},"states":[],"cards":{}}})"),
            "missing field `config_generation`");
  EXPECT_EQ(text_error<UiMessage>(R"({"snapshot":{"card_keys":{},"states":[],"cards":{},"config_generation":0}})"),
            "missing field `actor_id`");

  // A bus message, written and read by the bus message codec.
  const UiMessage skp = SkpMessage::make("a1", skelder::kinds::BusAlert{Severity::Warn, "low battery"});
  EXPECT_EQ(to_json(skp), R"({"skp":{"kind":"bus.alert","from":"a1","severity":"warn","message":"low battery"}})");
  EXPECT_EQ(*from_text<UiMessage>(to_json(skp)), skp);
  // The wording is the bus codec's own, `missing string field`, where the other records here say
  // `missing field`; the envelope passes it on as it is.
  EXPECT_EQ(text_error<UiMessage>(R"({"skp":{"from":"a1"}})"), "missing string field `kind`");

  // A stored shot, written and read by the stored shot's codec.
  ShotData shot;
  shot.shot_number = 7;
  shot.shot_id = kKeyShotId;
  const UiMessage sm = shot;
  EXPECT_EQ(to_json(sm), R"({"shot":{"shot_number":7,"shot_id":")" + kKeyShotId + R"("}})");
  auto back = from_text<UiMessage>(to_json(sm));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, sm);
}

TEST(UiMessages, EnvelopeFailures) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The envelope needs exactly one key. None and two give the same message, and two of the same
  // name count as two entries, not as a duplicate field. A bare string is taken as a variant
  // without content: `snapshot` is known but needs content, `other` isn't known at all.
  const Case cases[] = {
      {R"({"snap":{}})", "unknown variant `snap`, expected one of `snapshot`, `skp`, `local`, `shot`"},
      {R"({"Shot":{}})", "unknown variant `Shot`, expected one of `snapshot`, `skp`, `local`, `shot`"},
      {R"("snapshot")", "invalid type: unit variant, expected newtype variant"},
      {R"("other")", "unknown variant `other`, expected one of `snapshot`, `skp`, `local`, `shot`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"shot":{"shot_number":1},"shot":{"shot_number":2}})", "invalid value: map, expected map with a single key"},
      {R"({"local":{"card":"c"}})", "missing field `event`"},
      {R"({"local":{"event":{"kind":"clear_shot_history"}}})", "missing field `card`"},
      {R"(7)", "invalid type: integer `7`, expected enum UiMessage"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error<UiMessage>(c.text), c.message) << c.text;
  // From a parsed value a number is neither of the two forms.
  EXPECT_EQ(from_value<UiMessage>(Value(7)).error().message, "invalid type: integer `7`, expected string or map");
  EXPECT_EQ(from_value<UiMessage>(Value::parse(R"({"local":{},"skp":{}})")).error().message,
            "invalid value: map, expected map with a single key");
}

TEST(UiCommands, Dashboard) {
  struct Case {
    std::string text;
    std::string result;
  };
  // Commands accept `skp` and `local` alone; `snapshot` and `shot`, which UiMessage reads, are
  // unknown variants here. `cmd` tags a local command as `kind` tags an event: it may stand
  // anywhere, extra keys are ignored, and names match by exact case. Written back, it comes first.
  const std::vector<Case> cases = {
      {R"({"local":{"cmd":"clear_history"}})", R"({"local":{"cmd":"clear_history"}})"},
      {R"({"local":{"extra":[1],"cmd":"clear_history"}})", R"({"local":{"cmd":"clear_history"}})"},
      {R"({"local":{"cmd":"grouping","mode":"by_club"}})", R"({"local":{"cmd":"grouping","mode":"by_club"}})"},
      {R"({"local":{"mode":"none","cmd":"grouping","x":null}})", R"({"local":{"cmd":"grouping","mode":"none"}})"},
      {R"({"skp":{"kind":"practice.new_block","from":"d1","ref":"r1","new_session":true}})",
       R"({"skp":{"kind":"practice.new_block","from":"d1","ref":"r1","new_session":true}})"},
      {R"({"local":{"cmd":"grouping"}})", "error: missing field `mode`"},
      {R"({"local":{"cmd":"grouping","mode":"BY_SET"}})", "error: unknown variant `BY_SET`, expected one of `none`, `by_club`, `by_set`"},
      {R"({"local":{"cmd":"Grouping","mode":"by_set"}})", "error: unknown variant `Grouping`, expected `clear_history` or `grouping`"},
      {R"({"local":{"mode":"by_set"}})", "error: missing field `cmd`"},
      {R"({"skp":{"kind":"golfer.select","from":"d1","ref":"r"},"local":{"cmd":"clear_history"}})",
       "error: invalid value: map, expected map with a single key"},
      {R"({"shot":{"shot_number":1}})", "error: unknown variant `shot`, expected `skp` or `local`"},
      {R"({"snapshot":{}})", "error: unknown variant `snapshot`, expected `skp` or `local`"},
      {R"("local")", "error: invalid type: unit variant, expected newtype variant"},
  };
  for (const auto& c : cases) EXPECT_EQ(both_routes<UiCommand>(c.text), c.result) << c.text;

  // Duplicates, which only the text can show.
  EXPECT_EQ(text_error<UiCommand>(R"({"local":{"cmd":"grouping","mode":"none","mode":"by_set"}})"), "duplicate field `mode`");
  EXPECT_EQ(text_error<UiCommand>(R"({"local":{"cmd":"grouping","cmd":"grouping","mode":"none"}})"), "duplicate field `cmd`");

  const UiCommand grouping = UiLocalCommand{GroupingCommand{ShotGrouping::BySet}};
  EXPECT_EQ(*from_text<UiCommand>(to_json(grouping)), grouping);
}

// --- An outside reader --------------------------------------------------------

// Reads each line with Python's JSON reader (refusing NaN and infinities),
// prints every object's keys depth first ("|" between objects), and checks
// that every shot id, and every golfer id in the hub's namespace, is a
// version-4 UUID in lower-case hyphenated form.
const std::string kOutsideScript = std::string(kKeyOrderWalker) + R"PY(
import uuid
def check_uuid(text):
    u = uuid.UUID(text)
    if u.version != 4 or str(u) != text:
        raise ValueError("not a version-4 UUID: " + text)
def check_ids(key, value):
    if key == "shot_id" and isinstance(value, str):
        check_uuid(value)
    if key in ("identifiers", "golfer"):
        for g in (value if isinstance(value, list) else [value]):
            if isinstance(g, str) and g.startswith("brivane."):
                check_uuid(g[len("brivane."):])
print_key_orders(visit=check_ids, refuse_constants=True)
)PY";

// key_order is the line that the script prints for json: the keys of one object joined by commas,
// objects depth first. An empty object adds nothing, so the snapshot's empty telemetry has no
// entry, and a bare {} gives an empty line.
struct OutsideSample {
  std::string json;
  std::string key_order;
};

TEST(UiOutsideReader, RecordsAreValidJsonInDeclaredKeyOrder) {
  const std::string golfer_id = "brivane.4b8e2f7a-3c1d-4e5f-8a9b-0c1d2e3f4a5b";
  // The script checks the first identifier as a UUID because of its `brivane.` prefix; the second
  // has another prefix and is passed over.
  GolferRecord golfer{{golfer_id, "pureplay.7"}, "Ann", skelder::types::Handedness::Left,
                      {skelder::types::Club::Driver}, skelder::types::Sex::Female, 170.5};

  auto card = ActorStatusResponse::make("Mevo", ActorStatus::Connected);
  card.observe(ActorStatus::Disconnected, 100);
  // `tilt` is given first, but `ready,tilt` is expected below: the keys come out sorted, not in
  // the order given.
  card.telemetry = {{"tilt", "1"}, {"ready", "false"}};
  // `flagged` is filled so that its key appears in card_keys; the snapshot's card, which has none,
  // is written without it.
  card.flagged = {"tilt"};

  BlockInfo block;
  block.id = "blk-1";
  block.golfer = *skelder::types::GolferId::from_str(golfer_id);
  block.number = 1;
  block.session = 1;
  block.started_at = 1700000000000;
  block.open = true;
  block.shots = 2;
  block.first_shot_at = 1700000001000;

  StatusResponse status;
  status.cards.emplace("mevo.0", card);
  skelder::kinds::DeviceInfo device;
  device.model = "M";
  device.battery_pct = 80;
  status.actors.emplace("a1", StatusActor{"Mevo", {"launch_monitor"}, {}, device, "mevo.0"});
  // An empty turn still shows `golfer,club` below: both keys are written without a value being
  // set.
  status.turn = skelder::kinds::GolferTurn{};
  status.cameras_supported = true;
  status.trackball_supported = true;
  status.clip_dir = "/clips";
  status.config_error = ConfigLoadError{"/etc/b.toml", "bad"};

  AutoChipResponse chip;
  chip.shot_id = kKeyShotId;
  chip.shot_number = 5;
  // The script is told to refuse NaN and infinities, which Python's reader accepts by default.
  // This sample passes if the writer puts something else in the value's place and keeps the key.
  // The launch and spin fields stay unset and keep their keys too.
  chip.ball_speed_mph = std::numeric_limits<double>::quiet_NaN();

  const std::string card_keys = "name,status,telemetry,flagged,state,red_for_ms|ready,tilt";
  // For the status, the walk gives the top keys, the card's name, the card and its telemetry, the
  // actor's id, the actor and its device, the turn, then the config error. A field that is added
  // to a record or moved within it changes its list here.
  const std::vector<OutsideSample> corpus = {
      {to_json(golfer), "identifiers,name,handed,bag,sex,height"},
      {to_json(card), card_keys},
      {to_json(BlocksResponse{1, {block}}), "session,blocks|id,golfer,club,number,session,started_at,open,shots,first_shot_at"},
      {to_json(status), "cards,actors,turn,cameras_supported,trackball_supported,clip_dir,config_error|mevo.0|" + card_keys +
                            "|a1|name,roles,blockers,device,card|model,battery_pct|golfer,club|path,error"},
      {to_json(PostSettingsResponse{{"mevo.0"}, {"r10.0"}, {golfer}}),
       "restarted,stopped,golfers|identifiers,name,handed,bag,sex,height"},
      {to_json(PostSettingsResponse{}), ""},
      {to_json(chip), "actor,shot_id,shot_number,ball_speed_mph,launch_elevation,backspin_rpm"},
      {to_json(FindMatRequest{"exputt.0"}), "actor"},
      {to_json(GroupingRequest{ShotGrouping::ByClub}), "mode"},
      {to_json(AutoChipRequest{30}), "yards"},
      {to_json(NewBlockRequest{skelder::types::GolferId::from_str(golfer_id).value(), true}), "golfer,new_session"},
      {to_json(UiMessage{sample_snapshot()}),
       "snapshot|actor_id,card_keys,states,cards,config_generation|a1|kind,from,name,skp,heartbeat,blockers|"
       "kind,from,golfer,club|mevo.0|name,status,telemetry,state,red_for_ms"},
      {to_json(UiCommand{UiLocalCommand{GroupingCommand{ShotGrouping::BySet}}}), "local|cmd,mode"},
      {to_json(UiCommand{UiLocalCommand{ClearHistoryCommand{}}}), "local|cmd"},
  };
  std::vector<OutsideSample> all = corpus;
  // Goes with every_kind() entry by entry. The two shot keys of shot_video give
  // `shot_id,shot_number` twice, while the empty list of shot_swing gives none.
  const std::vector<std::string> event_keys = {
      "kind,status,telemetry|ready,tilt",
      "kind,severity,message",
      "kind,request_id,restarted,stopped,started,config_generation",
      "kind,restarted,stopped,started,config_generation",
      "kind,request_id,restarted,stopped,started,config_generation,error",
      "kind,card_keys|a1,b2",
      "kind",
      "kind,keys,position,duration_ms,fps,trigger_offset_ms,impact_offset_ms,complete,dropped|shot_id,shot_number|shot_id,shot_number",
      "kind,keys|shot_id,shot_number",
      "kind,keys,rotation|shot_id,shot_number",
      "kind,keys",
  };
  const auto events = every_kind();
  // A missing or extra list stops the test here, before the loop can index past the shorter one.
  ASSERT_EQ(events.size(), event_keys.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The event is sent in its envelope, so two objects come before its own: `local`, then
    // `card,event`.
    all.push_back({to_json(UiMessage{UiLocal{"camera.0", events[i].event}}), "local|card,event|" + event_keys[i]});
  }

  std::vector<std::string> written;
  for (const auto& s : all) {
    // The script takes one sample per line. A raw line break inside a sample would split it and
    // shift the results of those after it.
    ASSERT_EQ(s.json.find('\n'), std::string::npos);
    written.push_back(s.json);
  }
  // One run covers all the samples. The script raises an error on a bad id, so a single one is
  // enough to fail the whole run; the output is printed to show the cause.
  const auto run = run_python(kOutsideScript, written);
  ASSERT_EQ(run.status, 0) << run.output;

  const auto lines = run.lines();
  // Fewer lines than samples would make the loop read past the end. Further lines are allowed and
  // not compared.
  ASSERT_GE(lines.size(), all.size()) << run.output;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(lines[i], all[i].key_order) << all[i].json;
  }
}

}  // namespace
