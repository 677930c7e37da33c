/*
 * Wraps IPv4 and IPv6 TCP sockets in address values and owning stream and listener objects, and
 * hands failures back as std::error_code. A SocketAddr is built from text or a native sockaddr and
 * turned back into a sockaddr for the socket calls. A time-out becomes one steady-clock deadline,
 * against which the retry loops wait in wait_ready, so interruptions and partial progress do not
 * lengthen the total wait. connect_cancelable runs a connect on its own thread, so that its caller
 * can give up early.
 */
#include "skelder/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>

#include "skelder/channel.hpp"
#include "skelder/io_error.hpp"
#include "skelder/thread.hpp"

namespace skelder::net {
namespace {

using Clock = std::chrono::steady_clock;

// In `return fail()` errno is read before local objects are destroyed, so a socket closed on the
// way out does not alter the reported code.
std::error_code last_error() { return {errno, std::system_category()}; }

std::unexpected<std::error_code> fail() { return std::unexpected(last_error()); }

std::unexpected<std::error_code> fail(std::errc e) {
  return std::unexpected(std::make_error_code(e));
}

// Milliseconds for poll(): -1 without a deadline, else the time left rounded
// up (so that a wait never ends before the deadline), at least 0.
int poll_ms(std::optional<Clock::time_point> deadline) {
  if (!deadline) {
    return -1;
  }
  const auto left = *deadline - Clock::now();
  if (left <= Clock::duration::zero()) {
    return 0;
  }
  // With 0.3 ms left this gives 1; cutting down to 0 would make wait_ready report a time-out too
  // early.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // A wait longer than poll can take is cut to INT_MAX ms, about 24 days; wait_ready then sees
  // time left and polls again.
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// No time-out stays no deadline. A zero or negative one gives a deadline that has already passed,
// so wait_ready checks the descriptor without sleeping.
std::optional<Clock::time_point> deadline_after(std::optional<nanoseconds> timeout) {
  if (!timeout) {
    return std::nullopt;
  }
  const auto now = Clock::now();
  // Saturate rather than overflow for absurdly long time-outs.
  if (*timeout > Clock::time_point::max() - now) {
    return Clock::time_point::max();
  }
  return now + std::chrono::duration_cast<Clock::duration>(*timeout);
}

// Waits until the descriptor is ready for `events` or the deadline passes.
// true: ready (or in an error state, which the next call reports); false:
// timed out.
std::expected<bool, std::error_code> wait_ready(int fd, short events,
                                                std::optional<Clock::time_point> deadline) {
  // The time left is worked out afresh on each turn, so a signal that interrupts poll does not
  // restart the full wait.
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, poll_ms(deadline));
    if (n > 0) {
      return true;
    }
    if (n == 0) {
      if (poll_ms(deadline) == 0) {
        return false;
      }
      continue;  // poll woke a little early
    }
    if (errno != EINTR) {
      return fail();
    }
  }
}

std::expected<void, std::error_code> set_flag(int fd, int flag, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    return fail();
  }
  const int next = on ? (flags | flag) : (flags & ~flag);
  if (next != flags && ::fcntl(fd, F_SETFL, next) < 0) {
    return fail();
  }
  return {};
}

std::expected<SocketAddr, std::error_code> socket_name(int fd, bool peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  auto* sa = reinterpret_cast<sockaddr*>(&ss);
  const int rc = peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len);
  if (rc < 0) {
    return fail();
  }
  auto addr = SocketAddr::from_native(sa, len);
  if (!addr) {
    return fail(std::errc::address_family_not_supported);
  }
  return *addr;
}

void close_fd(int& fd) noexcept {
  if (fd >= 0) {
    // The descriptor is released even when close reports an error.
    (void)::close(fd);
    // Marking the variable closed makes a second call do nothing; otherwise it could close an
    // unrelated descriptor that has since been given the same number.
    fd = -1;
  }
}

// Takes plain decimal digits: "+80" and " 80" are refused, while "0080" gives 80. With max 0xFFFF,
// "70000" converts but exceeds the limit; "4294967296" already fails in from_chars.
std::optional<std::uint32_t> parse_u32(std::string_view text, std::uint32_t max) {
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// --- SocketAddr ---------------------------------------------------------------

SocketAddr SocketAddr::v4(std::array<std::uint8_t, 4> ip, std::uint16_t port) {
  SocketAddr a;
  a.family_ = Family::V4;
  std::memcpy(a.ip_.data(), ip.data(), 4);
  a.port_ = port;
  return a;
}

SocketAddr SocketAddr::v6(std::array<std::uint8_t, 16> ip, std::uint16_t port,
                          std::uint32_t scope_id) {
  SocketAddr a;
  a.family_ = Family::V6;
  a.ip_ = ip;
  a.port_ = port;
  a.scope_id_ = scope_id;
  return a;
}

SocketAddr SocketAddr::loopback_v4(std::uint16_t port) { return v4({127, 0, 0, 1}, port); }

std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
  std::string_view host;
  std::string_view port_text;
  const bool bracketed = !text.empty() && text.front() == '[';
  if (bracketed) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    // Splitting at the last colon leaves any others in the host, so IPv6 text without brackets
    // fails the IPv4 conversion below: "::1:80" gives the host "::1".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  const auto port = parse_u32(port_text, 0xFFFF);
  if (!port || host.empty()) {
    return std::nullopt;
  }

  if (!bracketed) {
    // inet_pton takes exactly four decimal parts, each at most 255.
    const std::string h(host);
    std::array<std::uint8_t, 4> ip{};
    if (::inet_pton(AF_INET, h.c_str(), ip.data()) != 1) {
      return std::nullopt;
    }
    return v4(ip, static_cast<std::uint16_t>(*port));
  }

  std::uint32_t scope = 0;
  // The zone must be a number, not an interface name. For "[::1%3]:80" the scope is 3 and the host
  // is cut to "::1", as inet_pton takes no zone suffix.
  if (const auto pct = host.find('%'); pct != std::string_view::npos) {
    const auto s = parse_u32(host.substr(pct + 1), 0xFFFFFFFFu);
    if (!s) {
      return std::nullopt;
    }
    scope = *s;
    host = host.substr(0, pct);
  }
  const std::string h(host);
  std::array<std::uint8_t, 16> ip{};
  if (::inet_pton(AF_INET6, h.c_str(), ip.data()) != 1) {
    return std::nullopt;
  }
  return v6(ip, static_cast<std::uint16_t>(*port), scope);
}

// The family picks the struct and `len` must cover it, so a truncated address or another family
// gives nullopt.
std::optional<SocketAddr> SocketAddr::from_native(const sockaddr* addr, std::size_t len) {
  if (addr == nullptr) {
    return std::nullopt;
  }
  if (addr->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, addr, sizeof in);
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &in.sin_addr, 4);
    return v4(ip, ntohs(in.sin_port));
  }
  if (addr->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, addr, sizeof in6);
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), &in6.sin6_addr, 16);
    return v6(ip, ntohs(in6.sin6_port), in6.sin6_scope_id);
  }
  return std::nullopt;
}

// Returns the length that must go to the socket call along with `out`, since it differs by family.
std::size_t SocketAddr::to_native(sockaddr_storage& out) const {
  std::memset(&out, 0, sizeof out);
  if (is_v4()) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port_);
    std::memcpy(&in.sin_addr, ip_.data(), 4);
    std::memcpy(&out, &in, sizeof in);
    return sizeof in;
  }
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port_);
  in6.sin6_scope_id = scope_id_;
  std::memcpy(&in6.sin6_addr, ip_.data(), 16);
  std::memcpy(&out, &in6, sizeof in6);
  return sizeof in6;
}

SocketAddr SocketAddr::with_port(std::uint16_t port) const {
  SocketAddr a = *this;
  a.port_ = port;
  return a;
}

bool SocketAddr::is_loopback() const {
  if (is_v4()) {
    return ip_[0] == 127;
  }
  static constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 1};
  return ip_ == kLoopback6;
}

std::string SocketAddr::ip_text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(is_v4() ? AF_INET : AF_INET6, ip_.data(), buf, sizeof buf);
  std::string text(buf);
  if (is_v6() && scope_id_ != 0) {
    text += '%';
    text += std::to_string(scope_id_);
  }
  return text;
}

// Writes the forms that parse reads, with brackets around IPv6 so that the port's colon can be
// told from those in the address.
std::string SocketAddr::to_string() const {
  const std::string port = std::to_string(port_);
  return is_v4() ? ip_text() + ':' + port : '[' + ip_text() + "]:" + port;
}

// --- TcpStream ----------------------------------------------------------------

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it. Since release leaves
  // `other` at -1, one object owns the descriptor afterwards.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int TcpStream::release() noexcept { return std::exchange(fd_, -1); }

void TcpStream::close() noexcept { close_fd(fd_); }

std::expected<TcpStream, std::error_code> TcpStream::connect(const SocketAddr& addr,
                                                             std::optional<nanoseconds> timeout) {
  if (timeout && *timeout <= nanoseconds::zero()) {
    return fail(std::errc::invalid_argument);
  }
  sockaddr_storage ss{};
  const auto len = static_cast<socklen_t>(addr.to_native(ss));
  // Non-blocking from the start, so that the waiting happens in wait_ready, where the deadline
  // applies. `s` owns the descriptor, so early returns close it.
  TcpStream s(::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.is_open()) {
    return fail();
  }
  const auto deadline = deadline_after(timeout);
  if (::connect(s.fd_, reinterpret_cast<const sockaddr*>(&ss), len) < 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      return fail();
    }
    // The connect goes on in the background; wait until it settles.
    auto ready = wait_ready(s.fd_, POLLOUT, deadline);
    if (!ready) {
      return std::unexpected(ready.error());
    }
    if (!*ready) {
      return fail(std::errc::timed_out);
    }
    // Writable just means that the attempt has ended; SO_ERROR tells how, with 0 for connected or
    // a code such as ECONNREFUSED.
    int err = 0;
    socklen_t err_len = sizeof err;
    if (::getsockopt(s.fd_, SOL_SOCKET, SO_ERROR, &err, &err_len) < 0) {
      return fail();
    }
    if (err != 0) {
      return std::unexpected(std::error_code(err, std::system_category()));
    }
  }
  // Back to blocking mode, because read_some without a time-out relies on recv to wait.
  if (auto r = s.set_nonblocking(false); !r) {
    return std::unexpected(r.error());
  }
  return s;
}

std::expected<std::size_t, std::error_code> TcpStream::read_some(
    std::span<std::uint8_t> buf, std::optional<nanoseconds> timeout) {
  // For a non-empty buffer 0 means that the peer has finished sending; here it says nothing about
  // the stream.
  if (buf.empty()) {
    return 0;
  }
  const auto deadline = deadline_after(timeout);
  for (;;) {
    if (deadline) {
      auto ready = wait_ready(fd_, POLLIN, deadline);
      if (!ready) {
        return std::unexpected(ready.error());
      }
      if (!*ready) {
        return fail(std::errc::timed_out);
      }
    }
    // MSG_DONTWAIT keeps recv from blocking past the deadline after a false wake-up. Without a
    // deadline recv does the waiting, and on a non-blocking socket its EAGAIN goes back to the
    // caller.
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), deadline ? MSG_DONTWAIT : 0);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) {
      continue;
    }
    // Readiness can be spurious; with a deadline, wait again.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && deadline) {
      continue;
    }
    return fail();
  }
}

std::expected<void, std::error_code> TcpStream::write_all(std::span<const std::uint8_t> data,
                                                          std::optional<nanoseconds> timeout) {
  // One deadline covers the whole of `data`, not each send. On failure part of it may already have
  // gone out, and the error does not say how much.
  const auto deadline = deadline_after(timeout);
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which by default ends the process.
    const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
    const ssize_t n = ::send(fd_, data.data(), data.size(), flags);
    if (n >= 0) {
      data = data.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return fail();
    }
    // Reached when the send buffer is full. Without a deadline that needs a socket in non-blocking
    // mode, and the wait then has no limit.
    auto ready = wait_ready(fd_, POLLOUT, deadline);
    if (!ready) {
      return std::unexpected(ready.error());
    }
    if (!*ready) {
      return fail(std::errc::timed_out);
    }
  }
  return {};
}

std::expected<void, std::error_code> TcpStream::write_all(std::string_view text,
                                                          std::optional<nanoseconds> timeout) {
  return write_all(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size()),
      timeout);
}

// Does not block, whatever mode the socket is in. The count may be less than data.size(), and the
// caller must keep the rest; a full send buffer gives operation_would_block.
std::expected<std::size_t, std::error_code> TcpStream::write_some(std::span<const std::uint8_t> data) {
  if (data.empty()) {
    return 0;
  }
  for (;;) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return fail(std::errc::operation_would_block);
    }
    return fail();
  }
}

std::expected<std::size_t, std::error_code> TcpStream::write_some(std::string_view text) {
  return write_some(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, std::error_code> TcpStream::set_nonblocking(bool on) {
  return set_flag(fd_, O_NONBLOCK, on);
}

std::expected<void, std::error_code> TcpStream::set_nodelay(bool on) {
  const int v = on ? 1 : 0;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) < 0) {
    return fail();
  }
  return {};
}

std::expected<void, std::error_code> TcpStream::set_send_buffer(std::size_t bytes) {
  // The option takes an int, so larger sizes are capped before the cast: 3000000000 becomes
  // 2147483647, not a negative number.
  const int v = static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &v, sizeof v) < 0) {
    return fail();
  }
  return {};
}

std::expected<SocketAddr, std::error_code> TcpStream::peer() const {
  return socket_name(fd_, true);
}

std::expected<SocketAddr, std::error_code> TcpStream::local() const {
  return socket_name(fd_, false);
}

std::expected<void, std::error_code> TcpStream::shutdown(Shutdown how) {
  const int h = how == Shutdown::Read ? SHUT_RD : how == Shutdown::Write ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(fd_, h) < 0) {
    return fail();
  }
  return {};
}

// --- TcpListener --------------------------------------------------------------

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int TcpListener::release() noexcept { return std::exchange(fd_, -1); }

void TcpListener::close() noexcept { close_fd(fd_); }

std::expected<TcpListener, std::error_code> TcpListener::bind(const SocketAddr& addr,
                                                              int backlog) {
  sockaddr_storage ss{};
  const auto len = static_cast<socklen_t>(addr.to_native(ss));
  TcpListener l;
  l.fd_ = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l.fd_ < 0) {
    return fail();
  }
  // Must be set before bind; it lets a restarted listener take a port that still has old
  // connections in TIME_WAIT.
  const int one = 1;
  if (::setsockopt(l.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
      ::bind(l.fd_, reinterpret_cast<const sockaddr*>(&ss), len) < 0 ||
      ::listen(l.fd_, backlog) < 0) {
    return fail();
  }
  return l;
}

std::expected<TcpStream, std::error_code> TcpListener::accept(
    std::optional<nanoseconds> timeout) {
  // A waiting connection is taken before the deadline is looked at, so even a zero time-out can
  // succeed.
  const auto deadline = deadline_after(timeout);
  for (;;) {
    // The listening socket is non-blocking, so that a connection that went
    // away between the wake-up and the accept cannot leave us stuck here.
    // The accepted socket is in blocking mode.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      return TcpStream(fd);
    }
    // ECONNABORTED concerns one client that left the queue, not the listener, so the next one is
    // tried.
    if (errno == EINTR || errno == ECONNABORTED) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return fail();
    }
    auto ready = wait_ready(fd_, POLLIN, deadline);
    if (!ready) {
      return std::unexpected(ready.error());
    }
    if (!*ready) {
      return fail(std::errc::timed_out);
    }
  }
}

std::expected<SocketAddr, std::error_code> TcpListener::local() const {
  return socket_name(fd_, false);
}

// --- connect_cancelable ---------------------------------------------------------

CancelableConnect connect_cancelable(const SocketAddr& addr, nanoseconds timeout,
                                     const std::function<bool()>& abandon) {
  using Outcome = std::expected<TcpStream, std::error_code>;
  auto [tx, rx] = channel::make<Outcome>(1);

  // The thread may outlive this call, so the address and time-out are captured by copy and the
  // sender is moved in; `abandon` stays on the caller's thread.
  auto started = thread::spawn("skp-connect", [addr, timeout, tx = std::move(tx)]() mutable {
    // When the caller has left, the outcome comes back here and is dropped,
    // which closes a stream that did connect.
    (void)tx.send(TcpStream::connect(addr, timeout));
  });
  if (!started) {
    return std::unexpected(started.error());
  }
  // Nobody joins the thread. After an abandoned call it runs on until the connect settles or
  // `timeout` ends it.
  started->detach();

  for (;;) {
    // Asked before each wait, so giving up wins even over an outcome that has just arrived. The
    // empty optional sets this case apart from a failed connect.
    if (abandon()) {
      return std::optional<TcpStream>();
    }
    auto got = rx.recv_for(std::chrono::milliseconds(50));
    if (got) {
      // `got` tells whether an outcome arrived, and the value inside it whether the connect
      // worked.
      if (!*got) {
        return std::unexpected(got->error());
      }
      return std::optional<TcpStream>(std::move(**got));
    }
    // Disconnected means that no outcome can come any more; without this test the loop would run
    // until `abandon` returned true. Other receive errors go round again.
    if (got.error() == channel::RecvError::Disconnected) {
      return std::unexpected(make_error_code(IoErrc::connect_thread_ended));
    }
  }
}

}  // namespace skelder::net
