#pragma once
// A driver's surroundings in a test: a connect host on a virtual clock, and
// a recorder of every event the driver reports.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "skelder/driver/connect.hpp"
#include "skelder/driver/events.hpp"

namespace brivane::testing {

// Waits only move the virtual clock; each tick runs `on_tick` when set.
struct VirtualHost : skelder::driver::ConnectHost {
  skelder::driver::TurnHints turn;
  skelder::driver::Instant clock{std::chrono::hours(1)};
  std::function<void()> on_tick;
  void tick() override {
    if (on_tick) on_tick();
  }
  const skelder::driver::TurnHints& hints() const override { return turn; }
  skelder::driver::Instant now() const override { return clock; }
  void wait(std::chrono::nanoseconds d) override { clock += d; }
};

// Keeps every event the driver reports; the host wants raw frames.
struct EventRecorder {
  using DeviceEvent = skelder::driver::events::DeviceEvent;

  std::vector<DeviceEvent> events;
  skelder::driver::events::HostFlags flags;
  EventRecorder() { flags.set_wants_raw(true); }
  void operator()(DeviceEvent e) { events.push_back(std::move(e)); }
  skelder::driver::events::Events sink() { return skelder::driver::events::Events(*this, flags); }

  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (const auto* l = e.get_if<DeviceEvent::Log>()) out.push_back(l->text);
    }
    return out;
  }
  // Whether some log line contains the text.
  bool logged(std::string_view text) const {
    for (const auto& l : logs()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  template <class T>
  std::vector<T> bodies() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const auto* b = e.get_if<DeviceEvent::Bus>()) {
        if (const auto* t = b->body.get_if<T>()) out.push_back(*t);
      }
    }
    return out;
  }
  void clear() { events.clear(); }
};

}  // namespace brivane::testing
