// Reading the settings root: the lenient reading with the older root keys
// and their carrying over, the root's own field reading, and the strict
// reading of a file that failed.

#include <string>
#include <utility>

#include "brivane/config/root.hpp"
#include "config_finite.hpp"
#include "config_root_keys.hpp"
#include "skelder/log.hpp"

namespace brivane::config {

namespace {

// Where the root's held-back entries are read: message only, never a place.
Road held_back_road(Road older_keys) {
  return older_keys == Road::TomlDirect || older_keys == Road::TomlCollected ? Road::TomlCollected : Road::JsonCollected;
}

template <class T>
DocResult<void> read_older(const BufferedEntry& e, Road road, T& slot) {
  auto r = read_document<T>(e.value, road);
  if (!r) {
    return std::unexpected(detail::complete(std::move(r.error()), road, PathStep::of_key(e.key), e.value.position, e.key_position));
  }
  slot = std::move(*r);
  return {};
}

std::string place_text(const std::optional<TextPosition>& place) {
  if (!place) return {};
  return " (line " + std::to_string(place->line) + ", column " + std::to_string(place->column) + ")";
}

}  // namespace

BrivaneConfig BrivaneConfig::default_document() {
  BrivaneConfig c;
  c.webserver.emplace("0", WebserverSection::default_section());
  return c;
}

DocResult<BrivaneConfigFields> BrivaneConfigFields::deserialize(const BufferedValue::Table& entries, Road road) {
  BrivaneConfigFields out;
  if (auto r = detail::read_entries<root_keys::Root>(entries, road, out.config, nullptr); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return out;
}

DocResult<BrivaneConfigInput> BrivaneConfigInput::deserialize(const BufferedValue& root, Road older_keys) {
  if (!root.is_table()) {
    return std::unexpected(detail::at(detail::invalid_type(root, "struct BrivaneConfigInput", older_keys), older_keys, root.position));
  }
  BrivaneConfigInput in;
  bool seen_gspro = false, seen_chipping = false, seen_putting = false, seen_player = false;
  BufferedValue::Table held_back;
  auto repeated = [&](const BufferedEntry& e) {
    return std::unexpected(detail::at(detail::message_only(skelder::json::duplicate_field(e.key)), older_keys, e.key_position));
  };
  for (const BufferedEntry& e : root.table()) {
    DocResult<void> r;
    if (e.key == root_keys::kGspro) {
      if (std::exchange(seen_gspro, true)) return repeated(e);
      r = read_older(e, older_keys, in.gspro);
    } else if (e.key == root_keys::kChippingClubs) {
      if (std::exchange(seen_chipping, true)) return repeated(e);
      r = read_older(e, older_keys, in.chipping_clubs);
    } else if (e.key == root_keys::kPuttingClubs) {
      if (std::exchange(seen_putting, true)) return repeated(e);
      r = read_older(e, older_keys, in.putting_clubs);
    } else if (e.key == root_keys::kPlayer) {
      if (std::exchange(seen_player, true)) return repeated(e);
      r = read_older(e, older_keys, in.player);
    } else {
      held_back.push_back(e);
    }
    if (!r) return std::unexpected(std::move(r.error()));
  }
  auto fields = BrivaneConfigFields::deserialize(held_back, held_back_road(older_keys));
  if (!fields) return std::unexpected(std::move(fields.error()));
  in.config = std::move(fields->config);
  return in;
}

BrivaneConfig BrivaneConfigInput::into_config() && {
  BrivaneConfig c = std::move(config);
  // A `gspro` section takes a free id only; the current section wins.
  for (auto& [id, section] : gspro) c.openconnect_client.try_emplace(id, std::move(section));
  if (chipping_clubs) {
    for (auto& [id, section] : c.openconnect_client) section.chipping_clubs = *chipping_clubs;
  }
  if (putting_clubs) {
    for (auto& [id, section] : c.openconnect_client) section.putting_clubs = *putting_clubs;
  }
  const std::optional<double> held_height = std::exchange(c.body_tracking.golfer_height, std::nullopt);
  PlayerSection facts;
  if (player) facts = *player;
  if (!facts.height) facts.height = held_height;
  c.take_player(facts);
  return c;
}

DocResult<BrivaneConfig> BrivaneConfig::deserialize(const BufferedValue& root, Road older_keys) {
  auto in = BrivaneConfigInput::deserialize(root, older_keys);
  if (!in) return std::unexpected(std::move(in.error()));
  BrivaneConfig config = std::move(*in).into_config();
  const bool from_file = older_keys == Road::TomlDirect || older_keys == Road::TomlCollected;
  // A number that is no finite number (nan, inf, -inf) in a file is read
  // like any other value out of its range: its check warns at start-up and
  // the value in effect is the one the check gives. A hand-typed nan must
  // not cost the whole file. JSON holds no such number (its reader refuses
  // 1e999); one that reaches a document read from JSON is refused.
  if (!from_file) {
    if (auto bad = non_finite_error(root, config, older_keys)) return std::unexpected(std::move(*bad));
  }
  // A file's text beyond its limit: the settings save refuses it, and so
  // does reading the file (a JSON document gets the save's own refusal).
  // So are its counts beyond their bounds and its section ids beyond the
  // limit of texts.
  if (from_file) {
    if (auto bad = count_error(root, config, older_keys)) return std::unexpected(std::move(*bad));
    if (auto bad = long_text_error(root, config, older_keys)) return std::unexpected(std::move(*bad));
  }
  return config;
}

std::vector<UnknownKey> unknown_root_keys(const BufferedValue& root) {
  std::vector<UnknownKey> out;
  if (!root.is_table()) return out;
  for (const BufferedEntry& e : root.table()) {
    if (root_keys::is_root_key(e.key) || root_keys::is_older_key(e.key)) continue;
    out.push_back(UnknownKey{e.key, e.value.position ? e.value.position : e.key_position});
  }
  return out;
}

DocResult<BrivaneConfig> BrivaneConfig::from_toml(std::string_view text) {
  auto root = parse_toml(text);
  if (!root) return std::unexpected(std::move(root.error()));
  return from_toml(*root);
}

DocResult<BrivaneConfig> BrivaneConfig::from_toml(const BufferedValue& root) {
  detail::SkippedKeys skipped;
  auto c = deserialize(root, Road::TomlDirect);
  if (!c) return c;
  // Unknown keys, at the root and inside sections, are dropped at the next
  // save; say so, so that a misspelt key does not vanish unnoticed.
  if (!skipped.keys().empty()) {
    auto log = skelder::log::get("brivane::config");
    for (const auto& k : skipped.keys()) {
      log->warn("settings: unknown key `{}`{} is ignored and will be dropped at the next save", k.key, place_text(k.position));
    }
  }
  return c;
}

DocResult<BrivaneConfig> BrivaneConfig::from_json(std::string_view text, JsonReading reading) {
  auto root = parse_json(text);
  if (!root) return std::unexpected(std::move(root.error()));
  return deserialize(*root, reading == JsonReading::Tracked ? Road::JsonTracked : Road::JsonCollected);
}

DocResult<BrivaneConfig> BrivaneConfig::read_strict(const BufferedValue& root) {
  if (!root.is_table()) {
    return std::unexpected(detail::at(detail::invalid_type(root, "struct BrivaneConfig", Road::TomlDirect), Road::TomlDirect, root.position));
  }
  auto fields = BrivaneConfigFields::deserialize(root.table(), Road::TomlDirect);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return std::move(fields->config);
}

DocResult<BrivaneConfig> BrivaneConfig::read_strict(std::string_view toml_text) {
  auto root = parse_toml(toml_text);
  if (!root) return std::unexpected(std::move(root.error()));
  return read_strict(*root);
}

void BrivaneConfig::take_player(const PlayerSection& facts) {
  // Male counts as no sex chosen.
  const std::optional<Sex> sex = facts.sex == Sex::Female ? std::optional<Sex>(Sex::Female) : std::nullopt;
  if (!sex && !facts.height) return;
  if (golfers.empty()) {
    GolferRecord g;
    g.name = "Golfer";
    g.sex = sex;
    g.height = facts.height;
    golfers.push_back(std::move(g));
    return;
  }
  GolferRecord& first = golfers.front();
  if (!first.sex && sex) first.sex = sex;
  if (!first.height && facts.height) first.height = facts.height;
}

}  // namespace brivane::config

namespace skelder::json {

Result<brivane::config::BrivaneConfig> Codec<brivane::config::BrivaneConfig>::read(const Value& v) {
  auto r = brivane::config::BrivaneConfig::deserialize(brivane::config::from_json_value(v), brivane::config::Road::JsonCollected);
  if (!r) return std::unexpected(r.error().to_read_error());
  return std::move(*r);
}

Result<brivane::config::BrivaneConfig> Codec<brivane::config::BrivaneConfig>::read(TextIn& in) {
  using brivane::config::Road;
  // The reader's own path (when it tracks one) leads to this value.
  auto prefix = in.locate(ReadError{}).path;
  auto v = brivane::config::collect_json(in);
  if (!v) return std::unexpected(v.error().to_read_error(prefix));
  auto r = brivane::config::BrivaneConfig::deserialize(*v, in.tracking() ? Road::JsonTracked : Road::JsonCollected);
  if (!r) return std::unexpected(r.error().to_read_error(prefix));
  return std::move(*r);
}

}  // namespace skelder::json
