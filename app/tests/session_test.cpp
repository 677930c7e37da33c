#include "brivane/app/state/session.hpp"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"
#include "skelder/codec.hpp"

namespace skelder::kinds {
// Failures show a turn as its JSON.
void PrintTo(const GolferTurn& t, std::ostream* os) { *os << json::to_json(t); }
}  // namespace skelder::kinds

namespace {

using brivane::config::BrivaneConfig;
using brivane::state::GolferSelect;
using brivane::state::GolferTurn;
using brivane::state::Handedness;
using brivane::state::SessionWriter;
using brivane::state::SettingsCell;
using brivane::state::SkpMessage;
using skelder::kinds::GolferProfile;
using skelder::lenient::Change;
using skelder::message::SkpBody;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::Club;
using skelder::types::GolferId;
using skelder::types::Mode;

constexpr auto Lh = Handedness::Left;
constexpr auto Rh = Handedness::Right;

GolferId gid(std::string_view text) { return GolferId::from_str(text).value(); }

BrivaneConfig doc(std::string_view toml) {
  auto parsed = BrivaneConfig::from_toml(toml);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().to_string();
  return parsed.value_or(BrivaneConfig{});
}

// Ann ("brivane.ann", also the game's player "game.p1", left-handed), Bob
// ("brivane.bob", no handedness) and Cy ("brivane.cy", right-handed).
constexpr std::string_view kThree = R"(
[[golfers]]
identifiers = ["brivane.ann", "game.p1"]
name = "Ann"
handed = "lh"

[[golfers]]
identifiers = ["brivane.bob"]
name = "Bob"

[[golfers]]
identifiers = ["brivane.cy"]
name = "Cy"
handed = "rh"
)";

// A request built field by field.
struct Select {
  GolferSelect r;
  Select& golfer(std::string_view id) {
    r.golfer = Change<GolferId>::set(gid(id));
    return *this;
  }
  Select& no_golfer() {
    r.golfer = Change<GolferId>::cleared();
    return *this;
  }
  Select& club(Club c) {
    r.club = Change<Club>::set(c);
    return *this;
  }
  Select& no_club() {
    r.club = Change<Club>::cleared();
    return *this;
  }
  Select& hand(Handedness h) {
    r.handedness = h;
    return *this;
  }
  Select& mode(Mode m) {
    r.mode = m;
    return *this;
  }
  operator GolferSelect() const { return r; }
};

GolferTurn turn_of(std::optional<std::string_view> golfer, std::optional<Club> club, std::optional<Handedness> hand,
                   std::optional<Mode> mode = Mode::Full) {
  GolferTurn t;
  if (golfer) t.golfer = gid(*golfer);
  t.club = club;
  t.handedness = hand;
  t.mode = mode;
  return t;
}

SkpMessage profile(std::string from, std::string_view id) {
  return SkpMessage::make(std::move(from), SkpBody(GolferProfile::make(gid(id), "Player")));
}
SkpMessage withdraw(std::string from, std::optional<std::string> id) {
  return SkpMessage::make(std::move(from), SkpBody(StateRemoval{StateKind::GolferProfile, std::move(id)}));
}
SkpMessage leaves(std::string from) {
  return SkpMessage::make(std::move(from), SkpBody(StateRemoval{StateKind::BusActor, std::nullopt}));
}

// A hub: its settings, which tests may replace, and the session over them.
struct Hub {
  explicit Hub(std::string_view toml)
      : settings(std::make_shared<SettingsCell>(doc(toml))), writer(SessionWriter::create(settings)) {}

  void replace_settings(std::string_view toml) {
    settings->publish(std::make_shared<const BrivaneConfig>(doc(toml)));
  }

  std::shared_ptr<SettingsCell> settings;
  SessionWriter writer;
};

TEST(SessionStart, TheFirstTurnIsTheStartGolferWithAHandedness) {
  struct Case {
    const char* name;
    std::string toml;
    GolferTurn want;
  };
  const Case cases[] = {
      {"no golfers", "", turn_of(std::nullopt, std::nullopt, Rh)},
      {"first record, lh", std::string(kThree), turn_of("brivane.ann", std::nullopt, Lh)},
      {"selected record without handedness", "selected_golfer = \"brivane.bob\"\n" + std::string(kThree),
       turn_of("brivane.bob", std::nullopt, Rh)},
      {"selected record, rh", "selected_golfer = \"brivane.cy\"\n" + std::string(kThree),
       turn_of("brivane.cy", std::nullopt, Rh)},
      {"start record without own id",
       "[[golfers]]\nidentifiers = [\"game.p1\"]\nname = \"Ann\"\nhanded = \"lh\"\n",
       turn_of(std::nullopt, std::nullopt, Rh)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hub hub(c.toml);
    EXPECT_EQ(hub.writer.turn(), c.want);
    EXPECT_EQ(hub.writer.reader().turn(), c.want);
    EXPECT_EQ(hub.writer.cause(), std::nullopt);
  }
}

TEST(SessionChange, SwitchingGolfersBringsBackTheirLastClubAndRecordHandedness) {
  Hub hub(kThree);  // Ann up, lh
  auto& w = hub.writer;

  EXPECT_EQ(w.change("web", Select().club(Club::Iron7)), turn_of("brivane.ann", Club::Iron7, Lh));
  // Cy never had a turn: the club stays; Cy's record gives rh.
  EXPECT_EQ(w.change("web", Select().golfer("brivane.cy")), turn_of("brivane.cy", Club::Iron7, Rh));
  EXPECT_EQ(w.change("web", Select().club(Club::Driver)), turn_of("brivane.cy", Club::Driver, Rh));
  EXPECT_EQ(w.change("web", Select().golfer("brivane.ann")), turn_of("brivane.ann", Club::Iron7, Lh));
  EXPECT_EQ(w.change("web", Select().no_club()), turn_of("brivane.ann", std::nullopt, Lh));
  EXPECT_EQ(w.change("web", Select().golfer("brivane.cy")), turn_of("brivane.cy", Club::Driver, Rh));
  // Ann's last club was no club, and that comes back too.
  EXPECT_EQ(w.change("web", Select().golfer("brivane.ann")), turn_of("brivane.ann", std::nullopt, Lh));
  // A club or handedness in the request wins over the remembered ones.
  EXPECT_EQ(w.change("web", Select().golfer("brivane.cy").club(Club::PitchingWedge).hand(Lh)),
            turn_of("brivane.cy", Club::PitchingWedge, Lh));
  // Bob's record has no handedness: the current one stays.
  EXPECT_EQ(w.change("web", Select().golfer("brivane.bob")), turn_of("brivane.bob", Club::PitchingWedge, Lh));
  // No golfer has a key of its own and remembers its club as well.
  EXPECT_EQ(w.change("web", Select().no_golfer().club(Club::Putter)), turn_of(std::nullopt, Club::Putter, Lh));
  EXPECT_EQ(w.change("web", Select().golfer("brivane.cy")), turn_of("brivane.cy", Club::PitchingWedge, Rh));
  EXPECT_EQ(w.change("web", Select().no_golfer()), turn_of(std::nullopt, Club::Putter, Rh));
  EXPECT_EQ(w.reader().turn(), w.turn());
}

TEST(SessionChange, AnotherIdentifierOfTheGolferUpKeepsClubAndHandedness) {
  Hub hub(kThree);
  auto& w = hub.writer;
  ASSERT_TRUE(w.change("web", Select().club(Club::Iron7).hand(Rh)));

  // "game.p1" is Ann too: only the golfer's text changes, Ann's lh is not
  // taken over again.
  EXPECT_EQ(w.change("game", Select().golfer("game.p1")), turn_of("game.p1", Club::Iron7, Rh));
  EXPECT_EQ(w.cause(), "game");
  EXPECT_EQ(w.change("web", Select().golfer("brivane.ann")), turn_of("brivane.ann", Club::Iron7, Rh));
  EXPECT_EQ(w.change("web", Select().golfer("brivane.ann")), std::nullopt);
  EXPECT_EQ(w.change("game", Select().golfer("game.p1").club(Club::Driver)), turn_of("game.p1", Club::Driver, Rh));
}

TEST(SessionChange, ARequestThatChangesNothingReturnsNothingAndKeepsTheCause) {
  Hub hub(kThree);
  auto& w = hub.writer;
  ASSERT_TRUE(w.change("web", Select().club(Club::Iron7)));
  ASSERT_EQ(w.cause(), "web");

  const GolferSelect no_ops[] = {
      Select(),
      Select().club(Club::Iron7),
      Select().golfer("brivane.ann").hand(Lh).mode(Mode::Full),
      Select().golfer("brivane.ann").club(Club::Iron7),
  };
  for (const auto& r : no_ops) {
    EXPECT_EQ(w.change("game", r), std::nullopt);
    EXPECT_EQ(w.cause(), "web");
    EXPECT_EQ(w.turn(), turn_of("brivane.ann", Club::Iron7, Lh));
  }
}

TEST(SessionChange, OneFieldRequestsChangeOnlyThatField) {
  struct Case {
    const char* name;
    GolferSelect request;
    GolferTurn want;
  };
  // From Ann, 7 iron, lh, chipping.
  const Case cases[] = {
      {"club", Select().club(Club::Driver), turn_of("brivane.ann", Club::Driver, Lh, Mode::Chipping)},
      {"no club", Select().no_club(), turn_of("brivane.ann", std::nullopt, Lh, Mode::Chipping)},
      {"handedness", Select().hand(Rh), turn_of("brivane.ann", Club::Iron7, Rh, Mode::Chipping)},
      {"mode", Select().mode(Mode::Putting), turn_of("brivane.ann", Club::Iron7, Lh, Mode::Putting)},
      {"golfer", Select().golfer("brivane.cy"), turn_of("brivane.cy", Club::Iron7, Rh, Mode::Chipping)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hub hub(kThree);
    ASSERT_TRUE(hub.writer.change("web", Select().club(Club::Iron7).mode(Mode::Chipping)));
    EXPECT_EQ(hub.writer.change("web", c.request), c.want);
    EXPECT_EQ(hub.writer.turn(), c.want);
  }
}

TEST(SessionProfiles, TheGolferUpGoesOnlyWithItsLastHolder) {
  Hub hub("");  // no golfer records
  auto& w = hub.writer;
  EXPECT_EQ(w.follow_profiles("brivane", profile("game1", "game.p1")), std::nullopt);
  EXPECT_EQ(w.follow_profiles("brivane", profile("game2", "game.p1")), std::nullopt);
  ASSERT_TRUE(w.change("game1", Select().golfer("game.p1").club(Club::Driver).mode(Mode::Putting)));

  // Removals that hold nothing, and the hub's own messages, change nothing.
  EXPECT_EQ(w.follow_profiles("brivane", withdraw("game3", "game.p1")), std::nullopt);
  EXPECT_EQ(w.follow_profiles("brivane", withdraw("game1", std::nullopt)), std::nullopt);
  EXPECT_EQ(w.follow_profiles("brivane", withdraw("brivane", "game.p1")), std::nullopt);
  EXPECT_EQ(w.follow_profiles("brivane", leaves("brivane")), std::nullopt);
  EXPECT_EQ(w.actor_gone("brivane", "game3"), std::nullopt);
  // One of two holders withdraws it: still held.
  EXPECT_EQ(w.follow_profiles("brivane", withdraw("game1", "game.p1")), std::nullopt);
  EXPECT_EQ(w.follow_profiles("brivane", withdraw("game1", "game.p1")), std::nullopt);
  EXPECT_EQ(w.turn().golfer, gid("game.p1"));

  // The last holder leaves: no hub golfer to hand over to, so no golfer;
  // the club comes from no golfer's memory (none yet: kept), mode full.
  EXPECT_EQ(w.follow_profiles("brivane", leaves("game2")), turn_of(std::nullopt, Club::Driver, Rh));
  EXPECT_EQ(w.cause(), "brivane");
}

TEST(SessionProfiles, ADepartedGolferIsReplacedByAHubGolfer) {
  struct Case {
    const char* name;
    std::string toml;
    std::string departed;   // the game's golfer up
    Handedness game_hand;   // the handedness the game chose
    GolferTurn want;
  };
  const Case cases[] = {
      // Ann's record lists "game.p1": Ann stays up under her own id, with her
      // record's handedness and her club.
      {"listed by a record", std::string(kThree), "game.p1", Rh, turn_of("brivane.ann", Club::Iron7, Lh)},
      // Not listed: the start golfer (Cy, rh) with the club Cy last had.
      {"start golfer", "selected_golfer = \"brivane.cy\"\n" + std::string(kThree), "game.p9", Lh,
       turn_of("brivane.cy", Club::Driver, Rh)},
      // No record at all: no golfer, with the club no golfer last had.
      {"no record", "", "game.p9", Lh, turn_of(std::nullopt, Club::Driver, Lh)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hub hub(c.toml);
    auto& w = hub.writer;
    ASSERT_TRUE(w.change("web", Select().club(Club::Driver)));
    w.follow_profiles("brivane", profile("game", c.departed));
    ASSERT_TRUE(w.change("game", Select().golfer(c.departed).club(Club::Iron7).mode(Mode::Putting)));
    ASSERT_TRUE(w.change("game", Select().hand(c.game_hand)));
    EXPECT_EQ(w.actor_gone("brivane", "game"), c.want);
    EXPECT_EQ(w.cause(), "brivane");
    // Gone means gone: a second departure changes nothing.
    EXPECT_EQ(w.actor_gone("brivane", "game"), std::nullopt);
  }
}

TEST(SessionProfiles, AHubGolferOrAGolferNotUpIsNeverReplaced) {
  Hub hub(kThree);  // Ann up
  auto& w = hub.writer;
  // A game publishing the hub's own id for Ann, or another golfer's id.
  w.follow_profiles("brivane", profile("game", "brivane.ann"));
  w.follow_profiles("brivane", profile("game", "game.p2"));
  ASSERT_TRUE(w.change("web", Select().mode(Mode::Putting)));
  const GolferTurn before = w.turn();
  EXPECT_EQ(w.follow_profiles("brivane", withdraw("game", "game.p2")), std::nullopt);
  EXPECT_EQ(w.follow_profiles("brivane", leaves("game")), std::nullopt);
  EXPECT_EQ(w.turn(), before);
  EXPECT_EQ(w.cause(), "web");
}

TEST(SessionSettings, DeletingTheGolferUpHandsTheTurnToTheStartGolfer) {
  Hub hub(kThree);  // Ann up
  auto& w = hub.writer;
  ASSERT_TRUE(w.change("web", Select().club(Club::Iron7).mode(Mode::Chipping)));
  const std::map<std::string, std::optional<Handedness>> previous = {
      {"brivane.ann", Lh}, {"brivane.bob", std::nullopt}, {"brivane.cy", Rh}};

  // Ann deleted: Bob, the new first record, keeps the current handedness (his
  // record has none) and the club.
  hub.replace_settings(R"(
[[golfers]]
identifiers = ["brivane.bob"]
name = "Bob"
)");
  EXPECT_EQ(w.follow_golfers("brivane", previous), turn_of("brivane.bob", Club::Iron7, Lh, Mode::Chipping));
  EXPECT_EQ(w.cause(), "brivane");
  // Following again changes nothing.
  EXPECT_EQ(w.follow_golfers("brivane", {{"brivane.bob", std::nullopt}}), std::nullopt);

  // Every record deleted: no golfer.
  hub.replace_settings("");
  EXPECT_EQ(w.follow_golfers("brivane", {{"brivane.bob", std::nullopt}}),
            turn_of(std::nullopt, Club::Iron7, Lh, Mode::Chipping));
  EXPECT_EQ(w.follow_golfers("brivane", {}), std::nullopt);
}

TEST(SessionSettings, AGameGolferThatNoRecordListsStaysUp) {
  Hub hub(kThree);
  auto& w = hub.writer;
  ASSERT_TRUE(w.change("game", Select().golfer("game.p9")));
  hub.replace_settings(R"(
[[golfers]]
identifiers = ["brivane.bob"]
name = "Bob"
)");
  EXPECT_EQ(w.follow_golfers("brivane", {{"brivane.ann", Lh}, {"brivane.bob", std::nullopt}}), std::nullopt);
  EXPECT_EQ(w.turn().golfer, gid("game.p9"));
}

TEST(SessionSettings, TheFirstGolferAddedToAHubWithoutGolfersGoesUp) {
  Hub hub("");
  auto& w = hub.writer;
  // Nothing to follow yet.
  EXPECT_EQ(w.follow_golfers("brivane", {}), std::nullopt);
  hub.replace_settings(kThree);
  // Had the hub published profiles before, a golfer-less turn was chosen.
  EXPECT_EQ(w.follow_golfers("brivane", {{"brivane.bob", std::nullopt}}), std::nullopt);
  EXPECT_EQ(w.follow_golfers("brivane", {}), turn_of("brivane.ann", std::nullopt, Lh));
}

TEST(SessionSettings, EditingTheHandednessOfTheGolferUpTakesEffect) {
  struct Case {
    const char* name;
    std::string golfer_up;
    std::optional<Handedness> previous;
    std::string toml;
    std::optional<GolferTurn> want;
  };
  const std::string cy_lh = R"(
[[golfers]]
identifiers = ["brivane.cy", "game.p3"]
name = "Cy"
handed = "lh"
)";
  const std::string cy_none = "[[golfers]]\nidentifiers = [\"brivane.cy\"]\nname = \"Cy\"\n";
  const Case cases[] = {
      {"edited", "brivane.cy", Rh, cy_lh, turn_of("brivane.cy", Club::Iron7, Lh)},
      {"up under another identifier", "game.p3", Rh, cy_lh, turn_of("game.p3", Club::Iron7, Lh)},
      {"previously without handedness", "brivane.cy", std::nullopt, cy_lh, turn_of("brivane.cy", Club::Iron7, Lh)},
      {"unchanged", "brivane.cy", Lh, cy_lh, std::nullopt},
      {"handedness removed", "brivane.cy", Rh, cy_none, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hub hub("[[golfers]]\nidentifiers = [\"brivane.cy\", \"game.p3\"]\nname = \"Cy\"\nhanded = \"rh\"\n");
    ASSERT_TRUE(hub.writer.change("web", Select().golfer(c.golfer_up).club(Club::Iron7)));
    hub.replace_settings(c.toml);
    EXPECT_EQ(hub.writer.follow_golfers("brivane", {{"brivane.cy", c.previous}}), c.want);
  }
}

TEST(SessionSettings, ClubMemoryFollowsNewGolferKeysAndTheLaterEntryWins) {
  // "game.p7" belongs to nobody and has a memory of its own until Cy's
  // record lists it; then its memory and Cy's meet under Cy's key.
  const std::string linked = R"(
[[golfers]]
identifiers = ["brivane.ann"]
name = "Ann"

[[golfers]]
identifiers = ["brivane.cy", "game.p7"]
name = "Cy"
)";
  struct Case {
    const char* name;
    bool game_first;
    Club want;
  };
  const Case cases[] = {
      {"Cy's club is the later", true, Club::Driver},
      {"game.p7's club is the later", false, Club::Iron5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hub hub(kThree);
    auto& w = hub.writer;
    const GolferSelect game = Select().golfer("game.p7").club(Club::Iron5);
    const GolferSelect cy = Select().golfer("brivane.cy").club(Club::Driver);
    ASSERT_TRUE(w.change("x", c.game_first ? game : cy));
    ASSERT_TRUE(w.change("x", c.game_first ? cy : game));
    hub.replace_settings(linked);
    EXPECT_EQ(w.follow_golfers("brivane", {}), std::nullopt);
    ASSERT_TRUE(w.change("web", Select().golfer("brivane.ann").club(Club::Iron9)));
    EXPECT_EQ(w.change("game", Select().golfer("game.p7")), turn_of("game.p7", c.want, Rh));
    EXPECT_EQ(w.change("web", Select().golfer("brivane.cy")), turn_of("brivane.cy", c.want, Rh));
  }
}

}  // namespace
