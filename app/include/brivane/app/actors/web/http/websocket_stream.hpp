#pragma once
// Beast's side of the server's WebSocket connections, for the units that
// run them through Beast themselves.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "brivane/app/actors/web/http/websocket.hpp"

namespace brivane::actors::web::http {

class SocketPlace;  // the server's (upgraded_socket.hpp)

// Follows the frames of a WebSocket byte stream as it comes from the peer,
// only as far as their headers tell: where a frame begins and ends, and
// whether a message of several frames is under way. Beast reads the frames;
// this only says whether the peer is in the middle of sending something.
class FrameFollower {
 public:
  // Takes the next bytes from the peer.
  void take(const unsigned char* bytes, std::size_t n);
  // A frame, or a message of several frames, is begun and not yet complete.
  bool under_way() const { return head_size_ > 0 || payload_left_ > 0 || in_message_; }
  // How many messages (or control frames between them) the peer began so
  // far: each first byte that came while nothing was under way.
  std::uint64_t begun() const { return begun_; }

 private:
  void frame_done();

  unsigned char head_[14] = {};
  std::size_t head_size_ = 0;     // header bytes of the frame being begun
  std::uint64_t payload_left_ = 0;
  bool fin_ = false;              // of the frame whose payload is coming
  bool control_ = false;
  bool in_message_ = false;       // a data frame without its message's end came
  std::uint64_t begun_ = 0;
};

// The TCP stream under a server WebSocket, which follows the frames that
// come through it: `frames` hears, as the bytes are read from the socket and
// before Beast takes them, when the peer begins a new message (true), also
// when a read ends one message and begins the next, and when all it began is
// complete (false).
class FrameWatch {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit FrameWatch(next_layer_type&& next) : next_(std::move(next)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    auto follow = [buffers](FrameWatch& watch, std::size_t n) { watch.seen(buffers, n); };
    return next_.async_read_some(buffers, then(this, std::move(follow), std::forward<Handler>(handler)));
  }
  // Beast's own writes: the handshake's answer, pongs and the close frame.
  // Each is written whole before it completes, and after the server's frames
  // being written (`async_write_frames`), so that neither ever comes between
  // the other's bytes.
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (boost::asio::buffer_size(buffers) > 0 && first_byte(buffers) == kCloseFrame) close_sent_ = true;
    write_whole(buffers, std::forward<Handler>(handler));
  }
  // Writes frames the server made itself, whole, in one go; `handler` gets
  // the error and the bytes written. One at a time.
  template <class Buffers, class Handler>
  void async_write_frames(const Buffers& buffers, Handler&& handler) {
    write_whole(buffers, std::forward<Handler>(handler));
  }
  // Beast wrote the close frame: nothing may follow it.
  bool close_sent() const { return close_sent_; }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
    const std::size_t n = next_.read_some(buffers, ec);
    seen(buffers, n);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
    return next_.write_some(buffers, ec);
  }

  // The peer began a frame, or a message of several, not yet complete.
  bool under_way() const { return follower_.under_way(); }
  std::function<void(bool under_way)> frames;

 private:
  // A read's or write's handler, which first has the watch do its part
  // (`step`: follow the bytes read, start the next write waiting), then
  // calls the handler, on the handler's executor.
  template <class Step, class Handler>
  struct Then {
    FrameWatch* watch;
    Step step;
    Handler handler;

    void operator()(const boost::beast::error_code& ec, std::size_t n) {
      step(*watch, n);
      std::move(handler)(ec, n);
    }
    using executor_type = boost::asio::associated_executor_t<Handler, FrameWatch::executor_type>;
    executor_type get_executor() const noexcept {
      return boost::asio::get_associated_executor(handler, watch->next_.get_executor());
    }
    using allocator_type = boost::asio::associated_allocator_t<Handler>;
    allocator_type get_allocator() const noexcept { return boost::asio::get_associated_allocator(handler); }
  };
  template <class Step, class Handler>
  static Then<Step, std::decay_t<Handler>> then(FrameWatch* watch, Step step, Handler&& handler) {
    return {watch, std::move(step), std::forward<Handler>(handler)};
  }

  // Starts the write at once when none is under way, else after those before
  // it. Every write is started and ended on the socket's strand; each one's
  // handler keeps the socket alive until it ends.
  template <class Buffers, class Handler>
  void write_whole(const Buffers& buffers, Handler&& handler) {
    auto start = [this, buffers, h = std::forward<Handler>(handler)]() mutable {
      auto next = [](FrameWatch& watch, std::size_t) { watch.next_write(); };
      boost::asio::async_write(next_, buffers, then(this, next, std::move(h)));
    };
    if (writing_) {
      waiting_.emplace_back(std::move(start));
      return;
    }
    writing_ = true;
    start();
  }
  void next_write() {
    if (waiting_.empty()) {
      writing_ = false;
      return;
    }
    auto start = std::move(waiting_.front());
    waiting_.pop_front();
    start();
  }

  template <class Buffers>
  static unsigned char first_byte(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::const_buffer b(*it);
      if (b.size() > 0) return *static_cast<const unsigned char*>(b.data());
    }
    return 0;
  }
  // The first byte of a whole close frame (FIN and the close opcode).
  static constexpr unsigned char kCloseFrame = 0x88;

  template <class Buffers>
  void seen(const Buffers& buffers, std::size_t n) {
    if (n == 0) return;
    const bool before = follower_.under_way();
    const std::uint64_t begun = follower_.begun();
    for (auto it = boost::asio::buffer_sequence_begin(buffers); n > 0 && it != boost::asio::buffer_sequence_end(buffers);
         ++it) {
      const boost::asio::const_buffer b(*it);
      const std::size_t part = std::min(n, b.size());
      follower_.take(static_cast<const unsigned char*>(b.data()), part);
      n -= part;
    }
    const bool after = follower_.under_way();
    // A message begun in this read has its time from now, even when the
    // read also ended the one before it.
    const bool began = follower_.begun() != begun;
    if ((before != after || (after && began)) && frames) frames(after);
  }

  next_layer_type next_;
  FrameFollower follower_;
  bool writing_ = false;
  std::deque<std::move_only_function<void()>> waiting_;
  bool close_sent_ = false;
};

// Closing the WebSocket closes the TCP stream under the watch.
void teardown(boost::beast::role_type role, FrameWatch& stream, boost::beast::error_code& ec);
template <class Handler>
void async_teardown(boost::beast::role_type role, FrameWatch& stream, Handler&& handler) {
  boost::beast::async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

class WebSocket : public boost::beast::websocket::stream<FrameWatch> {
 public:
  explicit WebSocket(boost::beast::tcp_stream&& tcp)
      : stream(std::move(tcp)), read_timer(get_executor()), write_timer(get_executor()), cut_timer(get_executor()) {}

  // The frames `read_frame` reads.
  boost::beast::flat_buffer in;
  SocketLimits limits;
  // The deadline of an unfinished message (from the first byte of its first
  // frame), of the frame being sent, and of the closing handshake after a
  // broken limit.
  boost::asio::steady_timer read_timer;
  // The time left of a message the peer began, kept while the server reads
  // nothing from it (its owner holds back its next read): a message's time
  // runs only while the server waits on the peer.
  std::optional<std::chrono::steady_clock::duration> message_left;
  boost::asio::steady_timer write_timer;
  boost::asio::steady_timer cut_timer;
  bool closing = false;  // a limit was broken; the close is on its way
  // The frame being sent, for the write deadline: whether one is, since
  // when, and whether the timer that checks it is set.
  bool writing = false;
  std::chrono::steady_clock::time_point write_started;
  bool write_check_set = false;
  // The server's hold on one of its connection places, let go with the
  // socket; none for a socket no server counts.
  std::shared_ptr<SocketPlace> place;
};

}  // namespace brivane::actors::web::http
