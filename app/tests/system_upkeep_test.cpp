/*
 * Checks two upkeep jobs of the system actor: following a change of clip folder, and falling back
 * to Mode::Full when no card is left that can set the shot type. The Hub fixture builds real state
 * from a settings text and keeps both ends of one bus queue, so a test calls the code directly and
 * then drains what it published. A fake clip store stands in for the disk index, and captured log
 * lines serve as a third output. ShotTypeReset works in two steps: observe() notes a card's
 * status, and check() then acts on it together with the current settings.
 */
#include "brivane/app/actors/system/upkeep.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/bus.hpp"
#include "brivane/config/root.hpp"
#include "brivane/app/clips.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace {

namespace fs = std::filesystem;

using brivane::actors::system::follow_clip_dir;
using brivane::actors::system::same_folder;
using brivane::actors::system::ShotTypeReset;
using brivane::bus::BusMsg;
using brivane::bus::BusPoll;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using brivane::config::BrivaneConfig;
using brivane::records::ActorStatus;
using brivane::state::SessionWriter;
using brivane::state::SystemState;
using skelder::kinds::GolferSelect;
using skelder::kinds::GolferTurn;
using skelder::message::SkpMessage;
using skelder::types::Mode;
using skelder::types::ShotKey;

// Has to equal the actor_id in the settings texts of this file: the fall-back's message is
// compared with it as both sender and cause.
constexpr std::string_view kHub = "00000000000000aa";
constexpr std::string_view kLog = "brivane::actors::system";

// Records every reindex and answers with the keys it was given.
class FakeClipStore : public brivane::clips::ClipStore {
 public:
  // The given keys come back from every reindex, whatever the folder; the default of none plays a
  // move that loses no clips.
  explicit FakeClipStore(std::vector<ShotKey> lost = {}) : lost_(std::move(lost)) {}
  std::vector<ShotKey> load(const fs::path&, std::uint32_t) override { return {}; }
  std::vector<ShotKey> clear() override { return {}; }
  std::vector<ShotKey> reindex(const fs::path& folder, std::uint32_t keep) override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(folder, keep);
    return lost_;
  }
  // Returns a copy made under the lock, so a caller can index into it without holding the mutex.
  std::vector<std::pair<fs::path, std::uint32_t>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ShotKey> lost_;
  std::vector<std::pair<fs::path, std::uint32_t>> calls_;
};

// The hub on a settings file of its own, with the system actor's sender and
// a reader of what it publishes.
class Hub {
 public:
  // The settings text is written first because the state is created from that path. The reader is
  // the queue's original one, so it gets whatever the sender publishes from the start.
  explicit Hub(std::string_view toml) : dir_("brivane-system-upkeep") {
    brivane::testing::write_text(dir_ / "config.toml", toml);
    auto [state, writer] = SystemState::create(dir_ / "config.toml");
    state_ = std::move(state);
    writer_.emplace(std::move(writer));
    auto [tx, rx] = brivane::bus::make_queue(1024);
    // Carries the state's own id, which is how a published message comes to name the hub as its
    // sender.
    sender_.emplace(BusSender("system", tx, nullptr).with_skp_id(state_->brivane_id()));
    rx_.emplace(std::move(rx), nullptr);
  }

  const fs::path& dir() const { return dir_.path(); }
  const std::shared_ptr<SystemState>& state() const { return state_; }
  SessionWriter& writer() { return *writer_; }
  const BusSender& sender() const { return *sender_; }
  std::shared_ptr<const BrivaneConfig> settings() const { return state_->config().snapshot(); }
  // A failed ASSERT here returns only from this helper, not from the calling test, which goes on
  // with the old settings.
  void update(std::function<void(BrivaneConfig&)> change) {
    ASSERT_TRUE(state_->config().update([change = std::move(change)](BrivaneConfig& c) { change(c); }));
  }

  // Drains the queue without waiting, so each call returns just what was published since the one
  // before. A count after a second round therefore covers that round alone.
  std::vector<MsgPtr> published() {
    std::vector<MsgPtr> out;
    for (BusPoll p = rx_->poll(); p.is_msg(); p = rx_->poll()) out.push_back(p.msg);
    return out;
  }

  // Changes the mode through the writer and puts nothing on the bus, so messages counted
  // afterwards come from the code under test.
  void set_mode(Mode mode) {
    GolferSelect s;
    s.ref = "t";
    s.mode = mode;
    writer_->change("test", s);
    ASSERT_EQ(writer_->turn().mode, mode);
  }

 private:
  // Declared first and so destroyed last, after the state and the writer that were built on its
  // config.toml.
  brivane::testing::TempDir dir_;
  std::shared_ptr<SystemState> state_;
  // Optional, like the two below, because it can only be built in the constructor's body, once the
  // settings file exists.
  std::optional<SessionWriter> writer_;
  std::optional<BusSender> sender_;
  std::optional<BusReceiver> rx_;
};

BusMsg card_status(std::string_view card, ActorStatus status) {
  return BusMsg::local(card, LocalEvent(LocalEvent::CardStatus{{}, status}));
}

// --- Clip folder ---------------------------------------------------------------------

TEST(SystemUpkeep, FoldersCompareComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The comparison goes by the written parts, not by what they resolve to. Doubled and trailing
  // slashes and an inner "." drop out, but ".." is kept, so "/data/x/../clips" differs from
  // "/data/clips", and a leading "." counts, so "clips" differs from "./clips".
  const Case cases[] = {
      {"/data/clips", "/data/clips", true},   {"/data/clips", "/data//clips", true},
      {"/data/clips", "/data/clips/", true},  {"/data/clips", "/data/./clips", true},
      {"./clips", "./clips", true},           {"/data/clips", "/data/clips2", false},
      {"/data/clips", "/data/x/../clips", false}, {"clips", "./clips", false},
      {"/data/clips", "data/clips", false},
  };
  // Both orders are tried, since the answer must not depend on which folder is named first.
  for (const auto& c : cases) {
    EXPECT_EQ(same_folder(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_folder(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(SystemUpkeep, TheSameClipFolderMovesNothingAndLogsNothing) {
  Hub hub("[skp]\nactor_id = \"00000000000000aa\"\n");
  const fs::path folder = hub.dir() / "clips";
  hub.update([&](BrivaneConfig& c) { c.replay.clip_dir = folder.string(); });
  // Given a lost clip on purpose: a reindex made by mistake would then also show up as a published
  // event.
  auto store = std::make_shared<FakeClipStore>(std::vector<ShotKey>{{"s1", 1}});
  hub.state()->set_clip_store(store);
  brivane::testing::LogCapture log(kLog);

  // The same folder spelled differently, with an extra "." and a trailing slash, so a plain text
  // comparison would take it for a move.
  follow_clip_dir(hub.state(), hub.sender(), hub.dir() / "." / "clips/");
  EXPECT_TRUE(store->calls().empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(hub.published().empty());
}

TEST(SystemUpkeep, AMovedClipFolderReindexesLogsAndAnnouncesTheLostClips) {
  Hub hub("[skp]\nactor_id = \"00000000000000aa\"\n");
  const fs::path previous = hub.dir() / "old";
  const fs::path folder = hub.dir() / "new";
  // A real file in the old folder lets the last check show that the move leaves its content alone.
  fs::create_directories(previous / "s1");
  brivane::testing::write_text(previous / "s1" / "clip.mp4", "x");
  hub.update([&](BrivaneConfig& c) {
    c.replay.clip_dir = "  " + folder.string() + "\t";  // trimmed
    // Differs from the 20 that applies when nothing is set, so the 7 seen by the store must come
    // from the settings.
    c.replay.keep_shots = 7;
  });
  const std::vector<ShotKey> lost = {{"s1", 1}, {"s2", 2}};
  auto store = std::make_shared<FakeClipStore>(lost);
  hub.state()->set_clip_store(store);
  brivane::testing::LogCapture log(kLog);

  follow_clip_dir(hub.state(), hub.sender(), previous);
  ASSERT_EQ(store->calls().size(), 1u);
  EXPECT_EQ(store->calls()[0].first, folder);
  EXPECT_EQ(store->calls()[0].second, 7u);
  // The 2 counts the keys the store returned, not files: the old folder holds a single clip.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info clips: now in " + folder.string() +
                                                  " (2 shot(s) no longer have clips; " + previous.string() +
                                                  " is left as it is)"});
  auto out = hub.published();
  ASSERT_EQ(out.size(), 1u);
  const auto* local = out[0]->as_local();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->card, "system");
  const auto* removed = local->event.get_if<LocalEvent::ShotVideoRemoved>();
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->keys, lost);
  EXPECT_EQ(brivane::testing::read_text(previous / "s1" / "clip.mp4"), "x");
}

TEST(SystemUpkeep, AMoveThatLosesNoClipsIsLoggedButNotAnnounced) {
  Hub hub("[skp]\nactor_id = \"00000000000000aa\"\n");
  auto store = std::make_shared<FakeClipStore>();
  hub.state()->set_clip_store(store);
  brivane::testing::LogCapture log(kLog);

  // No clip folder set: the default one is the folder in effect.
  follow_clip_dir(hub.state(), hub.sender(), hub.dir() / "elsewhere");
  ASSERT_EQ(store->calls().size(), 1u);
  EXPECT_EQ(store->calls()[0].first, brivane::clips::default_clip_dir());
  EXPECT_EQ(store->calls()[0].second, 20u);
  EXPECT_TRUE(log.contains("(0 shot(s) no longer have clips; "));
  // An empty list of lost keys publishes no event at all, rather than an event without keys.
  EXPECT_TRUE(hub.published().empty());
}

// --- Shot type -------------------------------------------------------------------------

constexpr std::string_view kMevoAndGame = R"([skp]
actor_id = "00000000000000aa"

[mevo.0]
name = "Mevo"

[pureplay.0]
name = "Game"
)";

// Here the shot type can be set only while the game card is connected; in the settings above, the
// enabled mevo card is enough by itself.
constexpr std::string_view kGameOnly = R"([skp]
actor_id = "00000000000000aa"

[pureplay.0]
name = "Game"
)";

// observe() returns true only when the set of connected cards changes. Reconnecting already takes
// the card out, so the Disconnected after it changes nothing, and messages other than a card's
// status are ignored.
TEST(SystemUpkeep, ObserveFollowsTheConnectedCards) {
  Hub hub(kGameOnly);
  ShotTypeReset reset(*hub.settings());
  EXPECT_TRUE(reset.observe(card_status("pureplay.0", ActorStatus::Connected)));
  EXPECT_FALSE(reset.observe(card_status("pureplay.0", ActorStatus::Connected)));
  EXPECT_TRUE(reset.observe(card_status("pureplay.0", ActorStatus::Reconnecting)));
  EXPECT_FALSE(reset.observe(card_status("pureplay.0", ActorStatus::Disconnected)));
  EXPECT_FALSE(reset.observe(BusMsg::local("pureplay.0", LocalEvent(LocalEvent::Alert{"x", {}}))));
  EXPECT_FALSE(reset.observe(BusMsg::own(SkpMessage::make("pureplay.0", skelder::kinds::BusSync{}))));
  EXPECT_TRUE(reset.connected().empty());
}

TEST(SystemUpkeep, WithNoCardForTheShotTypeAtStartTheModeStaysAsSaved) {
  Hub hub("[skp]\nactor_id = \"00000000000000aa\"\n");
  hub.set_mode(Mode::Putting);
  // Built with no card able to set the shot type, the reset counts as already done, which is what
  // protects the saved mode from the first check.
  ShotTypeReset reset(*hub.settings());
  EXPECT_TRUE(reset.reset_done());
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_EQ(hub.writer().turn().mode, Mode::Putting);
  EXPECT_TRUE(hub.published().empty());
}

TEST(SystemUpkeep, TurningOffTheLastCardFallsBackToFullOnce) {
  Hub hub(kMevoAndGame);
  hub.set_mode(Mode::Putting);
  // Built while the mevo card is enabled, so the fall-back is armed and the first check finds
  // nothing to do.
  ShotTypeReset reset(*hub.settings());
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_TRUE(hub.published().empty());

  hub.update([](BrivaneConfig& c) {
    c.mevo.at("0").enabled = false;
    c.pureplay.at("0").enabled = false;
  });
  reset.check(hub.state(), hub.writer(), hub.sender());
  auto out = hub.published();
  ASSERT_EQ(out.size(), 1u);
  const auto* skp = out[0]->as_skp();
  ASSERT_NE(skp, nullptr);
  EXPECT_EQ(skp->msg.from, kHub);
  EXPECT_EQ(skp->cause, std::string(kHub));
  ASSERT_NE(skp->msg.body.get_if<GolferTurn>(), nullptr);
  EXPECT_EQ(skp->msg.body.get_if<GolferTurn>()->mode, Mode::Full);
  // The session itself has changed too, not just the announcement on the bus.
  EXPECT_EQ(hub.writer().turn().mode, Mode::Full);

  // Once only: a later putting choice and further settings commands stay.
  hub.set_mode(Mode::Putting);
  reset.check(hub.state(), hub.writer(), hub.sender());
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_TRUE(hub.published().empty());
  EXPECT_EQ(hub.writer().turn().mode, Mode::Putting);

  // A card for the shot type coming back arms the fall-back again.
  hub.update([](BrivaneConfig& c) { c.mevo.at("0").enabled = true; });
  // Arming happens inside check(), so one has to run while the card is enabled; switching it on
  // and off between two checks would go unnoticed.
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_FALSE(reset.reset_done());
  hub.update([](BrivaneConfig& c) { c.mevo.at("0").enabled = false; });
  reset.check(hub.state(), hub.writer(), hub.sender());
  // The mode was still Putting, so there was something to reset. The single message covers both
  // checks, which shows that arming publishes nothing.
  EXPECT_EQ(hub.published().size(), 1u);
  EXPECT_EQ(hub.writer().turn().mode, Mode::Full);
}

TEST(SystemUpkeep, AConnectedCardThatSetsTheShotTypeHoldsTheFallBack) {
  Hub hub(kGameOnly);
  ShotTypeReset reset(*hub.settings());
  ASSERT_TRUE(reset.reset_done());

  ASSERT_TRUE(reset.observe(card_status("pureplay.0", ActorStatus::Connected)));
  // This check arms the fall-back; without it the reset would still count as done when the card
  // disconnects.
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_FALSE(reset.reset_done());
  hub.set_mode(Mode::Chipping);  // the game chose it

  ASSERT_TRUE(reset.observe(card_status("pureplay.0", ActorStatus::Disconnected)));
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_EQ(hub.writer().turn().mode, Mode::Full);
  EXPECT_EQ(hub.published().size(), 1u);
}

TEST(SystemUpkeep, ACardThatDisconnectsWhileAnotherCanSetTheShotTypeChangesNothing) {
  Hub hub(kMevoAndGame);
  ShotTypeReset reset(*hub.settings());
  hub.set_mode(Mode::Putting);
  // The mevo card never reports a status here; being enabled in the settings is enough to keep
  // Putting when the game disconnects.
  ASSERT_TRUE(reset.observe(card_status("pureplay.0", ActorStatus::Connected)));
  reset.check(hub.state(), hub.writer(), hub.sender());
  ASSERT_TRUE(reset.observe(card_status("pureplay.0", ActorStatus::Disconnected)));
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_EQ(hub.writer().turn().mode, Mode::Putting);
  EXPECT_TRUE(hub.published().empty());
}

TEST(SystemUpkeep, ConnectedCardsTurnedOffOrGoneAreForgottenAtTheCheck) {
  Hub hub(kGameOnly);
  ShotTypeReset reset(*hub.settings());
  hub.set_mode(Mode::Putting);
  // observe() accepts a status from any card name. The check then drops camera.0 and mevo.9, which
  // these settings don't contain, and keeps pureplay.0.
  ASSERT_TRUE(reset.observe(card_status("pureplay.0", ActorStatus::Connected)));
  ASSERT_TRUE(reset.observe(card_status("camera.0", ActorStatus::Connected)));
  ASSERT_TRUE(reset.observe(card_status("mevo.9", ActorStatus::Connected)));
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_EQ(reset.connected(), (std::set<std::string, std::less<>>{"pureplay.0"}));
  EXPECT_EQ(hub.writer().turn().mode, Mode::Putting);

  // No Disconnected status follows: the check itself forgets the disabled card and falls back to
  // Full in the same call.
  hub.update([](BrivaneConfig& c) { c.pureplay.at("0").enabled = false; });
  reset.check(hub.state(), hub.writer(), hub.sender());
  EXPECT_TRUE(reset.connected().empty());
  EXPECT_EQ(hub.writer().turn().mode, Mode::Full);
}

}  // namespace
