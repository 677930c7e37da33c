/*
 * Turns a pose track into compact JSON text and stores it next to the clip it belongs to. The text
 * is put together by hand in one string, and values a frame doesn't have are left out instead of
 * written as null. Writing a track joins the two halves: the path derived from the clip and the
 * text built from the frames.
 */
#include "brivane/cameras/pose/track.hpp"

#include <cmath>

#include <fmt/format.h>

#include "harlen/storage.hpp"

namespace brivane::cameras::pose {

namespace {

// JSON has no NaN or infinity, so these become null. The entry still takes its place, which keeps
// the order of coordinates in a list intact.
void number(std::string& out, float v) {
  if (std::isfinite(v)) {
    fmt::format_to(std::back_inserter(out), "{}", v);
  } else {
    out += "null";
  }
}

}  // namespace

std::filesystem::path PoseTrack::path_for(const std::filesystem::path& clip) {
  auto p = clip;
  // Only the last extension is replaced: "camera.0.avi" becomes "camera.0.pose.json".
  p.replace_extension(".pose.json");
  return p;
}

std::string PoseTrack::to_json() const {
  std::string out = fmt::format(R"({{"version":{},"skeleton":"halpe26","model":"{}","detector":"{}","width":{},"height":{})",
                                version, model, detector, width, height);
  // The key is written only for a turned picture, so a reader has to take a missing rotation as 0
  // degrees.
  if (rotation != harlen::pose::image::Rotation::Deg0)
    fmt::format_to(std::back_inserter(out), R"(,"rotation":{})", harlen::pose::image::degrees(rotation));
  out += R"(,"frames":[)";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    if (i) out += ',';
    fmt::format_to(std::back_inserter(out), R"({{"t_ns":{})", f.t_ns);
    if (f.score) {
      out += R"(,"score":)";
      number(out, *f.score);
    }
    if (f.bbox) {
      out += R"(,"bbox":[)";
      for (float v : {f.bbox->x1, f.bbox->y1, f.bbox->x2, f.bbox->y2}) {
        number(out, v);
        out += ',';
      }
      // Each number was followed by a comma, and the closing bracket overwrites the last one. This
      // relies on at least one number having been written.
      out.back() = ']';
    }
    // The check also protects the bracket trick below: with no keypoints, the last character would
    // be the opening bracket and would be overwritten.
    if (!f.keypoints.empty()) {
      out += R"(,"keypoints":[)";
      for (const auto& k : f.keypoints) {
        out += '[';
        number(out, k.x);
        out += ',';
        number(out, k.y);
        out += ',';
        number(out, k.score);
        out += "],";
      }
      out.back() = ']';
    }
    out += '}';
  }
  out += "]}";
  return out;
}

std::expected<std::filesystem::path, harlen::Error> PoseTrack::write_beside(const std::filesystem::path& clip) const {
  auto path = path_for(clip);
  if (auto written = harlen::storage::write_json_file(path, to_json()); !written)
    return std::unexpected(std::move(written.error()));
  return path;
}

std::size_t frames_with_person(const PoseTrack& track) {
  std::size_t n = 0;
  for (const auto& f : track.frames) n += !f.keypoints.empty();
  return n;
}

}  // namespace brivane::cameras::pose
