/*
 * Gives tests a release tree on disk whose inventory agrees with its files. One map from relative
 * path to content feeds the tree, the digests and the byte total, so a test edits the map for a
 * consistent variant and edits the disk afterwards for a broken one.
 */
#pragma once
// Release trees for tests: files with their inventory, written into a folder.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "glenvare/files.hpp"
#include "test_support.hpp"

namespace glenvare::testing {

inline std::map<std::string, std::string> release_files() {
  return {{"Glenvare.exe", "MZ game"},
          {"UnityPlayer.dll", "player"},
          {"Glenvare_Data/Managed/Assembly-CSharp.dll", "scripts"},
          {"Glenvare_Data/level0", "level"}};
}

inline std::int64_t total_size(const std::map<std::string, std::string>& files) {
  // The inventory's own bytes are left out; the default files give 7 + 6 + 7 + 5 = 25.
  std::int64_t n = 0;
  for (const auto& [_, content] : files) n += static_cast<std::int64_t>(content.size());
  return n;
}

// Writes the files and an inventory listing exactly them.
inline void write_tree(const fs::path& folder, const std::string& version,
                       const std::map<std::string, std::string>& files = release_files()) {
  nlohmann::json inv{{"Version", version}, {"Product", "Glenvare"}, {"Files", nlohmann::json::object()}};
  for (const auto& [name, content] : files) {
    fs::create_directories((folder / name).parent_path());
    write_text(folder / name, content);
    inv["Files"][name] = digest(content);
  }
  // An empty map creates no folder in the loop, and the inventory still needs one.
  fs::create_directories(folder);
  write_text(folder / "inventory.json", inv.dump());
}

}  // namespace glenvare::testing
