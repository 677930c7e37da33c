// Reading the older one-section settings layout.

#include "brivane/config/root.hpp"
#include "config_root_keys.hpp"

namespace brivane::config {

// The table check has to come first, since root.table() is read straight after it.
DocResult<LegacyBrivaneConfig> LegacyBrivaneConfig::deserialize(const BufferedValue& root) {
  constexpr Road road = Road::TomlDirect;
  if (!root.is_table()) {
    return std::unexpected(detail::at(detail::invalid_type(root, "struct LegacyBrivaneConfig", road), road, root.position));
  }
  LegacyBrivaneConfig out;
  if (auto r = detail::read_entries<root_keys::Legacy>(root.table(), road, out, nullptr); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return out;
}

DocResult<LegacyBrivaneConfig> LegacyBrivaneConfig::deserialize(std::string_view toml_text) {
  auto root = parse_toml(toml_text);
  if (!root) return std::unexpected(std::move(root.error()));
  return deserialize(*root);
}

// The answer is true at the first webserver entry that is not itself a table: `[webserver]` with a
// plain `bind` key matches, while a webserver holding only subtables such as `[webserver.main]`
// does not. With webserver absent, empty or not a table, the answer is false.
bool LegacyBrivaneConfig::looks_like(const BufferedValue& root) {
  if (!root.is_table()) return false;
  const BufferedValue* web = root.find("webserver");
  if (!web || !web->is_table()) return false;
  for (const auto& e : web->table()) {
    if (!e.value.is_table()) return true;
  }
  return false;
}

}  // namespace brivane::config
