/*
 * Listens for the device's UDP announcements and turns them into beacons. A listener is bound and
 * made non-blocking, then polled: one try_recv call reads datagrams until one parses as a beacon
 * or nothing is waiting. The sender of a datagram goes into the parse too, because it stands in
 * when the text gives no usable address.
 */
#include "pennick/beacon.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "pennick/config.hpp"

namespace pennick::beacon {

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

}  // namespace

std::expected<Beacon, Error> Beacon::parse(std::span<const std::uint8_t> datagram,
                                           std::optional<SocketAddr> sender) {
  const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  auto wire = skelder::json::from_text<Wire>(text);
  if (!wire) return std::unexpected(Error::Discovery{wire.error().to_string()});
  // One of the two is enough. A beacon with just an id passes here and gets its address from the
  // sender below.
  if (!wire->ip_address && !wire->server_uuid) return std::unexpected(Error::Discovery{"no device address or id"});
  Beacon b;
  b.server_uuid = std::move(wire->server_uuid);
  b.message = std::move(wire->message);
  b.app_version = std::move(wire->app_version);
  b.server_udp_port = wire->server_udp_port;
  b.auto_reconnect = wire->auto_reconnect;
  b.app_language = wire->app_language;
  if (wire->ip_address) b.address = config::parse_ip(*wire->ip_address);
  // An address text that does not parse is no error; it leaves the address empty, and the sender's
  // is taken. The port becomes 0 because the sender's is the one it announced from, not the one to
  // dial.
  if (!b.address && sender) b.address = sender->with_port(0);
  return b;
}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    // The socket held so far is closed first, or overwriting fd_ would leak it. The self check
    // above keeps a listener from closing the socket it is about to take.
    close();
    fd_ = other.release();
  }
  return *this;
}

void Listener::close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::expected<Listener, std::error_code> Listener::bind(std::uint16_t port) {
  return bind_at(SocketAddr::v4({0, 0, 0, 0}, port));
}

std::expected<Listener, std::error_code> Listener::bind_at(const SocketAddr& addr) {
  if (!addr.is_v4()) return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error());
  Listener l(fd);  // closes the socket on every failure below
  const int on = 1;
  // SO_REUSEADDR has to be set before bind to have an effect on it. The error is built from errno
  // before l's destructor closes the socket, so that close cannot change it.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) return std::unexpected(last_error());
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0) return std::unexpected(last_error());
  sockaddr_storage ss{};
  const auto len = static_cast<socklen_t>(addr.to_native(ss));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&ss), len) < 0) return std::unexpected(last_error());
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(last_error());
  return l;
}

std::expected<std::optional<Beacon>, std::error_code> Listener::try_recv() {
  std::array<std::uint8_t, kDatagram> buf{};
  for (;;) {
    sockaddr_storage from{};
    // Set again for every datagram, since recvfrom overwrites it with the length of the sender's
    // address.
    socklen_t from_len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      const std::error_code e = last_error();
      if (error::is_would_block(e)) return std::optional<Beacon>{};
      if (error::is_interrupted(e)) continue;
      return std::unexpected(e);
    }
    const auto sender = SocketAddr::from_native(reinterpret_cast<const sockaddr*>(&from), from_len);
    auto beacon = Beacon::parse(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)), sender);
    if (beacon) return std::optional<Beacon>(std::move(*beacon));
    // Not a beacon: read the next datagram.
  }
}

std::expected<SocketAddr, std::error_code> Listener::local() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // Asks the system rather than repeating the bind address: after a bind to port 0 this gives the
  // port the system chose.
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return std::unexpected(last_error());
  auto a = SocketAddr::from_native(reinterpret_cast<const sockaddr*>(&ss), len);
  if (!a) return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
  return *a;
}

}  // namespace pennick::beacon
