#pragma once
// The dashboard's own view preferences, kept on this computer in ui.json in
// the hub's folder under the user's local data folder: a JSON object of text
// keys and text values. Read whenever a value is needed, rewritten whole
// through a temporary name whenever one value changes. Every failure is
// silent: a preference that cannot be read or saved is simply absent.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brivane::ui::prefs {

using PrefMap = std::map<std::string, std::string>;

// Keys and the values that mean something other than the default.
inline constexpr std::string_view kShotsPane = "shots_pane";          // "data" or "cameras"
inline constexpr std::string_view kBodyReference = "body_reference";  // "tour" or "amateur"

// Where the preferences' text lives when it has no file of its own (the
// browser build keeps it in the page's local storage).
class PrefsStore {
 public:
  virtual ~PrefsStore() = default;
  // The whole text; none when nothing is stored or it cannot be read.
  virtual std::optional<std::string> read_text() const = 0;
  // Replaces the whole text; a failure is silent.
  virtual void write_text(const std::string& text) const = 0;
};

// The preferences file at a fixed place, or in a store, or nowhere (reads
// give nothing, writes do nothing).
class PrefsFile {
 public:
  explicit PrefsFile(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
  explicit PrefsFile(std::shared_ptr<const PrefsStore> store) : store_(std::move(store)) {}
  // brivane/ui.json under $XDG_DATA_HOME, else ~/.local/share; nowhere when
  // neither is usable.
  static PrefsFile user();

  // The file's path; none for a store.
  const std::optional<std::filesystem::path>& path() const { return file_; }
  // The whole map; empty when the file is missing, unreadable or malformed.
  PrefMap read() const;
  std::optional<std::string> load(std::string_view key) const;
  // Sets one key, keeping every other member the file held.
  void store(std::string_view key, std::string_view value) const;

 private:
  std::optional<std::filesystem::path> file_;
  std::shared_ptr<const PrefsStore> store_;
};

// The stored shots pane: true for the cameras pane, only when the value is
// exactly "cameras".
bool cameras_pane(const PrefsFile& f);
// The stored grade reference: true for amateur, only when exactly "amateur".
bool amateur_reference(const PrefsFile& f);

}  // namespace brivane::ui::prefs
