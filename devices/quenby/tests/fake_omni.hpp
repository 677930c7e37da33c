#pragma once
// A scripted Omni behind the driver's link interface: notifications queued
// by the test (or answered to commands), commands recorded, characteristic
// values and failures set by the test. Single-threaded, like the link.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quenby/link.hpp"
#include "quenby/protocol.hpp"

namespace quenby::testing {

using protocol::Bytes;
using SysTime = std::chrono::system_clock::time_point;

// Notification bytes.
inline Bytes ack(std::uint8_t state) { return {0x11, 0x03, 0x00, state}; }
inline Bytes battery(std::uint8_t level, std::uint8_t charging) { return {0x91, level, charging}; }

inline void put16(Bytes& b, std::size_t at, int v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  b[at] = static_cast<std::uint8_t>(u & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

// Hundredths for speed, angles and axis; whole rpm for the spins.
inline Bytes ball(int speed, int vla, int hla, int total, int axis, int back, int side, std::uint8_t tag = 1) {
  Bytes b(17, 0);
  b[0] = 0x11;
  b[1] = 0x02;
  b[2] = tag;
  put16(b, 3, speed);
  put16(b, 5, vla);
  put16(b, 7, hla);
  put16(b, 9, total);
  put16(b, 11, axis);
  put16(b, 13, back);
  put16(b, 15, side);
  return b;
}

// Readings in hundredths by index 0..7, absent ones left out of the mask.
inline Bytes club(const std::map<int, int>& readings) {
  Bytes b(19, 0xFF);
  b[0] = 0x11;
  b[1] = 0x07;
  b[2] = 0;
  for (const auto& [i, v] : readings) {
    b[2] = static_cast<std::uint8_t>(b[2] | (1u << i));
    put16(b, 3 + 2 * static_cast<std::size_t>(i), v);
  }
  return b;
}

struct FakeOmni {
  struct Note {
    Bytes bytes;
    std::optional<SysTime> at;
  };
  std::deque<Note> queue;
  bool ended = false;                        // read gives 0 once the queue is empty
  std::optional<error::IoError> read_error;  // given by every read while set

  std::map<std::string, Bytes, std::less<>> chars;
  std::vector<Bytes> writes;
  // Called for every write before it is recorded; an error fails the write.
  std::function<std::optional<error::IoError>(const Bytes&)> on_write;
  // Answers: a heartbeat is acknowledged with `state` (when set); a club
  // request gets `club_reply` (when set).
  std::optional<std::uint8_t> state = 4;
  std::optional<Bytes> club_reply;

  std::string name = "SquareGolf(CD01)";
  std::string address = "0A:1B:2C:3D:4E:5F";
  std::optional<std::string> model_hint;
  std::optional<error::Error> release_error;
  int releases = 0;
  std::vector<bool> cancels;  // set_cancel calls: true installs, false removes
  std::optional<driver::CancelFlag> cancel;
  std::optional<SysTime> last_arrival;
  SysTime next_time = SysTime(std::chrono::milliseconds(1'700'000'000'000));

  FakeOmni() {
    chars[std::string(protocol::kFirmwareChar)] = text(R"({"launcher":"1.2","mmi":"2.0","lm":"3.1"})");
    chars[std::string(protocol::kHardwareChar)] = text("HW7");
    chars[std::string(protocol::kInfoChar)] = text("info");
    chars[std::string(protocol::kDeviceNameChar)] = text("Omni");
  }
  static Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

  // Queues a notification arriving at the next fake time (1 ms apart).
  void push(Bytes bytes) {
    next_time += std::chrono::milliseconds(1);
    queue.push_back({std::move(bytes), next_time});
  }
  void push_untimed(Bytes bytes) { queue.push_back({std::move(bytes), std::nullopt}); }

  std::vector<std::uint8_t> opcodes() const {
    std::vector<std::uint8_t> out;
    for (const auto& w : writes) out.push_back(w.size() > 1 ? w[1] : 0);
    return out;
  }
};

class FakeLink : public driver::BleLink {
 public:
  explicit FakeLink(std::shared_ptr<FakeOmni> omni) : omni_(std::move(omni)) {}
  ~FakeLink() override = default;

  std::expected<std::size_t, error::IoError> read(std::span<std::uint8_t> buffer) override {
    if (omni_->read_error) return std::unexpected(*omni_->read_error);
    if (omni_->queue.empty()) {
      if (omni_->ended) return 0;
      return std::unexpected(error::IoError::would_block("no notification"));
    }
    FakeOmni::Note n = std::move(omni_->queue.front());
    omni_->queue.pop_front();
    omni_->last_arrival = n.at;
    const std::size_t count = std::min(buffer.size(), n.bytes.size());
    std::copy_n(n.bytes.begin(), count, buffer.begin());
    return count;
  }
  std::expected<void, error::IoError> write(std::span<const std::uint8_t> bytes) override {
    const Bytes b(bytes.begin(), bytes.end());
    if (omni_->on_write) {
      if (auto e = omni_->on_write(b)) return std::unexpected(*e);
    }
    omni_->writes.push_back(b);
    if (b.size() > 1 && b[1] == 0x83 && omni_->state) omni_->push(ack(*omni_->state));
    if (b.size() > 1 && b[1] == 0x87 && omni_->club_reply) omni_->push(*omni_->club_reply);
    return {};
  }
  std::expected<Bytes, error::IoError> read_characteristic(std::string_view uuid) override {
    const auto it = omni_->chars.find(uuid);
    if (it == omni_->chars.end()) return std::unexpected(error::IoError{error::IoKind::NotFound, "characteristic not found"});
    return it->second;
  }
  std::optional<std::string> model_hint() const override { return omni_->model_hint; }
  std::string name() const override { return omni_->name; }
  std::string address() const override { return omni_->address; }
  std::expected<void, error::Error> release() override {
    ++omni_->releases;
    if (omni_->release_error) return std::unexpected(*omni_->release_error);
    return {};
  }
  void set_cancel(std::optional<driver::CancelFlag> flag) override {
    omni_->cancels.push_back(flag.has_value());
    omni_->cancel = std::move(flag);
  }
  std::optional<SysTime> received_at() const override { return omni_->last_arrival; }

 private:
  std::shared_ptr<FakeOmni> omni_;
};

}  // namespace quenby::testing
