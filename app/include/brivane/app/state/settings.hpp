#pragma once
// The hub's current settings document, shared by every thread.
//
// Readers take the current document as an immutable shared copy: taking it
// holds a lock only for the length of a pointer copy, never across a save,
// so a reader never waits for the settings file to be written. The settings
// store is the only writer: it builds the next document on its own copy,
// saves it, and then swaps it in here.
//
// Every document swapped in gets the next version number, so that a client
// that read the settings can tell whether they changed since: a number is
// taken with its document, and two documents never share one in a run.

#include <cstdint>
#include <memory>
#include <mutex>

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::state {

using config::BrivaneConfig;

// A document with its version.
struct VersionedSettings {
  std::shared_ptr<const BrivaneConfig> doc;
  std::uint64_t version = 0;
};

class SettingsCell {
 public:
  // `first_version` is the number of the initial document.
  explicit SettingsCell(BrivaneConfig initial, std::uint64_t first_version = 0);

  SettingsCell(const SettingsCell&) = delete;
  SettingsCell& operator=(const SettingsCell&) = delete;

  // The current document. It never changes; a later change swaps in another.
  std::shared_ptr<const BrivaneConfig> current() const {
    std::lock_guard lock(mutex_);
    return doc_;
  }
  // The current document and its version, taken together.
  VersionedSettings versioned() const {
    std::lock_guard lock(mutex_);
    return {doc_, version_};
  }
  std::uint64_t version() const {
    std::lock_guard lock(mutex_);
    return version_;
  }

  // Makes `next` the current document, under the next version.
  void publish(std::shared_ptr<const BrivaneConfig> next) {
    std::lock_guard lock(mutex_);
    doc_.swap(next);
    ++version_;
    // The previous document is released outside the lock, below, when `next`
    // goes out of scope.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const BrivaneConfig> doc_;
  std::uint64_t version_ = 0;
};

using SharedSettings = std::shared_ptr<const SettingsCell>;

}  // namespace brivane::state
