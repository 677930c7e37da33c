#pragma once
// The ExPutt's discovery beacon: a UDP broadcast holding one JSON object,
// heard on port 9999, naming the device and (usually) its IP address.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "pennick/error.hpp"
#include "skelder/codec.hpp"
#include "skelder/net.hpp"

namespace pennick::beacon {

using error::Error;
using skelder::net::SocketAddr;

// The port the device broadcasts to.
inline constexpr std::uint16_t kPort = 9999;
// The largest datagram read whole.
inline constexpr std::size_t kDatagram = 2048;

// The beacon as sent; every key optional, null meaning absent.
struct Wire {
  std::optional<std::string> server_uuid;
  std::optional<std::string> message;
  std::optional<std::string> ip_address;
  std::optional<std::uint16_t> server_udp_port;
  std::optional<std::string> app_version;
  std::optional<bool> auto_reconnect;
  std::optional<std::int64_t> app_language;
  bool operator==(const Wire&) const = default;
};

// What the hub keeps of a valid beacon.
struct Beacon {
  std::optional<std::string> server_uuid;
  std::optional<std::string> message;
  std::optional<std::string> app_version;
  std::optional<std::uint16_t> server_udp_port;
  std::optional<bool> auto_reconnect;
  std::optional<std::int64_t> app_language;
  // The device's address (port 0): its own `_ipAddress` when that reads as
  // one, else the sender's.
  std::optional<SocketAddr> address;

  // A discovery error for text that is no beacon, or one naming neither an
  // address nor an id.
  static std::expected<Beacon, Error> parse(std::span<const std::uint8_t> datagram,
                                            std::optional<SocketAddr> sender);

  bool operator==(const Beacon&) const = default;
};

// A non-blocking IPv4 UDP socket with address reuse and broadcast reception.
class Listener {
 public:
  Listener(Listener&& other) noexcept : fd_(other.release()) {}
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(); }

  // Bound to all interfaces on the port.
  static std::expected<Listener, std::error_code> bind(std::uint16_t port);
  // Bound to the given IPv4 address and port.
  static std::expected<Listener, std::error_code> bind_at(const SocketAddr& addr);

  // The next valid beacon waiting; nothing when none is; invalid datagrams
  // are dropped on the way.
  std::expected<std::optional<Beacon>, std::error_code> try_recv();

  std::expected<SocketAddr, std::error_code> local() const;
  void close() noexcept;

 private:
  explicit Listener(int fd) : fd_(fd) {}
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int fd_ = -1;
};

}  // namespace pennick::beacon

template <>
struct skelder::json::RecordInfo<pennick::beacon::Wire> {
  using T = pennick::beacon::Wire;
  static constexpr std::string_view name = "Wire";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("_serverUUID", &T::server_uuid),
      field<Opt, OmitNone>("_message", &T::message),
      field<Opt, OmitNone>("_ipAddress", &T::ip_address),
      field<Opt, OmitNone>("_serverUDPPort", &T::server_udp_port),
      field<Opt, OmitNone>("_appVersion", &T::app_version),
      field<Opt, OmitNone>("_autoReconnectFlag", &T::auto_reconnect),
      field<Opt, OmitNone>("_appLanguage", &T::app_language)
  );
};
