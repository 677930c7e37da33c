/*
 * Runs the hooks that a card's kind puts between its driver and the bus, first by direct calls and
 * then inside the card's sink. A direct call hands one body or bus message to a hook and reads
 * back the edited body, the queued messages or the telemetry rows. The accessory cases depend on
 * order, because their hook remembers sent shots, untaken game shots and the row it last showed.
 * The sink cases feed a whole shot as driver events and read the bus, which shows where a hook's
 * additions and refusals land among the shot's messages.
 */
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/driver/sink.hpp"
#include "brivane/app/actors/hooks/exputt_hooks.hpp"
#include "brivane/app/actors/hooks/mevo_hooks.hpp"
#include "brivane/app/actors/hooks/openconnect_server_hooks.hpp"
#include "brivane/app/actors/hooks/output_hooks.hpp"
#include "brivane/app/actors/hooks/pureplay_accessory_hooks.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "hook_card.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::actors::ExPuttHooks;
using brivane::actors::MevoHooks;
using brivane::actors::OpenConnectServerHooks;
using brivane::actors::PureplayAccessoryHooks;
using brivane::actors::driver::HookCtx;
using brivane::actors::driver::Instant;
using brivane::actors::driver::ShotSoFar;
using brivane::bus::BusMsg;
using brivane::bus::LocalEvent;
using brivane::config::devices::ExPuttSection;
using brivane::config::devices::MevoSection;
using brivane::config::outputs::OpenConnectClientSection;
using brivane::config::outputs::OpenConnectServerSection;
using brivane::config::outputs::PureplayAccessorySection;
using brivane::config::outputs::PureplayShots;
using brivane::records::ActorStatus;
using brivane::state::SystemState;
using brivane::testing::LogCapture;
using skelder::lenient::Change;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::types::Club;
using skelder::types::Mode;
using skelder::types::ShotKey;
using skelder::units::Velocity;
namespace kinds = skelder::kinds;
using Rows = std::map<std::string, std::string>;

constexpr std::string_view kDriverTarget = "brivane::actors::driver";
// Shot ages are offsets from this instant, for example kT0 + 2s for a game shot two seconds after
// a send.
const Instant kT0 = Instant{} + 1000h;

// The actor ids decide how the hooks treat a sender or a quoted name: "mon-a" is a launch monitor,
// "gspro" and "blank-sim" are Open Connect clients, "pp" is the Pureplay card and "acc" the
// accessory. The second client's name is two spaces, for a card without a usable name.
const char* const kSettings = R"([skp]
actor_id = "hub"

[mock_monitor.0]
actor_id = "mon-a"

[openconnect_client.0]
name = "GSPro"
actor_id = "gspro"

[openconnect_client.1]
name = "  "
actor_id = "blank-sim"
address = "127.0.0.1:922"

[pureplay.0]
actor_id = "pp"

[pureplay_accessory.0]
actor_id = "acc"
)";

std::shared_ptr<SystemState> make_state(const brivane::testing::TempDir& dir) {
  brivane::testing::write_text(dir / "config.toml", kSettings);
  return SystemState::create(dir / "config.toml").first;
}

// A card's hook context and what the card sent.
template <class S>
struct Card : brivane::testing::HookCard<S> {
  // Without state the base gets a null settings text. The radar and ExPutt cards are built that
  // way, as their cases need none of the sections above.
  Card(S s, std::string card, std::string id, bool with_state = true)
      : brivane::testing::HookCard<S>(std::move(s), std::move(card), std::move(id), with_state ? kSettings : nullptr,
                                      "brivane-hooks") {}
};

// --- Radar: launch-only spin ------------------------------------------------------------

ShotSoFar radar_shot(Velocity speed, double elevation) {
  // The shot has a speed and an elevation but neither spin nor flight, which is the state in which
  // a flight is estimated.
  ShotSoFar shot;
  skelder::types::Launch launch;
  launch.launch_speed = speed;
  launch.launch_elevation = elevation;
  shot.launch = launch;
  shot.key = ShotKey{"m1", 7};
  shot.mode = Mode::Full;
  return shot;
}

struct Radar : Card<MevoSection> {
  explicit Radar(double factor) : Card(section_with(factor), "mevo.0", "radar", false) {}
  // Static because the constructor calls it for the base, before this object's own members exist.
  // The sink cases use it too.
  static MevoSection section_with(double factor) {
    auto s = MevoSection::new_section();
    s.launch_only_spin = factor;
    return s;
  }
  std::vector<SkpBody> finish(const ShotSoFar& shot) {
    auto c = ctx();
    return hooks.before_finished(shot, c);
  }
  MevoHooks hooks;
};

TEST(MevoHooks, ALaunchOnlyShotGetsAModeledFlightWithTheEstimatedBackspin) {
  Radar radar(20);
  LogCapture log(kDriverTarget);
  const auto bodies = radar.finish(radar_shot(Velocity::MilesPerHour(150), 12));
  ASSERT_EQ(bodies.size(), 1u);
  const auto* flight = bodies[0].get_if<kinds::ShotFlight>();
  ASSERT_NE(flight, nullptr);
  EXPECT_EQ(flight->key, (ShotKey{"m1", 7}));
  skelder::types::FlightResult expected;
  expected.basis = skelder::types::Basis::Modeled;
  expected.model = "brivane launch-only spin";
  expected.assumed = skelder::types::AssumedLaunch{};
  expected.assumed->backspin_rpm = 3000;
  expected.assumed->sidespin_rpm = 0;
  // The whole result is compared, so any further value filled in by the hook fails here: the
  // flight holds its basis, the model's name and the assumed spin.
  EXPECT_EQ(flight->flight, expected);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "info mevo.0: shot #7: launch only, estimated backspin 3000 rpm (20 rpm per mph)"});
}

TEST(MevoHooks, TheBallSpeedIsTakenInMilesPerHour) {
  struct Case {
    Velocity speed;
    double factor;
    std::int32_t backspin;
  };
  // The speed is converted to mph, multiplied by the factor and rounded. 50 m/s is 111.85 mph,
  // times 20 is 2236.9, so 2237; 241.4016 km/h and 220 ft/s are both 150 mph, so 3000; 0.5 mph
  // times 1 is 0.5, so 1.
  const std::vector<Case> cases{
      {Velocity::MetersPerSecond(50), 20, 2237},
      {Velocity::KilometersPerHour(241.40160), 20, 3000},
      {Velocity::FeetPerSecond(220), 20, 3000},
      {Velocity::MilesPerHour(100), 22.5, 2250},
      {Velocity::MilesPerHour(0.5), 1, 1},  // halves away from zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brivane::actors::launch_only_backspin(radar_shot(c.speed, 12), c.factor), c.backspin)
        << c.speed.to_string();
  }
}

// The rows start from a shot that would get a flight and spoil it, so a failure points at the
// check that let it through.
TEST(MevoHooks, NoFlightUnlessEveryConditionHolds) {
  const auto shot = [] { return radar_shot(Velocity::MilesPerHour(150), 12); };
  struct Case {
    const char* what;
    ShotSoFar shot;
    double factor;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, auto change, double factor = 20) {
    ShotSoFar s = shot();
    change(s);
    cases.push_back({what, std::move(s), factor});
  };
  // The base shot's elevation of 12 passes and 4.9 does not, so the lowest accepted value lies
  // between them.
  add("elevation 4.9", [](ShotSoFar& s) { s.launch->launch_elevation = 4.9; });
  add("no elevation", [](ShotSoFar& s) { s.launch->launch_elevation.reset(); });
  add("backspin reported", [](ShotSoFar& s) { s.launch->backspin_rpm = 2500; });
  add("side spin reported", [](ShotSoFar& s) { s.launch->sidespin_rpm = -300; });
  add("total spin reported", [](ShotSoFar& s) { s.launch->total_spin_rpm = 2800; });
  add("putting", [](ShotSoFar& s) { s.mode = Mode::Putting; });
  add("factor 0", [](ShotSoFar&) {}, 0);
  // A factor out of range turns the estimate off; it is not cut back to the limit and used.
  add("factor out of range", [](ShotSoFar&) {}, 1000.5);
  add("flight from the radar", [](ShotSoFar& s) { s.flight = skelder::types::FlightResult{}; });
  add("no launch", [](ShotSoFar& s) { s.launch.reset(); });
  add("no speed", [](ShotSoFar& s) { s.launch->launch_speed.reset(); });
  add("speed 0", [](ShotSoFar& s) { s.launch->launch_speed = Velocity::MilesPerHour(0); });
  add("negative speed", [](ShotSoFar& s) { s.launch->launch_speed = Velocity::MetersPerSecond(-40); });
  add("speed not finite", [](ShotSoFar& s) { s.launch->launch_speed = Velocity::MilesPerHour(INFINITY); });
  // 3,000,000 mph times 1000 is 3,000,000,000 rpm, more than the 2,147,483,647 a signed 32-bit
  // integer holds. No flight is made, rather than one with a wrapped number.
  add("too much spin", [](ShotSoFar& s) { s.launch->launch_speed = Velocity::MilesPerHour(3e6); }, 1000);
  LogCapture log(kDriverTarget);
  for (const auto& c : cases) {
    Radar radar(c.factor);
    EXPECT_TRUE(radar.finish(c.shot).empty()) << c.what;
  }
  EXPECT_TRUE(log.lines().empty());

  // Spin values of 0 count as none, and an unknown mode is not a putt.
  ShotSoFar zero = shot();
  zero.launch->backspin_rpm = 0;
  zero.launch->sidespin_rpm = 0;
  zero.launch->total_spin_rpm = 0;
  zero.mode.reset();
  Radar radar(20);
  // The four changes are made on one shot, so this single flight shows that none of them blocks
  // the estimate.
  EXPECT_EQ(radar.finish(zero).size(), 1u);
}

// --- ExPutt ---------------------------------------------------------------------------------

TEST(ExPuttHooks, FindMatAsksThisCardsSessionOnly) {
  ExPuttHooks hooks;
  const auto find = [](std::string card) {
    return BusMsg::local("web", LocalEvent(LocalEvent::FindMat{std::move(card)}));
  };
  const auto action = hooks.action(find("exputt.0"), "exputt.0");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->name, "find_mat");
  EXPECT_FALSE(hooks.action(find("exputt.1"), "exputt.0"));
  // This event names the right card but is of another kind, and the message after it is no local
  // event at all.
  EXPECT_FALSE(hooks.action(BusMsg::local("web", LocalEvent(LocalEvent::ActorGone{"exputt.0"})), "exputt.0"));
  EXPECT_FALSE(hooks.action(BusMsg::own(SkpMessage::make("web", SkpBody(kinds::BusSync{}))), "exputt.0"));
}

TEST(ExPuttHooks, OnlyTheDriversNotFoundAlertIsReworded) {
  Card<ExPuttSection> card(ExPuttSection::new_section(), "exputt.0", "putt", false);
  ExPuttHooks hooks;
  // The body is a copy that the hook may edit in place, and the edited copy is returned. A false
  // answer from on_skp lets the body go on to the bus.
  const auto pass = [&](SkpBody body) {
    auto c = card.ctx();
    EXPECT_FALSE(hooks.on_skp(body, c));
    return body;
  };
  const std::string driver_text(brivane::actors::kExPuttNotFound);
  EXPECT_EQ(pass(SkpBody(kinds::BusAlert{skelder::types::Severity::Warn, driver_text})),
            SkpBody(kinds::BusAlert{skelder::types::Severity::Warn,
                                    "ExPutt not found on this network. If it is on another network, or a firewall "
                                    "blocks discovery, enter its IP address on the device card."}));
  // The match is on the full text: one character less, a trailing space or an empty message leaves
  // the alert as it was.
  for (const std::string& text : {driver_text.substr(0, driver_text.size() - 1), driver_text + " ", std::string()}) {
    const SkpBody alert(kinds::BusAlert{skelder::types::Severity::Error, text});
    EXPECT_EQ(pass(alert), alert) << text;
  }
  const SkpBody trigger(kinds::ShotTrigger{ShotKey{"p1", 1}, std::nullopt});
  EXPECT_EQ(pass(trigger), trigger);
}

// --- Open Connect server ------------------------------------------------------------------------

TEST(OpenConnectServerHooks, ARefusedClientThatIsThisHubsCardIsNamedByItsCardName) {
  Card<OpenConnectServerSection> card(OpenConnectServerSection::new_section(), "openconnect_server.0", "ocs");
  OpenConnectServerHooks hooks;
  const auto rewritten = [&](std::string text) {
    SkpBody body(kinds::BusAlert{skelder::types::Severity::Warn, std::move(text)});
    auto c = card.ctx();
    EXPECT_FALSE(hooks.on_skp(body, c));
    return body.get_if<kinds::BusAlert>()->message;
  };
  EXPECT_EQ(rewritten(R"(Refused client "gspro": another client is connected)"),
            R"(Refused client "GSPro": another client is connected)");
  // This client's configured name is blank, so its card's key in the settings is used instead.
  EXPECT_EQ(rewritten(R"(Refused client "blank-sim")"), R"(Refused client "openconnect_client.1")");
  // Both quoted occurrences are replaced and the bare word is left, so the quotes are part of what
  // is matched.
  EXPECT_EQ(rewritten(R"("gspro" refused; "gspro" may retry, gspro not quoted)"),
            R"("GSPro" refused; "GSPro" may retry, gspro not quoted)");
  // Unknown ids, no quote, no closing quote: unchanged.
  for (const char* text : {R"(Refused client "stranger")", "Refused client gspro", R"(Refused "gspro)",
                                 R"(Refused "" and "gspro")"}) {
    // The last text is the less obvious one: after an empty pair of quotes, even the known id is
    // left alone.
    EXPECT_EQ(rewritten(text), text);
  }
  // Other bodies pass as they are.
  SkpBody other(kinds::BusSync{});
  auto c = card.ctx();
  EXPECT_FALSE(hooks.on_skp(other, c));
  EXPECT_TRUE(other.is<kinds::BusSync>());
}

// --- Pureplay Accessory ---------------------------------------------------------------------------

struct Accessory : Card<PureplayAccessorySection> {
  explicit Accessory(PureplayShots shots = PureplayShots::Auto)
      : Card(section_with(shots), "pureplay_accessory.0", "acc") {
    // The clock reads the member through `this`, so a case moves time by assigning `now`. A copied
    // or moved card would go on reading the old object, so the fixture has to stay in place.
    hooks.now = [this] { return now; };
  }
  static PureplayAccessorySection section_with(PureplayShots shots) {
    auto s = PureplayAccessorySection::new_section();
    s.actor_id = "acc";
    s.shots = shots;
    return s;
  }

  void started() {
    auto c = ctx();
    hooks.session_started(c);
  }
  void route(const BusMsg& m) {
    auto c = ctx();
    hooks.route(m, c);
  }
  bool on_skp(SkpBody& body) {
    auto c = ctx();
    return hooks.on_skp(body, c);
  }
  // The game's shot: true when it is not taken.
  bool game_shot(std::string id, std::uint32_t number) {
    SkpBody body(kinds::ShotTrigger{ShotKey{std::move(id), number}, std::nullopt});
    return on_skp(body);
  }
  // The hub shot id that the game's stroke for `game_id` ends up with.
  std::optional<std::string> stroke(std::string game_id) {
    kinds::GameStroke s;
    s.stroke_id = "st";
    s.shot_id = std::move(game_id);
    SkpBody body(s);
    // The stroke is passed on whatever happens to its shot id. The id becomes the hub's for an
    // echoed shot, stays as it was when nothing is remembered for it, and is removed when the
    // game's shot was dropped without a hub shot to match.
    EXPECT_FALSE(on_skp(body));
    return body.get_if<kinds::GameStroke>()->shot_id;
  }
  // A shot an output sent to this computer's simulator at `at`.
  void output_sent(ShotKey key, Instant at) {
    state->sent_shots().record(std::move(key), *brivane::state::SimAddr::parse("127.0.0.1:921"), at);
  }

  PureplayAccessoryHooks hooks;
  Instant now = kT0;
};

// `cause` is the actor whose message led to this one. The turn cases need it, because turns that
// pass and turns that don't both come from "hub".
BusMsg msg(std::string from, SkpBody body, std::optional<std::string> cause = std::nullopt) {
  return BusMsg::own(SkpMessage::make(std::move(from), std::move(body)), std::move(cause));
}

TEST(PureplayAccessoryHooks, TheGameLinkStartsFromTheHubsTurnAndShowsTheShotsRow) {
  Accessory acc;
  acc.route(msg("hub", SkpBody(kinds::BusSync{})));
  EXPECT_TRUE(acc.rows().empty()) << "no row before a session";
  // A sync is among the messages the link lets through, so one is queued already and has to go
  // before the turn is counted.
  acc.pending.clear();
  acc.started();
  ASSERT_EQ(acc.pending.size(), 1u);
  EXPECT_EQ(acc.pending[0].from, "hub");
  EXPECT_EQ(acc.pending[0].body, SkpBody(acc.state->session().turn()));
  EXPECT_EQ(acc.rows(), (std::vector<Rows>{{{"shots", "auto"}}}));
  // The row goes out only when it changes; a new session sends it again.
  acc.route(msg("hub", SkpBody(kinds::BusSync{})));
  acc.route(msg("mon-a", SkpBody(kinds::BusSync{})));
  EXPECT_TRUE(acc.rows().empty());
  acc.started();
  EXPECT_EQ(acc.rows(), (std::vector<Rows>{{{"shots", "auto"}}}));

  for (const auto& [shots, text] : {std::pair{PureplayShots::FromPureplay, "from Pureplay"},
                                   std::pair{PureplayShots::FromBrivane, "from brivane"}}) {
    Accessory other(shots);
    other.started();
    EXPECT_EQ(other.rows(), (std::vector<Rows>{{{"shots", text}}}));
  }
}

TEST(PureplayAccessoryHooks, TheGameLinkSeesOnlyWhatConcernsTheGame) {
  Accessory acc;
  const auto turn = SkpBody(kinds::GolferTurn{std::nullopt, Club::Iron7, std::nullopt, Mode::Full});
  // A change has three states, and the cases tell them apart: a club set, the club cleared, and
  // nothing said about it. Of these, a set club alone can pass.
  const auto select = [](Change<Club> club) {
    kinds::GolferSelect s;
    s.ref = "r";
    s.club = club;
    return SkpBody(s);
  };
  const auto reply = [](std::string command) {
    kinds::BusReply r;
    r.command = std::move(command);
    return SkpBody(r);
  };
  struct Case {
    const char* what;
    BusMsg message;
    bool passes;
  };
  // Two rules meet in this table. A turn passes when it is the hub's and was not caused by a
  // simulator card ("gspro", "pp"). Selections and aims go by their sender, so this card's own do
  // not come back to it. Coming from the hub is not enough by itself, as the reply to another
  // command shows.
  const std::vector<Case> cases{
      {"hub's turn without cause", msg("hub", turn), true},
      {"hub's turn caused by the dashboard", msg("hub", turn, "web"), true},
      {"hub's turn caused by this card", msg("hub", turn, "acc"), true},
      {"hub's turn caused by a launch monitor", msg("hub", turn, "mon-a"), true},
      {"hub's turn caused by the Open Connect client", msg("hub", turn, "gspro"), false},
      {"hub's turn caused by Pureplay", msg("hub", turn, "pp"), false},
      {"another actor's turn", msg("mon-a", turn), false},
      {"sync", msg("mon-a", SkpBody(kinds::BusSync{})), true},
      {"hub's reply to a selection", msg("hub", reply("golfer.select")), true},
      {"hub's reply to another command", msg("hub", reply("practice.new_block")), false},
      {"another actor's reply to a selection", msg("mon-a", reply("golfer.select")), false},
      {"selection of a club by the hub", msg("hub", select(Change<Club>::set(Club::Driver))), true},
      {"selection of a club by a peer", msg("remote", select(Change<Club>::set(Club::Driver))), true},
      {"selection without a club", msg("hub", select(Change<Club>::absent())), false},
      {"selection of no club", msg("hub", select(Change<Club>::cleared())), false},
      {"selection by this card", msg("acc", select(Change<Club>::set(Club::Driver))), false},
      {"selection by a simulator card", msg("gspro", select(Change<Club>::set(Club::Driver))), false},
      {"aim", msg("remote", SkpBody(kinds::GameAim{})), true},
      {"aim of this card", msg("acc", SkpBody(kinds::GameAim{})), false},
      {"a launch monitor's trigger", msg("mon-a", SkpBody(kinds::ShotTrigger{ShotKey{"s", 1}, std::nullopt})), false},
      {"an announcement", msg("mon-a", SkpBody(kinds::BusActor::make("A", 2))), false},
      {"a stroke", msg("remote", SkpBody(kinds::GameStroke{})), false},
      {"a local event", BusMsg::local("web", LocalEvent(LocalEvent::FindMat{"pureplay_accessory.0"})), false},
  };
  for (const auto& c : cases) {
    acc.pending.clear();
    acc.route(c.message);
    ASSERT_EQ(acc.pending.size(), c.passes ? 1u : 0u) << c.what;
    if (c.passes) {
      EXPECT_EQ(acc.pending[0], c.message.as_skp()->msg) << c.what;
    }
  }
}

TEST(PureplayAccessoryHooks, AutoModeDropsTheEchoOfASentShotAndRelinksItsStroke) {
  Accessory acc;
  acc.started();
  acc.rows();
  LogCapture log(kDriverTarget);

  acc.output_sent(ShotKey{"hub-shot", 12}, kT0);
  // Two seconds after the send is close enough for an echo. The log then names the hub's shot #12,
  // not the game's #1.
  acc.now = kT0 + 2s;
  EXPECT_TRUE(acc.game_shot("game-1", 1));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info pureplay_accessory.0: Pureplay's shot echoes shot #12 "
                                                  "(hub-shot) brivane sent; not taken"});
  EXPECT_EQ(acc.rows(), (std::vector<Rows>{{{"shots", "auto: last from brivane"}}}));
  EXPECT_EQ(acc.stroke("game-1"), "hub-shot");
  EXPECT_EQ(acc.stroke("unknown"), "unknown");

  // 6 s after the send the game's shot is a shot of its own.
  log.clear();
  acc.output_sent(ShotKey{"hub-shot-2", 13}, kT0 + 2s);
  // The second hub shot was sent at +2 s and the clock now stands at +8 s. That gap of 6 s is too
  // long for an echo, where 2 s was not.
  acc.now = kT0 + 8s;
  EXPECT_FALSE(acc.game_shot("game-2", 2));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info pureplay_accessory.0: Pureplay's shot taken as shot #2"});
  const auto rows = acc.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("shots"), "auto: last from Pureplay");
  EXPECT_TRUE(std::regex_match(rows[0].at("last_shot"), std::regex(R"(#2 at \d\d:\d\d:\d\d)")));
  EXPECT_EQ(acc.stroke("game-2"), "game-2");

  // A second taken shot changes only the last_shot row.
  EXPECT_FALSE(acc.game_shot("game-3", 3));
  const auto again = acc.rows();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_FALSE(again[0].contains("shots"));
  EXPECT_TRUE(again[0].contains("last_shot"));
}

TEST(PureplayAccessoryHooks, FromPureplayTakesEveryShotAndFromBrivaneNone) {
  Accessory all(PureplayShots::FromPureplay);
  all.started();
  all.output_sent(ShotKey{"hub-shot", 1}, kT0);
  EXPECT_FALSE(all.game_shot("game-1", 1));
  // This mode leaves the record of the sent shot unused, so even a gap of zero does not make an
  // echo.
  EXPECT_EQ(all.state->sent_shots().size(), 1u) << "the sent shot is not taken back";

  Accessory none(PureplayShots::FromBrivane);
  none.started();
  none.rows();
  LogCapture log(kDriverTarget);
  EXPECT_TRUE(none.game_shot("game-1", 1));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info pureplay_accessory.0: Pureplay's shot not taken (shots from "
                                                  "brivane), and no shot brivane sent matches it"});
  EXPECT_TRUE(none.rows().empty()) << "the row stays \"from brivane\"";
  // The dropped shot has no counterpart in the hub, so its stroke loses the link instead of
  // pointing at a shot that was not taken.
  EXPECT_EQ(none.stroke("game-1"), std::nullopt);
  none.output_sent(ShotKey{"hub-shot", 4}, kT0);
  EXPECT_TRUE(none.game_shot("game-2", 2));
  EXPECT_EQ(none.stroke("game-2"), "hub-shot");
}

TEST(PureplayAccessoryHooks, AnAddressThatDoesNotParseDisablesTheEchoCheck) {
  for (const auto shots : {PureplayShots::Auto, PureplayShots::FromBrivane}) {
    Accessory acc(shots);
    acc.section.driver.address = "pureplay.local:9770";
    acc.started();
    acc.output_sent(ShotKey{"hub-shot", 1}, kT0);
    // Without an address to look up, the mode's plain rule is left: auto takes the shot (false)
    // and "from brivane" drops it (true). The sent shot stays recorded, as no match used it up.
    EXPECT_EQ(acc.game_shot("game-1", 1), shots == PureplayShots::FromBrivane);
    EXPECT_EQ(acc.state->sent_shots().size(), 1u);
  }
}

TEST(PureplayAccessoryHooks, TheNewest256UntakenShotsAreRemembered) {
  Accessory acc(PureplayShots::FromBrivane);
  acc.started();
  // Numbers 0 to 256 make 257 entries, one above the limit, so game-0, the first one in, is pushed
  // out and its stroke keeps the game's id.
  for (std::uint32_t n = 0; n <= 256; ++n) acc.hooks.remember("game-" + std::to_string(n), ShotKey{"hub", n});
  EXPECT_EQ(acc.hooks.remembered.size(), 256u);
  EXPECT_EQ(acc.stroke("game-0"), "game-0");
  EXPECT_EQ(acc.stroke("game-1"), "hub");
  EXPECT_EQ(acc.stroke("game-256"), "hub");
}

// --- In the card's sink -----------------------------------------------------------------------

// A card's sink with the hooks of its kind, and what reaches the bus.
template <class S, class H>
struct SinkCard {
  SinkCard(S s, std::string card, std::string id)
      : dir("brivane-hooks-sink"),
        state(make_state(dir)),
        queue(brivane::bus::make_queue()),
        bus(brivane::bus::BusSender(card, queue.first, nullptr).with_skp_id(std::move(id))),
        rx(std::move(queue.second), nullptr),
        sink(bus, card, info(), skelder::types::Source::Measured, state,
             std::make_shared<brivane::actors::driver::StatusCell>(),
             std::make_shared<brivane::actors::driver::AnnouncedCell>(), false),
        shared{std::move(s), {}, H{}} {
    // The sink's clock stands still. The accessory hooks have a clock of their own, which a case
    // sets separately.
    sink.set_clock([] { return kT0; });
  }
  static skelder::driver::DriverInfo info() {
    skelder::driver::DriverInfo i;
    i.driver = "test";
    i.name = "Test";
    i.roles = {"launch_monitor"};
    return i;
  }
  void body(SkpBody b) { sink.handle(skelder::driver::events::DeviceEvent::Bus{std::move(b)}, shared); }
  // The kinds of the bus messages sent, "raw_frames" for a shot's frames.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // Polling stops at the first empty read, so a call returns what came since the one before.
    // `last` is not reset: it keeps growing, and it holds no entry for raw frames.
    for (auto p = rx.poll(); p.is_msg(); p = rx.poll()) {
      if (const auto* m = p.msg->as_skp()) {
        out.emplace_back(m->msg.kind());
        last.push_back(m->msg);
      } else if (p.msg->as_local()->event.template is<LocalEvent::ShotRawFrames>()) {
        out.emplace_back("raw_frames");
      }
    }
    return out;
  }

  // Members are built in this order, and later ones use earlier ones: the state needs the
  // directory, the sender and the receiver take the two halves of the queue, and the sink needs
  // the sender and the state.
  brivane::testing::TempDir dir;
  std::shared_ptr<SystemState> state;
  std::pair<brivane::bus::QueueSender, brivane::bus::QueueReceiver> queue;
  brivane::bus::BusSender bus;
  brivane::bus::BusReceiver rx;
  brivane::actors::driver::Sink sink;
  brivane::actors::driver::Shared<S, H> shared;
  std::vector<SkpMessage> last;
};

TEST(DeviceHooksInTheSink, TheRadarsEstimatedFlightGoesOutBeforeTheShotsEnd) {
  SinkCard<MevoSection, MevoHooks> radar(Radar::section_with(20), "mevo.0", "radar");
  const ShotKey k{"m1", 3};
  skelder::types::Launch launch;
  launch.launch_speed = Velocity::MilesPerHour(150);
  launch.launch_elevation = 12;
  radar.body(SkpBody(kinds::ShotTrigger{k, std::nullopt}));
  radar.body(SkpBody(kinds::ShotLaunch{k, launch}));
  radar.body(SkpBody(kinds::ShotFinished{k}));
  // The estimate is made when the shot's end arrives, yet it goes out ahead of it, so a reader
  // that stops at shot.finished has the flight.
  EXPECT_EQ(radar.sent(), (std::vector<std::string>{"shot.trigger", "shot.launch", "shot.flight", "raw_frames",
                                                    "shot.finished"}));
  // Five kinds but four messages, because the raw frames are a local event and are not stored.
  ASSERT_EQ(radar.last.size(), 4u);
  EXPECT_EQ(radar.last[2].from, "radar");
  EXPECT_EQ(radar.last[2].body.get_if<kinds::ShotFlight>()->flight.assumed->backspin_rpm, 3000);
}

TEST(DeviceHooksInTheSink, AnEchoedGameShotNeverReachesTheBus) {
  auto section = Accessory::section_with(PureplayShots::Auto);
  SinkCard<PureplayAccessorySection, PureplayAccessoryHooks> acc(section, "pureplay_accessory.0", "acc");
  acc.shared.hooks.now = [] { return kT0 + 1s; };
  acc.state->sent_shots().record(ShotKey{"hub-shot", 9}, *brivane::state::SimAddr::parse("127.0.0.1:921"), kT0);
  const ShotKey echo{"game-1", 1};
  // The hook refuses the trigger. The launch and the end of that shot have to vanish with it, or
  // the bus would carry parts of a shot that was never opened there.
  acc.body(SkpBody(kinds::ShotTrigger{echo, std::nullopt}));
  acc.body(SkpBody(kinds::ShotLaunch{echo, {}}));
  acc.body(SkpBody(kinds::ShotFinished{echo}));
  EXPECT_TRUE(acc.sent().empty());
  EXPECT_EQ(acc.sink.shot_count(), 0u);

  // The clock has not moved, but the first match used up the sent shot, so this one finds nothing
  // to echo and goes out.
  const ShotKey own{"game-2", 2};
  acc.body(SkpBody(kinds::ShotTrigger{own, std::nullopt}));
  acc.body(SkpBody(kinds::ShotFinished{own}));
  EXPECT_EQ(acc.sent(), (std::vector<std::string>{"shot.trigger", "raw_frames", "shot.finished"}));
  EXPECT_EQ(acc.sink.shot_count(), 1u);
}

// A game's shot (the accessory link's) or a radar's holding a value no shot
// can have is refused in the card's sink with the kind's hooks in place: an
// alert naming the field, nothing more of the shot (no estimated flight, no
// end), and the card counts no shot.
TEST(DeviceHooksInTheSink, AShotWithAValueNoShotCanHaveIsRefusedWhateverTheKind) {
  skelder::types::Launch backwards;
  // -60 m/s is -134.2 mph, the figure the alert quotes. The elevation of 12 would allow an
  // estimate, so the speed is the one fault.
  backwards.launch_speed = Velocity::MetersPerSecond(-60);
  backwards.launch_elevation = 12;
  const auto refused = [&](auto& card) {
    const ShotKey k{"bad-1", 4};
    card.body(SkpBody(kinds::ShotTrigger{k, std::nullopt}));
    card.body(SkpBody(kinds::ShotLaunch{k, backwards}));
    card.body(SkpBody(kinds::ShotFinished{k}));
    // The trigger was already out when the bad launch came. Nothing follows the alert, not even
    // the raw frames.
    EXPECT_EQ(card.sent(), (std::vector<std::string>{"shot.trigger", "bus.alert"}));
    // Finding the text at position 0 makes this a prefix test, so the wording after the speed is
    // left open.
    EXPECT_EQ(card.last.back().body.template get_if<kinds::BusAlert>()->message.rfind("shot #4 refused: launch_speed -134.2", 0),
              0u);
    EXPECT_EQ(card.sink.shot_count(), 0u);
  };
  {
    SCOPED_TRACE("the accessory link");
    SinkCard<PureplayAccessorySection, PureplayAccessoryHooks> acc(Accessory::section_with(PureplayShots::FromPureplay),
                                                                   "pureplay_accessory.0", "acc");
    acc.shared.hooks.now = [] { return kT0 + 1s; };
    refused(acc);
  }
  {
    SCOPED_TRACE("the radar");
    SinkCard<MevoSection, MevoHooks> radar(Radar::section_with(20), "mevo.0", "radar");
    refused(radar);
  }
}

}  // namespace
