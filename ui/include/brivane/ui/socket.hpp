#pragma once
// The dashboard socket "/api/ws": opening it from the base URL, draining it
// once per frame into `WsPollEvent` items, and the commands the dashboard
// sends over it as the bus actor "ui".

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brivane/ui/ws.hpp"
#include "brivane/ui_messages.hpp"

namespace brivane::ui::net {

inline constexpr std::string_view kUiActor = "ui";

struct WsOpened {};
struct WsReceived {
  records::UiMessage message;
};
struct WsError {
  std::string text;
};
struct WsClosed {};
using WsPollEvent = std::variant<WsOpened, WsReceived, WsError, WsClosed>;

// The socket URL of a base URL: "http://" becomes "ws://", "https://"
// becomes "wss://", then "/api/ws".
std::string socket_url(std::string base);

// Opens the socket at the base URL's socket; none (logged) when the client
// refuses to start.
std::optional<WsHandles> connect_ws();

struct WsPoll {
  std::vector<WsPollEvent> items;
  std::size_t taken = 0;  // events taken, those without an item included
};
// Everything that has arrived, up to and including a close.
WsPoll poll_ws(const WsReceiver& rx);

// Sends the command as one text frame; a command that cannot be written is dropped.
void send_command(const WsSender& tx, const records::UiCommand& command);

// "1", "2", ... for the life of the process.
std::string next_ref();

records::UiCommand select_command(skelder::types::Mode mode);
records::UiCommand select_command(skelder::types::Club club);
records::UiCommand select_command(skelder::types::GolferId golfer);
records::UiCommand new_block_command(std::optional<skelder::types::GolferId> golfer, bool new_session);

}  // namespace brivane::ui::net
