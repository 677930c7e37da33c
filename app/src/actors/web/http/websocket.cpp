// The server's WebSocket connections over Beast: the one unit that
// instantiates Beast's WebSocket stream for the server.
#include "brivane/app/actors/web/http/websocket_stream.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "upgraded_socket.hpp"

namespace brivane::actors::web::http {

namespace asio = boost::asio;
namespace beast = boost::beast;

void accept_websocket(Upgrade upgrade, std::function<void(std::shared_ptr<WebSocket>)> done) {
  auto ws = std::make_shared<WebSocket>(std::move(upgrade.socket->stream));
  upgrade.socket.reset();
  beast::websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(30);
  timeouts.idle_timeout = beast::websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws->set_option(timeouts);
  auto request = std::make_shared<Request>(std::move(upgrade.request));
  ws->async_accept(*request, [ws, request, done = std::move(done)](const beast::error_code& ec) {
    done(ec ? nullptr : ws);
  });
}

Executor executor_of(WebSocket& socket) { return wrap(socket.get_executor()); }

void send_text(const std::shared_ptr<WebSocket>& socket, std::shared_ptr<const std::string> text,
               std::function<void(bool)> done) {
  socket->text(true);
  auto buffer = asio::buffer(*text);
  socket->async_write(buffer, [socket, text = std::move(text), done = std::move(done)](const beast::error_code& ec,
                                                                                       std::size_t) { done(!ec); });
}

void read_frame(const std::shared_ptr<WebSocket>& socket, std::function<void(std::optional<Frame>)> done) {
  socket->async_read(socket->in, [socket, done = std::move(done)](const beast::error_code& ec, std::size_t) {
    if (ec) {
      done(std::nullopt);
      return;
    }
    Frame frame;
    frame.text = socket->got_text();
    if (frame.text) frame.data = beast::buffers_to_string(socket->in.data());
    socket->in.consume(socket->in.size());
    done(std::move(frame));
  });
}

void close_now(WebSocket& socket) {
  beast::error_code ec;
  beast::get_lowest_layer(socket).socket().close(ec);
}

}  // namespace brivane::actors::web::http
