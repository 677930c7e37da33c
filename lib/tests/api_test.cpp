// The web API's reply and request bodies.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brivane/api.hpp"

namespace {

using namespace brivane::records;
using brivane::config::GolferRecord;
using skelder::json::from_text;
using skelder::json::to_json;

// Pins the exact JSON of the web API's replies and requests, down to key order, and how such text
// reads back. Reply tests fill a struct, compare its `to_json` text with a literal and read that
// text again with `from_text`; tables of malformed texts go through `read_error`, which keeps only
// the message. Request bodies go through `read_request` instead, whose errors are compared with
// their path, line and column. The tests share no state: each builds its own values.
template <class T>
std::string read_error(const std::string& text) {
  auto r = from_text<T>(text);
  return r ? "ok" : r.error().message;
}

// Sets every field, so all nine keys appear when it is written. Tests that need a sparser block
// clear fields on their own copy.
BlockInfo sample_block() {
  BlockInfo b;
  b.id = "blk-3";
  // The result is dereferenced at once, so the text must stay a valid `<namespace>.<id>`.
  b.golfer = *skelder::types::GolferId::from_str("brivane.1");
  b.club = skelder::types::Club::Iron7;
  b.number = 3;
  b.session = 2;
  b.started_at = 1700000000000;
  b.open = true;
  b.shots = 4;
  b.first_shot_at = 1700000005000;
  return b;
}

TEST(ApiBlocks, BlockKeysComeFirstThenTheTallies) {
  auto b = sample_block();
  // Compared as one whole string, so a renamed, moved or added key fails here. `Club::Iron7` is
  // written as `7I`, with a capital I.
  EXPECT_EQ(to_json(b),
            R"({"id":"blk-3","golfer":"brivane.1","club":"7I","number":3,"session":2,"started_at":1700000000000,)"
            R"("open":true,"shots":4,"first_shot_at":1700000005000})");
  // The assertion stops the test on a failed reading, before the value is dereferenced below.
  auto back = from_text<BlockInfo>(to_json(b));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, b);

  // A block without shots has no first shot time, and reads back without one.
  b.golfer.reset();
  b.club.reset();
  b.shots = 0;
  // The unset fields are not written alike: golfer and club stay in the text as null, while
  // `first_shot_at` loses its key.
  b.first_shot_at.reset();
  b.open = false;
  EXPECT_EQ(to_json(b), R"({"id":"blk-3","golfer":null,"club":null,"number":3,"session":2,"started_at":1700000000000,)"
                        R"("open":false,"shots":0})");
  back = from_text<BlockInfo>(to_json(b));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->first_shot_at);
  EXPECT_EQ(*back, b);

  // `b` has been stripped by now, so the list holds one full and one sparse block and both forms
  // must survive inside a reply.
  BlocksResponse reply{2, {sample_block(), b}};
  auto reply_back = from_text<BlocksResponse>(to_json(reply));
  ASSERT_TRUE(reply_back);
  EXPECT_EQ(*reply_back, reply);
  // Only the opening is compared, since the text of single blocks is already pinned above.
  EXPECT_TRUE(to_json(reply).starts_with(R"({"session":2,"blocks":[{"id":"blk-3",)"));
}

TEST(ApiBlocks, Reading) {
  // Holds just the block's own required keys, without braces, so each case can append its tallies
  // and close the object itself.
  const std::string block = R"("id":"b","number":1,"session":1,"started_at":5)";
  struct Case {
    std::string text;
    std::string result;
  };
  // Most rows change one thing in an otherwise valid block. A repeated key fails even though `id`
  // was read well the first time, and a negative count is refused rather than wrapped. An array is
  // taken as the list form of the struct, so `[]` fails on its length, while a bare number fails
  // on its type.
  const std::vector<Case> cases = {
      {"{" + block + R"(,"open":true,"shots":0})", "ok"},
      // The tallies are required, the first shot time is not.
      {"{" + block + R"(,"shots":0})", "missing field `open`"},
      {"{" + block + R"(,"open":true})", "missing field `shots`"},
      // The block's own reader decides about its keys: its required ones are
      // required, its golfer and club are lenient.
      {R"({"number":1,"session":1,"started_at":5,"open":true,"shots":0})", "missing field `id`"},
      {R"({"id":"b","session":1,"started_at":5,"open":true,"shots":0})", "missing field `number`"},
      {"{" + block + R"(,"golfer":"bad id","club":"7i","open":true,"shots":0})", "ok"},
      {"{" + block + R"(,"open":true,"shots":0,"id":"c"})", "duplicate field `id`"},
      {"{" + block + R"(,"open":true,"shots":-1})", "invalid value: integer `-1`, expected u32"},
      {"{" + block + R"(,"open":true,"shots":0,"first_shot_at":null,"extra":{}})", "ok"},
      {"[]", "invalid length 0, expected struct BlockInfo with 9 elements"},
      {"5", "invalid type: integer `5`, expected struct BlockInfo"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<BlockInfo>(c.text), c.result) << c.text;

  // The table's "ok" says nothing about what became of the unreadable golfer and club. This reads
  // the same text again to show that both end up unset; `7i` is not accepted for `7I`.
  auto lenient = from_text<BlockInfo>("{" + block + R"(,"golfer":"bad id","club":"7i","open":true,"shots":0})");
  ASSERT_TRUE(lenient);
  EXPECT_FALSE(lenient->golfer);
  EXPECT_FALSE(lenient->club);

  // Both keys of the reply are required, even when the list is empty. A bad block fails the whole
  // reply with the block's own message: the element `{}` gives the missing `id`.
  EXPECT_EQ(read_error<BlocksResponse>(R"({"blocks":[]})"), "missing field `session`");
  EXPECT_EQ(read_error<BlocksResponse>(R"({"session":1})"), "missing field `blocks`");
  EXPECT_EQ(read_error<BlocksResponse>(R"({"session":1,"blocks":[{}]})"), "missing field `id`");
}

TEST(ApiStatus, WrittenKeysAndTheirOmissions) {
  StatusResponse empty;
  // The two maps are written even when empty, whereas unset optional parts and false flags leave
  // no key.
  EXPECT_EQ(to_json(empty), R"({"cards":{},"actors":{}})");

  StatusResponse full;
  full.cards.emplace("mevo.0", ActorStatusResponse::make("Mevo", ActorStatus::Connected));
  // This actor has a card and no device, the next one a device and no card, so both omissions show
  // in a single text.
  full.actors.emplace("a1b2", StatusActor{"Mevo", {"launch_monitor"}, {}, std::nullopt, "mevo.0"});
  // A default `DeviceInfo` is still a set value and is written as `"device":{}`; `std::nullopt`
  // would drop the key.
  full.actors.emplace("ff00", StatusActor{"GSPro", {}, {"no_golfer"}, skelder::kinds::DeviceInfo{}, std::nullopt});
  full.turn = skelder::kinds::GolferTurn{};
  full.cameras_supported = true;
  full.trackball_supported = true;
  full.clip_dir = "/var/clips";
  full.config_error = ConfigLoadError{"/etc/brivane.toml", "line 3, column 1: bad"};
  // Empty `roles` and `blockers` are written as `[]`, unlike an actor's missing device or card.
  // The default turn likewise keeps its two keys, both null.
  EXPECT_EQ(to_json(full),
            R"({"cards":{"mevo.0":{"name":"Mevo","status":"connected","telemetry":{},"state":"connected","red_for_ms":0}},)"
            R"("actors":{"a1b2":{"name":"Mevo","roles":["launch_monitor"],"blockers":[],"card":"mevo.0"},)"
            R"("ff00":{"name":"GSPro","roles":[],"blockers":["no_golfer"],"device":{}}},)"
            R"("turn":{"golfer":null,"club":null},"cameras_supported":true,"trackball_supported":true,)"
            R"("clip_dir":"/var/clips","config_error":{"path":"/etc/brivane.toml","error":"line 3, column 1: bad"}})");

  // Read back: the card's history does not travel, everything else does.
  auto back = from_text<StatusResponse>(to_json(full));
  ASSERT_TRUE(back) << back.error().to_string();
  // Comparing the texts covers the cards and the flags; the lines after it compare the remaining
  // parts as values.
  EXPECT_EQ(to_json(*back), to_json(full));
  EXPECT_EQ(back->actors, full.actors);
  EXPECT_EQ(back->turn, full.turn);
  EXPECT_EQ(back->config_error, full.config_error);

  // Only one flag set: only that flag written.
  StatusResponse one;
  one.trackball_supported = true;
  EXPECT_EQ(to_json(one), R"({"cards":{},"actors":{},"trackball_supported":true})");
}

TEST(ApiStatus, Reading) {
  // No key is required at the top level, so an empty object equals a default reply.
  auto empty = from_text<StatusResponse>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, StatusResponse{});

  // An actor needs nothing but its name. The unknown key is skipped, and the lists and optionals
  // left out come back empty.
  auto actor = from_text<StatusActor>(R"({"name":"N","extra":1})");
  ASSERT_TRUE(actor);
  EXPECT_TRUE(actor->roles.empty() && actor->blockers.empty() && !actor->device && !actor->card);

  struct Case {
    const char* text;
    const char* message;
  };
  // Nested failures surface with the inner reader's message and fail the whole reply. An empty
  // card is reported for `status`, although `name` is written before it. A repeated key is an
  // error even where the key itself is optional.
  const Case cases[] = {
      {R"({"actors":{"a":{"roles":[]}}})", "missing field `name`"},
      {R"({"config_error":{"path":"p"}})", "missing field `error`"},
      {R"({"config_error":{"error":"e"}})", "missing field `path`"},
      {R"({"cards":{"mevo.0":{}}})", "missing field `status`"},
      {R"({"cameras_supported":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"clip_dir":"a","clip_dir":"b"})", "duplicate field `clip_dir`"},
      {R"({"actors":[]})", "invalid type: sequence, expected a map"},
      {R"("status")", R"(invalid type: string "status", expected struct StatusResponse)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<StatusResponse>(c.text), c.message) << c.text;

  // For these optional parts null means the same as an absent key, so the result equals a default
  // reply.
  auto nulls = from_text<StatusResponse>(R"({"turn":null,"clip_dir":null,"config_error":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, StatusResponse{});
}

TEST(ApiSettingsSave, EmptyListsAreLeftOut) {
  EXPECT_EQ(to_json(PostSettingsResponse{}), "{}");
  GolferRecord g;
  g.identifiers = {"brivane.1"};
  g.name = "Ann";
  // The lists are given in declared order: restarted, stopped, golfers. Their contents differ, so
  // a swap would show in the text.
  PostSettingsResponse r{{"mevo.0"}, {"r10.1", "camera.0"}, {g}};
  EXPECT_EQ(to_json(r), R"({"restarted":["mevo.0"],"stopped":["r10.1","camera.0"],"golfers":[{"identifiers":["brivane.1"],"name":"Ann"}]})");
  auto back = from_text<PostSettingsResponse>(to_json(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  EXPECT_EQ(*from_text<PostSettingsResponse>("{}"), PostSettingsResponse{});
  // A list missing from the text reads as empty, so the other two need no keys.
  EXPECT_EQ(*from_text<PostSettingsResponse>(R"({"stopped":["a"]})"), (PostSettingsResponse{{}, {"a"}, {}}));
  // The message comes from reading the golfer record inside the list, and one bad record fails the
  // whole reply.
  EXPECT_EQ(read_error<PostSettingsResponse>(R"({"golfers":[{"sex":"x"}]})"),
            "unknown variant `x`, expected `male` or `female`");
}

TEST(ApiAutoChip, ReplyWritesAllSixKeys) {
  // `actor` is not assigned in this test, yet the text carries "autochip": a new reply already
  // holds it.
  AutoChipResponse r;
  r.shot_id = "5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f";
  r.shot_number = 12;
  r.ball_speed_mph = 20.5;
  // Written as `32.0` because the field is a floating-point number, while the spin stays a plain
  // integer and keeps its sign.
  r.launch_elevation = 32;
  r.backspin_rpm = -150;
  EXPECT_EQ(to_json(r), R"({"actor":"autochip","shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f","shot_number":12,)"
                        R"("ball_speed_mph":20.5,"launch_elevation":32.0,"backspin_rpm":-150})");
  // JSON has no form for NaN or infinity. Both are written as null with their keys kept, so the
  // reply still has six keys.
  r.ball_speed_mph = std::numeric_limits<double>::quiet_NaN();
  r.launch_elevation = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(to_json(r), R"({"actor":"autochip","shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f","shot_number":12,)"
                        R"("ball_speed_mph":null,"launch_elevation":null,"backspin_rpm":-150})");
}

// Returns the value written out again rather than "ok", so a row shows which keys were skipped and
// which defaults were filled in. Failures use `to_string`, which adds the path and position that
// `read_error` leaves out.
template <class T>
std::string request(std::string_view body) {
  auto r = read_request<T>(body);
  return r ? to_json(*r) : "error: " + r.error().to_string();
}

TEST(ApiRequests, ReadingWithPaths) {
  // Holding the reader as a function pointer lets one table cover several request types, each row
  // naming its own `request<T>`.
  struct Case {
    std::string (*read)(std::string_view);
    const char* body;
    const char* result;
  };
  // Columns count from 1 and point at where reading stopped: in `{"mode":"By_Set"}` the value
  // fills columns 9 to 16 and the error gives 16. Only white space may follow the object. The
  // golfer is strict here, unlike in a block: "Nobody" is an error, while null and an absent key
  // both mean unset. `new_session` defaults to false and is written either way.
  const Case cases[] = {
      {request<GroupingRequest>, R"({"mode":"by_set"})", R"({"mode":"by_set"})"},
      {request<GroupingRequest>, R"({"mode":"by_club","why":"x"})", R"({"mode":"by_club"})"},
      {request<GroupingRequest>, R"( {"mode":"none"} )", R"({"mode":"none"})"},
      {request<GroupingRequest>, R"({"mode":"By_Set"})",
       "error: mode: unknown variant `By_Set`, expected one of `none`, `by_club`, `by_set` at line 1 column 16"},
      {request<GroupingRequest>, R"({"mode":"by_set","mode":"none"})", "error: duplicate field `mode` at line 1 column 24"},
      {request<GroupingRequest>, R"({"mode":2})", "error: mode: invalid type: integer `2`, expected enum ShotGrouping at line 1 column 9"},
      {request<GroupingRequest>, R"({})", "error: missing field `mode` at line 1 column 2"},
      {request<GroupingRequest>, R"("by_set")", R"(error: invalid type: string "by_set", expected struct GroupingRequest at line 1 column 8)"},
      {request<GroupingRequest>, R"({"mode":"none"} x)", "error: trailing characters at line 1 column 17"},
      {request<AutoChipRequest>, R"({"yards":30})", R"({"yards":30})"},
      {request<AutoChipRequest>, R"({"yards":-5})", "error: yards: invalid value: integer `-5`, expected u32 at line 1 column 11"},
      {request<AutoChipRequest>, R"({"yards":12.5})", "error: yards: invalid type: floating point `12.5`, expected u32 at line 1 column 13"},
      {request<AutoChipRequest>, R"({"yards":12.0})", "error: yards: invalid type: floating point `12.0`, expected u32 at line 1 column 13"},
      {request<AutoChipRequest>, R"({})", "error: missing field `yards` at line 1 column 2"},
      {request<FindMatRequest>, R"({"actor":"exputt.0"})", R"({"actor":"exputt.0"})"},
      {request<FindMatRequest>, R"({"actor":null})", "error: actor: invalid type: null, expected a string at line 1 column 13"},
      {request<FindMatRequest>, R"([])", "error: invalid length 0, expected struct FindMatRequest with 1 element at line 1 column 2"},
      {request<NewBlockRequest>, R"({})", R"({"new_session":false})"},
      {request<NewBlockRequest>, R"({"golfer":null,"new_session":true})", R"({"new_session":true})"},
      {request<NewBlockRequest>, R"({"golfer":"brivane.7"})", R"({"golfer":"brivane.7","new_session":false})"},
      {request<NewBlockRequest>, R"({"golfer":"Nobody"})",
       R"(error: not a golfer id (<namespace>.<id>): "Nobody" at line 1 column 18)"},
      {request<NewBlockRequest>, R"({"new_session":"yes"})", R"(error: invalid type: string "yes", expected a boolean at line 1 column 20)"},
      {request<NewBlockRequest>, "{}\n\t ", R"({"new_session":false})"},
      {request<NewBlockRequest>, "{}{}", "error: trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.body), c.result) << c.body;
}

TEST(ApiRequests, WrittenFormsReadBack) {
  // Covers the three words that the reader's error message lists, so each one written is also
  // accepted.
  for (auto g : {ShotGrouping::None, ShotGrouping::ByClub, ShotGrouping::BySet}) {
    EXPECT_EQ(*read_request<GroupingRequest>(to_json(GroupingRequest{g})), GroupingRequest{g}) << g;
  }
  EXPECT_EQ(to_json(FindMatRequest{"exputt.0"}), R"({"actor":"exputt.0"})");
  // 4294967295 is the largest value a u32 holds; it must pass both ways without loss.
  EXPECT_EQ(to_json(AutoChipRequest{4294967295u}), R"({"yards":4294967295})");
  EXPECT_EQ(*read_request<AutoChipRequest>(to_json(AutoChipRequest{4294967295u})), AutoChipRequest{4294967295u});
  // One above the largest u32 is refused instead of wrapping round to 0.
  EXPECT_FALSE(read_request<AutoChipRequest>(R"({"yards":4294967296})"));
}

}  // namespace
