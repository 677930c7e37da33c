/*
 * Describes a stored clip as plain records and ties their members to JSON keys. `to_json` and
 * `from_json` convert the whole record, and the RecordInfo specialisations below supply the field
 * tables for the codec. A reader can take frame positions and times from it instead of from the
 * AVI's own index.
 */
#pragma once
// The clip's sidecar: a JSON frame index beside its AVI file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harlen/error.hpp"
#include "skelder/codec.hpp"

namespace harlen::sidecar {

struct SidecarFps {
  // The configured rate, absent when none was set; `measured` comes from the frame times.
  std::optional<double> nominal;
  double measured = 0;
  bool operator==(const SidecarFps&) const = default;
};

struct SidecarFrame {
  // Time since the start of the clip; playback adds it to its own start time.
  std::uint64_t t_ns = 0;
  // Place and length of the frame's data in the AVI file.
  std::uint64_t offset = 0;
  std::uint32_t len = 0;
  bool operator==(const SidecarFrame&) const = default;
};

struct Sidecar {
  std::uint32_t version = 1;
  std::string fourcc = "MJPG";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SidecarFps fps;
  std::uint64_t start_ns = 0;
  std::vector<SidecarFrame> frames;
  std::uint64_t trigger_index = 0;
  std::uint64_t impact_index = 0;
  // Signed, unlike the frame times, so that a value below zero can be held.
  std::int64_t trigger_ns = 0;
  std::int64_t impact_ns = 0;
  bool complete = false;
  std::uint32_t dropped = 0;
  bool truncated = false;

  std::expected<std::string, Error> to_json() const;
  static std::expected<Sidecar, Error> from_json(std::string_view text);
  std::expected<void, Error> validate() const;
  // The time of the last frame, without its own display time: frames at 0, 16 and 33 ms give 33
  // ms.
  std::uint64_t duration_ns() const { return frames.empty() ? 0 : frames.back().t_ns; }
  bool operator==(const Sidecar&) const = default;
};

// A whole file as text; none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path);

// Compact JSON text laid out with two-space indentation, one key per line.
std::string pretty_json(std::string_view compact);

}  // namespace harlen::sidecar

namespace skelder::json {

// The string is the JSON key and stands apart from the member's name, so a member can be renamed
// without changing stored files. `nominal` is the one field here marked optional.
template <>
struct RecordInfo<harlen::sidecar::SidecarFps> {
  using T = harlen::sidecar::SidecarFps;
  static constexpr std::string_view name = "SidecarFps";
  static constexpr auto fields = field_list(
      field<Opt, NullNone>("nominal", &T::nominal),
      field<Req, Always>("measured", &T::measured)
  );
};

template <>
struct RecordInfo<harlen::sidecar::SidecarFrame> {
  using T = harlen::sidecar::SidecarFrame;
  static constexpr std::string_view name = "SidecarFrame";
  static constexpr auto fields = field_list(
      field<Req, Always>("t_ns", &T::t_ns),
      field<Req, Always>("offset", &T::offset),
      field<Req, Always>("len", &T::len)
  );
};

// A new member of Sidecar needs an entry here to be stored. Marking it required affects reading
// older files that lack the key.
template <>
struct RecordInfo<harlen::sidecar::Sidecar> {
  using T = harlen::sidecar::Sidecar;
  static constexpr std::string_view name = "Sidecar";
  static constexpr auto fields = field_list(
      field<Req, Always>("version", &T::version),
      field<Req, Always>("fourcc", &T::fourcc),
      field<Req, Always>("width", &T::width),
      field<Req, Always>("height", &T::height),
      field<Req, Always>("fps", &T::fps),
      field<Req, Always>("start_ns", &T::start_ns),
      field<Req, Always>("frames", &T::frames),
      field<Req, Always>("trigger_index", &T::trigger_index),
      field<Req, Always>("impact_index", &T::impact_index),
      field<Req, Always>("trigger_ns", &T::trigger_ns),
      field<Req, Always>("impact_ns", &T::impact_ns),
      field<Req, Always>("complete", &T::complete),
      field<Req, Always>("dropped", &T::dropped),
      field<Req, Always>("truncated", &T::truncated)
  );
};

}  // namespace skelder::json
