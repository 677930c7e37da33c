// The download of the offered release's package into the install root.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "glenvare/handover.hpp"
#include "glenvare/package.hpp"
#include "service_session.hpp"

namespace glenvare {
namespace {

using Clock = std::chrono::steady_clock;

// Cancels the context when it has not been re-armed for its whole period.
class IdleTimer {
 public:
  IdleTimer(const Context& ctx, std::chrono::milliseconds period)
      : ctx_(ctx), period_(period), until_(Clock::now() + period), thread_([this] { watch(); }) {}
  // The flag is set under the mutex, so the watcher cannot miss it between its test and its wait.
  // The join keeps the members alive until the thread has ended.
  ~IdleTimer() {
    {
      std::lock_guard g(m_);
      stopped_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Only moves the deadline and wakes nobody. With a period of 30 s and a call at 10 s, the
  // watcher wakes at 30 s, finds the deadline at 40 s and sleeps again.
  void rearm() {
    std::lock_guard g(m_);
    until_ = Clock::now() + period_;
  }
  bool fired() {
    std::lock_guard g(m_);
    return fired_;
  }

 private:
  void watch() {
    std::unique_lock g(m_);
    while (!stopped_) {
      if (Clock::now() >= until_) {
        fired_ = true;
        ctx_.cancel();
        return;
      }
      cv_.wait_until(g, until_);
    }
  }

  Context ctx_;
  std::chrono::milliseconds period_;
  std::mutex m_;
  std::condition_variable cv_;
  Clock::time_point until_;
  bool stopped_ = false;
  bool fired_ = false;
  // Declared last because members are initialised in order of declaration, and the thread uses the
  // others as soon as it starts.
  std::thread thread_;
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    auto n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The total size of the files under the folder; a cancelled context ends the
// walk with its error.
Result<std::uint64_t> folder_size(const fs::path& folder, const Context& ctx) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return 0;
  std::uint64_t total = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) return fail(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    if (auto why = ctx.error()) return fail(*why);
    // is_regular_file follows links, so the second test is what keeps a link's target out of the
    // total.
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
    if (ec) return fail(ec.message());
  }
  // A failed increment turns the iterator into the end iterator, so its error is seen here and not
  // inside the loop.
  if (ec) return fail(ec.message());
  return total;
}

void remove_file(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

// Holds the body to the manifest's size at three points: the announced length, the running total
// and the final total. The descriptor stays the caller's to close.
Status transfer(const HttpClient& http, const Context& ctx, int file, const std::function<void(std::int64_t)>& progress,
                const Manifest& m, std::chrono::milliseconds idle, std::chrono::milliseconds progress_every) {
  IdleTimer timer(ctx, idle);
  std::int64_t total = 0;
  auto last_report = Clock::now();
  HttpBody body;
  body.start = [&](std::optional<std::int64_t> length) -> Status {
    if (length && *length != m.DownloadBytes) return fail(kInvalidRelease);
    return {};
  };
  body.piece = [&](std::span<const char> piece) -> Result<bool> {
    if (piece.empty()) return true;
    timer.rearm();
    total += static_cast<std::int64_t>(piece.size());
    // Tested before the write, so the file never outgrows the promise: with 1000 bytes promised
    // and 900 written, a piece of 200 is refused unwritten.
    if (total > m.DownloadBytes) return fail(kInvalidRelease);
    if (!write_all(file, piece.data(), piece.size())) return fail(system_text(errno));
    if (auto now = Clock::now(); now - last_report >= progress_every) {
      last_report = now;
      progress(total);
    }
    return true;
  };
  auto got = get(http, ctx, m.Url, body);
  if (!got) {
    // A stall reaches this point as a cancelled request; the timer tells it from other failures.
    if (timer.fired()) return fail("download stalled");
    return got;
  }
  if (total != m.DownloadBytes) return fail(kInvalidRelease);
  if (::fsync(file) != 0) return fail(system_text(errno));
  return {};
}

// Starts a new operation and leaves the slow work to a spawned task. That task changes the session
// only through post, and each posted step first compares its operation number, so results of an
// older operation change no state.
void Session::download() {
  // A copy, because a check that finishes meanwhile replaces target.
  Manifest m = target;
  ++s.Operation;
  const std::int64_t op = s.Operation;
  Context ctx;
  transfer_ctx = ctx;
  auto finished = std::make_shared<Signal>();
  transfer_done = finished;
  s.Phase = "downloading";
  s.Received = 0;
  publish();

  spawn([this, m, op, ctx, finished] {
    const fs::path path = root / ("download-" + nonce().substr(0, 16) + ".exe");
    // The package is an installer that the hand-over runs: executable by its owner only.
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    const bool created = out >= 0;  // only a file of our own is ever deleted
    auto free = opt.free_space ? opt.free_space() : free_bytes(root);
    // The user's data is copied into the snapshot: the runner prefix's too.
    auto data = folder_size(opt.data.folder, ctx), prefix_data = folder_size(opt.data.runner_folder, ctx);
    // With a package of 100 bytes, 300 expanded, and 50 and 20 bytes of user data, the need is 470
    // plus kStagingReserve. An unknown folder size adds 0 here and fails the download just below.
    std::uint64_t need = static_cast<std::uint64_t>(m.DownloadBytes) + static_cast<std::uint64_t>(m.ExpandedBytes) +
                         kStagingReserve + (data ? *data : 0) + (prefix_data ? *prefix_data : 0);

    std::string phase;  // empty: no failure
    // The unknown values come first because free is dereferenced next. Storage comes before the
    // failed open, so a lack of room is named even when the file could not be created.
    if (!free || !data || !prefix_data) phase = "interrupted";
    else if (*free < need) phase = "storage";
    else if (out < 0) phase = "interrupted";

    if (phase.empty()) {
      auto report = [this, op](std::int64_t received) {
        post([op, received](Session& self) {
          if (self.s.Operation != op) return;
          self.s.Received = received;
          self.publish();
        });
      };
      auto copied = transfer(opt.http, ctx, out, report, m, opt.times.idle, opt.times.progress_every);
      if (!copied) phase = "interrupted";
      // A failing close can report a late write error, so it fails the download, but it does not
      // replace an earlier phase.
      if (::close(out) != 0 && phase.empty()) phase = "interrupted";
      out = -1;
      if (phase.empty()) {
        post([op](Session& self) {
          if (self.s.Operation != op) return;
          self.s.Phase = "verifying";
          self.publish();
        });
        if (!verified(root, ctx.token(), path, m)) phase = "invalidPackage";
      }
    }
    if (out >= 0) ::close(out);
    if (!phase.empty()) {
      if (created) remove_file(path);
      if (phase == "interrupted" && opt.is_offline()) phase = "interruptedOffline";
    }
    const std::int64_t free_now = free ? static_cast<std::int64_t>(*free) : 0;
    const std::int64_t needed = static_cast<std::int64_t>(need);
    // Hands the file over: on success the session's file member takes the path, and a result that
    // is stale or not posted removes it.
    bool posted = post([op, phase, path, free_now, needed, size = m.DownloadBytes](Session& self) {
      if (self.s.Operation != op) {
        remove_file(path);
        return;
      }
      self.transfer_ctx.reset();
      self.s.Free = free_now;
      self.s.Needed = needed;
      if (!phase.empty()) {
        self.s.Phase = phase;
      } else {
        self.file = path;
        self.s.Phase = "ready";
        // Progress reports are spaced out and may stop short of the end, so the full size is set
        // here.
        self.s.Received = size;
      }
      self.publish();
    });
    if (!posted) remove_file(path);
    ctx.cancel();
    finished->set();
  });
}

}  // namespace glenvare
