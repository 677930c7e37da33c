#include "brivane/clips.hpp"

#include <algorithm>

namespace brivane::records {

namespace {

// Applies `change` to every entry of the camera; true when one of them differs
// from what it was (a NaN frame rate always does).
template <class Fn>
bool change_entries(ShotVideos& videos, std::string_view camera, Fn change) {
  bool changed = false;
  for (auto& v : videos) {
    if (v.camera != camera) continue;
    const ShotVideo before = v;
    change(v);
    if (!(v == before)) changed = true;
  }
  return changed;
}

struct ApplyMark {
  ShotVideo& v;
  void operator()(const PoseTracked& p) const {
    v.pose = true;
    v.swing = false;  // a new track: its swing report is still to come
    v.rotation = p.rotation;
    v.analyzed_with = std::string(kBodyTrackingVersion);
  }
  void operator()(const SwingAnalyzed&) const { v.swing = true; }
};

}  // namespace

void stamp_video(ShotVideos& videos, const ShotVideo& video) {
  std::erase_if(videos, [&](const ShotVideo& v) { return v.camera == video.camera; });
  videos.push_back(video);
  std::stable_sort(videos.begin(), videos.end(),
                   [](const ShotVideo& a, const ShotVideo& b) { return a.camera < b.camera; });
}

bool mark_video(ShotVideos& videos, std::string_view camera, const VideoMark& mark) {
  if (videos.empty()) return false;
  return change_entries(videos, camera, [&](ShotVideo& v) { std::visit(ApplyMark{v}, mark); });
}

bool forget_analysis(ShotVideos& videos, std::string_view camera) {
  if (videos.empty()) return false;
  return change_entries(videos, camera, [](ShotVideo& v) {
    v.pose = false;
    v.swing = false;
    v.rotation = 0;
    v.analyzed_with.reset();
  });
}

}  // namespace brivane::records
