/*
 * Checks how a shot's stored record is built and later amended: which device settings are kept or
 * scrubbed, how the assembled shot is projected, which names are looked up, and how video clips
 * are stamped on. The settings tests fill a configuration in memory, while the card and putting
 * tests load one from a temporary file, since they need a whole system state. The name lookups
 * read a bus state under a mutex handed to them. The video tests run one history and one pending
 * list through a sequence of calls, so each check there depends on the calls before it.
 */
#include "brivane/app/actors/web/stored.hpp"

#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"
#include "skelder/codec.hpp"
#include "skelder/message.hpp"

namespace {

namespace store = brivane::actors::web::store;
namespace stored = brivane::actors::web::stored;
using brivane::actors::web::store::StoredShot;
using brivane::config::BrivaneConfig;
using brivane::records::PoseTracked;
using brivane::records::ShotVideo;
using brivane::records::ShotVideos;
using brivane::records::SwingAnalyzed;
using brivane::state::SystemState;
using skelder::message::SkpMessage;
using skelder::types::GolferId;
using Json = skelder::json::Value;

constexpr std::string_view kShotId = "0b6f3c1e-8d2a-4f5b-9c7e-1a2b3c4d5e6f";

TEST(DeviceKind, MapsActorKindsExactly) {
  struct Case {
    const char* kind;
    const char* device;
  };
  // A kind without a mapping comes back unchanged, and matching is exact: "Mevo" with a capital
  // and "mevo " with a trailing blank are not taken for "mevo", and an empty kind stays empty.
  for (const Case c : {Case{"r10", "garmin_r10"}, Case{"mevo", "flightscope"}, Case{"square", "square_golf"},
                       Case{"exputt", "exputt"}, Case{"trackball", "trackball"}, Case{"mock_monitor", "mock"},
                       Case{"openconnect_server", "openconnect"}, Case{"pureplay_accessory", "pureplay"},
                       Case{"random_club", "random_club"}, Case{"camera", "camera"}, Case{"Mevo", "Mevo"},
                       Case{"mevo ", "mevo "}, Case{"", ""}}) {
    EXPECT_EQ(store::device_kind(c.kind), c.device) << c.kind;
  }
}

// The section's JSON form, for comparing against the reduced one.
template <class S>
Json json_of(const S& section) {
  // Going through text makes the value compare as it would be written, so a NaN shows up as null
  // here. The parse result is dereferenced unchecked, as its input is always the codec's own
  // output.
  return *skelder::json::parse(skelder::json::to_json(section));
}

TEST(DeviceSection, DropsNullsNamesAndAddressesAndKeepsTheAddressToScrub) {
  BrivaneConfig settings;
  auto mevo = brivane::config::devices::MevoSection::new_section();
  mevo.actor_id = "0000000000000001";
  mevo.launch_only_spin = std::numeric_limits<double>::quiet_NaN();  // written as null
  mevo.driver.address = "192.168.2.1:5100";
  settings.mevo.emplace("0", mevo);

  const Json full = json_of(mevo);
  // These keys must be present in the full form. Otherwise erasing them from the expected value
  // below would do nothing, and the comparison would pass without showing that anything was
  // dropped.
  ASSERT_TRUE(full.at("launch_only_spin").is_null());
  ASSERT_TRUE(full.contains("name") && full.contains("actor_id") && full.contains("address"));

  const auto got = store::device_section(settings, "mevo", "0");
  // The expected section is the full form less four keys, so the test also fails if any other
  // setting is lost.
  Json want = full;
  for (const char* key : {"launch_only_spin", "name", "actor_id", "address"}) want.erase(key);
  EXPECT_EQ(got.section, want);
  EXPECT_FALSE(got.section.empty());
  EXPECT_EQ(got.scrub, std::vector<std::string>{"192.168.2.1:5100"});

  auto scrub = got.scrub;
  store::normalize_scrub(scrub);
  EXPECT_EQ(scrub, (std::vector<std::string>{"192.168.2.1", "192.168.2.1:5100"}));
}

TEST(DeviceSection, UnknownKindsAndMissingSectionsGiveAnEmptyObject) {
  BrivaneConfig settings;
  settings.mevo.emplace("0", brivane::config::devices::MevoSection::new_section());
  // This section does exist under id "0", so the empty result for random_club below comes from its
  // kind and not from a missing entry.
  settings.random_club.emplace("0", brivane::config::outputs::RandomClubSection{});
  // The cases are an id that is not configured, an empty id, two kinds that give no section, and a
  // kind that differs only in case. Each must give an empty object, not null, and nothing to
  // scrub.
  for (const auto& [kind, id] : std::vector<std::pair<std::string, std::string>>{
           {"mevo", "1"}, {"mevo", ""}, {"random_club", "0"}, {"webserver", "0"}, {"Mevo", "0"}}) {
    const auto got = store::device_section(settings, kind, id);
    EXPECT_EQ(got.section, Json::object()) << kind << "." << id;
    EXPECT_TRUE(got.scrub.empty()) << kind << "." << id;
  }
}

TEST(DeviceSection, OnlyTheTrackballGivesUpItsDevice) {
  BrivaneConfig settings;
  auto ball = brivane::config::devices::TrackballSection::new_section();
  // The driver's device_text is written under the key "device", which is the key checked below.
  ball.driver.device_text = "usb-Kensington_Expert_Mouse-event-mouse";
  settings.trackball.emplace("0", ball);
  const auto got = store::device_section(settings, "trackball", "0");
  ASSERT_TRUE(json_of(ball).contains("device"));
  EXPECT_FALSE(got.section.contains("device"));
  EXPECT_FALSE(got.section.contains("name"));
  EXPECT_EQ(got.scrub, std::vector<std::string>{"usb-Kensington_Expert_Mouse-event-mouse"});

  // The Open Connect server gives up its bind, whole.
  settings.openconnect_server.emplace("1", brivane::config::outputs::OpenConnectServerSection::new_section());
  const auto server = store::device_section(settings, "openconnect_server", "1");
  EXPECT_FALSE(server.section.contains("bind"));
  // The expected text is the bind that a new section starts with; it is handed over with its port,
  // like an address.
  EXPECT_EQ(server.scrub, std::vector<std::string>{"0.0.0.0:921"});
}

TEST(NormalizeScrub, AddsBareAddressesSortsAndDropsDuplicates) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {{"0.0.0.0:921"}, {"0.0.0.0:921"}},
      {{"[::]:921"}, {"[::]:921"}},
      {{"[::1]:80", "10.0.0.7:1"}, {"10.0.0.7", "10.0.0.7:1", "::1", "[::1]:80"}},
      {{"[fe80::1%2]:80"}, {"[fe80::1%2]:80", "fe80::1"}},
      {{"localhost:921", "Serial 1234", "10.0.0.7"}, {"10.0.0.7", "Serial 1234", "localhost:921"}},
      {{"b", "a", "b", "B", "10.0.0.7:1", "10.0.0.7"}, {"10.0.0.7", "10.0.0.7:1", "B", "a", "b"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto scrub = c.given;
    store::normalize_scrub(scrub);
    EXPECT_EQ(scrub, c.want) << testing::PrintToString(c.given);
  }
}

TEST(StoredData, ProjectsTheAssembledShot) {
  skelder::accumulator::CompletedShot shot;
  shot.key = {std::string(kShotId), 7};
  shot.actor = "0000000000000001";
  skelder::types::Launch launch;
  launch.launch_speed = skelder::units::Velocity::MilesPerHour(150.0);
  launch.launch_elevation = 12.0;
  launch.backspin_rpm = 2500;
  launch.sidespin_rpm = -300;
  shot.launch = launch;
  skelder::types::ClubData club;
  club.path = 1.5;
  club.face_angle = -0.5;
  shot.club = club;
  shot.source = skelder::types::Source::Measured;
  skelder::types::FlightResult own;
  own.carry_distance = skelder::units::Distance::Yards(250.0);
  skelder::types::FlightResult model;
  model.basis = skelder::types::Basis::Modeled;
  model.carry_distance = skelder::units::Distance::Yards(248.0);
  shot.flights = {{own, "0000000000000001"}, {model, "00000000000000cc"}};
  // Block and turn are set on the shot so that the empty fields expected below show they are
  // deliberately not copied, rather than never given.
  shot.block = "block-1";
  shot.turn = skelder::kinds::GolferTurn{};

  brivane::records::FlightPath path;
  path.flight = {{0, 0, 0, 0}, {1, 30, 10, 0}};

  const auto data = stored::stored_data(shot, std::string("mevo.0"), path);
  EXPECT_EQ(data.shot_number, 7u);
  EXPECT_EQ(data.shot_id, std::string(kShotId));
  EXPECT_EQ(data.from, "0000000000000001");
  EXPECT_EQ(data.launch, launch);
  EXPECT_EQ(data.club, club);
  EXPECT_EQ(data.impact, std::nullopt);
  EXPECT_EQ(data.source, skelder::types::Source::Measured);
  ASSERT_EQ(data.flights.size(), 2u);
  EXPECT_EQ(data.flights[0].from, "0000000000000001");
  EXPECT_EQ(data.flights[0].flight, own);
  EXPECT_EQ(data.flights[1].from, "00000000000000cc");
  EXPECT_EQ(data.flights[1].flight, model);
  EXPECT_EQ(data.card, "mevo.0");
  EXPECT_EQ(data.path, path);
  // What the caller fills in stays empty, the stamped block and turn too.
  EXPECT_EQ(data.block, std::nullopt);
  EXPECT_EQ(data.turn, std::nullopt);
  EXPECT_EQ(data.club_selected, std::nullopt);
  EXPECT_TRUE(data.video.empty());
  EXPECT_EQ(data.from_name, std::nullopt);
  EXPECT_EQ(data.golfer_name, std::nullopt);
  EXPECT_EQ(data.stroke, std::nullopt);
  // The metrics are those of the display projection of this very record.
  ASSERT_TRUE(data.metrics.has_value());
  EXPECT_EQ(data.metrics, data.shown().metrics);
  ASSERT_TRUE(data.metrics->face_to_path.has_value());
  // Face angle less path: -0.5 - 1.5 = -2.0.
  EXPECT_DOUBLE_EQ(*data.metrics->face_to_path, -2.0);

  // The card and the flight path come from the arguments alone, so leaving them out leaves the
  // fields empty.
  const auto bare = stored::stored_data(shot, std::nullopt, std::nullopt);
  EXPECT_EQ(bare.card, std::nullopt);
  EXPECT_EQ(bare.path, std::nullopt);
}

// Three ids that lead to three sorts of card: the system's own, the auto chip's and a configured
// device's.
constexpr const char* kStoredSettings = R"(default_units = "metric"

[skp]
actor_id = "00000000000000aa"
auto_chip_actor_id = "00000000000000bb"

[mevo.0]
name = "Mevo"
actor_id = "0000000000000001"
)";

// The settings file has to be written before the state is created from it. The directory is
// declared ahead of the state, so it is constructed first and outlives the state on destruction.
class WithState : public testing::Test {
 protected:
  WithState() : dir_("brivane-stored") {
    brivane::testing::write_text(dir_ / "config.toml", kStoredSettings);
    state_ = SystemState::create(dir_ / "config.toml").first;
  }
  brivane::testing::TempDir dir_;
  std::shared_ptr<SystemState> state_;
};

TEST_F(WithState, CardOfGivesTheCardKeyElseTheActorId) {
  EXPECT_EQ(stored::card_of(*state_, "0000000000000001"), "mevo.0");
  EXPECT_EQ(stored::card_of(*state_, "00000000000000aa"), "system");
  EXPECT_EQ(stored::card_of(*state_, "00000000000000bb"), "autochip");
  // An id that no setting mentions serves as its own card key.
  EXPECT_EQ(stored::card_of(*state_, "ffffffffffffffff"), "ffffffffffffffff");
}

TEST_F(WithState, PuttingDeviceFollowsTheFixedMode) {
  EXPECT_FALSE(store::putting_device(*state_, "0000000000000001"));
  {
    // The block ends the life of the returned value before putting is set, so the two never
    // overlap. A fixed chipping mode counts as little as no fixed mode: only putting makes a
    // putting device, and only for the actor it was set on.
    auto chip = state_->set_fixed_mode("0000000000000001", skelder::types::Mode::Chipping);
    EXPECT_FALSE(store::putting_device(*state_, "0000000000000001"));
  }
  auto putt = state_->set_fixed_mode("0000000000000001", skelder::types::Mode::Putting);
  EXPECT_TRUE(store::putting_device(*state_, "0000000000000001"));
  EXPECT_FALSE(store::putting_device(*state_, "0000000000000002"));
}

SkpMessage actor_msg(std::string from, std::string name) {
  return SkpMessage::make(std::move(from), skelder::kinds::BusActor::make(std::move(name), 2.0));
}

SkpMessage profile_msg(std::string from, std::string_view golfer, std::string name) {
  // The golfer text must be a valid id, as the parsed result is dereferenced without a check.
  return SkpMessage::make(std::move(from),
                          skelder::kinds::GolferProfile::make(*GolferId::from_str(golfer), std::move(name)));
}

TEST(RemoteName, TrimsTheAnnouncedName) {
  skelder::bus::BusState bus;
  std::mutex mutex;
  bus.apply(actor_msg("remote-1", "  Garage R10 \t"));
  // The no-break space counts as blank too, so this name trims to nothing and gives the same
  // result as an actor that never announced itself.
  bus.apply(actor_msg("remote-2", " \u00a0 "));
  EXPECT_EQ(store::remote_name(bus, mutex, "remote-1"), "Garage R10");
  EXPECT_EQ(store::remote_name(bus, mutex, "remote-2"), std::nullopt);
  EXPECT_EQ(store::remote_name(bus, mutex, "remote-3"), std::nullopt);
  // The mutex is free again afterwards.
  EXPECT_TRUE(mutex.try_lock());
  // The try_lock above took the mutex, and destroying a mutex that is still locked is undefined
  // behavior.
  mutex.unlock();
}

TEST(GameGolferName, NamesOnlyOutsideGolfers) {
  skelder::bus::BusState bus;
  std::mutex mutex;
  bus.apply(profile_msg("game-1", "gspro.ann", " Ann "));
  bus.apply(profile_msg("game-1", "gspro.blank", "   "));
  // Bob has a usable name on the bus, so the empty result for him below is due to the "brivane."
  // prefix of his id, not to a missing profile.
  bus.apply(profile_msg("game-1", "brivane.bob", "Bob"));
  auto id = [](std::string_view text) { return std::optional<GolferId>(*GolferId::from_str(text)); };
  EXPECT_EQ(store::game_golfer_name(bus, mutex, id("gspro.ann")), "Ann");
  EXPECT_EQ(store::game_golfer_name(bus, mutex, id("gspro.blank")), std::nullopt);
  EXPECT_EQ(store::game_golfer_name(bus, mutex, id("brivane.bob")), std::nullopt);
  EXPECT_EQ(store::game_golfer_name(bus, mutex, id("gspro.nobody")), std::nullopt);
  EXPECT_EQ(store::game_golfer_name(bus, mutex, std::nullopt), std::nullopt);
}

ShotVideo clip(std::string camera, std::uint64_t duration_ms) {
  ShotVideo v;
  v.camera = std::move(camera);
  v.duration_ms = duration_ms;
  v.fps = 60;
  return v;
}

// The id and number are written both to the key and to the data, so the two agree as they would
// for a real entry.
StoredShot stored_shot(std::string_view id, std::uint32_t number) {
  StoredShot s;
  s.key = {std::string(id), number};
  s.data.shot_id = std::string(id);
  s.data.shot_number = number;
  return s;
}

std::vector<std::string> cameras(const ShotVideos& videos) {
  std::vector<std::string> out;
  for (const auto& v : videos) out.push_back(v.camera);
  return out;
}

TEST(StampVideo, ChangesThePendingShotAndTheNewestStoredEntry) {
  // The same shot id stands first and last. The newest entry is at the back, so only index 2 may
  // change.
  std::deque<StoredShot> history{stored_shot(kShotId, 1), stored_shot("other", 2), stored_shot(kShotId, 3)};
  ShotVideos pending;

  // A clip replaces the earlier one of its camera, and the list is ordered by camera name: cam-b
  // 100, cam-a 200, cam-b 300 ends as cam-a 200, cam-b 300.
  store::stamp_video(history, &pending, kShotId, clip("cam-b", 100));
  store::stamp_video(history, &pending, kShotId, clip("cam-a", 200));
  store::stamp_video(history, &pending, kShotId, clip("cam-b", 300));
  EXPECT_EQ(cameras(pending), (std::vector<std::string>{"cam-a", "cam-b"}));
  EXPECT_EQ(pending[1].duration_ms, 300u);
  EXPECT_EQ(history[2].data.video, pending);
  EXPECT_TRUE(history[0].data.video.empty());
  EXPECT_TRUE(history[1].data.video.empty());

  // Marks reach the camera's entry only.
  store::mark_video(history, &pending, kShotId, "cam-a", PoseTracked{90});
  // Without a pending list only the history is marked, which is why cam-b's swing is set in the
  // stored entry below but not in the pending one.
  store::mark_video(history, nullptr, kShotId, "cam-b", SwingAnalyzed{});
  // No clip came from cam-c, so this mark has no entry to land on and must not fall on another
  // camera's.
  store::mark_video(history, &pending, kShotId, "cam-c", SwingAnalyzed{});
  EXPECT_TRUE(pending[0].pose);
  EXPECT_EQ(pending[0].rotation, 90);
  EXPECT_FALSE(pending[1].swing);
  EXPECT_TRUE(history[2].data.video[0].pose);
  EXPECT_TRUE(history[2].data.video[1].swing);
  EXPECT_FALSE(history[2].data.video[0].swing);

  // An unknown shot id changes nothing in the history.
  const auto before = history;
  // All three kinds of change are tried, a removal included, and the whole history is compared
  // with the copy taken before.
  store::stamp_video(history, nullptr, "nobody", clip("cam-a", 1));
  store::mark_video(history, nullptr, "nobody", "cam-a", SwingAnalyzed{});
  store::stamp_video(history, nullptr, "nobody", std::nullopt);
  EXPECT_EQ(history, before);

  // A removal empties every clip entry, whatever the camera.
  store::stamp_video(history, &pending, kShotId, std::nullopt);
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(history[2].data.video.empty());
}

}  // namespace
