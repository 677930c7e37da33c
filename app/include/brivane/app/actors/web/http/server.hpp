#pragma once
// The HTTP server: accepts connections on a bound listener, reads requests
// (HTTP/1.1 with keep-alive), answers them through the router and hands
// WebSocket upgrades to their routes. The io_context may run on several
// threads; each connection runs on its own strand.
//
// Graceful shutdown: `shutdown` stops accepting, closes idle connections,
// lets every exchange in progress finish (its answer is sent, then the
// connection closes) and then calls the completion. Upgraded WebSocket
// connections are no longer the server's and are not waited for.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/executor.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "skelder/net.hpp"

namespace brivane::actors::web::http {

// The request bodies that the web servers of the process hold at once,
// kHeldBodyBytes in all. A body takes its part only as its bytes come (the
// room its text takes as it grows) and gives it back once the request is
// done with (answered, and dropped by its route and by the work the route
// handed it to); a body that a route does not take (one of GET, HEAD or
// DELETE, or of a path or method that is not routed) is read past and
// takes nothing. Bodies of at most kSmallBody bytes (by their
// Content-Length, or a chunked body while it stays that small: a
// dashboard's saves, groupings and picks) have a part of their own that
// larger ones never take, and one client (a peer address) holds at most a
// share of each part. In each part the oldest body still held may always
// take its bytes, so that one always gets through however many come at
// once: the others leave room for it. Of the small ones' part,
// kNewcomerBodiesBytes are kept for clients that hold none of the rest:
// up to kNewcomerBody bytes of each such client (its saves), so that
// clients filling the small ones' part from several addresses do not keep
// another client's save out. A body that does not fit, at its header or as it
// comes, is answered 503 with kBodiesBusyText and `Retry-After: 1`, the
// rest of it unread, and its connection closed. Requests without a body
// never wait on it. A body that is held must come at the least rate of
// Limits::body_rate: one that stalls is dropped, its part given back
// (Limits::body_rate_time).
inline constexpr std::uint64_t kHeldBodyBytes = 64 * 1024 * 1024;
inline constexpr std::uint64_t kLargestBody = 16 * 1024 * 1024;
inline constexpr std::uint64_t kSmallBody = 1024 * 1024;
inline constexpr std::uint64_t kSmallBodiesBytes = 16 * 1024 * 1024;        // of kHeldBodyBytes
inline constexpr std::uint64_t kClientSmallBodiesBytes = 4 * 1024 * 1024;   // of those, one client's
inline constexpr std::uint64_t kNewcomerBodiesBytes = 2 * 1024 * 1024;      // of those, the newcomers' room
inline constexpr std::uint64_t kNewcomerBody = 256 * 1024;                  // of it, one client's
inline constexpr std::uint64_t kClientLargeBodiesBytes = 16 * 1024 * 1024;  // of the others, one client's
inline constexpr std::string_view kBodiesBusyText =
    "the web server holds too many request bodies at once; try again shortly";

// The bytes the request bodies hold now, in all and of one client.
std::uint64_t held_body_bytes();
std::uint64_t held_body_bytes(std::string_view client);

struct Limits {
  std::uint32_t header_bytes = 16 * 1024;        // request line and headers; more answers 431
  std::uint64_t body_bytes = kLargestBody;       // request body (at most kLargestBody); more answers 413
  std::chrono::seconds idle{75};                 // keep-alive wait for the next request
  std::chrono::seconds read{30};                 // reading one request once it began
  // A body that holds its part of the bodies' budget is dropped (its
  // connection closed) when fewer than body_rate bytes a second of it came
  // over body_rate_time since it last kept that rate: a body that stalls
  // gives its part back within that time, and a client on a slow link
  // (some kB a second) keeps it. 0 for no least rate.
  std::uint64_t body_rate = 1024;
  std::chrono::milliseconds body_rate_time{5000};
  std::chrono::seconds write{60};                // writing one answer
  // Connections at once, HTTP and upgraded sockets together; 0 sizes it from
  // the descriptor limit, which `listen` then first raises toward its hard
  // limit. When all places are taken, a new client takes the place of the
  // connection that has waited longest for its peer to send a request.
  std::size_t connections = 0;
  // Places that upgraded sockets may not take, so that new HTTP clients
  // always get in; 0 keeps an eighth of `connections`, at least 16. When
  // the sockets' places are all taken, the peer address that holds the most
  // sockets loses its oldest (closed with 1013) to a socket of another
  // address; one of the address that would lose is answered 503.
  std::size_t reserve = 0;
};

// Raises the process's soft limit of open descriptors to its hard limit (at
// most 65536, the most the hub can use) and gives the soft limit then in
// force.
std::size_t raise_descriptor_limit();

// The connection places for a descriptor limit: all but the descriptors the
// rest of the hub needs (an eighth of the limit, at least 64).
std::size_t connections_for(std::size_t descriptor_limit);

class Server {
 public:
  // Binds the address and listens on it, for a server of the router on the
  // executor's io_context; the system's error text when that fails.
  static std::expected<std::shared_ptr<Server>, std::string> listen(const Executor& executor,
                                                                    const skelder::net::SocketAddr& address,
                                                                    std::shared_ptr<const Router> router,
                                                                    Limits limits = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Starts accepting.
  void start();
  // Stops accepting and calls `done` (on the io_context) once the HTTP
  // connections have finished. A second call only replaces nothing: its
  // `done` is called when the first shutdown completes.
  void shutdown(std::function<void()> done);

  // The address the server listens on.
  skelder::net::SocketAddr local_address() const;
  // Open HTTP connections (upgraded ones not counted).
  std::size_t connections() const;
  // Open upgraded connections.
  std::size_t upgraded() const;
  // The limits in force, with the connection places sized.
  const Limits& limits() const;

  // The server's side that its connections share (server.cpp).
  class Listener;
  explicit Server(std::shared_ptr<Listener> listener);

 private:
  std::shared_ptr<Listener> listener_;
};

}  // namespace brivane::actors::web::http
