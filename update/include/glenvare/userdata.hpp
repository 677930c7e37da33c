#pragma once
// The game's user data: its data folder and its settings store, copied into
// "rollback-data" before a version switch and restored from there on
// rollback.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "glenvare/files.hpp"

namespace glenvare {

// The game's settings store (a registry key where the platform has one).
class SettingsKey {
 public:
  virtual ~SettingsKey() = default;
  virtual Result<bool> exists() = 0;
  // Writes the whole store to the file, replacing it.
  virtual Status export_to(const fs::path& file) = 0;
  virtual Status import_from(const fs::path& file) = 0;
  virtual Status remove() = 0;
};

// Here the settings store is one file: "Marrowby/Glenvare/settings" under the
// user's configuration folder; export and import copy it whole.
class FileSettingsKey final : public SettingsKey {
 public:
  explicit FileSettingsKey(fs::path file) : file_(std::move(file)) {}
  static fs::path default_path();

  Result<bool> exists() override;
  Status export_to(const fs::path& file) override;
  Status import_from(const fs::path& file) override;
  Status remove() override;

 private:
  fs::path file_;
};

// The settings key HKCU\Software\Marrowby\Glenvare in the registry of the
// Windows runner's prefix, through the registry tool that the runner runs
// ("reg", as Wine runs it): its query, export, delete and import.
class RunnerSettingsKey final : public SettingsKey {
 public:
  explicit RunnerSettingsKey(fs::path runner) : runner_(std::move(runner)) {}

  Result<bool> exists() override;
  Status export_to(const fs::path& file) override;
  Status import_from(const fs::path& file) override;
  Status remove() override;

 private:
  fs::path runner_;
};

struct UserData {
  UserData() = default;
  UserData(fs::path data_folder, std::shared_ptr<SettingsKey> store)
      : folder(std::move(data_folder)), settings(std::move(store)) {}

  fs::path folder;  // the game's user-data folder
  std::shared_ptr<SettingsKey> settings;
  // Under a Windows runner the game keeps its data where Windows would,
  // inside the runner's prefix: the folder AppData\LocalLow\Marrowby\Glenvare
  // of USERPROFILE and its settings key in the prefix's registry. Taken into
  // the snapshot beside the two above; empty and none without a runner.
  fs::path runner_folder;
  std::shared_ptr<SettingsKey> runner_settings;

  // "Marrowby/Glenvare" under the user's local data folder, and the file
  // store; with a Windows runner (game.hpp) also the prefix's folder (in
  // WINEPREFIX, else ~/.wine, for the user USER names) and its key.
  static UserData system();
};

// `safe`, then whether the entry exists; a missing entry is no error.
Result<bool> present(const fs::path& path);

// Copies every folder and plain file; the targets must not exist yet.
Status copy_tree(const fs::path& source, const fs::path& target);

// "profile" and "prefs.reg" (and the runner prefix's "prefix-profile" and
// "prefix-prefs.reg") under the folder: "directory" or the SHA-256 of each
// entry, named by its path relative to the folder with "\" separators.
Result<std::map<std::string, std::string>> snapshot_inventory(const fs::path& folder);

Status snapshot(const Root& root, const UserData& data);
Status restore_data(const Root& root, const UserData& data);

}  // namespace glenvare
