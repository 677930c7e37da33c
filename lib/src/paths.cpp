/*
 * Locates the user's config and data directories from the environment. Each lookup tries its XDG
 * variable, then a default below HOME, and the hub functions append their own folder name. No
 * directory is created or checked for existence.
 */
#include "brivane/paths.hpp"

#include <cstdlib>
#include <string_view>

namespace brivane::paths {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  // A relative value counts as unset, so xdg moves on to its next choice.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> xdg(const char* variable, std::string_view below_home) {
  if (auto p = absolute_env(variable)) return p;
  if (auto home = absolute_env("HOME")) return *home / std::filesystem::path(below_home);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> user_data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path hub_config_dir() {
  auto base = user_config_dir();
  // Without a usable base the result is relative, and so depends on the working directory.
  return base ? *base / "brivane" : std::filesystem::path("brivane");
}

std::filesystem::path hub_data_dir() {
  auto base = user_data_dir();
  return base ? *base / "brivane" : std::filesystem::path("brivane");
}

}  // namespace brivane::paths
