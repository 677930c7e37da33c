#pragma once
// The reconnect and forget-pairing routes: POST /api/actors/{id}/reconnect
// restarts one launch monitor or output card from its saved settings; POST
// /api/actors/{id}/forget-pairing first deletes the pairing token saved for
// a Pureplay Accessory card, then reconnects that card.
//
// The restart is the system actor's work: the route sends it the Reconnect
// settings action and turns the outcome into its reply. The web state's
// `reconnects` set lets one reconnect of a card run at a time.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/config/outputs.hpp"
#include "skelder/net.hpp"

namespace brivane::actors::web::routes::reconnect {

// How long a reconnect answered 202 by its time limit is still waited for in
// the background, keeping the card in `reconnects`.
inline constexpr std::chrono::seconds kBackgroundWait{10};

// Where a route's answer goes; called once, from any thread.
using Reply = std::function<void(http::Response)>;

// One reconnect in flight: holds the card key in the web state's
// `reconnects` and takes it out when dropped. Move-only.
class InFlight {
 public:
  // Puts the key into `reconnects`; none when it is there already.
  static std::optional<InFlight> claim(std::shared_ptr<WebState> state, std::string card_key);

  InFlight(InFlight&& other) noexcept = default;
  InFlight& operator=(InFlight&& other) noexcept;
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight();

  const std::string& card_key() const { return card_key_; }

  // Takes the key out of `reconnects` now (once; the guard then holds
  // nothing), for a route that answers before the guard is dropped.
  void release() noexcept;

 private:
  InFlight(std::shared_ptr<WebState> state, std::string card_key);

  std::shared_ptr<WebState> state_;  // empty once moved from or released
  std::string card_key_;
};

// Resolves the id to a card key and claims it: 400 for a kind that is no
// launch monitor or output, 404 for a card the settings lack, 409 while a
// reconnect of the card is in flight.
std::expected<InFlight, http::Response> begin_reconnect(const std::shared_ptr<WebState>& state, std::string_view id);

// Sends the Reconnect action for the claimed card and answers: 200 with the
// outcome's lists when the card was restarted; 202 with {} when the card
// starts later by itself, or when no outcome came within `limit` (then the
// wait goes on in the background for `background` more, holding the claim);
// 409 with the reason when the card was not started; 504 when the bus closed.
void run_reconnect(std::shared_ptr<WebState> state, InFlight in_flight, std::chrono::nanoseconds limit, Reply done,
                   std::chrono::nanoseconds background = kBackgroundWait);

// begin_reconnect, then run_reconnect.
void reconnect(std::shared_ptr<WebState> state, std::string_view id, std::chrono::nanoseconds limit, Reply done,
               std::chrono::nanoseconds background = kBackgroundWait);

// --- Pairing tokens -------------------------------------------------------------

// Deletes the pairing saved under a token key: true when one was deleted,
// false when none was saved, or the error's text.
using ForgetToken = std::function<std::expected<bool, std::string>(const std::string& key)>;

// The key of a pairing: the Accessory API's address as text, an
// IPv4-mapped IPv6 address in its IPv4 form.
std::string token_key(const skelder::net::SocketAddr& address);
// The token key of a Pureplay Accessory section: of its address (the default
// when it has none) when that reads as a socket address, else the address's
// comparison key.
std::string token_key_of(const config::outputs::PureplayAccessorySection& section);

// The hub's pairing-token file: "pureplay-tokens.json" in the hub's local
// data folder.
std::filesystem::path pairing_token_file();
// Removes the pairing saved under `key` in a token file through a token
// store of its own (a missing file holds no pairing; an unreadable one is
// kept aside and holds none).
std::expected<bool, std::string> forget_saved_pairing(const std::filesystem::path& file, const std::string& key);
// The same on the process's token store, which the Accessory cards use.
std::expected<bool, std::string> forget_hub_pairing(const std::string& key);

// Deletes the card's pairing (`forget`, on the blocking pool), then
// reconnects the card: 404 for an id that names no Pureplay Accessory card,
// the refusals of begin_reconnect (the pairing kept), 500 when the pairing
// could not be deleted, else the reconnect's answer.
void forget_pairing(std::shared_ptr<WebState> state, std::string_view id, std::chrono::nanoseconds limit, Reply done,
                    ForgetToken forget = forget_hub_pairing, std::chrono::nanoseconds background = kBackgroundWait);

// --- Routes ---------------------------------------------------------------------

// POST /api/actors/{id}/reconnect, with a time limit of 10 s (or `limit`).
void post_reconnect(std::shared_ptr<WebState> state, http::Exchange exchange);
void post_reconnect_within(std::shared_ptr<WebState> state, http::Exchange exchange, std::chrono::nanoseconds limit,
                           std::chrono::nanoseconds background = kBackgroundWait);

// POST /api/actors/{id}/forget-pairing, with a time limit of 10 s (or
// `limit`) on the hub's token file (or `forget`).
void post_forget_pairing(std::shared_ptr<WebState> state, http::Exchange exchange);
void post_forget_pairing_within(std::shared_ptr<WebState> state, http::Exchange exchange,
                                std::chrono::nanoseconds limit, ForgetToken forget,
                                std::chrono::nanoseconds background = kBackgroundWait);

}  // namespace brivane::actors::web::routes::reconnect
