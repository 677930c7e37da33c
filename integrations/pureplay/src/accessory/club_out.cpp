/*
 * Turns a club picked here into club.set, club.next or club.prev requests to Pureplay and follows
 * them to an answer. pick stores one waiting request in pick_; drive checks it against the model
 * and, once Pureplay is ready, moves it into flight_; reply then ends it, steps on or queues a
 * retry. Turn events advance epoch_, which makes requests from an earlier turn stale. After a
 * success wanted_ remembers the club, so one automatic change by Pureplay can be answered with one
 * resend. Waits and timeouts move on only when drive is called again.
 */
#include "pureplay/accessory/club_out.hpp"

#include <algorithm>

#include "pureplay/accessory/util.hpp"

namespace brivane::pureplay::accessory::club_out {

using namespace std::chrono_literals;
using skelder::driver::events::Level;

namespace {

constexpr auto kNoReply = 5s;
constexpr auto kNotReadyRetry = 1s;
constexpr auto kRateDefault = 100ms;
// Counts retries, not sends: tries runs 0, 1, 2, 3, so the fourth not_ready answer in a row drops
// the pick.
constexpr std::uint32_t kNotReadyTries = 3;

std::string club_text(Club c) { return std::string(skelder::json::to_text(c)); }

bool has(const std::vector<std::string>& list, std::string_view text) { return std::ranges::find(list, text) != list.end(); }

// Used for scopes and command names, where case may differ; blockers go through the exact match in
// has.
bool has_ci(const std::vector<std::string>& list, std::string_view text) {
  return std::ranges::any_of(list, [&](const std::string& s) { return protocol::ascii_iequal(s, text); });
}

bool controls_disabled(const std::optional<protocol::Readiness>& r) { return r && has(r->blockers, "controls_disabled"); }

std::optional<Club> club_of(const std::optional<std::string>& name) {
  return name ? protocol::club(*name) : std::nullopt;
}

void append(Actions& to, Actions more) {
  for (auto& a : more) to.push_back(std::move(a));
}

}  // namespace

std::string_view to_text(State s) {
  switch (s) {
    case State::On: return "on";
    case State::ReadOnly: return "read only";
    case State::Off: return "off in Pureplay";
    case State::NotSupported: return "not supported";
  }
  return "not supported";
}

void ClubOut::info(const Events& events, const std::string& text) const {
  if (events.enabled(Level::Info)) events.log(Level::Info, name_ + ": " + text);
}

bool ClubOut::offers(std::string_view command) const {
  if (command == "club.set") return club_set_;
  if (command == "club.next") return club_next_;
  if (command == "club.prev") return club_prev_;
  return false;
}

// Ids decide when both sides have one, and names are compared only otherwise. With nothing to
// compare the result is false, which reply reads as "the club moved".
bool ClubOut::same_club(const std::optional<std::string>& id_a, const std::optional<std::string>& name_a,
                        const std::optional<std::string>& id_b, const std::optional<std::string>& name_b) {
  if (id_a && id_b) return *id_a == *id_b;
  if (name_a && name_b) return protocol::ascii_iequal(*name_a, *name_b);
  return false;
}

void ClubOut::link(const std::vector<std::string>& scopes, const std::vector<std::string>& commands,
                   const Events& events) {
  // Has to come first, because clear also resets the four flags set below.
  clear(events);
  control_ = has_ci(scopes, "control");
  club_set_ = has_ci(commands, "club.set");
  club_next_ = has_ci(commands, "club.next");
  club_prev_ = has_ci(commands, "club.prev");
  off_ = false;
}

// Returns no Ended, only a log line. seq_ and epoch_ keep counting, so request ids are not reused
// after the next link.
void ClubOut::clear(const Events& events) {
  if (pick_ || flight_) info(events, "club pick dropped with the connection");
  pick_.reset();
  flight_.reset();
  wanted_.reset();
  control_ = club_set_ = club_next_ = club_prev_ = false;
}

// The first matching reason wins: missing commands hide a missing scope, and that hides a
// switched-off control. An unknown turn or player still counts as On, leaving the final decision
// to drive.
State ClubOut::state(const model::Model& m) const {
  if (!club_set_ && !club_next_ && !club_prev_) return State::NotSupported;
  if (!control_) return State::ReadOnly;
  if (off_ || controls_disabled(m.readiness)) return State::Off;
  if (!m.turn) return State::On;
  const auto* p = m.player(*m.turn);
  if (p == nullptr) return State::On;
  if (p->is_local && (!p->bag || p->bag->empty())) return State::NotSupported;
  return State::On;
}

Actions ClubOut::pick(Club club, const model::Model& m, Instant now, const Events& events) {
  // An earlier pick and wanted_ stay as they are here, and no Ended is returned, unlike the branch
  // for a state other than On.
  if (!m.active_local_id()) {
    info(events, "club " + club_text(club) + " picked while nobody here is up; not sent");
    return {};
  }
  wanted_.reset();
  const State st = state(m);
  if (st != State::On) {
    info(events, "club " + club_text(club) + " picked, club out " + std::string(to_text(st)) + "; Pureplay's club stays");
    pick_.reset();
    return {Ended{}};
  }
  // Counts on m.turn being set whenever active_local_id has a value.
  const PlayerId up = *m.turn;
  info(events, "club " + club_text(club) + " picked for player " + std::to_string(up));
  // Overwrites a pick that is still waiting, so the latest one wins. A request in flight is left
  // alone, and drive holds the new pick back until that one is over.
  pick_ = Pick{std::nullopt, std::nullopt, up, epoch_, 0, false, false, club};
  return drive(m, now, events);
}

// Needs pick_ to be set. It resets pick_, so the reference p held by drive is dead afterwards and
// drive must return straight away.
Actions ClubOut::refuse(std::string_view reason, const Events& events) {
  info(events, "club " + club_text(pick_->club) + " not sent: " + std::string(reason));
  pick_.reset();
  return {Ended{}};
}

// Moves the one request slot forward. An empty result means nothing to do yet, and the pick, if
// there is one, stays for the next call; Ended means a request is over; Send carries the text to
// transmit.
Actions ClubOut::drive(const model::Model& m, Instant now, const Events& events) {
  if (flight_) {
    // A waiting pick_ survives the timeout and is looked at on the next call. A late answer finds
    // no flight_, so reply returns nullopt for it.
    if (now - flight_->sent_at >= kNoReply) {
      if (events.enabled(Level::Warn)) {
        events.log(Level::Warn, name_ + ": no reply to " + flight_->request_id + "; club pick dropped");
      }
      flight_.reset();
      return {Ended{}};
    }
    return {};
  }
  if (!pick_) return {};
  const Pick& p = *pick_;
  // These checks stand before the wait times, so a pick that has become pointless ends at once
  // instead of sitting out its delay.
  if (m.active_local_id() != p.player) return refuse("the player is no longer up", events);
  if ((!club_set_ && !club_next_ && !club_prev_) || !control_ || off_) return refuse("club out is off", events);
  if (controls_disabled(m.readiness)) return refuse("club out is off", events);
  const auto* player = m.player(p.player);
  if (player != nullptr && (!player->bag || player->bag->empty())) return refuse("club out is off", events);
  if ((p.retry_at && *p.retry_at > now) || (p.wait_until && *p.wait_until > now)) return {};
  if (player == nullptr) return refuse("Pureplay does not know the player", events);
  const auto& bag = *player->bag;
  // bag.size() stands for "not found". If the bag holds two clubs of the wanted type, the first
  // entry is used.
  std::size_t wanted_index = bag.size();
  for (std::size_t i = 0; i < bag.size(); ++i) {
    if (club_of(bag[i].type) == p.club) {
      wanted_index = i;
      break;
    }
  }
  if (wanted_index == bag.size()) return refuse("not in the player's bag", events);
  const auto current = club_of(player->club);

  std::string command;
  std::optional<std::string> club_id;
  std::optional<Steps> steps;
  if (club_set_) {
    command = "club.set";
    club_id = bag[wanted_index].club_id;
  } else {
    std::optional<std::size_t> current_index;
    if (player->club_id) {
      for (std::size_t i = 0; i < bag.size() && !current_index; ++i) {
        if (bag[i].club_id == player->club_id) current_index = i;
      }
    }
    // Falls back to the club type when the player's club id is unknown or not in the bag.
    if (!current_index && current) {
      for (std::size_t i = 0; i < bag.size() && !current_index; ++i) {
        if (club_of(bag[i].type) == current) current_index = i;
      }
    }
    // Direction follows bag order: holding index 5 and wanting index 2 asks for club.prev, wanting
    // index 8 asks for club.next. An unknown current club counts as "forward", and if only one
    // direction is offered, that one is used.
    const bool before = current_index && wanted_index < *current_index;
    if (before) {
      command = club_prev_ ? "club.prev" : "club.next";
    } else {
      command = club_next_ ? "club.next" : "club.prev";
    }
    // The limit is the bag size, so a bag of 14 allows at most 14 step requests in one run.
    steps = Steps{player->club_id, player->club, 0, bag.size(), command == "club.prev", false};
  }
  const auto& r = m.readiness;
  // Not a refusal: the pick keeps waiting until readiness names this player.
  if (!r || !r->ready || !r->player_id || *r->player_id != p.player) return {};
  if (!has_ci(r->allowed_commands, command)) return refuse("Pureplay does not take club changes here", events);
  if (current == p.club) {
    info(events, "Pureplay holds a " + club_text(p.club) + " already");
    pick_.reset();
    return {Ended{}};
  }
  if (command == "club.set" && !club_id) return refuse("its bag entry has no id", events);
  // Copied because p refers into pick_, which the next line empties.
  const Pick asked = p;
  pick_.reset();
  return {Send{send(asked, command, command == "club.set" ? club_id : std::nullopt, std::move(steps), m, now)}};
}

// Fills flight_, so the caller must have made sure that it is empty. The shot id is kept because
// auto_change later compares it with the shot of Pureplay's own club change.
std::string ClubOut::send(const Pick& asked, std::string_view command, std::optional<std::string> club_id,
                          std::optional<Steps> steps, const model::Model& m, Instant now) {
  ++seq_;
  std::string id = "c-" + std::to_string(seq_);
  std::string text = protocol::command(id, command, asked.player, club_id);
  Flight f;
  f.request_id = std::move(id);
  if (m.readiness) f.shot_id = m.readiness->shot_id;
  f.steps = std::move(steps);
  f.sent_at = now;
  f.asked = asked;
  flight_ = std::move(f);
  return text;
}

// Reports the finished request before trying a pick that was waiting behind it, so Ended precedes
// any Send.
Actions ClubOut::end_and_drive(const model::Model& m, Instant now, const Events& events) {
  Actions out{Ended{}};
  append(out, drive(m, now, events));
  return out;
}

std::optional<Actions> ClubOut::reply(const protocol::Response& response, model::Model& m, Instant now,
                                      const Events& events) {
  // nullopt tells the caller that the response does not belong to this object's request.
  if (!response.id || !flight_ || *response.id != flight_->request_id) return std::nullopt;
  // Emptied before anything else, since drive sends nothing while flight_ is set and send fills it
  // again.
  Flight f = std::move(*flight_);
  flight_.reset();
  const bool stale = f.asked.epoch != epoch_;
  const std::string club = club_text(f.asked.club);

  if (response.ok) {
    std::optional<Club> reached;
    PlayerId player = f.asked.player;
    Reply r;
    if (auto read = protocol::data_as<Reply>(response.data)) {
      r = std::move(*read);
      if (r.player_id) player = *r.player_id;
      if (r.club) {
        // Done even for a stale request, because the club did change in Pureplay whatever became
        // of the pick.
        m.set_club(player, r.club, r.club_id);
        reached = protocol::club(*r.club);
      }
    }
    if (stale) return end_and_drive(m, now, events);
    // Only stepping has to prove that it arrived. An ok to club.set is taken as success even when
    // the reply names no club.
    if (f.steps && reached != f.asked.club) {
      // A newer pick ends the stepping run early.
      if (pick_) return end_and_drive(m, now, events);
      Steps s = *f.steps;
      ++s.count;
      const std::string answered = s.backwards ? "club.prev" : "club.next";
      const bool moved = !same_club(s.from_club_id, s.from_club, r.club_id, r.club);
      const bool opposite = offers(s.backwards ? "club.next" : "club.prev");
      // One turn per run: a club.prev that stays put, say at the end of the bag, switches to
      // club.next if offered, and a later step that does not move gives up.
      if (!moved && (s.turned || !opposite)) {
        info(events, "club " + club + ": " + answered + " did not move; given up");
        return end_and_drive(m, now, events);
      }
      if (!moved && s.count < s.limit) {
        info(events, "club " + club + ": " + answered + " did not move; stepping the other way");
        s.backwards = !s.backwards;
        s.turned = true;
      }
      // count already includes the step just answered. With a limit of 3, answers one and two send
      // another step and answer three ends the run.
      if (s.count < s.limit) {
        s.from_club_id = r.club_id;
        s.from_club = r.club;
        const std::string next = s.backwards ? "club.prev" : "club.next";
        return Actions{Send{send(f.asked, next, std::nullopt, std::move(s), m, now)}};
      }
      info(events, "club " + club + " not reached in " + std::to_string(s.limit) + " steps; given up");
      return end_and_drive(m, now, events);
    }
    info(events, "club " + club + " set in Pureplay, holding " + r.club.value_or("(none)"));
    // The resent flag starts out as automatic, so a club that was itself a resend is not sent
    // again.
    wanted_ = Wanted{f.shot_id, player, f.asked.automatic, f.asked.club};
    return end_and_drive(m, now, events);
  }

  const std::string code = response.error ? response.error->code : std::string();
  if (code == "not_ready" && !stale && !pick_) {
    if (f.asked.tries < kNotReadyTries) {
      // Pick holds no steps, so a retried stepping run starts over in drive with a count of 0,
      // from the club the model holds by then.
      Pick again = f.asked;
      ++again.tries;
      info(events, "club " + club + " waits: Pureplay is not ready (retry " + std::to_string(again.tries) + " of 3)");
      again.retry_at = now + kNotReadyRetry;
      pick_ = again;
      return drive(m, now, events);
    }
    info(events, "club " + club + " dropped: Pureplay is still not ready");
    return end_and_drive(m, now, events);
  }
  // Retried once per pick. A retry_after_ms of 0 makes wait_until equal to now, which drive no
  // longer treats as waiting.
  if (code == "rate_limited" && !stale && !pick_ && !f.asked.rate_retried) {
    const std::chrono::nanoseconds wait = response.error->retry_after_ms
                                              ? std::chrono::nanoseconds(std::chrono::milliseconds(*response.error->retry_after_ms))
                                              : std::chrono::nanoseconds(kRateDefault);
    info(events, "club " + club + " retried in " + util::duration_text(wait));
    Pick again = f.asked;
    again.rate_retried = true;
    again.wait_until = now + wait;
    pick_ = again;
    return drive(m, now, events);
  }
  // off_ holds back further picks until a ready state without controls_disabled, or a new link,
  // clears it.
  if (code == "forbidden_scope" && control_) off_ = true;
  info(events, "club " + club + " refused (" + code + "); Pureplay's club stays");
  return end_and_drive(m, now, events);
}

// Updates the stored request for an incoming event but sends nothing itself; a pick queued or
// released here goes out with a later drive.
Actions ClubOut::before_event(const protocol::Event& event, const Events& events) {
  const std::string& name = event.name;
  if (name == "turn.changed" || name == "context.invalidated") {
    // Stays empty for context.invalidated or an unreadable payload, which matches no player, so
    // the pick is dropped.
    std::optional<PlayerId> up;
    if (name == "turn.changed") {
      if (auto r = protocol::payload<protocol::TurnChanged>(event)) up = r->current_player_id;
    }
    wanted_.reset();
    // Whatever still carries the old number is now stale. A request in flight cannot be recalled,
    // so it keeps its slot until an answer or the timeout.
    const std::uint64_t old = epoch_++;
    if (!pick_ && !flight_) return {};
    if (pick_) {
      if (up == pick_->player) {
        pick_->epoch = epoch_;
        // Only a flight that was current until now is renewed; one already stale stays stale.
        if (flight_ && flight_->asked.epoch == old) flight_->asked.epoch = epoch_;
        info(events, "club pick kept: player " + std::to_string(pick_->player) + " is up again (" + name + ")");
        return {};
      }
      pick_.reset();
      info(events, "club pick dropped (" + name + ")");
      return {Ended{}};
    }
    // Already stale from an earlier turn, so this turn has nothing to report for it.
    if (flight_->asked.epoch != old) return {};
    if (up == flight_->asked.player) {
      flight_->asked.epoch = epoch_;
      info(events, "club pick kept: player " + std::to_string(flight_->asked.player) + " is up again (" + name + ")");
      return {};
    }
    info(events, "club pick dropped (" + name + ")");
    return {Ended{}};
  }
  if (name == "player.club_changed") {
    auto r = protocol::payload<protocol::ClubChanged>(event);
    if (!r) return {};
    if (r->reason == "auto") {
      auto_change(*r, events);
      return {};
    }
    if (r->reason == "user_selected") {
      if (wanted_ && r->player_id == wanted_->player) wanted_.reset();
      if (pick_ && r->player_id == pick_->player) {
        pick_.reset();
        info(events, "club pick dropped: the player chose in Pureplay");
        return {Ended{}};
      }
    }
    return {};
  }
  if (name == "shot.ready_changed") {
    // Ends the not_ready pause early. wait_until is kept, since a rate limit is not lifted by
    // readiness.
    if (pick_) pick_->retry_at.reset();
    auto r = protocol::payload<protocol::Readiness>(event);
    if (r && r->ready && !has(r->blockers, "controls_disabled")) off_ = false;
  }
  return {};
}

// Queues the single resend, and only if the change belongs to the same known shot and player as
// the club that was set and left a different club in hand.
void ClubOut::auto_change(const protocol::ClubChanged& change, const Events& events) {
  if (flight_ || !wanted_) return;
  const bool follows = wanted_->shot_id && change.shot_id && *wanted_->shot_id == *change.shot_id;
  if (!follows || wanted_->resent || !change.player_id) return;
  const auto current = club_of(change.current);
  if (current && *current == wanted_->club) return;
  if (*change.player_id != wanted_->player) return;
  // Set before the check below, so the one resend is used up even when a newer pick takes
  // precedence.
  wanted_->resent = true;
  if (pick_) return;
  info(events, "Pureplay's own club came after club " + club_text(wanted_->club) + " was set; sent once more");
  pick_ = Pick{std::nullopt, std::nullopt, wanted_->player, epoch_, 0, false, true, wanted_->club};
}

// Makes the same two updates as the shot.ready_changed branch, for readiness handed over directly.
void ClubOut::readiness_changed(const std::optional<protocol::Readiness>& readiness) {
  if (pick_) pick_->retry_at.reset();
  if (readiness && readiness->ready && !has(readiness->blockers, "controls_disabled")) off_ = false;
}

}  // namespace brivane::pureplay::accessory::club_out
