// The settings file reader: the current layout with its
// warnings, the older layout converted, and the explanation of a refused file.

#include "brivane/app/state/config_parse.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brivane/address.hpp"
#include "brivane/config/body_tracking.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/document.hpp"
#include "brivane/config/replay.hpp"
#include "brivane/config/routes.hpp"
#include "brivane/config/rules_checks.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/config/sections_common.hpp"
#include "skelder/config.hpp"
#include "skelder/log.hpp"
#include "skelder/utf8.hpp"

namespace brivane::state {

namespace {

using config::BrivaneConfig;
using config::BufferedValue;
using config::DocumentError;
using config::LegacyBrivaneConfig;

constexpr std::string_view kLogTarget = "brivane::state::config";

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

// --- White space ----------------------------------------------------------------

// The code point at text[i] and its length in bytes; an invalid byte is read
// as a code point of its own that is no white space.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const std::size_t n = skelder::utf8::sequence_length(text, i);
  if (n == 0) return {0xFFFD, 1};
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (n == 1) return {b0, 1};
  char32_t cp = n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, n};
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text after its leading white space, and how many characters that was.
std::pair<std::string_view, std::size_t> trim_start(std::string_view s) {
  std::size_t i = 0;
  std::size_t chars = 0;
  while (i < s.size()) {
    const auto [cp, len] = code_point_at(s, i);
    if (!is_white_space(cp)) break;
    i += len;
    ++chars;
  }
  return {s.substr(i), chars};
}

std::string_view trim_end(std::string_view s) {
  // Walks forward so that multi-byte white space is recognised; keeps the end
  // of the last character that is not white space.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, len] = code_point_at(s, i);
    i += len;
    if (!is_white_space(cp)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s).first); }

std::string place_prefix(std::size_t line, std::size_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// --- Stage 1: the checks of a current-layout document ----------------------------

void warn_checks(std::string_view path, const BrivaneConfig& doc) {
  auto log = logger();
  if (auto e = config::rules::impact_lead_error(doc)) {
    log->warn("{}: {}; the device default is used", path, *e);
  }
  for (const auto& route : config::rules::simulator_routes(doc)) {
    log->warn("{}: {} is routed to a Pureplay Accessory card, whose shots no output takes; that route passes nothing",
              path, route);
  }
  if (auto e = config::rules::device_error(doc)) {
    log->warn("{}: {}; that card does not start until it is fixed", path, *e);
  }
  if (auto e = config::rules::camera_error(doc)) {
    log->warn("{}: {}; that setting is not used (latency 0, no rotation, 0 degrees)", path, *e);
  }
  if (auto e = config::rules::golfer_error(doc)) {
    log->warn("{}: {}; no height is used", path, *e);
  }
  if (auto e = doc.body_tracking.error()) {
    log->warn("{}: [body_tracking] {}; the default is used", path, *e);
  }
  if (auto e = doc.replay.error()) {
    log->warn("{}: [replay] {}; keep_shots is held to 1 to {}, each roll to 0 to {} s, and the replay start to 0 to {} s",
              path, *e, config::kKeepShotsMax, static_cast<std::int64_t>(config::kRollMaxS),
              static_cast<std::int64_t>(config::kReplayStartMaxS));
  }
}

// Each web server section, in the order written, whose bind no server can
// start from ("127.0.0:5880", port 99999): a settings error at the bind's
// place. The rest of the file stays in effect; only that card stays off.
void warn_webserver_binds(std::string_view path, std::string_view text, const BufferedValue& root,
                          const BrivaneConfig& doc) {
  const BufferedValue* sections = root.find("webserver");
  if (!sections || !sections->is_table()) return;
  for (const auto& entry : sections->table()) {
    const auto it = doc.webserver.find(entry.key);
    if (it == doc.webserver.end()) continue;
    const auto error = config::rules::webserver_bind_form_error(entry.key, it->second.bind);
    if (!error) continue;
    std::string place;
    const BufferedValue* bind = entry.value.is_table() ? entry.value.find("bind") : nullptr;
    if (bind && bind->position) {
      place = place_prefix(bind->position->line, bind->position->column);
    } else if (const auto at = key_position(text, "webserver." + entry.key, "bind")) {
      place = place_prefix(at->line, at->column);
    }
    logger()->warn("{}: {}{}; that card does not start until it is fixed", path, place, *error);
  }
}

// --- Stage 2: the older layout converted ------------------------------------------

BrivaneConfig from_legacy(LegacyBrivaneConfig old) {
  // Every setting the older layout does not hold stays at its default.
  BrivaneConfig c;
  c.default_units = old.default_units;
  c.simulation = std::move(old.simulation);
  config::WebserverSection web = old.webserver ? std::move(*old.webserver) : config::WebserverSection::default_section();
  if (web.name.empty()) web.name = config::WebserverSection::default_section().name;
  c.webserver.emplace("0", std::move(web));
  c.mevo = std::move(old.mevo);
  c.mock_monitor = std::move(old.mock_monitor);
  c.openconnect_client = std::move(old.gspro);
  for (auto& [id, section] : c.openconnect_client) {
    section.chipping_clubs = old.chipping_clubs;
    section.putting_clubs = old.putting_clubs;
  }
  c.random_club = std::move(old.random_club);
  return c;
}

// --- Stage 3: explaining a refused file -------------------------------------------

// The message of the first section of the kind, in index order of the ids,
// whose driver settings cannot be read, or none.
template <class Section>
std::optional<std::string> driver_message(std::string_view text, const BufferedValue& root, std::string_view kind) {
  using Driver = config::driver_of<Section>;
  const BufferedValue* sections = root.find(kind);
  if (!sections || !sections->is_table()) return std::nullopt;
  std::vector<const config::BufferedEntry*> entries;
  entries.reserve(sections->table().size());
  for (const auto& e : sections->table()) entries.push_back(&e);
  std::ranges::stable_sort(entries, records::IndexLess{}, [](const config::BufferedEntry* e) -> std::string_view { return e->key; });
  for (const config::BufferedEntry* entry : entries) {
    if (!entry->value.is_table()) continue;
    const skelder::json::Value object = config::to_json_value(entry->value);
    if (skelder::json::Codec<Driver>::read(object)) continue;
    auto read = skelder::config::from_map<Driver>(object);
    if (read) continue;
    const std::string card_key = std::string(kind) + "." + entry->key;
    const std::optional<std::string_view> field =
        read.error().field ? std::optional<std::string_view>(*read.error().field) : std::nullopt;
    const auto place = key_position(text, card_key, field);
    if (!place) continue;  // an inline table, for example: no header to point at
    return place_prefix(place->line, place->column) + card_key + ": " + read.error().to_string();
  }
  return std::nullopt;
}

// The first section, over the device kinds in the order device_error visits
// them, whose driver settings cannot be read.
std::optional<std::string> first_driver_message(std::string_view text, const BufferedValue* root) {
  if (!root) return std::nullopt;
  namespace d = config::devices;
  if (auto m = driver_message<d::MevoSection>(text, *root, "mevo")) return m;
  if (auto m = driver_message<d::MockMonitorSection>(text, *root, "mock_monitor")) return m;
  if (auto m = driver_message<d::R10Section>(text, *root, "r10")) return m;
  if (auto m = driver_message<d::SquareSection>(text, *root, "square")) return m;
  if (auto m = driver_message<d::ExPuttSection>(text, *root, "exputt")) return m;
  return driver_message<d::TrackballSection>(text, *root, "trackball");
}

// `root` is the file's tree, null when it does not parse (`first` then says
// why).
std::string refusal(std::string_view path, std::string_view text, const BufferedValue* root, DocumentError first) {
  // The strict reading names the offending key's place where the lenient one
  // could not; when it reads, the lenient reading's error is all there is.
  std::optional<DocumentError> strict_error;
  if (root) {
    if (auto strict = BrivaneConfig::read_strict(*root); !strict) strict_error = std::move(strict.error());
  }
  const DocumentError chosen = strict_error ? std::move(*strict_error) : std::move(first);
  std::string message;
  if (auto m = first_driver_message(text, root)) {
    message = std::move(*m);
  } else {
    message = std::string(trim(chosen.message));
    // The reader's place is already line and column (from 1, the column in
    // characters), what the byte offset of the offending text converts to.
    if (chosen.position) message = place_prefix(chosen.position->line, chosen.position->column) + message;
  }
  logger()->warn("failed to parse {}: {}", path, message);
  return message;
}

}  // namespace

// --- key_position --------------------------------------------------------------------

std::optional<TextPlace> key_position(std::string_view text, std::string_view table, std::optional<std::string_view> key) {
  const std::string header = "[" + std::string(table) + "]";
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::size_t header_index = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trim(lines[i]) == header) {
      header_index = i;
      break;
    }
  }
  if (header_index == lines.size()) return std::nullopt;
  const TextPlace header_place{header_index + 1, 1};
  if (!key || header_index + 1 == lines.size()) return header_place;
  for (std::size_t i = header_index + 1; i < lines.size(); ++i) {
    const auto [rest, indent] = trim_start(lines[i]);
    if (rest.starts_with('[')) break;
    if (!rest.starts_with(*key)) continue;
    if (trim_start(rest.substr(key->size())).first.starts_with('=')) return TextPlace{i + 1, indent + 1};
  }
  return header_place;
}

// --- ClientSectionIndices -----------------------------------------------------------

ClientSectionIndices ClientSectionIndices::read(std::string_view text) {
  const auto root = config::parse_toml(text);
  if (!root) return {};
  return read(*root);
}

ClientSectionIndices ClientSectionIndices::read(const BufferedValue& root) {
  ClientSectionIndices out;
  auto ids = config::ClientSectionIndices::read(root, config::Road::TomlDirect);
  if (!ids) return out;
  if (ids->gspro) out.gspro.insert(ids->gspro->begin(), ids->gspro->end());
  if (ids->openconnect_client) out.openconnect_client.insert(ids->openconnect_client->begin(), ids->openconnect_client->end());
  return out;
}

void ClientSectionIndices::warn(std::string_view path) const {
  auto log = logger();
  for (const auto& id : gspro) {
    if (!openconnect_client.contains(id)) continue;
    log->warn("{}: [gspro.{}] and [openconnect_client.{}] are both set; using [openconnect_client.{}]", path, id, id, id);
  }
}

// --- parse ----------------------------------------------------------------------------

std::expected<BrivaneConfig, std::string> parse(std::string_view path, std::string_view text) {
  // One parse serves every stage.
  const auto root = config::parse_toml(text);
  if (!root) return std::unexpected(refusal(path, text, nullptr, root.error()));

  // Stage 1: the current layout.
  auto doc = BrivaneConfig::from_toml(*root);
  if (doc) {
    logger()->info("loaded config from {}", path);
    ClientSectionIndices::read(*root).warn(path);
    warn_checks(path, *doc);
    warn_webserver_binds(path, text, *root, *doc);
    return std::move(*doc);
  }
  DocumentError first = std::move(doc.error());

  // Stage 2: the older layout, a single [webserver] table.
  if (LegacyBrivaneConfig::looks_like(*root)) {
    if (auto old = LegacyBrivaneConfig::deserialize(*root)) {
      BrivaneConfig converted = from_legacy(std::move(*old));
      // Its counts and texts are held to the same bounds as the current
      // layout's.
      auto e = config::rules::count_error(converted);
      if (!e) e = config::rules::long_text_error(converted);
      if (e) {
        logger()->warn("failed to parse {}: {}", path, *e);
        return std::unexpected(std::move(*e));
      }
      logger()->info("loaded config from {} (singleton [webserver])", path);
      return converted;
    }
    // Its error is dropped: stage 3 explains the file.
  }

  // Stage 3: refused.
  return std::unexpected(refusal(path, text, &*root, std::move(first)));
}

}  // namespace brivane::state
