/*
 * Decides which bus messages reach the Pureplay accessory and whether a shot it reports is new or
 * an echo of one already sent by an output. route filters bus traffic through passes into the
 * pending queue. on_skp handles the other direction: takes judges a trigger against the shared
 * sent-shot record, and remember stores the ids of refused shots so that a later stroke can be
 * matched to them. shots_row reports the source on the card.
 */
#include "brivane/app/actors/hooks/pureplay_accessory_hooks.hpp"

#include <algorithm>
#include <variant>

#include "brivane/app/actors/driver/clock.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/kinds.hpp"
#include "skelder/log.hpp"

namespace brivane::actors {

namespace kinds = skelder::kinds;
using config::outputs::PureplayShots;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;

const std::string& PureplayAccessoryHooks::hub_id(const Ctx& ctx) {
  // Looked up once and kept; without a state the default id is used from then on.
  if (!brivane_id) brivane_id = ctx.state ? ctx.state->brivane_id() : std::string(state::kDefaultHubId);
  return *brivane_id;
}

void PureplayAccessoryHooks::remember(std::string game_shot_id, std::optional<skelder::types::ShotKey> hub_shot) {
  // Drops the oldest entry first, which keeps the list at kRemembered entries.
  if (remembered.size() >= kRemembered) remembered.pop_front();
  remembered.emplace_back(std::move(game_shot_id), std::move(hub_shot));
}

void PureplayAccessoryHooks::shots_row(Ctx& ctx, Rows rows) {
  // Before the first session the source text is held back, though other rows passed in are still
  // sent.
  if (started) {
    std::string text;
    switch (ctx.section.shots) {
      case PureplayShots::FromPureplay:
        text = "from Pureplay";
        break;
      case PureplayShots::FromBrivane:
        text = "from brivane";
        break;
      case PureplayShots::Auto:
        text = last_source == LastSource::Pureplay  ? "auto: last from Pureplay"
               : last_source == LastSource::Brivane ? "auto: last from brivane"
                                                    : "auto";
        break;
    }
    // Skips an unchanged text, so calling this for each routed message does not flood the bus.
    if (last_shots_row != text) {
      rows.insert_or_assign("shots", text);
      last_shots_row = std::move(text);
    }
  }
  if (!rows.empty()) outputs::send_rows(ctx.bus, std::move(rows), ctx.status);
}

void PureplayAccessoryHooks::session_started(Ctx& ctx) {
  started = true;
  // Forgetting the last text makes the row go out again for the new session.
  last_shots_row.reset();
  const kinds::GolferTurn turn = ctx.state ? ctx.state->session().turn() : kinds::GolferTurn{};
  // Queues the current turn at once, so the accessory need not wait for the next change.
  ctx.pending.push_back(SkpMessage::make(hub_id(ctx), SkpBody(turn)));
  shots_row(ctx, {});
}

bool PureplayAccessoryHooks::passes(const SkpMessage& message, const std::optional<std::string>& cause, Ctx& ctx) {
  const auto& own = ctx.bus.skp_id();
  const auto is_own = [&](const std::string& id) { return own && *own == id; };
  const auto is_sim_card = [&](const std::string& id) { return ctx.state && ctx.state->is_game_card(id); };
  const SkpBody& body = message.body;

  if (body.is<kinds::GolferTurn>()) {
    if (message.from != hub_id(ctx)) return false;
    // A turn caused by another simulator card is held back; one with no cause, caused by this
    // actor or caused by something else passes.
    return !cause || is_own(*cause) || !is_sim_card(*cause);
  }
  if (body.is<kinds::BusSync>()) return true;
  if (const auto* reply = body.get_if<kinds::BusReply>()) {
    return message.from == hub_id(ctx) && reply->command == "golfer.select";
  }
  if (const auto* select = body.get_if<kinds::GolferSelect>()) {
    // A selection must set a club and come from neither this actor nor a simulator card.
    return select->club.is_set() && !is_own(message.from) && !is_sim_card(message.from);
  }
  if (body.is<kinds::GameAim>()) return !is_own(message.from);
  return false;
}

void PureplayAccessoryHooks::route(const bus::BusMsg& message, Ctx& ctx) {
  if (const auto* skp = message.as_skp(); skp != nullptr && passes(skp->msg, skp->cause, ctx)) {
    ctx.pending.push_back(skp->msg);
  }
  shots_row(ctx, {});
}

bool PureplayAccessoryHooks::takes(const kinds::ShotTrigger& trigger, Ctx& ctx, Rows& rows) {
  const auto shots = ctx.section.shots;
  const auto log = skelder::log::get(driver::kLogTarget);
  const std::string& card = ctx.bus.card();

  std::optional<skelder::types::ShotKey> echo;
  // With shots from Pureplay the echo check is skipped, so its shots are taken even if they match
  // a sent one.
  if (shots != PureplayShots::FromPureplay && ctx.state) {
    if (const auto addr = ctx.section.driver.addr()) {
      // The lookup uses the simulator's address and the current time, because the record is shared
      // with the output hooks.
      echo = ctx.state->sent_shots().take_echo(state::SimAddr::of(*addr), now());
    }
  }
  if (echo) {
    log->info("{}: Pureplay's shot echoes shot #{} ({}) brivane sent; not taken", card, echo->shot_number,
              echo->shot_id);
    if (shots == PureplayShots::Auto) last_source = LastSource::Brivane;
    // Links the game's shot id to the original shot, so a later stroke can be given the id known
    // on the bus.
    remember(trigger.key.shot_id, std::move(echo));
    return false;
  }
  if (shots == PureplayShots::FromBrivane) {
    log->info("{}: Pureplay's shot not taken (shots from brivane), and no shot brivane sent matches it", card);
    // Stored without a hub shot, which later makes on_skp clear the stroke's shot id.
    remember(trigger.key.shot_id, std::nullopt);
    return false;
  }
  log->info("{}: Pureplay's shot taken as shot #{}", card, trigger.key.shot_number);
  if (shots == PureplayShots::Auto) last_source = LastSource::Pureplay;
  rows.insert_or_assign("last_shot", outputs::last_shot_text(trigger.key.shot_number));
  return true;
}

bool PureplayAccessoryHooks::on_skp(SkpBody& body, Ctx& ctx) {
  if (auto* stroke = std::get_if<kinds::GameStroke>(&body.variant())) {
    if (!stroke->shot_id) return false;
    const auto it = std::ranges::find_if(remembered, [&](const auto& pair) { return pair.first == *stroke->shot_id; });
    // An id that was not remembered, such as that of a taken shot, is left as it is.
    if (it == remembered.end()) return false;
    if (it->second) {
      stroke->shot_id = it->second->shot_id;
    } else {
      stroke->shot_id.reset();
    }
    return false;
  }
  if (const auto* trigger = body.get_if<kinds::ShotTrigger>()) {
    Rows rows;
    const bool taken = takes(*trigger, ctx, rows);
    shots_row(ctx, std::move(rows));
    // True marks a trigger that was not taken; the rows are sent in both cases.
    return !taken;
  }
  return false;
}

}  // namespace brivane::actors
