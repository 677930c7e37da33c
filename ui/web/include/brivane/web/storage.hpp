#pragma once
// The dashboard's preferences in the browser: one entry of the page's local
// storage holds the text the native window keeps in ui.json.

#include <string>

#include "brivane/ui/prefs.hpp"

namespace brivane::web {

inline constexpr const char* kPrefsKey = "brivane/ui.json";

class LocalStorage final : public ui::prefs::PrefsStore {
 public:
  explicit LocalStorage(std::string key) : key_(std::move(key)) {}
  std::optional<std::string> read_text() const override;
  void write_text(const std::string& text) const override;

 private:
  std::string key_;
};

}  // namespace brivane::web
