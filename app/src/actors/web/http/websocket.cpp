// The server's WebSocket connections over Beast: the one unit that
// instantiates Beast's WebSocket stream for the server.
#include "brivane/app/actors/web/http/websocket_stream.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "skelder/log.hpp"
#include "upgraded_socket.hpp"

namespace brivane::actors::web::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

auto log() { return skelder::log::get("brivane::actors::web::http"); }

// How long a peer that broke a limit has to take the close frame.
constexpr std::chrono::seconds kCloseGrace{2};
// What one read takes from the socket at most.
constexpr std::size_t kReadChunk = 16 * 1024;

// Closes the connection for a broken limit: the close frame with its code
// and reason (sent once any frame being written is out), then the
// connection cut when the peer has not finished the closing handshake in
// time. On the socket's strand.
// Drops the connection at once with whatever the peer left unread: a peer
// that does not read must not hold the hub's send buffers either.
void cut(WebSocket& socket) {
  beast::error_code ec;
  auto& tcp = beast::get_lowest_layer(socket).socket();
  if (tcp.is_open()) tcp.set_option(asio::socket_base::linger(true, 0), ec);
  close_now(socket);
}

// `tell`: the close is logged here (a close that its caller counts in a run
// is not).
void close_for(const std::shared_ptr<WebSocket>& socket, websocket::close_code code, const char* reason,
               bool tell = true) {
  if (socket->closing) return;
  socket->closing = true;
  if (tell) {
    if (socket->place) {
      socket->place->closed(static_cast<unsigned>(code), reason);
    } else {
      log()->info("web socket closed ({}): {}", static_cast<unsigned>(code), reason);
    }
  }
  socket->read_timer.cancel();
  socket->write_timer.cancel();
  socket->async_close(websocket::close_reason(code, reason), [socket](const beast::error_code&) { close_now(*socket); });
  socket->cut_timer.expires_after(kCloseGrace);
  socket->cut_timer.async_wait([socket](const beast::error_code& ec) {
    if (!ec) cut(*socket);
  });
}

// Whether the message being read is longer than the limit: what has come
// of it with what its frame still announces.
bool too_long(const WebSocket& socket) {
  const auto limit = socket.limits.message_bytes;
  const auto held = socket.in.size();
  if (held > limit) return true;
  if (socket.is_message_done()) return false;
  // What the current frame still holds (Beast's hint for a one-byte buffer
  // is that, or 1 between the frames of a message).
  const std::size_t remain = socket.read_size_hint(1);
  return remain > 1 && held + remain > limit;
}

// The message deadline: from the first byte of a message (or of a control
// frame between messages) to the end of all the peer began; set again for
// each message begun, so that each has its own time.
void time_message(const std::shared_ptr<WebSocket>& socket, std::chrono::steady_clock::duration left) {
  socket->read_timer.expires_after(left);
  socket->read_timer.async_wait([socket](const beast::error_code& wait) {
    if (!wait && socket->next_layer().under_way()) close_for(socket, websocket::close_code::policy_error, "message too slow");
  });
}

void follow_frames(const std::shared_ptr<WebSocket>& socket, bool under_way) {
  socket->message_left.reset();
  if (!under_way) {
    socket->read_timer.cancel();
    return;
  }
  if (socket->closing) return;
  time_message(socket, socket->limits.message_time);
}

// A message is read whole and the next one begun: its clock stops until the
// socket's owner reads again, as the server then holds back what the peer
// sends.
void hold_message_time(WebSocket& socket) {
  if (socket.closing || !socket.next_layer().under_way()) return;
  const auto left = socket.read_timer.expiry() - std::chrono::steady_clock::now();
  socket.message_left = std::max(left, std::chrono::steady_clock::duration::zero());
  socket.read_timer.cancel();
}

void read_part(const std::shared_ptr<WebSocket>& socket, std::function<void(std::optional<Frame>)> done) {
  socket->async_read_some(socket->in, kReadChunk,
                          [socket, done = std::move(done)](const beast::error_code& ec, std::size_t) mutable {
                            if (ec) {
                              socket->read_timer.cancel();
                              done(std::nullopt);
                              return;
                            }
                            // A listen-only peer's messages, and anything that
                            // comes once the connection is closing, are dropped
                            // as they come; the read goes on until the end.
                            const bool drop = socket->limits.listen_only || socket->closing;
                            if (!drop && too_long(*socket)) {
                              close_for(socket, websocket::close_code::too_big, "message too big");
                            }
                            if (drop || socket->closing) socket->in.consume(socket->in.size());
                            if (socket->closing || !socket->is_message_done()) {
                              read_part(socket, std::move(done));
                              return;
                            }
                            hold_message_time(*socket);
                            Frame frame;
                            frame.text = socket->got_text() && !drop;
                            if (frame.text) frame.data = beast::buffers_to_string(socket->in.data());
                            socket->in.consume(socket->in.size());
                            done(std::move(frame));
                          });
}

}  // namespace

void FrameFollower::take(const unsigned char* bytes, std::size_t n) {
  while (n > 0) {
    if (payload_left_ > 0) {
      const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, n));
      payload_left_ -= part;
      bytes += part;
      n -= part;
      if (payload_left_ == 0) frame_done();
      continue;
    }
    if (head_size_ == 0 && !in_message_) ++begun_;
    head_[head_size_++] = *bytes++;
    --n;
    if (head_size_ < 2) continue;
    const unsigned length7 = head_[1] & 0x7F;
    const std::size_t extended = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
    const std::size_t whole = 2 + extended + ((head_[1] & 0x80) != 0 ? 4 : 0);
    if (head_size_ < whole) continue;
    std::uint64_t length = length7;
    if (extended > 0) {
      length = 0;
      for (std::size_t i = 0; i < extended; ++i) length = (length << 8) | head_[2 + i];
    }
    fin_ = (head_[0] & 0x80) != 0;
    control_ = (head_[0] & 0x08) != 0;
    head_size_ = 0;
    payload_left_ = length;
    if (payload_left_ == 0) frame_done();
  }
}

void FrameFollower::frame_done() {
  // Control frames may come between the frames of a message.
  if (!control_) in_message_ = !fin_;
}

void teardown(beast::role_type role, FrameWatch& stream, beast::error_code& ec) {
  beast::teardown(role, stream.next_layer(), ec);
}

void accept_websocket(Upgrade upgrade, SocketLimits limits, std::function<void(std::shared_ptr<WebSocket>)> done) {
  auto ws = std::make_shared<WebSocket>(std::move(upgrade.socket->stream));
  auto place = std::move(upgrade.socket->place);
  ws->place = place;
  upgrade.socket.reset();
  // Each write goes out at once: a socket's messages are few and small, and
  // what piles up goes in one write already; Nagle's wait for the peer's
  // acknowledgement of the last write (delayed up to 40 ms) would hold them.
  beast::error_code nodelay;
  beast::get_lowest_layer(*ws).socket().set_option(asio::ip::tcp::no_delay(true), nodelay);
  ws->limits = limits;
  websocket::stream_base::timeout timeouts{};
  // Also the time the closing handshake may take once the hub closes; then
  // the connection is dropped.
  timeouts.handshake_timeout = std::chrono::seconds(5);
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws->set_option(timeouts);
  // The message limit is kept by `read_part`, which closes with 1009 and a
  // time limit on the closing handshake; Beast's own refusal would wait for
  // the peer to end the connection without one.
  ws->read_message_max(0);
  ws->next_layer().frames = [weak = std::weak_ptr<WebSocket>(ws)](bool under_way) {
    if (auto socket = weak.lock()) follow_frames(socket, under_way);
  };
  auto request = std::make_shared<Request>(std::move(upgrade.request));
  ws->async_accept(*request, [ws, request, place, done = std::move(done)](const beast::error_code& ec) {
    // A socket that loses its place to a newcomer of another address is
    // closed as one that went away: its owner sees the peer's close (or the
    // connection cut when the peer does not answer it), as for any peer
    // that leaves. The server tells a run of such closes.
    if (!ec && place) {
      place->on_lose([weak = std::weak_ptr<WebSocket>(ws)] {
        if (const auto socket = weak.lock()) {
          asio::post(socket->get_executor(), [socket] {
            close_for(socket, websocket::close_code::try_again_later, "its place went to another address", false);
          });
        }
      });
    }
    done(ec ? nullptr : ws);
  });
}

Executor executor_of(WebSocket& socket) { return wrap(socket.get_executor()); }

std::string client_of(WebSocket& socket) { return client_address(beast::get_lowest_layer(socket).socket()); }

// Checks the frame being sent against its deadline; one timer per
// connection, set again only while frames are being sent, so that sending
// costs no timer of its own.
static void check_write(const std::shared_ptr<WebSocket>& socket, std::chrono::steady_clock::time_point at) {
  socket->write_check_set = true;
  socket->write_timer.expires_at(at);
  socket->write_timer.async_wait([socket](const beast::error_code& ec) {
    socket->write_check_set = false;
    if (ec || !socket->writing || socket->closing) return;
    const auto due = socket->write_started + socket->limits.write_time;
    if (std::chrono::steady_clock::now() >= due) {
      close_for(socket, websocket::close_code::policy_error, "peer does not read");
    } else {
      check_write(socket, due);
    }
  });
}

namespace {

// The head of a server's text frame of `n` bytes (unmasked, whole): its
// length and the bytes of it used.
struct FrameHead {
  std::array<unsigned char, 10> bytes{};
  std::size_t size = 0;

  explicit FrameHead(std::size_t n) {
    bytes[0] = 0x81;  // FIN, text
    if (n < 126) {
      bytes[1] = static_cast<unsigned char>(n);
      size = 2;
    } else if (n <= 0xFFFF) {
      bytes[1] = 126;
      size = 4;
    } else {
      bytes[1] = 127;
      size = 10;
    }
    for (std::size_t i = size; i > 2; --i, n >>= 8) bytes[i - 1] = static_cast<unsigned char>(n & 0xFF);
  }
};

// What one send writes: the frames' heads and texts, kept until it ends.
struct Outgoing {
  Texts texts;
  std::vector<FrameHead> heads;
  std::vector<asio::const_buffer> buffers;
};

}  // namespace

void send_texts(const std::shared_ptr<WebSocket>& socket, Texts texts, std::function<void(bool)> done) {
  // The frames are the server's own, written under Beast, which writes only
  // the control frames: a closing connection takes no more.
  if (socket->closing || socket->next_layer().close_sent() || !socket->is_open()) {
    asio::post(socket->get_executor(), [done = std::move(done)] { done(false); });
    return;
  }
  auto out = std::make_shared<Outgoing>();
  out->texts = std::move(texts);
  out->heads.reserve(out->texts.size());
  out->buffers.reserve(2 * out->texts.size());
  for (const auto& text : out->texts) {
    out->heads.emplace_back(text->size());
    out->buffers.emplace_back(out->heads.back().bytes.data(), out->heads.back().size);
    if (!text->empty()) out->buffers.emplace_back(asio::buffer(*text));
  }
  socket->writing = true;
  socket->write_started = std::chrono::steady_clock::now();
  if (!socket->write_check_set && !socket->closing) {
    check_write(socket, socket->write_started + socket->limits.write_time);
  }
  // Completes on the stream's executor, the socket's strand.
  socket->next_layer().async_write_frames(
      out->buffers, [socket, out, done = std::move(done)](const beast::error_code& ec, std::size_t) {
        socket->writing = false;
        done(!ec);
      });
}

void send_text(const std::shared_ptr<WebSocket>& socket, std::shared_ptr<const std::string> text,
               std::function<void(bool)> done) {
  send_texts(socket, Texts{std::move(text)}, std::move(done));
}

void read_frame(const std::shared_ptr<WebSocket>& socket, std::function<void(std::optional<Frame>)> done) {
  if (const auto left = std::exchange(socket->message_left, std::nullopt); left && !socket->closing)
    time_message(socket, *left);
  read_part(socket, std::move(done));
}

void close_now(WebSocket& socket) {
  beast::error_code ec;
  socket.read_timer.cancel();
  socket.write_timer.cancel();
  socket.cut_timer.cancel();
  beast::get_lowest_layer(socket).socket().close(ec);
}

}  // namespace brivane::actors::web::http
