/*
 * Brings an interrupted update back to a consistent state and clears away versions that are
 * neither active nor previous. transaction.json is the journal: recover_install reads its phase
 * and either completes the change or stops the candidate and rolls back. The journal is removed
 * only after the state files of that path are written, so a run that is cut off is taken up again
 * from the recorded phase. Old files go later, through cleanup.pending, which retry_cleanup acts
 * on once the journal is gone. resume_with_dialog repeats recovery until it succeeds or the user
 * gives up.
 */
#include "glenvare/recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <thread>
#include <vector>

#include "glenvare/game.hpp"
#include "glenvare/tree.hpp"
#include "glenvare/version.hpp"

namespace glenvare {
namespace {

constexpr std::string_view kRolledBackText =
    "The update couldn\u2019t be completed. Your previous version has been restored.\n\nYes: Open Glenvare\nNo: Show "
    "update logs\nCancel: Close";
constexpr std::string_view kNeedsRepairText =
    "The update couldn\u2019t finish and needs repair. Close the game and retry recovery.\n\n";

// The retired executable has to stay last. cleanup_legacy takes its presence as the sign that
// legacy files remain, so a pass cut short by the deadline finds it again and goes on with the
// rest.
constexpr const char* kLegacyFiles[] = {"D3D12",           "MonoBleedingEdge", "Glenvare_Data",     "UnityCrashHandler64.exe",
                                        "UnityPlayer.dll", "dstorage.dll",     "dstoragecore.dll", "Glenvare.exe.retired"};

std::string lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF, which a plain char above 127 could give.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

Status remove_file(const fs::path& path, bool missing_ok) {
  // With missing_ok an absent file counts as removed, so a step repeated after an interruption
  // still succeeds.
  if (::unlink(path.c_str()) != 0 && !(missing_ok && errno == ENOENT)) return fail(system_text(errno));
  return {};
}

Status move_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(system_text(errno));
  return {};
}

bool exists_entry(const fs::path& path) {
  // lstat does not follow links, so a dangling link counts as an entry.
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// The names of a folder's entries.
Result<std::vector<std::string>> entry_names(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(system_text(errno));
  std::vector<std::string> names;
  while (auto* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

// Deletes depth first and looks at the deadline before each entry. When time runs out, what was
// deleted stays deleted and a later call continues with the remainder. A missing path is success,
// and an empty deadline means no limit.
Status remove_until(const fs::path& path, Deadline deadline) {
  if (deadline && std::chrono::steady_clock::now() >= *deadline) return fail(kDeadlineElapsed);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(system_text(errno));
  }
  // lstat reports a link to a folder as a link, so it is unlinked below and the folder it points
  // to is not entered.
  if (S_ISDIR(st.st_mode)) {
    if (auto ok = safe(path); !ok) return ok;
    auto names = entry_names(path);
    if (!names) return std::unexpected(names.error());
    for (const auto& name : *names)
      if (auto ok = remove_until(path / name, deadline); !ok) return ok;
    if (::rmdir(path.c_str()) != 0) return fail(system_text(errno));
    return {};
  }
  return remove_file(path, true);
}

namespace {

// Ends every process whose image is one of the folder's files (the
// installer that a launcher which ended without its clean-up had started
// from it), and waits for each to go.
Status end_programs_in(const fs::path& folder, const std::vector<std::string>& files) {
  auto processes = list_processes();
  if (!processes) return std::unexpected(processes.error());
  std::error_code ec;
  // The closing slash keeps sibling folders apart: without it "/g/pin1" would also match an image
  // at "/g/pin10/setup.exe".
  auto inside = fs::absolute(folder, ec).lexically_normal().string() + "/";
  for (const auto& p : *processes) {
    // The kernel keeps 15 characters of a process's name.
    const bool named = std::ranges::any_of(files, [&](const std::string& file) {
      // "installer-setup-x64.exe" is listed as "installer-setup", exactly 15 characters, and
      // matches as a prefix. A shorter name must be equal.
      return p.name == file || (p.name.size() == 15 && file.starts_with(p.name));
    });
    if (!named) continue;
    auto image = image_path(p.pid);
    // The name merely narrows the list; the image path decides, so a program of the same name
    // elsewhere is left running.
    if (!image || !image->lexically_normal().string().starts_with(inside)) continue;
    ::kill(static_cast<pid_t>(p.pid), SIGKILL);
    // The ten seconds start anew for each process that is ended.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!process_gone(p.pid)) {
      if (std::chrono::steady_clock::now() >= until) return fail("installer still running: " + image->string());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return {};
}

}  // namespace

Status remove_stale_pins(const Root& root) {
  if (auto ok = safe(root.dir); !ok) return ok;
  auto names = entry_names(root.dir);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names) {
    if (!name.starts_with(kPinnedPrefix)) continue;
    auto folder = root / name;
    File held{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)};
    if (!held.is_open()) {
      // Gone meanwhile, or no folder of ours (a link or a file).
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
      return fail(system_text(errno));
    }
    // A live launcher holds its folder locked.
    if (::flock(held.fd(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) continue;
      return fail(system_text(errno));
    }
    auto files = entry_names(folder);
    if (!files) return std::unexpected(files.error());
    // Programs end before the files go; one still running could write into the folder while it is
    // being emptied and make the final rmdir fail.
    if (auto ok = end_programs_in(folder, *files); !ok) return ok;
    if (auto ok = remove_until(folder, std::nullopt); !ok) return ok;
  }
  return {};
}

// Moves the legacy executable aside, where roll_back can fetch it again. rename would silently
// overwrite an earlier backup, hence the check for an existing one.
Status retire_legacy(const Root& root) {
  auto retired = root / "Glenvare.exe.retired";
  if (auto ok = safe(retired); !ok) return ok;
  if (exists_entry(retired)) return fail("legacy backup already exists");
  return move_entry(root / "Glenvare.exe", retired);
}

// retry_cleanup looks at the presence of this file and not at its content.
Status queue_cleanup(const Root& root) { return atomic_write(root / "cleanup.pending", "1"); }

Status cleanup_legacy(const Root& root, Deadline deadline) {
  if (!exists_entry(root / "Glenvare.exe.retired")) return {};
  for (const char* name : kLegacyFiles) {
    if (auto ok = safe(root / name); !ok) return ok;
    if (auto ok = remove_until(root / name, deadline); !ok) return ok;
  }
  return {};
}

Status cleanup_versions_until(const Root& root, std::string_view active_version, std::string_view previous_version,
                              Deadline deadline) {
  // As long as the active or the previous version is "legacy", its files are needed to run or to
  // roll back to.
  if (active_version != "legacy" && previous_version != "legacy")
    if (auto ok = cleanup_legacy(root, deadline); !ok) return ok;
  for (const char* name : {"health.receipt", "rollback-data"}) {
    if (auto ok = safe(root / name); !ok) return ok;
    if (auto ok = remove_until(root / name, deadline); !ok) return ok;
  }
  auto versions = root / "versions";
  std::error_code ec;
  fs::directory_iterator it(versions, ec), end;
  // Without a versions folder there is nothing to clean, which is success.
  if (ec) return ec == std::errc::no_such_file_or_directory ? Status{} : fail(ec.message());
  // Paths are collected first and deleted afterwards, so the folder does not change under the
  // iterator.
  std::vector<fs::path> doomed;
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    auto name = it->path().filename().string();
    if (name == active_version || name == previous_version) continue;
    // An entry that has neither the form of a release version nor that of a stage is left alone.
    if (is_release_version(name) || valid_stage(name)) doomed.push_back(it->path());
  }
  for (const auto& path : doomed) {
    if (auto ok = safe(path); !ok) return ok;
    if (auto ok = remove_until(path, deadline); !ok) return ok;
  }
  return {};
}

// Reports failures to the log instead of returning them. cleanup.pending stays until a pass
// completes, so a later call tries again.
void retry_cleanup(const Root& root) {
  if (auto ok = remove_stale_pins(root); !ok) log_error(root, ok.error().message);
  // While a journal exists, recovery may still need the old version or the stage, so cleanup
  // waits.
  if (!exists_entry(root / "cleanup.pending") || exists_entry(root / "transaction.json") || !check_player(root)) return;
  auto current = active(root);
  if (!current) return log_error(root, current.error().message);
  // Stays empty when no previous version is recorded. It then matches no entry, and the active
  // version alone is kept.
  std::string previous;
  if (exists_entry(root / "previous.version")) {
    auto text = read_file(root / "previous.version", 64);
    if (!text) return log_error(root, text.error().message);
    previous = *text;
  }
  auto done = cleanup_versions_until(root, *current, previous,
                                     std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
  if (!done) {
    // Running out of the 250 ms is expected with large folders and is not logged; the next call
    // continues.
    if (done.error().message != kDeadlineElapsed) log_error(root, done.error().message);
    return;
  }
  if (auto ok = remove_file(root / "cleanup.pending", true); !ok) log_error(root, ok.error().message);
}

Status Recovery::stop_candidate(const Journal& j) {
  if (j.PID != 0) {
    auto created = process_time(j.PID);
    // The system can give a PID to a new process once the candidate has ended. The creation time
    // must match the journal as well, or the process is taken for a stranger and not touched.
    if (created && *created == j.Created) {
      auto image = image_path(j.PID);
      if (!image) {
        // The image may be unreadable because the process ended after its time was read; that is
        // no error.
        if (!process_gone(j.PID)) return std::unexpected(image.error());
      } else {
        // The process has to run the new version's game, compared without regard to case. For
        // another image nothing is killed and recovery fails.
        if (lower(image->lexically_normal().string()) != lower(game_path(root, j.New).lexically_normal().string()))
          return fail(kInvalidRelease);
        ::kill(static_cast<pid_t>(j.PID), SIGKILL);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!process_gone(j.PID)) {
          if (std::chrono::steady_clock::now() >= until) return fail("candidate still running");
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    }
  }
  return check_player(root);
}

// Makes the old version active again. The steps can be repeated: until "restored" is saved, a
// cut-off run comes back here, and afterwards finish_rollback is all that remains. An empty Old
// means there was no version before, so active.version is removed instead.
Status Recovery::roll_back(Journal j) {
  if (!j.Old.empty()) {
    // On a repeat the retired executable may already be back in place; the move is then skipped
    // and the check below finds the game.
    if (j.Old == "legacy" && exists_entry(root / "Glenvare.exe.retired"))
      if (auto ok = move_entry(root / "Glenvare.exe.retired", root / "Glenvare.exe"); !ok) return ok;
    // Checked before active.version changes, so that file is not pointed at a version whose game
    // is absent.
    if (!exists_entry(game_path(root, j.Old))) return fail("previous version missing");
    if (auto ok = atomic_write(root / "active.version", j.Old); !ok) return ok;
  } else {
    if (auto ok = safe(root / "active.version"); !ok) return ok;
    if (auto ok = remove_file(root / "active.version", true); !ok) return ok;
  }
  if (auto ok = atomic_write(root / "failed-release", j.Release); !ok) return ok;
  j.Phase = "restored";
  if (auto ok = save(root, j); !ok) return ok;
  return finish_rollback(j);
}

Status Recovery::recover_install() {
  auto j = read_journal(root);
  if (!j) return std::unexpected(j.error());
  // An installer that the interrupted run had started must not write on
  // into what recovery cleans or moves.
  if (auto ok = remove_stale_pins(root); !ok) return ok;
  const auto& phase = j->Phase;
  if (phase == "repair") return finish_repair(*j);
  // The journal was read a moment ago, so its absence now counts as an error.
  if (phase == "accepted") return remove_file(root / "transaction.json", false);
  if (phase == "restored") return finish_rollback(*j);
  if (phase == "fresh") {
    // active.version comes before the journal's removal; in the other order a crash between them
    // would lose the name of the installed version.
    if (auto ok = atomic_write(root / "active.version", j->New); !ok) return ok;
    return remove_file(root / "transaction.json", false);
  }
  if (phase == "complete") return finish(*j);
  // Unlike the phases below, this one rolls back without restore_data, which holds only as long as
  // staging leaves the game data unchanged.
  if (phase == "staging") {
    if (auto ok = stop_candidate(*j); !ok) return ok;
    return roll_back(*j);
  }
  // "switching", "candidate", "restoring"
  if (auto ok = stop_candidate(*j); !ok) return ok;
  // Saved before any data is restored. A run cut off inside restore_data returns to this branch
  // with "restoring" and repeats the restore.
  j->Phase = "restoring";
  if (auto ok = save(root, *j); !ok) return ok;
  if (auto ok = restore_data(root, data); !ok) return ok;
  return roll_back(*j);
}

Status Recovery::finish_rollback(const Journal& j) {
  // The order matters: queued first, the cleanup survives a crash before the journal is removed,
  // and retry_cleanup would return early while the journal still exists.
  if (auto ok = queue_cleanup(root); !ok) return ok;
  if (auto ok = remove_file(root / "transaction.json", false); !ok) return ok;
  retry_cleanup(root);
  if (j.Old.empty()) return {};
  while (true) {
    switch (dialogs.ask(kRolledBackText, false)) {
      case Answer::yes:
        return launch(root, j.Old);
      case Answer::no:
        dialogs.open_log(root / "update.log");
        // Continues the outer loop, so the question comes up again after the log was shown.
        continue;
      case Answer::cancel:
        return {};
    }
  }
}

// Completes a successful update. active.version must already name the new version; it is checked
// here, not written. Recording Old in previous.version is what spares that version in later
// cleanups, including the legacy files when Old is "legacy".
Status Recovery::finish(const Journal& j) {
  auto current = active(root);
  if (!current || *current != j.New) return fail(kInvalidRelease);
  if (auto ok = atomic_write(root / "updated.version", j.New); !ok) return ok;
  if (auto ok = atomic_write(root / "previous.version", j.Old); !ok) return ok;
  if (auto ok = queue_cleanup(root); !ok) return ok;
  return remove_file(root / "transaction.json", false);
}

// Gives true when recovery ended with the journal's new version in place and false when it rolled
// back. Cancelling returns the last error.
Result<bool> Recovery::resume_with_dialog(const Error& cause) {
  log_error(root, cause.message);
  while (true) {
    // Read separately from recover_install, which deletes the journal on success; the phase is
    // still needed afterwards to choose the result.
    auto j = read_journal(root);
    Status result = j ? recover_install() : Status{std::unexpected(j.error())};
    if (result) {
      const auto& p = j->Phase;
      return p == "repair" || p == "accepted" || p == "fresh" || p == "complete";
    }
    log_error(root, result.error().message);
    std::string text = std::string(kNeedsRepairText) + result.error().message +
                       "\n\nYes: Retry recovery\nNo: Show update logs\nCancel: Close";
    Answer answer;
    while ((answer = dialogs.ask(text, true)) == Answer::no) dialogs.open_log(root / "update.log");
    if (answer != Answer::yes) return std::unexpected(result.error());
  }
}

// Reinstalls a version over itself, so Old and New are equal. For "1.4.2" the release is
// "manual-1.4.2" and the stage "stage-1.4.2-" plus a nonce.
Status Recovery::repair(std::string_view version, const fs::path& package) {
  Journal j;
  j.Old = j.New = std::string(version);
  j.Release = "manual-" + std::string(version);
  j.Stage = "stage-" + std::string(version) + "-" + nonce();
  std::error_code ec;
  fs::create_directories(root / "versions", ec);
  if (ec) return fail(ec.message());
  // Queued before extraction, so a stage left behind by a failed one is already due for cleanup.
  if (auto ok = queue_cleanup(root); !ok) return ok;
  if (auto ok = extract_stage(root, j, package, 0); !ok) return ok;
  // The journal is first saved here, after the stage is fully extracted. From then on an
  // interrupted repair is completed by recover_install.
  j.Phase = "repair";
  if (auto ok = save(root, j); !ok) return ok;
  return finish_repair(j);
}

Status Recovery::finish_repair(const Journal& j) {
  if (auto ok = check_player(root); !ok) return ok;
  auto stage = j.stage_dir(root);
  auto staged = present(stage);
  if (!staged) return std::unexpected(staged.error());
  auto folder = root / "versions" / j.New;
  // A stage that is still there has to be validated before the installed folder is deleted. If it
  // is gone, an earlier run already moved it, and the installed folder must validate instead.
  if (*staged) {
    if (auto ok = validate_tree(root, stage, j.New, 0); !ok) return fail("repair staging files are damaged: " + ok.error().message);
    if (auto ok = safe(folder); !ok) return ok;
    // rename cannot replace a folder that has entries, so the old one goes first and without a
    // deadline. A crash before the move leaves the stage, and the next run repeats both steps.
    if (auto ok = remove_until(folder, std::nullopt); !ok) return ok;
    if (auto ok = move_entry(stage, folder); !ok) return ok;
  } else if (auto ok = validate_tree(root, folder, j.New, 0); !ok) {
    return fail("repair payload missing: " + ok.error().message);
  }
  return remove_file(root / "transaction.json", false);
}

}  // namespace glenvare
