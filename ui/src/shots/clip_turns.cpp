#include "brivane/ui/shots/clip_turns.hpp"

#include <limits>

namespace brivane::ui {

std::optional<std::string> take_decode_turn(std::map<std::string, CardClip>& clips,
                                            const std::function<bool(const CardClip&)>& due) {
  CardClip* chosen = nullptr;
  const std::string* name = nullptr;
  // The map runs by camera name, so the first of equal waits is kept.
  for (auto& [camera, clip] : clips) {
    if (!due(clip)) continue;
    if (chosen == nullptr || clip.waited > chosen->waited) {
      chosen = &clip;
      name = &camera;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  for (auto& [camera, clip] : clips) {
    if (&clip == chosen || !due(clip)) continue;
    if (clip.waited < std::numeric_limits<std::uint32_t>::max()) ++clip.waited;
  }
  chosen->waited = 0;
  return *name;
}

}  // namespace brivane::ui
