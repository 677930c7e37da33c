/*
 * Lets the tests run the real connect and link code without a radio or real waiting. BleRig joins
 * a fake central and the virtual clock in the environment that connect() takes, and its write
 * handler plays the device by answering commands with notifications. Waiting advances the clock on
 * the calling thread, and on_advance is where a test changes the scene in the middle of an
 * operation. Failures and hangs are scripted on the fake objects before the call they should hit.
 */
#pragma once
// An Omni on the in-memory Bluetooth LE central, on a virtual clock: the
// device's GATT layout and values, heartbeat and club-request answers, and
// a connect environment of its own.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "brivane/ble/fake_central.hpp"
#include "quenby/ble.hpp"
#include "quenby/protocol.hpp"

namespace quenby::testing {

namespace central = brivane::ble;
namespace fake = brivane::ble::fake;

// Time moves only when a step waits or pauses; `on_advance` runs after every
// move of at most 100 ms.
struct VirtualClock : transport::Clock {
  transport::Instant t{std::chrono::hours(5)};
  std::function<void(transport::Instant)> on_advance;

  transport::Instant now() override { return t; }

  void advance(transport::Duration d) {
    t += d;
    if (on_advance) on_advance(t);
  }

  // Moves in slices like the real clock: 250 ms becomes 100, 100 and 50, with the flag tested
  // before each.
  bool pause(transport::Duration d, const transport::CancelFlag* cancel) override {
    const auto until = t + d;
    for (;;) {
      if (cancel && cancel->is_stopped()) return true;
      if (t >= until) return false;
      advance(std::min<transport::Duration>(until - t, transport::kCancelPoll));
    }
  }

  // The blocking callback is ignored, since nothing happens outside this thread. The order of the
  // checks is that of the steady clock: ready, canceled, timed out.
  central::WaitOutcome wait(const std::function<bool()>& ready,
                            const std::function<bool(std::chrono::steady_clock::time_point)>&,
                            std::optional<transport::Duration> limit, const transport::CancelFlag* cancel) override {
    const auto start = t;
    for (;;) {
      if (ready()) return central::WaitOutcome::Ready;
      if (cancel && cancel->is_stopped()) return central::WaitOutcome::Canceled;
      if (limit && t - start >= *limit) return central::WaitOutcome::TimedOut;
      if (t - start > std::chrono::hours(1)) std::abort();  // a wait without a limit that never ends
      transport::Duration step = transport::kCancelPoll;
      // The last slice is trimmed to the limit, so a 10 s timeout ends after exactly 10 s and
      // tests can compare for equality.
      if (limit) step = std::min<transport::Duration>(step, start + *limit - t);
      advance(step);
    }
  }
};

inline const central::Uuid kSvc = central::Uuid::from("86602000-6b7e-439a-bdd1-489a3213e9bb");
inline const central::Uuid kCmd = central::Uuid::from(protocol::kCommandChar);
inline const central::Uuid kEvt = central::Uuid::from(protocol::kEventChar);

// The environment uses the central and the clock, so both are declared before it. The write
// handler keeps a pointer to the rig, which therefore must stay where it was built.
struct BleRig {
  std::shared_ptr<fake::FakeCentral> central = std::make_shared<fake::FakeCentral>();
  std::shared_ptr<fake::FakeAdapter> adapter = central->add_adapter();
  VirtualClock clock;
  quenby::ble::Env env{[c = central]() -> central::Result<central::CentralPtr> { return c; }, clock};
  std::shared_ptr<fake::FakePeripheral> omni;
  // Answers of the device to the hub's commands.
  std::optional<protocol::Bytes> ack = protocol::Bytes{0x11, 0x03, 0x00, 0x04};
  // Empty by default: a club request then gets no answer.
  std::optional<protocol::Bytes> club_reply;

  explicit BleRig(std::optional<std::string> name = "Omni [SquareGolf(CD01)]", bool with_event = true,
                  std::map<std::uint16_t, central::Bytes> manufacturer = {}) {
    omni = adapter->add_peripheral(*central::Address::parse("0A:1B:2C:3D:4E:5F"), std::move(name),
                                   std::move(manufacturer));
    layout(*omni, with_event);
    omni->on_write([this](const fake::WriteRecord& w) {
      // Byte 1 holds the opcode, as Command::encode() writes it, so anything shorter cannot be a
      // command.
      if (w.value.size() < 2) return;
      if (w.value[1] == 0x83 && ack) omni->notify(kEvt, *ack);
      if (w.value[1] == 0x87 && club_reply) omni->notify(kEvt, *club_reply);
    });
  }

  static void layout(fake::FakePeripheral& p, bool with_event) {
    p.add_characteristic(kSvc, kCmd, central::props::write);
    // Left out to play a device that lacks the event characteristic.
    if (with_event) p.add_characteristic(kSvc, kEvt, central::props::notify);
    const auto text = [](std::string_view s) { return central::Bytes(s.begin(), s.end()); };
    const std::pair<std::string_view, std::string_view> values[] = {
        {protocol::kFirmwareChar, R"({"launcher":"1.0","mmi":"2.2","lm":"4.5"})"},
        {protocol::kHardwareChar, "HW2"},
        {protocol::kInfoChar, "x"},
        {protocol::kDeviceNameChar, "Omni"},
    };
    for (const auto& [uuid, value] : values) {
      const auto u = central::Uuid::from(uuid);
      p.add_characteristic(kSvc, u, central::props::read);
      p.set_read_value(u, text(value));
    }
  }

  quenby::ble::Outcome connect(std::optional<std::string> pin = std::nullopt,
                               transport::CancelFlag cancel = transport::CancelFlag()) {
    return quenby::ble::connect_cancelable(env, pin, cancel);
  }
};

// Gives each of the three outcomes a string, so a test can check success, cancellation and the
// error text with one comparison.
inline std::string error_text(const quenby::ble::Outcome& o) {
  if (o) return "(connected)";
  if (std::holds_alternative<transport::Canceled>(o.error())) return "(canceled)";
  return std::get<error::Error>(o.error()).to_string();
}

}  // namespace quenby::testing
