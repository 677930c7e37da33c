#include "brivane/app/actors/web/routes/commands.hpp"

#include "brivane/app/actors/web/routes/blocking.hpp"
#include <algorithm>
#include <array>
#include <exception>


#include "brivane/app/actors/web/http/extract.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "skelder/log.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/codec.hpp"
#include "skelder/json.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::actors::web::routes::commands {

namespace {

using skelder::kinds::BusReply;
using skelder::kinds::GolferSelect;

constexpr std::string_view kBadRequest = "bad_request";
constexpr std::string_view kNoReply = "no reply";
constexpr std::string_view kChipDisabled = "Auto-Chip is disabled in settings";
constexpr std::string_view kChipFailed = "auto-chip failed";

using ChipOutcome = std::expected<sim::autochip::Chip, sim::autochip::SolveError>;

std::string yards_refusal() {
  return "yards must be one of " +
         skelder::textfmt::join(kChipYards, ", ", [](const auto yards) { return std::to_string(yards); });
}

}  // namespace

void command_as_brivane(const std::shared_ptr<WebState>& state, skelder::message::SkpBody command, std::string ref,
                        std::chrono::nanoseconds limit, ReplyDone done) {
  std::string own_id = state->system->brivane_id();
  // Subscribed before the send, so that a quick reply cannot pass by.
  auto rx = state->bus.subscribe();
  const auto replies = bus::Interest::skp<BusReply>().bits();
  rx.only(replies);
  rx.keep(replies);
  state->bus.put(std::make_shared<const bus::BusMsg>(
      bus::BusMsg::own(skelder::message::SkpMessage::make(own_id, std::move(command)))));
  auto match = [own_id = std::move(own_id), ref = std::move(ref)](const bus::BusMsg& msg) -> std::optional<BusReply> {
    const auto* skp = msg.as_skp();
    if (skp == nullptr) return std::nullopt;
    const auto* reply = skp->msg.body.get_if<BusReply>();
    if (reply == nullptr || reply->to != own_id || reply->ref != ref) return std::nullopt;
    return *reply;
  };
  // A time-out and a closed bus both answer "no reply".
  await_bus<BusReply>(state->executor, std::move(rx), std::move(match), limit,
                      [done = std::move(done)](WaitEnd, std::optional<BusReply> reply) { done(std::move(reply)); });
}

http::Response reply_response(const std::optional<BusReply>& reply) {
  if (!reply) return settings_error(http::Status::gateway_timeout, kNoReply);
  if (!reply->error) return http::empty(http::Status::ok);
  return settings_error(http::Status::bad_request, skelder::json::to_text(*reply->error));
}

void post_select(std::shared_ptr<WebState> state, http::Exchange exchange) {
  const std::string_view body = exchange.request().body();
  post_select_within(state, body, kReplyLimit, [exchange](http::Response r) { exchange.respond(std::move(r)); });
}

void post_select_within(const std::shared_ptr<WebState>& state, std::string_view body, std::chrono::nanoseconds limit,
                        ResponseDone done) {
  auto bad = [&] { done(settings_error(http::Status::bad_request, kBadRequest)); };
  auto parsed = skelder::json::parse(body);
  if (!parsed || !parsed->is_object()) return bad();
  auto& object = *parsed;

  // Which choices were sent with a value: the lenient reader drops a value it
  // does not know, and such a value must be refused, not passed on as "no
  // change".
  auto given = [&](const char* key) {
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
  };
  const bool golfer = given("golfer");
  const bool club = given("club");
  const bool handedness = given("handedness");
  const bool mode = given("mode");

  object["ref"] = "";
  auto select = skelder::json::from_value<GolferSelect>(object);
  if (!select) return bad();
  if ((golfer && !select->golfer.is_set()) || (club && !select->club.is_set()) ||
      (handedness && !select->handedness) || (mode && !select->mode)) {
    return bad();
  }

  std::string ref = web_ref();
  select->ref = ref;
  command_as_brivane(state, std::move(*select), std::move(ref), limit,
                     [done = std::move(done)](std::optional<BusReply> reply) { done(reply_response(reply)); });
}

records::AutoChipResponse chip_response(const sim::autochip::Chip& chip) {
  records::AutoChipResponse r;
  r.shot_id = chip.key.shot_id;
  r.shot_number = chip.key.shot_number;
  r.ball_speed_mph = chip.launch.launch_speed ? chip.launch.launch_speed->as_mph() : 0.0;
  r.launch_elevation = chip.launch.launch_elevation.value_or(0.0);
  r.backspin_rpm = chip.launch.backspin_rpm.value_or(0);
  return r;
}

http::Response chip_answer(const std::optional<ChipOutcome>& outcome) {
  if (!outcome) return settings_error(http::Status::internal_server_error, kChipFailed);
  if (!*outcome) return settings_error(http::Status::conflict, outcome->error().message());
  return http::json_text(http::Status::ok, skelder::json::to_json(chip_response(**outcome)));
}

void post_auto_chip(std::shared_ptr<WebState> state, http::Exchange exchange) {
  auto request = http::read_json<records::AutoChipRequest>(exchange.request());
  if (!request) {
    exchange.respond(std::move(request.error()));
    return;
  }
  if (!state->system->config().simulation().auto_chip) {
    exchange.respond(settings_error(http::Status::conflict, kChipDisabled));
    return;
  }
  if (std::find(std::begin(kChipYards), std::end(kChipYards), request->yards) == std::end(kChipYards)) {
    exchange.respond(settings_error(http::Status::bad_request, yards_refusal()));
    return;
  }
  // The solve runs some dozens of full simulations: off the server's tasks.
  auto work = [state, exchange, yards = request->yards]() {
    std::optional<ChipOutcome> outcome;
    try {
      outcome = sim::autochip::send(state->system, state->bus, yards, state->chip_seq);
    } catch (const std::exception& e) {
      skelder::log::get("brivane::actors::web")->error("auto-chip failed: {}", e.what());
    } catch (...) {
      skelder::log::get("brivane::actors::web")->error("auto-chip failed");
    }
    exchange.respond(chip_answer(outcome));
  };
  on_blocking(*state, exchange, std::move(work));
}

}  // namespace brivane::actors::web::routes::commands
