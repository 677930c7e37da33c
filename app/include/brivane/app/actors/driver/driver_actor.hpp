#pragma once
// The actor of one driver card (a launch monitor, the mock monitor or a
// simulator link): it owns the card's stop flag, its update slot and its
// current settings section; `start` runs the device session runner on the
// thread "device:" + card key; `reconfigure` hands a changed section to the
// running card or asks for a restart.
//
// Locks: the section lock is taken before the update slot's lock, never the
// other way. The card's thread touches only the stop flag and the slot.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "brivane/app/actors/actor.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/driver/run.hpp"
#include "brivane/app/fatal.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/config.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/thread.hpp"

namespace brivane::actors::driver {

// The prefix of a card's thread name.
inline constexpr std::string_view kThreadPrefix = "device:";

// The real-time priority the cards' threads ask for as they start (0, as
// long as nobody sets one: they keep the policy of the thread that starts
// them). The program sets it once, before any card starts.
inline std::atomic<int> card_priority{0};

template <class D, class H>
class DriverActor final : public Actor {
 public:
  using K = Kind<D>;
  using Section = typename K::Section;

  // A card of the section; nothing runs yet. `clock` is the runner's clock
  // (the system's when none).
  explicit DriverActor(Section section, std::shared_ptr<Clock> clock = nullptr)
      : update_(std::nullopt), section_(std::move(section)), clock_(std::move(clock)) {}

  skelder::thread::JoinHandle start(std::shared_ptr<state::SystemState> state, bus::BusSender tx,
                                    bus::BusReceiver rx) override {
    Section copy = [&] {
      std::lock_guard lock(mutex_);
      return section_;
    }();
    Run<D, H> run(stop_, update_, std::move(copy), H{}, clock_);
    std::string name(kThreadPrefix);
    name += tx.card();
    auto spawned = skelder::thread::spawn_joinable(
        std::move(name), [run = std::move(run), state = std::move(state), tx = std::move(tx),
                          rx = std::move(rx)]() mutable {
          if (const int priority = card_priority.load(std::memory_order_relaxed); priority > 0)
            (void)skelder::thread::prefer_realtime(priority);
          Run<D, H>::run(std::move(run), std::move(state), std::move(tx), std::move(rx));
        });
    if (!spawned) fatal("failed to spawn a device driver thread");
    return std::move(*spawned);
  }

  void stop() override { stop_.stop(); }

  std::chrono::milliseconds stop_wait() const override { return K::stop_wait; }

  bool replaceable_while_stopping() const override {
    std::lock_guard lock(mutex_);
    return !exclusive<D>(section_);
  }

  // Reads the card's section from the current settings: unchanged, false;
  // a change the running card can take (old and new driver settings valid,
  // no restart needed), put into the update slot, false; otherwise (the
  // section is gone, a setting is refused, a restart is needed) true.
  bool reconfigure(const std::shared_ptr<state::SystemState>& state, const bus::BusSender& tx) override {
    const std::string_view key = tx.card();
    const auto dot = key.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string id(key.substr(dot + 1));

    const auto settings = state->config().snapshot();
    const auto& sections = (*settings).*K::sections;
    const auto found = sections.find(id);
    if (found == sections.end()) return true;
    const Section& next = found->second;

    std::lock_guard lock(mutex_);
    if (next == section_) return false;
    const auto now_settings = K::driver_settings(section_);
    const auto new_settings = K::driver_settings(next);
    if (!(now_settings == new_settings)) {
      if constexpr (K::validates_changes) {
        if (!skelder::config::validate(now_settings) || !skelder::config::validate(new_settings)) return true;
      }
      if (skelder::config::restart_needed(now_settings, new_settings)) return true;
    }
    section_ = next;
    update_.set(next);
    return false;
  }

  state::SourceKind source() const override { return K::source; }

  // The driver's refusal of the card's settings, the check that keeps the
  // runner from building the driver (of a kind whose driver checks them).
  std::optional<std::string> settings_refusal() const override {
    if constexpr (K::validates_changes) {
      std::lock_guard lock(mutex_);
      if (auto ok = skelder::config::validate(K::driver_settings(section_)); !ok) return ok.error().to_string();
    }
    return std::nullopt;
  }

  // The card's current section (a copy).
  Section section() const {
    std::lock_guard lock(mutex_);
    return section_;
  }
  // The section waiting for the runner, if any (a copy).
  std::optional<Section> waiting() const { return update_.get(); }

 private:
  skelder::driver::util::Stop stop_;
  UpdateSlot<Section> update_;
  mutable std::mutex mutex_;
  Section section_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace brivane::actors::driver
