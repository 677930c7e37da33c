#pragma once
// Runs one frame source on a thread of its own and makes its frames available
// to other threads: the newest frame, a bounded ring of recent frames,
// counts, a drop estimate and a check for a source that stopped delivering.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/ring.hpp"
#include "harlen/source.hpp"
#include "skelder/thread.hpp"

namespace harlen::capture {

using namespace std::chrono_literals;

struct CaptureConfig {
  std::string name = "harlen";
  std::chrono::nanoseconds ring_age = 2s;
  std::chrono::nanoseconds read_timeout = 200ms;
  std::chrono::nanoseconds idle_timeout = 3s;  // zero: never
  std::uint64_t ring_bytes = 268'435'456;
};

struct Running {};
struct Stopped {};
struct Failed {
  std::shared_ptr<const Error> error;
};
using CaptureStatus = std::variant<Running, Stopped, Failed>;

struct CaptureStats {
  std::optional<std::uint64_t> latest_ns;
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  double fps = 0;
  std::uint64_t buffered = 0;
  std::uint64_t bytes = 0;
};

using Opener = std::move_only_function<std::expected<BoxedSource, Error>()>;

class Capture {
 public:
  // Starts the capture thread, which opens the source; returns once the
  // source has opened or failed to.
  static std::expected<std::unique_ptr<Capture>, Error> start(CaptureConfig config, Opener open);

  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const camera::CameraInfo& info() const { return info_; }
  const Format& format() const { return format_; }

  std::vector<Frame> frames_after(std::optional<std::uint64_t> seq) const;
  // Waits up to the timeout for a frame after the number; empty on timeout,
  // when the capture no longer runs, or when the idle check fires.
  std::vector<Frame> wait_frames_after(std::optional<std::uint64_t> seq, std::chrono::nanoseconds timeout) const;
  std::optional<Frame> latest() const;
  CaptureStats stats() const;
  CaptureStatus status() const;
  void request_stop() const;
  bool is_finished() const;
  // Requests the stop and waits for the thread up to 3 s.
  void shutdown();

  // The first sequence number of the next capture's block (tests).
  static std::uint64_t block_start(std::uint64_t block);

  struct Shared;

 private:
  Capture() = default;
  camera::CameraInfo info_;
  Format format_;
  std::shared_ptr<Shared> shared_;
  mutable std::mutex handle_mutex_;
  skelder::thread::JoinHandle thread_;
  std::optional<Interrupter> interrupter_;
};

}  // namespace harlen::capture
