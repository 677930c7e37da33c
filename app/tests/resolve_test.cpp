/*
 * Checks which cards resolve_actors turns into actors, in what order, and which log lines it
 * leaves. Settings are built in memory, and the fixture installs its own actor maker through a
 * hook that outlives a single test, so no real device is touched. The maker notes the keys it is
 * asked for, which lets a test tell a card that was never asked for from one that got no actor.
 * Log lines are caught for the whole test and cleared between steps.
 */
#include "brivane/app/actors/resolve.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"
#include "brivane/testing/log_capture.hpp"

namespace {

using brivane::actors::Actor;
using brivane::actors::ResolvedActor;
using brivane::actors::resolve_actors;
using brivane::config::BrivaneConfig;
using brivane::testing::LogCapture;

// Resolving only needs an object to exist. No test here starts one, so an empty handle is enough.
class Idle final : public Actor {
 public:
  skelder::thread::JoinHandle start(std::shared_ptr<brivane::state::SystemState>, brivane::bus::BusSender,
                                    brivane::bus::BusReceiver) override {
    return {};
  }
};

std::vector<std::string> keys_of(const std::vector<ResolvedActor>& resolved) {
  std::vector<std::string> keys;
  for (const auto& r : resolved) keys.push_back(r.card_key);
  return keys;
}

// Every card gets an idle actor, except the cards named in `missing`, which
// get none.
class Resolve : public ::testing::Test {
 protected:
  void SetUp() override {
    brivane::actors::set_actor_maker([this](const std::string& key) -> std::shared_ptr<Actor> {
      made.push_back(key);
      if (key == missing) return nullptr;
      return std::make_shared<Idle>();
    });
  }
  // The maker captures this fixture, so it has to be taken out before the fixture is destroyed; a
  // later call would otherwise use a dead object.
  void TearDown() override { brivane::actors::set_actor_maker({}); }

  std::vector<std::string> made;
  std::string missing;
  LogCapture log_{"brivane::actors"};
};

TEST_F(Resolve, EmptySettingsResolveToNothing) {
  EXPECT_TRUE(resolve_actors(BrivaneConfig{}).empty());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Resolve, WalksTheKindsInOrderAndTheIdsByValueLeavingTurnedOffCardsOut) {
  // The kinds and ids are filled in out of order on purpose, so the expected order can only come
  // from the resolver. Among the mevo ids, 2 comes before 10, which comparing them as text would
  // reverse, and the non-numeric a comes last.
  BrivaneConfig c;
  c.camera["0"].name = "Face on";
  c.random_club["0"].name = "Clubs";
  c.pureplay["0"].name = "";
  c.openconnect_server["1"].name = "Server";
  c.mock_monitor["m"].name = "Mock";
  c.r10["0"].enabled = false;
  c.mevo["a"].name = "A";
  c.mevo["10"].name = "Ten";
  c.mevo["2"].name = " Two ";
  c.webserver["1"] = {"IPv6", "[::1]:5880", {}, {}};
  c.webserver["0"] = {"Web Server", "0.0.0.0:5880", {}, {}};

  const auto resolved = resolve_actors(c);
  EXPECT_EQ(keys_of(resolved),
            (std::vector<std::string>{"webserver.0", "webserver.1", "mevo.2", "mevo.10", "mevo.a", "mock_monitor.m",
                                      "openconnect_server.1", "pureplay.0", "random_club.0", "camera.0"}));
  // Names are passed on as written: the blanks stay, and an empty name gets no replacement.
  EXPECT_EQ(resolved[2].name, " Two ");
  EXPECT_EQ(resolved[7].name, "");
  // A turned-off card gets no actor object at all.
  EXPECT_EQ(std::ranges::count(made, "r10.0"), 0);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Resolve, AWebServerWhoseBindIsNoSocketAddressIsSkippedWithAWarning) {
  BrivaneConfig c;
  // A host name is not a socket address; an IP address with a port is needed. The second server
  // shows that one bad card does not stop the others.
  c.webserver["0"] = {"Web Server", "localhost:5880", {}, {}};
  c.webserver["1"] = {"Other", "127.0.0.1:5881", {}, {}};
  EXPECT_EQ(keys_of(resolve_actors(c)), std::vector<std::string>{"webserver.1"});
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"warning webserver 'webserver.0': invalid bind address "
                                                   "'localhost:5880': invalid socket address syntax"});
}

TEST_F(Resolve, AMevoSpinFactorOutOfRangeWarnsAndStillResolves) {
  struct Case {
    double spin;
    bool warns;
  };
  // Both ends, 0 and 1000, are allowed. NaN compares false with everything, so the range check
  // must be written so that NaN falls on the warning side.
  for (const auto& [spin, warns] : std::vector<Case>{{0, false}, {1000, false}, {1000.5, true}, {-1, true}, {NAN, true}}) {
    SCOPED_TRACE(spin);
    log_.clear();
    BrivaneConfig c;
    c.mevo["0"].launch_only_spin = spin;
    EXPECT_EQ(keys_of(resolve_actors(c)), std::vector<std::string>{"mevo.0"});
    EXPECT_EQ(log_.lines().size(), warns ? 1U : 0U);
  }
  // The NaN round at the end of the loop left its warning behind. The loop only counts lines; this
  // part checks the exact text.
  log_.clear();
  BrivaneConfig c;
  c.mevo["0"].launch_only_spin = 1000.5;
  resolve_actors(c);
  EXPECT_EQ(log_.lines(), std::vector<std::string>{
                              "warning device 'mevo.0': invalid launch_only_spin 1000.5 (must be 0 to 1000), using 0 (off)"});
}

TEST_F(Resolve, ACameraModeThatIsNoVideoModeWarnsAndStillResolves) {
  struct Case {
    const char* mode;
    bool valid;
  };
  // Case, blanks around the parts, a leading plus and the multiplication sign are accepted.
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. The literal with the
  // multiplication sign is split because a hex escape would otherwise swallow the digits of 1080.
  const std::vector<Case> cases{
      {"auto", true},          {" AUTO ", true},           {"1280x720@120", true}, {" 640 X 480 @ 30 ", true},
      {"1920\xC3\x97" "1080@59.94", true},                 {"+640x+480@+30", true}, {"1x1@1e-3", true},
      {"", false},             {"fast", false},            {"1280x720", false},    {"1280x720@", false},
      {"0x720@30", false},     {"1280x0@30", false},       {"1280x720@0", false},  {"1280x720@-5", false},
      {"1280x720@inf", false}, {"1280x720@nan", false},    {"4294967296x720@30", false},
      {"-640x480@30", false},  {"640x480@30fps", false},   {"640x480x2@30", false}, {"640x480@++30", false},
  };
  for (const auto& [mode, valid] : cases) {
    SCOPED_TRACE(mode);
    log_.clear();
    BrivaneConfig c;
    c.camera["0"].mode = mode;
    // A bad mode costs only a warning here; the card still resolves, so dropping it would be a
    // change in behaviour.
    EXPECT_EQ(keys_of(resolve_actors(c)), std::vector<std::string>{"camera.0"});
    EXPECT_EQ(log_.lines().size(), valid ? 0U : 1U);
  }
  log_.clear();
  BrivaneConfig c;
  c.camera["0"].mode = " fast ";
  c.camera["0"].enabled = false;
  // Turned off: the warning still comes, the card does not.
  EXPECT_TRUE(resolve_actors(c).empty());
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"warning camera 'camera.0': invalid argument: video mode ` fast `: "
                                                   "expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120"});
}

TEST_F(Resolve, ACardWithoutAnActorInThisBuildIsLeftOutAndSaidOnce) {
  missing = "mock_monitor.0";
  BrivaneConfig c;
  c.mock_monitor["0"].name = "Mock";
  c.mock_monitor["1"].name = "Other";
  // The maker returned null for card 0, and the walk went on to card 1. No entry with a null actor
  // ends up in the result.
  EXPECT_EQ(keys_of(resolve_actors(c)), std::vector<std::string>{"mock_monitor.1"});
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{"info 'mock_monitor.0': this kind of card is not available in this build"});
  // Turned off, it is not asked for and not mentioned.
  log_.clear();
  c.mock_monitor["0"].enabled = false;
  resolve_actors(c);
  EXPECT_TRUE(log_.lines().empty());
}

}  // namespace
