#pragma once
// The mock launch monitor: a complete driver that needs no hardware. Once
// connected it cycles through arming, ball-ready and shot phases on timers
// and produces a plausible shot each cycle, its values varying smoothly from
// shot to shot.

#include <chrono>
#include <expected>
#include <string>

#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/mock_config.hpp"

namespace skelder::mock {

// The mock's only failure: a connect that was stopped.
struct MockError {
  std::string to_string() const { return "stopped"; }
};

class MockSession : public driver::SessionDefaults<MockError> {
 public:
  enum class Phase { Starting, Arming, WaitingForBall, WaitingForShot, AfterShot };

  MockSession(MockConfig settings, driver::util::ShotIds ids, types::Mode mode)
      : settings_(std::move(settings)), ids_(std::move(ids)), mode_(mode) {}

  // Runs the phase machine; always idle, so the host pauses between steps.
  std::expected<driver::Activity, MockError> step(driver::Instant now, driver::events::Events& events);
  // Reports the device as not armed.
  void close(driver::events::Events& events);

  Phase phase() const { return phase_; }
  types::Mode mode() const { return mode_; }
  // The shot mode of the next shots; the host sets it from the turn.
  void set_mode(types::Mode mode) { mode_ = mode; }

 private:
  void shot(driver::events::Events& events);
  void mode_telemetry(driver::events::Events& events, std::string_view radar_mode) const;

  MockConfig settings_;
  driver::util::ShotIds ids_;
  types::Mode mode_;
  Phase phase_ = Phase::Starting;
  driver::Instant phase_start_{};
};

class MockDriver : public driver::DriverDefaults {
 public:
  using Config = MockConfig;
  using Session = MockSession;
  using Error = MockError;

  // Refuses settings that do not validate.
  static std::expected<MockDriver, config::ConfigError> make(const MockConfig& settings);

  std::expected<driver::Connected<MockSession>, MockError> connect(driver::ConnectCtx& ctx);
  // Takes new settings for the next connect, unvalidated; shot numbers keep
  // counting.
  void apply_config(const MockConfig& settings) { settings_ = settings; }

  const MockConfig& settings() const { return settings_; }
  const driver::util::ShotIds& shot_ids() const { return ids_; }

 private:
  MockDriver(MockConfig settings, driver::util::ShotIds ids) : settings_(std::move(settings)), ids_(std::move(ids)) {}

  MockConfig settings_;
  driver::util::ShotIds ids_;
};

// A phase delay in effect: clamped to 0 to 86400 s, not finite counts as 0.
std::chrono::nanoseconds phase_delay(double seconds);

}  // namespace skelder::mock
