#pragma once
// The transport between the Accessory session and the game: a WebSocket
// client over one TCP stream that the driver's connect made. Nothing here
// blocks for long: every read polls for at most a few milliseconds, so the
// session interleaves reading, sending, the stop flag and its timers on one
// thread. Pings from the game are answered by the client itself.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "skelder/driver/connect.hpp"
#include "skelder/net.hpp"

namespace brivane::pureplay::accessory::link {

using namespace std::chrono_literals;

// How long one read pass waits for data.
inline constexpr auto kReadPass = 5ms;
// How long a send may take before it fails with a time-out.
inline constexpr auto kWriteLimit = 2s;
// How long closing waits for the close frame to go out.
inline constexpr auto kCloseLimit = 100ms;

struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Binary {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Binary&) const = default;
};
// The peer closed the connection: its status (none when its close frame
// carried none) and reason text.
struct Closed {
  std::optional<std::uint16_t> code;
  std::string reason;
  bool operator==(const Closed&) const = default;
};
// A ping, a pong or another control frame arrived; nothing for the session.
struct Control {
  bool operator==(const Control&) const = default;
};
// Nothing arrived within one read pass.
struct Idle {
  bool operator==(const Idle&) const = default;
};

using Received = std::variant<Text, Binary, Closed, Control, Idle>;

// What the session is written against.
template <class L>
concept Link = std::move_constructible<L> && requires(L& l, std::string_view text) {
  { l.send(text) } -> std::same_as<std::expected<void, std::error_code>>;
  { l.recv() } -> std::same_as<std::expected<Received, std::error_code>>;
  { l.ping() } -> std::same_as<std::expected<void, std::error_code>>;
  l.close();
};

// Why the opening handshake failed.
struct OpenError {
  enum class Kind : std::uint8_t { Request, Handshake, NoReply, Stopped };
  Kind kind = Kind::Handshake;
  std::string detail;  // the request's or handshake's error text

  // "WebSocket request: <detail>", "WebSocket handshake failed: <detail>",
  // "no WebSocket handshake reply", "stopped".
  std::string to_string() const;
  bool operator==(const OpenError&) const = default;
};

class WsLink {
 public:
  // Runs the client handshake to "ws://<address>/" with the header
  // Sec-WebSocket-Protocol "binary" over the stream, which it takes over
  // (and closes on every failure), in short passes between which it ticks
  // the connect context; gives up at the limit (by the context's clock) or
  // on a stop request.
  static std::expected<WsLink, OpenError> open(skelder::net::TcpStream stream, const skelder::net::SocketAddr& address,
                                                std::chrono::nanoseconds limit, skelder::driver::ConnectCtx& ctx);

  WsLink(WsLink&&) noexcept;
  WsLink& operator=(WsLink&&) noexcept;
  ~WsLink();

  // One text message, written within kWriteLimit.
  std::expected<void, std::error_code> send(std::string_view text);
  // One poll for a message, waiting at most kReadPass.
  std::expected<Received, std::error_code> recv();
  // One ping with an empty payload.
  std::expected<void, std::error_code> ping();
  // Starts the closing handshake with a close frame without a status code;
  // every error is ignored.
  void close();

 private:
  struct Impl;
  explicit WsLink(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

static_assert(Link<WsLink>);

// A link of any type behind one interface, for the session.
class AnyLink {
 public:
  virtual ~AnyLink() = default;
  virtual std::expected<void, std::error_code> send(std::string_view text) = 0;
  virtual std::expected<Received, std::error_code> recv() = 0;
  virtual std::expected<void, std::error_code> ping() = 0;
  virtual void close() = 0;
};

template <Link L>
class LinkOf final : public AnyLink {
 public:
  explicit LinkOf(L link) : link_(std::move(link)) {}
  std::expected<void, std::error_code> send(std::string_view text) override { return link_.send(text); }
  std::expected<Received, std::error_code> recv() override { return link_.recv(); }
  std::expected<void, std::error_code> ping() override { return link_.ping(); }
  void close() override { link_.close(); }
  L& inner() { return link_; }

 private:
  L link_;
};

template <Link L>
std::unique_ptr<AnyLink> erase(L link) {
  return std::make_unique<LinkOf<L>>(std::move(link));
}

}  // namespace brivane::pureplay::accessory::link
