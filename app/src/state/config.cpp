/*
 * Holds the hub's settings in memory, keeps them in step with the config file, and builds the
 * change functions that edit them. Opening reads the file, falls back to defaults when it is
 * missing or unusable, and rewrites it when its content is out of date. A write takes the writer
 * lock, applies the change to a copy of the current settings, settles the ids, saves the file,
 * refreshes the card table and only then publishes the copy. A failed save therefore leaves the
 * settings in effect untouched, except in update_even_unsaved, which publishes anyway.
 */
#include "brivane/app/state/config.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>
#include <utility>

#include "brivane/address.hpp"
#include "brivane/paths.hpp"
#include "brivane/app/state/config_file.hpp"
#include "brivane/app/state/config_parse.hpp"
#include "brivane/config/actions.hpp"
#include "brivane/config/document.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/config/rules_ids.hpp"
#include "skelder/log.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/utf8.hpp"

namespace brivane::state {

// The document is held as const and replaced as a whole, so whoever still holds an older one keeps
// reading it unchanged.
SettingsCell::SettingsCell(BrivaneConfig initial, std::uint64_t first_version)
    : doc_(std::make_shared<const BrivaneConfig>(std::move(initial))), version_(first_version) {}

namespace {

namespace fs = std::filesystem;
using skelder::textfmt::concat;
namespace rules = config::rules;
using config::BufferedValue;

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kConfigLogTarget); }

// Ids are given before the first save, so a newly created file already contains them and the next
// start reads the same ones.
BrivaneConfig default_settings() {
  auto settings = BrivaneConfig::default_document();
  give_actor_ids(settings);
  return settings;
}

// Rewrites a file that differs in content from what the hub writes for its
// settings, keeping the file as read in a backup.
void bring_up_to_date(const fs::path& path, std::string_view as_read, const BrivaneConfig& settings,
                      FolderFlush flush) {
  const auto log = logger();
  const std::string shown = path.native();
  auto text = settings.serialize_toml();
  if (!text) {
    log->warn("failed to serialize config: {}", text.error());
    return;
  }
  // Both sides are compared as parsed values, not as text, so a different layout or key order
  // alone causes no rewrite.
  auto old_value = config::parse_toml(as_read);
  const auto new_value = config::parse_toml(*text);
  if (!old_value || !new_value) return;

  // A trackball section accepts `grab` but never writes it back.
  if (old_value->is_table()) {
    // The key is taken out of the old side before comparing. Otherwise a file with `grab` in a
    // trackball section would count as different although nothing else in it is out of date.
    for (auto& entry : old_value->table()) {
      if (entry.key != "trackball" || !entry.value.is_table()) continue;
      for (auto& section : entry.value.table()) {
        if (!section.value.is_table()) continue;
        std::erase_if(section.value.table(), [](const config::BufferedEntry& e) { return e.key == "grab"; });
      }
    }
  }
  if (same_value(*old_value, *new_value)) return;

  // The backup must exist before the file is replaced. If it cannot be written, the file stays as
  // it is and the loaded settings are used all the same.
  const auto backup = write_backup(path, as_read, flush);
  if (!backup) {
    log->warn("not rewriting {} in the current format: failed to write a backup: {}", shown, backup.error().message());
    return;
  }
  warn_unflushed_folder(*backup);
  const auto written = write_atomic(path, *text, flush);
  if (!written) {
    log->warn("failed to rewrite {} in the current format: {}", shown, written.error().message());
    return;
  }
  warn_unflushed_folder(*written);
  log->info("migrated {} to the current format; the original is kept as {}", shown, backup->path.native());
}

// Turns off, in memory only, every card whose address an earlier enabled
// card already uses.
void turn_off_clashing(const fs::path& path, BrivaneConfig& settings) {
  const auto log = logger();
  for (const auto& clash : records::demote_clashing(settings, static_cast<const BrivaneConfig*>(nullptr))) {
    log->warn("{}: '{}' is off: {} ('{}' holds it)", path.native(), clash.card, clash.message(), clash.other);
  }
}

// `load_error` and `unsaved` both mean that the file does not hold `settings`. Either one makes
// holds_already() false, so the next save writes even if the settings are unchanged.
struct Loaded {
  BrivaneConfig settings;
  std::optional<ConfigLoadError> load_error;
  bool unsaved = false;  // no file was there, and none could be made
};

Loaded load(const fs::path& path, FolderFlush flush) {
  const auto log = logger();
  const std::string shown = path.native();
  auto bytes = read_file_bytes(path);
  // Only a missing file is created here. Any other read error may hide a file with content, which
  // must not be overwritten without a backup.
  if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) {
    log->info("no config file found, creating {}", shown);
    auto settings = default_settings();
    const bool saved = save_to(path, settings, flush).has_value();  // a failure is logged there
    return {std::move(settings), std::nullopt, !saved};
  }
  std::optional<std::string> read_error;
  if (!bytes) {
    read_error = bytes.error().message();
  } else if (const auto at = skelder::utf8::first_invalid(*bytes)) {
    read_error = concat({"the file is not valid UTF-8 text (invalid byte at offset ", std::to_string(*at), ")"});
  }
  // An unusable file is left untouched and the hub runs on defaults. The stored error later makes
  // persist() back the file up before the first save over it.
  if (read_error) {
    log->warn("failed to read {}: {}", shown, *read_error);
    return {default_settings(), ConfigLoadError{shown, std::move(*read_error)}};
  }
  auto parsed = parse(shown, *bytes);
  if (!parsed) return {default_settings(), ConfigLoadError{shown, std::move(parsed.error())}};

  BrivaneConfig settings = std::move(*parsed);
  // Ids come first, so that those missing from the file are part of what bring_up_to_date compares
  // and writes.
  give_actor_ids(settings);
  rules::route_by_actor_id(settings);
  // Runs before clashing cards are turned off, so the rewritten text still has them enabled as
  // they were read.
  bring_up_to_date(path, *bytes, settings, flush);
  turn_off_clashing(path, settings);
  return {std::move(settings), std::nullopt};
}

// The hub's own ids of `previous` win over those of `next`.
void keep_own_ids(BrivaneConfig& next, const BrivaneConfig& previous) {
  // An id that `previous` lacks is not cleared in `next`: if only `next` has one, that one stands.
  if (previous.skp.actor_id) next.skp.actor_id = previous.skp.actor_id;
  if (previous.skp.auto_chip_actor_id) next.skp.auto_chip_actor_id = previous.skp.auto_chip_actor_id;
  if (previous.simulation.actor_id) next.simulation.actor_id = previous.simulation.actor_id;
}

// Puts a section under its id in the map for its type, replacing a section already there as a
// whole. The map is chosen at compile time, and a section type without a branch stops the build at
// the static_assert.
template <class Section>
Change upsert(std::string id, Section section) {
  return [id = std::move(id), section = std::move(section)](BrivaneConfig& c) {
    auto& map = [&]() -> config::KindMap<Section>& {
      if constexpr (std::is_same_v<Section, config::WebserverSection>) return c.webserver;
      else if constexpr (std::is_same_v<Section, config::devices::MevoSection>) return c.mevo;
      else if constexpr (std::is_same_v<Section, config::devices::R10Section>) return c.r10;
      else if constexpr (std::is_same_v<Section, config::devices::SquareSection>) return c.square;
      else if constexpr (std::is_same_v<Section, config::devices::ExPuttSection>) return c.exputt;
      else if constexpr (std::is_same_v<Section, config::devices::TrackballSection>) return c.trackball;
      else if constexpr (std::is_same_v<Section, config::devices::MockMonitorSection>) return c.mock_monitor;
      else if constexpr (std::is_same_v<Section, config::outputs::OpenConnectServerSection>) return c.openconnect_server;
      else if constexpr (std::is_same_v<Section, config::outputs::OpenConnectClientSection>) return c.openconnect_client;
      else if constexpr (std::is_same_v<Section, config::outputs::PureplaySection>) return c.pureplay;
      else if constexpr (std::is_same_v<Section, config::outputs::PureplayAccessorySection>) return c.pureplay_accessory;
      else if constexpr (std::is_same_v<Section, config::outputs::RandomClubSection>) return c.random_club;
      else {
        static_assert(std::is_same_v<Section, config::CameraSection>);
        return c.camera;
      }
    }();
    // Copies the captured values instead of moving them, so the same change can be applied more
    // than once.
    map.insert_or_assign(id, section);
  };
}

// Removes the section `id` of the kind named `kind`; false for a kind that
// is none of the settings' maps.
bool remove_section(BrivaneConfig& c, std::string_view kind, std::string_view id) {
  // An id that is not in the map still gives true; the result tells only whether the kind is
  // known.
  const std::string key(id);
  const auto from = [&](auto& map) {
    map.erase(key);
    return true;
  };
  if (kind == "webserver") return from(c.webserver);
  if (kind == "mevo") return from(c.mevo);
  if (kind == "r10") return from(c.r10);
  if (kind == "square") return from(c.square);
  if (kind == "exputt") return from(c.exputt);
  if (kind == "trackball") return from(c.trackball);
  if (kind == "mock_monitor") return from(c.mock_monitor);
  if (kind == "openconnect_server") return from(c.openconnect_server);
  if (kind == "openconnect_client") return from(c.openconnect_client);
  if (kind == "pureplay") return from(c.pureplay);
  if (kind == "pureplay_accessory") return from(c.pureplay_accessory);
  if (kind == "random_club") return from(c.random_club);
  if (kind == "camera") return from(c.camera);
  return false;
}

Change remove_change(std::string card_key) {
  return [card_key = std::move(card_key)](BrivaneConfig& c) {
    // Splits at the first dot: "mevo.left" gives kind "mevo" and id "left", and "mevo.a.b" gives
    // id "a.b". Without a dot the whole key is the kind and the id is empty.
    const auto dot = card_key.find('.');
    const std::string_view key = card_key;
    const std::string_view kind = key.substr(0, dot);
    const std::string_view id = dot == std::string_view::npos ? std::string_view() : key.substr(dot + 1);
    // An unknown kind is only logged. The settings stay as they were, so the caller of update()
    // sees success, not an error.
    if (!remove_section(c, kind, id)) logger()->warn("config remove: unknown prefix '{}'", kind);
  };
}

// An integer of either signedness as a float.
std::optional<double> as_float(const BufferedValue::Data& d) {
  // Empty for anything that is not an integer; same_value checks the type before it dereferences
  // the result.
  if (const auto* i = std::get_if<std::int64_t>(&d)) return static_cast<double>(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&d)) return static_cast<double>(*u);
  return std::nullopt;
}

bool same_integer(const BufferedValue::Data& a, const BufferedValue::Data& b) {
  const auto* ai = std::get_if<std::int64_t>(&a);
  const auto* au = std::get_if<std::uint64_t>(&a);
  const auto* bi = std::get_if<std::int64_t>(&b);
  const auto* bu = std::get_if<std::uint64_t>(&b);
  if (ai && bi) return *ai == *bi;
  if (au && bu) return *au == *bu;
  // The sign is tested before the cast, since -1 as an unsigned 64-bit number would be
  // 18446744073709551615 and could match a real value.
  if (ai && bu) return *ai >= 0 && static_cast<std::uint64_t>(*ai) == *bu;
  if (au && bi) return *bi >= 0 && static_cast<std::uint64_t>(*bi) == *au;
  return false;
}

}  // namespace

// --- Card table ----------------------------------------------------------------

CardActors CardActors::of(const BrivaneConfig& settings) {
  CardActors t;
  t.own = OwnActorIds{settings.skp.actor_id, settings.skp.auto_chip_actor_id, settings.simulation.actor_id};
  for (const auto& card : rules::card_actors(settings)) {
    // Cards without an actor id are in neither map, so a lookup by their key finds nothing.
    if (!card.actor_id) continue;
    const std::string actor(*card.actor_id);
    t.actor_by_card.insert_or_assign(card.key, actor);
    // When several cards share an actor, try_emplace keeps the first, so the actor leads back to
    // that card while each card still leads to the actor.
    t.card_by_actor.try_emplace(actor, card.key);
  }
  return t;
}

// --- The store -----------------------------------------------------------------

std::shared_ptr<SystemConfig> SystemConfig::open(fs::path named, FolderFlush flush) {
  // Resolved once: every save and backup goes to the file a link names.
  fs::path path = resolve_links(named);
  remove_stale_temporaries(path);
  auto loaded = load(path, flush);
  auto config = std::make_shared<SystemConfig>(Token{}, std::move(path), std::move(loaded.settings),
                                               std::move(loaded.load_error), flush);
  // No lock is needed yet, as nobody else holds the new object.
  config->unsaved_ = loaded.unsaved;
  return config;
}

// The card table is built in the initializer list because the body moves `settings` into the cell.
SystemConfig::SystemConfig(Token, fs::path path, BrivaneConfig settings, std::optional<ConfigLoadError> load_error,
                           FolderFlush flush)
    : path_(std::move(path)),
      flush_(flush),
      cards_(CardActors::of(settings)),
      load_error_(std::move(load_error)) {
  // Numbered from the clock, so that a version read from an earlier run of
  // the hub is no version of this one.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which would turn into a huge unsigned version;
  // the lower bound of 1 prevents that.
  const auto first = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count(), 1);
  cell_ = std::make_shared<SettingsCell>(std::move(settings), static_cast<std::uint64_t>(first));
}

config::SimulationSection SystemConfig::simulation() const { return snapshot()->simulation; }

config::ReplaySection SystemConfig::replay() const { return snapshot()->replay; }

// Passes through in_effect(), unlike simulation() and replay(), which return their sections as
// stored.
config::BodyTrackingSection SystemConfig::body_tracking() const { return snapshot()->body_tracking.in_effect(); }

std::optional<config::CameraSection> SystemConfig::camera(std::string_view id) const {
  // Holding the snapshot keeps the map alive while it is searched and the section is copied, even
  // if a new version is published meanwhile.
  const auto s = snapshot();
  const auto it = s->camera.find(std::string(id));
  if (it == s->camera.end()) return std::nullopt;
  return it->second;
}

std::optional<ConfigLoadError> SystemConfig::load_error() const {
  // This error has its own mutex, because a save may clear it while another thread reads it.
  std::lock_guard lock(load_error_mutex_);
  return load_error_;
}

// The key is looked up as spelled. An id with the "gspro" prefix has to go through canonical_id()
// first to match an "openconnect_client" card.
std::optional<std::string> SystemConfig::actor_of_card(std::string_view card_key) const {
  std::shared_lock lock(cards_mutex_);
  const auto it = cards_.actor_by_card.find(card_key);
  if (it == cards_.actor_by_card.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SystemConfig::card_of_actor(std::string_view actor_id) const {
  std::shared_lock lock(cards_mutex_);
  const auto it = cards_.card_by_actor.find(actor_id);
  if (it == cards_.card_by_actor.end()) return std::nullopt;
  return it->second;
}

OwnActorIds SystemConfig::own_actor_ids() const {
  std::shared_lock lock(cards_mutex_);
  return cards_.own;
}

// Builds the next settings without publishing them. Callers hold writer_, so the document copied
// here is still the current one when the result is published. Ids are carried over from the
// previous settings before gaps are filled, so that a new id is not given where an old one can be
// kept.
std::shared_ptr<BrivaneConfig> SystemConfig::changed(Change& change) const {
  const std::shared_ptr<const BrivaneConfig> previous = cell_->current();
  auto next = std::make_shared<BrivaneConfig>(*previous);
  change(*next);
  rules::keep_actor_ids_from(*next, *previous);
  give_actor_ids(*next);
  return next;
}

std::expected<void, std::string> SystemConfig::update(Change change) {
  auto done = update_at(std::nullopt, std::move(change));
  if (done) return {};
  // Without a version update_at cannot answer StaleSettings, so the refusal is always the string.
  return std::unexpected(std::get<std::string>(std::move(done.error())));
}

std::expected<void, UpdateRefusal> SystemConfig::update_at(std::optional<std::uint64_t> version, Change change) {
  std::lock_guard lock(writer_);
  // Only this lock's holder publishes: the version read here stays the
  // current one until the change is in.
  if (const auto current = cell_->version(); version && *version != current) {
    // If the caller read version 7 and another save has made it 8, the change is refused before it
    // runs, so it cannot overwrite what the caller never saw.
    return std::unexpected(StaleSettings{*version, current});
  }
  auto next = changed(change);
  // A change that changes nothing writes nothing, and the version stays.
  if (holds_already(*next)) return {};
  // Saving comes before publishing: on failure the old settings and their version stay in effect,
  // and the caller gets the reason.
  if (auto saved = persist(*next); !saved) return std::unexpected(std::move(saved.error()));
  cell_->publish(std::move(next));
  return {};
}

// Equal settings count as held only if the file has them too. Callers hold writer_, which also
// guards unsaved_.
bool SystemConfig::holds_already(const BrivaneConfig& next) const {
  return !unsaved_ && !load_error() && next == *cell_->current();
}

// A trial run on a copy that is then thrown away. It can be true for a change that alters nothing,
// when the file still has to be written.
bool SystemConfig::would_change(Change change) const {
  std::lock_guard lock(writer_);
  return !holds_already(*changed(change));
}

std::string StaleSettings::message() const {
  return concat({"the settings changed since they were read (version ", std::to_string(read), ", now ",
                 std::to_string(current), "); nothing was saved: fetch them again and save again"});
}

void SystemConfig::update_even_unsaved(Change change) {
  std::lock_guard lock(writer_);
  auto next = changed(change);
  if (holds_already(*next)) return;
  // On success persist() has already replaced the card table; on failure it has not, so that is
  // done here to match the settings about to be published.
  if (!persist(*next)) {
    auto table = CardActors::of(*next);
    std::unique_lock cards(cards_mutex_);
    cards_ = std::move(table);
    // The file no longer holds the settings in effect: the next save
    // writes, whatever it changes.
    unsaved_ = true;
  }
  cell_->publish(std::move(next));
}

// Checks no version, so it replaces whatever is current. The hub's own ids survive, as
// replace_change() carries them over.
std::expected<void, std::string> SystemConfig::replace(BrivaneConfig next) { return update(replace_change(std::move(next))); }

std::expected<void, std::string> SystemConfig::persist(const BrivaneConfig& settings) {
  // A file that could not be used at startup is backed up first. If that is refused, nothing is
  // written and the file keeps its content.
  if (auto outcome = back_up_unusable_file(); const auto* refused = std::get_if<BackupRefused>(&outcome)) {
    logger()->warn("not saving the config: {}", refused->reason);
    return std::unexpected(concat({"could not save the settings: ", refused->reason}));
  }
  if (auto saved = save_to(path_, settings, flush_); !saved) {
    return std::unexpected(concat({"could not save the settings: ", saved.error()}));
  }
  unsaved_ = false;
  // Built before the lock is taken, so lookups wait only for the move.
  auto table = CardActors::of(settings);
  std::unique_lock lock(cards_mutex_);
  cards_ = std::move(table);
  return {};
}

BackupOutcome SystemConfig::back_up_unusable_file() {
  // Declared outside the locked block so that the logging below runs after the mutex is released.
  Written backup;
  {
    std::lock_guard lock(load_error_mutex_);
    // Without a load error the file was usable or has been dealt with by an earlier save, so
    // ordinary saves make no backup.
    if (!load_error_) return NothingToBackUp{};
    const std::string shown = path_.native();
    // Read again as raw bytes, so the backup holds the file as it is now, including edits made
    // since startup and text that does not parse.
    auto bytes = read_file_bytes(path_);
    if (!bytes) {
      if (bytes.error() == std::errc::no_such_file_or_directory) {
        load_error_.reset();
        return NothingToBackUp{};
      }
      // The load error stays set on a refusal, so the next save tries the backup again instead of
      // writing over the file.
      return BackupRefused{concat({"the config file ", shown,
                                   " could not be read at startup and still cannot be, so it cannot be backed up "
                                   "before it is replaced: ",
                                   bytes.error().message()})};
    }
    auto written = write_backup(path_, *bytes, flush_);
    if (!written) {
      return BackupRefused{concat({"the config file ", shown,
                                   " could not be read at startup and could not be backed up before it is replaced: ",
                                   written.error().message()})};
    }
    // The backup is in place, whether or not its folder could be flushed.
    load_error_.reset();
    backup = std::move(*written);
  }
  warn_unflushed_folder(backup);
  logger()->warn("saving over the config file {} that could not be used at startup; the original is kept as {}",
                 path_.native(), backup.path.native());
  return BackedUp{std::move(backup.path)};
}

// --- Helpers -------------------------------------------------------------------

fs::path default_config_path() { return paths::hub_config_dir() / "config.toml"; }

// Duplicates are settled before missing ids are filled, for actors and then for golfers. Runs on
// defaults, on loaded settings and after each change, so settings pass through here before they
// are published.
void give_actor_ids(BrivaneConfig& settings) {
  const auto log = logger();
  for (const auto& holder : rules::renew_duplicate_actor_ids(settings)) {
    log->warn("'{}' held an actor id an earlier actor holds; it has a new id", holder);
  }
  rules::fill_actor_ids(settings);
  for (const auto& duplicate : rules::dedupe_golfer_ids(settings)) {
    log->warn("{}; {} keeps it", duplicate.to_string(), duplicate.first_golfer);
  }
  rules::fill_golfer_ids(settings);
}

std::string canonical_id(std::string_view card_id) {
  const auto dot = card_id.find('.');
  // "gspro.main" becomes "openconnect_client.main"; "gspro" without a dot, or any other prefix, is
  // returned unchanged.
  if (dot != std::string_view::npos && card_id.substr(0, dot) == "gspro") {
    return concat({"openconnect_client.", card_id.substr(dot + 1)});
  }
  return std::string(card_id);
}

// Compares by meaning, not by stored type: the integer 5 equals the float 5.0. bring_up_to_date
// relies on this to leave a file alone when only the notation differs.
bool same_value(const BufferedValue& a, const BufferedValue& b) {
  if (a.is_integer() && b.is_integer()) return same_integer(a.data, b.data);
  if (a.is_integer() && b.is_float()) return *as_float(a.data) == std::get<double>(b.data);
  if (a.is_float() && b.is_integer()) return std::get<double>(a.data) == *as_float(b.data);
  if (a.is_float() && b.is_float()) {
    const double x = std::get<double>(a.data);
    const double y = std::get<double>(b.data);
    // NaN is unequal to itself, so without the second test a file containing one would always
    // count as different.
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  if (a.is_sequence() && b.is_sequence()) {
    const auto& xs = a.sequence();
    const auto& ys = b.sequence();
    if (xs.size() != ys.size()) return false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (!same_value(xs[i], ys[i])) return false;
    }
    return true;
  }
  if (a.is_table() && b.is_table()) {
    // With equal sizes and unique keys, finding each key of `a` in `b` is enough, and the order of
    // keys does not matter.
    if (a.table().size() != b.table().size()) return false;
    for (const auto& entry : a.table()) {
      const BufferedValue* other = b.find(entry.key);
      if (other == nullptr || !same_value(entry.value, *other)) return false;
    }
    return true;
  }
  // Strings, date-times (held as their text, marked), booleans, units.
  if (a.is_string() && b.is_string()) return a.datetime == b.datetime && a.string() == b.string();
  if (a.is_bool() && b.is_bool()) return std::get<bool>(a.data) == std::get<bool>(b.data);
  // Values of different kinds, such as a string and a boolean, match no test above and end here as
  // unequal.
  return a.is_unit() && b.is_unit();
}

// --- Changes -------------------------------------------------------------------

Change replace_change(BrivaneConfig next) {
  return [next = std::move(next)](BrivaneConfig& c) {
    // Works on a copy, so the captured document stays whole for another run. The ids must be taken
    // from `c` before it is overwritten.
    BrivaneConfig doc = next;
    keep_own_ids(doc, c);
    c = std::move(doc);
  };
}

std::optional<Change> change_of(config::ConfigAction action) {
  namespace act = config::action;
  return std::visit(
      [](auto&& a) -> std::optional<Change> {
        using A = std::remove_cvref_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::Reconnect>) {
          // Reconnecting edits no settings, so there is no change to apply.
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, act::ReplaceAll>) {
          return replace_change(std::move(a.config));
        } else if constexpr (std::is_same_v<A, act::ReplaceGlobal>) {
          // Replaces just these five parts; cards, golfers and the selected golfer stay as they
          // are.
          return Change([g = std::move(a.config)](BrivaneConfig& c) {
            c.default_units = g.default_units;
            c.shot_grouping = g.shot_grouping;
            c.simulation = g.simulation;
            c.replay = g.replay;
            c.body_tracking = g.body_tracking;
          });
        } else if constexpr (std::is_same_v<A, act::SetShotGrouping>) {
          return Change([grouping = a.grouping](BrivaneConfig& c) { c.shot_grouping = grouping; });
        } else if constexpr (std::is_same_v<A, act::SetBodyTracking>) {
          return Change([section = std::move(a.body_tracking)](BrivaneConfig& c) { c.body_tracking = section; });
        } else if constexpr (std::is_same_v<A, act::SetGolfers>) {
          return Change([golfers = std::move(a.golfers)](BrivaneConfig& c) {
            auto next = golfers;
            // Needs the saved list, so it must run before that list is replaced on the next line.
            rules::keep_saved_ids(c.golfers, next);
            c.golfers = std::move(next);
            // Checked against the new list: a selection whose golfer is gone is cleared, so it
            // does not point at nobody.
            if (c.selected_golfer && rules::golfer_of(c, *c.selected_golfer) == nullptr) c.selected_golfer.reset();
          });
        } else if constexpr (std::is_same_v<A, act::Remove>) {
          return remove_change(std::move(a.card_key));
        } else {
          // Any other action must carry an `id` and a `section`; a section type that upsert() does
          // not know fails to compile.
          return upsert(std::move(a.id), std::move(a.section));
        }
      },
      std::move(action));
}

Change golfer_selection_change(GolferSelection selection) {
  return [selection = std::move(selection)](BrivaneConfig& c) {
    // Without `store` the saved selection is left alone, while the handedness below can still be
    // set.
    if (selection.store) c.selected_golfer = *selection.store;
    // The index is checked when the change runs, as the list may have become shorter since the
    // selection was made: index 2 in a list of two golfers is skipped.
    if (selection.handedness && selection.golfer_index && *selection.golfer_index < c.golfers.size()) {
      c.golfers[*selection.golfer_index].handed = selection.handedness;
    }
  };
}

Change window_webserver_change() {
  // The id is fixed, so repeating the change does not add a second section but replaces the one
  // stored under "0".
  return [](BrivaneConfig& c) { c.webserver.insert_or_assign("0", config::WebserverSection::window_section()); };
}

}  // namespace brivane::state
