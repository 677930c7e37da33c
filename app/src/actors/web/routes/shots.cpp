/*
 * Serves the web requests that list shots, convert one posted shot, clear the history and set the
 * shot grouping. Listing and converting do all their work inside the handler and refuse a bad
 * query first. Clearing puts an event on the bus and replies without waiting for it to be handled.
 * A grouping change goes out as a config command and is answered from a callback, with an outcome
 * or without one when the time limit has passed.
 */
#include "brivane/app/actors/web/routes/shots.hpp"

#include <algorithm>

#include "brivane/app/actors/web/http/extract.hpp"
#include "brivane/app/actors/web/routes/config_command.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/units.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::routes::shots {

namespace {

constexpr std::string_view kLogTarget = "brivane::actors::web";

// "imperial" and "metric", compared exactly; none for any other text.
std::optional<config::UnitSystem> unit_system(std::string_view units) {
  if (units == "imperial") return config::UnitSystem::Imperial;
  if (units == "metric") return config::UnitSystem::Metric;
  return std::nullopt;
}

// A shot kept only for its raw frames: nothing measured, no flight.
bool is_empty(const records::ShotData& shot) {
  return !shot.launch && !shot.club && !shot.impact && shot.flights.empty();
}

}  // namespace

// Walks the history from its last entry back, keeps at most limit shots, then reverses them into
// stored order again. With A, B, C, D stored, C empty and a limit of 2, the walk takes D and B,
// and the result is B, D. A limit of 0 gives an empty list.
std::vector<records::ShotData> list_shots(const WebState& state, const ShotsQuery& query) {
  // Text that unit_system does not know counts as no units here, so the shots go out as stored and
  // the request does not fail.
  const auto units = query.units ? unit_system(*query.units) : std::nullopt;
  auto taken = state.shots.read([&](const ShotHistory& history) {
    std::vector<records::ShotData> out;
    for (auto it = history.rbegin(); it != history.rend() && out.size() < query.limit; ++it) {
      // Skipped before the push, so an empty shot uses up none of the limit.
      if (is_empty(it->data)) continue;
      out.push_back(units ? it->data.to_unit_system(*units) : it->data);
    }
    return out;
  });
  std::ranges::reverse(taken);
  return taken;
}

void get_shots(std::shared_ptr<WebState> state, http::Exchange exchange) {
  ShotsQuery query;
  std::optional<std::uint64_t> limit;
  http::QueryReader reader(exchange.query());
  reader.optional("limit", limit).optional("units", query.units);
  if (auto read = reader.finish(); !read) return exchange.respond(std::move(read.error()));
  // When the request names no limit, the one ShotsQuery starts with stays in place.
  if (limit) query.limit = *limit;
  exchange.respond(http::json_text(http::Status::ok, skelder::json::to_json(list_shots(*state, query))));
}

void post_convert_shot(std::shared_ptr<WebState>, http::Exchange exchange) {
  ConvertQuery query;
  http::QueryReader reader(exchange.query());
  reader.required("units", query.units);
  if (auto read = reader.finish(); !read) return exchange.respond(std::move(read.error()));
  auto shot = http::read_json<records::ShotData>(exchange.request());
  if (!shot) return exchange.respond(std::move(shot.error()));
  // Looked up after the body is read, so a request with both an unreadable shot and unknown units
  // gets the body's error.
  const auto units = unit_system(query.units);
  if (!units) return exchange.respond(http::empty(http::Status::bad_request));
  auto converted = shot->to_unit_system(*units);
  converted.video.clear();  // the reply never carries clip entries
  exchange.respond(http::json_text(http::Status::ok, skelder::json::to_json(converted)));
}

void post_clear_shot_history(std::shared_ptr<WebState> state, http::Exchange exchange) {
  state->bus.put(
      std::make_shared<const bus::BusMsg>(bus::BusMsg::local("web", bus::LocalEvent::ClearShotHistory{})));
  exchange.respond(http::empty(http::Status::accepted));
}

void set_shot_grouping(const std::shared_ptr<WebState>& state, records::ShotGrouping mode,
                       std::chrono::nanoseconds limit, std::function<void(std::optional<Outcome>)> done) {
  send_config_command_within(*state, config::action::SetShotGrouping{mode}, limit, std::move(done));
}

void post_shot_grouping(std::shared_ptr<WebState> state, http::Exchange exchange) {
  post_shot_grouping_within(std::move(state), std::move(exchange), kConfigLimit);
}

void post_shot_grouping_within(std::shared_ptr<WebState> state, http::Exchange exchange,
                               std::chrono::nanoseconds limit) {
  auto request = http::read_json<records::GroupingRequest>(exchange.request());
  if (!request) return exchange.respond(std::move(request.error()));
  const auto mode = request->mode;
  // The callback holds its own copies of exchange and state, because the reply may be due after
  // this function has returned.
  set_shot_grouping(state, mode, limit, [exchange, state](std::optional<Outcome> outcome) {
    if (!outcome) {
      skelder::log::get(kLogTarget)->warn("shot grouping: timed out waiting for ConfigOutcome");
      return exchange.respond(http::empty(http::Status::gateway_timeout));
    }
    if (outcome->error) return exchange.respond(settings_error(http::Status::internal_server_error, *outcome->error));
    // The grouping in effect: a later grouping of a burst may have taken
    // this one's place.
    const auto in_effect = state->system->config().snapshot()->shot_grouping;
    exchange.respond(
        http::json_text(http::Status::ok, skelder::json::to_json(records::GroupingRequest{in_effect})));
  });
}

}  // namespace brivane::actors::web::routes::shots
