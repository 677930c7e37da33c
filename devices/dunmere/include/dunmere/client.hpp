#pragma once
// The GFDI client of the R10: registers the multi-link channel, cuts GFDI
// frames out of the notifications, answers the device's handshake on its
// own, subscribes to shot data, wakes the device, decodes its protobuf
// messages and hands its owner at most one event per poll. It talks to the
// device through a Transport and is used from one thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "dunmere/error.hpp"
#include "dunmere/gfdi.hpp"
#include "dunmere/proto.hpp"

namespace dunmere::client {

using error::Error;
using error::IoError;
using Instant = std::chrono::steady_clock::time_point;

// The byte link the client is written against.
class Transport {
 public:
  virtual ~Transport() = default;
  // At most one received notification, without blocking; would-block when
  // nothing has arrived.
  virtual std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) = 0;
  // One multi-link chunk as a data write.
  virtual std::expected<void, IoError> write(std::span<const std::uint8_t> bytes) = 0;
  // A multi-link register request.
  virtual std::expected<void, IoError> write_register(std::span<const std::uint8_t> bytes) = 0;
};

enum class Stage : std::uint8_t {
  Unregistered = 0,
  Linked = 1,
  InfoAnswered = 2,
  CapabilitiesSent = 3,
  Subscribing = 4,
  Waking = 5,
  Awake = 6,
};

struct ClientEvent {
  struct Registered {
    std::uint8_t handle = 0;
    bool operator==(const Registered&) const = default;
  };
  struct HandshakeComplete {
    bool operator==(const HandshakeComplete&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct Shot {
    proto::ShotData shot;
    bool operator==(const Shot&) const = default;
  };
  struct State {
    proto::DeviceState state = proto::DeviceState::Standby;
    bool operator==(const State&) const = default;
  };
  struct Fault {
    proto::DeviceError fault;
    bool operator==(const Fault&) const = default;
  };
  struct Subscribed {
    bool accepted = false;
    bool operator==(const Subscribed&) const = default;
  };
  struct WakeResult {
    std::int32_t outcome = 0;
    bool operator==(const WakeResult&) const = default;
  };
  struct EnvironmentResult {
    bool accepted = false;
    bool operator==(const EnvironmentResult&) const = default;
  };
  using Variant =
      std::variant<Registered, HandshakeComplete, Ready, Shot, State, Fault, Subscribed, WakeResult, EnvironmentResult>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  ClientEvent(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const ClientEvent&) const = default;
  Variant value;
};

class Client {
 public:
  static constexpr std::size_t kChunkSize = 20;
  static constexpr std::size_t kReadBuffer = 512;
  static constexpr std::chrono::seconds kRepeatWindow{60};

  explicit Client(std::unique_ptr<Transport> transport);

  // One event, nothing (no news), or an error the owner may poll past (all
  // but TransportFailed). `now` only ages the shots seen.
  std::expected<std::optional<ClientEvent>, Error> poll_at(Instant now);

  std::expected<void, Error> send_frame(std::span<const std::uint8_t> frame);
  std::expected<void, Error> send_wakeup();
  std::expected<void, Error> send_environment(const proto::Environment& env);
  std::expected<void, Error> send_ack(std::uint16_t message_id, std::span<const std::uint8_t> extra = {});

  Stage stage() const { return stage_; }
  std::uint8_t handle() const { return handle_; }
  std::optional<proto::DeviceState> device_state() const { return device_state_; }
  std::uint16_t next_request() const { return next_request_; }
  Transport& transport() { return *transport_; }

  // For tests: the request number of the next protobuf request.
  void set_next_request(std::uint16_t n) { next_request_ = n; }

 private:
  using PollResult = std::expected<std::optional<ClientEvent>, Error>;

  PollResult handle_frame(const gfdi::GfdiFrame& frame, Instant now);
  PollResult react(const proto::ProtoEvent& event, Instant now);
  std::expected<void, Error> send_protobuf(const proto::Bytes& protobuf);

  std::unique_ptr<Transport> transport_;
  gfdi::StreamBuffer stream_;
  std::vector<std::pair<std::uint32_t, Instant>> recent_shots_;
  std::vector<std::uint8_t> read_buf_;
  std::optional<ClientEvent> pending_;
  std::size_t chunk_size_ = kChunkSize;
  std::uint16_t next_request_ = 1;
  Stage stage_ = Stage::Unregistered;
  std::optional<proto::DeviceState> device_state_;
  std::uint8_t handle_ = 0;
};

}  // namespace dunmere::client
