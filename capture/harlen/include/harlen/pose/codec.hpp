/*
 * Specialises the JSON library's templates for the pose types, so that generic code can read and
 * write them without code of their own. Structs list their fields as pairs of a JSON key and a
 * member pointer, while the keypoint and the rotation have hand-written codecs because their JSON
 * shape differs from their C++ shape. The specialisations nest: a pose is written through the box
 * and keypoint forms, so a change to either also changes every pose.
 */
#pragma once
// JSON forms of body tracking's records: a box as an object of its four
// edges, a detection, a keypoint as [x, y, score], a pose, the skeleton as
// its name and a rotation as its degrees. Numbers that are not finite are
// written as null and read back as NaN.

#include "brivane/codec_ext.hpp"
#include "harlen/pose/geometry.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/skeleton.hpp"
#include "skelder/codec.hpp"

namespace skelder::json {

template <>
struct RecordInfo<harlen::pose::geometry::BBox> {
  using T = harlen::pose::geometry::BBox;
  using Num = brivane::codecs::F32OrNan;
  static constexpr std::string_view name = "BBox";
  // The quoted keys are the stored format: renaming a member leaves the JSON alone, but changing a
  // key breaks reading of existing text.
  static constexpr auto fields = field_list(
      field<Req, Always, Num>("x1", &T::x1),
      field<Req, Always, Num>("y1", &T::y1),
      field<Req, Always, Num>("x2", &T::x2),
      field<Req, Always, Num>("y2", &T::y2));
};

template <>
struct RecordInfo<harlen::pose::geometry::Detection> {
  using T = harlen::pose::geometry::Detection;
  static constexpr std::string_view name = "Detection";
  static constexpr auto fields = field_list(
      field<Req, Always>("bbox", &T::bbox),
      field<Req, Always, brivane::codecs::F32OrNan>("score", &T::score));
};

template <>
struct Codec<harlen::pose::Keypoint> {
  using Three = brivane::codecs::ArrayOf<brivane::codecs::F32OrNan, 3>;
  // Both readers end here, so the element order is decoded in one place and must match the order
  // in write: x 12.5, y 40.5 and score 0.5 become an array in just that order.
  static Result<harlen::pose::Keypoint> from(Result<std::array<float, 3>> a) {
    if (!a) return std::unexpected(std::move(a.error()));
    return harlen::pose::Keypoint{(*a)[0], (*a)[1], (*a)[2]};
  }
  static Result<harlen::pose::Keypoint> read(const Value& v) { return from(Three::read(v)); }
  static Result<harlen::pose::Keypoint> read(TextIn& in) { return from(Three::read(in)); }
  static void write(Writer& w, const harlen::pose::Keypoint& k) { Three::write(w, {k.x, k.y, k.score}); }
};

template <>
struct RecordInfo<harlen::pose::Pose> {
  using T = harlen::pose::Pose;
  static constexpr std::string_view name = "Pose";
  static constexpr auto fields = field_list(
      field<Req, Always>("keypoints", &T::keypoints),
      field<Req, Always>("bbox", &T::bbox),
      field<Req, Always, brivane::codecs::F32OrNan>("score", &T::score));
};

template <>
struct EnumInfo<harlen::pose::skeleton::Skeleton> {
  static constexpr std::string_view name = "Skeleton";
  // The length is spelled out, so a second skeleton name also needs the 1 raised.
  static constexpr std::array<std::string_view, 1> texts{"halpe26"};
};

template <>
struct Codec<harlen::pose::image::Rotation> {
  static Result<harlen::pose::image::Rotation> from(Result<std::uint16_t> d) {
    if (!d) return std::unexpected(std::move(d.error()));
    // A number that fits 16 bits can still be no valid rotation; that refusal is passed on as a
    // codec error, not replaced by a default.
    auto r = harlen::pose::image::rotation_from_degrees(*d);
    if (!r) return std::unexpected(custom_error(r.error()));
    return *r;
  }
  static Result<harlen::pose::image::Rotation> read(const Value& v) { return from(Codec<std::uint16_t>::read(v)); }
  static Result<harlen::pose::image::Rotation> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, harlen::pose::image::Rotation r) { w.uinteger(harlen::pose::image::degrees(r)); }
};

}  // namespace skelder::json
