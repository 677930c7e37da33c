#pragma once
// Commands that the web server sends on the bus in the hub's own name and
// answers with the reply they get: the golfer selection (POST /api/select),
// and the two helpers that the practice block route shares with it; and the
// auto-chip (POST /api/auto-chip), which the hub plays itself.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/sim/autochip.hpp"
#include "brivane/api.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::actors::web::routes::commands {

// How long a command route waits for its reply.
inline constexpr std::chrono::seconds kReplyLimit{5};

using ReplyDone = std::function<void(std::optional<skelder::kinds::BusReply>)>;
using ResponseDone = std::function<void(http::Response)>;

// Sends `command` from the hub's own actor id, on a receiver subscribed
// before the send, and calls `done` once (on the state's runtime) with the
// first `bus.reply` whose `to` is the hub's own id and whose `ref` is `ref`,
// or with none when the limit passes or the bus closes first.
void command_as_brivane(const std::shared_ptr<WebState>& state, skelder::message::SkpBody command, std::string ref,
                        std::chrono::nanoseconds limit, ReplyDone done);

// The answer for a reply: none is 504 "no reply"; a reply without an error
// code is 200 with an empty body; one with an error code is 400 with the
// code's text as the `error` message.
http::Response reply_response(const std::optional<skelder::kinds::BusReply>& reply);

// POST /api/select: the body as a golfer selection, sent as a `golfer.select`
// in the hub's name; the answer is the golfer session's reply.
void post_select(std::shared_ptr<WebState> state, http::Exchange exchange);

// The selection in `body`, waiting up to `limit` for the reply; `done` gets
// the answer (at once for a body that is no selection).
void post_select_within(const std::shared_ptr<WebState>& state, std::string_view body, std::chrono::nanoseconds limit,
                        ResponseDone done);

// The chip distances the auto-chip route accepts, in yards.
inline constexpr std::uint32_t kChipYards[] = {1, 3, 5};

// The reply for a chip that was sent: the auto-chip card, the shot key, and
// the launch's speed in mph, elevation and backspin (0 for an absent value).
records::AutoChipResponse chip_response(const sim::autochip::Chip& chip);

// The answer for the outcome of the auto-chip work: none (the work failed)
// is 500 "auto-chip failed", a solve error 409 with its text, a chip 200
// with its `AutoChipResponse`.
http::Response chip_answer(const std::optional<std::expected<sim::autochip::Chip, sim::autochip::SolveError>>& outcome);

// POST /api/auto-chip: `{"yards": n}`. Refused with 409 while auto-chip is off
// in the simulation settings and then with 400 for a distance other than 1, 3
// or 5 yards; otherwise the chip is solved and sent on the blocking pool and
// its outcome answered.
void post_auto_chip(std::shared_ptr<WebState> state, http::Exchange exchange);

}  // namespace brivane::actors::web::routes::commands
