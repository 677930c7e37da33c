#include "brivane/app/clips.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "brivane/app/paths.hpp"

namespace brivane::clips {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

class EmptyStore final : public ClipStore {
 public:
  std::vector<ShotKey> load(const std::filesystem::path&, std::uint32_t) override { return {}; }
  std::vector<ShotKey> clear() override { return {}; }
  std::vector<ShotKey> reindex(const std::filesystem::path&, std::uint32_t) override { return {}; }
};

}  // namespace

std::filesystem::path default_clip_dir() { return paths::hub_data_dir() / "clips"; }

std::filesystem::path clip_dir(const config::ReplaySection& replay) {
  if (replay.clip_dir) {
    const auto text = trim(*replay.clip_dir);
    if (!text.empty()) return std::filesystem::path(std::string(text));
  }
  return default_clip_dir();
}

std::uint32_t keep(const config::ReplaySection& replay) { return replay.held_keep_shots(); }

std::shared_ptr<ClipStore> empty_store() { return std::make_shared<EmptyStore>(); }

}  // namespace brivane::clips
