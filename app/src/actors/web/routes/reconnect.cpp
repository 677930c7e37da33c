/*
 * Restarts one card on request and, for a Pureplay Accessory card, can first delete its saved
 * pairing token. begin_reconnect resolves the card and claims it in the shared `reconnects` set;
 * run_reconnect sends the command and answers with the outcome, or with 202 once the time limit
 * passes. The InFlight claim travels with the work and keeps a second reconnect of the same card
 * out until it is released. The forget path takes the claim first, deletes the token on the
 * blocking pool and then joins the same run.
 */
#include "brivane/app/actors/web/routes/reconnect.hpp"

#include "brivane/app/actors/web/routes/blocking.hpp"
#include <atomic>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "brivane/address.hpp"
#include "brivane/api.hpp"
#include "brivane/app/actors/system/restart.hpp"
#include "brivane/app/actors/web/routes/config_command.hpp"
#include "brivane/paths.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/app/state/config_file.hpp"
#include "brivane/app/state/state.hpp"
#include "pureplay/accessory/token.hpp"
#include "pureplay/accessory_config.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::routes::reconnect {

namespace {

constexpr std::string_view kLogTarget = "brivane::actors::web";

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

// quoted("a reconnect of ", "mevo.a", " is already in progress") gives "a reconnect of 'mevo.a' is
// already in progress".
std::string quoted(std::string_view before, std::string_view key, std::string_view after) {
  std::string text(before);
  text.append("'").append(key).append("'").append(after);
  return text;
}

http::Response accepted_later() { return http::json_text(http::Status::accepted, "{}"); }

// The one answer of a reconnect, given either by its time limit or by the
// outcome, whichever comes first.
struct Answer {
  explicit Answer(Reply reply) : done(std::move(reply)) {}

  // True for the first caller only.
  bool take() { return !taken.exchange(true); }

  // Set by an atomic exchange, so the alarm and the bus wait can both try to answer and exactly
  // one of them gets to use `done`.
  std::atomic<bool> taken{false};
  Reply done;
};

}  // namespace

// --- InFlight -------------------------------------------------------------------

InFlight::InFlight(std::shared_ptr<WebState> state, std::string card_key)
    : state_(std::move(state)), card_key_(std::move(card_key)) {}

std::optional<InFlight> InFlight::claim(std::shared_ptr<WebState> state, std::string card_key) {
  {
    std::lock_guard lock(state->reconnects_mutex);
    // The insert is both test and claim under one lock: of two requests for the same key, the
    // second finds it present and gets none.
    if (!state->reconnects.insert(card_key).second) return std::nullopt;
  }
  return InFlight(std::move(state), std::move(card_key));
}

InFlight& InFlight::operator=(InFlight&& other) noexcept {
  // Without this test a self-assignment would release the claim it is meant to keep.
  if (this != &other) {
    // The claim held so far is given up first; overwriting the fields would leave its key in the
    // set for good.
    release();
    state_ = std::move(other.state_);
    card_key_ = std::move(other.card_key_);
  }
  return *this;
}

InFlight::~InFlight() { release(); }

void InFlight::release() noexcept {
  // A null `state_` means that no claim is held, as after a move or an earlier release.
  if (!state_) return;
  {
    std::lock_guard lock(state_->reconnects_mutex);
    state_->reconnects.erase(card_key_);
  }
  // Makes a second release do nothing. Otherwise the destructor, running after an explicit
  // release, could erase the key that a newer request has claimed in between.
  state_.reset();
}

// --- Reconnect ------------------------------------------------------------------

std::expected<InFlight, http::Response> begin_reconnect(const std::shared_ptr<WebState>& state, std::string_view id) {
  const auto settings = state->system->config().snapshot();
  auto target = system::restart::reconnect_target(*settings, id);
  if (!target) {
    using Kind = system::restart::TargetRefusal::Kind;
    // A card that can't be reconnected gives 400, any other refusal 404.
    const auto status =
        target.error().kind == Kind::NotReconnectable ? http::Status::bad_request : http::Status::not_found;
    return std::unexpected(settings_error(status, target.error().text));
  }
  // The claim is on the resolved key, not on the id as the client wrote it, so two ids that
  // resolve to one card compete for the same claim.
  auto claimed = InFlight::claim(state, *target);
  if (!claimed) {
    return std::unexpected(
        settings_error(http::Status::conflict, quoted("a reconnect of ", *target, " is already in progress")));
  }
  return std::move(*claimed);
}

void run_reconnect(std::shared_ptr<WebState> state, InFlight in_flight, std::chrono::nanoseconds limit, Reply done,
                   std::chrono::nanoseconds background) {
  // Copied because `in_flight` is moved away below while the key is still needed.
  const std::string key = in_flight.card_key();
  // The subscription is made inside this call, so an outcome that comes before wait() is called is
  // still received.
  auto pending = send_config_command(*state, config::action::Reconnect{key});
  auto answer = std::make_shared<Answer>(std::move(done));
  auto claim = std::make_shared<InFlight>(std::move(in_flight));

  const auto answer_later = [answer, key] {
    if (!answer->take()) return;
    logger()->warn("reconnect '{}': still running, answered 202", key);
    answer->done(accepted_later());
  };
  auto alarm = Alarm::start(state->executor, limit, answer_later);

  // One wait covers the request's time limit and the background wait after
  // it; the claim is held until it ends.
  std::move(pending).wait(limit + background, [state, key, answer, claim, answer_later, alarm](
                                                  WaitEnd end, std::optional<Outcome> outcome) {
    // Cancelling may come too late to stop an alarm already running; Answer::take settles that
    // case.
    alarm->cancel();
    // The wait is over: the card leaves `reconnects` before any answer, so
    // that a client that posts again once answered is not refused 409.
    claim->release();
    // The alarm has normally answered by now and this does nothing. With a limit of 10 s and a
    // background of 60 s, the 202 goes out at 10 s and the claim is held for up to 70 s.
    if (end == WaitEnd::TimedOut) return answer_later();
    if (!answer->take()) return;  // answered 202 already; the outcome is not looked at
    if (end == WaitEnd::Closed || !outcome) {
      return answer->done(settings_error(http::Status::gateway_timeout, "the reconnect did not finish"));
    }
    // Success is judged by the card being in the restarted list; an outcome that lacks it goes on
    // to the checks below.
    if (std::ranges::find(outcome->restarted, key) != outcome->restarted.end()) {
      records::PostSettingsResponse reply;
      reply.restarted = std::move(outcome->restarted);
      reply.stopped = std::move(outcome->stopped);
      return answer->done(http::json_text(http::Status::ok, skelder::json::to_json(reply)));
    }
    // The card is still on its way down or settling, so the reconnect counts as accepted, not as
    // failed.
    if (state->system->is_closing(key) || state->system->is_settling(key)) return answer->done(accepted_later());
    answer->done(settings_error(http::Status::conflict, system::restart::not_reconnected(*state->system, key)));
  });
}

void reconnect(std::shared_ptr<WebState> state, std::string_view id, std::chrono::nanoseconds limit, Reply done,
               std::chrono::nanoseconds background) {
  auto claimed = begin_reconnect(state, id);
  if (!claimed) return done(std::move(claimed.error()));
  run_reconnect(std::move(state), std::move(*claimed), limit, std::move(done), background);
}

// --- Pairing tokens -------------------------------------------------------------

std::string token_key(const skelder::net::SocketAddr& address) { return pureplay::accessory::token::key(address); }

// The key under which the pairing of this section is stored: from its address or, when none is
// set, from the default one. An address that doesn't parse as a socket address goes through
// records::address_key instead.
std::string token_key_of(const config::outputs::PureplayAccessorySection& section) {
  const std::string address = section.driver.address.value_or(std::string(pureplay::accessory::kDefaultAddress));
  if (auto parsed = skelder::net::SocketAddr::parse(address)) return token_key(*parsed);
  return records::address_key(address);
}

std::filesystem::path pairing_token_file() { return pureplay::accessory::token::default_path(); }

namespace {

// True when a token was deleted, false when none was saved; the error is the store's own text.
std::expected<bool, std::string> forget_in(pureplay::accessory::token::TokenStore& store, const std::string& key) {
  auto forgotten = store.forget(key);
  if (!forgotten) return std::unexpected(forgotten.error().to_string());
  return *forgotten;
}

}  // namespace

std::expected<bool, std::string> forget_saved_pairing(const std::filesystem::path& file, const std::string& key) {
  pureplay::accessory::token::TokenStore store(file);
  return forget_in(store, key);
}

std::expected<bool, std::string> forget_hub_pairing(const std::string& key) {
  // Goes through the process-wide shared store, whereas forget_saved_pairing opens one of its own
  // on the given file.
  return forget_in(*pureplay::accessory::token::TokenStore::shared(), key);
}

void forget_pairing(std::shared_ptr<WebState> state, std::string_view id, std::chrono::nanoseconds limit, Reply done,
                    ForgetToken forget, std::chrono::nanoseconds background) {
  const auto card_key = state::canonical_id(id);
  const auto settings = state->system->config().snapshot();
  const auto dot = card_key.find('.');
  // Points into `settings`, so that snapshot has to outlive its use.
  const config::outputs::PureplayAccessorySection* section = nullptr;
  // The npos test has to come first: for a bare "pureplay_accessory" the substr would be the whole
  // text and match, although there is no id after it.
  if (dot != std::string::npos && std::string_view(card_key).substr(0, dot) == "pureplay_accessory") {
    const auto it = settings->pureplay_accessory.find(card_key.substr(dot + 1));
    if (it != settings->pureplay_accessory.end()) section = &it->second;
  }
  if (!section) {
    return done(settings_error(http::Status::not_found, quoted("no Pureplay Accessory card ", card_key, "")));
  }
  auto key = token_key_of(*section);
  // Claimed before the token is touched, so no other reconnect of this card can start between the
  // deletion and the restart.
  auto claimed = begin_reconnect(state, card_key);
  if (!claimed) return done(std::move(claimed.error()));

  // The token file is read and written on the blocking pool.
  auto claim = std::make_shared<InFlight>(std::move(*claimed));
  // A copy, since `done` moves into the work and would be gone if the pool refuses it.
  auto busy = done;
  auto work = [state, claim, key = std::move(key), limit, background, done = std::move(done),
               forget = std::move(forget)]() mutable {
    std::expected<bool, std::string> forgotten;
    // `forget` is handed in by the caller and may throw; a throw becomes an error text, so that
    // the client still gets an answer.
    try {
      forgotten = forget(key);
    } catch (const std::exception& e) {
      forgotten = std::unexpected(std::string(e.what()));
    } catch (...) {
      forgotten = std::unexpected(std::string("the pairing store failed"));
    }
    const auto card = claim->card_key();
    if (!forgotten) {
      claim.reset();  // the card leaves `reconnects` before the answer
      return done(settings_error(http::Status::internal_server_error,
                                 "couldn't delete the Pureplay pairing: " + forgotten.error()));
    }
    // No saved pairing is not an error: the card is reconnected either way.
    logger()->info("{}: pairing {}", card, *forgotten ? "forgotten" : "was not saved");
    run_reconnect(std::move(state), std::move(*claim), limit, std::move(done), background);
  };
  if (!run_blocking(*state, std::move(work))) {
    claim.reset();  // the card leaves `reconnects` before the answer
    busy(settings_error(http::Status::service_unavailable, kBusyText));
  }
}

// --- Routes ---------------------------------------------------------------------

namespace {

// On none the 400 has already been sent, so the caller just returns.
std::optional<std::string> path_id(const http::Exchange& exchange) {
  auto id = exchange.param("id");
  if (!id) {
    exchange.respond(http::plain_text(http::Status::bad_request, "Invalid URL: missing path parameter `id`"));
    return std::nullopt;
  }
  return std::string(*id);
}

Reply reply_to(http::Exchange exchange) {
  return [exchange = std::move(exchange)](http::Response response) { exchange.respond(std::move(response)); };
}

}  // namespace

void post_reconnect(std::shared_ptr<WebState> state, http::Exchange exchange) {
  post_reconnect_within(std::move(state), std::move(exchange), kConfigLimit);
}

void post_reconnect_within(std::shared_ptr<WebState> state, http::Exchange exchange, std::chrono::nanoseconds limit,
                           std::chrono::nanoseconds background) {
  const auto id = path_id(exchange);
  if (!id) return;
  reconnect(std::move(state), *id, limit, reply_to(std::move(exchange)), background);
}

void post_forget_pairing(std::shared_ptr<WebState> state, http::Exchange exchange) {
  post_forget_pairing_within(std::move(state), std::move(exchange), kConfigLimit, forget_hub_pairing);
}

void post_forget_pairing_within(std::shared_ptr<WebState> state, http::Exchange exchange,
                                std::chrono::nanoseconds limit, ForgetToken forget,
                                std::chrono::nanoseconds background) {
  const auto id = path_id(exchange);
  if (!id) return;
  forget_pairing(std::move(state), *id, limit, reply_to(std::move(exchange)), std::move(forget), background);
}

}  // namespace brivane::actors::web::routes::reconnect
