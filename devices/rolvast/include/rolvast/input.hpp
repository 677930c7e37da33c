#pragma once
// A source of relative motion reports of one trackball or mouse, stamped
// with the source's own microsecond clock: a live device, a device that is
// chosen again when lost, or a replayed recording, all read the same way.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rolvast/error.hpp"
#include "rolvast/sample.hpp"

namespace rolvast {

// What an opened input is.
struct DeviceInfo {
  std::string path;                // the device node; for a recording, its file
  std::vector<std::string> by_id;  // stable links to the node, possibly none
  std::string name;                // the name the device reports
  bool relative = false;           // has relative X and Y axes
  bool excluded = false;           // kept out of automatic choice
  bool readable = false;           // this process may open it
  bool grabbed = false;            // the source holds an exclusive grab

  // Descriptive fields only the platform backend fills.
  std::optional<std::uint16_t> vendor;
  std::optional<std::uint16_t> product;
  std::string phys;
  bool synthetic = false;  // not a physical device (a replay)

  // The first by-id link, else the node.
  const std::string& stable_path() const { return by_id.empty() ? path : by_id.front(); }

  bool operator==(const DeviceInfo&) const = default;
};

class Input {
 public:
  virtual ~Input() = default;

  virtual const DeviceInfo& info() const = 0;
  // Whether reports come in real time, so the reader may rest between reads.
  virtual bool paced() const { return true; }
  // The source's clock now, in the time base of the samples.
  virtual std::uint64_t now_us() = 0;
  // Takes or releases an exclusive grab.
  virtual std::expected<void, Error> set_grab(bool /*grab*/) { return {}; }
  // The next report if one is ready; never waits. Disconnected once the
  // device is gone.
  virtual std::expected<std::optional<Sample>, Error> try_recv() = 0;
  // Reopens the same device after it was lost.
  virtual std::expected<void, Error> reconnect() { return std::unexpected(Error::Disconnected{}); }
};

using InputBox = std::unique_ptr<Input>;

// Opens an input from the trimmed `device` setting (none when unset or
// blank) and the grab flag.
using InputOpener = std::function<std::expected<InputBox, Error>(const std::optional<std::string>&, bool)>;

}  // namespace rolvast
