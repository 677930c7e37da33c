#include "glenvare/tree.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "glenvare/game.hpp"
#include "glenvare/trust.hpp"
#include "glenvare/version.hpp"

extern char** environ;

namespace glenvare {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::unexpected<Error> invalid() { return fail(kInvalidRelease); }

}  // namespace

Result<Inventory> decode_inventory(std::string_view text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return invalid();
  Inventory inv;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (same_name(key, "Version") || same_name(key, "Product")) {
      if (!value.is_string()) return invalid();
      (same_name(key, "Version") ? inv.Version : inv.Product) = value.get<std::string>();
    } else if (same_name(key, "Files")) {
      if (!value.is_object()) return invalid();
      inv.Files.clear();
      for (const auto& [path, hash] : value.items()) {
        if (!hash.is_string()) return invalid();
        inv.Files[path] = hash.get<std::string>();
      }
    }
  }
  return inv;
}

bool valid_stage(std::string_view name) {
  if (!name.starts_with("stage-")) return false;
  name.remove_prefix(6);
  auto dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  return is_release_version(name.substr(0, dash)) && is_lower_hex(name.substr(dash + 1), 64);
}

Status validate_tree(const Root& root, const fs::path& folder, std::string_view version, std::int64_t expanded) {
  auto text = read_file(folder / "inventory.json", kMaxInventory + 1);
  if (!text || text->size() > kMaxInventory) return invalid();
  auto inv = decode_inventory(*text);
  if (!inv || inv->Product != "Glenvare" || inv->Version != version) return invalid();
  auto listed = [&](const std::string& name) {
    auto it = inv->Files.find(name);
    return it != inv->Files.end() && !it->second.empty();
  };
  if (!listed("Glenvare.exe") || !listed("UnityPlayer.dll") ||
      !(listed("Glenvare_Data/Managed/Assembly-CSharp.dll") || listed("Glenvare_Data/Managed/Tessmor.Game.dll")))
    return invalid();

  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) return invalid();
  std::size_t count = 0;
  std::uint64_t total = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) return invalid();
    const auto& entry = *it;
    if (!safe(entry.path())) return invalid();
    auto st = entry.symlink_status(ec);
    if (ec) return invalid();
    if (fs::is_directory(st)) continue;
    auto name = entry.path().lexically_relative(folder).generic_string();
    if (name == "inventory.json") continue;
    // Only plain files can be part of a release; reading a pipe would hang.
    if (!fs::is_regular_file(st)) return invalid();
    auto listed_hash = inv->Files.find(name);
    if (listed_hash == inv->Files.end()) return invalid();
    auto hash = hash_file(entry.path());
    if (!hash || *hash != listed_hash->second) return invalid();
    total += entry.file_size(ec);
    if (ec) return invalid();
    ++count;
  }
  if (ec) return invalid();
  if (count != inv->Files.size()) return invalid();
  if (expanded > 0 && total != static_cast<std::uint64_t>(expanded)) return invalid();
  return trusted(root, folder / "Glenvare.exe");
}

Status run_and_wait(const fs::path& program, const std::vector<std::string>& args) {
  auto command = start_command(program, args);
  std::vector<char*> argv;
  for (auto& a : command.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (int err = ::posix_spawn(&pid, command.file.c_str(), nullptr, nullptr, argv.data(), environ); err != 0)
    return fail(system_text(err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(system_text(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return fail("exit status " + std::to_string(WEXITSTATUS(status)));
  return fail("signal " + std::to_string(WTERMSIG(status)));
}

Status extract_stage(const Root& root, const Journal& journal, const fs::path& package, std::int64_t expanded) {
  auto stage = journal.stage_dir(root);
  if (auto ok = safe(stage); !ok) return ok;
  std::error_code ec;
  fs::remove_all(stage, ec);
  if (ec) return fail(ec.message());
  if (!fs::create_directories(stage, ec) || ec) return fail(ec ? ec.message() : "staging folder already exists");
  // The installer's silent form: "/S", then "/D=" with the target as the last item.
  auto absolute_package = fs::absolute(package, ec);
  if (ec) return fail(ec.message());
  if (auto ran = run_and_wait(absolute_package, {"/S", "/D=" + stage.string()}); !ran) return ran;
  return validate_tree(root, stage, journal.New, expanded);
}

}  // namespace glenvare
