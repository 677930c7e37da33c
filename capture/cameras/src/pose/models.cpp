/*
 * Manages the body tracking model files and the loaded models: checks files, downloads missing
 * ones, loads them in the background and reports on both. want() records a loading state and
 * starts a load thread, whose result lands in the state map; download() fills the single download
 * slot and starts a thread that works through the missing files. The threads share one Inner with
 * the manager, each part under its own mutex. A generation number, raised by unload(), keeps late
 * load results out, and the cancel flag tells one download from the next. A finished download
 * clears missing and failed states, so the next want() loads again.
 */
#include "brivane/cameras/pose/models.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "brivane/paths.hpp"
#include "skelder/log.hpp"
#include "skelder/thread.hpp"

namespace brivane::cameras::pose {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using harlen::Error;

constexpr std::string_view kLogTarget = "brivane_cameras::pose::models";
constexpr std::string_view kDetector = "yolox-tiny";
// Ages are cut to whole seconds and must exceed this: 599.9 s counts as 599 and is kept, 600 s is
// removed.
constexpr auto kStaleAfter = std::chrono::seconds(599);

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

std::string_view pose_name(PoseModel m) {
  return m == PoseModel::RtmposeS ? "rtmpose-s-halpe26" : "rtmpose-m-halpe26";
}
std::string_view display_name(PoseModel m) { return m == PoseModel::RtmposeS ? "RTMPose-s" : "RTMPose-m"; }
std::string_view word(PoseModel m) { return m == PoseModel::RtmposeS ? "rtmpose-s" : "rtmpose-m"; }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The cache of verified files.
class Official final : public Source {
 public:
  // Reading and checking a whole file is slow, so the verdict is kept per path. It holds only
  // while size, write time and expected checksum are all unchanged; a replaced file or a new table
  // entry causes a fresh check.
  bool verified(const ModelSpec& model_spec, const fs::path& dir) override {
    const auto path = model_spec.path_in(dir);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // A file that cannot be examined counts as not verified, and nothing is cached, so it is
    // noticed once it appears.
    if (ec) return false;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return false;
    // Held during the check itself, so two callers asking about the same file do not both read it;
    // the second waits and finds the verdict.
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(path); it != cache_.end() && it->second.size == size && it->second.time == time &&
                                     it->second.sha256 == model_spec.sha256) {
      return it->second.valid;
    }
    const bool valid = harlen::pose::model::read_verified(model_spec, dir).has_value();
    // Bad verdicts are kept as well, so a damaged file is not read again on each call.
    cache_.insert_or_assign(path, Entry{size, time, model_spec.sha256, valid});
    return valid;
  }

  std::expected<void, Error> fetch(const ModelSpec& model_spec, const fs::path& dir,
                                   const std::function<void(const DownloadProgress&)>& progress,
                                   const CancelFlag& cancel) override {
    auto got = harlen::pose::download::fetch_model(model_spec, dir, progress, cancel);
    if (!got) return std::unexpected(std::move(got.error()));
    return {};
  }

 private:
  struct Entry {
    std::uintmax_t size;
    fs::file_time_type time;
    std::string sha256;
    bool valid;
  };
  std::mutex mutex_;
  std::map<fs::path, Entry> cache_;
};

}  // namespace

// --- Free functions ------------------------------------------------------------------

std::shared_ptr<Source> official_source() { return std::make_shared<Official>(); }

fs::path default_dir() { return paths::hub_data_dir() / "models"; }

// Gives a table in every case. When no addresses could be read, the second value says why, and
// run_download() puts that reason into its failure message.
AddressedTable table_for(const fs::path& dir) {
  const auto file = dir / kAddressesFile;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    return {harlen::pose::model::table_with({}), fmt::format("there was no addresses file {}", file.string())};
  }
  auto read = harlen::pose::model::read_addresses(file);
  if (!read) {
    logger()->warn("body tracking: the model addresses are not usable, nothing can be downloaded: {}",
                   read.error().message());
    return {harlen::pose::model::table_with({}),
            fmt::format("the addresses file was not usable ({})", read.error().message())};
  }
  return {harlen::pose::model::table_with(*read), std::nullopt};
}

// The pose model comes first and the detector second, and pose_config() relies on that order. The
// table must have an entry for both names, since the lookups are dereferenced directly.
std::vector<ModelSpec> model_specs(PoseModel model, const std::vector<ModelSpec>& table) {
  return {*harlen::pose::model::find_in(table, pose_name(model)), *harlen::pose::model::find_in(table, kDetector)};
}

PoseConfig pose_config(PoseModel model, std::uint32_t detect_every, const std::vector<ModelSpec>& table) {
  auto two = model_specs(model, table);
  PoseConfig c;
  c.pose_model = std::move(two[0]);
  c.detector_model = std::move(two[1]);
  // Zero is raised to 1, so the interval is at least one.
  c.detect_every = detect_every == 0 ? 1 : detect_every;
  return c;
}

std::string label(std::string_view name) {
  if (name == "yolox-tiny") return "YOLOX-Tiny person detector";
  if (name == "yolox-nano") return "YOLOX-Nano person detector";
  if (name == "rtmpose-m-halpe26") return "RTMPose-m pose model";
  if (name == "rtmpose-s-halpe26") return "RTMPose-s pose model";
  return std::string(name);
}

std::string host(std::string_view url) {
  const auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

// --- Shared state ---------------------------------------------------------------------

// How long the manager's end waits for its load and download threads.
constexpr auto kThreadsEndWait = std::chrono::seconds(5);

// Held by shared pointer by the manager and by each thread it starts, so it outlives a manager
// that stops waiting. The folder, source, table and loader are set in the constructor and then
// read without a lock.
struct Models::Inner {
  struct File {
    ModelSpec model_spec;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  struct Running {
    std::vector<File> files;
    // Stops the download and also identifies it: mine() compares this pointer, not the value
    // behind it.
    CancelFlag cancel;
    // Index into files, which has the same order as the list the download thread works through.
    std::size_t current = 0;
    PoseModel model = PoseModel::RtmposeM;
  };
  struct Slot {
    std::optional<Running> running;
    // The last failure and the model it belongs to. It stays until the next download attempt or
    // cancel.
    std::optional<std::pair<PoseModel, std::string>> error;
  };

  fs::path dir;
  std::shared_ptr<Source> source;
  std::vector<ModelSpec> table;
  std::optional<std::string> unaddressed;  // why the addresses file gave none
  Loader loader;

  mutable std::mutex states_mutex;
  std::map<PoseModel, ModelState> states;
  // Lets one load run at a time. It is separate from states_mutex so that state() does not wait
  // for a load.
  std::mutex load_lock;
  // Raised by each unload. A load notes the value at its start, and its result counts only while
  // the value is the same.
  std::atomic<std::uint64_t> generation{0};
  mutable std::mutex slot_mutex;
  Slot slot;
  // The load and download threads still running; the manager's end waits
  // for them, so none outlives the program's own objects.
  std::mutex threads_mutex;
  std::condition_variable threads_done;
  int threads = 0;

  // Counts a thread from before it is started until its body returns.
  class ThreadMark {
   public:
    explicit ThreadMark(Inner& in) : in_(&in) {
      std::lock_guard lock(in_->threads_mutex);
      ++in_->threads;
    }
    // The moved-from mark is left null, so moving it into the thread's closure does not lower the
    // count twice.
    ThreadMark(ThreadMark&& other) noexcept : in_(std::exchange(other.in_, nullptr)) {}
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;
    ThreadMark& operator=(ThreadMark&&) = delete;
    ~ThreadMark() {
      if (in_ == nullptr) return;
      std::lock_guard lock(in_->threads_mutex);
      --in_->threads;
      in_->threads_done.notify_all();
    }

   private:
    Inner* in_;
  };

  // Replaces the entry unless an unload came after `expected` was noted.
  void set(PoseModel model, ModelState state, std::optional<std::uint64_t> expected) {
    std::lock_guard lock(states_mutex);
    // unload() raises the number under this same mutex, so it cannot slip in between check and
    // write. A load that noted 3 is dropped once the number is 4. Without an expected value the
    // entry is written regardless.
    if (expected && generation.load() != *expected) return;
    states.insert_or_assign(model, std::move(state));
  }

  bool both_verified(PoseModel model) {
    for (const auto& s : model_specs(model, table)) {
      if (!source->verified(s, dir)) return false;
    }
    return true;
  }

  void run_load(PoseModel model, std::uint64_t started_at) {
    std::lock_guard hold(load_lock);
    // An unload may have come while this thread waited for its turn; the load is then skipped
    // before any costly work.
    if (generation.load() != started_at) return;
    // Stays missing unless both files verify; the loader is not called otherwise.
    ModelState outcome = ModelState::missing();
    if (both_verified(model)) {
      const auto start = Clock::now();
      auto loaded = loader(dir, pose::pose_config(model, 1, table));
      if (loaded) {
        outcome = ModelState::loaded(std::make_shared<Shared>(std::move(*loaded)));
        logger()->info("body tracking: {} loaded in {} ms", display_name(model),
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      } else {
        outcome = ModelState::failed(loaded.error().message());
      }
    }
    if (outcome.kind != ModelState::Kind::Ready) {
      // An outdated result is not worth a log line. set() checks again, because an unload can
      // still come after this point.
      if (generation.load() != started_at) return;
      if (outcome.kind == ModelState::Kind::Missing) {
        logger()->info(
            "body tracking: {} is not downloaded yet (models folder {}); it is downloaded once the download is "
            "confirmed in the UI",
            display_name(model), dir.string());
      } else {
        logger()->warn("body tracking: {} could not be loaded: {}", display_name(model), outcome.error);
      }
    }
    set(model, std::move(outcome), started_at);
  }

  // Clears leftovers of interrupted downloads of this model. Age is what separates them from a
  // part that may still be being written, for instance by a canceled download that has not ended
  // yet.
  void remove_stale_parts(const ModelSpec& model_spec) {
    const std::string prefix = model_spec.file_name() + ".part-";
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto& path = it->path();
      if (!path.filename().string().starts_with(prefix)) continue;
      std::error_code tec;
      const auto time = fs::last_write_time(path, tec);
      // A file with an unreadable time or one in the future has no usable age, so it is kept.
      if (tec || time > now) continue;
      if (std::chrono::duration_cast<std::chrono::seconds>(now - time) <= kStaleAfter) continue;
      std::error_code rec;
      if (fs::remove(path, rec)) {
        // When the file is already gone, remove() gives false without an error, and neither branch
        // logs.
        logger()->info("body tracking: deleted an unfinished download, {}", path.string());
      } else if (rec) {
        logger()->debug("body tracking: {} not deleted: {}", path.string(), rec.message());
      }
    }
  }

  // True while the slot still holds this download's flag.
  static bool mine(const Slot& s, const CancelFlag& cancel) { return s.running && s.running->cancel == cancel; }

  // Body of the download thread. It stops at the first failure and touches the slot only while the
  // slot is still its own, since a cancel may have emptied it and a new download may have filled
  // it.
  void run_download(std::vector<ModelSpec> missing, CancelFlag cancel, PoseModel model) {
    const auto start = Clock::now();
    std::optional<Error> failure;
    for (std::size_t n = 0; n < missing.size(); ++n) {
      const auto& model_spec = missing[n];
      remove_stale_parts(model_spec);
      {
        std::lock_guard lock(slot_mutex);
        if (mine(slot, cancel)) slot.running->current = n;
      }
      // An entry the addresses file names no address for cannot be
      // downloaded: the failure says where the addresses come from.
      if (model_spec.url.empty()) {
        failure = Error::model(
            model_spec.name,
            unaddressed ? fmt::format("no download address: {} when the hub started (it is read at start-up)",
                                      *unaddressed)
                        : fmt::format("no download address: the addresses file {} gives none for it",
                                      (dir / kAddressesFile).string()));
        break;
      }
      logger()->info("body tracking: downloading {} ({:.1f} MB) from {}", model_spec.name,
                     static_cast<double>(model_spec.size) / 1'000'000.0, model_spec.url);
      const auto file_start = Clock::now();
      auto fetched = source->fetch(
          model_spec, dir,
          [this, &cancel, n](const DownloadProgress& p) {
            // The callback takes slot_mutex itself, so fetch() must be called without holding it.
            std::lock_guard lock(slot_mutex);
            if (!mine(slot, cancel)) return;
            auto& f = slot.running->files[n];
            f.done = p.done;
            // Keeps the total from falling below what has arrived: with 120 done, no reported
            // total and 100 expected, it becomes 120.
            f.total = std::max(p.done, p.total.value_or(f.total));
          },
          cancel);
      if (!fetched) {
        failure = std::move(fetched.error());
        break;
      }
      logger()->info("body tracking: {} downloaded in {:.1f} s to {} (sha256 {})", model_spec.name,
                     seconds_since(file_start), model_spec.path_in(dir).string(), model_spec.sha256);
    }
    // Either sign is enough, so a cancel that arrives after the last file has finished still
    // counts as one.
    const bool canceled =
        cancel->load() || (failure && failure->kind() == Error::Kind::DownloadCanceled);
    std::unique_lock lock(slot_mutex);
    // Noted before the slot is cleared, because the error below may be stored only by the download
    // that owned the slot.
    const bool own = mine(slot, cancel);
    if (own) slot.running.reset();
    if (canceled) {
      logger()->debug("body tracking: the canceled download stopped");
    } else if (!failure) {
      logger()->info("body tracking: {} downloaded in {:.1f} s", display_name(model), seconds_since(start));
      // Released first, so slot_mutex and states_mutex are not held together.
      lock.unlock();
      std::lock_guard states_lock(states_mutex);
      // Clears these states for both models, since they share the detector file. Loading and ready
      // entries stay.
      std::erase_if(states, [](const auto& e) {
        return e.second.kind == ModelState::Kind::Missing || e.second.kind == ModelState::Kind::Failed;
      });
    } else {
      logger()->warn("body tracking: the model download failed: {}", failure->message());
      if (own) slot.error = std::pair{model, failure->message()};
    }
  }
};

// --- Models ----------------------------------------------------------------------------

Models::Models(fs::path dir, std::shared_ptr<Source> source, std::optional<std::vector<ModelSpec>> table,
               Loader loader)
    : inner_(std::make_shared<Inner>()) {
  if (table) {
    inner_->table = std::move(*table);
  } else {
    // Must run before dir is moved away below.
    auto addressed = table_for(dir);
    inner_->table = std::move(addressed.entries);
    inner_->unaddressed = std::move(addressed.unaddressed);
  }
  inner_->dir = std::move(dir);
  inner_->source = std::move(source);
  // An empty loader selects the runtime's own.
  inner_->loader = loader ? std::move(loader) : runtime_loader();
}

Models::~Models() {
  // A running download is canceled; the manager then waits a while for its
  // threads (a model load cannot be interrupted) to end.
  (void)cancel_download();
  std::unique_lock lock(inner_->threads_mutex);
  // Threads still running after the wait are left to finish; they hold Inner themselves, so their
  // state stays valid.
  if (!inner_->threads_done.wait_for(lock, kThreadsEndWait, [this] { return inner_->threads == 0; })) {
    logger()->warn("body tracking: {} model threads still running at the end", inner_->threads);
  }
}

fs::path Models::dir() const { return inner_->dir; }

PoseConfig Models::pose_config(PoseModel model, std::uint32_t detect_every) const {
  return pose::pose_config(model, detect_every, inner_->table);
}

// No value means there is no entry, because the model was not asked for or its entry was cleared.
// That differs from Missing, which is the result of a check.
std::optional<ModelState> Models::state(PoseModel model) const {
  std::lock_guard lock(inner_->states_mutex);
  auto it = inner_->states.find(model);
  if (it == inner_->states.end()) return std::nullopt;
  return it->second;
}

// Returns at once with the known state or with loading, while a thread does the load. A failed
// state is returned as it is, without another try, until unload() or a finished download clears
// it.
ModelState Models::want(PoseModel model) {
  auto& in = *inner_;
  const auto st = state(model);
  const bool was_missing = st && st->kind == ModelState::Kind::Missing;
  // Checked before taking states_mutex, as it may read whole files. A missing state gives way to a
  // new load as soon as both files verify, even if they were put there by hand.
  if (was_missing && !in.both_verified(model)) return ModelState::missing();
  std::uint64_t noted = 0;
  {
    std::lock_guard lock(in.states_mutex);
    std::erase_if(in.states, [model](const auto& e) {
      // A use count of 1 means only this map holds the model, so switching models frees the old
      // one unless something still uses it.
      return e.first != model && e.second.kind == ModelState::Kind::Ready && e.second.ready.use_count() == 1;
    });
    auto it = in.states.find(model);
    // Another caller may have started the load since the first look; its entry is returned, so
    // only one thread is started.
    if (it != in.states.end() && !(it->second.kind == ModelState::Kind::Missing && was_missing)) return it->second;
    in.states.insert_or_assign(model, ModelState::loading());
    // Noted under the same lock as the loading entry, so any later unload makes this load
    // outdated.
    noted = in.generation.load();
  }
  auto inner = inner_;
  auto started = skelder::thread::spawn(fmt::format("pose-models:{}", word(model)),
                                        [inner, model, noted, mark = Inner::ThreadMark(in)] {
                                          inner->run_load(model, noted);
                                        });
  if (started) {
    started->detach();
  } else {
    in.set(model, ModelState::failed("no thread to load the models: " + started.error().message()), std::nullopt);
  }
  // A quick load may already have its result here; if an unload removed the entry, loading is
  // reported.
  return state(model).value_or(ModelState::loading());
}

records::BodyTrackingModels Models::files(PoseModel model) const {
  auto& in = *inner_;
  records::BodyTrackingModels out;
  out.model = model;
  out.dir = in.dir.string();
  for (const auto& s : model_specs(model, in.table)) {
    // Done before slot_mutex is taken, because verifying may read whole files and would hold up
    // the progress callback.
    out.files.push_back({s.file_name(), label(s.name), host(s.url), s.size, in.source->verified(s, in.dir)});
  }
  std::optional<std::string> error;
  {
    std::lock_guard lock(in.slot_mutex);
    // There is one slot for both models, so a running download shows here even when it was started
    // for the other one.
    if (const auto& r = in.slot.running) {
      records::ModelDownload d;
      d.current = r->current;
      for (const auto& f : r->files) {
        d.files.push_back({f.model_spec.file_name(), label(f.model_spec.name), host(f.model_spec.url), f.done, f.total});
        d.done += f.done;
        d.total += f.total;
      }
      out.download = std::move(d);
    }
    if (in.slot.error && in.slot.error->first == model) error = in.slot.error->second;
  }
  const bool all_present = std::all_of(out.files.begin(), out.files.end(), [](const auto& f) { return f.present; });
  // A running download outranks the rest. A stored error counts only while a file is absent, so
  // files that arrive by other means turn the state to ready.
  if (out.download) {
    out.state = records::ModelFilesState::Downloading;
  } else if (!all_present) {
    out.state = error ? records::ModelFilesState::Failed : records::ModelFilesState::Missing;
  } else {
    out.state = records::ModelFilesState::Ready;
  }
  if (out.state == records::ModelFilesState::Failed) out.error = std::move(error);
  return out;
}

DownloadStart Models::download(PoseModel model) {
  auto& in = *inner_;
  std::vector<ModelSpec> missing;
  // Files are checked before the lock; only those that fail are fetched, so a detector already
  // present is not downloaded again.
  for (auto& s : model_specs(model, in.table)) {
    if (!in.source->verified(s, in.dir)) missing.push_back(std::move(s));
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(in.slot_mutex);
    // Looking and filling happen under one lock, so of two simultaneous calls only one gets the
    // slot.
    if (in.slot.running) return DownloadStart::AlreadyRunning;
    in.slot.error.reset();
    if (missing.empty()) return DownloadStart::NothingToDo;
    Inner::Running r;
    // Starts from the size in the table, so progress has a total before the first report arrives.
    for (const auto& s : missing) r.files.push_back({s, 0, s.size});
    r.cancel = cancel;
    r.model = model;
    in.slot.running = std::move(r);
  }
  auto inner = inner_;
  auto started = skelder::thread::spawn("pose-download", [inner, missing, cancel, model,
                                                          mark = Inner::ThreadMark(in)]() mutable {
    inner->run_download(std::move(missing), cancel, model);
  });
  if (started) {
    started->detach();
  } else {
    std::lock_guard lock(in.slot_mutex);
    in.slot.running.reset();
    // A thread that could not start is reported here, where files() picks it up.
    in.slot.error = std::pair{model, "no thread for the download: " + started.error().message()};
  }
  return DownloadStart::Started;
}

// Empties the slot at once, without waiting for the thread, so a new download can begin while the
// old one winds down. A stored error is cleared even when nothing runs, and the result is then
// false.
bool Models::cancel_download() {
  auto& in = *inner_;
  std::lock_guard lock(in.slot_mutex);
  in.slot.error.reset();
  if (!in.slot.running) return false;
  auto running = std::move(*in.slot.running);
  in.slot.running.reset();
  running.cancel->store(true);
  logger()->info("body tracking: download of {} canceled", display_name(running.model));
  return true;
}

bool Models::downloading() const {
  std::lock_guard lock(inner_->slot_mutex);
  return inner_->slot.running.has_value();
}

// Forgets all states. Models held elsewhere live on until their holders let go, and loads under
// way finish but their results are dropped.
void Models::unload() {
  auto& in = *inner_;
  std::lock_guard lock(in.states_mutex);
  in.generation.fetch_add(1);
  const bool any = std::any_of(in.states.begin(), in.states.end(),
                               [](const auto& e) { return e.second.kind != ModelState::Kind::Missing; });
  if (any) logger()->info("body tracking: models let go");
  in.states.clear();
}

}  // namespace brivane::cameras::pose
