#pragma once
// The clip folder in effect and the camera service's clip store, as the
// hub's runtime uses them: start-up loads the store, clearing the shot
// history empties it, and a changed clip folder moves it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "brivane/config/replay.hpp"
#include "skelder/types.hpp"

namespace brivane::cameras {
class Cameras;
}

namespace brivane::clips {

using skelder::types::ShotKey;

// "clips" in the hub's folder under the user's local data folder.
std::filesystem::path default_clip_dir();
// The replay section's `clip_dir` trimmed of white space when it is set and
// not blank, else the default clip folder.
std::filesystem::path clip_dir(const config::ReplaySection& replay);
// The number of shots whose clips stay on disk: `keep_shots` held to 1 to
// 1000 (0 reads as 1).
std::uint32_t keep(const config::ReplaySection& replay);

// The per-shot clip folders of the camera service. Safe to use from any
// thread.
class ClipStore {
 public:
  virtual ~ClipStore() = default;
  // Reads the clip folder's per-shot folders into the store and deletes the
  // clips of the older shots beyond `keep`; the keys of those shots.
  virtual std::vector<ShotKey> load(const std::filesystem::path& folder, std::uint32_t keep) = 0;
  // Deletes every clip folder and starts a new store generation; the keys of
  // the shots that lost their clips.
  virtual std::vector<ShotKey> clear() = 0;
  // Switches to another clip folder (loading its index, deleting its folders
  // beyond `keep`); the keys of the shots the store no longer lists. The
  // files of the previous folder stay where they are.
  virtual std::vector<ShotKey> reindex(const std::filesystem::path& folder, std::uint32_t keep) = 0;
};

// A store that lists no clips.
std::shared_ptr<ClipStore> empty_store();
// The camera service's clip store.
std::shared_ptr<ClipStore> service_store(std::shared_ptr<cameras::Cameras> service);

}  // namespace brivane::clips
