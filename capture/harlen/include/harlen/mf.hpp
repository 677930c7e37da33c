#pragma once
// The platform's camera interface, behind a small layer of our own: it lists
// the video-capture devices and opens one as a `Device`. On Linux it is
// implemented over V4L2 (v4l2.cpp). `list` and `open` of the camera module
// build everything else on these calls.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harlen/camera.hpp"

namespace harlen::camera::mf {

// One video-capture device as the system enumerates it.
struct DeviceEntry {
  std::optional<std::string> link;  // the device path, when the system reports one
  std::optional<std::string> name;  // the friendly name
  std::optional<UsbId> usb;         // when the system reports it beside the path
};

// The platform's camera runtime, kept alive while something uses it.
class Backend {
 public:
  virtual ~Backend() = default;
  // The video-capture devices, in enumeration order.
  virtual std::expected<std::vector<DeviceEntry>, Error> enumerate() = 0;
  // Opens one entry; `name` names the camera in messages.
  virtual std::expected<std::unique_ptr<Device>, Error> activate(const DeviceEntry& entry,
                                                                const std::string& name) = 0;
};

// The back end of this platform; Unsupported where there is none.
std::expected<std::unique_ptr<Backend>, Error> platform();

// Replaces the platform's back end for the process (tests); none restores it.
using BackendFactory = std::expected<std::unique_ptr<Backend>, Error> (*)();
void set_backend_factory(BackendFactory factory);

// The four-character code text of a format code, as the camera list shows it:
// four blanks/digits/letters with trailing blanks removed, else "0x" and
// eight lower-case hex digits.
std::string fourcc_text(std::uint32_t code);

}  // namespace harlen::camera::mf
