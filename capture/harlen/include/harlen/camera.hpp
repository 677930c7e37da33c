#pragma once
// Requested video modes, mode choice, and the USB cameras of the machine:
// listing them and opening one as a frame source.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harlen/camera_info.hpp"
#include "harlen/error.hpp"
#include "harlen/frame.hpp"
#include "harlen/source.hpp"

namespace harlen::camera {

// The video mode a user asks for: "auto" or WIDTHxHEIGHT@FPS.
struct FormatRequest {
  struct Auto {
    bool operator==(const Auto&) const = default;
  };
  struct Exact {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0;
    bool operator==(const Exact&) const = default;
  };
  std::variant<Auto, Exact> value;

  static FormatRequest automatic() { return {Auto{}}; }
  static FormatRequest exact(std::uint32_t w, std::uint32_t h, double fps) { return {Exact{w, h, fps}}; }
  static std::expected<FormatRequest, Error> from_str(std::string_view text);
  bool is_auto() const { return std::holds_alternative<Auto>(value); }
  std::string text() const;
  bool operator==(const FormatRequest&) const = default;
};

// The mode to capture in, from a camera's modes; `id` is for messages only.
std::expected<Format, Error> choose_format(std::string_view id, const std::vector<Format>& formats,
                                           const FormatRequest& request);

// A frame as a device read gives it.
struct DeviceFrame {
  std::optional<std::uint64_t> device_ns;
  Bytes data;
  std::uint64_t host_ns = 0;
};

// What a camera back end provides for one open device.
class Device {
 public:
  virtual ~Device() = default;
  // Every distinct native mode, in the order the device lists them.
  virtual std::vector<Format> formats() const = 0;
  // Makes the device deliver exactly this native mode.
  virtual std::expected<void, Error> start(const Format& format) = 0;
  // Blocks until the next frame; none when the device gave no sample.
  virtual std::expected<std::optional<DeviceFrame>, Error> read_frame() = 0;
  virtual std::optional<Interrupter> interrupter() const = 0;
};

// Removes its entry from the registry of held cameras when dropped.
class Held {
 public:
  explicit Held(std::string id) : id_(std::move(id)) {}
  Held(Held&& o) noexcept : id_(std::move(o.id_)), live_(o.live_) { o.live_ = false; }
  Held& operator=(Held&&) = delete;
  ~Held();

 private:
  std::string id_;
  bool live_ = true;
};

// An open camera.
class Camera final : public Source {
 public:
  Camera(Held held, CameraInfo info, Format format, std::unique_ptr<Device> device)
      : held_(std::move(held)), info_(std::move(info)), format_(std::move(format)), device_(std::move(device)) {}
  ~Camera() override;

  std::expected<std::optional<Frame>, Error> next_frame(std::chrono::nanoseconds timeout) override;
  const CameraInfo& info() const override { return info_; }
  const Format& format() const override { return format_; }
  std::optional<Interrupter> interrupter() const override { return device_->interrupter(); }
  std::uint64_t seq() const { return seq_; }

 private:
  Held held_;
  CameraInfo info_;
  Format format_;
  std::unique_ptr<Device> device_;
  std::uint64_t seq_ = 0;
};

// The cameras in enumeration order.
std::expected<std::vector<CameraInfo>, Error> list();

// Opens the camera with this id in the requested mode.
std::expected<std::unique_ptr<Camera>, Error> open(std::string_view id, const FormatRequest& request);

// The registry of cameras this process has open (for tests and listing).
std::vector<CameraInfo> held();

}  // namespace harlen::camera
