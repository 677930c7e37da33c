/*
 * Brings clips and shot mode in line with changed settings and card connections. follow_clip_dir
 * reindexes the clip store when the configured folder is no longer the previous one, and
 * ShotTypeReset puts the session back to Mode::Full once no source of a shot type is left. Its
 * observe() tracks connected cards and tells whether that set changed; check() prunes the set by
 * the current settings before deciding. reset_done_ carries over between checks, so one loss of
 * the sources leads to one reset.
 */
#include "brivane/app/actors/system/upkeep.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "brivane/app/clips.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/routes.hpp"
#include "brivane/config/rules_ids.hpp"
#include "brivane/shot.hpp"
#include "skelder/kinds.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::system {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "brivane::actors::system";

// The components of a path that name something: a "." after the first
// component and the empty last component of a trailing separator are left
// out (repeated separators never make a component).
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p) {
    if (part.empty()) continue;
    if (!out.empty() && part == ".") continue;
    out.push_back(part);
  }
  return out;
}

}  // namespace

// Compares the written paths without looking at the disk: "clips/./a/" equals "clips/a", but
// "./clips" differs from "clips", and ".." or links are not resolved.
bool same_folder(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

void follow_clip_dir(const std::shared_ptr<state::SystemState>& state, const bus::BusSender& sender,
                     const fs::path& previous) {
  const auto replay = state->config().replay();
  const fs::path folder = clips::clip_dir(replay);
  if (same_folder(folder, previous)) return;

  auto store = state->clip_store();
  if (!store) store = clips::empty_store();
  auto removed = store->reindex(folder, clips::keep(replay));
  skelder::log::get(kLogTarget)
      ->info("clips: now in {} ({} shot(s) no longer have clips; {} is left as it is)", folder.string(),
             removed.size(), previous.string());
  // The list is moved away here, so its size has to be logged before this.
  if (!removed.empty()) sender.local(bus::LocalEvent::ShotVideoRemoved{std::move(removed)});
}

// --- ShotTypeReset -------------------------------------------------------------

ShotTypeReset::ShotTypeReset(const config::BrivaneConfig& settings)
    : reset_done_(!config::rules::shot_type_available(settings)) {}

// True only when the set changed: a repeated Connected gives false, and so does any other status
// for a card that was not in the set.
bool ShotTypeReset::observe(const bus::BusMsg& msg) {
  const auto* local = msg.as_local();
  if (local == nullptr) return false;
  const auto* row = local->event.get_if<bus::LocalEvent::CardStatus>();
  if (row == nullptr) return false;
  if (row->status == records::ActorStatus::Connected) return connected_.insert(local->card).second;
  return connected_.erase(local->card) > 0;
}

void ShotTypeReset::check(const std::shared_ptr<state::SystemState>& state, state::SessionWriter& writer,
                          const bus::BusSender& sender) {
  const auto doc = state->config().snapshot();

  std::set<std::string, std::less<>> cards;
  for (const auto& card : config::rules::card_actors(*doc)) cards.insert(card.key);
  // A card that was removed or disabled stops counting at once, without waiting for its status
  // event. It counts again only after a new Connected status is observed.
  std::erase_if(connected_, [&](const std::string& key) {
    return !cards.contains(key) || !config::rules::actor_enabled(*doc, key);
  });

  if (config::rules::shot_type_available(*doc)) {
    reset_done_ = false;
    return;
  }
  for (const auto& key : connected_) {
    if (config::rules::card_sets_shot_type(*doc, key)) {
      reset_done_ = false;
      return;
    }
  }
  // Also true from the start when the settings offered no shot type at construction, so starting
  // without a source resets nothing. Either branch above clears it, which arms the next reset.
  if (reset_done_) return;
  reset_done_ = true;

  const std::string hub = state->brivane_id();
  skelder::kinds::GolferSelect full;
  full.ref = hub;
  full.mode = skelder::types::Mode::Full;
  if (auto turn = writer.change(hub, full)) sender.skp_caused(std::move(*turn), hub);
}

}  // namespace brivane::actors::system
