/*
 * Converts pose tracks between memory, JSON text and files that lie beside a clip. Reading takes
 * the file's bytes through a UTF-8 check and the record codecs, then checks version, keypoint
 * counts and finite values, and stops at the first failure. Writing turns the track into text and
 * hands it to storage under a path derived from the clip. The field tables serve both directions,
 * and they must stand before the functions that use them, because a template specialization has to
 * be declared before its first use.
 */
#include "harlen/pose/track.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <fmt/format.h>

#include "brivane/codec_ext.hpp"
#include "harlen/pose/codec.hpp"
#include "harlen/storage.hpp"
#include "skelder/codec.hpp"
#include "skelder/utf8.hpp"

namespace {

using harlen::pose::Keypoint;
using harlen::pose::geometry::BBox;
namespace codecs = brivane::codecs;

// In a track every box and keypoint value must be a number: a value that
// was not finite is written as null, and such a file is refused.
struct StrictBox {
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
};

}  // namespace

namespace skelder::json {

template <>
struct RecordInfo<StrictBox> {
  using T = StrictBox;
  static constexpr std::string_view name = "BBox";
  static constexpr auto fields = field_list(
      field<Req, Always, codecs::F32>("x1", &T::x1),
      field<Req, Always, codecs::F32>("y1", &T::y1),
      field<Req, Always, codecs::F32>("x2", &T::x2),
      field<Req, Always, codecs::F32>("y2", &T::y2));
};

}  // namespace skelder::json

namespace {

// Adapts the strict record to geometry::BBox. Both read forms, from a parsed value and from text,
// end in from, so an error is passed on in one place and the corners are copied in one order.
struct BoxCodec {
  using C = skelder::json::Codec<StrictBox>;
  static codecs::Result<BBox> from(codecs::Result<StrictBox> b) {
    if (!b) return std::unexpected(std::move(b.error()));
    return BBox{b->x1, b->y1, b->x2, b->y2};
  }
  static codecs::Result<BBox> read(const codecs::Value& v) { return from(C::read(v)); }
  static codecs::Result<BBox> read(codecs::TextIn& in) { return from(C::read(in)); }
  static void write(codecs::Writer& w, const BBox& b) { C::write(w, StrictBox{b.x1, b.y1, b.x2, b.y2}); }
};

// A keypoint is stored as a bare array of x, y and score, such as [12.5, 40, 0.9]. from and write
// must keep the same order, or a round trip would swap values without any error.
struct KeypointCodec {
  using Three = codecs::ArrayOf<codecs::F32, 3>;
  static codecs::Result<Keypoint> from(codecs::Result<std::array<float, 3>> a) {
    if (!a) return std::unexpected(std::move(a.error()));
    return Keypoint{(*a)[0], (*a)[1], (*a)[2]};
  }
  static codecs::Result<Keypoint> read(const codecs::Value& v) { return from(Three::read(v)); }
  static codecs::Result<Keypoint> read(codecs::TextIn& in) { return from(Three::read(in)); }
  static void write(codecs::Writer& w, const Keypoint& k) { Three::write(w, {k.x, k.y, k.score}); }
};

}  // namespace

namespace skelder::json {

template <>
struct RecordInfo<harlen::pose::track::PoseFrame> {
  using T = harlen::pose::track::PoseFrame;
  static constexpr std::string_view name = "PoseFrame";
  // The strings are the keys of the file form: renaming a member is harmless, while renaming a key
  // changes what can be read.
  static constexpr auto fields = field_list(
      field<Req, Always>("t_ns", &T::t_ns),
      field<Opt, OmitNone, codecs::F32>("score", &T::score),
      field<Opt, OmitNone, BoxCodec>("bbox", &T::bbox),
      field<Def, OmitEmpty, codecs::ListOf<KeypointCodec>>("keypoints", &T::keypoints));
};

template <>
struct RecordInfo<harlen::pose::track::PoseTrack> {
  using T = harlen::pose::track::PoseTrack;
  static constexpr std::string_view name = "PoseTrack";
  static constexpr auto fields = field_list(
      field<Req, Always>("version", &T::version),
      field<Req, Always>("skeleton", &T::skeleton),
      field<Req, Always>("model", &T::model),
      field<Req, Always>("detector", &T::detector),
      field<Req, Always>("width", &T::width),
      field<Req, Always>("height", &T::height),
      field<Def, OmitDefault>("rotation", &T::rotation),
      field<Req, Always>("frames", &T::frames));
};

}  // namespace skelder::json

namespace harlen::pose::track {

namespace fs = std::filesystem;

namespace {

// Score and box are tested only when present, so a frame without a pose passes. isfinite refuses
// NaN as well as both infinities.
bool finite_values(const PoseFrame& f) {
  if (f.score && !std::isfinite(*f.score)) return false;
  if (f.bbox && !(std::isfinite(f.bbox->x1) && std::isfinite(f.bbox->y1) && std::isfinite(f.bbox->x2) &&
                  std::isfinite(f.bbox->y2)))
    return false;
  for (const auto& k : f.keypoints)
    if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.score)) return false;
  return true;
}

}  // namespace

// Score and box are always set here, even when the score is 0.
PoseFrame PoseFrame::with_pose(std::uint64_t t_ns, const Pose& pose) {
  return PoseFrame{t_ns, pose.score, pose.bbox, pose.keypoints};
}

// The keypoint count alone decides whether a frame holds a pose. A full list without score or box
// still gives one, with score 0 and a default box; the stored score is used as it is, not averaged
// again.
std::optional<Pose> PoseFrame::pose() const {
  if (keypoints.size() != skeleton::kHalpe26Keypoints) return std::nullopt;
  return Pose{keypoints, bbox.value_or(geometry::BBox{}), score.value_or(0.0f)};
}

std::expected<std::string, Error> PoseTrack::to_json() const {
  // The record writer cannot fail: every value has a JSON form.
  return skelder::json::to_json(*this);
}

std::expected<PoseTrack, Error> PoseTrack::from_json(std::string_view text) {
  auto r = skelder::json::from_text<PoseTrack>(text);
  if (!r) return std::unexpected(Error::invalid_argument("pose track: " + r.error().to_string()));
  // Tested before the frames, so a track of another version is reported as such and not through an
  // error about one of its frames.
  if (r->version != kVersion)
    return std::unexpected(
        Error::invalid_argument(fmt::format("pose track version {}, this crate reads {}", r->version, kVersion)));
  for (const auto& f : r->frames) {
    // An empty list is a frame without a pose and is accepted. A partial list is refused, since
    // keypoints are found by their position in the name table.
    if (!f.keypoints.empty() && f.keypoints.size() != skeleton::kHalpe26Keypoints)
      return std::unexpected(Error::invalid_argument(fmt::format("pose track frame at {} ns has {} keypoints, the skeleton has {}",
                                                                 f.t_ns, f.keypoints.size(), skeleton::kHalpe26Keypoints)));
    // A number beyond the float range reads as an infinity, which the file
    // form cannot hold: refused here, so that a track that reads always
    // writes back as itself.
    if (!finite_values(f))
      return std::unexpected(
          Error::invalid_argument(fmt::format("pose track frame at {} ns has a number beyond the float range", f.t_ns)));
  }
  // *r is only a part of the local r, so without the move the whole track would be copied.
  return std::move(*r);
}

namespace {

// The whole file as UTF-8 text.
std::expected<std::string, std::error_code> read_text(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by a program that another thread starts
  // meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string text;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal that arrived before any data is no failure, so the read is simply repeated.
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    // Only 0 means the end of the file; a short read does not. 100000 bytes may arrive as 65536,
    // then 34464, then 0.
    if (n == 0) break;
    text.append(buf, std::size_t(n));
  }
  ::close(fd);
  // Checked on the joined text, because a multi-byte character may be split between two reads.
  if (!skelder::utf8::valid(text)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

}  // namespace

// Failures to open, read or decode the bytes become I/O errors that name the path; errors from
// from_json are returned unchanged.
std::expected<PoseTrack, Error> PoseTrack::read(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::unexpected(Error::io("reading " + path.string(), text.error()));
  return from_json(*text);
}

// takes/swing.mov gives takes/swing.pose.json, and only the last extension is dropped. A path
// without a file name, such as takes/, gives takes/clip.pose.json.
fs::path PoseTrack::path_for(const fs::path& clip) {
  std::string stem = "clip";
  if (clip.has_filename()) {
    const std::string raw = clip.stem().native();
    // For a clip name that is not valid UTF-8, the track's stem can therefore differ from the
    // clip's.
    stem = skelder::utf8::from_utf8_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  }
  fs::path out = clip;
  if (clip.has_filename()) {
    out.replace_filename(stem + ".pose.json");
  } else {
    out /= stem + ".pose.json";
  }
  return out;
}

// Returns the path it wrote to, so that the caller need not derive it again.
std::expected<fs::path, Error> PoseTrack::write_beside(const fs::path& clip) const {
  const fs::path path = path_for(clip);
  auto bytes = to_json();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto w = storage::write_json_file(path, *bytes); !w) return std::unexpected(std::move(w.error()));
  return path;
}

}  // namespace harlen::pose::track
