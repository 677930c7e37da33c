/*
 * Drives one socket connection through its life: greeted counts it and starts a send loop and a
 * read loop, and end stops both and closes the socket. Pending reads and alarms hold the
 * connection by shared pointer, so callbacks can still come after the end, and ended_ stops them.
 * Texts made on demand pass through send_queued, which asks again on an alarm with growing pauses
 * until there is room or the time is up.
 */
#include "socket_core.hpp"

#include <algorithm>
#include <utility>

#include <spdlog/spdlog.h>

#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/bus/shares.hpp"

namespace brivane::actors::web::detail {

// Members are set in the order the class declares them, so ws_ must stay declared before strand_
// and client_, which are read from it here.
SocketCore::SocketCore(std::shared_ptr<http::WebSocket> ws, std::shared_ptr<WebState> state,
                       std::atomic<std::uint64_t>& websockets, std::shared_ptr<spdlog::logger> logger)
    : ws_(std::move(ws)),
      strand_(http::executor_of(*ws_)),
      state_(std::move(state)),
      websockets_(websockets),
      logger_(std::move(logger)),
      client_(http::client_of(*ws_)) {}

SocketCore::~SocketCore() = default;

void SocketCore::greeted(bool sent) {
  if (!sent) {
    http::close_now(*ws_);
    return;
  }
  websockets_.fetch_add(1, std::memory_order_relaxed);
  status_changed();
  if (tells("connected")) logger_->info("{} connected", label_);
  // Tells end that the count was raised; a connection that ends before this is not subtracted.
  live_ = true;
  share_ = state_->shares->join(share_name());
  send_next();
  read_next();
}

void SocketCore::sent(bool ok) {
  if (ended_) return;
  if (!ok) {
    end();
    return;
  }
  send_next();
}

void SocketCore::end() {
  if (ended_) return;
  // Set before the calls below, so that one of them leading back here returns at once.
  ended_ = true;
  if (share_wait_) std::exchange(share_wait_, nullptr)->cancel();
  if (room_wait_) std::exchange(room_wait_, nullptr)->cancel();
  place_.done();
  stop_receiving();
  http::close_now(*ws_);
  if (!live_) return;
  websockets_.fetch_sub(1, std::memory_order_relaxed);
  left();
  status_changed();
  if (tells("disconnected")) logger_->info("{} disconnected", label_);
}

bool SocketCore::tells(std::string_view event, bool warning) {
  // For "skp: peer" the kind is "skp"; a label without a colon is taken whole.
  const std::string_view kind = std::string_view(label_).substr(0, label_.find(':'));
  return state_->socket_lines(kind, event, logger_, warning)->count(state_->executor, client_);
}

void SocketCore::send_queued(std::function<std::optional<http::Texts>()> make, std::function<void(bool)> done) {
  // The callback holds the connection weakly because place_ belongs to it: a shared pointer would
  // form a ring that keeps both alive. It posts to the strand, where the members may be touched.
  place_.on_lose([self = std::weak_ptr<SocketCore>(shared_from_this()), strand = strand_] {
    post(strand, [self] {
      if (auto core = self.lock()) core->lose_place();
    });
  });
  place_.on_room([self = std::weak_ptr<SocketCore>(shared_from_this()), strand = strand_] {
    post(strand, [self] {
      if (auto core = self.lock()) core->room_came();
    });
  });
  auto wait = std::make_shared<RoomWait>();
  wait->make = std::move(make);
  wait->done = [self = shared_from_this(), done = std::move(done)](bool ok) {
    self->place_.done(ok);
    done(ok);
  };
  wait->until = std::chrono::steady_clock::now() + kRoomWait;
  try_queued(std::move(wait));
}

void SocketCore::room_came() {
  if (ended_ || !room_wait_) return;
  auto wait = room_pending_.lock();
  if (!wait) return;
  std::exchange(room_wait_, nullptr)->cancel();
  // The cancel is only posted, so the old alarm may still ring; the new number makes it return
  // without asking.
  ++wait->alarm;
  try_queued(std::move(wait));
}

void SocketCore::lose_place() {
  if (ended_) return;
  if (tells("closed for room"))
    logger_->info("{} closed: its client holds the most of what the hub has queued for its clients, and another "
                  "needs the room",
                  label_);
  end();
}

void SocketCore::try_queued(std::shared_ptr<RoomWait> wait) {
  // An empty done marks a wait already settled, so done runs once however many alarms are left.
  if (ended_ || !wait->done) return;
  if (auto texts = wait->make()) {
    http::send_texts(ws_, std::move(*texts), std::exchange(wait->done, nullptr));
    return;
  }
  if (std::chrono::steady_clock::now() >= wait->until) {
    if (tells("closed for room"))
      logger_->info("{} closed: what the hub has queued for its clients leaves no room for it", label_);
    std::exchange(wait->done, nullptr)(false);
    return;
  }
  const auto next = wait->next;
  // The pauses run 20, 40, 80, 160, 320, 640 and then 1000 ms.
  wait->next = std::min(2 * next, std::chrono::milliseconds(1000));
  const auto alarm = ++wait->alarm;
  room_pending_ = wait;
  room_wait_ = Alarm::start(strand_, next, [self = shared_from_this(), wait = std::move(wait), alarm]() mutable {
    if (wait->alarm != alarm) return;  // cancelled: room came first
    self->room_wait_ = nullptr;
    self->try_queued(std::move(wait));
  });
}

void SocketCore::put(bus::MsgPtr msg) {
  if (share_) {
    share_->put(std::move(msg));
  } else {
    // Before greeted has joined a share there is none to charge.
    state_->bus.put(std::move(msg));
  }
}

void SocketCore::read_next() {
  if (ended_) return;
  // The peer's next message waits in its connection while its share of the
  // bus is full.
  if (share_ && !share_->room()) {
    share_wait_ = Alarm::start(strand_, kShareRecheck, [self = shared_from_this()] {
      self->share_wait_ = nullptr;
      self->read_next();
    });
    return;
  }
  http::read_frame(ws_, [self = shared_from_this()](std::optional<http::Frame> frame) {
    if (self->ended_) return;
    if (!frame) {
      self->end();
      return;
    }
    if (frame->text) self->on_text(frame->data);
    // on_text may have ended the connection; read_next sees that and stops.
    self->read_next();
  });
}

void run_connection(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<WebState> state, bool listen_only,
                    MakeConnection make) {
  // make gets a copy of the pointer, as the next line still needs the socket.
  auto connection = make(socket, std::move(state), listen_only);
  dispatch(http::executor_of(*socket), [connection] { connection->start(); });
}

void accept_socket(std::shared_ptr<WebState> state, http::Upgrade upgrade, std::size_t message_bytes,
                   ServeSocket serve) {
  // Read before the upgrade is moved away below.
  const bool listen_only = http::from_other_origin(upgrade.request);
  auto limits = state->socket_limits;
  limits.message_bytes = message_bytes;
  limits.listen_only = listen_only;
  http::accept_websocket(std::move(upgrade), limits,
                         [state = std::move(state), listen_only, serve](std::shared_ptr<http::WebSocket> ws) {
                           if (ws) serve(std::move(ws), state, listen_only);
                         });
}

}  // namespace brivane::actors::web::detail
