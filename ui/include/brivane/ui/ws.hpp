#pragma once
// The dashboard's WebSocket client: a connection started in the background,
// a sender that queues text frames and a receiver from which events are
// taken without waiting. `start_ws` serves it with Boost.Beast on a thread
// of the connection's own; the connection ends when both handles are gone.

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brivane::ui::net {

struct WsEvent {
  enum class Kind { Opened, Text, Binary, Ping, Pong, Error, Closed };
  Kind kind = Kind::Opened;
  std::string data;  // the frame's payload, or the error text
};

struct WsOptions {
  std::size_t max_frame = std::size_t{64} << 20;  // incoming frames, bytes
};

struct WsShared;

// A connection's events for the frame loop, in order: pushed where the
// connection runs, taken on the UI thread.
class WsEvents {
 public:
  void push(WsEvent event);
  // The oldest event not yet taken; none when nothing waits.
  std::optional<WsEvent> take();

 private:
  std::mutex mutex_;
  std::deque<WsEvent> events_;  // guarded by mutex_
};

class WsSender {
 public:
  explicit WsSender(std::shared_ptr<WsShared> s) : s_(std::move(s)) {}
  // Queues one text frame; dropped when the connection is not open.
  void send_text(std::string text) const;

 private:
  std::shared_ptr<WsShared> s_;
};

class WsReceiver {
 public:
  // The events of a connection, held through a pointer that owns the
  // connection too.
  explicit WsReceiver(std::shared_ptr<WsEvents> events) : events_(std::move(events)) {}
  // The oldest event not yet taken; none when nothing waits.
  std::optional<WsEvent> try_next() const { return events_->take(); }
  // A receiver of fixed events with no connection behind it.
  static WsReceiver preloaded(std::vector<WsEvent> events);

 private:
  std::shared_ptr<WsEvents> events_;
};

struct WsHandles {
  WsSender sender;
  WsReceiver receiver;
};

// Starts a connection to a ws:// URL; an error text when it cannot start.
std::expected<WsHandles, std::string> start_ws(const std::string& url, const WsOptions& options = {});

}  // namespace brivane::ui::net
