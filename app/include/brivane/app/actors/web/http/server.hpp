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

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "skelder/net.hpp"

namespace brivane::actors::web::http {

// The operating system's form of a socket address.
boost::asio::ip::tcp::endpoint to_endpoint(const skelder::net::SocketAddr& address);

struct Limits {
  std::uint32_t header_bytes = 16 * 1024;        // request line and headers; more answers 431
  std::uint64_t body_bytes = 16 * 1024 * 1024;   // request body; more answers 413
  std::chrono::seconds idle{75};                 // keep-alive wait for the next request
  std::chrono::seconds read{30};                 // reading one request once it began
  std::chrono::seconds write{60};                // writing one answer
};

// A listener bound to the address, or the system's error text.
std::expected<boost::asio::ip::tcp::acceptor, std::string> bind(boost::asio::io_context& io,
                                                                const boost::asio::ip::tcp::endpoint& address);

class Connection;

class Server : public std::enable_shared_from_this<Server> {
 public:
  static std::shared_ptr<Server> create(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor,
                                        std::shared_ptr<const Router> router, Limits limits = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Starts accepting.
  void start();
  // Stops accepting and calls `done` (on the io_context) once the HTTP
  // connections have finished. A second call only replaces nothing: its
  // `done` is called when the first shutdown completes.
  void shutdown(std::function<void()> done);

  boost::asio::ip::tcp::endpoint local_endpoint() const { return endpoint_; }
  // Open HTTP connections (upgraded ones not counted).
  std::size_t connections() const;

 private:
  friend class Connection;
  struct Key {};

 public:
  Server(Key, boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor,
         std::shared_ptr<const Router> router, Limits limits);

 private:
  void accept();
  void on_accept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  void accept_ended();
  std::uint64_t add(const std::shared_ptr<Connection>& c);
  void remove(std::uint64_t id);
  void maybe_done(std::unique_lock<std::mutex>& lock);
  bool stopping() const;

  boost::asio::io_context& io_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint endpoint_;
  boost::asio::steady_timer retry_;
  std::shared_ptr<const Router> router_;
  Limits limits_;

  mutable std::mutex mutex_;
  std::atomic<bool> stopping_{false};
  bool accepting_ = false;  // an accept is pending
  std::uint64_t next_id_ = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections_;
  std::vector<std::function<void()>> done_;
};

// The connection an upgrade request came on, as the server hands it over.
struct UpgradedSocket {
  boost::beast::tcp_stream stream;
};

}  // namespace brivane::actors::web::http
