/*
 * Turns the command line into one operation: setup, service, launch, manual install or remove.
 * main runs it and maps the outcome to an exit code, a log entry and, outside service mode, a
 * message box. run fixes the root folder first, then takes the install lock, finishes an
 * interrupted transaction, retries cleanup and only then starts the requested operation. Later
 * steps rely on that order, and the locks gathered on the way stay in held_.
 */
#include "glenvare/launcher.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "glenvare/game.hpp"
#include "glenvare/handover.hpp"
#include "glenvare/package.hpp"
#include "glenvare/self_install.hpp"
#include "glenvare/tree.hpp"
#include "glenvare/version.hpp"

namespace glenvare {
namespace {

// lstat does not follow links, so a dangling link counts as present. Any lstat failure counts as
// absent.
bool entry_exists(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// What `remove` deletes from the root, in this order.
constexpr const char* kRemovedEntries[] = {
    "cleanup.pending", "versions",        "rollback-data",  "updated.version",  "previous.version",
    "failed-release",  "discovery.json",  "active.version", "health.receipt",   "shutdown.receipt",
    "service.lock",    "update.log",      "attempt.utc",    "checked.utc"};

}  // namespace

// The style flags are ignored and the answer is fixed, because plain stderr output offers no
// buttons to choose from.
int StderrMessageDialog::msg(std::string_view text, unsigned) {
  std::cerr << text << std::endl;
  return kButtonOk;
}

Result<fs::path> executable_path() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

// The root has its build settings from here on, but its folder is not set until run.
Launcher::Launcher(BuildSettings build, MessageDialog& box, Dialogs& dialogs, UserData data, ServeFunction serve)
    : box_(box), dialogs_(dialogs), data_(std::move(data)), serve_(std::move(serve)) {
  root_.build = std::move(build);
}

int Launcher::main(const Result<fs::path>& executable, const std::vector<std::string>& args) {
  Status result = executable ? run(*executable, args) : Status{std::unexpected(executable.error())};
  if (result) return 0;
  log_error(root_, result.error().message);
  if (!(args.size() > 1 && args[1] == "service")) box_.msg(kFailureText + result.error().message, kIconError);
  return 1;
}

// For example, setup with /games/g, a version and a package sets the root to /games/g and then
// continues as manual with that version and package.
Status Launcher::run(const fs::path& executable, const std::vector<std::string>& args) {
  root_.dir = executable.parent_path();
  std::vector<std::string> a = args;
  const bool setup = a.size() == 5 && a[1] == "setup";
  if (setup) {
    fs::path folder = a[2];
    if (!folder.is_absolute()) return fail(kInvalidRelease);
    folder = folder.lexically_normal();
    // Normalising keeps a trailing slash, so /games/g/ has an empty file name and is cut to
    // /games/g. The second condition leaves the bare root / alone.
    if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
    root_.dir = folder;
    // The link test and the player check both come before create_directories, so a refused setup
    // creates no folders.
    auto link = link_in_path(root_.dir);
    if (!link) return std::unexpected(link.error());
    if (*link) {
      std::error_code ec;
      // The resolved path just enriches the message; if resolving fails, the hint is dropped and
      // the refusal stands.
      auto real = fs::weakly_canonical(root_.dir, ec);
      return fail("the folder " + root_.dir.string() + " is reached through the link " + (*link)->string() +
                  (ec ? std::string() : "; set the game up in the folder it leads to, " + real.string()));
    }
    if (auto ok = check_player(root_); !ok) return ok;
    std::error_code ec;
    fs::create_directories(root_.dir, ec);
    if (ec) return fail(ec.message());
    a = {a[0], "manual", a[3], a[4]};
  }
  if (auto ok = safe(root_.dir); !ok) return ok;

  // Service mode branches off before install.lock is taken and before any recovery.
  if (a.size() == 3 && a[1] == "service") return serve_(root_, a[2]);

  auto install_lock = lock(root_, "install.lock");
  if (!install_lock) return fail(kAnotherInstallation);
  // Moving the lock into a member lets it outlive this call. The same is done below with what
  // ensure_launcher returns.
  held_.push_back(std::move(*install_lock));

  // Setup has been rewritten to manual by now, so it passes here too and the player check is
  // repeated under the lock.
  const bool manual_mode = a.size() == 4 && a[1] == "manual";
  if (manual_mode)
    if (auto ok = check_player(root_); !ok) return ok;

  if (setup) {
    auto own = ensure_launcher(root_, executable);
    if (!own) return fail("repair launcher: " + own.error().message);
    held_.push_back(std::move(own->windows_side));
    held_.push_back(std::move(own->program));
  }

  const bool launch_mode = a.size() == 1;
  // A leftover transaction.json marks unfinished work, which is settled before any new operation.
  // Outside launch mode the requested operation goes on whether the recovery completed or rolled
  // back.
  if (entry_exists(root_ / "transaction.json")) {
    Recovery recovery{root_, data_, dialogs_};
    auto resumed = recovery.resume_with_dialog(Error{kResumingInstallation, std::nullopt});
    if (!resumed) return std::unexpected(resumed.error());
    if (launch_mode) {
      // Rolled back: the user starts the old version again when ready.
      if (!*resumed) return {};
      if (auto ok = check_player(root_); !ok) {
        // This one failure ends the launch quietly with exit code 0; other failures reach main and
        // are reported.
        if (ok.error().message == kCloseGame) return {};
        return ok;
      }
    }
  }

  retry_cleanup(root_);

  if (launch_mode) {
    auto version = active(root_);
    if (!version) return std::unexpected(version.error());
    return launch(root_, *version);
  }
  if (manual_mode) return manual(a[2], a[3]);
  if (a.size() == 2 && a[1] == "remove") return remove();
  return fail(kUnknownOperation);
}

// The package is pinned and checked before the installed state is looked at. Then the same version
// is left alone or repaired, an older one is refused, and anything else goes to the installer.
Status Launcher::manual(std::string_view new_version, const fs::path& package_arg) {
  auto wanted = version(new_version);
  if (!wanted) return fail(kInvalidRelease);
  std::error_code ec;
  fs::path package = fs::absolute(package_arg, ec);
  if (ec) return fail(ec.message());
  auto pinned = pin_file(root_, package);
  if (!pinned) return std::unexpected(pinned.error());
  // Kept in a member so that the later steps work from the pinned file's path and not from the
  // argument.
  package_ = std::move(*pinned);
  if (auto ok = trusted_package(root_, *package_, new_version); !ok) return ok;

  std::string current;
  // Without active.version, an existing Glenvare.exe means a legacy install, which is recorded at
  // once. With neither file, current stays empty and stands for nothing installed.
  if (!entry_exists(root_ / "active.version")) {
    if (entry_exists(root_ / "Glenvare.exe")) {
      current = "legacy";
      if (auto ok = atomic_write(root_ / "active.version", current); !ok) return ok;
    }
  } else {
    auto a = active(root_);
    if (!a) return std::unexpected(a.error());
    current = *a;
  }

  if (current == new_version) {
    // An intact tree makes a repeated install of the same version a successful no-op.
    if (validate_tree(root_, root_ / "versions" / std::string(new_version), new_version, 0)) return {};
    Recovery recovery{root_, data_, dialogs_};
    return recovery.repair(new_version, package_->path());
  }
  // Legacy has no number to compare, so it skips the downgrade test; an empty current counts as 0
  // and lets any version in.
  if (current != "legacy") {
    std::uint64_t installed = current.empty() ? 0 : *version(current);
    if (*wanted < installed) return fail(kNewerInstalled);
  }
  Installer installer(root_, data_, dialogs_);
  return installer.apply(current, new_version, "manual-" + std::string(new_version), package_->path(), 0);
}

// Stops at the first failure, leaving later entries in place. Names already gone are no error for
// remove_all, so a second run can pick up the rest.
Status Launcher::remove() {
  if (auto ok = check_player(root_); !ok) return ok;
  if (auto ok = cleanup_legacy(root_, std::nullopt); !ok) return ok;
  for (const char* name : kRemovedEntries) {
    auto path = root_ / name;
    if (auto ok = safe(path); !ok) return ok;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(ec.message());
  }
  if (auto ok = remove_stale_pins(root_); !ok) return ok;
  std::error_code ec;
  // Leftover downloads are removed on a best-effort basis: download-7.exe goes, download-7.tmp
  // stays, and errors here do not change the result.
  for (fs::directory_iterator it(root_.dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.starts_with("download-") && name.ends_with(".exe")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
  return {};
}

}  // namespace glenvare
