/*
 * Drives the model manager through loading, downloading, canceling and unloading without network
 * access or real networks. A fake source decides which files exist and when a fetch ends, and a
 * script steers the loader behind it. A want starts a load in the background, which checks the
 * files before it reaches the loader; a download fetches the absent files one after another. Since
 * this work runs on other threads, the tests hold a step, look at the state in between, release it
 * and then wait for the result. The last tests cover the official source's hash cache and
 * concurrent forks.
 */
#include "brivane/cameras/pose/models.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "pose_fakes.hpp"

namespace {

using namespace brivane::cameras::pose;
using brivane::records::ModelFilesState;
using brivane::testing::LogCapture;
using brivane::testing::TempDir;
using brivane::cameras::testing::eventually;
using brivane::cameras::testing::Script;
using brivane::cameras::testing::script_loader;
using brivane::cameras::testing::test_table;
using harlen::Error;
using Kind = ModelState::Kind;

constexpr std::string_view kTarget = "brivane_cameras::pose::models";

// Files by name that are there or not; fetches that wait until the test
// lets them end, with the outcome it chose.
class FakeSource final : public Source {
 public:
  // Waits before taking m_, so the test can still call set_present or finish while a check is
  // held.
  bool verified(const ModelSpec& model_spec, const std::filesystem::path&) override {
    while (hold_checks.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard l(m_);
    return present_.contains(model_spec.name);
  }
  // Plays one download: it reports zero bytes, records the name, then blocks until finish gives an
  // outcome or the cancel flag is set. Only success makes the file present and reports the full
  // size.
  std::expected<void, Error> fetch(const ModelSpec& model_spec, const std::filesystem::path&,
                                   const std::function<void(const DownloadProgress&)>& progress,
                                   const CancelFlag& cancel) override {
    // Reported before the name is recorded, so once wait_fetching sees a fetch, its first progress
    // call has already returned.
    progress({model_spec.size, 0});
    std::unique_lock l(m_);
    fetching_.push_back(model_spec.name);
    cv_.notify_all();
    // A cancel is a flag, not a notification: look again now and then.
    while (!outcomes_.contains(model_spec.name) && !cancel->load()) cv_.wait_for(l, std::chrono::milliseconds(5));
    // Must come before the lookup below: after a cancel there may be no outcome, and at() would
    // throw. It also lets a cancel win over an outcome set at the same moment.
    if (cancel->load()) return std::unexpected(Error::download_canceled());
    auto outcome = outcomes_.at(model_spec.name);
    if (!outcome) return std::unexpected(Error::download(model_spec.url, "The requested URL returned error: 404"));
    present_.insert(model_spec.name);
    // The callback runs without m_, so it may lead back into this source without a deadlock.
    l.unlock();
    progress({model_spec.size, model_spec.size});
    return {};
  }

  void set_present(std::string name) {
    std::lock_guard l(m_);
    present_.insert(std::move(name));
  }
  // The outcome is stored, not consumed: it may be set before the fetch starts, and a later fetch
  // of the same name ends at once with it unless another call replaces it.
  void finish(std::string name, bool ok) {
    std::lock_guard l(m_);
    outcomes_.insert_or_assign(std::move(name), ok);
    cv_.notify_all();
  }
  // Counts fetches started so far, not those still running, so waiting for 2 means that the second
  // file has begun. Gives false after ten seconds.
  bool wait_fetching(std::size_t n) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return fetching_.size() >= n; });
  }
  // While set, every check waits (so a load thread cannot finish early).
  std::atomic<bool> hold_checks{false};

  // Returns a copy made under the lock, as a fetch may append to the list at the same time.
  std::vector<std::string> fetched() const {
    std::lock_guard l(m_);
    return fetching_;
  }

 private:
  // Guards the three containers below; hold_checks is atomic and stays outside it.
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::set<std::string> present_;
  std::map<std::string, bool> outcomes_;
  // Names in the order their fetches began. Entries are never removed, and a repeated fetch adds
  // its name again.
  std::vector<std::string> fetching_;
};

// The order of the members matters: models is built from the three above it and, being last, is
// destroyed first, while the folder still exists.
struct PoseModelsRig {
  TempDir dir{"pose-models"};
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  Models models{dir.path(), source, test_table(), script_loader(script)};

  void all_present() {
    for (auto n : {"rtmpose-m-halpe26", "rtmpose-s-halpe26", "yolox-tiny"}) source->set_present(n);
  }
  // True once the choice has an entry that is no longer loading, which includes Missing and
  // Failed. Without an entry it keeps waiting, so a want must come first.
  bool settled(PoseModel m) {
    return eventually([&] {
      auto s = models.state(m);
      return s && s->kind != Kind::Loading;
    });
  }
};

TEST(ModelManagerTable, SpecsLabelsHostsAndFolder) {
  const auto table = test_table();
  const auto m = model_specs(PoseModel::RtmposeM, table);
  // The pose network comes first and the detector second; the later tests index files[0] and
  // files[1] by this order.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, "rtmpose-m-halpe26");
  EXPECT_EQ(m[1].name, "yolox-tiny");
  EXPECT_EQ(model_specs(PoseModel::RtmposeS, table)[0].name, "rtmpose-s-halpe26");
  const auto c = pose_config(PoseModel::RtmposeS, 0, table);
  EXPECT_EQ(c.detect_every, 1u);
  EXPECT_EQ(c.detector_model.name, "yolox-tiny");
  EXPECT_FLOAT_EQ(c.match_iou, 0.3f);
  EXPECT_EQ(label("yolox-tiny"), "YOLOX-Tiny person detector");
  EXPECT_EQ(label("rtmpose-s-halpe26"), "RTMPose-s pose model");
  // A name without a label comes back unchanged.
  EXPECT_EQ(label("other"), "other");
  // The port stays with the host, while the scheme and the path are cut off. The next two cases
  // lack a path or a scheme.
  EXPECT_EQ(host("https://a.example:8443/x/y.zip"), "a.example:8443");
  EXPECT_EQ(host("https://a.example"), "a.example");
  EXPECT_EQ(host("a.example/x"), "a.example");
  EXPECT_EQ(default_dir().filename(), "models");
  EXPECT_EQ(default_dir().parent_path().filename(), "brivane");
}

TEST(ModelManager, AFirstWantLoadsAndFindsTheFilesMissingWithoutTheNetwork) {
  PoseModelsRig rig;
  LogCapture log(kTarget);
  // Keeps the background check from ending before the result of want is compared, which makes
  // Loading certain.
  rig.source->hold_checks = true;
  EXPECT_EQ(rig.models.want(PoseModel::RtmposeM).kind, Kind::Loading);
  rig.source->hold_checks = false;
  ASSERT_TRUE(rig.settled(PoseModel::RtmposeM));
  EXPECT_EQ(rig.models.state(PoseModel::RtmposeM)->kind, Kind::Missing);
  EXPECT_TRUE(log.contains("body tracking: RTMPose-m is not downloaded yet (models folder " +
                           rig.dir.path().string() + ")"));
  // Missing is not final: each want may look at the files again, but while they are absent the
  // answer stays Missing and the loader is not reached.
  EXPECT_EQ(rig.models.want(PoseModel::RtmposeM).kind, Kind::Missing);
  EXPECT_EQ(rig.script->loads.load(), 0);
  EXPECT_TRUE(rig.source->fetched().empty());
  const auto f = rig.models.files(PoseModel::RtmposeM);
  EXPECT_EQ(f.state, ModelFilesState::Missing);
  EXPECT_FALSE(f.error);

  // The files arrive: the next want loads them.
  rig.all_present();
  // Now the file checks succeed, so the loader is the step to hold for a certain Loading.
  rig.script->hold_load = true;
  EXPECT_EQ(rig.models.want(PoseModel::RtmposeM).kind, Kind::Loading);
  rig.script->hold_load = false;
  ASSERT_TRUE(rig.settled(PoseModel::RtmposeM));
  auto ready = rig.models.want(PoseModel::RtmposeM);
  ASSERT_EQ(ready.kind, Kind::Ready);
  EXPECT_TRUE(ready.ready->fork());
  EXPECT_EQ(rig.models.files(PoseModel::RtmposeM).state, ModelFilesState::Ready);
}

TEST(ModelManager, AFailedLoadStaysUntilUnloadAndUnloadDropsALoadInFlight) {
  PoseModelsRig rig;
  rig.all_present();
  rig.script->fail_load = true;
  LogCapture log(kTarget);
  rig.models.want(PoseModel::RtmposeS);
  ASSERT_TRUE(rig.settled(PoseModel::RtmposeS));
  auto failed = rig.models.want(PoseModel::RtmposeS);
  EXPECT_EQ(failed.kind, Kind::Failed);
  EXPECT_EQ(failed.error, "model `rtmpose-s-halpe26`: invalid network");
  EXPECT_TRUE(log.contains("warning body tracking: RTMPose-s could not be loaded: model `rtmpose-s-halpe26`"));
  EXPECT_EQ(rig.script->loads.load(), 1) << "want does not retry a failure";

  // Unload forgets the failure, which is what allows the next want to try again.
  rig.models.unload();
  EXPECT_FALSE(rig.models.state(PoseModel::RtmposeS));
  rig.script->fail_load = false;
  rig.script->hold_load = true;
  rig.models.want(PoseModel::RtmposeS);
  // The count was 1 after the failed load, so 2 shows that the new load is inside the loader when
  // unload drops it.
  ASSERT_TRUE(eventually([&] { return rig.script->loads.load() == 2; }));
  rig.models.unload();
  rig.script->hold_load = false;
  // A dropped load leaves no sign to wait for, so the thread just gets some time in which a wrong
  // publish would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(rig.models.state(PoseModel::RtmposeS)) << "the dropped load publishes nothing";
  rig.script->hold_load = true;
  EXPECT_EQ(rig.models.want(PoseModel::RtmposeS).kind, Kind::Loading);
  rig.script->hold_load = false;
  ASSERT_TRUE(rig.settled(PoseModel::RtmposeS));
  EXPECT_EQ(rig.models.state(PoseModel::RtmposeS)->kind, Kind::Ready);
  // Three loads: the failed one, the dropped one and the one that became ready.
  EXPECT_EQ(rig.script->loads.load(), 3);
}

TEST(ModelManager, AnotherChoiceFreesReadyNetworksOnlyWhenNobodyHoldsThem) {
  PoseModelsRig rig;
  rig.all_present();
  rig.models.want(PoseModel::RtmposeM);
  ASSERT_TRUE(rig.settled(PoseModel::RtmposeM));
  // The returned state shares the loaded networks, so this variable stands in for a worker that is
  // using them.
  auto held = rig.models.want(PoseModel::RtmposeM);
  ASSERT_EQ(held.kind, Kind::Ready);
  rig.models.want(PoseModel::RtmposeS);
  EXPECT_TRUE(rig.models.state(PoseModel::RtmposeM)) << "a worker still uses it";
  // Overwriting the state lets go of the networks, but that alone does not remove the entry.
  held = ModelState::missing();
  ASSERT_TRUE(rig.settled(PoseModel::RtmposeS));
  // Unused networks of the other choice are freed during a want, so one more is needed after the
  // release.
  rig.models.want(PoseModel::RtmposeS);
  EXPECT_FALSE(rig.models.state(PoseModel::RtmposeM));
}

TEST(ModelManager, DownloadStartsOnceReportsProgressAndLeavesTheFilesReady) {
  PoseModelsRig rig;
  // Leaves a Missing entry behind, so the test can later see that the finished download removes
  // it.
  rig.models.want(PoseModel::RtmposeM);
  ASSERT_TRUE(rig.settled(PoseModel::RtmposeM));
  ASSERT_EQ(rig.models.download(PoseModel::RtmposeM), DownloadStart::Started);
  ASSERT_TRUE(rig.source->wait_fetching(1));
  // One download runs at a time across both choices, and both report Downloading meanwhile.
  EXPECT_EQ(rig.models.download(PoseModel::RtmposeS), DownloadStart::AlreadyRunning);
  EXPECT_TRUE(rig.models.downloading());
  for (auto m : {PoseModel::RtmposeM, PoseModel::RtmposeS}) {
    EXPECT_EQ(rig.models.files(m).state, ModelFilesState::Downloading);
  }
  auto f = rig.models.files(PoseModel::RtmposeM);
  ASSERT_TRUE(f.download);
  ASSERT_EQ(f.download->files.size(), 2u);
  EXPECT_EQ(f.download->files[0].name, "rtmpose-m-halpe26.onnx");
  EXPECT_EQ(f.download->files[0].host, "models.test");
  EXPECT_EQ(f.download->current, 0u);
  // The total covers both files from the start, 75,905,106 bytes, although only the first is being
  // fetched.
  EXPECT_EQ(f.download->total, 55'685'444u + 20'219'662u);
  rig.source->finish("rtmpose-m-halpe26", true);
  ASSERT_TRUE(rig.source->wait_fetching(2));
  ASSERT_TRUE(eventually([&] {
    auto d = rig.models.files(PoseModel::RtmposeM).download;
    return d && d->current == 1;
  }));
  f = rig.models.files(PoseModel::RtmposeM);
  EXPECT_EQ(f.download->files[0].done, 55'685'444u);
  // The sum over both files: the first is complete and the second has reported 0, so it equals the
  // size of the first.
  EXPECT_EQ(f.download->done, 55'685'444u);
  rig.source->finish("yolox-tiny", true);
  ASSERT_TRUE(eventually([&] { return !rig.models.downloading(); }));
  // Ready here speaks of the files on disk; no networks are loaded, as the next check shows.
  EXPECT_EQ(rig.models.files(PoseModel::RtmposeM).state, ModelFilesState::Ready);
  EXPECT_FALSE(rig.models.state(PoseModel::RtmposeM)) << "the Missing entry is removed";
  EXPECT_EQ(rig.source->fetched(), (std::vector<std::string>{"rtmpose-m-halpe26", "yolox-tiny"}));
  EXPECT_EQ(rig.models.download(PoseModel::RtmposeM), DownloadStart::NothingToDo);
}

TEST(ModelManager, AFailedDownloadShowsOnlyForItsChoiceUntilTheNextStart) {
  PoseModelsRig rig;
  // With the detector there, the pose network is the only file to fetch, and its outcome decides
  // the whole download.
  rig.source->set_present("yolox-tiny");
  LogCapture log(kTarget);
  ASSERT_EQ(rig.models.download(PoseModel::RtmposeS), DownloadStart::Started);
  ASSERT_TRUE(rig.source->wait_fetching(1));
  rig.source->finish("rtmpose-s-halpe26", false);
  ASSERT_TRUE(eventually([&] { return !rig.models.downloading(); }));
  const auto s = rig.models.files(PoseModel::RtmposeS);
  EXPECT_EQ(s.state, ModelFilesState::Failed);
  EXPECT_EQ(s.error, "downloading `https://models.test/rtmpose-s-halpe26`: The requested URL returned error: 404");
  EXPECT_TRUE(log.contains("warning body tracking: the model download failed: downloading `"));
  // The failure belongs to the choice that was downloaded; the other one just reports its own
  // absent file.
  const auto m = rig.models.files(PoseModel::RtmposeM);
  EXPECT_EQ(m.state, ModelFilesState::Missing);
  EXPECT_FALSE(m.error);

  // Every file of the choice there: nothing to do, and the error is gone.
  rig.source->set_present("rtmpose-s-halpe26");
  // Even a call that starts nothing clears the recorded error.
  EXPECT_EQ(rig.models.download(PoseModel::RtmposeS), DownloadStart::NothingToDo);
  EXPECT_EQ(rig.models.files(PoseModel::RtmposeS).state, ModelFilesState::Ready);
  EXPECT_FALSE(rig.models.files(PoseModel::RtmposeS).error);
}

TEST(ModelManager, ACancelDuringTheSecondFileKeepsTheFirstAndRecordsNothing) {
  PoseModelsRig rig;
  LogCapture log(kTarget);
  ASSERT_EQ(rig.models.download(PoseModel::RtmposeM), DownloadStart::Started);
  ASSERT_TRUE(rig.source->wait_fetching(1));
  rig.source->finish("rtmpose-m-halpe26", true);
  ASSERT_TRUE(rig.source->wait_fetching(2));
  // The cancel shows in files() at once, before the download thread has ended. That thread sees
  // the flag within about 5 ms, which is why its own log line is waited for below.
  EXPECT_TRUE(rig.models.cancel_download());
  const auto f = rig.models.files(PoseModel::RtmposeM);
  EXPECT_EQ(f.state, ModelFilesState::Missing);
  EXPECT_FALSE(f.error);
  EXPECT_FALSE(f.download);
  EXPECT_TRUE(f.files[0].present);
  EXPECT_FALSE(f.files[1].present);
  EXPECT_TRUE(log.contains("info body tracking: download of RTMPose-m canceled"));
  ASSERT_TRUE(eventually([&] { return log.contains("debug body tracking: the canceled download stopped"); }));
  EXPECT_FALSE(log.contains("the model download failed"));
  // Nothing is left to cancel, so the second call gives false.
  EXPECT_FALSE(rig.models.cancel_download());
}

TEST(ModelManager, ADownloadDeletesOnlyItsOwnOldPartialFiles) {
  PoseModelsRig rig;
  namespace fs = std::filesystem;
  const auto now = fs::file_time_type::clock::now();
  // Writes a partial file and sets its time back, so that it looks as old as the case needs.
  auto part = [&](const std::string& name, std::chrono::seconds age) {
    brivane::testing::write_text(rig.dir / name, "x");
    fs::last_write_time(rig.dir / name, now - age);
  };
  // Three cases: ten minutes old and part of this download, so deleted; five minutes old, so kept
  // as it may still be in use; ten minutes old but of the detector, which is present and not
  // fetched, so kept.
  part("rtmpose-m-halpe26.onnx.part-1-0", std::chrono::minutes(10));
  part("rtmpose-m-halpe26.onnx.part-1-1", std::chrono::minutes(5));
  part("yolox-tiny.onnx.part-1-2", std::chrono::minutes(10));
  rig.source->set_present("yolox-tiny");
  LogCapture log(kTarget);
  ASSERT_EQ(rig.models.download(PoseModel::RtmposeM), DownloadStart::Started);
  ASSERT_TRUE(rig.source->wait_fetching(1));
  // The fake source writes no files, so the folder holds just the partial files that survived.
  EXPECT_EQ(brivane::testing::names_in(rig.dir.path()),
            (std::set<std::string>{"rtmpose-m-halpe26.onnx.part-1-1", "yolox-tiny.onnx.part-1-2"}));
  EXPECT_TRUE(log.contains("body tracking: deleted an unfinished download, " +
                           (rig.dir / "rtmpose-m-halpe26.onnx.part-1-0").string()));
  rig.source->finish("rtmpose-m-halpe26", true);
  ASSERT_TRUE(eventually([&] { return !rig.models.downloading(); }));
}

TEST(ModelManagerOfficial, HashesAFileOnceUntilItsSizeOrTimeChanges) {
  TempDir dir("pose-official");
  auto source = official_source();
  ModelSpec model_spec = *harlen::pose::model::find("yolox-nano");
  // Borrows a real table entry for the other fields; name, size and hash are replaced to describe
  // the small file below.
  model_spec.name = "tiny";
  const std::string content = "weights";
  model_spec.size = content.size();
  model_spec.sha256 = harlen::pose::model::sha256_hex({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  EXPECT_FALSE(source->verified(model_spec, dir.path()));
  brivane::testing::write_text(model_spec.path_in(dir.path()), content);
  EXPECT_TRUE(source->verified(model_spec, dir.path()));
  const auto time = std::filesystem::last_write_time(model_spec.path_in(dir.path()));
  // Also seven bytes, but with another hash. With the old time put back, only hashing again could
  // tell the difference.
  brivane::testing::write_text(model_spec.path_in(dir.path()), "WEIGHTS");
  std::filesystem::last_write_time(model_spec.path_in(dir.path()), time);
  EXPECT_TRUE(source->verified(model_spec, dir.path())) << "same size and time: the cache answers";
  // Eight bytes instead of seven: the changed size alone makes the cached answer useless.
  brivane::testing::write_text(model_spec.path_in(dir.path()), "weights!");
  EXPECT_FALSE(source->verified(model_spec, dir.path()));
}

}  // namespace

namespace {

// Loaded networks whose first fork waits until the test lets it end.
class HeldNetworks final : public Networks {
 public:
  // Shared by the test and every fork, so the count runs across all copies.
  struct Gate {
    std::atomic<int> forks{0};
    std::atomic<bool> open{false};
  };
  explicit HeldNetworks(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::expected<std::unique_ptr<Networks>, Error> fork() const override {
    // fetch_add returns the count before the increment, so only the first caller sees 0 and waits;
    // the second sees 1 and passes.
    if (gate_->forks.fetch_add(1) == 0) {
      while (!gate_->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::make_unique<HeldNetworks>(gate_);
  }
  // The test needs only fork, so this and the next method just return errors.
  std::expected<std::unique_ptr<Estimate>, Error> tracker(const PoseConfig&) const override {
    return std::unexpected(Error::invalid_argument("no tracker"));
  }
  std::expected<PoseTrack, Error> analyze_clip(const std::filesystem::path&, const PoseConfig&) const override {
    return std::unexpected(Error::invalid_argument("no analysis"));
  }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(LoadedNetworks, AForkDoesNotWaitForAnotherForkInProgress) {
  auto gate = std::make_shared<HeldNetworks::Gate>();
  const Shared shared(std::make_unique<HeldNetworks>(gate));
  std::thread first([&] { EXPECT_TRUE(shared.fork()); });
  // Makes sure the first fork is already blocked when the second starts; otherwise the two might
  // never overlap.
  ASSERT_TRUE(eventually([&] { return gate->forks.load() == 1; }));
  std::atomic<bool> second_done{false};
  std::thread second([&] {
    EXPECT_TRUE(shared.fork());
    second_done = true;
  });
  // If a fork held a lock that others need, the second would be stuck until the gate opens and
  // this would time out. It is an EXPECT so that a failure still opens the gate and joins both
  // threads.
  EXPECT_TRUE(eventually([&] { return second_done.load(); }, std::chrono::seconds(5)));
  gate->open = true;
  first.join();
  second.join();
}

}  // namespace
