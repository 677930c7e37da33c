#pragma once
// Commands that the web server sends on the bus in the hub's own name and
// answers with the reply they get: the golfer selection (POST /api/select),
// and the two helpers that the practice block route shares with it.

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

}  // namespace brivane::actors::web::routes::commands
