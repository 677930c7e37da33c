#pragma once
// Stored clips: a recorded clip to its AVI file and sidecar, and back; and
// the atomic JSON writer of the files beside a clip.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "harlen/avi.hpp"
#include "harlen/recorder.hpp"
#include "harlen/sidecar.hpp"

namespace harlen::storage {

struct ClipFiles {
  std::filesystem::path avi;
  std::filesystem::path json;
  sidecar::Sidecar sidecar;
};

// What write_clip needs of a recorded clip, whatever its tag type.
struct ClipData {
  std::optional<double> fps;
  std::optional<double> measured_fps;
  const std::vector<Frame>* frames = nullptr;
  std::size_t trigger_index = 0;
  std::size_t impact_index = 0;
  std::uint64_t trigger_ns = 0;
  std::uint64_t impact_ns = 0;
  std::uint32_t dropped = 0;
  bool complete = false;
  bool truncated = false;
};

// Whether a name is a plain file name: not empty, none of | < > / ? \ * : "
// and no control character, not starting with ".", its own final component.
bool plain_file_name(std::string_view name);

std::expected<ClipFiles, Error> write_clip_data(const std::filesystem::path& folder, std::string_view name,
                                                const ClipData& clip);

template <class Tag>
std::expected<ClipFiles, Error> write_clip(const std::filesystem::path& folder, std::string_view name,
                                           const recorder::Clip<Tag>& clip) {
  ClipData d{clip.fps,          clip.measured_fps(), &clip.frames, clip.trigger_index, clip.impact_index,
             clip.trigger_ns,   clip.impact_ns,      clip.dropped, clip.complete,       clip.truncated};
  return write_clip_data(folder, name, d);
}

std::expected<std::pair<avi::AviReader, sidecar::Sidecar>, Error> open_clip(const std::filesystem::path& folder,
                                                                            std::string_view name);
std::expected<sidecar::Sidecar, Error> read_sidecar(const std::filesystem::path& path);
// Writes under "<stem>.json.part-<pid>-<n>" beside the target, then renames.
std::expected<void, Error> write_json_file(const std::filesystem::path& target, std::string_view text);
// Creates or truncates, writes everything, forces it to storage.
std::error_code write_synced(const std::filesystem::path& path, std::string_view bytes);

}  // namespace harlen::storage
