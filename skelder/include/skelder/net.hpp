#pragma once
// TCP over POSIX sockets: socket addresses, an owning stream, a listener, and
// a connect that the caller can abandon while it is under way.
//
// Errors are the operating system's (std::system_category, compare them with
// std::errc values); a time-out is std::errc::timed_out.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

struct sockaddr;
struct sockaddr_storage;

namespace skelder::net {

using std::chrono::nanoseconds;

// An IPv4 or IPv6 address with a port (and, for IPv6, a scope id).
class SocketAddr {
 public:
  enum class Family : std::uint8_t { V4, V6 };

  // 0.0.0.0:0
  SocketAddr() = default;

  static SocketAddr v4(std::array<std::uint8_t, 4> ip, std::uint16_t port);
  static SocketAddr v6(std::array<std::uint8_t, 16> ip, std::uint16_t port,
                       std::uint32_t scope_id = 0);
  // 127.0.0.1 with the port.
  static SocketAddr loopback_v4(std::uint16_t port);

  // "a.b.c.d:port" or "[v6]:port", the IPv6 text optionally followed by
  // "%scope" with a numeric scope id. Numeric addresses only: host names are
  // not resolved. Nothing else may surround the text.
  static std::optional<SocketAddr> parse(std::string_view text);

  // From a socket address of the operating system; nothing for other
  // families or a short length.
  static std::optional<SocketAddr> from_native(const sockaddr* addr, std::size_t len);
  // Writes the operating system's form; returns its length.
  std::size_t to_native(sockaddr_storage& out) const;

  Family family() const { return family_; }
  bool is_v4() const { return family_ == Family::V4; }
  bool is_v6() const { return family_ == Family::V6; }
  std::uint16_t port() const { return port_; }
  std::uint32_t scope_id() const { return scope_id_; }
  // The address bytes in network order: 4 for IPv4, 16 for IPv6.
  std::span<const std::uint8_t> ip() const {
    return std::span<const std::uint8_t>(ip_.data(), is_v4() ? 4 : 16);
  }
  SocketAddr with_port(std::uint16_t port) const;
  bool is_loopback() const;

  // "127.0.0.1", "::1", "fe80::1%2".
  std::string ip_text() const;
  // "127.0.0.1:80", "[::1]:80"; parse reads it back.
  std::string to_string() const;

  bool operator==(const SocketAddr&) const = default;

 private:
  Family family_ = Family::V4;
  std::array<std::uint8_t, 16> ip_{};
  std::uint16_t port_ = 0;
  std::uint32_t scope_id_ = 0;
};

enum class Shutdown { Read, Write, Both };

// A connected TCP socket, closed when the value is destroyed. Move-only.
class TcpStream {
 public:
  TcpStream() noexcept = default;
  // Takes over an open socket descriptor.
  explicit TcpStream(int fd) noexcept : fd_(fd) {}
  TcpStream(TcpStream&& other) noexcept : fd_(other.release()) {}
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream() { close(); }

  // Connects to the address. With a time-out the connect gives up with
  // std::errc::timed_out when it has not finished in time (a time-out that
  // is not positive is refused with std::errc::invalid_argument); without
  // one it waits as long as the operating system does. The stream is in
  // blocking mode.
  static std::expected<TcpStream, std::error_code> connect(
      const SocketAddr& addr, std::optional<nanoseconds> timeout = std::nullopt);

  bool is_open() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  // Gives up ownership of the descriptor; the stream is closed afterwards.
  int release() noexcept;

  // Reads what is available, at least one byte, waiting for it when there is
  // none; 0 means the peer closed its side (or `buf` is empty). With a
  // time-out, waits at most that long (std::errc::timed_out). Without one,
  // a non-blocking stream with nothing to read fails with
  // std::errc::operation_would_block.
  std::expected<std::size_t, std::error_code> read_some(
      std::span<std::uint8_t> buf, std::optional<nanoseconds> timeout = std::nullopt);

  // Writes every byte, waiting for room as needed (also on a non-blocking
  // stream). With a time-out the whole write gives up after that long
  // (std::errc::timed_out; part of the data may have been sent). Never
  // raises SIGPIPE: a closed peer is std::errc::broken_pipe.
  std::expected<void, std::error_code> write_all(
      std::span<const std::uint8_t> data, std::optional<nanoseconds> timeout = std::nullopt);
  std::expected<void, std::error_code> write_all(
      std::string_view text, std::optional<nanoseconds> timeout = std::nullopt);
  // Writes what the send buffer has room for now, never waiting: the number
  // of bytes taken, std::errc::operation_would_block when there is no room
  // (or `data` is empty: 0). Never raises SIGPIPE.
  std::expected<std::size_t, std::error_code> write_some(std::span<const std::uint8_t> data);
  std::expected<std::size_t, std::error_code> write_some(std::string_view text);

  std::expected<void, std::error_code> set_nonblocking(bool on);
  std::expected<void, std::error_code> set_nodelay(bool on);
  // Holds the kernel's send buffer to about `bytes` (SO_SNDBUF; the kernel
  // may round it), which also ends its growing on its own.
  std::expected<void, std::error_code> set_send_buffer(std::size_t bytes);

  std::expected<SocketAddr, std::error_code> peer() const;
  std::expected<SocketAddr, std::error_code> local() const;

  std::expected<void, std::error_code> shutdown(Shutdown how);
  void close() noexcept;

 private:
  int fd_ = -1;
};

// A listening TCP socket, closed when the value is destroyed. Move-only.
class TcpListener {
 public:
  TcpListener() noexcept = default;
  TcpListener(TcpListener&& other) noexcept : fd_(other.release()) {}
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener() { close(); }

  // Binds (with SO_REUSEADDR) and listens with the given queue length. Port
  // 0 picks a free port; local() tells which.
  static std::expected<TcpListener, std::error_code> bind(const SocketAddr& addr,
                                                          int backlog = 128);

  // Takes the next connection, waiting at most the time-out when one is
  // given (std::errc::timed_out).
  std::expected<TcpStream, std::error_code> accept(
      std::optional<nanoseconds> timeout = std::nullopt);

  std::expected<SocketAddr, std::error_code> local() const;

  bool is_open() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  int release() noexcept;
  void close() noexcept;

 private:
  int fd_ = -1;
};

// What connect_cancelable ends with: the stream, nothing when the caller
// abandoned it, or the connect's error.
using CancelableConnect = std::expected<std::optional<TcpStream>, std::error_code>;

// Connects on a thread of its own, named "skp-connect", while the calling
// thread keeps control: between waits of at most 50 ms for the outcome it
// calls `abandon`, and returns nothing as soon as that answers true. The
// connect thread is not joined; an abandoned one runs on until its connect
// ends (at most `timeout`) and then closes the stream it may have got. When
// the thread ends without an outcome the result is IoErrc::connect_thread_ended.
// A failure to start the thread is returned as it came.
CancelableConnect connect_cancelable(const SocketAddr& addr, nanoseconds timeout,
                                     const std::function<bool()>& abandon);

}  // namespace skelder::net
