#pragma once
// Release trees: the staging folder an update package unpacks into, and the
// file-by-file check of a tree against its "inventory.json".

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "glenvare/files.hpp"
#include "glenvare/journal.hpp"

namespace glenvare {

inline constexpr std::size_t kMaxInventory = 16 * 1024 * 1024;

struct Inventory {
  std::string Version;
  std::string Product;
  std::map<std::string, std::string> Files;  // "/"-separated relative path → SHA-256
};

// Reads "inventory.json" (member names without regard to case).
Result<Inventory> decode_inventory(std::string_view text);

// True for "stage-" + release version + "-" + 64 lowercase hex characters.
bool valid_stage(std::string_view name);

// Checks every file of the folder against its inventory, then the signature
// of its "Glenvare.exe". An expanded size of 0 or less skips the total-size
// rule.
Status validate_tree(const Root& root, const fs::path& folder, std::string_view version, std::int64_t expanded);

// Runs the package silently into the journal's fresh staging folder and
// checks the tree it leaves.
Status extract_stage(const Root& root, const Journal& journal, const fs::path& package, std::int64_t expanded);

// Runs a program with the arguments and waits; an exit code other than 0 is
// the error. Quiet: its standard streams are /dev/null, not ours.
Status run_and_wait(const fs::path& program, const std::vector<std::string>& args, bool quiet = false);
// Runs a program quietly and waits: its exit code.
Result<int> run_quietly(const fs::path& program, const std::vector<std::string>& args);

}  // namespace glenvare
