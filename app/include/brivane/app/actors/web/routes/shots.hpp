#pragma once
// The shot list routes: GET /api/shots serves the stored shots, POST
// /api/shots/convert converts a posted shot record to imperial or metric
// units, POST /api/shots/clear clears the shot history and POST
// /api/shots/grouping sets the dashboard's default grouping of the list.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brivane/api.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/routes/config_command.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/actors/web/state.hpp"

namespace brivane::actors::web::routes::shots {

// The query of GET /api/shots.
struct ShotsQuery {
  std::uint64_t limit = 50;  // the most shots to serve
  // "imperial" or "metric" converts the shots; any other text converts nothing.
  std::optional<std::string> units;
};

// The query of POST /api/shots/convert.
struct ConvertQuery {
  std::string units;
};

// The newest `query.limit` non-empty shots of the history, oldest first,
// converted as `query.units` asks.
std::vector<records::ShotData> list_shots(const WebState& state, const ShotsQuery& query);

// GET /api/shots: 200 with a JSON array of shots.
void get_shots(std::shared_ptr<WebState> state, http::Exchange exchange);

// POST /api/shots/convert: 200 with the converted shot; 400 with an empty
// body for units other than "imperial" and "metric".
void post_convert_shot(std::shared_ptr<WebState> state, http::Exchange exchange);

// POST /api/shots/clear: puts the shot-history-cleared event on the bus and
// answers 202 at once.
void post_clear_shot_history(std::shared_ptr<WebState> state, http::Exchange exchange);

// Hands the grouping to the system actor and waits at most `limit` for its
// outcome: `done` gets it when it arrived in time (its error set when the
// grouping could not be saved), none otherwise.
void set_shot_grouping(const std::shared_ptr<WebState>& state, records::ShotGrouping mode,
                       std::chrono::nanoseconds limit, std::function<void(std::optional<Outcome>)> done);

// POST /api/shots/grouping: 200 with the mode in effect once applied (the
// requested one, or that of a later request of a burst, which the system
// actor applied in its place); 504 with an empty body when not applied
// within 10 s (`limit` in the _within form).
void post_shot_grouping(std::shared_ptr<WebState> state, http::Exchange exchange);
void post_shot_grouping_within(std::shared_ptr<WebState> state, http::Exchange exchange,
                               std::chrono::nanoseconds limit);

}  // namespace brivane::actors::web::routes::shots
