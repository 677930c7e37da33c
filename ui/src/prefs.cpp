/*
 * Keeps the UI's preferences as one flat JSON object of strings, either in a file or in a store
 * that takes its place. Every load reads the whole object again, and every store reads it, changes
 * one key and writes it all back. Failures are silent: a preference that cannot be read is simply
 * absent.
 */
#include "brivane/ui/prefs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "brivane/paths.hpp"

namespace brivane::ui::prefs {
namespace fs = std::filesystem;

namespace {

// Writes all of `text` to `file`, flushed to disk.
bool write_synced(const fs::path& file, const std::string& text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    // A write may take only part of the text, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the caller renames the file, or a crash could leave the final
  // name on incomplete contents.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

PrefsFile PrefsFile::user() {
  auto dir = paths::user_data_dir();
  // Without a data directory the object has no file: loads find nothing and stores do nothing.
  if (!dir) return PrefsFile(std::nullopt);
  return PrefsFile(*dir / "brivane" / "ui.json");
}

PrefMap PrefsFile::read() const {
  std::string text;
  if (store_) {
    auto stored = store_->read_text();
    if (!stored) return {};
    text = std::move(*stored);
  } else {
    if (!file_) return {};
    std::ifstream in(*file_, std::ios::binary);
    if (!in) return {};
    text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
  }
  // The parser checks UTF-8 inside strings; bytes outside strings must be JSON.
  auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  PrefMap out;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    // One value that is not a string discards the whole map, not just that key.
    if (!it.value().is_string()) return {};
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

std::optional<std::string> PrefsFile::load(std::string_view key) const {
  auto map = read();
  auto it = map.find(std::string(key));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

void PrefsFile::store(std::string_view key, std::string_view value) const {
  if (!file_ && !store_) return;
  auto map = read();
  // Starting from the map just read keeps the other preferences, as the write replaces everything.
  map[std::string(key)] = std::string(value);
  std::string text;
  try {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, v] : map) doc[k] = v;
    text = doc.dump(2);
  } catch (const std::exception&) {
    return;  // a value that is not valid UTF-8
  }
  if (store_) {
    store_->write_text(text);
    return;
  }
  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  fs::path part = *file_;
  // ui.json is written as ui.json.part in the same directory, so the rename replaces the old file
  // in one step. If writing fails, the old file stays untouched.
  part.replace_extension("json.part");
  if (!write_synced(part, text)) return;
  fs::rename(part, *file_, ec);
}

bool cameras_pane(const PrefsFile& f) { return f.load(kShotsPane) == "cameras"; }
bool amateur_reference(const PrefsFile& f) { return f.load(kBodyReference) == "amateur"; }

}  // namespace brivane::ui::prefs
