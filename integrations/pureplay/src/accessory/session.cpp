/*
 * Runs the connection to the game's accessory interface. Accessory::connect opens the socket and
 * drives a Session through hello, pairing and subscribing; once it follows the round, step
 * continues the work. Each step drains queued bus messages and reads at most one frame, which
 * updates the card and may cause commands to be sent. The card is shared under card_->mutex and
 * outlives a single connection, so step_with and what it calls expect that mutex to be held.
 * Failures come back as an Error, from which retry_delay chooses the next attempt.
 */
#include "pureplay/accessory/session.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "pureplay/accessory/util.hpp"
#include "skelder/rand.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/utf8.hpp"

namespace brivane::pureplay::accessory::session {

using skelder::driver::events::Level;
using skelder::types::RawDir;
using Kind = Error::Kind;

// Makes a mismatch with the driver interface fail here at compile time.
static_assert(skelder::driver::SkpDriver<Accessory>);

namespace {

// The text is built by the caller before the level is checked; callers with costly text test
// enabled themselves.
void log(const Events& events, Level level, std::string text) {
  if (events.enabled(level)) events.log(level, std::move(text));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::expected<void, std::error_code> set_timeout(int fd, int option, std::chrono::microseconds t) {
  timeval tv{};
  // Splits the duration as timeval requires: 1500000 microseconds become 1 s and 500000
  // microseconds. A duration of zero would switch the timeout off.
  tv.tv_sec = static_cast<time_t>(t.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(t.count() % 1'000'000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
    // errno is read at once, before another call can change it.
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return {};
}

// Waits after the first, second and third failure in a row; later failures repeat the last.
constexpr std::array<std::chrono::seconds, 3> kGetDelays{std::chrono::seconds(5), std::chrono::seconds(10),
                                                         std::chrono::seconds(30)};
constexpr auto kGetTimeout = 5s;
// The least time between two state requests, even when the first was answered at once.
constexpr auto kGetSpacing = 1s;

}  // namespace

// The address serves as both id and label. The version is known only after hello, so take_hello
// builds the identity again.
DeviceIdentity identity(const skelder::net::SocketAddr& address, const std::optional<std::string>& version) {
  const std::string text = address.to_string();
  DeviceIdentity id = DeviceIdentity(text).with_manufacturer("Pureplay").with_model("Accessory API").with_label(text);
  if (version) id = std::move(id).with_firmware(*version);
  return id;
}

// --- State requests ----------------------------------------------------------------

void StateGets::want_player(std::int64_t id) {
  // A snapshot asked for this player has already come without them. Asking again would repeat
  // without end, until clear_not_brought lifts the block.
  if (not_brought_.contains(id)) return;
  wanted_.insert(id);
  want_ = true;
}

StateGets::Due StateGets::due(Instant now) {
  // One request is in flight at a time, and its timeout is noticed just by calling this regularly.
  // With none in flight, a new one needs a wish, the spacing and the end of any wait after a
  // failure.
  if (pending_) {
    if (now - pending_->sent_at >= kGetTimeout) {
      // The id is copied first, because failed discards pending_.
      std::string id = pending_->id;
      failed(now, std::nullopt);
      return TimedOut{std::move(id)};
    }
    return std::monostate{};
  }
  if (!want_) return std::monostate{};
  if (last_sent_ && now - *last_sent_ < kGetSpacing) return std::monostate{};
  if (not_before_ && now < *not_before_) return std::monostate{};
  // Cleared on sending, so that a wish made while the request is under way can set it again and
  // lead to another.
  want_ = false;
  ++counter_;
  std::string id = "s-" + std::to_string(counter_);
  // The wanted players travel with the request. failed puts them back, and answered checks whether
  // they came.
  pending_ = InFlight{id, now, std::move(wanted_)};
  wanted_.clear();
  last_sent_ = now;
  return Send{std::move(id)};
}

void StateGets::failed(Instant now, std::optional<std::chrono::nanoseconds> delay) {
  if (!pending_) return;
  // Merged into wanted_, which may have gained other players since the request was sent.
  for (auto id : pending_->asked) wanted_.insert(id);
  pending_.reset();
  // The index stops at the last entry, so the waits are 5, 10, 30, 30 seconds and so on.
  std::chrono::nanoseconds wait = kGetDelays[std::min<std::size_t>(failures_, kGetDelays.size() - 1)];
  ++failures_;
  // The game can lengthen the wait but not shorten it. On the second failure a delay of 20 s gives
  // 20 s, while one of 8 s gives 10 s.
  if (delay && *delay > wait) wait = *delay;
  not_before_ = now + wait;
  want_ = true;
}

void StateGets::answered(const std::optional<std::string>& request_id, const model::Model& m) {
  // A snapshot without a request id is accepted as the answer to whatever is in flight. One with
  // another id leaves the request waiting.
  if (pending_ && (!request_id || *request_id == pending_->id)) {
    for (auto id : pending_->asked) {
      // The model must already hold the new snapshot here, or players it has just brought would be
      // marked as missing.
      if (!m.players.contains(id)) not_brought_.insert(id);
    }
    pending_.reset();
    failures_ = 0;
    not_before_.reset();
  }
  // Done for any snapshot, asked for or not, since it may have brought players still on the list.
  std::erase_if(wanted_, [&](std::int64_t id) { return m.players.contains(id) || not_brought_.contains(id); });
  if (wanted_.empty()) {
    failures_ = 0;
    not_before_.reset();
    want_ = false;
  } else {
    want_ = true;
  }
}

// --- Session -------------------------------------------------------------------------

Session::Session(std::unique_ptr<link::AnyLink> link, skelder::net::SocketAddr api_addr, std::shared_ptr<card::Shared> card)
    : link_(std::move(link)), identity_(identity(api_addr, std::nullopt)), api_addr_(api_addr), card_(std::move(card)) {}

std::string Session::approve_text(std::uint64_t seconds) {
  return "Approve brivane in Pureplay (" + std::to_string(seconds) + " s)";
}

std::uint64_t Session::secs_left(Instant until, Instant now) {
  // Checked first, so that the difference below is positive before it is cast to an unsigned type.
  if (until <= now) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
  // Rounds up, so a countdown shows 0 just when the time is over: 1.2 s gives 2 and exactly 1 s
  // gives 1.
  return static_cast<std::uint64_t>((ns + 999'999'999) / 1'000'000'000);
}

std::string Session::hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise give a negative
    // index.
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::expected<Activity, Error> Session::step(Instant now, Events& events) {
  std::lock_guard lock(card_->mutex);
  card::Card& card = card_->card;
  auto r = step_with(card, now, events);
  // Any error ends the link on the card before it is shown, so the card does not go on presenting
  // a link that is gone.
  if (!r) card.end_link(events);
  card.show(events);
  return r;
}

std::expected<void, Error> Session::bus(const skelder::message::SkpMessage& message, Events&) {
  // Only queued here. step_with hands the messages to the card at the start of the next step.
  inbound_.push_back(message);
  return {};
}

void Session::close(Events& events) {
  {
    // The inner block releases the mutex before the link is closed.
    std::lock_guard lock(card_->mutex);
    card_->card.end_link(events);
  }
  link_->close();
}

Session::ReadOutcome Session::read(card::Card& card, Instant now, const Events& events) {
  // Turns one receive into an outcome: Nothing for idle, control and unusable frames, ClosedFrame
  // for the end of the connection, Message for a parsed one. An unreadable message is logged and
  // dropped, not treated as a failure.
  auto got = link_->recv();
  if (!got) {
    log(events, Level::Info, "connection lost: " + card.redact(got.error().message()));
    // A failed receive looks like a close without a code, so each phase has one path for both.
    return ClosedFrame{};
  }
  if (std::holds_alternative<link::Idle>(*got)) return Nothing{};
  // Control frames count as a sign of life too, so an answered ping resets the idle time in
  // common_end.
  last_rx_ = now;
  if (std::holds_alternative<link::Control>(*got)) return Nothing{};
  if (auto* closed = std::get_if<link::Closed>(&*got)) {
    const std::string text = (closed->code ? std::to_string(*closed->code) : std::string("(no code)")) + " " +
                             card.redact(closed->reason);
    events.wire(RawDir::Rx, "close", bytes_of(text), skelder::utc_ms(), false);
    return ClosedFrame{closed->code};
  }
  std::string text;
  std::string_view label;
  if (auto* bin = std::get_if<link::Binary>(&*got)) {
    text.assign(bin->bytes.begin(), bin->bytes.end());
    if (!skelder::utf8::valid(text)) {
      log(events, Level::Warn, "received binary, not UTF-8: " + hex(text));
      return Nothing{};
    }
    label = "binary";
  } else {
    text = std::move(std::get<link::Text>(*got).text);
    label = "text";
  }
  auto json = skelder::json::parse(text);
  if (!json) {
    // This text has not been searched for a token, so just its size is logged.
    log(events, Level::Warn,
        "received " + std::string(label) + ", " + std::to_string(text.size()) + " bytes, not JSON (not shown)");
    return Nothing{};
  }
  if (json->is_object()) {
    const auto type = json->find("type");
    // A new token has to be learned before the redaction below, or the frame that brings it would
    // be recorded with the token in it. This is why the raw JSON is examined before the message is
    // parsed.
    if (type != json->end() && type->is_string() && protocol::ascii_iequal(type->get<std::string>(), "paired")) {
      const auto data = json->find("data");
      if (data != json->end() && data->is_object()) {
        const auto token = data->find("token");
        if (token != data->end() && token->is_string()) card.learn(token->get<std::string>());
      }
    }
  }
  std::string redacted = card.redact(text);
  events.wire(RawDir::Rx, label, bytes_of(redacted), skelder::utc_ms(), false);
  // Parses the original text, since keep_pairing needs the real token. The redacted copy goes with
  // the message for later records.
  auto incoming = protocol::parse(text);
  if (!incoming) {
    log(events, Level::Warn, "unreadable message (" + card.redact(incoming.error().message) + "), ignored");
    return Nothing{};
  }
  return Message{std::move(*incoming), std::move(redacted)};
}

void Session::take_hello(card::Card& card, const protocol::Hello& hello, const Events& events) {
  if (hello.server_instance_id) {
    // Another instance id means that the game was restarted and its shots and players no longer
    // apply. The first hello and a reconnect to the same instance drop nothing. model.reset keeps
    // hub_turn.
    if (card.server_id && *card.server_id != *hello.server_instance_id) {
      log(events, Level::Info, "Pureplay restarted, cached state dropped");
      card.model.reset();
      card.club_out.clear(events);
      card.shots.clear();
      card.flown.clear();
      card.discarded.clear();
    }
    card.server_id = hello.server_instance_id;
  }
  // The game's version is shown on the card and in its announcement: held
  // to what fits there, whatever the game sends.
  card.pureplay_version = hello.game_version;
  if (card.pureplay_version) skelder::utf8::hold_shown(*card.pureplay_version);
  // A hello without capabilities leaves no commands, while capabilities_ stays empty and makes
  // events_to_subscribe ask for everything.
  card.commands = hello.capabilities ? hello.capabilities->commands : std::vector<std::string>{};
  capabilities_ = hello.capabilities;
  identity_ = identity(api_addr_, card.pureplay_version);
  log(events, Level::Info,
      "Pureplay " + card.pureplay_version.value_or("(no version)") + " offers commands " +
          skelder::textfmt::join(card.commands, ", "));
}

std::expected<void, Error> Session::send_pair(card::Card& card, Instant now, const Events& events) {
  const auto token = card.token();
  if (token) {
    // Learned before sending, the same order as in read.
    card.learn(*token);
  } else {
    card.set("pairing", "Waiting for Pureplay");
  }
  // card.send gives a true value on failure, the reverse of the expected results used elsewhere
  // here.
  if (card.send(*link_, protocol::pair(token), events)) return std::unexpected(Error::failed("send failed"));
  Pairing p;
  p.token_sent = token.has_value();
  // With a token the game can answer by itself, so there is a deadline. Without one a person has
  // to approve, and no deadline is set until a refusal arrives.
  if (token) p.answer_by = now + kPairAnswer;
  phase_ = p;
  // Kept for keep_pairing, which is given the token that was sent along with the answer.
  pair_token_ = token;
  return {};
}

// Handles an error reply that carries no request id. The result is kept in unauthorised_ and
// passed to card.lost, so that the close that follows can be judged with it.
bool Session::unprompted(card::Card& card, const std::optional<protocol::ResponseError>& error, const Events& events) {
  const std::string code = error ? error->code : std::string();
  log(events, Level::Info, "Pureplay says " + card.redact(code));
  return code == "unauthorised";
}

std::expected<Activity, Error> Session::step_with(card::Card& card, Instant now, const Events& events) {
  // The hello limit counts from the first step, not from construction.
  if (!started_) started_ = now;
  if (!last_rx_) last_rx_ = now;
  auto inbound = std::move(inbound_);
  // The queue is emptied before the messages are handled, so each is passed on once.
  inbound_.clear();
  for (const auto& m : inbound) card.bus(m, now, events);
  if (std::holds_alternative<AwaitHello>(phase_)) return await_hello(card, now, events);
  if (std::holds_alternative<Pairing>(phase_)) return pairing(card, now, events);
  if (std::holds_alternative<Subscribing>(phase_)) return subscribing(card, now, events);
  return follow(card, now, events);
}

std::expected<Activity, Error> Session::await_hello(card::Card& card, Instant now, const Events& events) {
  auto outcome = read(card, now, events);
  if (std::holds_alternative<Nothing>(outcome)) {
    // While there is no frame, the limit decides between waiting and giving up.
    if (now - *started_ < kHelloLimit) return Activity::Idle;
    return std::unexpected(Error::failed("no hello from Pureplay"));
  }
  if (auto* closed = std::get_if<ClosedFrame>(&outcome)) {
    // This close code has its own error kind, so that the text set here stays on the card;
    // retry_delay clears it for a plain failure.
    if (closed->code == 4429) {
      card.set("pairing", std::string(card::kTooManyApps));
      return std::unexpected(Error::of(Kind::TooManyApps));
    }
    return std::unexpected(Error::failed("connection lost"));
  }
  auto& msg = std::get<Message>(outcome);
  if (const auto* hello = std::get_if<protocol::Hello>(&msg.incoming)) {
    // Protocol and version are checked before take_hello, so nothing from a foreign or unsuitable
    // server reaches the card. Both cases are tried again after 30 s.
    if (hello->protocol != "ppaccessory" || !hello->version) {
      link_->close();
      return std::unexpected(Error::retry("Not a Pureplay Accessory server", 30s));
    }
    if (*hello->version != kProtocolVersion) {
      link_->close();
      return std::unexpected(Error::retry("Pureplay speaks Accessory version " + std::to_string(*hello->version) +
                                              "; this brivane speaks " + std::to_string(kProtocolVersion),
                                          30s));
    }
    take_hello(card, *hello, events);
    if (auto sent = send_pair(card, now, events); !sent) return std::unexpected(std::move(sent.error()));
  }
  // Anything other than hello is ignored in this phase.
  return Activity::Busy;
}

std::expected<Activity, Error> Session::pairing(card::Card& card, Instant now, const Events& events) {
  auto outcome = read(card, now, events);
  // A reference into phase_. It dangles as soon as another phase is assigned, so it must not be
  // used after the switch to Subscribing.
  auto& p = std::get<Pairing>(phase_);
  if (std::holds_alternative<Nothing>(outcome)) {
    if (p.approve_until) card.set("pairing", approve_text(secs_left(*p.approve_until, now)));
    // The deadline serves two cases: no answer to a token, and the end of the grace period after a
    // refusal. In the second the stored refusal is passed on.
    if (p.answer_by && now >= *p.answer_by) {
      auto refusal = std::move(p.refusal);
      p.refusal.reset();
      const bool sent = p.token_sent;
      link_->close();
      if (!refusal) log(events, Level::Info, "no answer to pair");
      return std::unexpected(card.refused(std::nullopt, refusal, sent, events));
    }
    return Activity::Idle;
  }
  if (auto* closed = std::get_if<ClosedFrame>(&outcome)) {
    auto refusal = std::move(p.refusal);
    p.refusal.reset();
    // A refusal that came shortly before the close is combined with the close code, so
    // card.refused can decide from both.
    return std::unexpected(card.refused(closed->code, refusal, p.token_sent, events));
  }
  auto& msg = std::get<Message>(outcome);
  if (const auto* pending = std::get_if<protocol::PairingPending>(&msg.incoming)) {
    // Without a stated time, 60 seconds are assumed. Later idle steps recompute the countdown from
    // approve_until.
    const std::uint64_t secs = pending->pending.expires_in_sec.value_or(60);
    p.approve_until = now + std::chrono::seconds(secs);
    card.set("pairing", approve_text(secs));
  } else if (const auto* paired = std::get_if<protocol::Paired>(&msg.incoming)) {
    // The pairing is stored before anything else is tried, so that a failed subscribe does not
    // lose it.
    card.keep_pairing(*paired, pair_token_, events);
    const auto names = protocol::events_to_subscribe(capabilities_);
    if (names.empty()) {
      log(events, Level::Warn, "Pureplay lists none of the card's events");
      link_->close();
      return std::unexpected(Error::retry("Pureplay offers none of the events brivane follows", 30s));
    }
    if (card.send(*link_, protocol::subscribe(names), events)) return std::unexpected(Error::failed("send failed"));
    phase_ = Subscribing{now};
  } else if (const auto* resp = std::get_if<protocol::Response>(&msg.incoming); resp && !resp->ok) {
    const protocol::ResponseError err = resp->error.value_or(protocol::ResponseError{});
    const std::string message = card.redact(err.message.value_or(""));
    log(events, Level::Info, "pair refused: " + card.redact(err.code) + " " + message);
    // Without a token, this code is taken to mean that another app is waiting for approval. The
    // counter is on the card, so it carries over to the next connection. The first kBusyRefusals
    // refusals lead to a retry after 10 s, the next one to card.stop.
    if (err.code == "bad_request" && !p.token_sent) {
      constexpr std::string_view kBusy = "Another app on this computer is waiting for approval in Pureplay";
      link_->close();
      ++card.busy_refusals;
      if (card.busy_refusals <= kBusyRefusals) {
        card.set("pairing", std::string(kBusy));
        return std::unexpected(Error::retry(std::string(kBusy), 10s));
      }
      return std::unexpected(card.stop(message.empty() ? kBusy : std::string_view(message)));
    }
    // The error is not returned yet. For kRefusalGrace the session waits for the game to close the
    // connection, because the close code tells more.
    p.refusal = err;
    p.answer_by = now + kRefusalGrace;
  }
  return Activity::Busy;
}

std::expected<Activity, Error> Session::subscribing(card::Card& card, Instant now, const Events& events) {
  auto outcome = read(card, now, events);
  const auto since = std::get<Subscribing>(phase_).since;
  if (std::holds_alternative<Nothing>(outcome)) {
    // Measured from the subscribe, so other messages do not extend the limit.
    if (now - since >= kSnapshotLimit) {
      log(events, Level::Info, "no snapshot after subscribe");
      link_->close();
      return std::unexpected(Error::failed("no snapshot after subscribe"));
    }
    return Activity::Idle;
  }
  if (auto* closed = std::get_if<ClosedFrame>(&outcome)) {
    return std::unexpected(card.lost(closed->code, unauthorised_, events));
  }
  auto& msg = std::get<Message>(outcome);
  if (const auto* event = std::get_if<protocol::Event>(&msg.incoming); event && event->name == "state.snapshot") {
    // The snapshot is the base for all later events. Events that arrive before it are ignored,
    // since there is nothing yet to apply them to.
    card.snapshot(*event, events);
    // Gaps are counted from the snapshot's own number, so what came before it is not reported as
    // missed.
    last_seq_ = event->seq;
    card.missed_events = 0;
    card.club_out.link(card.scopes, card.commands, events);
    card.linked = true;
    card.link_rows();
    phase_ = Following{};
    last_rx_ = now;
    log(events, Level::Info, "following the round");
  } else if (const auto* resp = std::get_if<protocol::Response>(&msg.incoming)) {
    if (!resp->id && !resp->ok) {
      if (unprompted(card, resp->error, events)) unauthorised_ = true;
    } else if (resp->id == "sub-1" && !resp->ok) {
      log(events, Level::Warn,
          "subscribe refused: " + card.redact(resp->error ? resp->error->debug_string() : std::string("None")));
      link_->close();
      return std::unexpected(Error::failed("subscribe refused"));
    }
  }
  return Activity::Busy;
}

std::expected<Activity, Error> Session::follow(card::Card& card, Instant now, const Events& events) {
  if (card.pending_club) {
    const auto club = *card.pending_club;
    // Taken out before it is acted on, so one choice is carried out once.
    card.pending_club.reset();
    card.club_actions(card.club_out.pick(club, card.model, now, events), *link_, std::nullopt, now, events);
  }
  card.sync(now, events);
  auto outcome = read(card, now, events);
  if (std::holds_alternative<Nothing>(outcome)) return common_end(card, now, events, false);
  if (auto* closed = std::get_if<ClosedFrame>(&outcome)) {
    return std::unexpected(card.lost(closed->code, unauthorised_, events));
  }
  auto& msg = std::get<Message>(outcome);
  if (const auto* resp = std::get_if<protocol::Response>(&msg.incoming)) {
    // Replies are sorted by id: none means an unprompted error, then comes the state request in
    // flight, and the rest is offered to club_out.
    if (!resp->id && !resp->ok) {
      if (unprompted(card, resp->error, events)) unauthorised_ = true;
    } else if (gets_.is_pending(resp->id)) {
      // A successful reply does not finish the request. That happens in answered, when the
      // snapshot itself arrives as an event.
      if (!resp->ok) {
        log(events, Level::Info, "state.get refused: " + card.redact(resp->error ? resp->error->code : std::string()));
        std::optional<std::chrono::nanoseconds> delay;
        if (resp->error && resp->error->retry_after_ms) delay = std::chrono::milliseconds(*resp->error->retry_after_ms);
        gets_.refused(now, delay);
      }
    } else if (auto actions = card.club_out.reply(*resp, card.model, now, events)) {
      card.club_actions(std::move(*actions), *link_, msg.text, now, events);
    }
  } else if (const auto* event = std::get_if<protocol::Event>(&msg.incoming)) {
    on_event(card, *event, msg.text, now, events);
    // Synced again at once, because the event may have changed the turn, club or distance.
    card.sync(now, events);
  }
  return common_end(card, now, events, true);
}

void Session::on_event(card::Card& card, const protocol::Event& event, const std::string& text, Instant now,
                       const Events& events) {
  if (event.seq && last_seq_) {
    const std::uint64_t seq = *event.seq, last = *last_seq_;
    // After event 10, number 13 means that 11 and 12 were missed. The event is still applied, and
    // the requested state repairs the rest.
    if (seq > last + 1) {
      ++card.missed_events;
      log(events, Level::Warn,
          "events " + std::to_string(last + 1) + ".." + std::to_string(seq - 1) + " missed, asking for the state");
      gets_.ask();
    } else if (seq < last) {
      log(events, Level::Info, "event seq " + std::to_string(seq) + " after " + std::to_string(last) + ", counting from it");
    }
  }
  if (event.seq) last_seq_ = event.seq;

  if (event.name == "state.snapshot") {
    // The order matters: answered looks for the wanted players in the model, which this call has
    // to fill first.
    card.snapshot(event, events);
    gets_.answered(event.request_id, card.model);
    card.club_out.readiness_changed(card.model.readiness);
    card.club_actions(card.club_out.drive(card.model, now, events), *link_, text, now, events);
    return;
  }
  // Called while the model still shows the state before the event. The actions wait in the list
  // until the event has been applied.
  auto actions = card.club_out.before_event(event, events);
  // Model::sync reads this flag to decide whose club counts, so it is brought up to date with the
  // event.
  card.model.hub_club_in_force = card.club_out.in_force();
  if (auto applied = card.model.apply_event(event, events); !applied) {
    // An unreadable event is logged and the session goes on with the model unchanged.
    log(events, Level::Warn, event.name + " not read: " + card.redact(applied.error().message));
  }
  card.shot_event(event, text, events);
  card.game_changes(events);
  if (event.name == "context.invalidated" || event.name == "match.started") {
    // The players known so far may no longer apply, so ids given up on earlier may be asked for
    // again, and the full state is requested.
    gets_.clear_not_brought();
    gets_.ask();
  } else {
    if (event.name == "player.joined") gets_.clear_not_brought();
    // Asked after the event was applied, so just players still unknown then lead to a request.
    if (auto unknown = card.model.unknown_player(event)) gets_.want_player(*unknown);
  }
  // Appended behind the actions from before_event, which are thus carried out first.
  for (auto& a : card.club_out.drive(card.model, now, events)) actions.push_back(std::move(a));
  card.club_actions(std::move(actions), *link_, text, now, events);
}

std::expected<Activity, Error> Session::common_end(card::Card& card, Instant now, const Events& events, bool busy) {
  card.club_actions(card.club_out.drive(card.model, now, events), *link_, std::nullopt, now, events);
  card.link_rows();
  // The result of sending is not examined. A request that never gets an answer comes back as timed
  // out after kGetTimeout and is then repeated with the usual waits.
  auto due = gets_.due(now);
  if (auto* timed_out = std::get_if<StateGets::TimedOut>(&due)) {
    log(events, Level::Warn, "no answer to state.get " + timed_out->id + ", asking again later");
  } else if (auto* send = std::get_if<StateGets::Send>(&due)) {
    (void)card.send(*link_, protocol::state_get(send->id), events);
  }
  const auto idle = now - *last_rx_;
  if (idle < kPingAfter) {
    // Silence is measured in multiples of kPingAfter. After one a first ping goes out, after two a
    // second, and after three the connection is given up. Any frame received in between starts the
    // count again.
    pings_ = 0;
  } else if (idle >= (pings_ + 1) * kPingAfter) {
    if (pings_ <= 1) {
      events.wire(RawDir::Tx, "ping", std::vector<std::uint8_t>{}, skelder::utc_ms(), false);
      if (auto pinged = link_->ping(); !pinged) {
        const std::string err = card.redact(pinged.error().message());
        log(events, Level::Info, "ping failed: " + err);
        return std::unexpected(Error::failed("ping failed: " + err));
      }
      ++pings_;
    } else {
      log(events, Level::Info,
          "nothing from Pureplay for " + util::duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(idle)) +
              ", " + std::to_string(pings_) + " pings unanswered");
      link_->close();
      return std::unexpected(Error::failed("no answer to pings"));
    }
  }
  return busy ? Activity::Busy : Activity::Idle;
}

// --- Driver ------------------------------------------------------------------------------

std::expected<Accessory, skelder::config::ConfigError> Accessory::make(const Config& config) {
  auto addr = config.addr();
  // A bad address is reported here, before there is a card or a connection.
  if (!addr) return std::unexpected(std::move(addr.error()));
  return Accessory(config, std::make_shared<card::Shared>(config, *addr));
}

skelder::net::SocketAddr Accessory::addr() const {
  // make has already refused a config whose address cannot be read; the fallback lets this
  // function do without an error result.
  if (auto a = config_.addr()) return *a;
  return skelder::net::SocketAddr::loopback_v4(9770);
}

std::expected<skelder::driver::Connected<Session>, Error> Accessory::connect(skelder::driver::ConnectCtx& ctx) {
  Events& events = ctx.events();
  events.phase("connecting");
  {
    std::lock_guard lock(card_->mutex);
    card_->card.restore(events);
  }
  const auto wait_for = wait_for_;
  const bool resume = resume_after_wait_;
  // The wait set by retry_delay is used up here, so a later attempt does not wait again.
  wait_for_.reset();
  if (wait_for) {
    const auto deadline = ctx.now() + *wait_for;
    while (ctx.now() < deadline) {
      const auto left = deadline - ctx.now();
      const auto secs = Session::secs_left(deadline, ctx.now());
      {
        std::lock_guard lock(card_->mutex);
        const std::uint64_t minutes = secs / 60, rest = secs % 60;
        // Shown as minutes and two-digit seconds: 65 s gives "1:05".
        card_->card.set("pairing", "Pureplay asks to wait (" + std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") +
                                       std::to_string(rest) + ")");
        card_->card.show(events);
      }
      // Waits in slices of at most 100 ms and outside the lock, so the countdown stays current, a
      // stop is noticed quickly and others can reach the card.
      if (!ctx.wait(std::min<std::chrono::nanoseconds>(left, 100ms))) return std::unexpected(Error::of(Kind::Stopped));
    }
    // After this kind of wait the user has to reconnect, so no connection is opened.
    if (!resume) {
      std::lock_guard lock(card_->mutex);
      card_->card.set("pairing", std::string(card::kPressReconnect));
      card_->card.show(events);
      return std::unexpected(Error::of(Kind::NeedsReconnect));
    }
  }
  {
    std::lock_guard lock(card_->mutex);
    // Without a token the game would ask for approval, so pairing starts only if auto_repair
    // allows it.
    if (!card_->card.token() && !card_->card.auto_repair) return std::unexpected(Error::of(Kind::NeedsReconnect));
  }
  const auto address = addr();
  auto stream = ctx.connect_tcp(address, kConnectLimit);
  if (!stream) {
    if (stream.error().is_stopped()) return std::unexpected(Error::of(Kind::Stopped));
    return std::unexpected(Error::failed("no connection to " + address.to_string() + ": " + stream.error().to_string()));
  }
  if (auto r = stream->set_nodelay(true); !r) return std::unexpected(Error::failed("connection lost: " + r.error().message()));
  // Bounds each read from the socket, so that a silent game cannot keep the loop from reaching ctx
  // again. The next call does the same for writes.
  if (auto r = set_timeout(stream->fd(), SO_RCVTIMEO, kReadTimeout); !r) {
    return std::unexpected(Error::failed("connection lost: " + r.error().message()));
  }
  if (auto r = set_timeout(stream->fd(), SO_SNDTIMEO, kWriteTimeout); !r) {
    return std::unexpected(Error::failed("connection lost: " + r.error().message()));
  }
  auto ws = link::WsLink::open(std::move(*stream), address, kOpenLimit, ctx);
  if (!ws) {
    if (ws.error().kind == link::OpenError::Kind::Stopped) return std::unexpected(Error::of(Kind::Stopped));
    return std::unexpected(Error::failed(ws.error().to_string()));
  }
  if (events.enabled(Level::Info)) events.log(Level::Info, "connected to " + address.to_string());
  Session session(link::erase(std::move(*ws)), address, card_);
  events.phase("handshaking");
  for (;;) {
    const Instant now = ctx.now();
    std::expected<Activity, Error> r;
    {
      std::lock_guard lock(card_->mutex);
      // Does the same as Session::step, including end_link on error and show in each case; keep
      // the two alike.
      r = session.step_with(card_->card, now, events);
      if (!r) card_->card.end_link(events);
      card_->card.show(events);
    }
    if (!r) return std::unexpected(std::move(r.error()));
    // Connected is reported only once the first snapshot has been taken in, when the identity
    // includes the game's version if it gave one.
    if (session.following()) {
      events.phase("measuring");
      DeviceIdentity id = session.device_identity();
      return skelder::driver::Connected<Session>{std::move(id), std::move(session)};
    }
    // Pauses just when nothing was received. After a frame the loop goes on at once, as more may
    // be waiting.
    const auto go = *r == Activity::Idle ? ctx.wait(5ms) : ctx.tick();
    if (!go) return std::unexpected(Error::of(Kind::Stopped));
  }
}

std::optional<std::chrono::nanoseconds> Accessory::retry_delay(const skelder::driver::RetryInfo<Error>& info,
                                                               skelder::driver::util::Backoff&, Events& events) {
  std::lock_guard lock(card_->mutex);
  card::Card& card = card_->card;
  if (info.uptime) {
    card.shown = skelder::driver::events::DeviceStatus::not_armed();
    // A connection that lasted 30 s counts as good, so the next failure starts again at 1 s and
    // not at the grown wait.
    if (*info.uptime >= 30s) backoff_ = 1s;
  }
  std::optional<std::chrono::nanoseconds> delay;
  switch (info.error.kind) {
    case Kind::Failed:
      card.set("pairing", "");
      // Falls through to share the backoff; TooManyApps enters below and so keeps its text on the
      // card.
      [[fallthrough]];
    case Kind::TooManyApps:
      delay = backoff_;
      // Doubles after use, up to the limit: 1, 2, 4, 8, 16, 30 and then 30 seconds.
      backoff_ = std::min<std::chrono::nanoseconds>(backoff_ * 2, 30s);
      break;
    case Kind::Retry: delay = info.error.delay; break;
    case Kind::Wait:
      wait_for_ = info.error.delay;
      resume_after_wait_ = info.error.go_on;
      // No delay here, because connect itself waits and shows the countdown.
      delay = std::chrono::nanoseconds(0);
      break;
    case Kind::PairingInvalid:
    case Kind::Stopped: delay = std::chrono::nanoseconds(0); break;
    // Leaves delay empty, which gives the caller no time for a next attempt.
    case Kind::NeedsReconnect: break;
  }
  card.show(events);
  if (delay && events.enabled(Level::Info)) events.log(Level::Info, "next attempt in " + util::duration_text(*delay));
  return delay;
}

}  // namespace brivane::pureplay::accessory::session
