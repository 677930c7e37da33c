/*
 * Unpacks a release by running its installer into a staging folder, and accepts the outcome only
 * if it matches the release's inventory. extract_stage records the install folder before the run,
 * compares it afterwards, and then has validate_tree check names, hashes and total size. The
 * process helpers block until the child ends, so the comparison sees the folder after that process
 * has finished. Most refusals give the same kInvalidRelease error, while file system and process
 * errors keep their own text.
 */
#include "glenvare/tree.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>

#include <nlohmann/json.hpp>

#include "glenvare/game.hpp"
#include "glenvare/trust.hpp"
#include "glenvare/version.hpp"

// Handed to posix_spawn, so that the child gets this process's environment.
extern char** environ;

namespace glenvare {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The lengths are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::unexpected<Error> invalid() { return fail(kInvalidRelease); }

// An entry of the root as an installer's writes would change it: its kind
// and file, and for a plain file its size and modification time.
struct EntryState {
  mode_t kind = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;
  bool operator==(const EntryState&) const = default;
};

// Every entry under the root but the staging folder, by its relative path;
// links are not followed. Entries that vanish during the walk are passed over.
Result<std::map<std::string, EntryState>> root_entries(const Root& root, const fs::path& stage) {
  std::map<std::string, EntryState> out;
  // Normalised like each visited path, so that the two compare equal even if one was written with
  // "." parts.
  const auto skipped = stage.lexically_normal();
  std::error_code ec;
  fs::recursive_directory_iterator it(root.dir, ec), end;
  if (ec) return fail(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    if (it->path().lexically_normal() == skipped) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // Size and time stay 0 for anything but a plain file. A folder's time changes when an entry is
    // added to it, and would otherwise make the folder count as touched.
    EntryState e{st.st_mode & S_IFMT, st.st_ino, 0, 0};
    if (S_ISREG(st.st_mode)) {
      e.size = st.st_size;
      // Whole seconds and the rest in one number of nanoseconds: 5 s and 7 ns give 5000000007.
      e.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    out.emplace(it->path().lexically_relative(root.dir).generic_string(), e);
  }
  return out;
}

// Fails when the root, besides the staging folder, differs from `before`:
// the installer wrote elsewhere in the install folder. What it added is
// removed again; update.log names what it touched.
Status installer_stayed_inside(const Root& root, const fs::path& stage,
                               const std::map<std::string, EntryState>& before) {
  auto after = root_entries(root, stage);
  if (!after) return std::unexpected(after.error());
  std::vector<std::string> touched;
  std::string added_under;  // the last entry removed, whose contents went with it
  for (const auto& [name, state] : *after) {
    auto was = before.find(name);
    if (was != before.end() && was->second == state) continue;
    touched.push_back(name);
    // An entry that existed before is only reported, not put back. For a new folder x holding x/y,
    // both names are reported, but removing x already takes x/y with it.
    if (was != before.end() || (!added_under.empty() && name.starts_with(added_under + "/"))) continue;
    added_under = name;
    std::error_code ec;
    fs::remove_all(root / name, ec);
  }
  // Entries that the installer deleted are found from the other side.
  for (const auto& [name, state] : before)
    if (!after->contains(name)) touched.push_back(name);
  if (touched.empty()) return {};
  std::string names;
  // Keeps the log line short: of 10 touched entries, 8 are named and "and 2 more" follows.
  for (std::size_t i = 0; i < touched.size() && i < 8; ++i) names += (i ? ", " : "") + touched[i];
  if (touched.size() > 8) names += " and " + std::to_string(touched.size() - 8) + " more";
  log_error(root, "the package's installer wrote outside its version folder: " + names);
  return invalid();
}

}  // namespace

// Member names match in any letter case, null values are passed over and unknown members ignored.
// A missing member is no error here; validate_tree refuses the empty product, version or file list
// that results.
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
      // If two spellings of the member occur, the later one replaces the earlier instead of being
      // merged with it.
      inv.Files.clear();
      for (const auto& [path, hash] : value.items()) {
        if (!hash.is_string()) return invalid();
        inv.Files[path] = hash.get<std::string>();
      }
    }
  }
  return inv;
}

// The first dash after the prefix ends the version, and exactly 64 lower-case hex digits must
// follow.
bool valid_stage(std::string_view name) {
  if (!name.starts_with("stage-")) return false;
  name.remove_prefix(6);
  auto dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  return is_release_version(name.substr(0, dash)) && is_lower_hex(name.substr(dash + 1), 64);
}

// Every file under the folder must be listed with its hash, and every listed file must be present.
// An expanded value of 0 or less leaves out the size comparison.
Status validate_tree(const Root& root, const fs::path& folder, std::string_view version, std::int64_t expanded) {
  // Asking for one byte more than allowed lets a file of exactly kMaxInventory bytes pass while a
  // longer one is refused.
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
    // Does not follow links, so a link is neither a folder nor a plain file here and is refused
    // below.
    auto st = entry.symlink_status(ec);
    if (ec) return invalid();
    if (fs::is_directory(st)) continue;
    auto name = entry.path().lexically_relative(folder).generic_string();
    // The inventory cannot hold its own hash, so it is left out of both the count and the total.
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
  // A failed step turns the iterator into the end iterator, so its error shows only after the
  // loop.
  if (ec) return invalid();
  // Each counted file was found in the list, so equal numbers mean that none is missing: 3 listed
  // and 2 found is refused.
  if (count != inv->Files.size()) return invalid();
  if (expanded > 0 && total != static_cast<std::uint64_t>(expanded)) return invalid();
  return trusted(root, folder / "Glenvare.exe");
}

namespace {

// Runs the program and waits: its exit code, or why it has none.
Result<int> run_for_code(const fs::path& program, const std::vector<std::string>& args, bool quiet) {
  auto command = start_command(program, args);
  std::vector<char*> argv;
  // argv points into the strings of command, which must stay unchanged until the spawn; the null
  // pointer marks the end of the list.
  for (auto& a : command.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads as empty and both outputs are thrown away.
  if (quiet)
    for (int fd : {0, 1, 2})
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, command.file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (err != 0) return fail(system_text(err));
  int status = 0;
  // A signal may interrupt the wait, which is then repeated; giving up would leave the child
  // running unobserved.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(system_text(errno));
  }
  // Any exit code is a result here, even a non-zero one. A child ended by signal 9 has no code and
  // gives the error "signal 9".
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return fail("signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

// Turns a non-zero exit code into an error, unlike run_quietly, which leaves the code for its
// caller to judge.
Status run_and_wait(const fs::path& program, const std::vector<std::string>& args, bool quiet) {
  auto code = run_for_code(program, args, quiet);
  if (!code) return std::unexpected(code.error());
  if (*code != 0) return fail("exit status " + std::to_string(*code));
  return {};
}

Result<int> run_quietly(const fs::path& program, const std::vector<std::string>& args) {
  return run_for_code(program, args, true);
}

Status extract_stage(const Root& root, const Journal& journal, const fs::path& package, std::int64_t expanded) {
  auto stage = journal.stage_dir(root);
  // Comes before remove_all, so that nothing is deleted through a path that safe refuses.
  if (auto ok = safe(stage); !ok) return ok;
  std::error_code ec;
  fs::remove_all(stage, ec);
  if (ec) return fail(ec.message());
  // create_directories returns false without an error if the folder is already there, so the
  // installer starts only in a newly made one.
  if (!fs::create_directories(stage, ec) || ec) return fail(ec ? ec.message() : "staging folder already exists");
  // The installer's silent form: "/S", then "/D=" with the target as the last item.
  auto absolute_package = fs::absolute(package, ec);
  if (ec) return fail(ec.message());
  // The installer is the publisher's code, trusted to run; it must write
  // nothing in the install folder but its staging folder.
  auto before = root_entries(root, stage);
  if (!before) return std::unexpected(before.error());
  auto ran = run_and_wait(absolute_package, {"/S", "/D=" + stage.string()});
  // Checked before the installer's own result, so that stray files are removed even when it
  // failed.
  if (auto ok = installer_stayed_inside(root, stage, *before); !ok) return ok;
  if (!ran) return ran;
  return validate_tree(root, stage, journal.New, expanded);
}

}  // namespace glenvare
