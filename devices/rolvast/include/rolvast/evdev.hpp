#pragma once
// Linux event devices as trackball input: the nodes under /dev/input, their
// stable links under /dev/input/by-id, exclusive grabs (EVIOCGRAB), and the
// capabilities the kernel publishes under /sys/class/input for nodes this
// process cannot open.
//
// A report is the relative X and Y motion gathered up to one SYN_REPORT,
// stamped with that event's time; reports are read on the monotonic clock
// when the device accepts it, else on the wall clock, and `now_us` reads the
// same clock. A read that finds the device gone (ENODEV, or the end of a
// stream) is Disconnected.
//
// Automatic choice leaves out devices with relative axes that are not
// pointers with a primary button, and pointers that also report absolute
// X (tablets, touch screens).

#if defined(__linux__)

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rolvast/device.hpp"
#include "rolvast/error.hpp"
#include "rolvast/input.hpp"

namespace rolvast::evdev {

// The folders the backend reads; tests point them at temporary ones.
struct Roots {
  std::filesystem::path dev = "/dev/input";        // event nodes, and by-id/ below it
  std::filesystem::path sys = "/sys/class/input";  // <node name>/device/{name,capabilities/...}
};

// A microsecond clock.
using Clock = std::function<std::uint64_t()>;

// Reads one open event device.
class EvdevInput : public Input {
 public:
  // Takes the descriptor (non-blocking, closed with the input). `roots` is
  // where `reconnect` looks again for the device.
  EvdevInput(int fd, DeviceInfo info, Clock clock, Roots roots = {});
  ~EvdevInput() override;
  EvdevInput(const EvdevInput&) = delete;
  EvdevInput& operator=(const EvdevInput&) = delete;

  const DeviceInfo& info() const override { return info_; }
  std::uint64_t now_us() override { return clock_(); }
  std::expected<void, Error> set_grab(bool grab) override;
  std::expected<std::optional<Sample>, Error> try_recv() override;
  // Opens the stable path again, with the grab held before.
  std::expected<void, Error> reconnect() override;

 private:
  void close_fd();
  // Turns whole events in the buffer into queued samples.
  void decode();

  int fd_ = -1;
  DeviceInfo info_;
  Clock clock_;
  Roots roots_;
  std::vector<unsigned char> buffer_;  // bytes of an event not yet whole
  std::vector<Sample> ready_;          // decoded, oldest first
  std::size_t next_ready_ = 0;
  std::int64_t dx_ = 0;
  std::int64_t dy_ = 0;
  bool dropping_ = false;  // after SYN_DROPPED, until the next SYN_REPORT
};

class EvdevBackend : public device::Backend {
 public:
  explicit EvdevBackend(Roots roots = {}) : roots_(std::move(roots)) {}

  // The event* nodes in number order, described.
  std::vector<DeviceInfo> list() override;
  std::optional<std::string> by_id_link(const std::string& name) override;
  std::expected<InputBox, Error> open(const std::string& path, bool grab) override;

  // The description of one node: what the node's own ioctls give, else
  // what sysfs publishes; `readable` says whether the node opened.
  DeviceInfo describe(const std::string& path) const;

 private:
  Roots roots_;
};

// Opens and describes the node, grabbed when asked. Not a pointer, no such
// node, no permission and a grab held elsewhere are told apart.
std::expected<std::unique_ptr<EvdevInput>, Error> open_device(const Roots& roots, const std::string& path, bool grab);

}  // namespace rolvast::evdev

#endif
