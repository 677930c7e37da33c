/*
 * Translates the Pureplay model into golfer profiles, a round, a ball and scores, and publishes
 * only what differs from the last time. The build functions make fresh values from the model;
 * Published::changes compares them with its remembered copies, emits new values or removals, and
 * then stores the new state. all repeats the remembered copies, and clear withdraws them. Removing
 * a round also stands for its ball and scores, which then get no removal of their own.
 */
#include "pureplay/accessory/game.hpp"

#include <cmath>

namespace brivane::pureplay::accessory::game {

namespace kinds = skelder::kinds;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::Handedness;
using skelder::units::Distance;
using Body = Published::Body;

namespace {

Body withdraw(StateKind kind, std::optional<std::string> id = std::nullopt) { return Body(StateRemoval{kind, std::move(id)}); }

std::string player_name(const model::PlayerState& p, model::PlayerId id) {
  return p.name ? *p.name : "Player " + std::to_string(id);
}

// MatchPlay needs its own case because plain lowercasing would give "matchplay" without the
// underscore. Unknown names are lowercased and passed on.
std::string scoring(const std::string& text) {
  if (text == "Stableford") return "stableford";
  if (text == "MatchPlay") return "match_play";
  if (text == "Stroke") return "stroke";
  return protocol::ascii_lower(text);
}

// Keyed by the golfer's text, the same id that a removal carries. Players for whom the model has
// no golfer yet are left out.
std::map<std::string, kinds::GolferProfile> build_profiles(const model::Model& m) {
  std::map<std::string, kinds::GolferProfile> out;
  for (const auto& [id, p] : m.players) {
    auto g = m.golfer(id);
    if (!g) continue;
    kinds::GolferProfile profile;
    profile.id = *g;
    profile.name = player_name(p, id);
    profile.handedness = handed(p.handedness);
    profile.bag = p.clubs();
    out.insert_or_assign(g->text(), std::move(profile));
  }
  return out;
}

// Requires m.round to be set; changes checks that before the call.
kinds::GameRound build_round(const model::Model& m) {
  const model::Round& r = *m.round;
  kinds::GameRound round;
  round.id = r.match_id;
  // An end reason outranks paused. Text other than the two known values still ends the round but
  // leaves end_reason unset.
  if (r.end_reason) {
    round.status = kinds::RoundStatus::Ended;
    if (*r.end_reason == "completed") round.end_reason = kinds::EndReason::Completed;
    if (*r.end_reason == "abandoned") round.end_reason = kinds::EndReason::Abandoned;
  } else {
    round.status = r.paused ? kinds::RoundStatus::Paused : kinds::RoundStatus::Playing;
  }
  if (r.course_name || r.course_holes || r.total_par) round.course = kinds::Course{r.course_name, r.course_holes, r.total_par};
  if (r.scoring_model) round.scoring = scoring(*r.scoring_model);
  // Follows the model's order, skipping ids without a player or golfer, so the list can be shorter
  // than m.order.
  for (const auto id : m.order) {
    const auto* p = m.player(id);
    if (p == nullptr) continue;
    auto g = m.golfer(id);
    if (!g) continue;
    kinds::RoundPlayer rp;
    rp.golfer = *g;
    rp.name = player_name(*p, id);
    rp.team = p->team_index;
    // NaN is unequal even to itself, so letting one through could make an unchanged round look
    // changed on every comparison.
    if (p->handicap && std::isfinite(*p->handicap)) rp.handicap = p->handicap;
    rp.local = p->is_local;
    round.players.push_back(std::move(rp));
  }
  if (m.turn) round.up = m.golfer(*m.turn);
  if (m.hole && m.hole->number) {
    kinds::Hole h;
    h.number = *m.hole->number;
    h.par = m.hole->par;
    h.stroke_index = m.hole->stroke_index;
    if (m.hole->yards) h.length = Distance::Yards(*m.hole->yards);
    h.pin = position(m.hole->pin);
    round.hole = h;
  }
  return round;
}

// Yields a ball only when round, turn, shot, hole, golfer and stroke number are all known;
// otherwise changes withdraws the earlier ball.
std::optional<kinds::GameBall> build_ball(const model::Model& m) {
  if (!m.round || !m.turn || !m.shot) return std::nullopt;
  // A shot that names another player is left over from a different turn. A shot without a player
  // is accepted as belonging to the one who is up.
  if (m.shot->player_id && *m.shot->player_id != *m.turn) return std::nullopt;
  // The shot's own hole comes first, and the round's current hole is only the fallback.
  std::optional<std::uint32_t> hole = m.shot->hole;
  if (!hole && m.hole) hole = m.hole->number;
  if (!hole) return std::nullopt;
  const auto* p = m.player(*m.turn);
  if (p == nullptr) return std::nullopt;
  auto g = m.golfer(*m.turn);
  if (!g || !m.shot->stroke_number) return std::nullopt;
  kinds::GameBall ball;
  ball.golfer = *g;
  ball.hole = *hole;
  ball.stroke_number = *m.shot->stroke_number;
  if (auto l = m.lie()) {
    kinds::Lie lie;
    if (l->surface) lie.surface = surface(*l->surface);
    if (l->slope_up_down_deg && std::isfinite(*l->slope_up_down_deg)) lie.slope_up_down = l->slope_up_down_deg;
    if (l->slope_left_right_deg && std::isfinite(*l->slope_left_right_deg)) lie.slope_left_right = l->slope_left_right_deg;
    // Attached only if at least one value survived, so an empty lie is not published as a known
    // one.
    if (lie.surface || lie.slope_up_down || lie.slope_left_right) ball.lie = lie;
  }
  ball.position = position(p->ball);
  if (auto aim = position(p->aim)) ball.aim = skelder::lenient::Change<skelder::types::Position>::set(*aim);
  if (p->to_hole_m && std::isfinite(*p->to_hole_m)) ball.distance_to_hole = Distance::Meters(*p->to_hole_m);
  return ball;
}

// Takes the round already built, because the scores must carry that round's id.
std::optional<kinds::GameScores> build_scores(const model::Model& m, const std::optional<kinds::GameRound>& round) {
  if (!round || m.scores.empty()) return std::nullopt;
  kinds::GameScores scores;
  scores.round = round->id;
  for (const auto& [id, s] : m.scores) {
    auto g = m.golfer(id);
    if (!g) continue;
    kinds::PlayerScore ps;
    ps.golfer = *g;
    ps.strokes = s.total_strokes;
    ps.to_par = s.to_par;
    for (const auto& [number, h] : s.holes) {
      kinds::HoleScore hs;
      hs.number = number;
      // A negative count is left unset; cast to unsigned 32 bits, -1 would become 4294967295.
      if (h.strokes && *h.strokes >= 0) hs.strokes = static_cast<std::uint32_t>(*h.strokes);
      hs.to_par = h.gross_to_par;
      hs.net_to_par = h.net_to_par;
      hs.holed_out = h.holed_out.value_or(false);
      hs.final = h.final.value_or(false);
      ps.holes.push_back(hs);
    }
    scores.players.push_back(std::move(ps));
  }
  return scores;
}

}  // namespace

// All or nothing: one NaN or infinite coordinate discards the whole point.
std::optional<skelder::types::Position> position(const std::optional<protocol::Point>& p) {
  if (!p) return std::nullopt;
  for (double d : *p) {
    if (!std::isfinite(d)) return std::nullopt;
  }
  return skelder::types::Position{{Distance::Meters((*p)[0]), Distance::Meters((*p)[1]), Distance::Meters((*p)[2])}};
}

// Accepts exactly two letters in either case, such as "RH" or "lh"; "Right" gives nullopt.
std::optional<Handedness> handed(const std::optional<std::string>& text) {
  if (!text || text->size() != 2) return std::nullopt;
  const char a = (*text)[0], b = (*text)[1];
  if (b != 'h' && b != 'H') return std::nullopt;
  if (a == 'r' || a == 'R') return Handedness::Right;
  if (a == 'l' || a == 'L') return Handedness::Left;
  return std::nullopt;
}

// Puts an underscore before each ASCII capital except a leading one: "DeepRough" becomes
// "deep_rough", and "OB" becomes "o_b". Other characters pass unchanged.
std::string surface(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Not a pure query: it replaces the remembered copies and may end the round in the model, so the
// caller has to deliver every returned body, in order.
std::vector<Body> Published::changes(model::Model& m) {
  std::vector<Body> out;
  auto built = build_profiles(m);
  for (const auto& [id, profile] : built) {
    const auto it = profiles_.find(id);
    if (it == profiles_.end() || it->second != profile) out.emplace_back(profile);
  }
  // Must run before profiles_ is replaced, as the old map is what shows which golfers have gone.
  for (const auto& [id, profile] : profiles_) {
    if (!built.contains(id)) out.push_back(withdraw(StateKind::GolferProfile, id));
  }
  profiles_ = std::move(built);

  if (m.round) {
    auto round = build_round(m);
    if (!round_ || *round_ != round) out.emplace_back(round);
    round_ = round;
    // The ended round goes out once with its final status and is withdrawn right after. end_round
    // then changes the model, and clearing profiles_ lets a later call publish golfers as new.
    if (round.status == kinds::RoundStatus::Ended) {
      out.push_back(withdraw(StateKind::GameRound));
      for (const auto& [id, profile] : profiles_) out.push_back(withdraw(StateKind::GolferProfile, id));
      m.end_round();
      round_.reset();
      ball_.reset();
      scores_.reset();
      profiles_.clear();
      return out;
    }
  } else if (round_) {
    // The round vanished without an end reason. Profiles stay published, since they were already
    // compared above.
    out.push_back(withdraw(StateKind::GameRound));
    round_.reset();
    ball_.reset();
    scores_.reset();
    return out;
  }

  auto ball = build_ball(m);
  if (!ball && ball_) out.push_back(withdraw(StateKind::GameBall));
  if (ball && (!ball_ || *ball_ != *ball)) out.emplace_back(*ball);
  ball_ = std::move(ball);

  auto scores = build_scores(m, round_);
  // Scores are withdrawn once, when they first cannot be built; later calls find scores_ empty and
  // stay silent.
  if (!scores) {
    if (scores_) {
      out.push_back(withdraw(StateKind::GameScores));
      scores_.reset();
    }
  } else if (!scores_ || *scores_ != *scores) {
    out.emplace_back(*scores);
    scores_ = std::move(scores);
  }
  return out;
}

// Reads the remembered copies and not the model, so edits made since the last changes call do not
// show. Nothing is modified.
std::vector<Body> Published::all() const {
  std::vector<Body> out;
  for (const auto& [id, profile] : profiles_) out.emplace_back(profile);
  if (round_) out.emplace_back(*round_);
  if (ball_) out.emplace_back(*ball_);
  if (scores_) out.emplace_back(*scores_);
  return out;
}

// Afterwards everything counts as unpublished, so the next changes call sends the full state
// again.
std::vector<Body> Published::clear() {
  std::vector<Body> out;
  for (const auto& [id, profile] : profiles_) out.push_back(withdraw(StateKind::GolferProfile, id));
  if (round_) {
    out.push_back(withdraw(StateKind::GameRound));
  } else {
    if (ball_) out.push_back(withdraw(StateKind::GameBall));
    if (scores_) out.push_back(withdraw(StateKind::GameScores));
  }
  profiles_.clear();
  round_.reset();
  ball_.reset();
  scores_.reset();
  return out;
}

}  // namespace brivane::pureplay::accessory::game
