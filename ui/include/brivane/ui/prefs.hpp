#pragma once
// The dashboard's own view preferences, kept on this computer in ui.json in
// the hub's folder under the user's local data folder: a JSON object of text
// keys and text values. Read whenever a value is needed, rewritten whole
// through a temporary name whenever one value changes. Every failure is
// silent: a preference that cannot be read or saved is simply absent.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brivane::ui::prefs {

using PrefMap = std::map<std::string, std::string>;

// Keys and the values that mean something other than the default.
inline constexpr std::string_view kShotsPane = "shots_pane";          // "data" or "cameras"
inline constexpr std::string_view kBodyReference = "body_reference";  // "tour" or "amateur"

// The preferences file at a fixed place, or nowhere (reads give nothing,
// writes do nothing).
class PrefsFile {
 public:
  explicit PrefsFile(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
  // brivane/ui.json under $XDG_DATA_HOME, else ~/.local/share; nowhere when
  // neither is usable.
  static PrefsFile user();

  const std::optional<std::filesystem::path>& path() const { return file_; }
  // The whole map; empty when the file is missing, unreadable or malformed.
  PrefMap read() const;
  std::optional<std::string> load(std::string_view key) const;
  // Sets one key, keeping every other member the file held.
  void store(std::string_view key, std::string_view value) const;

 private:
  std::optional<std::filesystem::path> file_;
};

// The stored shots pane: true for the cameras pane, only when the value is
// exactly "cameras".
bool cameras_pane(const PrefsFile& f);
// The stored grade reference: true for amateur, only when exactly "amateur".
bool amateur_reference(const PrefsFile& f);

}  // namespace brivane::ui::prefs
