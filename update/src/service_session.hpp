#pragma once
// The update service's session: the state that its one loop owns, the queue
// through which worker tasks post their results to the loop, and the
// steps of the release check, the download and the hand-over.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "glenvare/context.hpp"
#include "glenvare/feed.hpp"
#include "glenvare/service.hpp"

namespace glenvare {

// A one-time signal: set when a worker has ended.
class Signal {
 public:
  void set() {
    std::lock_guard g(m_);
    set_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return set_; });
  }
  bool is_set() {
    std::lock_guard g(m_);
    return set_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

class Session {
 public:
  using Clock = std::chrono::steady_clock;
  using Closure = std::function<void(Session&)>;
  static constexpr std::size_t kUpdates = 8;

  Session(const Root& root, ServiceOptions& options, std::string installed);
  ~Session();

  // From any thread: hands a closure to the loop, waiting while 8 are
  // queued; false when the loop has ended.
  bool post(Closure c);
  // On the loop: runs the closure on the loop at that time.
  void at(Clock::time_point when, Closure c);
  // Starts a worker task; every worker is joined before the session goes.
  void spawn(std::function<void()> work);

  // The service from its input reader to the end (the steps after the
  // session's set-up).
  Status run();

  void handle(const ServiceAction& a);
  void publish();
  void write_line(const std::string& line);

  void discover(bool manual);
  void load_discovery();
  void cancel_check();
  void download();
  void prepare();
  void discard();
  void refuse_quit();
  void commit();

  const Root& root;
  ServiceOptions& opt;
  ServiceStatus s;

  // The release check.
  Manifest target;
  std::string cached_envelope;
  std::optional<Context> check;
  std::int64_t check_id = 0;
  std::string previous;
  std::optional<Clock::time_point> last_manual;
  bool os_noted = false;  // update.log has said which assumed Windows version releases are compared with

  // The download or preparation worker and its result.
  std::optional<Context> transfer_ctx;
  std::shared_ptr<Signal> transfer_done;
  fs::path file;

  // The hand-over.
  std::string quit_token;
  std::chrono::system_clock::time_point deadline;
  bool accept = false;
  File transaction;     // "install.lock" while held
  File service_lock;    // "service.lock", released before the installation

 private:
  void reader();
  void join_workers();
  // Waits for the next piece of work of the loop; false when the input ended.
  bool next(Closure& work);

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Closure> updates_;
  std::optional<ServiceAction> action_;  // handed over by the reader, not yet taken
  bool input_ended_ = false;
  bool done_ = false;
  std::multimap<Clock::time_point, Closure> timers_;  // owned by the loop
  Clock::time_point next_check_;
  std::minstd_rand pick_{std::random_device{}()};
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Worker> workers_;
  std::mutex workers_m_;
  std::thread reader_;
};

// Deletes the root's "download-*.exe" files.
void delete_downloads(const Root& root);

}  // namespace glenvare
