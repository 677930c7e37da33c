/*
 * Serves a game process over two descriptors: JSON action lines come in, and status lines go out
 * along with bare "accept" and "quit" lines. serve makes the start-up checks and takes the service
 * lock, then run starts the input reader and executes closures one at a time as next hands them
 * out. Workers return their results through post, so that the loop's thread applies them.
 * Operation numbers let handle and late results recognise what has been superseded. An update
 * passes through prepare, the accept line, commit and the quit line; installation starts only
 * after the input has ended and the game has gone.
 */
#include "glenvare/service.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "glenvare/game.hpp"
#include "glenvare/handover.hpp"
#include "glenvare/journal.hpp"
#include "glenvare/package.hpp"
#include "glenvare/recovery.hpp"
#include "glenvare/trust.hpp"
#include "glenvare/version.hpp"
#include "service_session.hpp"

namespace glenvare {
namespace {

using json = nlohmann::json;

void quote(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  auto u = [&](unsigned v) {
    out += "\\u";
    // The highest four bits come first, so 0x2028 gives the digits 2, 0, 2, 8.
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xf];
  };
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == '<' || c == '>' || c == '&') u(c);
    else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 is E2 80 A8 in UTF-8 and U+2029 is E2 80 A9, so the third byte picks the escape.
      u(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      // Together with the loop's own step this passes all three bytes; otherwise the last two
      // would be copied after the escape.
      i += 2;
    } else out += static_cast<char>(c);
  }
  out += '"';
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A pipe may take only part of the bytes, so the rest is offered again until none is left.
// Interrupted calls are repeated; any other error, or a write of zero bytes, gives false with part
// of the text possibly sent.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// How long the runner's Windows side may take to tell the Windows version
// (Wine starts quickly in a prefix that the running game already uses).
constexpr auto kWindowsQuestion = std::chrono::seconds(30);

void remove_file(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

std::string status_line(const ServiceStatus& s) {
  std::string out = "{";
  auto text = [&](const char* name, const std::string& v) {
    // out holds just the opening brace before the first member, so only later members get a comma.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    quote(out, v);
  };
  auto raw = [&](const char* name, const std::string& v) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += v;
  };
  auto flag = [&](const char* name, bool v) { raw(name, v ? "true" : "false"); };
  auto number = [&](const char* name, std::int64_t v) { raw(name, std::to_string(v)); };
  text("acknowledged", s.Acknowledged);
  flag("supported", s.Supported);
  number("revision", s.Revision);
  number("operation", s.Operation);
  text("release", s.Release);
  text("installed", s.Installed);
  text("target", s.Target);
  text("phase", s.Phase);
  text("check", s.Check);
  flag("cached", s.Cached);
  number("received", s.Received);
  number("total", s.Total);
  number("needed", s.Needed);
  number("free", s.Free);
  text("checked", s.Checked);
  text("notes", s.Notes);
  text("updated", s.Updated);
  out += '}';
  return out;
}

// Gives nullopt for malformed JSON, for a top-level value that is neither an object nor null, and
// for a known member of the wrong type. Members that are absent or null keep their defaults, and
// unknown ones are ignored.
std::optional<ServiceAction> decode_action(std::string_view line) {
  auto doc = json::parse(line, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  ServiceAction a;
  if (doc.is_null()) return a;
  if (!doc.is_object()) return std::nullopt;
  // An exact name wins over one that differs only in letter case.
  auto member = [&](const char* name) -> const json* {
    if (auto it = doc.find(name); it != doc.end()) return &*it;
    const json* found = nullptr;
    // If several spellings differ from the name only in case, the first one in the object's key
    // order is taken.
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (lower(it.key()) == lower(name)) found = &it.value();
    return found;
  };
  bool ok = true;
  auto text = [&](const char* name, std::string& out) {
    const json* v = member(name);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_string()) ok = false;
    else out = v->get<std::string>();
  };
  text("Action", a.Action);
  text("Release", a.Release);
  text("Request", a.Request);
  if (const json* v = member("Operation"); v != nullptr && !v->is_null()) {
    // The parser stores non-negative integers as unsigned, so the range is tested before the
    // conversion: 9223372036854775807 is accepted and 9223372036854775808 refused. A number
    // written as 7.0 is a floating-point value and is refused as well.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= INT64_MAX) a.Operation = v->get<std::int64_t>();
    else if (v->is_number_integer() && !v->is_number_unsigned()) a.Operation = v->get<std::int64_t>();
    else ok = false;
  }
  if (!ok) return std::nullopt;
  return a;
}

void delete_downloads(const Root& root) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root.dir, ec)) {
    auto name = e.path().filename().string();
    if (name.starts_with("download-") && name.ends_with(".exe")) remove_file(e.path());
  }
}

// ---- the loop ---------------------------------------------------------------

Session::Session(const Root& r, ServiceOptions& options, std::string installed) : root(r), opt(options) {
  s.Installed = std::move(installed);
}

// done_ has to be set before the joins: it releases a worker waiting in post for room in the queue
// and a reader waiting for its action to be taken. When serve returns before run, or run has
// finished, there is no reader left to join.
Session::~Session() {
  {
    std::lock_guard g(m_);
    done_ = true;
  }
  cv_.notify_all();
  if (check) check->cancel();
  if (transfer_ctx) transfer_ctx->cancel();
  if (reader_.joinable()) reader_.join();
  join_workers();
}

// Meant for workers. The loop is what empties the queue, so a call from the loop while the queue
// is full would wait for itself; handle therefore calls its acknowledgement directly. On false the
// closure is dropped without being run.
bool Session::post(Closure c) {
  std::unique_lock g(m_);
  cv_.wait(g, [&] { return done_ || updates_.size() < kUpdates; });
  if (done_) return false;
  updates_.push_back(std::move(c));
  cv_.notify_all();
  return true;
}

// Needs no lock or wake-up, because next reads timers_ on this same thread before it sleeps again.
void Session::at(Clock::time_point when, Closure c) { timers_.emplace(when, std::move(c)); }

void Session::spawn(std::function<void()> work) {
  std::lock_guard g(workers_m_);
  // Workers that have ended are joined here, so that a long session does not
  // keep their threads.
  std::erase_if(workers_, [](Worker& w) {
    // The flag is set as the thread's last act, so the join that follows hardly waits. A worker
    // still running is kept for a later call or for join_workers.
    if (!w.ended->load()) return false;
    w.thread.join();
    return true;
  });
  // Shared between the thread and its entry, so the flag keeps its address when the vector moves
  // entries.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{std::thread([work = std::move(work), ended] {
                              work();
                              ended->store(true);
                            }),
                            ended});
}

// Callers set done_ first, or a worker blocked in post might never end. The list is swapped out so
// that the joins run without holding workers_m_.
void Session::join_workers() {
  std::vector<Worker> workers;
  {
    std::lock_guard g(workers_m_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
}

// A failed write is ignored on purpose of the sequence: the loop still has to reach the end of
// input and run the installation after the game closes its pipe.
void Session::write_line(const std::string& line) { write_all(opt.output, line + "\n"); }

void Session::publish() {
  ++s.Revision;
  write_line(status_line(s));
}

// Runs on its own thread and passes on one action at a time. An overlong line ends the input
// altogether, whereas a line that does not decode is skipped without an answer.
void Session::reader() {
  std::string buffer;
  char chunk[4096];
  bool eof = false;
  while (true) {
    auto nl = buffer.find('\n');
    std::string line;
    if (nl != std::string::npos) {
      // The limit includes the newline, so the longest accepted line has kMaxActionLine - 1
      // characters before it.
      if (nl + 1 > kMaxActionLine) break;
      line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
    } else if (buffer.size() >= kMaxActionLine) {
      break;  // no room left for the line's end
    } else if (eof) {
      if (buffer.empty()) break;
      // A last line without a newline still counts; the swap empties the buffer, so the next turn
      // ends the loop.
      line.swap(buffer);
    } else {
      auto n = ::read(opt.input, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) eof = true;
      else buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto a = decode_action(line);
    if (!a) continue;
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return done_ || !action_; });
    if (done_) return;
    action_ = std::move(*a);
    cv_.notify_all();
    // Reading goes on only after the loop has taken the action. Thus input_ended_ cannot be set
    // while an action is still waiting.
    cv_.wait(g, [&] { return done_ || !action_; });
    if (done_) return;
  }
  std::lock_guard g(m_);
  input_ended_ = true;
  cv_.notify_all();
}

// Collects every source that has work and picks one at random, so that a busy source cannot keep
// the others from being served. The numbers are 0 for a timer, 1 for a posted result, 2 for an
// action and 3 for the periodic check.
bool Session::next(Closure& work) {
  std::unique_lock g(m_);
  for (;;) {
    auto now = Clock::now();
    std::vector<int> ready;
    if (!updates_.empty()) ready.push_back(1);
    if (action_) ready.push_back(2);
    const bool timer_due = !timers_.empty() && now >= timers_.begin()->first;
    if (timer_due) ready.push_back(0);
    if (now >= next_check_) ready.push_back(3);
    if (!ready.empty()) {
      int which = ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(pick_)];
      if (which == 1) {
        work = std::move(updates_.front());
        updates_.pop_front();
      } else if (which == 2) {
        work = [a = std::move(*action_)](Session& self) { self.handle(a); };
        action_.reset();
      } else if (which == 0) {
        work = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
      } else {
        next_check_ = now + opt.times.check_every;
        work = [](Session& self) {
          (void)atomic_write(self.root / "attempt.utc", utc_seconds(std::chrono::system_clock::now()));
          self.discover(false);
        };
      }
      // Taking an item may have made room for a waiting post or let the reader go on.
      cv_.notify_all();
      return true;
    }
    // Tested only when nothing is ready, so work already queued is done first. Timers that are not
    // yet due and workers still running do not keep the loop alive.
    if (input_ended_) return false;
    // Sleeps until the periodic check or the earliest timer, whichever comes first; posts, actions
    // and the end of input wake it sooner through cv_.
    auto wake = next_check_;
    if (!timers_.empty() && timers_.begin()->first < wake) wake = timers_.begin()->first;
    cv_.wait_until(g, wake);
  }
}

Status Session::run() {
  reader_ = std::thread([this] { reader(); });
  publish();
  // The first check: 15 seconds from now, or 6 hours after the last attempt.
  auto wait = opt.times.first_check;
  if (auto text = read_file(root / "attempt.utc", 4096)) {
    if (auto last = parse_utc(*text); last && *last) {
      // With those times, an attempt 2 hours ago leaves 4 hours. One 10 hours ago gives minus 4
      // hours, which is raised to 15 seconds, and one dated in the future is held to 6 hours.
      // first_check must not exceed check_every, as std::clamp requires.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          **last + opt.times.check_every - std::chrono::system_clock::now());
      wait = std::clamp(left, opt.times.first_check, opt.times.check_every);
    }
  }
  next_check_ = Clock::now() + wait;

  Closure work;
  while (next(work)) work(*this);

  {
    // From here on post refuses results, which frees blocked workers so that they can be joined
    // below.
    std::lock_guard g(m_);
    done_ = true;
  }
  cv_.notify_all();
  if (check) check->cancel();
  if (transfer_ctx) transfer_ctx->cancel();
  reader_.join();
  join_workers();

  // The input ended without an accepted commit, or the quit was refused since: nothing is
  // installed and the package is deleted.
  if (!accept) {
    if (!file.empty()) remove_file(file);
    return {};
  }
  // The game was asked to quit: it must have ended by the deadline, with
  // the processes of its executable that it started (no game may run from
  // the root for the installation), and left the quit token in its receipt.
  auto game_ended = [&] { return process_gone(opt.parent) && check_player(root).has_value(); };
  bool ended = false;
  while (std::chrono::system_clock::now() < deadline) {
    if (game_ended()) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) ended = game_ended() && std::chrono::system_clock::now() <= deadline;
  // Read after the wait, since the game leaves it while ending, and then deleted in every case so
  // that it cannot count for a later hand-over.
  auto receipt = read_file(root / "shutdown.receipt", 4096);
  remove_file(root / "shutdown.receipt");
  // Without a timely end and the exact token, the journal that commit saved is withdrawn along
  // with the package, and no installation starts.
  if (!ended || std::chrono::system_clock::now() > deadline || !receipt || *receipt != quit_token) {
    remove_file(root / "transaction.json");
    if (!file.empty()) remove_file(file);
    return fail(kGameStillRunning);
  }
  // Only the service lock is released; transaction keeps "install.lock" through the installation.
  service_lock.close();
  UserDialogs nobody({}, [this](std::string_view line) { log_error(root, line); });
  Dialogs& dialogs = opt.dialogs != nullptr ? *opt.dialogs : nobody;
  Installer installer(root, opt.data, dialogs);
  if (opt.free_space) installer.free_space = opt.free_space;
  auto installed = installer.install(file, target);
  if (installed) return {};
  std::error_code ec;
  // A journal still on disk after a failed installation means there is a transaction to resume.
  // Without one, the installer's own error is the result.
  if (!fs::exists(root / "transaction.json", ec)) return installed;
  Recovery recovery{root, opt.data, dialogs};
  auto resumed = recovery.resume_with_dialog(installed.error());
  if (!resumed) return std::unexpected(resumed.error());
  return {};
}

// ---- actions ----------------------------------------------------------------

void Session::handle(const ServiceAction& a) {
  const std::string& name = a.Action;
  // Picked by name alone, so even a discard that is out of date is acknowledged only after the
  // last transfer worker has ended.
  std::shared_ptr<Signal> discard_waits_for = name == "discard" ? transfer_done : nullptr;

  if (name == "home") {
    publish();
  } else if (name == "cancelCheck") {
    // A client one status behind can still cancel: at Operation 8, requests carrying 8 or 7 are
    // accepted and 6 is not.
    if (check && a.Release == s.Release && (a.Operation == s.Operation || a.Operation == s.Operation - 1))
      cancel_check();
  } else if (a.Operation == s.Operation && a.Release == s.Release) {
    // Requests naming an older operation or another release do not get here and change nothing.
    // They are still acknowledged below, so an acknowledgement means handled, not carried out.
    const std::string& phase = s.Phase;
    auto one_of = [&](std::initializer_list<const char*> names) {
      for (const char* n : names)
        if (phase == n) return true;
      return false;
    };
    if (name == "check") {
      discover(true);
    } else if (name == "download") {
      if (one_of({"storage", "available", "interrupted", "invalidPackage", "interruptedOffline"})) {
        cancel_check();
        download();
      }
    } else if (name == "discard") {
      // Once a commit is accepted, run needs the package, so it can no longer be discarded.
      if (!accept && !s.Release.empty()) discard();
    } else if (name == "dismiss") {
      std::error_code ec;
      if (fs::remove(root / "updated.version", ec) && !ec) {
        s.Updated.clear();
        publish();
      }
    } else if (name == "restart") {
      if (one_of({"ready", "handoffFailed"})) prepare();
    } else if (name == "commit") {
      // The open transaction shows that prepare's result took the install lock and that the accept
      // window has not closed it.
      if (transaction.is_open() && phase == "preparing" && !accept) commit();
    } else if (name == "quitRefused") {
      if (accept) refuse_quit();
    }
  }

  if (a.Request.empty()) return;
  auto acknowledge = [request = a.Request](Session& self) {
    self.s.Acknowledged = request;
    self.publish();
  };
  if (discard_waits_for && !discard_waits_for->is_set()) {
    // The wait is left to a worker so that the loop stays free. prepare's worker sets the signal
    // after posting its result, and the queue keeps its order, so that result is applied before
    // the acknowledgement.
    spawn([this, discard_waits_for, acknowledge] {
      discard_waits_for->wait();
      post(acknowledge);
    });
    return;
  }
  acknowledge(*this);
}

void Session::cancel_check() {
  if (!check) return;
  ++check_id;
  check->cancel();
  check.reset();
  // Makes later requests that carry the former number stale, apart from a cancelCheck one behind.
  ++s.Operation;
  s.Check = previous;
  publish();
}

void Session::discard() {
  // Outdates the running preparation: if it began as operation 5, its result finds 6, changes no
  // state and deletes its file.
  ++s.Operation;
  if (transfer_ctx) transfer_ctx->cancel();
  transfer_ctx.reset();
  transaction.close();
  if (!file.empty()) remove_file(file);
  file.clear();
  s.Phase = "available";
  s.Received = 0;
  publish();
}

// Reached from the game's refusal or from commit's timer. The journal goes before the lock is
// released, since prepare treats a journal found under the lock as a failure. The package stays,
// so that "restart" can try again.
void Session::refuse_quit() {
  accept = false;
  std::error_code ec;
  if (!fs::remove(root / "transaction.json", ec) && ec) log_error(root, ec.message());
  transaction.close();
  s.Phase = "handoffFailed";
  publish();
}

// Saves the journal before the game is asked to quit; if the process time or the save fails, the
// lock is released and no quit line is sent.
void Session::commit() {
  Journal j;
  j.Old = s.Installed;
  j.New = s.Target;
  j.Release = target.id();
  // Has the shape that valid_stage takes apart: prefix, version, dash, nonce.
  j.Stage = "stage-" + j.New + "-" + nonce();
  j.Phase = "accepted";
  std::string token = nonce();
  // Only the hash goes into the journal. The token itself travels in the quit line and has to come
  // back in the shutdown receipt.
  j.TokenHash = digest(token);
  j.ParentPID = opt.parent;
  auto now = std::chrono::system_clock::now();
  auto until = now + opt.times.quit_deadline;
  j.Expires = std::chrono::time_point_cast<std::chrono::nanoseconds>(until);
  auto created = process_time(opt.parent);
  Status saved;
  if (!created) saved = std::unexpected(created.error());
  else {
    // A process number can be reused, so the creation time is stored with it to identify this
    // particular game.
    j.ParentCreated = *created;
    saved = save(root, j);
  }
  if (!saved) {
    log_error(root, saved.error().message);
    transaction.close();
    s.Phase = "handoffFailed";
    publish();
    return;
  }
  quit_token = token;
  deadline = until;
  accept = true;
  s.Phase = "shuttingDown";
  publish();
  write_line("quit " + std::to_string(s.Operation) + " " + quit_token);
  // Covers a game that keeps its pipe open past the deadline. The operation is compared so that
  // this timer cannot end a later hand-over; if the input ends sooner, run watches the deadline
  // itself.
  at(Clock::now() + opt.times.quit_deadline, [op = s.Operation](Session& self) {
    if (self.accept && self.s.Operation == op) self.refuse_quit();
  });
}

void Session::prepare() {
  s.Phase = "preparing";
  ++s.Operation;
  Context ctx;
  transfer_ctx = ctx;
  auto finished = std::make_shared<Signal>();
  transfer_done = finished;
  publish();
  // Path and manifest are copied, because the loop may change file and target while the worker
  // verifies.
  spawn([this, ctx, finished, op = s.Operation, path = file, m = target] {
    auto result = verified(root, ctx.token(), path, m);
    post([result, op, path](Session& self) {
      if (self.s.Operation != op) {
        remove_file(path);
        return;
      }
      self.transfer_ctx.reset();
      if (!result) {
        self.s.Phase = "invalidPackage";
        remove_file(path);
        self.file.clear();
        self.publish();
        return;
      }
      // The lock is taken before looking for a journal, so that the answer still holds while the
      // transaction is kept open.
      auto held = lock(self.root, "install.lock");
      Status locked;
      if (!held) locked = std::unexpected(held.error());
      else if (std::error_code ec; fs::exists(self.root / "transaction.json", ec)) locked = fail(kInvalidRelease);
      if (!locked) {
        self.transaction.close();
        self.s.Phase = "handoffFailed";
        self.publish();
        return;
      }
      self.transaction = std::move(*held);
      self.write_line("accept " + std::to_string(op));
      // Without a commit in time the lock is given up, so a silent game cannot hold it. After a
      // commit, accept is true and the timer does nothing.
      self.at(Clock::now() + self.opt.times.accept_window, [op](Session& me) {
        if (me.s.Operation == op && !me.accept && me.transaction.is_open()) {
          me.transaction.close();
          me.s.Phase = "handoffFailed";
          me.publish();
        }
      });
    });
    ctx.cancel();
    finished->set();
  });
}

// ---- the service ------------------------------------------------------------

Status serve(const Root& root, std::string_view installed, ServiceOptions options) {
  // Checked before the version becomes part of a marker's name.
  if (!is_release_version(installed)) return fail(kInvalidRelease);
  if (fault_marker(root, "test-stop-service-" + std::string(installed))) return {};
  auto current = active(root);
  if (!current || *current != installed) return fail(kInvalidRelease);
  if (auto parent = verify_game_image(root, options.parent, installed); !parent) return parent;
  auto service_lock = lock(root, "service.lock");
  if (!service_lock) return std::unexpected(service_lock.error());
  if (options.http.origin.empty()) options.http.origin = root.build.origin;
  // A game that has gone makes writes to its pipe fail; they must not end
  // the service, which still has the installation to do.
  ::signal(SIGPIPE, SIG_IGN);

  Session session(root, options, std::string(installed));
  session.service_lock = std::move(*service_lock);
  // Both values are needed; if either is empty, the service publishes one status with supported
  // false and ends successfully.
  session.s.Supported = !root.build.signing_key.empty() && !root.build.subject_pin.empty();
  if (!session.s.Supported) {
    session.publish();
    return {};
  }
  if (auto genuine = trusted(root, root / "GlenvareLauncher.exe"); !genuine) return genuine;
  if (!options.running_os) {
    auto windows = game_windows(root, kWindowsQuestion);
    options.running_os = windows.version;
    options.running_os_note = windows.note;
  }
  session.load_discovery();
  // A time in the future, as after the clock was set back, is not shown.
  if (auto text = read_file(root / "checked.utc", 4096)) {
    if (auto when = parse_utc(*text); when && *when && **when <= std::chrono::system_clock::now())
      session.s.Checked = *text;
  }
  // The note counts only while it names the running version; "dismiss" deletes the file.
  if (auto text = read_file(root / "updated.version", 4096); text && *text == installed) session.s.Updated = *text;
  // While a journal exists, the downloaded packages are left in place.
  if (std::error_code ec; !fs::exists(root / "transaction.json", ec)) delete_downloads(root);
  return session.run();
}

}  // namespace glenvare
