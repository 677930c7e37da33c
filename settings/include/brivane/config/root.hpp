#pragma once
// The settings document root: the hub's whole configuration in one record,
// its two stored forms (the TOML settings file and the compact settings
// JSON), and its readings.
//
// Readings:
//   BrivaneConfig::deserialize   the lenient reading every incoming document
//                                goes through: the current layout plus the
//                                older root keys `gspro`, `chipping_clubs`,
//                                `putting_clubs` and `player`, carried over
//                                into the current layout;
//   BrivaneConfig::read_strict   the current layout read straight from the
//                                TOML tree, for the precise error of a file
//                                that the lenient reading refused;
//   LegacyBrivaneConfig          the older one-section layout.
// Every reading stops at the first error and gives no partial document.
// Root keys that no reading knows are dropped (the lenient reading of a file
// logs one warning for each), so they are gone after the next save.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/config/body_tracking.hpp"
#include "brivane/config/camera.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/document.hpp"
#include "brivane/config/golfer.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/config/replay.hpp"
#include "brivane/config/sections_webserver.hpp"
#include "brivane/config/simulation.hpp"
#include "brivane/config/skp_section.hpp"
#include "brivane/config/units.hpp"
#include "skelder/codec.hpp"

namespace brivane::config {

using records::ShotGrouping;

// Which JSON reading a settings JSON text gets: the settings post's, whose
// errors name the key path and the place in the text, or the dashboard's,
// whose errors are the message alone.
enum class JsonReading : std::uint8_t { Tracked, Untracked };

struct BrivaneConfig {
  // The root keys, in this order, in both stored forms.
  UnitSystem default_units = UnitSystem::Imperial;
  SkpSection skp;
  std::optional<std::string> selected_golfer;  // own golfer id of the golfer up at start
  ShotGrouping shot_grouping = ShotGrouping::BySet;
  SimulationSection simulation;
  ReplaySection replay;
  BodyTrackingSection body_tracking;
  std::vector<GolferRecord> golfers;  // display order
  // The kind maps: section id to section. They keep no order.
  KindMap<WebserverSection> webserver;
  KindMap<devices::MevoSection> mevo;
  KindMap<devices::R10Section> r10;
  KindMap<devices::SquareSection> square;
  KindMap<devices::ExPuttSection> exputt;
  KindMap<devices::TrackballSection> trackball;
  KindMap<devices::MockMonitorSection> mock_monitor;
  KindMap<outputs::OpenConnectServerSection> openconnect_server;
  KindMap<outputs::OpenConnectClientSection> openconnect_client;
  KindMap<outputs::PureplaySection> pureplay;
  KindMap<outputs::PureplayAccessorySection> pureplay_accessory;
  KindMap<outputs::RandomClubSection> random_club;
  KindMap<CameraSection> camera;

  // A default-made record is what a document without keys reads as: no
  // web server section. The default document holds one, "webserver.0"
  // named "Web Server" binding "0.0.0.0:5880".
  static BrivaneConfig default_document();

  // A deep copy (the record is a plain value; this only names the intent).
  BrivaneConfig clone() const { return *this; }

  // The lenient reading of a document's root value (the root table of a
  // TOML document, or a JSON value). `older_keys` is the road on which the
  // four older keys are read: TomlDirect for the settings file (their
  // errors carry the key and the place), JsonTracked for a settings post
  // (key path and place), JsonCollected for the dashboard (message only).
  // Every other root key is read from the held-back entries, whose errors
  // carry the message only. After reading, the older keys are carried over
  // (see the source) and `take_player` runs.
  static DocResult<BrivaneConfig> deserialize(const BufferedValue& root, Road older_keys);
  // The same over a whole TOML text (the settings file) or JSON text. A
  // file's unknown root keys are logged, one warning each.
  static DocResult<BrivaneConfig> from_toml(std::string_view text);
  static DocResult<BrivaneConfig> from_json(std::string_view text, JsonReading reading);
  // The same over a settings file already parsed.
  static DocResult<BrivaneConfig> from_toml(const BufferedValue& root);

  // The strict reading: the 21 root keys straight from the TOML tree, every
  // other key (the older ones too) skipped, no carrying over; errors carry
  // the key path and the place. Only for reporting why a file failed.
  static DocResult<BrivaneConfig> read_strict(const BufferedValue& root);
  static DocResult<BrivaneConfig> read_strict(std::string_view toml_text);

  // The settings file's text: `default_units` always; `skp`, `simulation`,
  // `replay`, `body_tracking` only when not at their defaults;
  // `selected_golfer` when set; `shot_grouping` when not "by_set"; the
  // golfers and each kind map when not empty. An error only when the TOML
  // tree could not be built.
  std::expected<std::string, std::string> serialize_toml() const;
  // The compact settings JSON, the same keys by the same rules.
  std::string serialize_json() const;

  // Moves older single-player facts into the golfer records: a female sex
  // or a height goes into the first golfer where it has none of its own;
  // with no golfer, one named "Golfer" is appended with them. Male without
  // a height changes nothing.
  void take_player(const PlayerSection& facts);

  bool operator==(const BrivaneConfig&) const = default;
};

// The input form of the lenient reading: the root record and the older keys
// read beside it. It lives only while a document is read.
struct BrivaneConfigInput {
  BrivaneConfig config;
  KindMap<outputs::OpenConnectClientSection> gspro;
  std::optional<std::vector<Club>> chipping_clubs;
  std::optional<std::vector<Club>> putting_clubs;
  std::optional<PlayerSection> player;

  // Reads the older keys at once (in document order, on the road given)
  // and holds every other root entry back; then reads the root record from
  // the held-back entries. A root that is no table fails with "invalid type:
  // <found>, expected struct BrivaneConfigInput".
  static DocResult<BrivaneConfigInput> deserialize(const BufferedValue& root, Road older_keys);

  // The root record with the older keys carried over.
  BrivaneConfig into_config() &&;
};

// The root record's own reading of the 21 root keys from the entries of one
// table: an unknown key is passed over, a root key given twice fails with
// "duplicate field `<key>`", a key not given takes the record's default.
struct BrivaneConfigFields {
  BrivaneConfig config;

  static DocResult<BrivaneConfigFields> deserialize(const BufferedValue::Table& entries, Road road);
};

// The root keys of a settings root table that no reading of the current
// layout takes (neither one of the 21 nor one of the four older keys), in
// document order, with the place of each value.
struct UnknownKey {
  std::string key;
  std::optional<TextPosition> position;
  bool operator==(const UnknownKey&) const = default;
};
std::vector<UnknownKey> unknown_root_keys(const BufferedValue& root);

// The older one-section layout: one web server section directly under
// `webserver`, the club lists at the top level, the Open Connect clients
// under `gspro`. Every other root key is skipped.
struct LegacyBrivaneConfig {
  UnitSystem default_units = UnitSystem::Imperial;
  std::vector<Club> chipping_clubs = outputs::default_chipping_clubs();
  std::vector<Club> putting_clubs = outputs::default_putting_clubs();
  SimulationSection simulation;
  std::optional<WebserverSection> webserver;
  KindMap<devices::MevoSection> mevo;
  KindMap<devices::MockMonitorSection> mock_monitor;
  KindMap<outputs::OpenConnectClientSection> gspro;
  KindMap<outputs::RandomClubSection> random_club;

  // Reads the root table of a TOML document; an error carries the key it
  // was read under and a place in the text.
  static DocResult<LegacyBrivaneConfig> deserialize(const BufferedValue& root);
  static DocResult<LegacyBrivaneConfig> deserialize(std::string_view toml_text);

  // Whether a document may be of this layout: its `webserver` entry is a
  // table holding at least one value that is not a table.
  static bool looks_like(const BufferedValue& root);

  bool operator==(const LegacyBrivaneConfig&) const = default;
};

}  // namespace brivane::config

namespace skelder::json {

// The settings root as a JSON value: read by the lenient reading (from a
// parsed value without key paths; from text with the reader's key path when
// it tracks one), written as `serialize_json` writes it.
template <>
struct Codec<brivane::config::BrivaneConfig> {
  static Result<brivane::config::BrivaneConfig> read(const Value& v);
  static Result<brivane::config::BrivaneConfig> read(TextIn& in);
  static void write(Writer& w, const brivane::config::BrivaneConfig& c);
};

}  // namespace skelder::json
