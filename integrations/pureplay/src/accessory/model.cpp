/*
 * Keeps a picture of the round in play, built from the game's messages, and works out which
 * golfer, club and mode hub_turn should hold. apply_snapshot rebuilds most of the picture and
 * apply_event then changes it piece by piece. sync compares the local player whose turn it is with
 * hub_turn and returns a Want where they differ. The caller reports a sent selection with
 * select_sent and its reply with select_answered; until then sync holds back. players and order
 * change together, so that both hold the same ids.
 */
#include "pureplay/accessory/model.hpp"

#include <algorithm>
#include <cmath>

namespace brivane::pureplay::accessory::model {

using protocol::payload;
using skelder::driver::events::Level;
namespace kinds = skelder::kinds;

namespace {

// A name with something other than white space.
bool has_text(const std::optional<std::string>& name) {
  if (!name) return false;
  // Every character is tested for Unicode white space.
  const std::string& s = *name;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    std::size_t len = 1;
    // The size checks keep the reads inside the string. A lead byte whose sequence is cut short
    // falls to a shorter form or to a single byte, so the loop still moves on by at least one.
    if (c >= 0xF0 && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      // For example the bytes E3 80 80 give 3 << 12, which is 0x3000, the ideographic space, and
      // so count as blank.
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    }
    const bool blank = cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                       (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                       cp == 0x205F || cp == 0x3000;
    if (!blank) return true;
    i += len;
  }
  return false;
}

}  // namespace

// --- Players ----------------------------------------------------------------------

PlayerState PlayerState::from_player(const protocol::Player& p) {
  // Builds the state afresh, so a field missing from the record ends up empty here, unlike in
  // merge. A blank name is left out, which makes golfer fall back to the player's number.
  PlayerState s;
  s.handicap = p.handicap;
  s.ball = p.ball;
  s.aim = p.aim;
  s.to_hole_m = p.distance_to_hole_m;
  if (has_text(p.name)) s.name = p.name;
  s.handedness = p.handedness;
  s.club = p.club;
  s.club_id = p.club_id;
  s.bag = p.bag;
  s.team_index = p.team_index;
  s.total_strokes = p.total_strokes;
  s.to_par = p.to_par;
  s.is_local = p.is_local.value_or(false);
  return s;
}

// Takes over just the fields that are present; a missing one keeps its old value. It can therefore
// not empty a field, which is why clear_nulls runs after it.
void PlayerState::merge(const protocol::Player& p) {
  if (p.handicap) handicap = p.handicap;
  if (p.ball) ball = p.ball;
  if (p.aim) aim = p.aim;
  if (p.distance_to_hole_m) to_hole_m = p.distance_to_hole_m;
  if (has_text(p.name)) name = p.name;
  if (p.handedness) handedness = p.handedness;
  if (p.club) club = p.club;
  if (p.club_id) club_id = p.club_id;
  if (p.bag) bag = p.bag;
  if (p.team_index) team_index = p.team_index;
  if (p.total_strokes) total_strokes = p.total_strokes;
  if (p.to_par) to_par = p.to_par;
  if (p.is_local) is_local = *p.is_local;
}

// Works on the raw JSON because an empty optional in the parsed record does not tell a missing key
// from an explicit null. A missing key changes nothing, while null empties the field. Just these
// four fields can be emptied this way.
void PlayerState::clear_nulls(const skelder::json::Value& raw) {
  if (!raw.is_object()) return;
  const auto null_at = [&](const char* key) {
    const auto it = raw.find(key);
    return it != raw.end() && it->is_null();
  };
  if (null_at("name")) name.reset();
  if (null_at("handedness")) handedness.reset();
  if (null_at("teamIndex")) team_index.reset();
  if (null_at("handicap")) handicap.reset();
}

std::optional<Handedness> PlayerState::hand() const {
  if (!handedness) return std::nullopt;
  return protocol::hand(*handedness);
}

std::vector<Club> PlayerState::clubs() const {
  std::vector<Club> out;
  if (!bag) return out;
  for (const auto& entry : *bag) {
    if (!entry.type) continue;
    const auto c = protocol::club(*entry.type);
    // The same club type listed twice in the bag is returned once, and the order of the bag is
    // kept. Entries without a type or with an unknown one are skipped.
    if (c && std::ranges::find(out, *c) == out.end()) out.push_back(*c);
  }
  return out;
}

kinds::GolferSelect Want::select(std::string ref) const {
  kinds::GolferSelect s;
  s.ref = std::move(ref);
  s.golfer = skelder::lenient::Change<GolferId>::set(golfer);
  // There are three cases: a known club is set, a club the hub has no equivalent for clears the
  // selection, and with neither the club part stays as constructed. The last happens when sync
  // leaves the club to the hub.
  if (club) {
    s.club = skelder::lenient::Change<Club>::set(*club);
  } else if (unmapped) {
    s.club = skelder::lenient::Change<Club>::cleared();
  }
  s.handedness = hand;
  s.mode = mode;
  return s;
}

// --- Changing the picture -------------------------------------------------------

std::expected<void, protocol::ParseError> Model::apply_event(const protocol::Event& event, const Events& events) {
  // Names are compared exactly, which works because protocol::parse has put them in lower case.
  // Each branch that reads a payload does so before it touches the model, so an unreadable event
  // leaves the picture as it was. An unknown name changes nothing and counts as success.
  const std::string& name = event.name;
  const auto fail = [](protocol::ParseError e) { return std::unexpected(std::move(e)); };

  if (name == "context.invalidated") {
    auto r = payload<protocol::ContextInvalidated>(event);
    if (!r) return fail(r.error());
    if (events.enabled(Level::Debug)) {
      events.log(Level::Debug, "pureplay_accessory: context invalidated (" + r->reason.value_or("no reason") + ")");
    }
    // The whole picture of the game goes, but hub_turn, pending, hub_club_in_force and replaced
    // stay, as they are not part of what the game has just withdrawn.
    turn.reset();
    players.clear();
    order.clear();
    hole.reset();
    readiness.reset();
    round.reset();
    shot.reset();
    lies.clear();
    scores.clear();
  } else if (name == "match.started") {
    auto r = payload<protocol::MatchStarted>(event);
    if (!r) return fail(r.error());
    if (r->match_id) {
      // The values are matched to the members of Round by position, so the order must follow its
      // declaration. The empty one is the end reason, and the last says that the round is not
      // paused.
      round = Round{*r->match_id, r->course_name, r->scoring_model, std::nullopt, r->hole_count, r->total_par, false};
    } else {
      round.reset();
    }
    scores.clear();
  } else if (name == "match.paused") {
    if (round) round->paused = true;
  } else if (name == "match.resumed") {
    if (round) round->paused = false;
  } else if (name == "match.ended") {
    auto r = payload<protocol::MatchEnded>(event);
    if (!r) return fail(r.error());
    // An end without a reason is stored as an empty string, so that end_reason is set and the
    // round can be told from one still running. The round itself is kept.
    if (round) round->end_reason = r->reason.value_or("");
    for (const auto& s : r->standings) {
      if (!s.player_id || !s.total_strokes) continue;
      // Just the totals are overwritten; hole entries already collected for the player stay.
      auto& score = scores[*s.player_id];
      score.total_strokes = s.total_strokes;
      score.to_par = s.to_par;
    }
  } else if (name == "hole.started") {
    auto r = payload<protocol::HoleStarted>(event);
    if (!r) return fail(r.error());
    hole = protocol::Hole{r->hole_number, r->par, r->stroke_index, r->yards, r->pin};
    shot.reset();
    // The distances belong to the previous hole. Left in place, a short one would make sync choose
    // chipping on the new tee.
    for (auto& [id, p] : players) p.to_hole_m.reset();
  } else if (name == "turn.changed") {
    auto r = payload<protocol::TurnChanged>(event);
    if (!r) return fail(r.error());
    turn = r->current_player_id;
  } else if (name == "player.joined") {
    auto r = payload<protocol::Player>(event);
    if (!r) return fail(r.error());
    if (r->player_id) {
      // Must be asked before the insert, which makes the id known. A player who joins again gets a
      // fresh state but keeps the old place in order, so no id appears there twice.
      const bool known = players.contains(*r->player_id);
      players.insert_or_assign(*r->player_id, PlayerState::from_player(*r));
      if (!known) order.push_back(*r->player_id);
    }
  } else if (name == "player.left") {
    auto r = payload<protocol::PlayerLeft>(event);
    if (!r) return fail(r.error());
    if (r->player_id) {
      players.erase(*r->player_id);
      std::erase(order, *r->player_id);
    }
  } else if (name == "player.changed") {
    auto r = payload<protocol::PlayerChanged>(event);
    if (!r) return fail(r.error());
    if (r->player_id && r->current) {
      if (auto* p = player(*r->player_id)) {
        p->merge(*r->current);
        // merge skips a null field just as it skips a missing one, so the raw "current" object is
        // looked at again for nulls.
        if (event.data.is_object()) {
          const auto it = event.data.find("current");
          if (it != event.data.end()) p->clear_nulls(*it);
        }
      }
    }
  } else if (name == "player.club_changed") {
    auto r = payload<protocol::ClubChanged>(event);
    if (!r) return fail(r.error());
    if (r->player_id) {
      if (auto* p = player(*r->player_id)) {
        // Both fields are assigned even when empty, so an event without a club clears the old one.
        p->club = r->current;
        p->club_id = r->current_club_id;
      }
    }
  } else if (name == "player.bag_changed") {
    auto r = payload<protocol::BagChanged>(event);
    if (!r) return fail(r.error());
    if (r->player_id) {
      if (auto* p = player(*r->player_id)) p->bag = r->bag;
    }
  } else if (name == "shot.initialized") {
    auto r = payload<protocol::ShotInitialized>(event);
    if (!r) return fail(r.error());
    if (r->player_id) {
      if (auto* p = player(*r->player_id)) {
        if (r->distance_to_hole_m) p->to_hole_m = r->distance_to_hole_m;
        if (r->ball_location) p->ball = r->ball_location;
        if (r->club) {
          p->club = r->club;
          // The id is replaced along with the club, even by an empty value, so that an old id is
          // never left beside a new club.
          p->club_id = r->club_id;
        }
      }
    }
    // Empty ids are treated as missing; stored, they would tie unrelated shots together under one
    // key.
    if (r->shot_id && !r->shot_id->empty() && r->replaces_shot_id && !r->replaces_shot_id->empty()) {
      replaced.insert(*r->shot_id, *r->replaces_shot_id);
    }
    ShotUp up;
    up.player_id = r->player_id;
    if (r->shot_id && !r->shot_id->empty()) up.shot_id = r->shot_id;
    up.hole = r->hole_number;
    up.stroke_number = r->stroke_number;
    shot = up;
  } else if (name == "shot.completed") {
    auto r = payload<protocol::ShotCompleted>(event);
    if (!r) return fail(r.error());
    if (r->player_id && r->end) {
      if (auto* p = player(*r->player_id)) p->ball = r->end;
    }
    // Runs even when the event names no player or end position, since no shot is in progress any
    // more.
    shot.reset();
  } else if (name == "shot.replayed") {
    auto r = payload<protocol::ShotReplayed>(event);
    if (!r) return fail(r.error());
    if (r->shot_id && !r->shot_id->empty() && r->replaces_shot_id && !r->replaces_shot_id->empty()) {
      replaced.insert(*r->shot_id, *r->replaces_shot_id);
    }
  } else if (name == "shot.ready_changed") {
    auto r = payload<protocol::Readiness>(event);
    if (!r) return fail(r.error());
    readiness = std::move(*r);
  } else if (name == "lie.changed") {
    auto r = payload<protocol::LieChanged>(event);
    if (!r) return fail(r.error());
    if (r->shot_id && !r->shot_id->empty()) {
      // Stored by shot id and not on the current shot, so lie finds it whichever of the two events
      // comes first.
      lies.insert(*r->shot_id, protocol::SnapshotLie{r->surface, r->slope_up_down_deg, r->slope_left_right_deg});
    }
  } else if (name == "score.updated") {
    auto r = payload<protocol::ScoreUpdated>(event);
    if (!r) return fail(r.error());
    if (r->player_id && players.contains(*r->player_id)) {
      auto& s = scores[*r->player_id];
      if (r->total_strokes) {
        s.total_strokes = r->total_strokes;
        // The old figure relative to par belonged to the old total, and this event brings no new
        // one for the whole round.
        s.to_par.reset();
      }
      if (r->hole_number) {
        HoleEntry e;
        // Limits the unsigned count before the cast: 3000000000 becomes 2147483647 and not a
        // negative number.
        if (r->hole_strokes) e.strokes = static_cast<std::int32_t>(std::min<std::uint32_t>(*r->hole_strokes, INT32_MAX));
        e.gross_to_par = r->gross_to_par;
        e.net_to_par = r->net_to_par;
        e.holed_out = r->holed_out;
        e.final = r->final;
        s.holes.insert_or_assign(*r->hole_number, e);
      }
    }
  }
  return {};
}

void Model::apply_snapshot(const protocol::Snapshot& snap) {
  // Players, turn, shot and round are taken just while a match is active. Hole and readiness are
  // copied in either case, even when empty.
  const bool active = snap.session && snap.session->match_active;
  order.clear();
  players.clear();
  if (active) {
    for (const auto& p : snap.players) {
      if (!p.player_id) continue;
      // If an id is listed twice, the later entry wins but the first position in order is kept.
      if (!players.contains(*p.player_id)) order.push_back(*p.player_id);
      players.insert_or_assign(*p.player_id, PlayerState::from_player(p));
    }
  }
  turn.reset();
  if (active && snap.turn) turn = snap.turn->active_shooter_id;
  hole = snap.hole;
  readiness = snap.readiness;
  shot.reset();
  if (active && snap.shot) {
    ShotUp up;
    up.player_id = snap.shot->player_id;
    if (snap.shot->shot_id && !snap.shot->shot_id->empty()) up.shot_id = snap.shot->shot_id;
    up.hole = snap.shot->hole_number;
    up.stroke_number = snap.shot->stroke_number;
    shot = up;
  }
  if (snap.shot && snap.shot->shot_id && snap.lie) lies.insert(*snap.shot->shot_id, *snap.lie);
  if (active && snap.session->match_id) {
    // Hole entries do not come from the snapshot, so scores must survive one for the same match.
    // Another match id, or no earlier round, clears them.
    if (!round || round->match_id != *snap.session->match_id) scores.clear();
    Round r;
    r.match_id = *snap.session->match_id;
    if (snap.course) {
      r.course_name = snap.course->display_name;
      r.course_holes = snap.course->hole_count;
      r.total_par = snap.course->total_par;
    }
    r.scoring_model = snap.session->scoring_model;
    r.paused = snap.session->paused;
    round = r;
  } else {
    if (round) scores.clear();
    round.reset();
  }
  // Runs after the scores may have been cleared, so the totals written here last. Players without
  // a total keep what the events gave them.
  for (const auto& [id, p] : players) {
    if (!p.total_strokes) continue;
    auto& s = scores[id];
    s.total_strokes = p.total_strokes;
    s.to_par = p.to_par;
  }
}

void Model::reset() {
  // hub_turn describes the hub and not the game, so it outlives a restart of the game. It has to
  // be moved out before the assignment overwrites it.
  auto keep = std::move(hub_turn);
  *this = Model{};
  hub_turn = std::move(keep);
}

void Model::end_round() {
  // Unlike reset, this leaves hole, readiness, lies, replaced and pending alone.
  round.reset();
  shot.reset();
  scores.clear();
  players.clear();
  order.clear();
  turn.reset();
}

void Model::set_club(PlayerId id, std::optional<std::string> c, std::optional<std::string> cid) {
  if (auto* p = player(id)) {
    p->club = std::move(c);
    p->club_id = std::move(cid);
  }
}

// --- Reading -----------------------------------------------------------------------

const PlayerState* Model::player(PlayerId id) const {
  // The pointer leads into the map. Do not hold it across a change to players.
  const auto it = players.find(id);
  return it == players.end() ? nullptr : &it->second;
}

PlayerState* Model::player(PlayerId id) {
  const auto it = players.find(id);
  return it == players.end() ? nullptr : &it->second;
}

bool Model::is_local(PlayerId id) const {
  const auto* p = player(id);
  return p != nullptr && p->is_local;
}

std::optional<PlayerId> Model::active_local_id() const {
  // Empty when nobody has the turn, when the player is unknown or when it is a remote player's
  // turn. A returned id is thus certain to be in players, and sync relies on that.
  if (turn && is_local(*turn)) return turn;
  return std::nullopt;
}

const PlayerState* Model::active_local() const {
  const auto id = active_local_id();
  return id ? player(*id) : nullptr;
}

std::optional<GolferId> Model::golfer(PlayerId id) const {
  const auto* p = player(id);
  if (p == nullptr) return std::nullopt;
  // The name is tried first. If there is none or GolferId refuses it, the number is used, so
  // player 7 becomes "player-7".
  if (p->name) {
    if (auto g = GolferId::make("pureplay", *p->name)) return *g;
  }
  if (auto g = GolferId::make("pureplay", "player-" + std::to_string(id))) return *g;
  return std::nullopt;
}

std::optional<protocol::SnapshotLie> Model::lie() const {
  if (!shot || !shot->shot_id) return std::nullopt;
  if (const auto* l = lies.get(*shot->shot_id)) return *l;
  return std::nullopt;
}

std::optional<std::string> Model::replaces(std::string_view shot_id) const {
  if (const auto* r = replaced.get(shot_id)) return *r;
  return std::nullopt;
}

std::optional<std::string> Model::hole_text() const {
  if (!hole || !hole->number) return std::nullopt;
  std::string s = std::to_string(*hole->number);
  // Gives for example "7, par 4", or just "7" when par is not known.
  if (hole->par) s += ", par " + std::to_string(*hole->par);
  return s;
}

// Session calls this after apply_event, so that it can ask for a state that includes the player. A
// payload that cannot be read gives no id.
std::optional<PlayerId> Model::unknown_player(const protocol::Event& event) const {
  std::optional<PlayerId> id;
  if (event.name == "turn.changed") {
    if (auto r = payload<protocol::TurnChanged>(event)) id = r->current_player_id;
  } else if (event.name == "shot.launched") {
    if (auto r = payload<protocol::ShotLaunched>(event)) id = r->player_id;
  } else if (event.name == "shot.initialized") {
    if (auto r = payload<protocol::ShotInitialized>(event)) id = r->player_id;
  } else if (event.name == "player.club_changed") {
    if (auto r = payload<protocol::ClubChanged>(event)) id = r->player_id;
  }
  if (id && !players.contains(*id)) return id;
  return std::nullopt;
}

// --- Golfer selections -------------------------------------------------------------

std::optional<Want> Model::sync(Instant now, const Events& events) {
  std::erase_if(pending, [&](const auto& p) {
    // The cast drops fractions, so a request goes at 5 s: 4.9 s counts as 4 and stays. Without
    // this a lost reply would block further selections for good.
    return std::chrono::duration_cast<std::chrono::seconds>(now - p.second.first).count() > 4;
  });
  if (!pending.empty()) return std::nullopt;
  const auto id = active_local_id();
  if (!id) return std::nullopt;
  const PlayerState& p = *player(*id);
  auto g = golfer(*id);
  if (!g) return std::nullopt;
  std::optional<Club> game_club;
  bool unmapped = false;
  if (p.club) {
    game_club = protocol::club(*p.club);
    if (!game_club) {
      if (events.enabled(Level::Debug)) events.log(Level::Debug, "pureplay_accessory: unknown club type '" + *p.club + "'");
      // Remembered apart from an empty club, because an unknown type clears the hub's club while
      // no type at all leaves it alone.
      unmapped = true;
    }
  }
  Want want;
  want.golfer = std::move(*g);
  std::optional<Club> mode_club;
  // While the hub's club is in force, the game's club is not sent. The mode then has to follow the
  // hub's club, or a putter chosen there would be given the wrong mode.
  if (hub_club_in_force) {
    want.unmapped = false;
    mode_club = hub_turn ? hub_turn->club : std::nullopt;
  } else {
    want.club = game_club;
    want.unmapped = unmapped;
    mode_club = game_club;
  }
  if (p.handedness) want.hand = protocol::hand(*p.handedness);
  if (mode_club == Club::Putter) {
    // A putter decides before the distance does. A distance that is missing, zero, negative or not
    // finite counts as unknown and gives the full mode.
    want.mode = Mode::Putting;
  } else if (p.to_hole_m && std::isfinite(*p.to_hole_m) && *p.to_hole_m > 0 && *p.to_hole_m < kChipDistanceM) {
    want.mode = Mode::Chipping;
  } else {
    want.mode = Mode::Full;
  }
  if (!hub_turn) return std::nullopt;
  const auto& h = *hub_turn;
  // An empty club or hand in want means no opinion and is not a difference. Golfer and mode are
  // always stated, so an empty value on the hub's side is one.
  const bool differs = !h.golfer || *h.golfer != want.golfer || (want.club && want.club != h.club) ||
                       (want.unmapped && h.club) || (want.hand && want.hand != h.handedness) || !h.mode ||
                       *h.mode != want.mode;
  if (differs) return want;
  return std::nullopt;
}

void Model::select_sent(std::string ref, std::optional<Want> want, Instant now) {
  // An empty want still holds sync back until it is answered or expires, but its reply changes
  // nothing in hub_turn.
  pending.insert_or_assign(std::move(ref), std::pair{now, std::move(want)});
}

bool Model::select_answered(std::string_view ref, bool accepted) {
  const auto it = pending.find(std::string(ref));
  // Returns true just when this reply was the last one awaited. An unknown or expired ref gives
  // false.
  if (it == pending.end()) return false;
  const auto want = std::move(it->second.second);
  pending.erase(it);
  // Copying the accepted selection into hub_turn keeps sync from returning the same one again.
  // After a refusal hub_turn is unchanged, so the difference remains and can be returned again.
  if (want && accepted && hub_turn) {
    hub_turn->golfer = want->golfer;
    // For an unmapped club want->club is empty, so this assignment clears the hub's club.
    if (want->club || want->unmapped) hub_turn->club = want->club;
    if (want->hand) hub_turn->handedness = want->hand;
    hub_turn->mode = want->mode;
  }
  return pending.empty();
}

}  // namespace brivane::pureplay::accessory::model
