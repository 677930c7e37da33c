#pragma once
// The user's folders the hub keeps its files in.
//
// Settings live in the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config); models, clips and other local data in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share); each with a folder "brivane" of the
// hub's own. An unset or relative XDG variable is ignored, as the XDG base
// directory rules say. Without a usable home either, there is no such folder.

#include <filesystem>
#include <optional>

namespace brivane::paths {

// The user's configuration folder (not the hub's folder inside it).
std::optional<std::filesystem::path> user_config_dir();
// The user's local data folder (not the hub's folder inside it).
std::optional<std::filesystem::path> user_data_dir();

// "brivane" under the user's configuration folder, else "brivane" relative to
// the working directory.
std::filesystem::path hub_config_dir();
// "brivane" under the user's local data folder, else "brivane" relative to the
// working directory.
std::filesystem::path hub_data_dir();

}  // namespace brivane::paths
