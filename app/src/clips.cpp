/*
 * Offers one clip store interface with two forms: one that keeps nothing, and one that passes each
 * call on to the camera service. The folder and the keep setting are worked out by the cameras
 * library from the replay section, and callers hand both to load() or reindex().
 */
#include "brivane/app/clips.hpp"

#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/clips.hpp"

namespace brivane::clips {

namespace {

// Touches no file and reports no removed shots, so a caller can use it like a real store.
class EmptyStore final : public ClipStore {
 public:
  std::vector<ShotKey> load(const std::filesystem::path&, std::uint32_t) override { return {}; }
  std::vector<ShotKey> clear() override { return {}; }
  std::vector<ShotKey> reindex(const std::filesystem::path&, std::uint32_t) override { return {}; }
};

// The camera service's own store.
class ServiceStore final : public ClipStore {
 public:
  explicit ServiceStore(std::shared_ptr<cameras::Cameras> service) : service_(std::move(service)) {}
  std::vector<ShotKey> load(const std::filesystem::path& folder, std::uint32_t keep) override {
    return service_->clips().load(folder, keep);
  }
  std::vector<ShotKey> clear() override { return service_->clips().clear(); }
  std::vector<ShotKey> reindex(const std::filesystem::path& folder, std::uint32_t keep) override {
    return service_->clips().reindex(folder, keep);
  }

 private:
  // Shared ownership keeps the camera service alive as long as this store is.
  std::shared_ptr<cameras::Cameras> service_;
};

}  // namespace

std::filesystem::path default_clip_dir() { return cameras::default_dir(); }

std::filesystem::path clip_dir(const config::ReplaySection& replay) { return cameras::clip_dir(replay); }

std::uint32_t keep(const config::ReplaySection& replay) { return cameras::keep(replay); }

std::shared_ptr<ClipStore> empty_store() { return std::make_shared<EmptyStore>(); }

std::shared_ptr<ClipStore> service_store(std::shared_ptr<cameras::Cameras> service) {
  return std::make_shared<ServiceStore>(std::move(service));
}

}  // namespace brivane::clips
