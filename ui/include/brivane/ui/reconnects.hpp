#pragma once
// The bookkeeping of device reconnects: which were asked for, when the hub
// accepted them, which cards restarted before the reply, and why the last
// one failed.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "brivane/ui/cards.hpp"

namespace brivane::ui {

// How long an accepted reconnect may take before it counts as unfinished.
inline constexpr std::uint64_t kReconnectTimeoutMs = 60'000;

// The outcome of a reconnect request: accepted (with whether the hub started
// the reconnect now) or an error text.
struct ReconnectOutcome {
  bool accepted = false;
  bool started = false;
  std::string error;
};

// The reconnects asked for and not yet finished.
struct Reconnects {
  std::set<std::string> pending;                   // asked for, not finished
  std::map<std::string, std::uint64_t> since;      // accepted at this time
  std::set<std::string> seen;                      // restart seen before the reply
  std::map<std::string, std::string> errors;       // why the last one failed

  // The settings page sent a reconnect for the card.
  void requested(const std::string& key);
  // The hub's reply to a reconnect request.
  void reply(const std::string& key, const ReconnectOutcome& outcome, std::uint64_t now_ms);
  // The card restarted.
  void started(const std::string& key);
  // Ends reconnects accepted too long ago; a card without an error of its own
  // gets "the reconnect has not finished".
  void time_out(const Cards& cards, std::uint64_t now_ms);

 private:
  void forget(const std::string& key);
};

}  // namespace brivane::ui
