/*
 * Plays the device end of the link in memory, so tests can run host code without Bluetooth. Host
 * bytes come in through on_register and on_data, are recorded, cut into frames and handed to
 * react, which answers at once through the notify callback. MemoryTransport closes the loop: its
 * writes call straight into the fake, and its constructor points notify at the inbox that read
 * empties. A reply is therefore already queued when the write that caused it returns. Set the
 * behaviour fields before the host registers, because the handshake starts from there.
 */
#pragma once
// A scripted Garmin R10 on the device side of the link: it takes the host's
// register request and data chunks, cuts the host's GFDI frames out of them,
// answers the handshake as the device does, and sends whatever a test asks
// for (state reports, shots, faults) as notifications through `notify`.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dunmere/client.hpp"
#include "dunmere/gfdi.hpp"
#include "dunmere/multilink.hpp"
#include "dunmere/proto/r10.pb.h"

namespace dunmere::fakes {

using Bytes = std::vector<std::uint8_t>;

class FakeR10 {
 public:
  // Where the device's notifications go.
  std::function<void(const Bytes&)> notify;

  // Behaviour.
  std::uint8_t handle = 5;
  // Any value but 0 goes out in the answer and also holds back the device info, so the handshake
  // does not start by itself.
  std::uint8_t register_status = 0;
  bool auto_handshake = true;  // device info and capabilities after registering
  bool ack_host_capabilities = true;
  bool accept_subscription = true;
  std::int32_t wake_outcome = 0;
  // Must be at least 2: the handle takes one byte, and with no room left for stream bytes nothing
  // is sent. The default carries 19 stream bytes.
  std::size_t notify_chunk = 20;  // stream bytes per notification, handle included

  // Host side, as received.
  void on_register(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    registers_.emplace_back(bytes.begin(), bytes.end());
    Bytes answer(15, 0);
    answer[1] = 1;
    answer[12] = register_status;
    answer[13] = handle;
    send_raw(answer);
    if (register_status == 0 && auto_handshake) {
      send_frame_locked(gfdi::kDeviceInfo, device_info_payload());
    }
  }

  void on_data(std::span<const std::uint8_t> chunk) {
    std::lock_guard lock(mutex_);
    chunks_.emplace_back(chunk.begin(), chunk.end());
    // The chunk is recorded before this check, so chunks() also shows one with a wrong handle,
    // which goes no further.
    auto rest = multilink::strip_handle(chunk, handle);
    if (!rest) return;
    (void)stream_.extend(*rest);
    // One chunk may complete several frames or none; an unfinished frame waits in stream_ for the
    // next call. A damaged frame is skipped, and a good one is recorded before react sees it, so
    // frames() holds it even when no answer follows.
    while (auto f = stream_.next_frame()) {
      if (!*f) continue;
      frames_.push_back(**f);
      react(**f);
    }
  }

  // Device-originated messages.
  void send_frame(std::uint16_t id, const Bytes& payload) {
    std::lock_guard lock(mutex_);
    send_frame_locked(id, payload);
  }
  void send_envelope(const pb::Envelope& env, std::uint16_t id = gfdi::kProtobufResponse) {
    std::string s;
    env.SerializePartialToString(&s);
    Bytes body(s.begin(), s.end());
    // The 14-byte header is little-endian: the request number at 0, then the same body size at 6
    // and at 10, so the message goes out as a single piece. A body of 300 bytes puts 2C 01 00 00
    // in both places.
    Bytes payload(14, 0);
    payload[0] = static_cast<std::uint8_t>(request_ & 0xFF);
    payload[1] = static_cast<std::uint8_t>(request_ >> 8);
    ++request_;
    for (int i = 0; i < 4; ++i) {
      payload[6 + i] = static_cast<std::uint8_t>(body.size() >> (8 * i));
      payload[10 + i] = static_cast<std::uint8_t>(body.size() >> (8 * i));
    }
    payload.insert(payload.end(), body.begin(), body.end());
    send_frame(id, payload);
  }
  void send_state(int phase) {
    pb::Envelope env;
    env.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_status()->set_phase(phase);
    send_envelope(env);
  }
  // The pointer leads into env, so env must outlive it. The caller fills in the shot and then
  // passes env to send_envelope.
  pb::ShotReadout* shot_template(pb::Envelope& env) {
    return env.mutable_alerts()->mutable_notification()->mutable_monitor()->mutable_shot();
  }
  // The first byte counts the bit bytes behind it: 0x05 sets bits 0 and 2, and 0x80 in the second
  // byte sets bit 15.
  void send_capabilities() { send_frame(gfdi::kCapabilities, Bytes{2, 0x05, 0x80}); }
  void send_device_info() { send_frame(gfdi::kDeviceInfo, device_info_payload()); }

  // What the host sent.
  std::vector<gfdi::GfdiFrame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<Bytes> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::vector<Bytes> registers() const {
    std::lock_guard lock(mutex_);
    return registers_;
  }
  // The envelopes of the host's protobuf requests, in order.
  std::vector<pb::Envelope> requests() const {
    std::lock_guard lock(mutex_);
    std::vector<pb::Envelope> out;
    for (const auto& f : frames_) {
      if (f.message_id != gfdi::kProtobufRequest) continue;
      auto piece = gfdi::parse_frag_header(f.payload);
      pb::Envelope env;
      // A request with an unreadable header still adds an empty envelope, so positions here keep
      // matching the order of the requests.
      if (piece) env.ParsePartialFromArray(piece->body.data(), static_cast<int>(piece->body.size()));
      out.push_back(env);
    }
    return out;
  }
  // Acknowledgements the host sent, as (acknowledged id, extra byte count).
  std::vector<std::pair<std::uint16_t, std::size_t>> acks() const {
    std::lock_guard lock(mutex_);
    // The acknowledged id (low byte first) and a status byte fill the first 3 bytes; the rest
    // counts as extra, so a 38-byte payload gives 35.
    std::vector<std::pair<std::uint16_t, std::size_t>> out;
    for (const auto& f : frames_)
      if (f.message_id == gfdi::kAck && f.payload.size() >= 3)
        out.emplace_back(static_cast<std::uint16_t>(f.payload[0] | f.payload[1] << 8), f.payload.size() - 3);
    return out;
  }

 private:
  static Bytes device_info_payload() {
    // Twelve fixed bytes come first, then each text behind its own length byte: 12 + 4 + 4 + 9
    // makes 29 bytes.
    Bytes p = {1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 5, 0};
    for (std::string_view t : {"R10", "1.0", "Approach"}) {
      p.push_back(static_cast<std::uint8_t>(t.size()));
      p.insert(p.end(), t.begin(), t.end());
    }
    return p;
  }

  void send_raw(const Bytes& packet) {
    if (notify) notify(packet);
  }

  void send_frame_locked(std::uint16_t id, const Bytes& payload) {
    auto wrapped = gfdi::wrap_cobs(gfdi::build_frame(id, payload));
    for (auto& piece : multilink::chunk_with_handle(wrapped, handle, notify_chunk)) send_raw(piece);
  }

  void send_envelope_locked(const pb::Envelope& env) {
    std::string s;
    env.SerializePartialToString(&s);
    Bytes payload(14, 0);
    // Only the low byte of each size is filled, so this form serves bodies of up to 255 bytes; the
    // small results built in react fit. The request number stays 0.
    payload[6] = payload[10] = static_cast<std::uint8_t>(s.size());
    payload.insert(payload.end(), s.begin(), s.end());
    send_frame_locked(gfdi::kProtobufResponse, payload);
  }

  // Called from on_data with the lock held. Device capabilities wait for the host's
  // acknowledgement of the device info, which keeps the handshake in order. Frames that match no
  // branch get no answer.
  void react(const gfdi::GfdiFrame& f) {
    if (f.message_id == gfdi::kAck && f.payload.size() >= 3) {
      const std::uint16_t id = static_cast<std::uint16_t>(f.payload[0] | f.payload[1] << 8);
      if (id == gfdi::kDeviceInfo && auto_handshake) send_frame_locked(gfdi::kCapabilities, Bytes{2, 0x05, 0x80});
      return;
    }
    if (f.message_id == gfdi::kCapabilities && ack_host_capabilities) {
      // 0xBA 0x13 is id 5050 with the low byte first; the last byte is status 0.
      send_frame_locked(gfdi::kAck, Bytes{0xBA, 0x13, 0});
      return;
    }
    if (f.message_id == gfdi::kProtobufRequest) {
      auto piece = gfdi::parse_frag_header(f.payload);
      if (!piece) return;
      pb::Envelope env;
      if (!env.ParsePartialFromArray(piece->body.data(), static_cast<int>(piece->body.size()))) return;
      if (env.has_alerts() && env.alerts().has_subscribe()) {
        pb::Envelope r;
        r.mutable_alerts()->mutable_subscribe_result()->add_outcomes()->set_outcome(accept_subscription ? 0 : 1);
        send_envelope_locked(r);
      } else if (env.has_monitor() && env.monitor().has_wake()) {
        pb::Envelope r;
        r.mutable_monitor()->mutable_wake_result()->set_outcome(wake_outcome);
        send_envelope_locked(r);
      } else if (env.has_monitor() && env.monitor().has_environment()) {
        pb::Envelope r;
        r.mutable_monitor()->mutable_environment_result()->set_accepted(true);
        send_envelope_locked(r);
      }
    }
  }

  // The lock is held while notify runs, so it is recursive to let a callback call back into the
  // fake on the same thread.
  mutable std::recursive_mutex mutex_;
  gfdi::StreamBuffer stream_;
  std::vector<gfdi::GfdiFrame> frames_;
  std::vector<Bytes> chunks_;
  std::vector<Bytes> registers_;
  std::uint16_t request_ = 1;
};

// An in-memory Transport that delivers the host's writes to a FakeR10 and
// queues its notifications for read.
class MemoryTransport : public client::Transport {
 public:
  struct Shared {
    std::deque<Bytes> inbox;
    std::optional<error::IoError> fail_read;
    std::optional<error::IoError> fail_write;
    // Counts data writes that still succeed: with 2 and fail_write set, two pass and the third
    // fails. Register writes obey a count of 0 but do not lower it.
    int writes_until_failure = -1;  // -1: never
    std::vector<Bytes> writes;
    std::vector<Bytes> register_writes;
  };

  // Keeps a reference, so the device must outlive the transport. The callback captures the shared
  // state and not this, so it stays valid after the transport is moved or destroyed.
  MemoryTransport(FakeR10& device, std::shared_ptr<Shared> shared) : device_(device), shared_(std::move(shared)) {
    device_.notify = [s = shared_](const Bytes& b) { s->inbox.push_back(b); };
  }

  std::expected<std::size_t, error::IoError> read(std::span<std::uint8_t> buf) override {
    // A set failure wins over queued notifications and repeats on each read until the test clears
    // it.
    if (shared_->fail_read) return std::unexpected(*shared_->fail_read);
    if (shared_->inbox.empty()) return std::unexpected(error::IoError::would_block());
    auto b = std::move(shared_->inbox.front());
    shared_->inbox.pop_front();
    // Each read takes one whole notification; bytes that do not fit in buf are lost, not kept for
    // the next read.
    const std::size_t n = std::min(buf.size(), b.size());
    std::copy_n(b.begin(), n, buf.begin());
    return n;
  }
  std::expected<void, error::IoError> write(std::span<const std::uint8_t> bytes) override {
    if (shared_->writes_until_failure == 0 && shared_->fail_write) return std::unexpected(*shared_->fail_write);
    if (shared_->writes_until_failure > 0) --shared_->writes_until_failure;
    shared_->writes.emplace_back(bytes.begin(), bytes.end());
    device_.on_data(bytes);
    return {};
  }
  std::expected<void, error::IoError> write_register(std::span<const std::uint8_t> bytes) override {
    if (shared_->writes_until_failure == 0 && shared_->fail_write) return std::unexpected(*shared_->fail_write);
    shared_->register_writes.emplace_back(bytes.begin(), bytes.end());
    device_.on_register(bytes);
    return {};
  }

 private:
  FakeR10& device_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dunmere::fakes
