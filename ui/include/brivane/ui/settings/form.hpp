#pragma once
// The dashboard's working copy of the hub's settings: the document the hub
// last sent (`saved`) beside everything the user is editing (units and
// grouping, the three general card forms, the golfers form and one entry per
// card), with the bookkeeping of fetching and saving. Every save posts a
// whole document built from the saved one with only its target's part taken
// from the form; the hub's answer is merged back and the form reloads.
// The general cards, the golfers and each card are rebased as they are
// saved: what the form changed of the document they were loaded from goes
// onto the document last fetched, so that a save keeps what another screen
// saved meanwhile. A save names the version of the document it was built
// on; one the hub refuses as made on older settings is built again on the
// settings fetched after the refusal and resent, a few times at most.
//
// The queries (cameras, rotations, body tracking, grades key) read the saved
// document, never the unsaved edits, and give the defaults before the first
// load. Everything here runs on the dashboard's UI thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/clips.hpp"
#include "brivane/config/body_tracking.hpp"
#include "brivane/config/camera.hpp"
#include "brivane/config/golfer.hpp"
#include "brivane/config/units.hpp"
#include "brivane/ui/replies.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/fetches.hpp"
#include "brivane/ui/settings/general.hpp"
#include "brivane/ui/settings/golfers.hpp"
#include "skelder/json.hpp"

namespace brivane::config {
struct BrivaneConfig;
}
namespace brivane::records {
struct AddressClash;
}

namespace brivane::ui {

// A settings document held by pointer, so that this header needs only its
// name; copies are deep.
class HeldDocument {
 public:
  HeldDocument();
  explicit HeldDocument(config::BrivaneConfig doc);
  HeldDocument(const HeldDocument&);
  HeldDocument& operator=(const HeldDocument&);
  HeldDocument(HeldDocument&&) noexcept;
  HeldDocument& operator=(HeldDocument&&) noexcept;
  ~HeldDocument();
  config::BrivaneConfig& operator*() { return *doc_; }
  const config::BrivaneConfig& operator*() const { return *doc_; }
  config::BrivaneConfig* operator->() { return doc_.get(); }
  const config::BrivaneConfig* operator->() const { return doc_.get(); }

 private:
  std::unique_ptr<config::BrivaneConfig> doc_;
};

// What one save writes, and the scope it is posted with.
struct SaveTarget {
  enum class Kind : std::uint8_t { Global, Golfers, Actor, Remove, All };
  Kind kind = Kind::All;
  std::string key;  // the card key of Actor and Remove

  static SaveTarget global() { return {Kind::Global, {}}; }
  static SaveTarget golfers() { return {Kind::Golfers, {}}; }
  static SaveTarget actor(std::string key) { return {Kind::Actor, std::move(key)}; }
  static SaveTarget remove(std::string key) { return {Kind::Remove, std::move(key)}; }
  static SaveTarget all() { return {Kind::All, {}}; }
  // "global", "golfers", the card key; none for the whole document.
  std::optional<std::string> scope() const;
  bool operator==(const SaveTarget&) const = default;
};

struct PendingSave {
  HeldDocument request;  // the document as posted
  SaveTarget target;
  // The settings version the document was built on (none: the save takes
  // whatever the hub has, as the wizard's does).
  std::optional<std::uint64_t> version = std::nullopt;
  // A card's switch: the state it was switched to (the save is that alone).
  std::optional<bool> enable = std::nullopt;
  // The hub refused it as made on older settings: the times, and whether it
  // waits for the settings fetched since to be built again and resent.
  unsigned stale_refusals = 0;
  bool awaiting_fresh = false;
  bool fresh = false;  // settings were fetched since the refusal
};

// What to post to save: the document, its scope and its version.
struct SaveRequest {
  HeldDocument document;
  std::optional<std::string> scope;
  std::optional<std::uint64_t> version = std::nullopt;
};

// How many times a save refused as made on older settings is built again
// on the settings fetched since and resent before it fails.
inline constexpr unsigned kStaleSaveRetries = 3;
// The failure of a save refused that often.
inline constexpr std::string_view kStaleSaveFailure =
    "the settings kept changing on another screen while this was saved; nothing was saved: save again";

struct SaveFailure {
  SaveTarget target;
  std::string message;
  bool operator==(const SaveFailure&) const = default;
};

class SettingsForm;

// A save failure as the golfer reads it: the HTTP status of the hub's
// refusal ("400 ") followed by its message, without the card key the
// message begins with ("webserver.0: ") when that is `own_key`, the card
// that shows it; another card's key of the form becomes that card's name.
std::string failure_text(std::string_view message, std::string_view own_key, const SettingsForm& form);

namespace settings {

// Whether the entry may be saved.
bool actor_valid(const ActorFormEntry& entry);

}  // namespace settings

// The four general cards' edit marks.
struct EditedCards {
  bool global = false;
  bool simulation = false;
  bool replay = false;
  bool body_tracking = false;
  bool operator==(const EditedCards&) const = default;
};

class SettingsForm {
 public:
  SettingsForm();

  // --- The form ---------------------------------------------------------------
  settings::BodyTrackingForm body_tracking;
  settings::SimulationForm simulation;
  settings::ReplayForm replay;
  settings::GolfersForm golfers;
  std::vector<settings::ActorFormEntry> entries;  // display order
  EditedCards edited_cards;
  config::UnitSystem units = config::UnitSystem::Imperial;
  records::ShotGrouping shot_grouping = records::ShotGrouping::BySet;
  bool general_dirty = false;
  // The document is to be fetched again.
  bool reload_wanted = false;
  // When the settings page last asked for the document (UI clock, s).
  std::optional<double> last_fetch_s;
  // The fetches out and asked for, and which reply is newest.
  settings::SettingsFetches fetches;
  std::optional<SaveFailure> save_failure;

  // A document has been loaded at least once.
  bool loaded() const { return saved_.has_value(); }
  // The document last received from the hub; null before the first load.
  const config::BrivaneConfig* saved() const;
  // The save in flight, if any.
  const PendingSave* pending_save() const { return saving_ ? &*saving_ : nullptr; }
  bool saving() const { return saving_.has_value(); }

  // --- Loading and the documents built from the form -----------------------------
  void load_from(const config::BrivaneConfig& document);
  // A document the hub sent with its version (none from a hub that gives
  // none): loaded, and the version later saves are made on.
  void load_fetched(const config::BrivaneConfig& document, std::optional<std::uint64_t> version);
  // The version of the document last fetched.
  std::optional<std::uint64_t> saved_version() const { return saved_version_; }
  std::optional<std::size_t> position(std::string_view key) const;
  // The general cards, the golfers or any entry hold unsaved edits.
  bool unsaved() const;
  // A save is in flight, or there are unsaved edits.
  bool locked() const;
  config::BrivaneConfig to_request() const;
  // The saved document with the general cards' edits on it.
  config::BrivaneConfig build_global_request() const;
  // `theirs` with what the general cards changed of the values they were
  // loaded from (field by field).
  config::BrivaneConfig rebased_general(config::BrivaneConfig theirs) const;
  // The saved document (the form's before the first load) with these
  // body-tracking values.
  config::BrivaneConfig tuning_request(const config::BodyTrackingSection& values) const;

  // --- Queries of the saved document -----------------------------------------
  bool turned_off(std::string_view key) const;
  // Every camera of the saved document with its card key, in camera-id order.
  std::vector<std::pair<std::string, config::CameraSection>> saved_camera_sections() const;
  std::vector<std::pair<std::string, config::CameraSection>> cameras_on() const;
  // The card keys of `cameras_on`.
  std::vector<std::string> saved_cameras() const;
  std::optional<std::uint16_t> saved_rotation(std::string_view key) const;
  config::BodyTrackingSection saved_body_tracking() const;
  std::string grades_key(const std::optional<std::string>& golfer) const;

  // --- Saving, cancelling, enabling ------------------------------------------
  config::BrivaneConfig begin_save(const SaveTarget& target);
  void begin_save_with(SaveTarget target, config::BrivaneConfig document);
  // Ends the save in flight: merged and reloaded, or kept as a failure. The
  // removed card's key after a removal that took it away.
  std::optional<std::string> finish_save(const std::optional<std::string>& failure);
  // The hub refused the save in flight as made on older settings: true when
  // it is to be built again on the settings fetched next and resent (they
  // are asked for; nothing fetched before counts); false when it was
  // refused too often and failed (kStaleSaveFailure).
  bool stale_save();
  // The save to resend now: built again, as it was first, on the settings
  // loaded since it was refused; none while they have not come.
  std::optional<SaveRequest> resend_due();
  // The document of the save in flight as it goes out, with its scope and
  // version.
  std::optional<SaveRequest> save_request() const;
  // The golfer ids the hub issued while saving the golfers.
  void keep_issued_golfer_ids(const std::vector<config::GolferRecord>& golfers);
  void cancel_general();
  void cancel_golfers();
  // True when the entry was removed (a card the hub does not have).
  bool cancel_actor(std::size_t index);
  std::optional<config::BrivaneConfig> begin_enable(std::string_view key, bool on);
  std::optional<records::AddressClash> enable_clash(std::string_view key) const;
  // Adds a new entry of the kind under the first free id, with the name and
  // address when given; its card key, or none for a kind that is no card.
  std::optional<std::string> add_preset(std::string_view kind, std::string_view name = {},
                                        std::string_view address = {});
  bool general_valid() const;

  // The shot list's grouping pick: into the saved document, and into the
  // form while the general cards are clean.
  void set_saved_grouping(records::ShotGrouping grouping);
  // The body-tracking card's mode as a mode prompt answered it.
  void set_body_tracking_mode(config::BodyTrackingMode mode);

 private:
  std::optional<HeldDocument> saved_;
  std::optional<std::uint64_t> saved_version_;
  std::optional<PendingSave> saving_;
  // Each card entry's section as its form gave it back when it was loaded
  // (by card key), what a card save rebases from.
  std::map<std::string, skelder::json::Value, std::less<>> entries_loaded_;
  // The document the general cards were last loaded from.
  HeldDocument general_loaded_;

  config::BrivaneConfig base() const;
  void sort_entries();
};

// The clips of a shot whose pose track was made at another rotation than
// their camera's saved one, and that were not asked to re-track yet.
std::vector<std::string> retrack_due(std::span<const records::ShotVideo> clips, const SettingsForm& form,
                                     std::string_view shot_id,
                                     const std::set<std::pair<std::string, std::string>>& asked);

}  // namespace brivane::ui
