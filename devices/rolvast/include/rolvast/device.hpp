#pragma once
// Which input device the `device` setting means, and the platform backend
// that lists and opens input devices.
//
// The setting, trimmed, is read as:
//   - a path when it contains "/";
//   - else the name of a link under the backend's by-id folder, when such a
//     link exists;
//   - else the name a device reports;
//   - unset or blank: the one suitable device (`choose`).

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rolvast/error.hpp"
#include "rolvast/input.hpp"

namespace rolvast::device {

// Lists and opens the platform's input devices.
class Backend {
 public:
  virtual ~Backend() = default;

  // Every input device present, in a stable order.
  virtual std::vector<DeviceInfo> list() = 0;
  // The path of the stable link of that name, when there is one.
  virtual std::optional<std::string> by_id_link(const std::string& name) = 0;
  // Opens the device at the path for reading, grabbed when asked.
  virtual std::expected<InputBox, Error> open(const std::string& path, bool grab) = 0;
};

// The stable path of the one suitable candidate (relative, readable, not
// excluded). Several: ambiguous, listing their stable paths; none, but an
// unreadable pointer: permission denied on the first such; else no device.
std::expected<std::string, Error> choose(const std::vector<DeviceInfo>& candidates);

// Opens what the setting means (see above) through the backend.
std::expected<InputBox, Error> open_setting(Backend& backend, const std::optional<std::string>& setting, bool grab);

// An opener over the backend.
InputOpener opener(std::shared_ptr<Backend> backend);

// The opener of this platform: event devices on Linux; elsewhere every
// call fails with NotSupported.
InputOpener platform_opener();

}  // namespace rolvast::device
