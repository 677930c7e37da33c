// Any bytes into the settings file reader (`brivane::state::parse`): every
// input gives a document or a message, never a crash. A document of the
// current layout is the one the settings document's reader builds; a refusal
// has a message. The reader's log lines are formatted (into a sink that drops
// them).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <spdlog/sinks/null_sink.h>

#include "brivane/app/state/config_parse.hpp"
#include "skelder/log.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  skelder::log::set_filter("trace");
  for (const char* target : {"brivane::state::config", "brivane::config"}) {
    auto logger = skelder::log::get(target);
    logger->sinks().clear();
    logger->sinks().push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brivane::config::BrivaneConfig;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto doc = brivane::state::parse("fuzz/config.toml", text);
  if (!doc) {
    if (doc.error().empty()) std::abort();
  } else if (auto current = BrivaneConfig::from_toml(text)) {
    // Compared by their JSON form, so that a NaN equals itself.
    if (current->serialize_json() != doc->serialize_json()) std::abort();
  }

  (void)brivane::state::ClientSectionIndices::read(text);
  for (const char* table : {"mevo.0", "r10.1", "trackball.0"}) {
    if (auto place = brivane::state::key_position(text, table, "name")) {
      if (place->line == 0 || place->column == 0) std::abort();
    }
    (void)brivane::state::key_position(text, table, std::nullopt);
  }
  return 0;
}
