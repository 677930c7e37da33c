// The loaded networks of the pose library behind the manager's interface:
// loading from the models folder, forks, live trackers and clip analysis.

#include <memory>

#include "brivane/cameras/pose/models.hpp"
#include "harlen/pose/clip.hpp"
#include "harlen/pose/tracker.hpp"
#include "harlen/pose/skeleton.hpp"

namespace brivane::cameras::pose {

namespace {

class TrackerEstimate final : public Estimate {
 public:
  // The tracker is moved in and held by value, so the caller's object is given up and this
  // estimator must be the one that feeds it images.
  explicit TrackerEstimate(harlen::pose::tracker::PoseTracker tracker) : tracker_(std::move(tracker)) {}
  std::expected<std::optional<harlen::pose::Pose>, harlen::Error> estimate(const harlen::pose::image::Image& image,
                                                                          std::uint64_t t_ns) override {
    return tracker_.estimate(image, t_ns);
  }

 private:
  harlen::pose::tracker::PoseTracker tracker_;
};

// Backs the Networks interface with one set of loaded models. Its methods are const, and each
// gives back either the library's error or a new object that the caller owns.
class LibraryNetworks final : public Networks {
 public:
  explicit LibraryNetworks(harlen::pose::PoseModels models) : models_(std::move(models)) {}

  std::expected<std::unique_ptr<Networks>, harlen::Error> fork() const override {
    // A fork is wrapped in a second LibraryNetworks, so the caller holds an object separate from
    // this one. The error branch moves out of `forked`, which must not be read afterwards.
    auto forked = models_.fork();
    if (!forked) return std::unexpected(std::move(forked.error()));
    return std::make_unique<LibraryNetworks>(std::move(*forked));
  }
  std::expected<std::unique_ptr<Estimate>, harlen::Error> tracker(const PoseConfig& config) const override {
    auto made = models_.tracker(config);
    if (!made) return std::unexpected(std::move(made.error()));
    return std::make_unique<TrackerEstimate>(std::move(*made));
  }
  std::expected<PoseTrack, harlen::Error> analyze_clip(const std::filesystem::path& clip,
                                                      const PoseConfig& config) const override {
    return harlen::pose::clip::analyze_clip(models_, clip, config);
  }

 private:
  harlen::pose::PoseModels models_;
};

}  // namespace

// Nothing is loaded here: the returned function does the work when it is called. It captures
// nothing, so it can be stored and called at any later time. A failed load passes on the library's
// error and builds no Networks, so a result that holds a value holds a non-null pointer.
Loader runtime_loader() {
  return [](const std::filesystem::path& dir,
            const PoseConfig& config) -> std::expected<std::unique_ptr<Networks>, harlen::Error> {
    auto loaded = harlen::pose::PoseModels::load(dir, config);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::make_unique<LibraryNetworks>(std::move(*loaded));
  };
}

std::size_t frames_with_person(const PoseTrack& track) {
  std::size_t n = 0;
  for (const auto& f : track.frames) n += !f.keypoints.empty();
  return n;
}

}  // namespace brivane::cameras::pose
