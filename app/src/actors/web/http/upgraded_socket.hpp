#pragma once
// The connection an upgrade request came on, as the server hands it over.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/beast/core/tcp_stream.hpp>

#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::http {

// The address of the connection's peer, as the server's budgets name a
// client ("127.0.0.1", "::1"; an IPv4 address mapped into IPv6 as IPv4);
// empty when it cannot be known.
std::string client_address(const boost::asio::ip::tcp::socket& socket);

// An upgraded connection's place among the server's socket places, held for
// as long as the connection lives. The server may take it back for a
// newcomer of another address (server.cpp): the connection is then told to
// close, once, by what `on_lose` set, on the thread that takes the place.
class SocketPlace {
 public:
  SocketPlace() = default;
  SocketPlace(const SocketPlace&) = delete;
  SocketPlace& operator=(const SocketPlace&) = delete;
  virtual ~SocketPlace() = default;

  // The connection closes for a limit it broke (its close code, and why):
  // the server tells it, and a run of such closes in two lines.
  virtual void closed(unsigned code, std::string_view why) = 0;

  // What closes the connection when it loses its place; called at once,
  // here, when it has lost it already.
  void on_lose(std::function<void()> lose) {
    std::unique_lock lock(mutex_);
    if (!lost_) {
      lose_ = std::move(lose);
      return;
    }
    lock.unlock();
    if (lose) lose();
  }

 protected:
  // The place is taken back: the connection closes.
  void lose() {
    std::function<void()> lose;
    {
      std::lock_guard lock(mutex_);
      if (lost_) return;
      lost_ = true;
      lose = std::move(lose_);
    }
    if (lose) lose();
  }

 private:
  std::mutex mutex_;
  std::function<void()> lose_;
  bool lost_ = false;
};

struct UpgradedSocket {
  boost::beast::tcp_stream stream;
  // The connection's place in the server's count; the upgraded connection
  // holds it for as long as it lives.
  std::shared_ptr<SocketPlace> place;
};

}  // namespace brivane::actors::web::http
