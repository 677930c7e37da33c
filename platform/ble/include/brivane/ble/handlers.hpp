/*
 * Calls go to a snapshot of the registered slots, taken under the list mutex and run after its
 * release, so a handler may add or remove handlers meanwhile. Each slot's own mutex and flag then
 * decide whether it still runs.
 */
#pragma once
// A registry of handlers (notification, end and event callbacks) whose
// removal waits for a call in flight on another thread, shared by the
// centrals.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "brivane/ble/central.hpp"

namespace brivane::ble {

template <class... Args>
class Handlers {
 public:
  Subscription add(std::function<void(Args...)> fn);
  void call(const Args&... args);
  bool empty() const;
  // Unregisters every handler.
  void clear();

 private:
  struct Slot {
    // Recursive because a handler may cancel itself: the cancel locks this again on the thread
    // where call() already holds it.
    std::recursive_mutex mutex;
    bool active = true;
    std::function<void(Args...)> fn;
  };
  struct Core {
    std::mutex mutex;
    std::vector<std::shared_ptr<Slot>> slots;
  };
  // Subscriptions hold this weakly, so one may outlive the registry.
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

template <class... Args>
Subscription Handlers<Args...>::add(std::function<void(Args...)> fn) {
  auto slot = std::make_shared<Slot>();
  slot->fn = std::move(fn);
  {
    std::lock_guard lock(core_->mutex);
    core_->slots.push_back(slot);
  }
  std::weak_ptr<Slot> weak = slot;
  std::weak_ptr<Core> weak_core = core_;
  return Subscription([weak, weak_core] {
    auto s = weak.lock();
    if (!s) return;
    {
      std::lock_guard slot_lock(s->mutex);
      // Erasing alone would not stop a call() whose snapshot already contains this slot.
      s->active = false;
    }
    if (auto core = weak_core.lock()) {
      std::lock_guard lock(core->mutex);
      std::erase(core->slots, s);
    }
  });
}

template <class... Args>
void Handlers<Args...>::call(const Args&... args) {
  std::vector<std::shared_ptr<Slot>> slots;
  {
    std::lock_guard lock(core_->mutex);
    slots = core_->slots;
  }
  for (auto& s : slots) {
    std::lock_guard slot_lock(s->mutex);
    if (s->active) s->fn(args...);
  }
}

template <class... Args>
bool Handlers<Args...>::empty() const {
  std::lock_guard lock(core_->mutex);
  return core_->slots.empty();
}

template <class... Args>
void Handlers<Args...>::clear() {
  std::vector<std::shared_ptr<Slot>> slots;
  {
    std::lock_guard lock(core_->mutex);
    slots.swap(core_->slots);
  }
  // The list mutex is free here; holding it while waiting for a running handler that calls add()
  // would deadlock.
  for (auto& s : slots) {
    std::lock_guard slot_lock(s->mutex);
    s->active = false;
  }
}

}  // namespace brivane::ble
