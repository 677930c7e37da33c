// The launch monitors and simulator links as driver cards: what each kind's
// actor answers, how its card announces itself and which rows it starts
// with.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/kinds/mevo.hpp"
#include "brivane/app/actors/resolve.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/ble/system.hpp"
#include "brivane/testing/files.hpp"
#include "skelder/kinds.hpp"
#include "skelder/net.hpp"

#include <utility>
#include <boost/asio/ip/tcp.hpp>

namespace {

using namespace std::chrono_literals;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using brivane::records::ActorStatus;
using brivane::state::SourceKind;
using brivane::state::SystemState;
using Rows = std::map<std::string, std::string>;

// Given to the card's sender below and then used to pick that card's own announcements off the
// bus.
constexpr const char* kCardId = "00000000000000c1";

// A loopback port nobody listens on (the server card binds it).
std::uint16_t closed_port() {
  // Port 0 lets the system choose a free port. The acceptor is closed when the function returns,
  // so a later connection to that port is refused while a server can still bind it.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// One row per kind of card: how to build its actor and what that actor must answer and announce.
// The entries are filled by position, so a new field has to be added in the same place in every
// row.
struct CardCase {
  const char* card;
  // Takes the whole settings document, so that each row can pick the section of its own kind.
  std::function<std::shared_ptr<brivane::actors::Actor>(const brivane::config::BrivaneConfig&)> make;
  SourceKind source;
  // The expected answer of `replaceable_while_stopping()`: whether a new card may start while the
  // old one is still winding down.
  bool replaceable;
  bool launch_monitor;  // announces a shot source and counts shots
  bool battery;         // starts with a battery row
  Rows telemetry;       // announced until the link reports values
};

// GoogleTest finds this overload by the argument's type and prints the card key with a failing
// case instead of the raw bytes of the struct.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.card; }

// A single settings file holds a section for each kind under test, so the same fixture serves the
// parameterised test and the reconfigure test.
class DriverCard : public ::testing::TestWithParam<CardCase> {
 protected:
  void SetUp() override {
    // The network cards share one port. That causes no clash, since each parameterised case starts
    // a single actor: the server kind binds the port, while the client kinds find nobody there.
    const auto port = std::to_string(closed_port());
    brivane::testing::write_text(dir_.path() / "config.toml", R"(
[mevo.0]
name = "Radar"
address = "127.0.0.1:)" + port + R"("

[openconnect_server.0]
name = "Outside monitor"
bind = "127.0.0.1:)" + port + R"("

[openconnect_client.0]
name = "Sim"
address = "127.0.0.1:)" + port + R"("

[pureplay.0]
name = "Pureplay"
address = "127.0.0.1:)" + port + R"("

[pureplay_accessory.0]
name = "Game"
address = "127.0.0.1:)" + port + R"("

[r10.0]
name = "R10"
range = "8ft"

[square.0]
name = "Omni"

[exputt.0]
name = "Putting"
address = "127.0.0.1"

[trackball.0]
name = "Ball"
device = ")" + (dir_.path() / "no-such-input").string() + R"("
)");
    state_ = SystemState::create(dir_.path() / "config.toml").first;
    // The Bluetooth cards never reach the machine's own Bluetooth stack here.
    brivane::ble::set_system_central([]() -> brivane::ble::Result<brivane::ble::CentralPtr> {
      // The factory hands back an error rather than a null pointer, so a card that asks for
      // Bluetooth takes its ordinary failure path. It is installed during set-up, before any actor
      // can start.
      return std::unexpected(brivane::ble::Error{brivane::ble::ErrorKind::NotSupported, "no Bluetooth in tests"});
    });
    auto [queue, first] = brivane::bus::make_queue();
    queue_.emplace(std::move(queue));
    // The receiver made along with the queue is kept as long as the fixture, while the tests read
    // through receivers of their own.
    keep_open_.emplace(std::move(first));
  }

  brivane::testing::TempDir dir_{"brivane-cards"};
  std::shared_ptr<SystemState> state_;
  std::optional<brivane::bus::QueueSender> queue_;
  std::optional<brivane::bus::QueueReceiver> keep_open_;
};

TEST_P(DriverCard, AnnouncesItsKindAndStartsWithItsRows) {
  const CardCase& c = GetParam();
  // The actor is built from a snapshot of the parsed settings file, so a section that failed to
  // parse would show up here already, as a failing `at("0")`.
  auto actor = c.make(*state_->config().snapshot());
  ASSERT_TRUE(actor);
  EXPECT_EQ(actor->source(), c.source);
  EXPECT_EQ(actor->replaceable_while_stopping(), c.replaceable);

  // The sender carries two identities: the card key, which marks local events, and the id, which
  // is the `from` of messages. The loop below needs both to recognise the card.
  const auto tx = BusSender(c.card, *queue_, brivane::bus::make_flag()).with_skp_id(kCardId);
  // Subscribed before `start`, because the announcement and the `Starting` status may be published
  // at once and would otherwise be lost.
  brivane::bus::BusReceiver watch(queue_->subscribe(), nullptr);
  auto handle = actor->start(state_, tx, tx.subscribe());

  std::optional<skelder::kinds::BusActor> announced;  // the first announcement
  std::optional<LocalEvent::CardStatus> starting;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The two messages may arrive in either order, so the loop ends when both have been seen. After
  // 20 seconds it gives up, and the assertions further down report which one is missing.
  while ((!announced || !starting) && std::chrono::steady_clock::now() < deadline) {
    auto got = watch.recv_for(20ms);
    if (!got.is_msg()) continue;
    const MsgPtr& m = got.msg;
    if (const auto* skp = m->as_skp(); skp && skp->msg.from == kCardId) {
      const auto* a = skp->msg.body.get_if<skelder::kinds::BusActor>();
      // Only the first announcement counts. Later ones may already carry values from the link,
      // while the expected rows describe the state before any were reported.
      if (a && !announced) announced = *a;
    }
    if (const auto* local = m->as_local(); local && local->card == c.card) {
      const auto* st = local->event.get_if<LocalEvent::CardStatus>();
      // Other statuses, such as those that follow a failed connection, are ignored; the rows a
      // card starts with are those of its first `Starting` status.
      if (st && st->status == ActorStatus::Starting && !starting) {
        starting = *st;
      }
    }
  }
  // Stopped and joined before the assertions: a failing `ASSERT_TRUE` leaves the test at once, and
  // the actor's thread must not still be running when the fixture is torn down.
  actor->stop();
  EXPECT_FALSE(handle.join());

  ASSERT_TRUE(announced);
  ASSERT_TRUE(starting);
  // Expected of each kind alike, so it isn't a column of the table. `at` throws if the row is
  // missing, which fails the test as well.
  EXPECT_EQ(starting->telemetry.at("device_info"), "none");
  // Compares presence with the flag in both directions: a launch monitor must have the row, and a
  // simulator link must not.
  EXPECT_EQ(starting->telemetry.contains("shot_count"), c.launch_monitor);
  EXPECT_EQ(starting->telemetry.contains("battery_pct"), c.battery);
  Rows telemetry;
  // An announcement without telemetry is treated as one with no rows, so it fails the comparison
  // with a readable difference instead of dereferencing an empty optional.
  if (announced->telemetry) telemetry = *announced->telemetry;
  EXPECT_EQ(telemetry, c.telemetry);
  // Both the device and its source are optional. The device is tested first, and either one being
  // absent counts as no source named.
  const bool source_named = announced->device && announced->device->source.has_value();
  EXPECT_EQ(source_named, c.launch_monitor);
  // The role has to agree with the named source and the shot count row: all three follow the same
  // `launch_monitor` column.
  const bool has_role = std::ranges::find(announced->roles, "launch_monitor") != announced->roles.end();
  EXPECT_EQ(has_role, c.launch_monitor);
}

// After the source kind, the three flags of each row are replaceable, launch monitor and battery,
// in that order. The OpenConnect client and Pureplay rows are the two with `SourceKind::None` and
// no launch monitor flag; the Mevo and Square rows are the two that start with a battery row.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DriverCard,
    ::testing::Values(
        CardCase{"mevo.0", [](const auto& cfg) { return brivane::actors::make_mevo_actor(cfg.mevo.at("0")); },
                 SourceKind::Mevo, true, true, true,
                 Rows{{"temp_c", "unknown"}, {"external_power", "unknown"}, {"tilt", "unknown"}, {"roll", "unknown"}}},
        CardCase{"openconnect_server.0",
                 [](const auto& cfg) {
                   return brivane::actors::make_openconnect_server_actor(cfg.openconnect_server.at("0"));
                 },
                 SourceKind::OpenConnectServer, false, true, false,
                 Rows{{"ball_detected", "unknown"}}},
        CardCase{"openconnect_client.0",
                 [](const auto& cfg) {
                   return brivane::actors::make_openconnect_client_actor(cfg.openconnect_client.at("0"));
                 },
                 SourceKind::None, true, false, false,
                 Rows{{"monitor_ready", "unknown"},
                      {"response", "none"},
                      {"club", "none"},
                      {"handed", "none"},
                      {"error", "none"}}},
        CardCase{"pureplay.0",
                 [](const auto& cfg) { return brivane::actors::make_pureplay_actor(cfg.pureplay.at("0")); },
                 SourceKind::None, true, false, false,
                 Rows{{"error", "none"},
                      {"ready_state", "unknown"},
                      {"strict_mode", "off"},
                      {"club", "none"},
                      {"handed", "none"}}},
        CardCase{"pureplay_accessory.0",
                 [](const auto& cfg) {
                   // A copy of the section, because the settings arrive as const and the token
                   // file has to be redirected before the actor is built.
                   auto section = cfg.pureplay_accessory.at("0");
                   // A token file of its own, never the user's (nothing is paired here).
                   section.driver.token_file = std::filesystem::temp_directory_path() / "brivane-cards-no-token.json";
                   return brivane::actors::make_pureplay_accessory_actor(section);
                 },
                 SourceKind::PureplayAccessory, true, true, false,
                 Rows{{"pairing", "none"},
                      {"error", "none"},
                      {"name", "none"},
                      {"club", "none"},
                      {"handed", "none"},
                      {"hole", "none"},
                      {"blockers", "none"},
                      {"club_out", "none"},
                      {"missed_events", "0"},
                      {"pureplay", "unknown"}}},
        CardCase{"r10.0", [](const auto& cfg) { return brivane::actors::make_r10_actor(cfg.r10.at("0")); },
                 SourceKind::R10, false, true, false,
                 Rows{{"device_state", "unknown"}, {"tilt", "unknown"}, {"roll", "unknown"}}},
        CardCase{"square.0", [](const auto& cfg) { return brivane::actors::make_square_actor(cfg.square.at("0")); },
                 SourceKind::Square, false, true, true, Rows{{"device_state", "unknown"}, {"zero_spin_discards", "0"}}},
        CardCase{"exputt.0", [](const auto& cfg) { return brivane::actors::make_exputt_actor(cfg.exputt.at("0")); },
                 SourceKind::ExPutt, false, true, false, Rows{{"device_state", "unknown"}}},
        CardCase{"trackball.0",
                 [](const auto& cfg) { return brivane::actors::make_trackball_actor(cfg.trackball.at("0")); },
                 SourceKind::Trackball, true, true, false,
                 Rows{{"synthetic", "true"},
                      {"input", "none"},
                      {"cpi", "unknown"},
                      {"profile", "none"},
                      {"handed", "unknown"}}}),
    [](const auto& info) {
      std::string name = info.param.card;
      // GoogleTest accepts only letters, digits and underscores in a case name, so "mevo.0"
      // becomes "mevo0". Underscores go too: "pureplay_accessory.0" becomes "pureplayaccessory0",
      // still distinct from "pureplay0". The cast matters because `isalnum` is undefined for
      // negative values.
      std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
      return name;
    });

// What a settings reload does to a running device card, kind by kind.
TEST_F(DriverCard, ReconfigureFollowsEachKindsRestartRule) {
  using Cfg = brivane::config::BrivaneConfig;
  using Make = std::function<std::shared_ptr<brivane::actors::Actor>(const Cfg&)>;
  // These builders take the settings as an argument, so the same ones serve the table, where they
  // are given the original document, and the `stop_wait` checks at the end.
  const Make r10 = [](const Cfg& c) { return brivane::actors::make_r10_actor(c.r10.at("0")); };
  const Make square = [](const Cfg& c) { return brivane::actors::make_square_actor(c.square.at("0")); };
  const Make exputt = [](const Cfg& c) { return brivane::actors::make_exputt_actor(c.exputt.at("0")); };
  const Make trackball = [](const Cfg& c) { return brivane::actors::make_trackball_actor(c.trackball.at("0")); };
  // Two rows per kind, one change it can take while running and one that needs a restart. Two rows
  // are easy to misread: the R10 range goes from 8ft to 96 inches, the same length (8 x 12) in
  // another unit, and still restarts; the ExPutt address with blanks around it counts as
  // unchanged, so it is compared after trimming.
  const struct {
    const char* what;
    const char* card;
    Make make;
    std::function<void(Cfg&)> change;
    bool restart;
  } cases[] = {
      {"R10 aim offset", "r10.0", r10, [](Cfg& c) { c.r10.at("0").driver.aim_offset_deg = 2; }, false},
      {"R10 range", "r10.0", r10,
       [](Cfg& c) { c.r10.at("0").driver.range = skelder::units::Distance::Inches(96); },
       true},
      {"Omni renamed", "square.0", square, [](Cfg& c) { c.square.at("0").name = "Bay 2"; }, false},
      {"Omni club", "square.0", square, [](Cfg& c) { c.square.at("0").driver.club = "PW"; }, true},
      {"ExPutt address in blanks", "exputt.0", exputt, [](Cfg& c) { c.exputt.at("0").driver.address = " 127.0.0.1 "; },
       false},
      {"ExPutt other address", "exputt.0", exputt, [](Cfg& c) { c.exputt.at("0").driver.address = "127.0.0.2"; },
       true},
      {"trackball tuning", "trackball.0", trackball, [](Cfg& c) { c.trackball.at("0").driver.tuning.angle_gain = 0.5; },
       false},
      {"trackball cpi", "trackball.0", trackball, [](Cfg& c) { c.trackball.at("0").driver.detector.cpi = 800; }, true},
  };
  const auto original = *state_->config().snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the change of the round before, so each row is judged by its own change alone.
    ASSERT_TRUE(state_->config().update([&](Cfg& cfg) { cfg = original; }));
    // Built from the original settings before the change is made. Built afterwards, the actor
    // would already hold the new values and no row could ask for a restart.
    auto actor = c.make(original);
    ASSERT_TRUE(state_->config().update([&](Cfg& cfg) { c.change(cfg); }));
    // The answer is true when the card has to be restarted and false when the running actor can go
    // on. The actor isn't started here, and the sender has no stop flag.
    EXPECT_EQ(actor->reconfigure(state_, BusSender(c.card, *queue_, nullptr)), c.restart);
  }

  // How long each kind asks to be given for stopping. The value is available from an actor that
  // was never started.
  EXPECT_EQ(r10(original)->stop_wait(), 6s);
  EXPECT_EQ(square(original)->stop_wait(), 6s);
  EXPECT_EQ(exputt(original)->stop_wait(), 3s);
  EXPECT_EQ(trackball(original)->stop_wait(), 1s);
  // A trackball that takes its input for itself must let go of it before a
  // new card may start.
  auto grabbing = original.trackball.at("0");
  // Set on a copy of the section. The trackball row of the table above, which doesn't set `grab`,
  // expects the opposite answer, so the answer depends on the settings and not just on the kind.
  grabbing.driver.detector.grab = true;
  EXPECT_FALSE(brivane::actors::make_trackball_actor(grabbing)->replaceable_while_stopping());
}

TEST(MevoKind, CountsCameraAndTrackingFramesByBytes) {
  using brivane::actors::driver::mevo_bulk_frame;
  // "D9 AVR>APP" is bulk while "D4 AVR>APP" is not, and "EC PI>APP" is while "E8 AVR>APP" is not,
  // so the direction alone doesn't decide. A frame with no label or an empty one counts as
  // ordinary.
  const struct {
    std::optional<std::string> label;
    bool bulk;
  } cases[] = {
      {"D9 AVR>APP", true}, {"EC PI>APP", true}, {"EE PI>APP", true},
      {"D4 AVR>APP", false}, {"E8 AVR>APP", false}, {std::nullopt, false}, {"", false},
  };
  for (const auto& c : cases) {
    skelder::types::RawFrame frame;
    // Only the label is filled in; the other fields keep their defaults, so the result can rest on
    // nothing else that differs between rows.
    frame.label = c.label;
    EXPECT_EQ(mevo_bulk_frame(frame), c.bulk) << c.label.value_or("(none)");
  }
}

}  // namespace
