/*
 * Keeps the index of saved clips in step with their folders on disk, each holding a `shot.json`
 * next to the camera files. A recording calls `begin` for a slot and ends it with `finish` or
 * `abandon`; cameras that saw the same shot share one clip, found through the map from shot id to
 * clip id. `clear` raises a generation number, by which slots handed out earlier are recognised as
 * stale. The public methods take the mutex themselves, while the helpers on `Inner` expect it to
 * be held. Methods that drop clips return the keys of the shots affected.
 */
#include "brivane/cameras/clips.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "brivane/paths.hpp"
#include "skelder/log.hpp"
#include "skelder/rand.hpp"

namespace brivane::cameras {

namespace fs = std::filesystem;

namespace {

auto log() { return skelder::log::get("brivane_cameras::clips"); }

bool digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<ShotKey> keys_of(const StoredClip& c) {
  std::vector<ShotKey> k;
  for (const auto& s : c.shots) k.push_back(s.key);
  return k;
}

void append(std::vector<ShotKey>& to, std::vector<ShotKey> from) { to.insert(to.end(), from.begin(), from.end()); }

StoredClip* find(ClipStore::Inner& in, std::string_view id) {
  for (auto& c : in.clips)
    if (c.id == id) return &c;
  return nullptr;
}

// A folder that can't be deleted now is put on the pending list, once, and tried again by later
// calls of `load`, `clear` and `finish`. One that is already gone counts as deleted.
void delete_dir(ClipStore::Inner& in, const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (!ec || ec == std::errc::no_such_file_or_directory) return;
  log()->debug("clips: deleting {} failed ({}), retrying later", p.string(), ec.message());
  if (std::find(in.pending.begin(), in.pending.end(), p) == in.pending.end()) in.pending.push_back(p);
}

void retry_pending(ClipStore::Inner& in) {
  // The list is moved out first because `delete_dir` appends to `in.pending` again for each folder
  // that still can't be deleted.
  auto paths = std::move(in.pending);
  in.pending.clear();
  for (const auto& p : paths) delete_dir(in, p);
}

std::vector<ShotKey> remove_clip(ClipStore::Inner& in, std::string_view id) {
  auto it = std::find_if(in.clips.begin(), in.clips.end(), [&](const StoredClip& c) { return c.id == id; });
  if (it == in.clips.end()) return {};
  // The clip is moved out before the erase, since its id, folder and shots are still needed
  // afterwards.
  StoredClip c = std::move(*it);
  in.clips.erase(it);
  std::erase_if(in.index, [&](const auto& kv) { return kv.second == c.id; });
  delete_dir(in, c.dir);
  return keys_of(c);
}

// Considers the oldest clips beyond `keep`, which is at least 1. One being recorded, or the spared
// one, is skipped without taking a newer clip in its place, so the store may stay above the limit:
// with five clips, `keep` 3 and the oldest recording, only the second goes.
std::vector<ShotKey> prune(ClipStore::Inner& in, std::uint32_t keep, std::optional<std::string_view> spare) {
  if (keep == 0) keep = 1;
  if (in.clips.size() <= keep) return {};
  std::size_t n = in.clips.size() - keep;
  // The ids are copied before anything is removed, because each removal shifts the positions in
  // `in.clips`.
  std::vector<std::string> victims;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = in.clips[i];
    if (c.recordings > 0 || (spare && c.id == *spare)) continue;
    victims.push_back(c.id);
  }
  std::vector<ShotKey> out;
  for (const auto& id : victims) append(out, remove_clip(in, id));
  return out;
}

const StoredClip* clip_of(const ClipStore::Inner& in, std::string_view shot_id) {
  if (in.index.empty()) return nullptr;
  auto it = in.index.find(std::string(shot_id));
  if (it == in.index.end()) return nullptr;
  for (const auto& c : in.clips)
    if (c.id == it->second) return &c;
  return nullptr;
}

// A failed write is only logged; the clip in memory keeps the new values and the file stays behind
// until the next rewrite that succeeds.
void rewrite(const StoredClip& c) {
  ShotFile f{1, c.shots, c.cameras};
  if (auto ec = write_shot_file(c.dir, f); ec) log()->warn("clips: writing {}: {}", (c.dir / "shot.json").string(), ec.message());
}

void sort_cameras(std::vector<ShotVideo>& v) {
  std::stable_sort(v.begin(), v.end(), [](const ShotVideo& a, const ShotVideo& b) { return a.camera < b.camera; });
}

}  // namespace

std::uint32_t keep(const config::ReplaySection& replay) { return replay.held_keep_shots(); }

fs::path default_dir() { return paths::hub_data_dir() / "clips"; }

fs::path clip_dir(const config::ReplaySection& replay) {
  if (replay.clip_dir) {
    std::string_view s = *replay.clip_dir;
    auto a = s.find_first_not_of(" \t\r\n\f\v");
    // Surrounding whitespace is cut off, and a setting made of nothing else falls through to the
    // default folder.
    if (a != std::string_view::npos) {
      auto b = s.find_last_not_of(" \t\r\n\f\v");
      return fs::path(std::string(s.substr(a, b - a + 1)));
    }
  }
  return default_dir();
}

bool is_clip_id(std::string_view n) {
  // The length is 8 + 1 + 6 + 1 + 3 + 1 + 8 = 28, the form `new_clip_id` writes. `load` deletes
  // folders it can't read, so this strict test also keeps it away from folders of other origin.
  if (n.size() != 28) return false;
  if (!digits(n.substr(0, 8)) || n[8] != '-' || !digits(n.substr(9, 6)) || n[15] != '-' || !digits(n.substr(16, 3)) ||
      n[19] != '-')
    return false;
  return std::all_of(n.begin() + 20, n.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The UTC time comes first and has a fixed width, so sorting ids as text sorts the clips by time.
// `prune` relies on this to find the oldest. The random part separates clips begun in the same
// millisecond.
std::string new_clip_id() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = std::time_t(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  static thread_local auto rng = skelder::rand::Rng::random();
  std::uint32_t r = std::uint32_t(rng.next_u64() >> 32);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}-{:08x}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000), r);
}

bool clip_impact(const harlen::sidecar::Sidecar& s) {
  // The sign is tested before the cast below, which would turn a negative impact into a huge
  // number. With the last frame at 3 s, an impact at 2 s is in the clip and one at 3.5 s is not.
  if (s.frames.empty() || s.impact_ns < 0) return false;
  return std::uint64_t(s.impact_ns) <= s.frames.back().t_ns;
}

std::error_code write_shot_file(const fs::path& folder, const ShotFile& file) {
  std::string text = harlen::sidecar::pretty_json(skelder::json::to_json(file));
  // Written under another name and renamed once complete, so a reader finds the old `shot.json` or
  // the new one, not half of it. The inner block closes the stream before the rename.
  auto tmp = folder / "shot.json.part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return std::make_error_code(std::errc::io_error);
    out << text;
    out.flush();
    // Tested after the flush, since a write error may not show before the buffered text goes out.
    if (!out) return std::make_error_code(std::errc::io_error);
  }
  std::error_code ec;
  fs::rename(tmp, folder / "shot.json", ec);
  return ec;
}

std::vector<ShotKey> ClipStore::load(const fs::path& folder, std::uint32_t keep_count) {
  std::vector<std::pair<std::string, fs::path>> entries;
  std::error_code ec;
  // A folder that is missing or can't be read sets `ec` and yields no entries, so loading simply
  // adds nothing.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto name = it->path().filename().string();
    if (!is_clip_id(name)) continue;
    std::error_code dec;
    if (!fs::is_directory(it->path(), dec)) continue;
    entries.push_back({name, it->path()});
  }
  std::sort(entries.begin(), entries.end());
  std::lock_guard lock(mutex_);
  retry_pending(inner_);
  for (const auto& [id, path] : entries) {
    // A clip already known is left as it is, along with its count of recordings, so loading the
    // same folder twice adds no duplicates and doesn't disturb a clip still being written.
    if (find(inner_, id)) continue;
    auto text = harlen::sidecar::read_text(path / "shot.json");
    std::optional<ShotFile> file;
    if (text) {
      if (auto f = skelder::json::from_text<ShotFile>(*text); f && f->version != 0) file = std::move(*f);
    }
    // An absent or unreadable `shot.json`, or one of version 0, gets the whole clip folder
    // deleted.
    if (!file) {
      delete_dir(inner_, path);
      continue;
    }
    for (const auto& s : file->shots) inner_.index[s.key.shot_id] = id;
    sort_cameras(file->cameras);
    inner_.clips.push_back(StoredClip{id, path, std::move(file->shots), std::move(file->cameras), 0});
  }
  std::stable_sort(inner_.clips.begin(), inner_.clips.end(), [](const StoredClip& a, const StoredClip& b) { return a.id < b.id; });
  return prune(inner_, keep_count, std::nullopt);
}

std::vector<ShotKey> ClipStore::reindex(const fs::path& folder, std::uint32_t keep_count) {
  std::vector<ShotKey> out;
  {
    std::lock_guard lock(mutex_);
    // Compares the folders part by part as text, without asking the disk; a clip folder with no
    // parent counts as lying elsewhere.
    auto same_parent = [&](const fs::path& dir) {
      auto parent = dir.parent_path();
      if (parent.empty()) return false;
      return std::equal(parent.begin(), parent.end(), folder.begin(), folder.end());
    };
    std::vector<std::string> ids;
    // Clips of another folder are dropped from the index while their files stay. Those being
    // recorded remain, because `finish` still has to find them.
    for (const auto& c : inner_.clips)
      if (c.recordings == 0 && !same_parent(c.dir)) ids.push_back(c.id);
    for (const auto& id : ids) {
      auto it = std::find_if(inner_.clips.begin(), inner_.clips.end(), [&](const StoredClip& c) { return c.id == id; });
      append(out, keys_of(*it));
      inner_.clips.erase(it);
      std::erase_if(inner_.index, [&](const auto& kv) { return kv.second == id; });
    }
  }
  // `load` takes the mutex itself, so the block above must have released it.
  append(out, load(folder, keep_count));
  return out;
}

std::vector<ShotKey> ClipStore::clear() {
  std::lock_guard lock(mutex_);
  // From here on, slots handed out before are stale. Clips still being recorded are removed as
  // well, and `finish` or `abandon` then deletes what their recordings leave behind.
  inner_.generation += 1;
  retry_pending(inner_);
  std::vector<ShotKey> out;
  std::vector<std::string> ids;
  for (const auto& c : inner_.clips) ids.push_back(c.id);
  for (const auto& id : ids) append(out, remove_clip(inner_, id));
  return out;
}

std::uint64_t ClipStore::generation() const {
  std::lock_guard lock(mutex_);
  return inner_.generation;
}

std::expected<ClipSlot, std::error_code> ClipStore::begin(const fs::path& clip_folder, const std::vector<ClipShot>& shots,
                                                          std::uint64_t generation) {
  ClipSlot slot;
  {
    std::lock_guard lock(mutex_);
    // A shot from before a `clear` gets a slot with no id and no folder. That is not an error:
    // `finish` and `abandon` find nothing to do for it.
    if (generation != inner_.generation) return ClipSlot{"", {}, generation};
    StoredClip* chosen = nullptr;
    // The first shot with a known clip decides, so a second camera joins the folder of the first.
    // Shots the clip lacks are added to it, and each shot given is then indexed to this clip, even
    // if it pointed to another.
    for (const auto& s : shots) {
      auto it = inner_.index.find(s.key.shot_id);
      if (it == inner_.index.end()) continue;
      chosen = find(inner_, it->second);
      break;
    }
    if (!chosen) {
      auto id = new_clip_id();
      inner_.clips.push_back(StoredClip{id, clip_folder / id, {}, {}, 0});
      chosen = &inner_.clips.back();
    }
    // Raised before the mutex is released, so pruning can't remove the clip while its files are
    // being written.
    chosen->recordings += 1;
    for (const auto& s : shots) {
      bool held = std::any_of(chosen->shots.begin(), chosen->shots.end(),
                              [&](const ClipShot& c) { return c.key.shot_id == s.key.shot_id; });
      if (!held) chosen->shots.push_back(s);
    }
    for (const auto& s : shots) inner_.index[s.key.shot_id] = chosen->id;
    slot = ClipSlot{chosen->id, chosen->dir, generation};
  }
  std::error_code ec;
  fs::create_directories(slot.dir, ec);
  if (ec) {
    // Withdraw the registration, as abandon would: nothing will finish it.
    abandon(slot);
    return std::unexpected(ec);
  }
  return slot;
}

FinishOutcome ClipStore::finish(const ClipSlot& slot, ShotVideo video, std::uint32_t keep_count) {
  std::lock_guard lock(mutex_);
  retry_pending(inner_);
  StoredClip* c = find(inner_, slot.id);
  if (c && slot.generation == inner_.generation) {
    if (c->recordings > 0) c->recordings -= 1;
    // A camera that records the same clip again replaces its earlier entry.
    std::erase_if(c->cameras, [&](const ShotVideo& v) { return v.camera == video.camera; });
    c->cameras.push_back(std::move(video));
    sort_cameras(c->cameras);
    rewrite(*c);
    // The id is copied because pruning erases from the list that `c` points into.
    std::string id = c->id;
    return FinishOutcome{prune(inner_, keep_count, id), true};
  }
  // A stale slot's folder is deleted unless a clip in the index uses it, as one may after the
  // folder was loaded again.
  bool used = std::any_of(inner_.clips.begin(), inner_.clips.end(), [&](const StoredClip& s) { return s.dir == slot.dir; });
  if (!used && !slot.dir.empty()) delete_dir(inner_, slot.dir);
  return FinishOutcome{{}, false};
}

void ClipStore::abandon(const ClipSlot& slot) {
  std::lock_guard lock(mutex_);
  if (slot.generation == inner_.generation) {
    StoredClip* c = find(inner_, slot.id);
    if (!c) return;
    std::uint64_t before = c->recordings;
    if (c->recordings > 0) c->recordings -= 1;
    // The clip goes only if this was its last recording and no camera has finished a video. With
    // two cameras recording, the first to abandon leaves it in place for the other.
    if (before <= 1 && c->cameras.empty()) remove_clip(inner_, slot.id);
    return;
  }
  if (slot.dir.empty()) return;
  bool used = std::any_of(inner_.clips.begin(), inner_.clips.end(), [&](const StoredClip& s) { return s.dir == slot.dir; });
  if (!used) delete_dir(inner_, slot.dir);
}

bool ClipStore::is_current(const ClipSlot& slot) const {
  std::lock_guard lock(mutex_);
  if (slot.generation != inner_.generation) return false;
  return std::any_of(inner_.clips.begin(), inner_.clips.end(), [&](const StoredClip& c) { return c.id == slot.id; });
}

std::optional<CameraClip> ClipStore::camera_clip(std::string_view shot_id, std::string_view camera) const {
  std::lock_guard lock(mutex_);
  const auto* c = clip_of(inner_, shot_id);
  if (!c) return std::nullopt;
  for (const auto& v : c->cameras)
    if (v.camera == camera)
      return CameraClip{ClipSlot{c->id, c->dir, inner_.generation}, c->dir / (std::string(camera) + ".avi"), c->shots, v};
  return std::nullopt;
}

std::optional<fs::path> ClipStore::file(std::string_view shot_id, std::string_view camera, std::string_view kind) const {
  std::lock_guard lock(mutex_);
  const auto* c = clip_of(inner_, shot_id);
  if (!c) return std::nullopt;
  for (const auto& v : c->cameras) {
    if (v.camera != camera) continue;
    // Tracking and swing files are offered only once `set_pose` or `set_swing` has flagged them,
    // and any other kind gives no path.
    bool served = kind == "avi" || kind == "json" || (kind == "pose.json" && v.pose) || (kind == "swing.json" && v.swing);
    if (!served) return std::nullopt;
    return c->dir / fmt::format("{}.{}", camera, kind);
  }
  return std::nullopt;
}

std::vector<ShotVideo> ClipStore::videos(std::string_view shot_id) const {
  std::lock_guard lock(mutex_);
  const auto* c = clip_of(inner_, shot_id);
  return c ? c->cameras : std::vector<ShotVideo>{};
}

namespace {
// The camera's entry of the slot's clip when the slot is current.
ShotVideo* entry(ClipStore::Inner& in, const ClipSlot& slot, std::string_view camera, StoredClip** clip) {
  if (slot.generation != in.generation) return nullptr;
  StoredClip* c = find(in, slot.id);
  if (!c) return nullptr;
  for (auto& v : c->cameras)
    if (v.camera == camera) {
      *clip = c;
      return &v;
    }
  return nullptr;
}
}  // namespace

bool ClipStore::set_pose(const ClipSlot& slot, std::string_view camera, std::uint16_t rotation) {
  std::lock_guard lock(mutex_);
  StoredClip* c = nullptr;
  auto* v = entry(inner_, slot, camera, &c);
  if (!v) return false;
  // A swing report read from the track this one replaces goes with it.
  const auto report = slot.dir / fmt::format("{}.swing.json", camera);
  std::error_code ec;
  fs::remove(report, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    log()->warn("clips: deleting {}: {}", report.string(), ec.message());
  v->pose = true;
  // Cleared even if the old report couldn't be deleted, so `file` stops offering it.
  v->swing = false;
  v->rotation = rotation;
  v->analyzed_with = std::string(records::kBodyTrackingVersion);
  rewrite(*c);
  return true;
}

bool ClipStore::set_swing(const ClipSlot& slot, std::string_view camera) {
  std::lock_guard lock(mutex_);
  StoredClip* c = nullptr;
  auto* v = entry(inner_, slot, camera, &c);
  if (!v) return false;
  v->swing = true;
  rewrite(*c);
  return true;
}

std::vector<StoredClip> ClipStore::clips() const {
  std::lock_guard lock(mutex_);
  return inner_.clips;
}

std::vector<fs::path> ClipStore::pending() const {
  std::lock_guard lock(mutex_);
  return inner_.pending;
}

}  // namespace brivane::cameras
