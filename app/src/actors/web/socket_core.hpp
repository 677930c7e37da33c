#pragma once
// What the server's two socket endpoints (the dashboard feed and the bus
// socket) do alike for one connection: the handshake, going live once the
// first frames are out, the read loop, and the end that stops both loops,
// closes the socket and counts the connection gone.
//
// A connection class derives from `SocketCore` and gives it:
//   void start();                     subscribes its receiver, sends its
//                                     first frames, then calls `greeted`
//   void send_next();                 the next step of its send loop
//   void on_text(std::string text);   a text frame the peer sent
//   void stop_receiving();            cancels its receiver's pending wait
//   void status_changed();            publishes the web card's status
//   void left();                      (optional) more to undo when a live
//                                     connection ends
//   std::string share_name();         how its share of the bus names it
// What a connection puts on the bus goes through its share of the bus
// (`put`, bus/shares.hpp): while the share has no room, the socket is not
// read.
// Every member is touched on the socket's strand only.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brivane/app/actors/web/executor.hpp"
#include "brivane/app/bus/shares.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/http/websocket.hpp"
#include "queued.hpp"

namespace spdlog {
class logger;
}

namespace brivane::actors::web {
struct WebState;
}

namespace brivane::actors::web::detail {

// What one write of a connection's send loop takes at most: the messages
// that came while the last write was under way go out together, up to
// these (and always the first of them, whatever it weighs).
inline constexpr std::size_t kBatchMessages = 64;
inline constexpr std::size_t kBatchBytes = 256 * 1024;

// How often a connection whose share of the bus is full looks again.
inline constexpr std::chrono::milliseconds kShareRecheck{5};

// How long a connection waits for room for the texts made for it
// (send_queued) before it is closed.
inline constexpr std::chrono::seconds kRoomWait{30};

class SocketCore : public std::enable_shared_from_this<SocketCore> {
 public:
  SocketCore(const SocketCore&) = delete;
  SocketCore& operator=(const SocketCore&) = delete;
  virtual ~SocketCore();

  virtual void start() = 0;

 protected:
  // `websockets` counts the live connections (the state's counter);
  // `logger` takes the connection's lines; set `label_` (how the lines name
  // the connection, e.g. "skp: peer") before the connection goes live.
  SocketCore(std::shared_ptr<http::WebSocket> ws, std::shared_ptr<WebState> state,
             std::atomic<std::uint64_t>& websockets, std::shared_ptr<spdlog::logger> logger);

  virtual void send_next() = 0;
  virtual void on_text(const std::string& text) = 0;
  virtual void stop_receiving() = 0;
  virtual void status_changed() = 0;
  virtual void left() {}
  // How the connection's share of the bus names it in its warning.
  virtual std::string share_name() const = 0;

  // Puts a message the peer sent on the bus, within the connection's share.
  void put(bus::MsgPtr msg);

  // Sends texts made for this connection (a snapshot, a greeting), which
  // `make` gives within the budget of what the hub has queued for its
  // clients (queued.hpp, for `place_`), then calls `done` with whether
  // they were sent. While `make` finds no room it is asked again, less
  // often each time and at once when room may have come, for at most
  // kRoomWait; then `done` gets false. A
  // connection whose client holds the most there while another waits for
  // room is closed meanwhile (it loses its place).
  void send_queued(std::function<std::optional<http::Texts>()> make, std::function<void(bool)> done);

  // The first frames were sent (or not): a connection that could not be
  // greeted is closed without ever counting; a greeted one goes live.
  void greeted(bool sent);
  // A frame of the send loop was sent (or not): the loop goes on, or the
  // connection ends.
  void sent(bool ok);
  // The first loop to end stops the other and closes the connection.
  void end();
  // Whether to write a line of `event` ("connected", "fell behind"): the
  // run of such lines of the sockets of this kind tells a few one by one
  // and counts the rest.
  bool tells(std::string_view event, bool warning = false);

  // This connection, as its own class.
  template <class Connection>
  std::shared_ptr<Connection> self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }

  std::shared_ptr<http::WebSocket> ws_;
  const Executor strand_;  // the socket's
  std::shared_ptr<WebState> state_;
  std::atomic<std::uint64_t>& websockets_;
  std::shared_ptr<spdlog::logger> logger_;
  std::string label_;
  const std::string client_;  // the peer's address
  Place place_{client_};      // among what is queued for clients
  bool ended_ = false;

 private:
  void read_next();
  // The connection's client held the most of what is queued for clients
  // when another needed the room.
  void lose_place();
  // What send_queued was given, while it waits for room: held by the alarm
  // that asks again (a connection whose server stops ends with it).
  struct RoomWait {
    std::function<std::optional<http::Texts>()> make;
    std::function<void(bool)> done;
    std::chrono::steady_clock::time_point until;
    std::chrono::milliseconds next{20};
    std::uint64_t alarm = 0;  // the alarm that asks next (one cancelled may still ring)
  };
  // Asks `wait.make` again, or waits to.
  void try_queued(std::shared_ptr<RoomWait> wait);
  // Room may have come for the texts that wait: asks at once.
  void room_came();

  bool live_ = false;
  std::shared_ptr<bus::Shares::Source> share_;
  std::shared_ptr<Alarm> share_wait_;  // while the share has no room
  std::shared_ptr<Alarm> room_wait_;   // while the texts to send find no room
  std::weak_ptr<RoomWait> room_pending_;  // what it waits with
};

// A page of another site gets a listen-only connection.
using MakeConnection = std::shared_ptr<SocketCore> (*)(std::shared_ptr<http::WebSocket>, std::shared_ptr<WebState>,
                                                       bool listen_only);

// Runs a new connection on an upgraded socket, on the socket's strand.
void run_connection(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<WebState> state, bool listen_only,
                    MakeConnection make);

// Accepts the handshake of an upgrade and hands the open socket to `serve`;
// a page of another site gets a listen-only connection, a failed handshake
// ends without a trace. The peer's messages may be `message_bytes` long.
using ServeSocket = void (*)(std::shared_ptr<http::WebSocket>, std::shared_ptr<WebState>, bool listen_only);
void accept_socket(std::shared_ptr<WebState> state, http::Upgrade upgrade, std::size_t message_bytes,
                   ServeSocket serve);

}  // namespace brivane::actors::web::detail
