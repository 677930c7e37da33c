#pragma once
// What delivers frames: cameras, the test pattern and stored clips.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "harlen/camera_info.hpp"
#include "harlen/error.hpp"
#include "harlen/frame.hpp"

namespace harlen::source {

// Unblocks a waiting next_frame from another thread. Copies share the action;
// it may run any number of times, from any thread, after the source is gone.
class Interrupter {
 public:
  explicit Interrupter(std::function<void()> action)
      : action_(std::make_shared<const std::function<void()>>(std::move(action))) {}
  void interrupt() const {
    if (*action_) (*action_)();
  }

 private:
  std::shared_ptr<const std::function<void()>> action_;
};

class Source {
 public:
  virtual ~Source() = default;
  // None: no frame within the timeout. An error ends the source.
  virtual std::expected<std::optional<Frame>, Error> next_frame(std::chrono::nanoseconds timeout) = 0;
  virtual const camera::CameraInfo& info() const = 0;
  virtual const Format& format() const = 0;
  virtual std::optional<Interrupter> interrupter() const { return std::nullopt; }
};

using BoxedSource = std::unique_ptr<Source>;

}  // namespace harlen::source

namespace harlen {
using source::BoxedSource;
using source::Interrupter;
using source::Source;
}  // namespace harlen
