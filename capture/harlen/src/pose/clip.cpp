/*
 * Turns the frames of a clip into a pose track in three passes. The detector runs on a sparse set
 * of frames, one box is followed through its results, and the frames between are given
 * interpolated boxes. The pose model then runs on every frame's crop, and weak poses are retried
 * with a crop derived from a strong neighbour. The first two passes run in parallel on forks of
 * the models; the retries run one after another because each may build on the one before. A frame
 * that doesn't decode ends up without a pose, while a model error ends the whole analysis.
 */
#include "harlen/pose/clip.hpp"

#include <algorithm>

#include "harlen/storage.hpp"
#include "skelder/utf8.hpp"

namespace harlen::pose::clip {

namespace fs = std::filesystem;
using geometry::BBox;

// The last frame is always included, so the interpolation has a detection attempt at both ends: 10
// frames at a step of 4 give 0, 4, 8, 9. A step of zero is raised to one, or the loop would never
// advance.
std::vector<std::size_t> detection_frames(std::size_t n, std::uint32_t detect_every) {
  std::vector<std::size_t> out;
  const std::size_t step = std::max<std::uint32_t>(detect_every, 1);
  for (std::size_t i = 0; i < n; i += step) out.push_back(i);
  if (!out.empty() && out.back() != n - 1) out.push_back(n - 1);
  return out;
}

// At least one worker and no more than there are jobs, because make_forks pays for a copy of the
// models per worker.
std::size_t phase_workers(const PoseConfig& config, std::size_t jobs) {
  const std::size_t w = config.worker_count();
  if (w == 0) return 1;
  return std::min(w, std::max<std::size_t>(jobs, 1));
}

// Gives one entry per detection result, empty where nothing matched. A miss leaves `current`
// alone, so the next result is compared with the last box found instead of picking afresh.
std::vector<std::optional<BBox>> follow_golfer(std::span<const std::optional<FrameDetections>> results,
                                               std::uint32_t width, std::uint32_t height, float match_iou) {
  std::vector<std::optional<BBox>> out;
  out.reserve(results.size());
  std::optional<BBox> current;
  for (const auto& r : results) {
    // A frame that didn't decode counts as one without detections, which keeps the output aligned
    // with the input.
    const std::span<const geometry::Detection> detections =
        r ? std::span<const geometry::Detection>(r->detections) : std::span<const geometry::Detection>();
    std::optional<BBox> found;
    if (!current) {
      found = tracker::pick_golfer(detections, width, height);
    } else {
      found = tracker::match_by_iou(detections, *current, match_iou);
    }
    if (found) current = found;
    out.push_back(found);
  }
  return out;
}

// `known` must be sorted by frame index, for the binary search. Outside the known range the
// nearest box is held. With x1 at 100 in frame 10 and 200 in frame 20, frame 13 gets f = 0.3 and
// x1 = 130.
std::optional<BBox> interpolate(std::span<const std::pair<std::size_t, BBox>> known, std::size_t i) {
  if (known.empty()) return std::nullopt;
  const auto it =
      std::lower_bound(known.begin(), known.end(), i, [](const auto& entry, std::size_t k) { return entry.first < k; });
  if (it == known.end()) return known.back().second;
  if (it->first == i || it == known.begin()) return it->second;
  const auto& [a, box_a] = *std::prev(it);
  const auto& [b, box_b] = *it;
  // Here a < i < b holds, so the unsigned differences can't wrap and the divisor isn't zero.
  const float f = float(i - a) / float(b - a);
  const auto lerp = [f](float from, float to) { return from + (to - from) * f; };
  return BBox{lerp(box_a.x1, box_b.x1), lerp(box_a.y1, box_b.y1), lerp(box_a.x2, box_b.x2), lerp(box_a.y2, box_b.y2)};
}

namespace {

std::expected<std::vector<PoseModels>, Error> make_forks(const PoseModels& models, std::size_t count) {
  std::vector<PoseModels> forks;
  forks.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    auto f = models.fork();
    if (!f) return std::unexpected(std::move(f.error()));
    forks.push_back(std::move(*f));
  }
  return forks;
}

bool strong(const std::optional<Pose>& pose, float min_score) { return pose && pose->score >= min_score; }

}  // namespace

std::expected<track::PoseTrack, Error> analyze_frames(const PoseModels& models, std::span<const ClipFrame> frames,
                                                      const PoseConfig& config) {
  const std::size_t n = frames.size();
  if (n == 0) return std::unexpected(Error::invalid_argument("the clip has no frames"));
  const auto detect_at = detection_frames(n, config.detect_every);
  // One budget for all workers and all passes: it bounds the decoded bytes held at once, and a
  // worker that asks for too much waits for the others.
  const auto budget = image::DecodeBudget::create(kDecodeBudget);
  const auto rotation = config.rotation;

  // Phase one: the detector on the detection frames.
  auto forks = make_forks(models, phase_workers(config, detect_at.size()));
  if (!forks) return std::unexpected(std::move(forks.error()));
  const std::function<std::expected<std::optional<FrameDetections>, Error>(PoseModels&, std::size_t)> detect =
      [&](PoseModels& m, std::size_t i) -> std::expected<std::optional<FrameDetections>, Error> {
    auto picture = budget->decode(frames[i].jpeg, rotation);
    // A broken frame is an empty result, not an error, so it doesn't stop the other frames.
    if (!picture) return std::optional<FrameDetections>();
    auto found = m.detector().detect(picture->image);
    if (!found) return std::unexpected(std::move(found.error()));
    return FrameDetections{picture->image.width(), picture->image.height(), std::move(*found)};
  };
  auto results = parallel_map(std::move(*forks), detect_at, detect, config.worker_hook);
  if (!results) return std::unexpected(std::move(results.error()));

  const auto first = std::find_if(results->begin(), results->end(), [](const auto& r) { return r.has_value(); });
  if (first == results->end()) return std::unexpected(Error::invalid_argument("no frame of the clip decodes"));
  // The first detection frame that decodes sets the size of the whole track, measured after the
  // rotation.
  const std::uint32_t width = (*first)->width;
  const std::uint32_t height = (*first)->height;

  const auto golfer = follow_golfer(*results, width, height, config.match_iou);
  std::vector<std::pair<std::size_t, BBox>> known;
  // Result k belongs to frame detect_at[k]; those indexes ascend, which gives interpolate the
  // order it needs.
  for (std::size_t k = 0; k < golfer.size(); ++k)
    if (golfer[k]) known.emplace_back(detect_at[k], *golfer[k]);
  std::vector<std::optional<BBox>> crops(n);
  for (std::size_t i = 0; i < n; ++i) crops[i] = interpolate(known, i);

  // Phase two: a pose in every frame's crop.
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;
  // The first forks were moved into parallel_map, and this phase has a job for every frame, so a
  // new set is made.
  forks = make_forks(models, phase_workers(config, n));
  if (!forks) return std::unexpected(std::move(forks.error()));
  const std::function<std::expected<std::optional<Pose>, Error>(PoseModels&, std::size_t)> estimate =
      [&](PoseModels& m, std::size_t i) -> std::expected<std::optional<Pose>, Error> {
    // If no box was ever found, every crop is empty and the track comes out with empty frames
    // instead of an error.
    if (!crops[i]) return std::optional<Pose>();
    auto picture = budget->decode(frames[i].jpeg, rotation);
    if (!picture) return std::optional<Pose>();
    auto pose = m.pose().estimate(picture->image, *crops[i]);
    if (!pose) return std::unexpected(std::move(pose.error()));
    return std::optional<Pose>(std::move(*pose));
  };
  auto estimated = parallel_map(std::move(*forks), all, estimate, config.worker_hook);
  if (!estimated) return std::unexpected(std::move(estimated.error()));
  auto& poses = *estimated;

  // Repair, forwards from the previous frame and then backwards from the
  // next; each pass sees the repairs made before it.
  auto repairer = models.fork();
  if (!repairer) return std::unexpected(std::move(repairer.error()));
  // Acts only on a weak pose beside a strong one. The new pose replaces the old only with a higher
  // score, so a failed retry costs nothing.
  const auto repair = [&](std::size_t i, std::size_t neighbour) -> std::expected<void, Error> {
    if (strong(poses[i], config.min_score) || !strong(poses[neighbour], config.min_score)) return {};
    const auto c = tracker::next_crop(*poses[neighbour], crops[i], config.crop_min_score);
    if (!c) return {};
    auto picture = budget->decode(frames[i].jpeg, rotation);
    if (!picture) return {};
    auto pose = repairer->pose().estimate(picture->image, *c);
    if (!pose) return std::unexpected(std::move(pose.error()));
    if (!poses[i] || pose->score > poses[i]->score) poses[i] = std::move(*pose);
    return {};
  };
  // Strong poses can spread this way: if only frame 3 of 0 to 6 is strong, this pass may mend 4, 5
  // and 6, and the next one 2, 1 and 0.
  for (std::size_t i = 1; i < n; ++i)
    if (auto r = repair(i, i - 1); !r) return std::unexpected(std::move(r.error()));
  // The test runs before the decrement, so the body sees n - 2 down to 0 without the unsigned
  // index wrapping; a single frame skips both loops.
  for (std::size_t i = n - 1; i-- > 0;)
    if (auto r = repair(i, i + 1); !r) return std::unexpected(std::move(r.error()));

  track::PoseTrack out;
  out.model = models.pose_name();
  out.detector = models.detector_name();
  out.width = width;
  out.height = height;
  out.rotation = rotation;
  out.frames.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A pose still below the minimum is dropped, but its frame keeps its timestamp, so the track
    // has one entry per input frame.
    if (strong(poses[i], config.min_score)) {
      out.frames.push_back(track::PoseFrame::with_pose(frames[i].t_ns, *poses[i]));
    } else {
      out.frames.push_back(track::PoseFrame{frames[i].t_ns, {}, {}, {}});
    }
  }
  return out;
}

// Reads all the JPEG frames into memory before the analysis. Unlike a frame that doesn't decode,
// one that can't be read fails the clip.
std::expected<track::PoseTrack, Error> analyze_clip(const PoseModels& models, const fs::path& clip,
                                                    const PoseConfig& config) {
  const std::string stem = clip.stem().native();
  if (!clip.has_stem() || !skelder::utf8::valid(stem))
    return std::unexpected(Error::invalid_argument("clip path " + clip.string()));
  // A bare file name has no parent, so the current folder is named explicitly.
  const fs::path folder = clip.has_parent_path() ? clip.parent_path() : fs::path(".");
  auto opened = storage::open_clip(folder, stem);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const auto& [reader, sidecar] = *opened;
  std::vector<ClipFrame> frames;
  frames.reserve(sidecar.frames.size());
  for (std::size_t i = 0; i < sidecar.frames.size(); ++i) {
    auto bytes = reader.read_frame(i);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    frames.push_back({sidecar.frames[i].t_ns, std::move(*bytes)});
  }
  return analyze_frames(models, frames, config);
}

}  // namespace harlen::pose::clip
