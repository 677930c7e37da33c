#pragma once
// The two texts the Log tab shows for every dashboard socket message: its
// kind word (what the log filter switches) and a one-line description.
// Neither fails, whatever the message holds.

#include <span>
#include <string>

#include "brivane/ui_messages.hpp"

namespace brivane::ui {

// A bus message's kind ("alert_warn", "alert_error" or "alert_critical" for
// an alert), the removed state's kind for a removal, a local event's kind
// (alerts as for the bus), "snapshot" or "shot".
std::string message_type(const records::UiMessage& message);

// The message in one line, such as "launch #12" or "Mevo WiFi: ready".
std::string event_debug(const records::UiMessage& message);

// "#12 #13"
std::string shot_numbers(std::span<const records::ShotKey> keys);

}  // namespace brivane::ui
