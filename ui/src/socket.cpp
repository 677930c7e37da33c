/*
 * Connects the dashboard to the hub's socket, turns raw socket events into typed items, and builds
 * the commands sent back. connect_ws only starts a connection: the Opened item from a later
 * poll_ws tells that it is up, and text sent earlier is dropped. Each command builder takes a
 * fresh ref from one shared counter and wraps its body as a bus message from kUiActor.
 */
#include "brivane/ui/socket.hpp"

#include <atomic>

#include "brivane/ui/base_url.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace brivane::ui::net {
namespace {

std::atomic<std::uint64_t> ref_counter{1};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

records::UiCommand bus_command(skelder::message::SkpBody body) {
  return records::UiCommand(skelder::message::SkpMessage::make(std::string(kUiActor), std::move(body)));
}

}  // namespace

std::string socket_url(std::string base) {
  replace_all(base, "http://", "ws://");
  replace_all(base, "https://", "wss://");
  return base + "/api/ws";
}

std::optional<WsHandles> connect_ws() {
  auto started = start_ws(socket_url(base_url()), WsOptions{});
  if (!started) {
    skelder::log::get(kNetLog)->error("WebSocket connect failed: {}", started.error());
    return std::nullopt;
  }
  return std::move(*started);
}

WsPoll poll_ws(const WsReceiver& rx) {
  auto log = skelder::log::get(kNetLog);
  WsPoll out;
  while (auto e = rx.try_next()) {
    // Counts unreadable messages and ignored frames too, so taken can exceed the number of items.
    ++out.taken;
    switch (e->kind) {
      case WsEvent::Kind::Text: {
        auto msg = skelder::json::from_text<records::UiMessage>(e->data);
        if (msg) {
          out.items.emplace_back(WsReceived{std::move(*msg)});
        } else {
          log->warn("UI socket: unreadable message: {}", msg.error().to_string());
        }
        break;
      }
      case WsEvent::Kind::Error:
        log->error("WebSocket error: {}", e->data);
        out.items.emplace_back(WsError{std::move(e->data)});
        break;
      case WsEvent::Kind::Closed:
        log->warn("WebSocket closed");
        out.items.emplace_back(WsClosed{});
        // Stops at the close; anything queued behind it stays there for a later poll.
        return out;
      case WsEvent::Kind::Opened:
        log->info("WebSocket opened");
        out.items.emplace_back(WsOpened{});
        break;
      case WsEvent::Kind::Binary:
      case WsEvent::Kind::Ping:
      case WsEvent::Kind::Pong:
        break;
    }
  }
  return out;
}

void send_command(const WsSender& tx, const records::UiCommand& command) {
  std::string text;
  try {
    text = skelder::json::to_json(command);
  } catch (const std::exception&) {
    // A command that cannot be serialised is dropped without a log line or a result, so the caller
    // cannot tell.
    return;
  }
  tx.send_text(std::move(text));
}

// The atomic increment gives every call in this process a different ref, starting at "1",
// whichever thread asks.
std::string next_ref() { return std::to_string(ref_counter.fetch_add(1)); }

// The three overloads each fill in one field besides the ref and leave the others at their
// defaults.
records::UiCommand select_command(skelder::types::Mode mode) {
  skelder::kinds::GolferSelect s;
  s.ref = next_ref();
  s.mode = mode;
  return bus_command(std::move(s));
}

records::UiCommand select_command(skelder::types::Club club) {
  skelder::kinds::GolferSelect s;
  s.ref = next_ref();
  s.club = skelder::kinds::Change<skelder::types::Club>::set(club);
  return bus_command(std::move(s));
}

records::UiCommand select_command(skelder::types::GolferId golfer) {
  skelder::kinds::GolferSelect s;
  s.ref = next_ref();
  s.golfer = skelder::kinds::Change<skelder::types::GolferId>::set(std::move(golfer));
  return bus_command(std::move(s));
}

records::UiCommand new_block_command(std::optional<skelder::types::GolferId> golfer, bool new_session) {
  skelder::kinds::PracticeNewBlock b;
  b.ref = next_ref();
  if (golfer) b.golfer = skelder::kinds::Change<skelder::types::GolferId>::set(std::move(*golfer));
  b.new_session = new_session;
  return bus_command(std::move(b));
}

}  // namespace brivane::ui::net
