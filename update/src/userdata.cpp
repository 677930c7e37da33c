/*
 * Saves the user's profile folder and settings into "rollback-data" under the root and puts them
 * back from there. The native data and, where a Windows runner is configured, the data in its
 * prefix are handled as parts with fixed names in the snapshot. snapshot() copies each part that
 * exists, then writes "complete", a JSON inventory of entries and hashes. restore_data() checks
 * the stored files against that inventory before it touches live data, then replaces each part or
 * removes it if the snapshot had none. Settings sit behind SettingsKey, backed by a plain file or
 * by the runner's registry commands.
 */
#include "glenvare/userdata.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "glenvare/game.hpp"
#include "glenvare/tree.hpp"

namespace glenvare {
namespace {

std::unexpected<Error> errno_error(int err) { return fail(system_text(err)); }

fs::path home_folder(const char* xdg, const char* fallback) {
  // A variable set to the empty string counts as unset. With XDG_DATA_HOME unset and HOME=/home/u,
  // the fallback ".local/share" gives /home/u/.local/share; without HOME the path is relative to
  // the current folder.
  if (const char* v = std::getenv(xdg); v != nullptr && *v != '\0') return v;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : ".") / fallback;
}

// Copies one plain file into a new file, flushed to disk.
Status copy_file_new(const fs::path& from, const fs::path& to) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
  File in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (!in.is_open()) return errno_error(errno);
  // O_EXCL refuses an existing target, so a copy never overwrites or merges. The source's mode is
  // not carried over; the new file asks for 0600.
  File out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (!out.is_open()) return errno_error(errno);
  std::vector<char> buf(131072);
  while (true) {
    auto n = ::read(in.fd(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (n == 0) break;
    // write may take fewer bytes than asked: if 131072 were read and the first call takes 100000,
    // the next one writes the remaining 31072 from offset 100000.
    for (ssize_t done = 0; done < n;) {
      auto w = ::write(out.fd(), buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno_error(errno);
      }
      done += w;
    }
  }
  if (::fsync(out.fd()) != 0) return errno_error(errno);
  return {};
}

// A path that does not exist is no error for remove_all, so this also serves a first snapshot or a
// profile already gone.
Status remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(ec.message());
  return {};
}

// Joins the components with backslashes whatever the platform's separator, so profile/saves/a
// becomes profile\saves\a. These are the keys of the inventory, so changing the form would make
// existing snapshots fail their check.
std::string backslashed(const fs::path& relative) {
  std::string out;
  for (const auto& part : relative) {
    if (!out.empty()) out.push_back('\\');
    out += part.string();
  }
  return out;
}

// One part of the user's data and its names in "rollback-data".
struct Part {
  const char* profile;
  const char* prefs;
  // Refers into the UserData given to parts(), so a Part must not outlive it; settings is likewise
  // a borrowed pointer.
  const fs::path& folder;
  SettingsKey* settings;
};

std::vector<Part> parts(const UserData& data) {
  std::vector<Part> out{{"profile", "prefs.reg", data.folder, data.settings.get()}};
  // Either half is enough to add the prefix part, so its folder may be empty or its settings null.
  // Callers test each before use.
  if (!data.runner_folder.empty() || data.runner_settings)
    out.push_back({"prefix-profile", "prefix-prefs.reg", data.runner_folder, data.runner_settings.get()});
  return out;
}

constexpr const char* kSettingsKey = "HKCU\\Software\\Marrowby\\Glenvare";

// A path here as the runner's programs take it (Wine's "\\?\unix\" form).
std::string runner_path(const fs::path& path) {
  std::error_code ec;
  return "\\\\?\\unix\\" + fs::absolute(path, ec).string();
}

}  // namespace

Result<bool> RunnerSettingsKey::exists() {
  auto code = run_quietly(runner_, {"reg", "query", kSettingsKey});
  if (!code) return std::unexpected(code.error());
  // Status 0 means the key is there and 1 that it is not. Any other status must stay an error:
  // taken as absence, it would make snapshot() record no settings, and a later restore would then
  // delete the key.
  if (*code == 0 || *code == 1) return *code == 0;
  return fail("reg query " + std::string(kSettingsKey) + ": exit status " + std::to_string(*code));
}

Status RunnerSettingsKey::export_to(const fs::path& file) {
  if (auto ok = safe(file); !ok) return ok;
  // With /y, reg replaces an existing file without asking; a prompt would have nobody to answer
  // it.
  return run_and_wait(runner_, {"reg", "export", kSettingsKey, runner_path(file), "/y"}, true);
}

Status RunnerSettingsKey::import_from(const fs::path& file) {
  if (auto ok = safe(file); !ok) return ok;
  return run_and_wait(runner_, {"reg", "import", runner_path(file)}, true);
}

Status RunnerSettingsKey::remove() { return run_and_wait(runner_, {"reg", "delete", kSettingsKey, "/f"}, true); }

fs::path FileSettingsKey::default_path() { return home_folder("XDG_CONFIG_HOME", ".config") / "Marrowby" / "Glenvare" / "settings"; }

Result<bool> FileSettingsKey::exists() { return present(file_); }

Status FileSettingsKey::export_to(const fs::path& file) {
  auto bytes = read_file(file_);
  if (!bytes) return std::unexpected(bytes.error());
  return atomic_write(file, *bytes);
}

Status FileSettingsKey::import_from(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes) return std::unexpected(bytes.error());
  std::error_code ec;
  // The settings folder may not exist yet when settings are restored, so it is created before the
  // write.
  fs::create_directories(file_.parent_path(), ec);
  if (ec) return fail(ec.message());
  return atomic_write(file_, *bytes);
}

Status FileSettingsKey::remove() {
  if (auto ok = safe(file_); !ok) return ok;
  // A file that is already gone counts as removed.
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return errno_error(errno);
  return {};
}

UserData UserData::system() {
  UserData data{home_folder("XDG_DATA_HOME", ".local/share") / "Marrowby" / "Glenvare",
                std::make_shared<FileSettingsKey>(FileSettingsKey::default_path())};
  if (auto runner = windows_runner(); !runner.empty()) {
    fs::path prefix = home_folder("WINEPREFIX", ".wine");
    std::string user;
    // USER wins over the password database. If neither yields a name, runner_folder stays empty
    // and the prefix's profile is skipped, while its settings are still handled.
    if (const char* v = std::getenv("USER"); v != nullptr && *v != '\0') user = v;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) user = pw->pw_name;
    if (!user.empty())
      data.runner_folder = prefix / "drive_c" / "users" / user / "AppData" / "LocalLow" / "Marrowby" / "Glenvare";
    data.runner_settings = std::make_shared<RunnerSettingsKey>(runner);
  }
  return data;
}

Result<bool> present(const fs::path& path) {
  if (auto ok = safe(path); !ok) return std::unexpected(ok.error());
  struct stat st{};
  // lstat looks at the entry itself, so a dangling symbolic link counts as present.
  if (::lstat(path.c_str(), &st) == 0) return true;
  // ENOTDIR means that a parent in the path is not a folder, so nothing can exist there.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return errno_error(errno);
}

Status copy_tree(const fs::path& source, const fs::path& target) {
  if (auto ok = safe(source); !ok) return ok;
  if (auto ok = safe(target); !ok) return ok;
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(ec.message());
  fs::recursive_directory_iterator it(source, ec), end;
  if (ec) return fail(ec.message());
  // The iterator yields a folder before its contents, so each file's target folder exists by the
  // time the file is copied.
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    if (auto ok = safe(it->path()); !ok) return ok;
    auto st = it->symlink_status(ec);
    if (ec) return fail(ec.message());
    auto to = target / it->path().lexically_relative(source);
    if (fs::is_directory(st)) {
      fs::create_directories(to, ec);
      if (ec) return fail(ec.message());
    } else if (fs::is_regular_file(st)) {
      if (auto ok = copy_file_new(it->path(), to); !ok) return ok;
    } else {
      // Symbolic links, sockets, devices and the like end the copy with an error instead of being
      // skipped, as a partial copy would pass for the user's whole data.
      return fail(kInvalidRelease);
    }
  }
  // An iterator that reports an error becomes the end iterator, so a failed increment leaves the
  // loop and is noticed here.
  if (ec) return fail(ec.message());
  return {};
}

// Maps each entry under the known top-level names to its file hash, or to "directory" for a
// folder, so that empty folders are covered too. Names that are absent are left out. "complete" is
// not among them, so the inventory never has to describe itself.
Result<std::map<std::string, std::string>> snapshot_inventory(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const char* top : {"profile", "prefs.reg", "prefix-profile", "prefix-prefs.reg"}) {
    auto path = folder / top;
    auto here = present(path);
    if (!here) return std::unexpected(here.error());
    if (!*here) continue;
    auto record = [&](const fs::path& entry) -> Status {
      if (auto ok = safe(entry); !ok) return ok;
      std::error_code ec;
      auto st = fs::symlink_status(entry, ec);
      if (ec) return fail(ec.message());
      auto name = backslashed(entry.lexically_relative(folder));
      if (fs::is_directory(st)) {
        out[name] = "directory";
      } else if (fs::is_regular_file(st)) {
        auto hash = hash_file(entry);
        if (!hash) return std::unexpected(hash.error());
        out[name] = *hash;
      } else {
        return fail(kInvalidRelease);
      }
      return {};
    };
    if (auto ok = record(path); !ok) return std::unexpected(ok.error());
    std::error_code ec;
    // Settings exports are single files and have no children to walk.
    if (!fs::is_directory(fs::symlink_status(path, ec))) continue;
    fs::recursive_directory_iterator it(path, ec), end;
    if (ec) return fail(ec.message());
    for (; it != end; it.increment(ec)) {
      if (ec) return fail(ec.message());
      if (auto ok = record(it->path()); !ok) return std::unexpected(ok.error());
    }
    if (ec) return fail(ec.message());
  }
  return out;
}

// Replaces any earlier snapshot. The old "complete" goes with the old folder and the new one is
// written last, so a run that stops halfway leaves no inventory, and restore_data() refuses it
// before changing anything.
Status snapshot(const Root& root, const UserData& data) {
  auto dir = root / "rollback-data";
  if (auto ok = safe(dir); !ok) return ok;
  if (auto ok = remove_tree(dir); !ok) return ok;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());

  struct Taken {
    bool folder = false, key = false;
  };
  // Holds one entry for each part, in the order of parts(), because the check further down pairs
  // the two lists by index.
  std::vector<Taken> taken;
  for (const auto& part : parts(data)) {
    Taken& t = taken.emplace_back();
    if (!part.folder.empty()) {
      auto folder_present = present(part.folder);
      if (!folder_present) return std::unexpected(folder_present.error());
      t.folder = *folder_present;
      if (t.folder)
        if (auto ok = copy_tree(part.folder, dir / part.profile); !ok) return ok;
    }
    if (part.settings != nullptr) {
      auto key = part.settings->exists();
      if (!key) return std::unexpected(key.error());
      t.key = *key;
      if (t.key)
        if (auto ok = part.settings->export_to(dir / part.prefs); !ok) return ok;
    }
  }

  auto inv = snapshot_inventory(dir);
  if (!inv) return std::unexpected(inv.error());
  auto all = parts(data);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Compares what was found in the live data with what is now on disk. It fails both when a copy
    // has vanished and when an entry exists for something that was not taken.
    if (inv->contains(all[i].profile) != taken[i].folder) return fail("profile snapshot disappeared");
    if (inv->contains(all[i].prefs) != taken[i].key) return fail("settings snapshot disappeared");
  }
  // Starting from an object makes an empty inventory "{}" and not "null". That is a valid snapshot
  // of a user without data, whereas restore_data() rejects anything but an object.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [name, value] : *inv) doc[name] = value;
  return atomic_write(dir / "complete", doc.dump());
}

Status restore_data(const Root& root, const UserData& data) {
  auto dir = root / "rollback-data";
  if (auto ok = safe(dir / "complete"); !ok) return ok;
  auto text = read_file(dir / "complete");
  if (!text) return std::unexpected(text.error());
  // With exceptions turned off, malformed text gives a discarded value. It is no object, so it
  // ends in the same error as a wrong shape.
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  bool texts = doc.is_object();
  std::map<std::string, std::string> recorded;
  if (texts)
    for (const auto& [name, value] : doc.items()) {
      if (!value.is_string()) {
        texts = false;
        break;
      }
      recorded[name] = value.get<std::string>();
    }
  if (!texts)
    return fail("rollback-data/complete is damaged or lacks a file inventory; restore the backup inventory before retrying");

  auto current = snapshot_inventory(dir);
  if (!current) return std::unexpected(current.error());
  // Everything recorded must be there with the same value. Together with the size comparison
  // below, this makes both maps equal, so an added file is refused as well as a lost or changed
  // one.
  for (const auto& [name, value] : recorded) {
    auto it = current->find(name);
    if (it == current->end() || it->second != value)
      return fail("restore missing or damaged rollback-data/" + name + " and retry recovery");
  }
  if (current->size() != recorded.size())
    return fail("unexpected file in rollback-data; restore the recorded snapshot and retry recovery");

  if (auto ok = safe(dir); !ok) return ok;
  // Live data is changed only from here on, and rollback-data is only read, so a restore that
  // fails midway can be run again from the start.
  for (const auto& part : parts(data)) {
    if (!part.folder.empty()) {
      if (auto ok = safe(part.folder); !ok) return ok;
      if (auto ok = remove_tree(part.folder); !ok) return ok;
      // A part that the snapshot lacks stays removed, which returns the user to having no such
      // data.
      if (recorded.contains(part.profile))
        if (auto ok = copy_tree(dir / part.profile, part.folder); !ok) return ok;
    }
    if (part.settings == nullptr) continue;
    auto key = part.settings->exists();
    if (!key) return std::unexpected(key.error());
    // The key is removed before the import because reg import merges: values added since the
    // snapshot would otherwise survive.
    if (*key)
      if (auto ok = part.settings->remove(); !ok) return ok;
    if (recorded.contains(part.prefs))
      if (auto ok = part.settings->import_from(dir / part.prefs); !ok) return ok;
  }
  return {};
}

}  // namespace glenvare
