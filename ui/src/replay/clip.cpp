/*
 * Tracks what one camera's clip has loaded and still has to load: the sidecar first, then windows
 * of frames as byte ranges. due() turns wanted frames into fetches and marks their windows
 * pending; take_frames() ends that state and either stores the bytes or counts a failure. send()
 * passes the fetches on to the hub.
 */
#include "brivane/ui/replay/clip.hpp"

#include <algorithm>
#include <limits>

#include "brivane/ui/requests.hpp"

namespace brivane::ui::replay {

Clip Clip::make(std::string camera) {
  Clip c;
  c.camera = std::move(camera);
  return c;
}

std::vector<Fetch> Clip::due(std::span<const std::size_t> wanted) {
  std::vector<Fetch> out;
  if (!sidecar_asked) {
    // Set on asking, not on the answer, so a sidecar that fails is not asked for again.
    sidecar_asked = true;
    out.emplace_back(fetch::Sidecar{camera});
  }
  if (error || wanted.empty() || !track) return out;
  for (std::size_t i : wanted) {
    if (bytes.has(i)) continue;
    // Windows added earlier in this loop count too, so two wanted frames in one window make one
    // fetch.
    if (std::ranges::any_of(pending, [&](const Window& w) { return w.contains(i); })) continue;
    if (pending.size() >= kMaxPending) continue;
    auto w = window_for(*track, i);
    if (!w) continue;
    if (const Failure* f = failure(*w); f && f->count >= kMaxTries) continue;
    pending.push_back(*w);
    const auto& first = track->frames[w->first];
    const auto& last = track->frames[w->last];
    // One past the last byte: offset 900 and length 100 give 1000. A sum too large for 64 bits
    // stops at the maximum instead of wrapping to a small offset.
    const std::uint64_t end =
        last.offset > std::numeric_limits<std::uint64_t>::max() - last.len ? std::numeric_limits<std::uint64_t>::max()
                                                                           : last.offset + last.len;
    out.emplace_back(fetch::Frames{camera, w->first, w->last, first.offset, end});
  }
  return out;
}

void Clip::take_sidecar(const net::OrError<harlen::sidecar::Sidecar>& reply) {
  if (reply) {
    track = Track::from_sidecar(*reply);
  } else {
    error = reply.error();
  }
}

void Clip::take_frames(Window window, const net::OrError<std::string>& reply) {
  // Done for success and failure alike; a window left pending would never be asked for again and
  // would use up a place under kMaxPending.
  std::erase(pending, window);
  auto it = std::ranges::find_if(failures, [&](const auto& f) { return f.first == window; });
  if (reply) {
    // A success clears the count, so kMaxTries applies to failures in a row.
    if (it != failures.end()) failures.erase(it);
    bytes.insert(window.first, window.last, std::vector<std::uint8_t>(reply->begin(), reply->end()));
    return;
  }
  if (it == failures.end()) it = failures.insert(failures.end(), {window, Failure{}});
  // Stops at 255, as wrapping to 0 would open the window to new tries.
  if (it->second.count < std::numeric_limits<std::uint8_t>::max()) ++it->second.count;
  it->second.text = reply.error();
}

const Failure* Clip::failure(Window window) const {
  auto it = std::ranges::find_if(failures, [&](const auto& f) { return f.first == window; });
  return it == failures.end() ? nullptr : &it->second;
}

// The text of the failure that ended the tries for this frame, or null while it is loaded or may
// still be fetched. The pointer leads into failures and holds only until that list changes.
const std::string* Clip::given_up(std::size_t i) const {
  if (bytes.has(i)) return nullptr;
  for (const auto& [w, f] : failures) {
    if (w.contains(i) && f.count >= kMaxTries) return &f.text;
  }
  return nullptr;
}

const std::string& camera_of(const Fetch& f) {
  // The spelled-out return type keeps this a reference into the fetch; without it the lambda would
  // return a copy.
  return std::visit([](const auto& r) -> const std::string& { return r.camera; }, f);
}

void send(net::HubApi& hub, std::uint64_t generation, std::string_view shot, std::span<const Fetch> fetches) {
  for (const auto& f : fetches) {
    std::visit(
        [&]<class T>(const T& r) {
          if constexpr (std::is_same_v<T, fetch::Sidecar>) {
            hub.fetch_sidecar(generation, shot, r.camera);
          } else if constexpr (std::is_same_v<T, fetch::Frames>) {
            hub.fetch_frames(generation, shot, r.camera, Window{r.first, r.last}, r.from, r.to);
          } else if constexpr (std::is_same_v<T, fetch::Pose>) {
            hub.fetch_pose(generation, shot, r.camera);
          } else if constexpr (std::is_same_v<T, fetch::Swing>) {
            hub.fetch_swing(generation, shot, r.camera);
          } else if constexpr (std::is_same_v<T, fetch::Grades>) {
            hub.fetch_grades(generation, shot, r.camera);
          } else {
            hub.post_analyze(generation, shot, r.camera);
          }
        },
        f);
  }
}

}  // namespace brivane::ui::replay
