#pragma once
// How the dashboard socket's messages change the dashboard: every message
// gets its Log tab line and is then applied; bus messages keep the copy of
// the bus state, the card rows, the names, the shot placeholders and the
// golfer turn current.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/ui/app.hpp"
#include "brivane/ui_messages.hpp"

namespace brivane::ui {

struct LogTexts {
  std::function<std::string(const records::UiMessage&)> message_type;
  std::function<std::string(const records::UiMessage&)> event_debug;
};

// The single entry point of every message read from the socket.
void handle_ui_message(BrivaneApp& app, records::UiMessage message);

// A bus message, live or one of a snapshot's states.
void apply_skp(BrivaneApp& app, skelder::message::SkpMessage message);

// The row key of a sending actor's shots; none when its shots have no rows.
std::optional<std::string> shot_row_key(const BrivaneApp& app, std::string_view actor);

// The Log tab's kind word of a message when no page supplies its own.
std::string basic_message_type(const records::UiMessage& message);

// The current UTC time as RFC 3339 with milliseconds.
std::string utc_now_text();

}  // namespace brivane::ui
