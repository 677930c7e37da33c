// Clip saving: one finished recording of one camera to its files and entry.

#include <cmath>

#include <fmt/format.h>

#include "brivane/cameras/camera.hpp"
#include "harlen/storage.hpp"
#include "skelder/log.hpp"

namespace brivane::cameras::camera {

namespace {

auto log() { return skelder::log::get("brivane_cameras::camera"); }

// Nanoseconds to milliseconds, rounded half away from zero.
std::int64_t round_ms(std::int64_t ns) {
  // Widening to 128 bits first means that adding the half can't overflow for values near the
  // 64-bit limits.
  __int128 v = ns;
  // Integer division cuts toward zero, so the half is added away from zero by sign: 1'500'000
  // gives 2, 1'499'999 gives 1 and -1'500'000 gives -2.
  __int128 q = (v >= 0 ? v + 500'000 : v - 500'000) / 1'000'000;
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return std::int64_t(q);
}

}  // namespace


// Runs in a fixed order: pick the shots still in the history, begin a slot, write the files, then
// finish the slot. Once a slot exists, every path out must either abandon or finish it. The
// history can be cleared by others at any point, so the slot is checked again between steps.
void save(std::shared_ptr<Cameras> service, std::string card, Events events, Events raw_events, Clip clip) {
  // One copy of the replay settings serves the whole save, so the folder and the number of clips
  // kept come from the same state.
  auto replay = service->settings().replay();
  auto& store = service->clips();
  // Read once, before the shots are chosen, and handed to begin as well. If the history is cleared
  // in between, begin sees an outdated number and gives a slot that isn't current.
  std::uint64_t generation = store.generation();
  std::vector<ClipShot> shots;
  for (const auto& tag : clip.tags)
    if (tag.generation == generation) shots.push_back(tag.shot);
  if (shots.empty()) {
    log()->info("{}: history cleared since the swing, clip not saved", card);
    return;
  }
  if (!clip.frames.empty()) {
    auto pre = held_seconds(replay.pre_roll_s, 10);
    std::uint64_t wanted = harlen::clock::sat_sub(clip.impact_ns, harlen::clock::span_ns(pre));
    // With an impact at 10 s, a pre-roll of 2 s and a first frame at 8.3 s, the wanted start is 8
    // s and the shortfall 300 ms. Up to 100 ms passes without a message.
    std::uint64_t shortfall = harlen::clock::sat_sub(clip.frames.front().host_ns, wanted);
    if (shortfall > 100'000'000)
      log()->info(
          "{}: shot #{}'s clip has {} ms less pre-roll than set: its trigger came later than the camera's history reaches",
          card, shots.front().key.shot_number, shortfall / 1'000'000);
  }
  auto slot = store.begin(clip_dir(replay), shots, generation);
  if (!slot) {
    auto err = slot.error().message();
    log()->warn("{}: creating the clip folder: {}", card, err);
    events(AlertEvent{fmt::format("Camera {}: couldn't save a clip: {}", display_name(service->settings(), card), err)});
    return;
  }
  // The history was cleared since the generation was read. That is no failure, so the slot is
  // given up without an alert.
  if (!store.is_current(*slot)) {
    store.abandon(*slot);
    return;
  }
  auto files = harlen::storage::write_clip(slot->dir, card, clip);
  if (!files) {
    // Asked before abandon gives the slot up. A write that fails after the history was cleared
    // ends quietly, since nobody is waiting for that clip.
    bool current = store.is_current(*slot);
    store.abandon(*slot);
    if (current) {
      log()->warn("{}: writing the clip: {}", card, files.error().message());
      events(AlertEvent{fmt::format("Camera {}: couldn't save a clip: {}", display_name(service->settings(), card),
                                    files.error().message())});
    }
    return;
  }
  const auto& sc = files->sidecar;
  auto section = service->settings().camera_section(card);
  ShotVideo video;
  video.camera = card;
  video.position = section ? section->position : CameraPosition::GolferFront;
  // The length is the time of the last frame, cut to whole milliseconds, while the two offsets
  // below are rounded and may be negative.
  video.duration_ms = sc.frames.empty() ? 0 : sc.frames.back().t_ns / 1'000'000;
  video.fps = sc.fps.measured;
  video.trigger_offset_ms = round_ms(sc.trigger_ns);
  video.impact_offset_ms = round_ms(sc.impact_ns);
  video.complete = sc.complete;
  video.dropped = sc.dropped;
  auto latency = service->settings().latency(card);
  // Finishing can still refuse the clip if the history was cleared during the write. Then neither
  // the job nor the video event follows.
  auto outcome = store.finish(*slot, video, keep(replay));
  if (outcome.registered) {
    std::vector<ShotKey> keys;
    for (const auto& s : shots) keys.push_back(s.key);
    std::uint64_t latency_ms = std::uint64_t(latency.count()) / 1'000'000;
    log()->info("{}: clip of {} shot(s), {} ms at {:.1f} fps{}{} in {}", card, keys.size(), video.duration_ms, video.fps,
                latency.count() != 0 ? fmt::format(", latency {} ms", latency_ms) : std::string(),
                video.complete ? "" : ", incomplete", slot->dir.string());
    if (service->settings().body_tracking().mode == config::BodyTrackingMode::Live) {
      ClipJob job;
      job.impact_known = clip_impact(sc);
      job.impact_ns = sc.impact_ns;
      job.clip_path = files->avi;
      job.slot = *slot;
      job.camera = card;
      // Copied, not moved, because the event below needs the same keys.
      job.keys = keys;
      job.device = shots.front().device;
      job.impact_lead_ms = shots.front().impact_lead_ms;
      job.hand = shots.front().hand;
      job.golfer = shots.front().golfer;
      job.latency_ms = latency_ms;
      job.position = video.position;
      job.at = std::chrono::steady_clock::now();
      job.requested = false;
      job.events = raw_events;
      service->body_tracking().queue_clip(service, std::move(job));
    }
    events(ShotVideoEvent{keys, video.duration_ms, video.fps, video.trigger_offset_ms, video.impact_offset_ms,
                          video.dropped, video.complete, video.position});
  }
  // Stands outside the branch above, so removed clips are reported whether or not this one was
  // registered.
  if (!outcome.pruned.empty()) events(ShotVideoRemovedEvent{std::move(outcome.pruned)});
}

}  // namespace brivane::cameras::camera
