#pragma once
// What a source is: one camera of the enumeration, or what stands in for one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harlen/frame.hpp"

namespace harlen::camera {

struct UsbId {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;

  // From a device path holding "vid_XXXX" and "pid_XXXX" (any letter case).
  static std::optional<UsbId> from_device_path(std::string_view path);
  // "046d:0825".
  std::string text() const;
  bool operator==(const UsbId&) const = default;
};

struct CameraInfo {
  std::string id;
  std::string name;
  std::optional<UsbId> usb;
  std::vector<Format> formats;
  std::optional<std::string> probe_error;
  bool operator==(const CameraInfo&) const = default;
};

}  // namespace harlen::camera
