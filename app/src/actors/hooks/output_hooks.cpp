/*
 * Connects a simulator output's driver to the bus for the two section types instantiated at the
 * end. route passes bus messages through a lazily made Feed, queues the forwarded ones and lets
 * the view add monitor changes. on_skp works the other way: it remembers the player selection made
 * by the simulator and counts shots sent to it. When a new turn departs from that held selection,
 * reassert may send it out again.
 */
#include "brivane/app/actors/hooks/output_hooks.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <spdlog/fmt/fmt.h>

#include "brivane/app/state/state.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::outputs {

std::string last_shot_text(std::uint32_t number) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the conversion fails, the zeroed tm makes the text read 00:00:00.
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
  return fmt::format("#{} at {:02}:{:02}:{:02}", number, local.tm_hour, local.tm_min, local.tm_sec);
}

void send_rows(const bus::BusSender& bus, std::map<std::string, std::string> rows, records::ActorStatus status) {
  bus.local(bus::LocalEvent(bus::LocalEvent::CardStatus{std::move(rows), status}));
}

template <class S>
simout::Feed& feed(std::optional<simout::Feed>& slot, HookCtx<S>& ctx) {
  using Out = OutputSection<S>;
  // Runs once per slot: the BusSync goes out and a routing warning is logged when the feed is
  // first made, not on later calls.
  if (!slot) {
    ctx.bus.skp(skelder::message::SkpBody(skelder::kinds::BusSync{}));
    if (ctx.state) {
      const auto settings = ctx.state->config().snapshot();
      if (auto warning = Out::routing_warning(ctx.section, *settings)) {
        skelder::log::get(driver::kLogTarget)->warn("{}: {}", ctx.bus.card(), *warning);
      }
    }
    slot = simout::Feed::make(Out::routing(ctx.section), ctx.state);
    // Starts from the session's current turn with no cause, so the mode is known before the first
    // GolferTurn arrives.
    if (ctx.state) slot->turn = simout::CausedTurn{ctx.state->session().turn(), std::nullopt};
  }
  // Copied again on each call, so a changed section takes effect without making a new feed.
  slot->routing = Out::routing(ctx.section);
  return *slot;
}

template <class S>
void OutputHooks<S>::session_started(HookCtx<S>& ctx) {
  started = true;
  shots_sent = 0;
  simout::Feed& f = outputs::feed(feed, ctx);
  // update queues only differences from what the view remembers, so the view is cleared before a
  // new session is filled.
  view.clear();
  view.update(f, ctx.pending);
  send_rows(ctx.bus, {{"shots_sent", "0"}}, ctx.status);
}

template <class S>
void OutputHooks<S>::route(const bus::BusMsg& message, HookCtx<S>& ctx) {
  simout::Feed& f = outputs::feed(feed, ctx);
  const simout::FeedAnswer answer = f.handle(message, now());
  if (answer == simout::FeedAnswer::Forward) {
    if (const auto* skp = message.as_skp()) ctx.pending.emplace_back(skp->msg, bus::BusMsg::origin(*skp));
  } else if (answer == simout::FeedAnswer::TurnTaken) {
    const auto mode = OutputSection<S>::held_mode(ctx.section, held.club);
    // The section may impose a mode for the held club; it is worked out again here because it must
    // be current before reassert compares it.
    if (!mode.keep) held.mode = mode.mode;
    reassert(f, ctx);
  }
  view.update(f, ctx.pending);
}

template <class S>
bool OutputHooks<S>::on_skp(skelder::message::SkpBody& body, HookCtx<S>& ctx) {
  if (auto* select = std::get_if<skelder::kinds::GolferSelect>(&body.variant())) {
    // A selection without a set club drops the club held earlier rather than keeping it.
    held.club = select->club.is_set() ? std::optional(select->club.value()) : std::nullopt;
    held.handedness = select->handedness;
    const auto mode = OutputSection<S>::held_mode(ctx.section, held.club);
    if (mode.keep) {
      held.mode = select->mode;
    } else {
      held.mode = mode.mode;
      // The outgoing selection is changed as well, so the bus sees the same mode that is held.
      select->mode = mode.mode;
    }
    return false;
  }
  // A transmitted raw frame that carries a shot key is what counts as a sent shot; frames without
  // a key leave the counter alone.
  if (const auto* frame = body.get_if<skelder::types::RawFrame>();
      frame != nullptr && frame->dir == skelder::types::RawDir::Tx && frame->key) {
    if (ctx.state) {
      if (const auto addr = OutputSection<S>::sim_addr(ctx.section)) {
        // PureplayAccessoryHooks::takes looks in this shared record to recognise the shot when it
        // comes back from the same address.
        ctx.state->sent_shots().record(*frame->key, state::SimAddr::of(*addr), now());
      }
    }
    ++shots_sent;
    const std::uint32_t number = OutputSection<S>::shot_number(*frame, shots_sent);
    send_rows(ctx.bus, {{"shots_sent", std::to_string(shots_sent)}, {"last_shot", last_shot_text(number)}},
              ctx.status);
  }
  return false;
}

template <class S>
void OutputHooks<S>::reassert(const simout::Feed& f, HookCtx<S>& ctx) {
  // Nothing is sent before the first session has started or while no turn is known.
  if (!started || !f.turn) return;
  if (!held.reasserts(f.turn->turn, f.turn->cause, f.state.get())) return;
  ++reasserts;
  skelder::kinds::GolferSelect select;
  select.ref = "reassert-" + std::to_string(reasserts);
  // A club that is not held stays unset in the message, so the selection makes no claim about it.
  if (held.club) select.club = skelder::lenient::Change<skelder::types::Club>::set(*held.club);
  select.handedness = held.handedness;
  select.mode = held.mode;
  ctx.bus.skp(skelder::message::SkpBody(std::move(select)));
}

template simout::Feed& feed(std::optional<simout::Feed>&, HookCtx<config::outputs::OpenConnectClientSection>&);
template simout::Feed& feed(std::optional<simout::Feed>&, HookCtx<config::outputs::PureplaySection>&);
template struct OutputHooks<config::outputs::OpenConnectClientSection>;
template struct OutputHooks<config::outputs::PureplaySection>;

}  // namespace brivane::actors::outputs
