#pragma once
// The monitoring widgets of the dashboard's pages and device cards: the red
// error banner, the frame of an unreadable settings file, a card's
// telemetry in two columns and the mark a card shows without telemetry.
// Each draws into the current ImGui window at its layout cursor and keeps
// no state.

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "brivane/api.hpp"
#include "brivane/status.hpp"

namespace brivane::dashboard::monitor {

// One red banner holding `text`, as wide as the space, 8 points below it.
void error_banner(std::string_view text);
// The banner's frame holding the unreadable file's notice, path and error.
void config_error_frame(const records::ConfigLoadError& error);

// The card's telemetry rows, names at the left and values at the right,
// flagged values in red. `key` only names the card.
void telemetry_body(std::string_view key, const records::ActorStatusResponse& row);
// The card's remaining height with a centred mark: "Disabled", the
// connected ring, or the loading ring in `accent` (animated).
void no_telemetry(std::string_view key, const records::ActorStatusResponse& row, ImU32 accent);

// The insides the banner and the download bar are made of.
// The banner's text: a wrapped label over the full width left.
void banner_text(std::string_view message);
// A download row: `label` at the left (14 pt) and the megabytes done and
// expected at its right end (13 pt).
void download_row(std::string_view label, std::uint64_t done, std::uint64_t total);

// `points` of vertical space beyond the item spacing.
void space(float points);

}  // namespace brivane::dashboard::monitor
