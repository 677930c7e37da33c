#pragma once
// The hub's current settings document, shared by every thread.
//
// Readers take the current document as an immutable shared copy: taking it
// holds a lock only for the length of a pointer copy, never across a save,
// so a reader never waits for the settings file to be written. The settings
// store is the only writer: it builds the next document on its own copy,
// saves it, and then swaps it in here.

#include <memory>
#include <mutex>

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::state {

using config::BrivaneConfig;

class SettingsCell {
 public:
  explicit SettingsCell(BrivaneConfig initial);

  SettingsCell(const SettingsCell&) = delete;
  SettingsCell& operator=(const SettingsCell&) = delete;

  // The current document. It never changes; a later change swaps in another.
  std::shared_ptr<const BrivaneConfig> current() const {
    std::lock_guard lock(mutex_);
    return doc_;
  }

  // Makes `next` the current document.
  void publish(std::shared_ptr<const BrivaneConfig> next) {
    std::lock_guard lock(mutex_);
    doc_.swap(next);
    // The previous document is released outside the lock, below, when `next`
    // goes out of scope.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const BrivaneConfig> doc_;
};

using SharedSettings = std::shared_ptr<const SettingsCell>;

}  // namespace brivane::state
