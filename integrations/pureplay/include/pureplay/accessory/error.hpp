#pragma once
// The error of an Accessory connect or session step, with the rule for the
// next attempt that the driver's retry_delay applies.

#include <chrono>
#include <cstdint>
#include <string>

namespace brivane::pureplay::accessory {

struct Error {
  enum class Kind : std::uint8_t { Failed, TooManyApps, Retry, PairingInvalid, NeedsReconnect, Wait, Stopped };

  Kind kind = Kind::Failed;
  std::string message;                 // Failed, Retry
  std::chrono::nanoseconds delay{0};   // Retry, Wait
  bool go_on = false;                  // Wait: connect goes on by itself afterwards

  static Error failed(std::string m) { return Error{Kind::Failed, std::move(m), {}, false}; }
  static Error retry(std::string m, std::chrono::nanoseconds d) { return Error{Kind::Retry, std::move(m), d, false}; }
  static Error wait(std::chrono::nanoseconds d, bool go_on) { return Error{Kind::Wait, {}, d, go_on}; }
  static Error of(Kind k) { return Error{k, {}, {}, false}; }

  // The message of Failed and Retry; the fixed text of the others.
  std::string to_string() const {
    switch (kind) {
      case Kind::Failed:
      case Kind::Retry: return message;
      case Kind::TooManyApps: return "Pureplay has too many apps connected";
      case Kind::PairingInvalid: return "the saved pairing is no longer valid";
      case Kind::NeedsReconnect: return "Press Reconnect to pair again.";
      case Kind::Wait: return "Pureplay asks to wait";
      case Kind::Stopped: return "stopped";
    }
    return message;
  }
  bool operator==(const Error&) const = default;
};

}  // namespace brivane::pureplay::accessory
