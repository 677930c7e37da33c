#pragma once
// The settings routes: GET /api/settings serves the whole settings document,
// POST /api/settings checks a posted document, turns it into one settings
// action and has the system actor apply it.
//
// A save never writes the settings file here: the system actor applies the
// action, saves, starts, stops or restarts the cards it touches and answers
// with a settings outcome, which becomes the reply.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/api.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/config/actions.hpp"
#include "brivane/config/root.hpp"

namespace brivane::actors::web::routes::settings {

// The query of POST /api/settings.
struct SettingsQuery {
  std::optional<std::string> scope;
};

// A refused save: the status and the English message of the error reply;
// for a save made on settings that changed since, the version in effect
// (the reply's ETag).
struct Refusal {
  http::Status status = http::Status::bad_request;
  std::string message;
  std::optional<std::uint64_t> current_version = std::nullopt;
  bool operator==(const Refusal&) const = default;
};

// The settings version as an entity tag: the number in double quotes.
std::string version_tag(std::uint64_t version);
// The version an If-Match header names: none for no header or "*" (any
// settings); the refusal text for anything but one tag that version_tag
// makes.
std::expected<std::optional<std::uint64_t>, std::string> if_match_version(std::optional<std::string_view> header);

using SaveResult = std::expected<records::PostSettingsResponse, Refusal>;

// The action that a save with this scope makes of the posted document; the
// message "unknown scope '<scope>'" for a scope that names nothing.
std::expected<config::ConfigAction, std::string> scope_action(const config::BrivaneConfig& posted,
                                                              const std::optional<std::string>& scope);

// The first Mevo section written by the action whose launch-only spin is out
// of range, as the refusal's message.
std::optional<std::string> invalid_mevo_setting(const config::ConfigAction& action);

// Every check of a save, against the current settings, in order; the action
// to send, or the refusal (the caller logs it). Backs up an unusable
// settings file as its last step. Blocks on file access: run it off the
// server's runtime threads.
std::expected<config::ConfigAction, Refusal> check_save(state::SystemState& system, config::BrivaneConfig posted,
                                                        const std::optional<std::string>& scope);

// Checks the posted document, sends its action and waits at most `limit`
// for the outcome; `done` gets the reply's record or the refusal (504 when no
// outcome came in time).
void save_settings(std::shared_ptr<WebState> state, config::BrivaneConfig posted, std::optional<std::string> scope,
                   std::chrono::nanoseconds limit, std::function<void(SaveResult)> done);

// GET /api/settings: 200 with the settings document as JSON, its version
// in the ETag header.
void get_settings(std::shared_ptr<WebState> state, http::Exchange exchange);

// POST /api/settings: 200 with PostSettingsResponse, or the refusal as an
// error reply; `limit` 10 s, or the given one in the _within form. A post
// with If-Match naming a version is applied only while the settings are at
// that version, else refused with 409 (and the current version's ETag),
// nothing changed; one without is applied whatever the version.
void post_settings(std::shared_ptr<WebState> state, http::Exchange exchange);
void post_settings_within(std::shared_ptr<WebState> state, http::Exchange exchange, std::chrono::nanoseconds limit);

}  // namespace brivane::actors::web::routes::settings
