/*
 * Keeps the pairing with Pureplay and turns what arrives over the accessory link into bus messages
 * and status rows. Refusals and lost links are mapped to an Error whose kind says whether to wait,
 * pair again or stop, and the saved token is dropped on the way where it is dead. Snapshots update
 * the model, whose changes go out on the bus, and sync turns the model's wish into a
 * golfer.select. A launched event is given a shot key, kept under Pureplay's shot id so that the
 * later completed event can name the same shot in its stroke. Rows are only collected by set; they
 * reach the status when show runs.
 */
#include "pureplay/accessory/card.hpp"

#include <algorithm>

#include "skelder/rand.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::pureplay::accessory::card {

using namespace std::chrono_literals;
namespace kinds = skelder::kinds;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::Level;
using skelder::message::SkpBody;

namespace {

void log(const Events& events, Level level, std::string text) {
  if (events.enabled(level)) events.log(level, std::move(text));
}

void emit(const Events& events, SkpBody body) { events.emit(DeviceEvent::Bus{std::move(body)}); }

// Text for log lines: 3 gives "Some(3)", an absent value "None".
std::string some(const std::optional<std::uint32_t>& v) { return v ? "Some(" + std::to_string(*v) + ")" : "None"; }

}  // namespace

// A token file named in the settings gets a store of its own; without one the shared store is
// used. The hub id is the prefix of the select refs made in sync.
Card::Card(const Config& config, const skelder::net::SocketAddr& address)
    : token_key(token::key(address)),
      hub_id(token::uuid_simple()),
      store(config.token_file ? std::make_shared<token::TokenStore>(*config.token_file) : token::TokenStore::shared()) {}

// --- Pairing -------------------------------------------------------------------------

std::optional<std::string> Card::token() {
  // The store is asked first. The token in memory counts only while save_error is set, so a
  // pairing that could not be saved still works until this card goes away.
  if (auto saved = store->get(token_key)) return saved;
  if (save_error) return current_token;
  return std::nullopt;
}

void Card::learn(std::string_view t) {
  // The list feeds redact, so a token has to be learned before any text that may hold it is
  // logged. Empty and repeated tokens are skipped.
  if (t.empty() || std::ranges::find(known_tokens, t) != known_tokens.end()) return;
  known_tokens.emplace_back(t);
}

std::string Card::redact(std::string_view text) const { return token::redact(text, known_tokens); }

// Returns true when the send failed. The wire record carries the redacted text while the link gets
// the real one, and it is written first, so a failed send is recorded too.
bool Card::send(link::AnyLink& link, std::string_view text, const Events& events) {
  const std::string shown_text = redact(text);
  events.wire(skelder::types::RawDir::Tx, "text", std::vector<std::uint8_t>(shown_text.begin(), shown_text.end()),
              skelder::utc_ms(), false);
  if (auto r = link.send(text); !r) {
    log(events, Level::Info, "send failed: " + redact(r.error().message()));
    return true;
  }
  return false;
}

// `offered` is the token that was presented, none when the pairing was asked for anew. In that
// second case auto_repair goes off, so if the new token is turned down as well, dead_token ends in
// NeedsReconnect instead of pairing over and over.
void Card::keep_pairing(const protocol::Paired& answer, const std::optional<std::string>& offered, const Events& events) {
  if (!offered) auto_repair = false;
  busy_refusals = 0;
  set("pairing", "");
  if (answer.token && !answer.token->empty()) {
    learn(*answer.token);
    current_token = answer.token;
    // A token equal to the one offered is not written again.
    if (!offered || *offered != *answer.token) {
      if (auto saved = store->save(token_key, *answer.token, answer.client_id.value_or("")); !saved) {
        const std::string err = redact(saved.error().message);
        log(events, Level::Warn, "couldn't save the pairing: " + err);
        set("error", "Couldn't save the Pureplay pairing: " + err);
        // Besides keeping the text, this makes token() fall back on current_token.
        save_error = "Couldn't save the Pureplay pairing: " + err;
      } else {
        save_error.reset();
        set("error", "");
        log(events, Level::Info, "paired, saved in " + store->path().string());
      }
    }
  }
  scopes = answer.scopes;
  log(events, Level::Info, redact("paired with scopes " + skelder::textfmt::join(scopes, ", ")));
}

// The server's own delay wins: retry_after_ms of 5000 waits 5 s, and without one the wait is 120
// s. wait_once is read and then cleared, so it applies to a single wait.
Error Card::wait(const std::optional<protocol::ResponseError>& error) {
  const std::chrono::nanoseconds delay = error && error->retry_after_ms
                                             ? std::chrono::nanoseconds(std::chrono::milliseconds(*error->retry_after_ms))
                                             : std::chrono::nanoseconds(120s);
  const bool go_on = wait_once;
  wait_once = false;
  return Error::wait(delay, go_on);
}

// A close code decides first and the error's code only refines it: 4403 with "forbidden_scope"
// shows the hint about the setting, 4403 with anything else shows the plain refusal. Without a
// close code the error's code decides alone, and an unknown one is an ordinary failure.
Error Card::refused(std::optional<std::uint16_t> code, const std::optional<protocol::ResponseError>& error,
                    bool token_offered, const Events& events) {
  const std::string err = error ? error->code : std::string();
  constexpr std::string_view kAskAboutApps = "Turn on Ask about new apps in Pureplay's Settings > Accessories";
  constexpr std::string_view kTurnedDown = "Pureplay turned the request down";
  if (code) {
    switch (*code) {
      case 4401: return dead_token(token_offered, events);
      case 4403: return stop(err == "forbidden_scope" ? kAskAboutApps : kTurnedDown);
      case 4408: return stop("The request timed out in Pureplay");
      case 4429:
        if (err == "rate_limited") return wait(error);
        set("pairing", std::string(kTooManyApps));
        return Error::of(Error::Kind::TooManyApps);
      default: return Error::failed("pair refused");
    }
  }
  if (err == "forbidden_scope") return stop(kAskAboutApps);
  // With no token offered there is no pairing to give up, so this stops without touching the
  // store.
  if (err == "unauthorised") return token_offered ? dead_token(true, events) : stop(kTurnedDown);
  if (err == "rate_limited") return wait(error);
  return Error::failed("pair refused");
}

// The token is forgotten in either case. PairingInvalid, which leaves room for a fresh pairing,
// needs both the caller's consent and auto_repair; otherwise the row tells the user and the card
// waits for a reconnect. auto_repair stays on in the first case and is cleared by keep_pairing
// once the fresh pairing succeeds.
Error Card::dead_token(bool fresh_allowed, const Events& events) {
  forget_token(events);
  if (fresh_allowed && auto_repair) {
    log(events, Level::Info, "the saved pairing is no longer valid");
    return Error::of(Error::Kind::PairingInvalid);
  }
  auto_repair = false;
  set("pairing", std::string(kRemovedRow));
  return Error::of(Error::Kind::NeedsReconnect);
}

void Card::forget_token(const Events& events) {
  current_token.reset();
  // The result is an error, or whether there was an entry to delete; with nothing deleted, nothing
  // is logged.
  auto r = store->forget(token_key);
  if (!r) {
    log(events, Level::Warn, "couldn't delete the saved pairing: " + redact(r.error().message));
  } else if (*r) {
    log(events, Level::Info, "saved pairing deleted");
  }
}

// Unlike dead_token, this leaves no way to an automatic pairing, whatever auto_repair was: a
// removal on Pureplay's side holds until the user reconnects.
Error Card::removed(const Events& events) {
  log(events, Level::Info, "removed in Pureplay");
  forget_token(events);
  auto_repair = false;
  set("pairing", std::string(kRemovedRow));
  return Error::of(Error::Kind::NeedsReconnect);
}

Error Card::lost(std::optional<std::uint16_t> code, bool unprompted, const Events& events) {
  if (code) {
    if (*code == 4401) return removed(events);
    // A close brings no error body here, so 4403 reads as turned down and 4429 as too many apps.
    // 4401 was taken above as a removal.
    if (*code == 4403 || *code == 4408 || *code == 4429) return refused(code, std::nullopt, true, events);
    return Error::failed("connection lost");
  }
  // With no close code, an end that nothing on this side prompted is taken as a removal, which
  // deletes the saved token; any other is a plain lost connection.
  if (unprompted) {
    log(events, Level::Info, "removed in Pureplay (no close frame)");
    return removed(events);
  }
  return Error::failed("connection lost");
}

// Ends automatic pairing but keeps the saved token, unlike dead_token and removed.
Error Card::stop(std::string_view text) {
  auto_repair = false;
  set("pairing", std::string(text));
  return Error::of(Error::Kind::NeedsReconnect);
}

// --- Rows and status ---------------------------------------------------------------

void Card::set(std::string_view key, std::string value) {
  // An empty value removes the row, so callers clear a row by setting it to "".
  if (value.empty()) {
    rows.erase(std::string(key));
  } else {
    rows.insert_or_assign(std::string(key), std::move(value));
  }
}

// Rebuilds the rows that depend on the link from the model. Values that are missing become empty
// and so drop their row, which keeps nothing stale from an earlier player.
void Card::link_rows() {
  const model::PlayerState* p = model.active_local();
  set("name", p && p->name ? *p->name : std::string());
  std::string club;
  // The club id first; the game's ids are usually not club names, so the
  // club's own name stands in when the id names no club.
  std::optional<skelder::types::Club> held;
  if (p && p->club_id) held = protocol::club(*p->club_id);
  if (p && !held && p->club) held = protocol::club(*p->club);
  if (held) club = std::string(skelder::json::to_text(*held));
  set("club", club);
  const auto hand = p ? game::handed(p->handedness) : std::nullopt;
  set("handed", hand ? std::string(skelder::json::to_text(*hand)) : std::string());
  set("hole", model.hole_text().value_or(""));
  set("blockers", model.readiness ? protocol::blockers_text(*model.readiness) : std::string());
  set("club_out", std::string(club_out::to_text(club_out.state(model))));
  set("missed_events", missed_events ? std::to_string(missed_events) : std::string());
  set("pureplay", pureplay_version.value_or(""));
}

void Card::show(const Events& events) {
  DeviceStatus st;
  if (linked && model.readiness) {
    if (!model.readiness->ready) {
      // Not ready without a stated reason still has to block, so not_armed stands in for an empty
      // list. The same blocker is used while there is no link or no readiness yet.
      st.blockers = model.readiness->blockers.empty() ? std::vector<std::string>{std::string(skelder::driver::events::kNotArmed)}
                                                      : model.readiness->blockers;
    }
  } else {
    st.blockers = {std::string(skelder::driver::events::kNotArmed)};
  }
  st.telemetry = rows;
  // An unchanged status is not sent again. The copy in `shown` is taken before the move below, as
  // later calls compare with it and restore sends it.
  if (st == shown) return;
  shown = st;
  events.status(std::move(st));
}

void Card::restore(const Events& events) {
  if (!shown.telemetry.empty()) events.status(shown);
}

// Takes back what was published on the bus and drops the rows that only make sense with a link.
// "pairing" and "error" are left out of the list on purpose of their use: they must outlast the
// link to tell the user why it ended.
void Card::end_link(const Events& events) {
  for (auto& body : published.clear()) emit(events, std::move(body));
  for (const char* key : {"name", "club", "handed", "hole", "blockers", "club_out", "missed_events", "pureplay"}) {
    rows.erase(key);
  }
  model.forget_held();
  club_out.clear(events);
  model.hub_club_in_force = false;
  linked = false;
  pending_club.reset();
}

// --- Bus traffic ----------------------------------------------------------------------

void Card::bus(const skelder::message::SkpMessage& message, Instant now, const Events& events) {
  const SkpBody& body = message.body;
  if (body.is<kinds::BusSync>()) {
    // A sync request is answered with everything currently published, not just the changes.
    for (auto& b : published.all()) emit(events, std::move(b));
  } else if (const auto* reply = body.get_if<kinds::BusReply>()) {
    if (reply->command == "golfer.select") model.select_answered(reply->ref, reply->ok);
  } else if (const auto* turn = body.get_if<kinds::GolferTurn>()) {
    model.brivane_holds(*turn);
  } else if (const auto* select = body.get_if<kinds::GolferSelect>()) {
    // A club selected on the bus matters only while linked. It is noted in the model under its ref
    // with no wish of the card's own, and kept as the pending club.
    if (select->club.is_set() && linked) {
      model.select_sent(select->ref, std::nullopt, now);
      pending_club = select->club.value();
    }
  } else if (const auto* aim = body.get_if<kinds::GameAim>()) {
    // Answered with a refusal that carries the sender's ref, so the sender can match it to its
    // command.
    log(events, Level::Info, "game.aim from " + message.from + ", unsupported");
    kinds::BusReply r;
    r.to = message.from;
    r.command = "game.aim";
    r.ref = aim->ref;
    r.ok = false;
    r.error = kinds::ReplyError::Unsupported;
    emit(events, SkpBody(std::move(r)));
  }
}

void Card::game_changes(const Events& events) {
  for (auto& b : published.changes(model)) emit(events, std::move(b));
}

void Card::snapshot(const protocol::Event& event, const Events& events) {
  auto snap = protocol::payload<protocol::Snapshot>(event);
  if (!snap) {
    log(events, Level::Warn, "snapshot not read: " + redact(snap.error().message));
    return;
  }
  // Set before the snapshot is applied, so the model takes it in with the current value. A
  // snapshot that could not be read has left the model as it was.
  model.hub_club_in_force = club_out.in_force();
  model.apply_snapshot(*snap);
  game_changes(events);
}

void Card::sync(Instant now, const Events& events) {
  auto want = model.sync(now, events);
  if (!want) return;
  ++select_seq;
  // The counter makes each ref distinct within this hub id: the first ends in "-1", the next in
  // "-2".
  std::string ref = hub_id + "-" + std::to_string(select_seq);
  auto select = want->select(ref);
  if (events.enabled(Level::Info)) {
    std::string line = "golfer " + want->golfer.text() + ", club ";
    line += want->club ? std::string(skelder::json::to_text(*want->club)) : std::string("none");
    line += want->unmapped ? " (unmapped)" : "";
    line += ", hand ";
    line += want->hand ? std::string(skelder::json::to_text(*want->hand)) : std::string("none");
    line += ", mode ";
    line += skelder::json::to_text(want->mode);
    line += " from Pureplay";
    events.log(Level::Info, line);
  }
  // Noted before the select is emitted, so the model already knows the ref when the bus.reply
  // comes. The body was built above because the wish is moved away here.
  model.select_sent(std::move(ref), std::move(want), now);
  emit(events, SkpBody(std::move(select)));
}

void Card::club_actions(club_out::Actions actions, link::AnyLink& link, const std::optional<std::string>& text,
                        Instant now, const Events& events) {
  for (auto& a : actions) {
    if (auto* s = std::get_if<club_out::Send>(&a)) {
      (void)send(link, s->text, events);
    } else {
      if (text) log(events, Level::Debug, "pick ended by " + *text);
      log(events, Level::Info, "Pureplay's club stays");
    }
  }
  // The actions may follow a change in who decides the club, so the flag is refreshed before sync
  // works out the next select.
  model.hub_club_in_force = club_out.in_force();
  sync(now, events);
}

void Card::shot_event(const protocol::Event& event, std::string_view text, const Events& events) {
  const std::string& name = event.name;
  if (name != "shot.launched" && name != "shot.completed" && name != "shot.cancelled") return;
  const auto not_read = [&](const protocol::ParseError& e) {
    log(events, Level::Warn, name + " not read: " + redact(e.message));
  };
  if (name == "shot.launched") {
    auto r = protocol::payload<protocol::ShotLaunched>(event);
    if (!r) return not_read(r.error());
    const std::string id = r->shot_id.value_or("");
    auto launch = shots::launch(*r);
    // Remembered before the check for a local player, so the launch is at hand for a stroke even
    // when the shot itself is not taken.
    if (launch && !id.empty()) flown.insert(id, *launch);
    if (!r->player_id || !model.is_local(*r->player_id)) {
      log(events, Level::Info, "shot " + id + " of a player at another machine, not taken");
      return;
    }
    // A repeated event with a known id must not become a second shot. Shots without an id can't be
    // recognised and skip this check.
    if (!id.empty()) {
      if (auto held = shots.get(id)) {
        log(events, Level::Info,
            "shot " + id + " again, already shot #" + std::to_string(held->shot_number) + " (" + held->shot_id + "); not taken");
        return;
      }
    }
    if (!launch) {
      log(events, Level::Warn, "shot " + id + " has no ball speed, not taken");
      return;
    }
    // The key is drawn only after every check, so a shot that is not taken uses up no shot number.
    auto key = shot_ids.next_key();
    log(events, Level::Info,
        "shot " + id + " of player " + std::to_string(*r->player_id) + " reported as shot #" + std::to_string(key.shot_number));
    log(events, Level::Debug, "shot from " + std::string(text));
    // The launch is all this event reports, so the shot is triggered, filled and finished in one
    // go under the same key.
    events.shot_trigger(key, std::nullopt);
    events.launch(key, *launch);
    events.shot_finished(key);
    if (!id.empty()) shots.insert(id, std::move(key));
    return;
  }
  if (name == "shot.cancelled") {
    auto r = protocol::payload<protocol::ShotCancelled>(event);
    if (!r) return not_read(r.error());
    // Other reasons for a cancel have no effect. The id is remembered in `discarded` because a
    // completed event may still follow, and that one must give no stroke.
    if (r->reason == "discarded" && r->shot_id) {
      discarded.insert(*r->shot_id);
      shots.remove(*r->shot_id);
      log(events, Level::Info, "Pureplay discarded shot " + *r->shot_id);
      log(events, Level::Debug, "discard " + std::string(text));
    }
    return;
  }
  auto r = protocol::payload<protocol::ShotCompleted>(event);
  if (!r) return not_read(r.error());
  const std::string id = r->shot_id.value_or("");
  if (discarded.contains(id)) {
    log(events, Level::Info, "shot " + id + " was discarded; no stroke");
    return;
  }
  std::optional<skelder::types::GolferId> golfer;
  // Strokes are credited to a golfer, so a player the card does not hold ends here.
  if (r->player_id) golfer = model.golfer(*r->player_id);
  if (!golfer) {
    log(events, Level::Info, "the card does not hold the player of shot " + id + "; no stroke");
    return;
  }
  // The key may be absent, for instance when the launch had no ball speed; the stroke is then
  // built without a hub shot id.
  const auto key = shots.get(id);
  const auto stroke = shots::stroke(*r, key ? std::optional<std::string>(key->shot_id) : std::nullopt, *golfer,
                                    flown.get(id), model.replaces(id));
  const std::string outcome = r->outcome.value_or("(no outcome)");
  if (!stroke) {
    log(events, Level::Warn,
        "shot " + id + " ended " + outcome + " at hole " + some(r->hole_number) + ", stroke " + some(r->stroke_number) +
            "; no stroke");
    return;
  }
  log(events, Level::Info, "shot " + id + " ended " + outcome + (stroke->shot_id ? ", shot " + *stroke->shot_id : ""));
  log(events, Level::Debug, "stroke from " + std::string(text));
  emit(events, SkpBody(*stroke));
}

}  // namespace brivane::pureplay::accessory::card
