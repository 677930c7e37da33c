#pragma once
// The settings store: the hub's one settings document for the life of the
// process, its file, the card table and the error of an unusable file.
//
// At start-up the store loads the settings file, creates it when it is
// missing, rewrites it (keeping a backup) when it differs from what the hub
// writes for it, and falls back to the default settings when it cannot be
// used. Every change then runs under the writer's lock, is saved before the
// lock is released, and is published to the shared settings cell, whose
// readers never wait for a save.
//
// Locks: the writer's mutex orders changes and saves; the card table has its
// own reader-writer lock and the load error its own mutex, each taken inside
// the writer's lock and never both at once. Readers of the document take only
// the cell's short lock.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>

#include "brivane/api.hpp"
#include "brivane/app/state/config_file.hpp"
#include "brivane/app/state/settings.hpp"
#include "brivane/config/body_tracking.hpp"
#include "brivane/config/buffered.hpp"
#include "brivane/config/camera.hpp"
#include "brivane/config/golfer.hpp"
#include "brivane/config/replay.hpp"
#include "brivane/config/simulation.hpp"

namespace brivane::config {
struct BrivaneConfig;
class ConfigAction;
}  // namespace brivane::config

namespace brivane::state {

using records::ConfigLoadError;

// The hub's own three bus ids as the settings hold them.
struct OwnActorIds {
  std::optional<std::string> hub;         // `skp.actor_id`
  std::optional<std::string> auto_chip;   // `skp.auto_chip_actor_id`
  std::optional<std::string> simulation;  // `simulation.actor_id`

  bool operator==(const OwnActorIds&) const = default;
};

// Card keys to actor ids and back.
struct CardActors {
  OwnActorIds own;
  std::map<std::string, std::string, std::less<>> actor_by_card;
  // An actor id that several cards share names the first of them.
  std::map<std::string, std::string, std::less<>> card_by_actor;

  static CardActors of(const BrivaneConfig& settings);

  bool operator==(const CardActors&) const = default;
};

// The outcome of backing up the file that could not be used at start-up.
struct NothingToBackUp {
  bool operator==(const NothingToBackUp&) const = default;
};
struct BackedUp {
  std::filesystem::path backup;
  bool operator==(const BackedUp&) const = default;
};
struct BackupRefused {
  std::string reason;
  bool operator==(const BackupRefused&) const = default;
};
using BackupOutcome = std::variant<NothingToBackUp, BackedUp, BackupRefused>;

// A change refused because it was made on settings that changed since:
// `read` is the version it was made on, `current` the version in effect.
struct StaleSettings {
  std::uint64_t read = 0;
  std::uint64_t current = 0;
  // The English refusal, naming both versions.
  std::string message() const;
  bool operator==(const StaleSettings&) const = default;
};
// Why a change did not take effect: made on stale settings, or not saved
// (the reason).
using UpdateRefusal = std::variant<StaleSettings, std::string>;

// A change to the settings document. It runs under the writer's lock: it may
// read the store but must not change it.
using Change = std::move_only_function<void(BrivaneConfig&)>;

class SystemConfig {
  struct Token {};

 public:
  // Loads (or creates, or falls back from) the settings file at `path`, its
  // links followed once (resolve_links): the store reads, saves and backs
  // up the file they name, and path() is that file.
  // Never fails: problems are logged, an unusable file is the load error.
  // Every file written, now and by later saves, has its folder flushed with
  // `flush`.
  static std::shared_ptr<SystemConfig> open(std::filesystem::path path, FolderFlush flush = flush_folder);

  SystemConfig(Token, std::filesystem::path path, BrivaneConfig settings, std::optional<ConfigLoadError> load_error,
               FolderFlush flush);
  SystemConfig(const SystemConfig&) = delete;
  SystemConfig& operator=(const SystemConfig&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // --- Readers ---------------------------------------------------------------
  // The current document; it never changes (a change publishes another).
  std::shared_ptr<const BrivaneConfig> snapshot() const { return cell_->current(); }
  // The current document with its version: a number that changes with
  // every change applied, whatever made it.
  VersionedSettings versioned() const { return cell_->versioned(); }
  std::uint64_t version() const { return cell_->version(); }
  // The cell that the golfer session and the practice blocks read from.
  SharedSettings settings() const { return cell_; }
  config::SimulationSection simulation() const;
  config::ReplaySection replay() const;          // as stored
  config::BodyTrackingSection body_tracking() const;  // the values in effect
  std::optional<config::CameraSection> camera(std::string_view id) const;
  std::optional<ConfigLoadError> load_error() const;
  // The card table of the last save.
  std::optional<std::string> actor_of_card(std::string_view card_key) const;
  std::optional<std::string> card_of_actor(std::string_view actor_id) const;
  OwnActorIds own_actor_ids() const;

  // --- Changes ---------------------------------------------------------------
  // Applies the change, keeps the cards' actor ids, gives missing ids and
  // saves. The change takes effect only once it is saved, so that the
  // settings in effect are always those of the file: a change that cannot
  // be saved is dropped, and the reason is given back ("could not save the
  // settings: No space left on device").
  std::expected<void, std::string> update(Change change);
  // As update, but with a version: only while the settings are still at
  // that version; a change made on an older one is refused (StaleSettings)
  // and nothing changes. Without a version, as update.
  // A change after which the settings are as they were (and the file
  // holds them) writes nothing and keeps the version: it is done.
  std::expected<void, UpdateRefusal> update_at(std::optional<std::uint64_t> version, Change change);
  // Whether the change, applied now, would change the settings (or write
  // the file: after a start on an unusable file or a save that failed).
  bool would_change(Change change) const;
  // As update, but the change takes effect even when it cannot be saved
  // (the failure is logged): for what the hub cannot run without.
  void update_even_unsaved(Change change);
  // Replaces the whole document, keeping the hub's own ids where the current
  // settings have them; then as update.
  std::expected<void, std::string> replace(BrivaneConfig next);

  // Backs up the file that could not be used at start-up, once, before it
  // is first overwritten. Called by every save and by the settings route.
  BackupOutcome back_up_unusable_file();

 private:
  std::expected<void, std::string> persist(const BrivaneConfig& settings);
  std::shared_ptr<BrivaneConfig> changed(Change& change) const;
  // Whether `next` is the settings in effect, which the file holds: the
  // writer's lock held.
  bool holds_already(const BrivaneConfig& next) const;

  const std::filesystem::path path_;
  const FolderFlush flush_;
  std::shared_ptr<SettingsCell> cell_;
  mutable std::mutex writer_;  // held across change and save
  bool unsaved_ = false;       // the settings in effect were not saved; under writer_
  mutable std::shared_mutex cards_mutex_;
  CardActors cards_;
  mutable std::mutex load_error_mutex_;
  std::optional<ConfigLoadError> load_error_;
};

// The settings file when the command line names none.
std::filesystem::path default_config_path();

// Gives every card and the hub's own ids an actor id (renewing repeated
// ones) and every golfer record an own id (dropping repeated identifiers),
// logging each renewal and each dropped identifier.
void give_actor_ids(BrivaneConfig& settings);

// A card id in its current form: "gspro.<id>" becomes
// "openconnect_client.<id>"; every other text is returned as it is.
std::string canonical_id(std::string_view card_id);

// Whether two TOML values carry the same content: an integer and a float of
// the same number are the same, two NaNs are the same, key order does not
// matter.
bool same_value(const config::BufferedValue& a, const config::BufferedValue& b);

// --- The changes the hub applies --------------------------------------------

// The change of a settings command. `ReplaceAll` gives the change that
// `replace` applies; `Reconnect` is no change and gives none.
std::optional<Change> change_of(config::ConfigAction action);

// The change that makes `next` the whole document, keeping the hub's own ids
// that the current settings have (what `replace` applies).
Change replace_change(BrivaneConfig next);

// A golfer selection as the settings keep it.
struct GolferSelection {
  // Present: store this selection (a golfer id, or none to clear it).
  std::optional<std::optional<std::string>> store;
  // Both present, the index inside `golfers`: that record's handedness.
  std::optional<config::Handedness> handedness;
  std::optional<std::size_t> golfer_index;
};
Change golfer_selection_change(GolferSelection selection);

// The web server section "0" of the hub's own window: this computer only.
Change window_webserver_change();

}  // namespace brivane::state
