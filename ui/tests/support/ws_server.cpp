// The socket tests' WebSocket server over Beast.
#include "ws_server.hpp"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace brivane::ui::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct TestWsServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread;
};

TestWsServer::TestWsServer(std::vector<std::pair<bool, std::string>> frames, std::size_t big, End end)
    : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([this, frames = std::move(frames), big, end] {
    try {
      websocket::stream<tcp::socket> ws(impl_->acceptor.accept());
      ws.accept();
      for (const auto& [text, data] : frames) {
        ws.text(text);
        ws.write(asio::buffer(data));
      }
      beast::flat_buffer buf;
      if (end == End::Vanish) {
        received.set_value({});
        beast::error_code ec;
        ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
        ws.next_layer().close(ec);
        return;
      }
      if (end == End::AfterReply) {
        ws.read(buf);
        received.set_value(beast::buffers_to_string(buf.data()));
      } else {
        received.set_value({});
      }
      if (big > 0) {
        std::string huge(big, 'x');
        ws.text(true);
        beast::error_code ec;
        ws.write(asio::buffer(huge), ec);
        return;
      }
      ws.close(websocket::close_code::normal);
      beast::error_code ec;
      for (;;) {
        ws.read(buf, ec);
        if (ec) break;
      }
    } catch (const std::exception&) {
      received.set_exception(std::current_exception());
    }
  });
}

TestWsServer::~TestWsServer() { impl_->thread.join(); }

std::string TestWsServer::url() const {
  return "ws://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) + "/api/ws";
}

}  // namespace brivane::ui::net
