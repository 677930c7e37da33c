// Writing the settings root: the settings file's TOML text and the compact
// settings JSON, one walk over the root keys for both.

#include <exception>
#include <string>
#include <type_traits>

#include "brivane/config/document_write.hpp"
#include "brivane/config/root.hpp"
#include "config_root_keys.hpp"

namespace brivane::config {

std::expected<std::string, std::string> BrivaneConfig::serialize_toml() const {
  try {
    return format_toml(detail::record_to_toml<root_keys::Root>(*this));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("could not write the settings as TOML: ") + e.what());
  }
}

std::string BrivaneConfig::serialize_json() const {
  skelder::json::Writer w;
  skelder::json::Codec<BrivaneConfig>::write(w, *this);
  return std::move(w).str();
}

}  // namespace brivane::config

namespace skelder::json {

void Codec<brivane::config::BrivaneConfig>::write(Writer& w, const brivane::config::BrivaneConfig& c) {
  using Root = brivane::config::root_keys::Root;
  w.begin_object();
  skelder::json::apply_fields(
      [&](const auto&... fd) {
        auto one = [&](const auto& f) {
          using Fd = std::remove_cvref_t<decltype(f)>;
          Fd::writer::template write<typename Fd::write_codec>(w, f.key, c.*(f.member));
        };
        (one(fd), ...);
      },
      Root::fields);
  w.end_object();
}

}  // namespace skelder::json
