/*
 * Installs a new game version and hands play over to it, with a journal on disk that Recovery
 * works from when a step fails. install continues an accepted journal and verifies the package,
 * apply begins a journal of its own, and both lead into stage_and_launch, which unpacks, moves the
 * folder into place and switches the active version. The new game is held at a pipe until the
 * journal names it, then must answer with a receipt that repeats a one-time token. Saves come
 * before the version switch and before the game runs, so their order matters.
 */
#include "glenvare/handover.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <thread>

#include "glenvare/game.hpp"
#include "glenvare/package.hpp"
#include "glenvare/tree.hpp"
#include "glenvare/version.hpp"
#include "glenvare/windows_side.hpp"

extern char** environ;

namespace glenvare {
namespace {

// Upper-cased copy for comparing variable names; the cast to unsigned char is needed because
// toupper is undefined for negative char values.
std::string upper(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Waits up to `limit` for our child to end; reaps it when it has.
bool wait_child(pid_t pid, std::chrono::milliseconds limit) {
  // A pidfd becomes readable when its process ends, so the poll below returns at once then instead
  // of sleeping out the limit.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(limit.count()));
    ::close(fd);
  }
  int status = 0;
  // WNOHANG gives 0 while the child still runs and its pid once it has been reaped.
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  return r != 0;  // ended, or the wait failed
}

// Kills a child and reaps it, in waits of 100 ms; after 10 seconds it gives up, so the caller is
// not blocked for good.
void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until)
    if (wait_child(pid, std::chrono::milliseconds(100))) return;
}

// Records the started process in the journal, then opens its gate.
Status record_candidate(const Root& root, Journal& j, std::uint32_t pid, int gate) {
  // The start time is stored with the pid because the system reuses pids: the pair still tells
  // this process from a later one with the same number.
  auto created = process_time(pid);
  if (!created) return std::unexpected(created.error());
  j.Created = *created;
  j.PID = pid;
  j.Phase = "candidate";
  if (auto ok = save(root, j); !ok) return ok;
  // One byte lets the held process go on. It is written after the save, so the game does not run
  // before the journal names it; a failed save returns with the gate still shut.
  char go = 1;
  if (::write(gate, &go, 1) != 1) return fail(system_text(errno));
  return {};
}

// Guards progress_opener, which may be set and read from different threads.
std::mutex opener_lock;
ProgressOpener progress_opener;

}  // namespace

void set_progress_opener(ProgressOpener opener) {
  std::lock_guard g(opener_lock);
  progress_opener = std::move(opener);
}

std::unique_ptr<Progress> open_progress(std::string_view text) {
  ProgressOpener opener;
  {
    // Only the copy is made under the lock. The opener runs outside it, so it may take its time or
    // call set_progress_opener without a deadlock.
    std::lock_guard g(opener_lock);
    opener = progress_opener;
  }
  if (!opener) return std::make_unique<SilentProgress>();
  return opener(text);
}

// Builds the new game's environment: the token first, then the given entries without an earlier
// health variable, whatever its letter case, so that the game finds just one token. A null
// environment yields the token alone.
std::vector<std::string> candidate_environment(std::string_view token, char** environment) {
  std::vector<std::string> env{std::string(kHealthVariable) + "=" + std::string(token)};
  const std::string marker = std::string(kHealthVariable) + "=";
  for (char** e = environment; e != nullptr && *e != nullptr; ++e)
    if (!upper(*e).starts_with(marker)) env.emplace_back(*e);
  // Sorted by upper-cased text; entries equal in that form keep their order.
  std::ranges::stable_sort(env, [](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
  return env;
}

// Sets the default ways to wait for a child and to measure free space. The lambda holds this, so a
// copy of the Installer would still ask the original object.
Installer::Installer(const Root& r, const UserData& d, Dialogs& dl) : root(r), data(d), dialogs(dl) {
  wait_exit = wait_child;
  free_space = [this] { return free_bytes(root); };
}

// How long the Windows side may take to start a new version: Wine's first
// start in a prefix takes seconds, more on a loaded machine.
constexpr auto kSideStart = std::chrono::seconds(60);

// Starts the new version and records it in j, which the caller goes on using. A Windows executable
// goes through the Windows side when there is one; otherwise, or when the side yields no start,
// the game is forked here.
Result<StartedCandidate> Installer::start_candidate(Journal& j, std::string_view token) {
  auto exe = game_path(root, j.New);
  if (!windows_runner().empty() && windows_executable(exe)) {
    if (auto side_exe = windows_side(root); !side_exe) {
      // Under Wine a game started directly cannot name itself in its
      // receipt as the launcher knows it; this says why.
      log_error(root, "Glenvare " + j.New + " starts without the Windows side: " + side_exe.error().message);
    } else {
      auto side = start_through_windows_side(*side_exe, exe, token, kSideStart);
      // Three outcomes: an error ends the hand-over, a started side takes it over, and an empty
      // value falls through to the direct start.
      if (!side) return std::unexpected(side.error());
      if (*side) return start_held_by_side(j, **side);
    }
  }
  auto folder = exe.parent_path();
  auto command = start_command(exe, {});
  std::string program = command.file.string();
  // Environment and arguments are built before the fork, since the child of a process with several
  // threads may safely use only async-signal-safe calls. env_text and command own the text that
  // the pointer arrays refer to.
  auto env_text = candidate_environment(token, environ);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : command.argv) argv.push_back(a.data());
  argv.push_back(nullptr);

  int gate[2];
  // O_CLOEXEC keeps both ends out of the game, and out of other programs started meanwhile, which
  // would otherwise hold the write end open and hide the launcher's end.
  if (::pipe2(gate, O_CLOEXEC) != 0) return fail(system_text(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(gate[0]);
    ::close(gate[1]);
    return fail(system_text(err));
  }
  if (pid == 0) {
    // Held until the launcher has recorded this process; a launcher that
    // goes away first takes it along.
    ::close(gate[1]);
    char go = 0;
    ssize_t n;
    do n = ::read(gate[0], &go, 1);
    while (n < 0 && errno == EINTR);
    // A read of 0 bytes means that the write end closed without a go: the child ends and never
    // becomes the game.
    if (n != 1) ::_exit(1);
    if (::chdir(folder.c_str()) != 0) ::_exit(1);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(1);
  }
  ::close(gate[0]);
  Candidate held{pid, gate[1]};

  // With this marker the launcher ends while the child is still held; the closing pipe then ends
  // the child as well.
  if (fault_marker(root, "test-crash-before-candidate-record")) ::_exit(91);
  // The pid and start time recorded for the forked child stay right after execve, which replaces
  // the program but not the process.
  auto recorded = record_candidate(root, j, static_cast<std::uint32_t>(pid), held.gate);
  ::close(held.gate);
  if (!recorded) {
    stop(pid);
    return std::unexpected(recorded.error());
  }
  return StartedCandidate{pid, static_cast<std::uint32_t>(pid)};
}

// Does for a game held by the Windows side what start_candidate does for a forked one. The journal
// gets the game's pid, while the child to wait for is the side; the gate is closed here on success
// and failure alike.
Result<StartedCandidate> Installer::start_held_by_side(Journal& j, SideStart side) {
  if (fault_marker(root, "test-crash-before-candidate-record")) ::_exit(91);
  auto recorded = record_candidate(root, j, side.game, side.gate);
  ::close(side.gate);
  if (!recorded) {
    // The side ends a game it still holds when its gate closes unwritten;
    // one already let go is ended here.
    ::kill(static_cast<pid_t>(side.game), SIGKILL);
    stop(side.side);
    return std::unexpected(recorded.error());
  }
  return StartedCandidate{side.side, side.game_id};
}

// Carries a journal in phase "staging" to "complete", or through "fresh" when no older version
// exists. It works on its own copy of the journal, so the caller's stays at "staging".
Status Installer::stage_and_launch(Journal j, const fs::path& package, std::int64_t expanded) {
  auto progress = open_progress("Installing Glenvare " + j.New + "\u2026");
  // The space check is skipped when the expanded size is 0 or less; the cast below relies on a
  // positive value.
  if (expanded > 0) {
    auto available = free_space();
    if (!available) return std::unexpected(available.error());
    if (*available < static_cast<std::uint64_t>(expanded) + kStagingReserve) return fail("insufficient staging space");
  }
  if (auto ok = extract_stage(root, j, package, expanded); !ok) return ok;
  if (auto ok = check_player(root); !ok) {
    // A game still running is no fault of the release: nothing has changed
    // yet, so the hand-over is undone as if it had not begun, and the
    // release stays on offer.
    if (ok.error().message == kCloseGame && remove_until(j.stage_dir(root), std::nullopt))
      ::unlink((root / "transaction.json").c_str());
    return ok;
  }
  if (j.Old == "legacy")
    if (auto ok = retire_legacy(root); !ok) return ok;
  if (!j.Old.empty())
    if (auto ok = snapshot(root, data); !ok) return ok;
  auto folder = root / "versions" / j.New;
  if (auto here = present(folder); !here) {
    return std::unexpected(here.error());
  } else if (*here) {
    // A folder left under this version's name has to go first, because rename cannot replace a
    // directory that has content.
    if (auto ok = remove_until(folder, std::nullopt); !ok) return ok;
  }
  if (::rename(j.stage_dir(root).c_str(), folder.c_str()) != 0) return fail(system_text(errno));

  // Without an old version there is nothing to switch from: no token is made, no game is started
  // and recover_install completes the work.
  if (j.Old.empty()) {
    j.Phase = "fresh";
    if (auto ok = save(root, j); !ok) return ok;
    return Recovery{root, data, dialogs}.recover_install();
  }
  auto token = nonce();
  // The journal keeps only the token's digest; the token itself goes to the game through its
  // environment.
  j.TokenHash = digest(token);
  j.Phase = "switching";
  // Saved before active.version changes, so a stop between the two writes leaves a journal that
  // tells of the switch.
  if (auto ok = save(root, j); !ok) return ok;
  if (auto ok = atomic_write(root / "active.version", j.New); !ok) return ok;
  progress->text("Starting Glenvare\u2026");
  auto started = start_candidate(j, token);
  if (!started) return std::unexpected(started.error());

  // With receipt id 4242 the expected text is "4242", a space, the new version, a space and the
  // token; anything else in the receipt is ignored until the deadline.
  const std::string expected = std::to_string(started->receipt_id) + " " + j.New + " " + token;
  auto until = now() + std::chrono::seconds(90);
  while (now() < until) {
    // This wait also paces the loop, at up to 100 ms a turn. A game that ends before its receipt
    // is read counts as failed, and the journal stays at "candidate".
    if (wait_exit(started->child, std::chrono::milliseconds(100)))
      return fail("updated game exited before health acknowledgment");
    auto receipt = read_file(root / "health.receipt", expected.size() + 1);
    if (receipt && *receipt == expected) {
      j.Phase = "complete";
      if (auto ok = save(root, j); !ok) return ok;
      return Recovery{root, data, dialogs}.finish(j);
    }
  }
  return fail("startup health deadline elapsed");
}

Status Installer::install(const fs::path& package, const Manifest& manifest) {
  struct Remove {
    const fs::path& path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove_package{package};
  // The package's remover is declared before this, so the package is unlinked on every return,
  // including a refused journal.
  auto j = read_journal(root);
  if (!j) return std::unexpected(j.error());
  if (j->Phase != "accepted" || j->New != manifest.Version || j->Release != manifest.id()) return fail(kInvalidRelease);
  j->Phase = "staging";
  if (auto ok = save(root, *j); !ok) return ok;
  // From here on the checked copy is what runs.
  auto pinned = pin_file(root, package);
  if (!pinned) return std::unexpected(pinned.error());
  if (auto ok = verified(root, {}, *pinned, manifest); !ok) return ok;
  auto current = active(root);
  auto wanted = version(manifest.Version);
  if (!current || *current != j->Old || !wanted) return fail(kInvalidRelease);
  // An active version that does not parse counts as UINT64_MAX, so no release is newer and the
  // install is refused. "legacy" has no number and skips the comparison.
  if (*current != "legacy" && *wanted <= version(*current).value_or(UINT64_MAX)) return fail(kInvalidRelease);
  return stage_and_launch(*j, pinned->path(), manifest.ExpandedBytes);
}

// Installs without an accepted journal; an empty old_version means a first install. When a step
// after the first save fails, recovery runs here, and the first error is still returned if
// recovery succeeds.
Status Installer::apply(std::string_view old_version, std::string_view new_version, std::string_view release,
                        const fs::path& package, std::int64_t expanded) {
  if (auto ok = check_player(root); !ok) return ok;
  auto versions = root / "versions";
  if (auto ok = safe(versions); !ok) return ok;
  std::error_code ec;
  fs::create_directories(versions, ec);
  if (ec) return fail(ec.message());
  Journal j;
  j.Old = std::string(old_version);
  j.New = std::string(new_version);
  j.Release = std::string(release);
  // The nonce gives each attempt a stage name of its own.
  j.Stage = "stage-" + j.New + "-" + nonce();
  j.Phase = "staging";
  if (auto ok = save(root, j); !ok) return ok;
  auto done = stage_and_launch(j, package, expanded);
  if (done) return done;
  // Undone already: there is nothing to recover.
  if (std::error_code ec; !fs::exists(root / "transaction.json", ec) && !ec) return done;
  log_error(root, done.error().message);
  auto recovered = Recovery{root, data, dialogs}.resume_with_dialog(done.error());
  if (!recovered) return fail("local recovery required: " + recovered.error().message);
  return done;
}

}  // namespace glenvare
