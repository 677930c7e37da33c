// The trackball driver and its session over scripted inputs, connected
// through a virtual-clock host.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <variant>

#include "brivane/testing/driver_events.hpp"
#include "fake_input.hpp"
#include "rolvast/driver.hpp"
#include "skelder/rand.hpp"

namespace {

using namespace std::chrono_literals;
using namespace rolvast;
using rolvast::driver::Rolvast;
using rolvast::driver::RolvastSession;
using rolvast::testing::FakeInput;
using rolvast::testing::FakeState;
using skelder::driver::Activity;
using skelder::driver::TurnHints;
using skelder::driver::events::DeviceEvent;
using skelder::kinds::BusAlert;
using skelder::kinds::ShotClub;
using skelder::kinds::ShotFinished;
using skelder::kinds::ShotLaunch;
using skelder::kinds::ShotTrigger;
namespace bt = skelder::types;

// The rig's standard input carries this link, and the last part of the path is what the driver is
// expected to report as the device's identity.
const std::string kLink = "/dev/input/by-id/usb-Kestrom_Ball-event-mouse";

config::Config with_device(std::optional<std::string> device) {
  config::Config c;
  // The text is stored as typed, blanks included; trimming it is left to the driver.
  c.device_text = std::move(device);
  return c;
}

// Ties a driver to inputs the test controls. The driver's opener leads back into open(), which
// hands out fakes over shared states; session steps take their time from the virtual host and put
// their events in rec, where the tests look for the results.
struct DriverRig {
  // What each open gives: an error, or an input over that state. When none
  // is queued, an input over `st`.
  using Outcome = std::variant<Error, std::shared_ptr<FakeState>>;

  // Shared with the input the driver owns, so a test can feed or unplug the device and still read
  // `released` after the input is gone.
  std::shared_ptr<FakeState> st = std::make_shared<FakeState>();
  std::deque<Outcome> outcomes;
  // The setting and grab flag of each call, noted before the outcome is looked at, so failed opens
  // count too.
  std::vector<std::pair<std::optional<std::string>, bool>> opens;
  brivane::testing::VirtualHost host;
  brivane::testing::EventRecorder rec;
  skelder::driver::util::Stop stop;
  skelder::driver::util::Backoff backoff{1s, 15s};
  std::optional<Rolvast> driver;
  std::optional<RolvastSession> session;

  explicit DriverRig(config::Config cfg = {}) {
    st->info.by_id = {kLink};
    // The lambda keeps a pointer to this rig, which therefore must not be copied or moved after
    // construction.
    auto made = Rolvast::with_opener(cfg, [this](const std::optional<std::string>& device, bool grab) {
      return open(device, grab);
    });
    // Settings that do not validate leave the driver empty, and the other helpers dereference it
    // unchecked. Such settings are tested without a rig.
    if (made) driver.emplace(std::move(*made));
  }

  std::expected<InputBox, Error> open(const std::optional<std::string>& device, bool grab) {
    opens.emplace_back(device, grab);
    std::shared_ptr<FakeState> state = st;
    if (!outcomes.empty()) {
      Outcome o = std::move(outcomes.front());
      outcomes.pop_front();
      // Outcomes are used up from the front, one for each open, whether it is an error or a state.
      if (auto* e = std::get_if<Error>(&o)) return std::unexpected(*e);
      state = std::get<std::shared_ptr<FakeState>>(o);
    }
    // Written into the shared state, so the input's info shows the grab that was asked for, and
    // the driver's "grabbed" log line rests on it.
    state->info.grabbed = grab;
    return std::make_unique<FakeInput>(state);
  }

  // Hands back the error, for tests in which connecting is meant to fail; connect() asserts
  // success and stores the results.
  std::expected<skelder::driver::Connected<RolvastSession>, Error> try_connect() {
    skelder::driver::ConnectCtx ctx(stop, rec.sink(), host);
    return driver->connect(ctx);
  }
  void connect() {
    auto c = try_connect();
    ASSERT_TRUE(c) << c.error().to_string();
    identity = c->identity;
    // Replaces the session of an earlier connect, while the driver and the recorded events stay.
    // That is how a test runs a second session of one driver.
    session.emplace(std::move(c->session));
  }
  std::expected<Activity, Error> step() {
    auto ev = rec.sink();
    return session->step(host.clock, ev);
  }
  // Steps until the session is idle.
  void settle() {
    // The limit turns a session that stays busy into a failed test instead of one that hangs.
    for (int i = 0; i < 100; ++i) {
      auto a = step();
      ASSERT_TRUE(a) << a.error().to_string();
      if (*a == Activity::Idle) return;
    }
    FAIL() << "never idle";
  }
  // The input's clock runs `us` in 1 ms steps, the session settling at each.
  void run(std::uint64_t us, std::shared_ptr<FakeState> state = nullptr) {
    if (!state) state = st;
    // run(400'000) makes 400 rounds. The state whose clock moves must be the one behind the input
    // in use, which is why tests that swap inputs pass their own. host.clock is not moved here.
    for (std::uint64_t t = 0; t < us; t += 1000) {
      state->clock += 1000;
      settle();
    }
  }
  void hint(TurnHints h) {
    auto ev = rec.sink();
    ASSERT_TRUE(session->hints(h, ev));
  }
  std::optional<std::chrono::nanoseconds> retry(const Error& e) {
    auto ev = rec.sink();
    // Apart from the error the info is the same on every call, so a delay that grows comes from
    // the backoff kept in the rig, and a hint that is left out comes from what the driver
    // remembers.
    skelder::driver::RetryInfo<Error> info{host.clock, std::nullopt, e, 1};
    return driver->retry_delay(info, backoff, ev);
  }

  // One entry for each report, in order: size() counts the reports and back() holds just the rows
  // sent last, not the full current state.
  std::vector<std::map<std::string, std::string>> telemetry() const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& e : rec.events) {
      if (const auto* c = e.get_if<DeviceEvent::StatusChange>()) {
        if (const auto* t = std::get_if<skelder::driver::events::StatusChange::Telemetry>(&c->change.change)) {
          out.push_back(t->rows);
        }
      }
    }
    return out;
  }
  // An empty inner list is a report that nothing blocks, meaning ready. That differs from an empty
  // outer list, where nothing was reported at all.
  std::vector<std::vector<std::string>> blockers() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& e : rec.events) {
      if (const auto* c = e.get_if<DeviceEvent::StatusChange>()) {
        if (const auto* b = std::get_if<skelder::driver::events::StatusChange::Blockers>(&c->change.change)) {
          out.push_back(b->blockers);
        }
      }
    }
    return out;
  }
  std::vector<std::string_view> phases() const {
    std::vector<std::string_view> out;
    for (const auto& e : rec.events) {
      if (const auto* p = e.get_if<DeviceEvent::Phase>()) out.push_back(p->text);
    }
    return out;
  }

  // Empty until connect() has succeeded.
  std::optional<skelder::driver::DeviceIdentity> identity;
};

TEST(RolvastDriver, RefusesSettingsThatDoNotValidate) {
  config::Config bad;
  bad.detector.cpi = 0;
  // If the driver got as far as opening, this error's text would take the place of the cpi message
  // expected below.
  auto made = Rolvast::with_opener(bad, [](const std::optional<std::string>&, bool) -> std::expected<InputBox, Error> {
    return std::unexpected(Error::NotSupported{});
  });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().to_string(), "cpi: must be greater than 0");
}

TEST(RolvastDriver, ConnectNamesTheInputAndReportsTelemetry) {
  DriverRig r;
  r.connect();
  // Without a device setting the opener gets no name, and grabbing is on by default.
  EXPECT_EQ(r.opens, (std::vector<std::pair<std::optional<std::string>, bool>>{{std::nullopt, true}}));
  EXPECT_EQ(r.identity->device, "usb-Kestrom_Ball-event-mouse");
  EXPECT_EQ(r.identity->manufacturer, "kestrom");
  EXPECT_EQ(r.identity->model, "rolvast trackball");
  EXPECT_EQ(r.identity->firmware, "0.0.4");
  EXPECT_EQ(r.identity->label(), "rolvast (Fake Ball)");
  EXPECT_EQ(r.phases(), (std::vector<std::string_view>{"connecting", "measuring"}));
  EXPECT_TRUE(r.rec.logged("opened Fake Ball, grabbed"));
  EXPECT_TRUE(r.rec.logged("input at /dev/input/event7"));

  r.settle();
  // The first step reports the full set of rows. Later reports carry only the rows that changed,
  // as the hint further down shows.
  const std::map<std::string, std::string> first{
      {"synthetic", "true"}, {"input", "Fake Ball"}, {"cpi", "400"}, {"profile", "7I"}, {"handed", "rh"}};
  EXPECT_EQ(r.telemetry(), (std::vector<std::map<std::string, std::string>>{first}));
  EXPECT_EQ(r.blockers(), std::vector<std::vector<std::string>>{{}}) << "ready at the first event";
  EXPECT_TRUE(r.rec.logged("ready: pull back, then push"));

  // A hint that leaves the club as it is reports nothing; one that changes
  // it reports the profile alone.
  r.hint(TurnHints{std::nullopt, bt::Club::Iron7, bt::Mode::Full});
  r.settle();
  EXPECT_EQ(r.telemetry().size(), 1u);
  // The club is the same as before, so `handed` is the only row in the new report.
  r.hint(TurnHints{bt::Handedness::Left, bt::Club::Iron7, bt::Mode::Full});
  r.settle();
  EXPECT_EQ(r.telemetry().back(), (std::map<std::string, std::string>{{"handed", "lh"}}));
  EXPECT_EQ(r.session->hand(), Hand::Left);
}

TEST(RolvastDriver, IdentityWithoutALinkOrAName) {
  DriverRig r(with_device(" /dev/input/event7 "));
  r.st->info.by_id.clear();
  r.st->info.name = "";
  r.st->info.path = "/dev/input/event7";
  r.connect();
  EXPECT_EQ(r.opens.at(0).first, "/dev/input/event7") << "trimmed";
  // The identity comes from a link or not at all: the node path is known here but is not used, as
  // node numbers change between boots.
  EXPECT_EQ(r.identity->device, "rolvast");
  // The missing name falls back to "rolvast" too, which then appears both outside and inside the
  // brackets.
  EXPECT_EQ(r.identity->label(), "rolvast (rolvast)");
  EXPECT_TRUE(r.rec.logged("opened rolvast, grabbed"));
}

TEST(RolvastDriver, HintsPickTheClubAndHand) {
  config::Config cfg;
  cfg.club = Club::Iron5;
  DriverRig r(cfg);
  // Set on the host before connecting, so the session has to take it up at connect without a call
  // to hints().
  r.host.turn = TurnHints{std::nullopt, bt::Club::Driver, bt::Mode::Putting};
  r.connect();
  EXPECT_EQ(r.session->club(), Club::Putter) << "putting mode wins over the hinted club";
  r.hint(TurnHints{std::nullopt, std::nullopt, bt::Mode::Full});
  EXPECT_EQ(r.session->club(), Club::Iron5) << "back to the settings' club";
  // Clubs without a profile of their own go to a near one: a 4 wood plays as the 3 wood and a 2
  // iron as the 3 iron. The lob wedge has its own and stays as it is.
  const std::vector<std::pair<bt::Club, Club>> cases{
      {bt::Club::MiniDriver, Club::Driver}, {bt::Club::Wood4, Club::Wood3}, {bt::Club::Hybrid7, Club::Hybrid3},
      {bt::Club::Iron2, Club::Iron3}, {bt::Club::LobWedge, Club::LobWedge}};
  for (const auto& [bus, club] : cases) {
    r.hint(TurnHints{std::nullopt, bus, std::nullopt});
    EXPECT_EQ(r.session->club(), club) << bt::to_text(bus);
  }
  // None of these hints named a hand, so the settings' hand must have survived them.
  EXPECT_EQ(r.session->hand(), Hand::Right);
}

TEST(RolvastDriver, SwingBecomesAShotAndNumbersOutliveTheSession) {
  DriverRig r;
  r.connect();
  r.settle();
  r.st->swing();
  r.run(400'000);
  const auto triggers = r.rec.bodies<ShotTrigger>();
  const auto launches = r.rec.bodies<ShotLaunch>();
  const auto clubs = r.rec.bodies<ShotClub>();
  const auto finished = r.rec.bodies<ShotFinished>();
  ASSERT_EQ(triggers.size(), 1u);
  ASSERT_EQ(launches.size(), 1u);
  ASSERT_EQ(clubs.size(), 1u);
  ASSERT_EQ(finished.size(), 1u);
  // The trigger, launch, club and finished events belong together through this key alone, so the
  // four must agree on it.
  const bt::ShotKey key = triggers[0].key;
  EXPECT_EQ(key.shot_number, 1u);
  EXPECT_EQ(launches[0].key, key);
  EXPECT_EQ(clubs[0].key, key);
  EXPECT_EQ(finished[0].key, key);
  EXPECT_TRUE(r.rec.bodies<skelder::kinds::ShotImpact>().empty());

  // The trigger is dated back to the swing's last sample.
  ASSERT_TRUE(triggers[0].timestamp);
  // Measured against the real clock, not the virtual one: no later than now, and less than 10
  // seconds ago.
  EXPECT_LE(*triggers[0].timestamp, *skelder::utc_ms());
  EXPECT_GT(*triggers[0].timestamp + 10'000, *skelder::utc_ms());

  const bt::Launch& l = launches[0].launch;
  ASSERT_TRUE(l.launch_speed);
  EXPECT_GT(l.launch_speed->value, 0);
  EXPECT_EQ(l.launch_speed->unit, skelder::units::VelocityUnit::MilesPerHour);
  EXPECT_EQ(l.sidespin_rpm, 0) << "a straight swing";
  ASSERT_TRUE(l.total_spin_rpm && l.spin_axis);
  // With a sidespin of 0 the total is the backspin itself.
  EXPECT_EQ(*l.total_spin_rpm, *l.backspin_rpm);
  const bt::ClubData& c = clubs[0].club;
  EXPECT_EQ(c.attack_angle, -3.9);
  EXPECT_EQ(c.dynamic_loft, 22.8);
  EXPECT_EQ(c.swing_plane_horizontal, c.path);
  // What the driver has no figure for is left empty rather than sent as zero.
  EXPECT_FALSE(c.spin_loft || c.club_speed_post);

  // A new session of the same driver keeps counting.
  auto ev = r.rec.sink();
  // close() has to let go of the input, which the `released` flag shows. The same state then
  // serves the second connect.
  r.session->close(ev);
  EXPECT_TRUE(r.st->released);
  r.connect();
  r.settle();
  // Rest goes in ahead of the second swing, so this run is twice as long as the first to get past
  // both.
  r.st->rest(300'000);
  r.st->swing();
  r.run(800'000);
  // The recorder keeps the first session's events, so the second shot makes two. Its number goes
  // on from the driver's count, while its id is new.
  ASSERT_EQ(r.rec.bodies<ShotTrigger>().size(), 2u);
  EXPECT_EQ(r.rec.bodies<ShotTrigger>()[1].key.shot_number, 2u);
  EXPECT_NE(r.rec.bodies<ShotTrigger>()[1].key.shot_id, key.shot_id);
}

TEST(RolvastDriver, HeldShotsAreLoggedAndDropped) {
  DriverRig r;
  r.connect();
  r.settle();
  // The recorder stands in for the host, whose flag the session consults when a swing is complete.
  r.rec.flags.set_shots_allowed(false);
  r.st->swing();
  r.run(400'000);
  EXPECT_TRUE(r.rec.bodies<ShotTrigger>().empty());
  EXPECT_TRUE(r.rec.bodies<ShotLaunch>().empty());
  bool logged = false;
  for (const auto& line : r.rec.logs()) {
    // Only the ends of the line are compared, as the ball speed between them follows from the
    // simulated swing.
    if (line.starts_with("swing not sent: the host is holding shots (") && line.ends_with(" mph ball)")) logged = true;
  }
  EXPECT_TRUE(logged);

  r.rec.flags.set_shots_allowed(true);
  r.st->rest(300'000);
  r.st->swing();
  r.run(800'000);
  ASSERT_EQ(r.rec.bodies<ShotTrigger>().size(), 1u);
  // The dropped swing used up no number: the first shot that is sent is still number 1.
  EXPECT_EQ(r.rec.bodies<ShotTrigger>()[0].key.shot_number, 1u);
}

TEST(RolvastDriver, LiveSettingsReachTheSession) {
  DriverRig r;
  r.connect();
  r.settle();
  config::Config next = r.driver->config();
  next.club = Club::PitchingWedge;
  next.tuning.max_club_speed = 120;
  next.detector.thresholds.v_start = 0.08;
  next.detector.cpi = 800;  // needs a restart: the running session keeps its own
  // Passes only when restart_needed() is true, which the changed cpi brings about.
  ASSERT_FALSE(r.driver->config().restart_needed(next) == false);
  r.driver->apply_config(next);
  // The driver keeps the new settings whole, with a cpi of 800, although the running session goes
  // on with 400.
  EXPECT_EQ(r.driver->config(), next);
  // The session takes the settings up while stepping, so the checks have to wait for this.
  r.settle();
  EXPECT_EQ(r.session->club(), Club::PitchingWedge);
  // The profile is the only row: cpi is not reported, because for this session it has not changed.
  EXPECT_EQ(r.telemetry().back(), (std::map<std::string, std::string>{{"profile", "PW"}}));
  EXPECT_EQ(r.session->client().tuning().max_club_speed, 120);
  EXPECT_EQ(r.session->client().detector().thresholds.v_start, 0.08);
  EXPECT_EQ(r.session->client().detector().cpi, 400);

  // A hinted club still wins over the settings' one.
  r.hint(TurnHints{std::nullopt, bt::Club::SandWedge, std::nullopt});
  next.club = Club::Iron9;
  // Applied after the hint, so the later change must not displace the earlier hint.
  r.driver->apply_config(next);
  r.settle();
  EXPECT_EQ(r.session->club(), Club::SandWedge);
}

TEST(RolvastDriver, LossKeepsTheSessionAndReadiness) {
  DriverRig r(with_device("usb-Kestrom_Ball-event-mouse"));
  r.connect();
  r.settle();
  // Motion begins a swing, and the device is then lost in the middle of it. Without this there
  // would be no swing to cancel.
  r.st->move(0, 3, 50);
  r.run(50'000);
  r.st->plugged = false;
  r.run(1000);
  EXPECT_TRUE(r.rec.logged("swing canceled: Disconnected"));
  EXPECT_TRUE(r.rec.logged("input device disconnected; waiting for it to come back"));
  // The loss takes back the ready state with a blocker instead of an error; settle() inside run()
  // would have failed on an error.
  EXPECT_EQ(r.blockers().back(), std::vector<std::string>{"not_armed"});
  r.st->plugged = true;
  r.run(600'000);
  EXPECT_EQ(r.blockers().back(), std::vector<std::string>{});
  // The single open is the one from connect(); the return of the device shows up in `reconnects`
  // instead.
  EXPECT_EQ(r.opens.size(), 1u) << "a named device is reopened by the input itself";
  EXPECT_EQ(r.st->reconnects.size(), 1u);

  // Any other read error ends the session.
  r.st->read_error = Error::Io{std::make_error_code(std::errc::io_error)};
  auto failed = r.step();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<Error::Io>());
}

TEST(RolvastDriver, ReselectReopensTheLinkElseChoosesAgain) {
  DriverRig r;
  r.connect();
  r.settle();
  // The link's reopening fails: whichever device is present now replaces it.
  auto other = std::make_shared<FakeState>();
  other->info.name = "Other Mouse";
  // The replacement starts at the time the old input has reached, so the session does not see its
  // clock jump back.
  other->clock = r.st->clock;
  // With this the input cannot bring its link back by itself, which forces the way through the
  // opener.
  r.st->reconnect_error = Error::Disconnected{};
  r.outcomes.push_back(other);
  r.st->plugged = false;
  r.run(600'000);
  ASSERT_EQ(r.st->reconnects.size(), 1u);
  // One open from connect() and one for the replacement. The second asks with the same missing
  // name and the same grab flag as the first.
  ASSERT_EQ(r.opens.size(), 2u);
  EXPECT_EQ(r.opens[1], (std::pair<std::optional<std::string>, bool>{std::nullopt, true}));
  EXPECT_TRUE(r.st->released) << "the old input is released";
  EXPECT_EQ(r.blockers().back(), std::vector<std::string>{});

  // The new one has no link: a loss goes straight to a new choice, and its
  // failure is kept until one succeeds.
  r.outcomes.push_back(Error::NoDevice{"no trackball or mouse found"});
  other->plugged = false;
  r.run(600'000, other);
  EXPECT_TRUE(other->reconnects.empty());
  // Within these 600 ms the failed choice is tried once and not at every step.
  EXPECT_EQ(r.opens.size(), 3u);
  auto third = std::make_shared<FakeState>();
  third->clock = other->clock;
  r.outcomes.push_back(third);
  r.run(1'000'000, other);
  // In order: the connect, the other mouse, the failed choice and the third device. The empty
  // blocker list after it shows the session is ready again without a new connect.
  EXPECT_EQ(r.opens.size(), 4u);
  EXPECT_EQ(r.blockers().back(), std::vector<std::string>{});
}

TEST(RolvastDriver, StoppedConnects) {
  DriverRig r;
  r.stop.stop();
  auto c = r.try_connect();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().to_string(), "stopped");
  // A stop that is already set must be noticed before a device is touched.
  EXPECT_TRUE(r.opens.empty());

  // Stopped while opening: the input is released again.
  DriverRig late;
  // The stop is set only once an open has been recorded, so it lands after the input exists and
  // before connect() returns. That is the case where an input could be left grabbed.
  late.host.on_tick = [&late] {
    if (!late.opens.empty()) late.stop.stop();
  };
  auto c2 = late.try_connect();
  ASSERT_FALSE(c2);
  EXPECT_TRUE(c2.error().is<Error::Stopped>());
  EXPECT_TRUE(late.st->released);
}

TEST(RolvastDriver, IdleOnlyWhenThePacedInputHasNothing) {
  DriverRig r;
  r.connect();
  // Busy because the opening report goes out in this step. The next one has nothing to read and
  // nothing to say.
  EXPECT_EQ(r.step(), Activity::Busy) << "the first event";
  EXPECT_EQ(r.step(), Activity::Idle);
  r.st->paced = false;
  // Nothing was queued in between, so Idle depends on the input being paced and not merely on its
  // being empty.
  EXPECT_EQ(r.step(), Activity::Busy);
}

TEST(RolvastRetry, HintsOnceWhereTheyRepeat) {
  DriverRig r;
  const Error denied = Error::PermissionDenied{"/dev/input/event7"};
  // The delay doubles from 1 s to 2 s even though the second failure raises no alert: leaving out
  // the hint does not change the retrying.
  EXPECT_EQ(r.retry(denied), std::optional<std::chrono::nanoseconds>(1s));
  EXPECT_EQ(r.retry(denied), std::optional<std::chrono::nanoseconds>(2s));
  EXPECT_EQ(r.rec.bodies<BusAlert>().size(), 1u);
  EXPECT_EQ(r.rec.bodies<BusAlert>()[0],
            (BusAlert{bt::Severity::Warn,
                      "cannot read the trackball: add the user to the `input` group (then log in again) or install a "
                      "udev rule that tags input devices `uaccess`"}));
  EXPECT_TRUE(r.rec.logged("connect failed: permission denied opening /dev/input/event7"));
  // A grabbed device raises its alert on each failure, while the permission and ambiguity hints
  // are skipped when they were also the last one given. The seven failures so far thus make five
  // alerts: denied, grabbed, grabbed, denied, ambiguous.
  r.retry(Error::Grabbed{"/dev/input/event7"});
  r.retry(Error::Grabbed{"/dev/input/event7"});
  r.retry(denied);
  r.retry(Error::Ambiguous{{"/a", "/b"}});
  r.retry(Error::Ambiguous{{"/a", "/b"}});
  std::vector<std::string> texts;
  for (const auto& a : r.rec.bodies<BusAlert>()) texts.push_back(a.message);
  EXPECT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[1], "the trackball is grabbed by another program; close it, or set `grab` to false");
  EXPECT_EQ(texts[2], texts[1]);
  EXPECT_EQ(texts[3], texts[0]);
  EXPECT_EQ(texts[4], "found 2 trackballs/mice; pick one with the `device` setting");

  // A successful connect forgets the last hint.
  r.retry(denied);
  r.connect();
  r.retry(denied);
  // The first retry adds the sixth, since the last hint was the ambiguous one. Without the connect
  // in between, the second would be a repeat and the count would stay at 6.
  EXPECT_EQ(r.rec.bodies<BusAlert>().size(), 7u);
}

TEST(RolvastRetry, HintTexts) {
  struct Case {
    Error error;
    std::optional<std::string> device;
    std::string hint;
  };
  const std::vector<Case> cases{
      {Error::NoDevice{"x"}, std::nullopt, "no trackball or mouse found"},
      {Error::NoDevice{"x"}, std::string("  "), "no trackball or mouse found"},
      {Error::NoDevice{"x"}, std::string("ball"), "no trackball or mouse matches the `device` setting"},
      {Error::NotAPointer{"/dev/input/event1"}, std::nullopt,
       "the `device` setting names an input that is not a trackball or mouse"},
      {Error::Recording{"<text>", 1, "no header line"}, std::nullopt, "the recording could not be read"},
      {Error::Disconnected{}, std::nullopt, "input device disconnected"},
      {Error::Io{std::make_error_code(std::errc::io_error)}, std::nullopt,
       std::make_error_code(std::errc::io_error).message()},
  };
  for (const auto& c : cases) {
    // A fresh rig for each case, so a hint remembered from the one before cannot suppress this
    // one. A setting of blanks counts as none and gets the text for a missing setting.
    DriverRig r(with_device(c.device));
    EXPECT_TRUE(r.retry(c.error));
    ASSERT_EQ(r.rec.bodies<BusAlert>().size(), 1u);
    EXPECT_EQ(r.rec.bodies<BusAlert>()[0].message, c.hint);
    EXPECT_EQ(r.rec.bodies<BusAlert>()[0].severity, bt::Severity::Warn);
  }
}

TEST(RolvastRetry, NoInputOnThisPlatformGivesUp) {
  DriverRig r;
  r.outcomes.push_back(Error::NotSupported{});
  auto c = r.try_connect();
  ASSERT_FALSE(c);
  // No delay means the driver is not to try again, as waiting will not add support. The alert is
  // an Error here, where failures that are retried give a Warn.
  EXPECT_EQ(r.retry(c.error()), std::nullopt);
  EXPECT_EQ(r.rec.bodies<BusAlert>(),
            (std::vector<BusAlert>{
                {bt::Severity::Error, "trackball input is not supported on this platform (Linux only)"}}));
}

TEST(RolvastConvert, RoundsAndCompletesTheSpin) {
  Launch l;
  l.ball_speed = 101.26;
  l.vla = 12.3456;
  l.hla = -0.004;
  l.back_spin = 3000.5;
  l.side_spin = -400.4;
  l.smash = 1.35332;
  const bt::Launch b = driver::convert::launch(l);
  EXPECT_EQ(b.launch_speed->value, 101.3);
  EXPECT_EQ(b.launch_elevation, 12.35);
  EXPECT_EQ(b.launch_azimuth, 0);
  EXPECT_FALSE(std::signbit(*b.launch_azimuth)) << "no negative zero";
  EXPECT_EQ(b.backspin_rpm, 3001);
  EXPECT_EQ(b.sidespin_rpm, -400);
  // Worked out from the rounded parts: the root of 3001² + 400² is 3027.5, so 3028, while the
  // unrounded 3000.5 and 400.4 would give 3027. The receiver can thus recompute it from the fields
  // it gets.
  EXPECT_EQ(b.total_spin_rpm, 3028);
  // Also from the rounded parts: the angle of -400 against 3001 is -7.59 degrees, where the raw
  // values would give -7.60.
  EXPECT_EQ(b.spin_axis, -7.59);

  Launch putt;
  putt.ball_speed = 9;
  EXPECT_EQ(driver::convert::launch(putt).total_spin_rpm, 0);
  // Without spin there is no direction for an axis to have, so it is left empty, while the total
  // is a true 0.
  EXPECT_EQ(driver::convert::launch(putt).spin_axis, std::nullopt);

  // Values beyond the 32-bit range stop at its ends and NaN becomes 0, since converting them
  // directly would be undefined in C++.
  EXPECT_EQ(driver::convert::round_i32(3e9), 2147483647);
  EXPECT_EQ(driver::convert::round_i32(-3e9), -2147483647 - 1);
  EXPECT_EQ(driver::convert::round_i32(NAN), 0);

  Delivery d{80.04, 1.234, -2.345, -3.9, 22.8};
  const bt::ClubData c = driver::convert::club(d, l);
  EXPECT_EQ(c.club_speed->value, 80.0);
  EXPECT_EQ(c.path, 1.23);
  // A half goes away from zero, so -2.345 becomes -2.35.
  EXPECT_EQ(c.face_angle, -2.35);
  // The smash factor is taken from the launch, not the delivery, and keeps three decimals: 1.35332
  // becomes 1.353.
  EXPECT_EQ(c.smash_factor, 1.353);
  EXPECT_EQ(c.swing_plane_horizontal, 1.23);
}

TEST(RolvastDebug, Forms) {
  DriverRig r;
  const std::string d = r.driver->debug_string();
  // The start is compared up to the first threshold, which fixes the order and number format of
  // the fields without tying the test to every tuning value.
  EXPECT_TRUE(d.starts_with("Rolvast { settings: Config { device: None, club: Iron7, hand: Right, detector: "
                            "DetectorConfig { cpi: 400.0, report_limit: 127, grab: true, thresholds: Thresholds { "
                            "speed_window_ms: 24,"))
      << d;
  EXPECT_TRUE(d.find("curve_sense: Arcade") != std::string::npos);
  // The two dots stand for members that are not printed.
  EXPECT_TRUE(d.ends_with(" }, .. }"));
  r.connect();
  EXPECT_TRUE(r.session->debug_string().ends_with("club: Iron7, hand: Right, .. }"));
}

}  // namespace
