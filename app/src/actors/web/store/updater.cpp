/*
 * Turns bus messages into the web actor's shot history, practice blocks and card rows, and passes
 * changes on to the dashboards. Updater reads the queue in a loop and hands what it gets to
 * update(). A trigger opens a shot in PendingShots, its measurements gather in the assembler, and
 * the finish moves it into the shared history; what comes later changes the stored entry and
 * rebuilds its data. PendingShots is used from that loop without a lock, while blocks, shots and
 * card rows in WebState are locked, blocks before shots where both are held.
 */
#include "brivane/app/actors/web/store/updater.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <variant>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/actors/web/blocks.hpp"
#include "brivane/app/actors/web/cards.hpp"
#include "brivane/app/actors/web/status.hpp"
#include "brivane/app/actors/web/stored.hpp"
#include "brivane/app/actors/web/ui_feed.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/rules_ids.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::store {

namespace {

namespace kinds = skelder::kinds;
using skelder::accumulator::CompletedShot;
using skelder::message::SkpMessage;
using skelder::message::StateRemoval;

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

// Stops at zero, as an unsigned subtraction would wrap: 3 less 5 gives 0, not a huge byte total
// that would evict raw frames from the whole history.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The newest history entry with the shot id; null when there is none.
StoredShot* newest(ShotHistory& history, std::string_view shot_id) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->key.shot_id == shot_id) return &*it;
  }
  return nullptr;
}

// The shot key of a launch, club, impact or flight; null for other kinds.
const kinds::ShotKey* measurement_key(const SkpMessage& m) {
  if (const auto* b = m.body.get_if<kinds::ShotLaunch>()) return &b->key;
  if (const auto* b = m.body.get_if<kinds::ShotClub>()) return &b->key;
  if (const auto* b = m.body.get_if<kinds::ShotImpact>()) return &b->key;
  if (const auto* b = m.body.get_if<kinds::ShotFlight>()) return &b->key;
  return nullptr;
}

// Changes the newest history entry with the shot id under the history's
// write lock, rebuilds it and sends a copy of its data to the dashboards
// once the lock is released. Nothing when no entry has the id.
template <class Change>
void change_stored(WebState& state, std::string_view shot_id, Change&& change) {
  auto copy = state.shots.write([&](ShotHistory& history) -> std::optional<records::ShotData> {
    StoredShot* entry = newest(history, shot_id);
    if (!entry) return std::nullopt;
    // The change comes before the rebuild, which derives the measurements from the entry's shot
    // and path. Fields the rebuild leaves alone, such as the stroke, keep what the change wrote.
    // The rebuild and the send follow even when the change returns without touching the entry.
    change(*entry);
    rebuild(*entry);
    return entry->data;
  });
  if (copy) ui_socket::send_shot(state, std::move(*copy));
}

// --- A new shot ------------------------------------------------------------------

ExportContext shot_context(WebState& state, std::string_view sender, const std::string& card, bool from_peer,
                           bool putting_fixed) {
  // Gathered once, when the trigger arrives, and then carried by the pending shot into the stored
  // one, so a settings change while the shot is open does not alter its context.
  ExportContext context;
  const auto turn = state.system->session().turn();
  const auto settings = state.system->config().snapshot();
  context.simulation = settings->simulation;

  std::string_view kind = card;
  // Splits the card key at its first dot: "a.b.c" gives the kind "a" and the id "b.c", and a key
  // without a dot is all kind with an empty id. Both are views into card, so they must not outlive
  // it.
  std::string_view id;
  if (const auto dot = card.find('.'); dot != std::string::npos) {
    kind = std::string_view(card).substr(0, dot);
    id = std::string_view(card).substr(dot + 1);
  }

  {
    // The actor pointer is used only while the mutex is held; the device fields go into the
    // context before it is released.
    std::lock_guard lock(state.bus_state_mutex);
    if (const auto* actor = state.bus_state.actor(sender); actor && actor->device) {
      context.device.manufacturer = actor->device->manufacturer;
      context.device.model = actor->device->model;
      context.device.firmware = actor->device->firmware;
    }
  }
  context.device.kind = from_peer ? std::string("skp") : device_kind(kind);

  auto described = device_section(*settings, kind, id);
  context.section = std::move(described.section);
  context.scrub = std::move(described.scrub);
  // The card's reported device info joins the texts to scrub, except for this one kind. It has to
  // be added before normalize_scrub, which works on the finished list.
  if (kind != "openconnect_server") {
    state.statuses.read([&](const CardTable& table) {
      const auto row = table.find(card);
      if (row == table.end()) return;
      if (const auto info = row->second.telemetry.find("device_info"); info != row->second.telemetry.end()) {
        context.scrub.push_back(info->second);
      }
    });
  }
  normalize_scrub(context.scrub);

  // The order decides the mode: the auto chip actor gives Chipping even when putting_fixed is set,
  // a fixed putting device gives Putting whatever the turn says, and only the rest follow the
  // session's turn.
  if (sender == state.system->auto_chip_id()) {
    context.mode = skelder::types::Mode::Chipping;
  } else if (putting_fixed) {
    context.mode = skelder::types::Mode::Putting;
  } else {
    context.mode = turn.mode;
  }
  context.cards = state.system->card_keys();
  return context;
}

// Opens a shot for a trigger. A repeated trigger, for a shot still open or already in the history,
// changes nothing. A new one closes the other open shots of the same card first, so a card that
// triggers again without finishing leaves no stale shot behind.
void new_shot(WebState& state, PendingShots& pending, const bus::BusMsg::Skp& skp, const kinds::ShotTrigger& trigger,
              Instant now) {
  const std::string& id = trigger.key.shot_id;
  const std::string& sender = skp.msg.from;
  if (pending.pending.contains(id) || stored(state, id)) return;
  std::string card = stored::card_of(*state.system, sender);
  pending.discard_actor(card, id, now);
  pending.feed(skp.msg, now, bus::BusMsg::origin(skp));
  const bool putting_fixed = putting_device(*state.system, sender);
  ExportContext context = shot_context(state, sender, card, skp.peer.has_value(), putting_fixed);
  const auto time = std::chrono::system_clock::now();
  auto turn = state.system->session().turn();

  // Room is made before the insert, so the shot being added is not itself a candidate for
  // dropping.
  pending.make_room(now);
  PendingShot shot;
  shot.context = std::move(context);
  shot.source = bus::BusMsg::origin(skp);
  // A message without an origin is counted under its card. The source is what make_room groups
  // open shots by and what settled() reports on, and it must be filled before the next line moves
  // card away.
  if (shot.source.empty()) shot.source = card;
  shot.card = std::move(card);
  shot.turn = std::move(turn);
  shot.created = now;
  shot.time = time;
  shot.putting_fixed = putting_fixed;
  pending.pending.emplace(id, std::move(shot));
}

// --- Finishing a shot ---------------------------------------------------------

void finish_shot(WebState& state, PendingShots& pending, const CompletedShot& shot, const kinds::ShotKey& key) {
  // Takes the shot out of the map but keeps it alive in the node, so its parts can be moved out
  // below. A finish for a shot that was never opened, or was discarded meanwhile, ends here and
  // stores nothing.
  auto node = pending.pending.extract(shot.key.shot_id);
  if (node.empty()) return;
  PendingShot& p = node.mapped();

  const auto card = state.system->card_of_actor(shot.actor);
  records::ShotData data = stored::stored_data(shot, card, p.path);
  const bool measured = data.launch || !data.flights.empty() || data.club || data.impact;
  // Reported before the early return, so a shot that ends without a measurement counts against its
  // source even when it is not stored.
  pending.settled(p, measured);
  // A shot without measurements is still stored when it has raw frames. It then gets no block and
  // is not counted in one.
  if (!measured && !p.raw) return;

  if (measured) data.block = shot.block;
  // The turn the assembler completed the shot with takes precedence; the one noted at the trigger
  // is the fallback. The club and the golfer's name below read data.turn, so it has to be set
  // first.
  data.turn = shot.turn ? *shot.turn : p.turn;
  data.club_selected = p.putting_fixed ? std::optional(skelder::types::Club::Putter) : data.turn->club;
  data.video = std::move(p.videos);
  data.stroke = std::move(p.stroke);
  if (!card) data.from_name = remote_name(state.bus_state, state.bus_state_mutex, shot.actor);
  data.golfer_name = game_golfer_name(state.bus_state, state.bus_state_mutex, data.turn->golfer);

  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(p.time.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which becomes 0 instead of wrapping to a huge
  // unsigned time.
  const std::uint64_t time_ms = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
  // Copied here because the next statement moves data, and the block with it, into the entry.
  const std::optional<std::string> block = measured ? data.block : std::nullopt;

  StoredShot entry{std::move(data), shot, std::move(p.context), key, std::move(p.raw), std::move(p.path), p.time};
  records::ShotData copy;
  {
    // Both locks are held together so the block counts, the raw byte total and the history change
    // as one. Blocks are locked before shots, as in clear_history; the opposite order in one place
    // could deadlock. The raw byte total lives in the block store, so it needs the blocks lock
    // although it describes the history.
    std::unique_lock blocks_lock(state.blocks.mutex());
    blocks::BlockStore& store = state.blocks.unlocked();
    if (block) blocks::count(store, *block, time_ms);
    std::unique_lock shots_lock(state.shots.mutex());
    ShotHistory& history = state.shots.unlocked();
    const auto removed = store_shot(history, store.raw_bytes, std::move(entry), kRawBudget);
    // The shot pushed out by the length limit gives back its place in its block. Unmeasured shots
    // carry no block and were not counted, so they release nothing.
    if (removed && removed->data.block) blocks::release(store, *removed->data.block);
    // store_shot appends last, so back() is the new shot. The copy lets the send below run after
    // both locks are released.
    copy = history.back().data;
    shots_lock.unlock();
  }
  ui_socket::send_shot(state, std::move(copy));
}

// --- A late message, a game stroke ---------------------------------------------

void late_message(WebState& state, const SkpMessage& m, std::string_view shot_id) {
  change_stored(state, shot_id, [&](StoredShot& entry) {
    // Another actor may add only a flight to a stored shot; its launch, club or impact is ignored.
    // The shot's own actor may add any of the four, and that is logged as late.
    if (!entry.shot || (m.from != entry.shot->actor && !m.body.is<kinds::ShotFlight>())) return;
    if (auto warning = late_warning(*entry.shot, m.from, m)) logger()->warn("{}", *warning);
    attach_message(*entry.shot, m.from, m);
  });
}

void game_stroke(WebState& state, PendingShots& pending, const SkpMessage& m, const kinds::GameStroke& stroke) {
  // Strokes count only from actors that announced the game role, and only when they name a shot.
  if (!pending.game_actors.contains(m.from) || !stroke.shot_id) return;
  // While the shot is open the stroke waits on it and finish_shot carries it over. After that it
  // goes straight to the history entry.
  if (const auto it = pending.pending.find(*stroke.shot_id); it != pending.pending.end()) {
    it->second.stroke = stroke;
    return;
  }
  change_stored(state, *stroke.shot_id, [&](StoredShot& entry) { entry.data.stroke = stroke; });
}

// --- Card statuses ---------------------------------------------------------------

void launch_monitor_row(WebState& state, std::string_view sender, const kinds::BusActor& actor) {
  const std::string card = state.system->card_of_actor(sender).value_or(std::string(sender));
  state.statuses.write([&](CardTable& table) {
    // Updates a row that exists and does not create one; rows are added by settings_outcome and
    // card_status.
    if (const auto row = table.find(card); row != table.end()) row->second.apply_actor(actor);
  });
}

void settings_outcome(WebState& state, const bus::events::ConfigOutcome& outcome) {
  const auto settings = state.system->config().snapshot();
  const auto names = actor_names(*settings);
  const auto disabled = config::rules::disabled_actors(*settings);
  const bool touched = !outcome.restarted.empty() || !outcome.stopped.empty() || !outcome.started.empty();
  state.statuses.write([&](CardTable& table) {
    rename_actors(table, names);
    if (touched) {
      // Adds missing rows first, then restarts and removes. A key that is both named in the
      // settings and listed as stopped therefore leaves this block without a row, rather than with
      // a fresh one.
      for (const auto& [key, name] : names) {
        if (!table.contains(key)) table.emplace(key, new_actor(name));
      }
      for (const auto& key : outcome.restarted) {
        if (const auto row = table.find(key); row != table.end()) row->second.restart();
      }
      for (const auto& key : outcome.stopped) {
        if (const auto row = table.find(key); row != table.end()) table.erase(row);
      }
    }
    follow_disabled(table, names, disabled);
  });
}

void card_status(WebState& state, PendingShots& pending, const std::string& card,
                 const bus::events::CardStatus& status, Instant now) {
  const std::uint64_t now_ms = state.now_ms_at(now);
  state.statuses.write([&](CardTable& table) {
    auto row = table.find(card);
    // A status can arrive for a card the table does not know yet. The row is then created with the
    // name from the settings, or an empty name if they have none.
    if (row == table.end()) {
      const auto names = actor_names(*state.system->config().snapshot());
      const auto name = names.find(card);
      row = table.emplace(card, new_actor(name == names.end() ? std::string() : name->second)).first;
    }
    row->second.apply_status(status.status, status.telemetry, now_ms);
  });
  // A card that is in any state but Connected is not expected to finish what it began, so its open
  // shots are dropped, with no exception for a newest one.
  if (status.status != records::ActorStatus::Connected) pending.discard_actor(card, std::nullopt, now);
}

// --- Clearing the history ----------------------------------------------------------

void clear_history(WebState& state, PendingShots& pending, Instant now) {
  // Open shots go first, so none begun before the clearing can finish into the emptied history.
  pending.discard_all(now);
  {
    std::unique_lock blocks_lock(state.blocks.mutex());
    blocks::BlockStore& store = state.blocks.unlocked();
    blocks::clear(store);
    std::unique_lock shots_lock(state.shots.mutex());
    state.shots.unlocked().clear();
    // Must be reset together with the history: a leftover total would charge frames that are gone
    // against the budget and evict those of new shots too early. Blocks are locked before shots
    // here as in finish_shot.
    store.raw_bytes = 0;
    shots_lock.unlock();
  }
  // Sent after both locks are released, and marked as a new session.
  send_new_block(state, true);
}

// --- Local events ---------------------------------------------------------------

void local_event(WebState& state, PendingShots& pending, const bus::BusMsg::Local& local, Instant now) {
  // Gives the videos of an open shot, or null when the shot is not open. The pointer is good only
  // until that shot leaves the map, so it is fetched anew for each key and used at once.
  const auto pending_videos = [&](std::string_view shot_id) -> records::ShotVideos* {
    const auto it = pending.pending.find(shot_id);
    return it == pending.pending.end() ? nullptr : &it->second.videos;
  };
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        namespace ev = bus::events;
        if constexpr (std::is_same_v<E, ev::ConfigOutcome>) {
          settings_outcome(state, e);
        } else if constexpr (std::is_same_v<E, ev::CardStatus>) {
          card_status(state, pending, local.card, e, now);
        } else if constexpr (std::is_same_v<E, ev::ClearShotHistory>) {
          clear_history(state, pending, now);
        } else if constexpr (std::is_same_v<E, ev::ShotVideo>) {
          records::ShotVideo video;
          video.camera = local.card;
          video.position = e.position;
          video.duration_ms = e.duration_ms;
          video.fps = e.fps;
          video.trigger_offset_ms = e.trigger_offset_ms;
          video.impact_offset_ms = e.impact_offset_ms;
          video.complete = e.complete;
          video.dropped = e.dropped;
          state.shots.write([&](ShotHistory& history) {
            // The history and the open shot's videos are both handed over, as a recording may be
            // reported before or after its shot is finished.
            for (const auto& key : e.keys) stamp_video(history, pending_videos(key.shot_id), key.shot_id, video);
          });
        } else if constexpr (std::is_same_v<E, ev::ShotVideoRemoved>) {
          state.shots.write([&](ShotHistory& history) {
            for (const auto& key : e.keys) stamp_video(history, pending_videos(key.shot_id), key.shot_id, std::nullopt);
          });
        } else if constexpr (std::is_same_v<E, ev::ShotPose>) {
          const records::VideoMark mark = records::PoseTracked{static_cast<std::uint16_t>(e.rotation)};
          state.shots.write([&](ShotHistory& history) {
            for (const auto& key : e.keys) {
              mark_video(history, pending_videos(key.shot_id), key.shot_id, local.card, mark);
            }
          });
        } else if constexpr (std::is_same_v<E, ev::ShotSwing>) {
          const records::VideoMark mark = records::SwingAnalyzed{};
          state.shots.write([&](ShotHistory& history) {
            for (const auto& key : e.keys) {
              mark_video(history, pending_videos(key.shot_id), key.shot_id, local.card, mark);
            }
          });
        } else if constexpr (std::is_same_v<E, ev::ShotRawFrames>) {
          const auto it = pending.pending.find(e.key.shot_id);
          // Raw frames are taken only while the shot is open; later ones are dropped. They matter
          // to finish_shot, which keeps an unmeasured shot if it has them.
          if (it == pending.pending.end()) return;
          it->second.raw = e.raw;
          auto& scrub = it->second.context.scrub;
          // The texts that came with the frames join those gathered at the trigger, and the joined
          // list is normalized again.
          scrub.insert(scrub.end(), e.secrets.begin(), e.secrets.end());
          normalize_scrub(scrub);
        } else if constexpr (std::is_same_v<E, ev::ShotFlightPath>) {
          // An open shot holds the path until it is finished. A stored one is changed in place,
          // and the rebuild brings the path into its data.
          if (const auto it = pending.pending.find(e.key.shot_id); it != pending.pending.end()) {
            it->second.path = e.path;
            return;
          }
          change_stored(state, e.key.shot_id, [&](StoredShot& entry) { entry.path = e.path; });
        } else if constexpr (std::is_same_v<E, ev::ActorGone>) {
          actor_gone(state, e.actor, pending, now);
        }
      },
      local.event.variant());
}

// --- The task ----------------------------------------------------------------------

class Updater : public std::enable_shared_from_this<Updater> {
 public:
  Updater(std::shared_ptr<WebState> state, bus::QueueReceiver rx) : state_(std::move(state)), rx_(std::move(rx)) {}

  void read() {
    // The callback's copy of self keeps the updater alive between messages. Once on_read returns
    // without calling read() again, nothing renews it and the loop ends.
    auto self = shared_from_this();
    receive(state_->executor, rx_, [self](bus::QueueRead r) { self->on_read(std::move(r)); });
  }

 private:
  // Handles what one wake-up finds: the message it brought and those the
  // receiver already holds, in order, and waits on the bus only when nothing
  // is left (up to a turn's worth, then the wait lets other work in). A
  // receive armed while messages wait completes at once, but through the
  // context all the same: a shot's dozen messages would each take a turn of
  // their own, and with several threads cross between them.
  void on_read(bus::QueueRead r) {
    if (r.status != bus::QueueRead::Status::Msg) return;  // closed, or the receive was cancelled
    handle(r);
    // Starts at 1 because the message that woke the loop counts too: one turn handles at most 64
    // messages, the first and up to 63 more.
    for (std::size_t n = 1; n < kTurn; ++n) {
      r = rx_.try_recv();
      if (r.status == bus::QueueRead::Status::Empty) break;
      if (r.status != bus::QueueRead::Status::Msg) return;  // closed
      handle(r);
    }
    read();
  }

  void handle(const bus::QueueRead& r) {
    // Also entered with nothing newly lost while an earlier count is still unsaid, so a count held
    // back by the rate limit comes out with a later message.
    if (r.lost > 0 || lags_.unsaid()) {
      if (const auto said = lags_.note(r.lost, bus::LagNotes::Clock::now())) {
        logger()->warn("web state updater: lagged, dropped {} events", *said);
      }
    }
    // A message that throws is logged and given up, and the loop goes on to the next. Changes it
    // made before throwing stay.
    try {
      update(*state_, pending_, *r.msg);
    } catch (const std::exception& e) {
      logger()->error("web state updater: a message could not be handled: {}", e.what());
    }
  }

  static constexpr std::size_t kTurn = 64;

  std::shared_ptr<WebState> state_;
  bus::QueueReceiver rx_;
  PendingShots pending_;
  bus::LagNotes lags_;  // a lag is said at most once a second
};

}  // namespace

// --- PendingShots ----------------------------------------------------------------------

PendingShots::PendingShots() : assembler(kPendingLife) {}

void PendingShots::discard_expired(Instant now) {
  assembler.discard_expired_at(now);
  for (auto it = pending.begin(); it != pending.end();) {
    // A shot is dropped only when older than the limit; one exactly kPendingLife old stays. The
    // assembler is told before the erase, since the key it is given lives in the map entry.
    if (now > it->second.created && now - it->second.created > kPendingLife) {
      assembler.discard_at(it->first, now);
      settled(it->second, false);
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  tell_capped(capped.end_if_quiet(now));
}

// Gives the closing line for a run of shots dropped at the cap. Without a run that has ended there
// is nothing to say.
void PendingShots::tell_capped(const std::optional<skelder::source_queue::RunLoss>& run) {
  if (!run) return;
  logger()->warn("web state updater: open shots no longer dropped at the cap of {}; dropped: {}", kPendingCap,
                 run->text());
}

// Drops the card's open shots from the map and the assembler, and counts each as unfinished for
// its source. The match is on the card key, not the actor id; an id given as except is spared.
void PendingShots::discard_actor(std::string_view card, std::optional<std::string_view> except, Instant now) {
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->second.card == card && (!except || it->first != *except)) {
      assembler.discard_at(it->first, now);
      settled(it->second, false);
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
}

bool PendingShots::discard(std::string_view shot_id, Instant now) {
  const auto it = pending.find(shot_id);
  if (it == pending.end()) return false;
  assembler.discard_at(it->first, now);
  settled(it->second, false);
  pending.erase(it);
  return true;
}

void PendingShots::discard_all(Instant now) {
  // Unlike the other discards this does not call settled(), so clearing the history does not lower
  // a source's standing.
  for (const auto& [id, shot] : pending) assembler.discard_at(id, now);
  pending.clear();
  tell_capped(capped.end());
}

// Keeps the record of how a source's shots end, which make_room weighs when sources hold equally
// many.
void PendingShots::settled(const PendingShot& shot, bool finished) {
  if (finished) {
    standing.finished(shot.source);
  } else {
    standing.unfinished(shot.source);
  }
}

std::optional<skelder::accumulator::ShotEvent> PendingShots::feed(const SkpMessage& message, Instant now,
                                                                  std::string_view via) {
  return assembler.feed_at(message, now, via);
}

// Frees one place once the cap is reached, at the cost of the source holding the most. If one
// source has 5 open shots and another 2, the first loses its oldest, so a flood from one source
// does not push out the shots of a quieter one.
void PendingShots::make_room(Instant now) {
  if (pending.size() < kPendingCap) return;
  using Holder = skelder::source_queue::Holder<std::pair<Instant, std::string_view>>;
  struct Held {
    std::size_t count = 0;
    const std::pair<const std::string, PendingShot>* oldest = nullptr;
  };
  std::map<std::string_view, Held> held;
  for (const auto& entry : pending) {
    Held& h = held[entry.second.source];
    h.count += 1;
    // Points at the map entry itself, which stays valid because nothing is inserted or erased
    // until discard() below.
    if (!h.oldest || entry.second.created < h.oldest->second.created) h.oldest = &entry;
  }
  const auto holder = [&](const auto& h) {
    return Holder{h.second.count, standing.of(h.first), false, {h.second.oldest->second.created, h.second.oldest->first}};
  };
  // There is a first holder here because the early return leaves at least kPendingCap open shots,
  // which relies on the cap being above zero.
  auto most = held.begin();
  for (auto it = std::next(held.begin()); it != held.end(); ++it) {
    if (skelder::source_queue::loses_before(holder(*it), holder(*most))) most = it;
  }
  // Both are copies, so neither refers into the entry that discard() erases.
  const std::string source(most->first);
  const std::string id = most->second.oldest->first;
  // Logged only when lose() asks for it, not for every dropped shot; the total follows through
  // tell_capped when the run ends.
  if (capped.lose(source, now)) {
    logger()->warn("web state updater: {} shots open at once; {} loses its oldest ({} open): the source that holds "
                   "the most, of equals the one whose shots finish least, loses first; the count follows once none "
                   "is dropped for 5 s",
                   kPendingCap, source, most->second.count);
  }
  discard(id, now);
}

void PendingShots::forget_actor(std::string_view actor, Instant now) {
  assembler.forget_actor_at(actor, now);
}

// --- The updater -----------------------------------------------------------------------

void state_updater(std::shared_ptr<WebState> state, bus::QueueReceiver rx) {
  // Outside sources put no faster than it reads, and what it must never
  // miss (a shot and what completes it, the blocks, an actor's end, the
  // settings and card rows it keeps) is kept for it whatever else floods
  // the bus.
  namespace kinds = skelder::kinds;
  using E = bus::LocalEvent;
  // A message kind handled below whose loss would leave the history, blocks or card rows wrong has
  // to be listed here as well.
  const auto kept = bus::kShotMessages |
                    bus::Interest::skp<kinds::GameStroke, kinds::PracticeBlock, skelder::message::StateRemoval>() |
                    bus::Interest::local<E::ShotVideo, E::ShotVideoRemoved, E::ShotPose, E::ShotSwing, E::ShotRawFrames,
                                         E::ShotFlightPath, E::ClearShotHistory, E::ActorGone, E::ConfigOutcome,
                                         E::CardStatus>();
  rx.pace();
  rx.keep(kept.bits());
  // Updater must be owned by a shared_ptr before read() runs, since it calls shared_from_this().
  // This temporary owner goes away at once and the callback's copy takes over.
  std::make_shared<Updater>(std::move(state), std::move(rx))->read();
}

void update(WebState& state, PendingShots& pending, const bus::BusMsg& msg) {
  update_at(state, pending, msg, std::chrono::steady_clock::now());
}

void update_at(WebState& state, PendingShots& pending, const bus::BusMsg& msg, Instant now) {
  const auto* skp = msg.as_skp();
  // A finish is stored before it is followed, so the shot is already in the history and sent when
  // ui_socket::follow sees the message. Everything else is followed first.
  if (skp && skp->msg.body.is<kinds::ShotFinished>()) {
    store_bus_event_at(state, pending, msg, now);
    ui_socket::follow(state, msg);
  } else {
    ui_socket::follow(state, msg);
    store_bus_event_at(state, pending, msg, now);
  }
}

void store_bus_event(WebState& state, PendingShots& pending, const bus::BusMsg& msg) {
  store_bus_event_at(state, pending, msg, std::chrono::steady_clock::now());
}

void store_bus_event_at(WebState& state, PendingShots& pending, const bus::BusMsg& msg, Instant now) {
  // Expiry has no timer of its own. It runs with each message, before the message is handled, so
  // an expired shot can no longer be completed by it.
  pending.discard_expired(now);
  if (const auto* local = msg.as_local()) {
    local_event(state, pending, *local, now);
    return;
  }
  // The dereference relies on a message that is not local being an skp one.
  const bus::BusMsg::Skp& skp = *msg.as_skp();
  const SkpMessage& m = skp.msg;

  if (const auto* actor = m.body.get_if<kinds::BusActor>()) {
    // The set follows the latest announcement: an actor that announces itself again without the
    // role is taken out. This happens ahead of the ownership check, so it does not depend on its
    // answer.
    if (actor->has_role("game")) {
      pending.game_actors.insert(m.from);
    } else if (const auto it = pending.game_actors.find(m.from); it != pending.game_actors.end()) {
      pending.game_actors.erase(it);
    }
  }
  // A message refused here reaches neither the assembler, the history nor the blocks.
  if (!pending.owners.admits(m, now)) return;

  const auto from_hub = [&] { return m.from == state.system->brivane_id(); };
  std::visit(
      [&](const auto& body) {
        using B = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<B, kinds::BusActor>) {
          pending.feed(m, now);
          if (body.has_role("launch_monitor") || body.device) launch_monitor_row(state, m.from, body);
        } else if constexpr (std::is_same_v<B, kinds::ShotTrigger>) {
          new_shot(state, pending, skp, body, now);
        } else if constexpr (std::is_same_v<B, kinds::ShotLaunch> || std::is_same_v<B, kinds::ShotClub> ||
                             std::is_same_v<B, kinds::ShotImpact> || std::is_same_v<B, kinds::ShotFlight>) {
          // A shot already in the history is changed there. Otherwise the assembler gets the
          // measurement, whether or not a trigger has opened the shot yet.
          if (stored(state, body.key.shot_id)) {
            late_message(state, m, body.key.shot_id);
          } else {
            pending.feed(m, now);
          }
        } else if constexpr (std::is_same_v<B, kinds::ShotFinished>) {
          auto event = pending.feed(m, now);
          if (event) {
            // Only a Completed event stores a shot; with no event or another one, the finish has
            // no further effect here.
            if (const auto* done = std::get_if<skelder::accumulator::Completed>(&*event)) {
              finish_shot(state, pending, done->shot, body.key);
            }
          }
        } else if constexpr (std::is_same_v<B, kinds::GolferTurn>) {
          if (from_hub()) pending.feed(m, now);
        } else if constexpr (std::is_same_v<B, kinds::GolferSelect>) {
          // a request to the hub's session; nothing of the history
        } else if constexpr (std::is_same_v<B, kinds::PracticeBlock>) {
          // Blocks are taken from the hub's own id alone, so another sender's block changes
          // neither the assembler nor the store.
          if (!from_hub()) return;
          pending.feed(m, now);
          state.blocks.write([&](blocks::BlockStore& store) { blocks::apply(store, m); });
        } else if constexpr (std::is_same_v<B, kinds::GameStroke>) {
          game_stroke(state, pending, m, body);
        } else if constexpr (std::is_same_v<B, StateRemoval>) {
          pending.feed(m, now);
          // The assembler hears of removals from any admitted sender, but the block store follows
          // only the hub's.
          if (from_hub()) state.blocks.write([&](blocks::BlockStore& store) { blocks::apply(store, m); });
        } else {
          pending.feed(m, now);
        }
      },
      m.body.variant());
}

bool stored(const WebState& state, std::string_view shot_id) {
  return state.shots.read([&](const ShotHistory& history) {
    return std::any_of(history.rbegin(), history.rend(), [&](const StoredShot& s) { return s.key.shot_id == shot_id; });
  });
}

// Counts a flat 256 bytes per frame plus its texts: 100 characters of hex and no text make 356.
// With no frames the size is 0, which is what keeps evicted frames from being subtracted again.
std::uint64_t accounted_size(const records::ShotRaw& raw) {
  std::uint64_t total = 0;
  for (const auto& frame : raw.frames) {
    total += 256;
    if (frame.hex) total += frame.hex->size();
    if (frame.text) total += frame.text->size();
  }
  return total;
}

std::optional<StoredShot> store_shot(ShotHistory& history, std::uint64_t& raw_bytes, StoredShot shot,
                                     std::uint64_t budget) {
  std::uint64_t total = raw_bytes;
  std::optional<StoredShot> removed;
  // At the length limit the oldest entry makes way and its bytes leave the total before the new
  // ones are added. It is returned so the caller can release its block.
  if (history.size() >= kHistoryLength) {
    removed.emplace(std::move(history.front()));
    history.pop_front();
    if (removed->raw) total = saturating_sub(total, accounted_size(*removed->raw));
  }
  if (shot.raw) total += accounted_size(*shot.raw);
  history.push_back(std::move(shot));
  // Evicts frames from the oldest entry on until the total fits. With a budget of 1000, 900 stored
  // and 300 new, the total is 1200; clearing an oldest entry of 356 leaves 844 and the loop stops.
  // The entries themselves stay. The new shot comes last, but loses its frames too if it exceeds
  // the budget alone.
  for (auto& entry : history) {
    if (total <= budget) break;
    if (!entry.raw || entry.raw->frames.empty()) continue;
    total = saturating_sub(total, accounted_size(*entry.raw));
    entry.raw->frames.clear();
    entry.raw->unavailable = std::string(kEvictedText);
  }
  raw_bytes = total;
  return removed;
}

void actor_gone(WebState& state, std::string_view actor, PendingShots& pending, Instant now) {
  ui_socket::gone(state, actor);
  state.peer_actors.forget(actor);
  // Open shots are matched by card, while the assembler, the owners and the game set go by actor
  // id, so both are needed to clear everything the actor left.
  const std::string card = state.system->card_of_actor(actor).value_or(std::string(actor));
  pending.discard_actor(card, std::nullopt, now);
  pending.forget_actor(actor, now);
  pending.owners.forget_actor(actor);
  if (const auto it = pending.game_actors.find(actor); it != pending.game_actors.end()) pending.game_actors.erase(it);
}

std::optional<std::string> late_warning(const CompletedShot& shot, std::string_view sender, const SkpMessage& message) {
  // Only the shot's own actor is warned about; a flight added by another actor is attached without
  // a log line.
  if (sender != shot.actor) return std::nullopt;
  return skelder::accumulator::LateMessage{shot, std::string(sender), std::string(message.kind())}.to_string();
}

void attach_message(CompletedShot& shot, std::string_view sender, const SkpMessage& message) {
  if (!measurement_key(message)) return;
  shot.attach(sender, message.body);
}

// Derives the measurements again from the shot and the path and copies just those. The turn,
// block, videos, stroke and names are left alone because finish_shot or later events set them. A
// new measurement field in stored_data needs its own line here, or late messages will not update
// it.
void rebuild(StoredShot& entry) {
  if (!entry.shot) return;
  records::ShotData fresh = stored::stored_data(*entry.shot, entry.data.card, entry.path);
  entry.data.launch = std::move(fresh.launch);
  entry.data.club = std::move(fresh.club);
  entry.data.impact = std::move(fresh.impact);
  entry.data.metrics = std::move(fresh.metrics);
  entry.data.source = fresh.source;
  entry.data.flights = std::move(fresh.flights);
  entry.data.path = std::move(fresh.path);
}

}  // namespace brivane::actors::web::store
