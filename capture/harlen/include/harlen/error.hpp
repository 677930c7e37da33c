#pragma once
// The one error type of the capture and recording library.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace harlen::error {

class Error {
 public:
  enum class Kind : std::uint8_t {
    Unsupported,
    NoCamera,
    NoMjpegMode,
    ModeUnavailable,
    Device,
    NoFrame,
    EndOfStream,
    Io,
    InvalidAvi,
    InvalidSidecar,
    InvalidArgument,
    JpegEncode,
    JpegDecode,
    Model,
    Download,
    DownloadCanceled,
  };

  static Error unsupported();
  static Error no_camera(std::string_view id);
  static Error no_mjpeg_mode(std::string_view id, std::string_view offered);
  static Error mode_unavailable(std::string_view id, std::string_view request, std::string_view available);
  static Error device(std::string_view context, std::string_view detail);
  // A platform error code: the system's message, a blank and "(0x........)".
  static Error device(std::string_view context, std::error_code code);
  static Error no_frame(std::chrono::nanoseconds span);
  static Error end_of_stream();
  static Error io(std::string_view context, std::error_code code);
  // An I/O failure that carries its own text instead of a system code.
  static Error io(std::string_view context, std::string_view os_text);
  static Error invalid_avi(std::string_view message);
  static Error invalid_sidecar(std::string_view message);
  static Error invalid_argument(std::string_view message);
  static Error jpeg_encode(std::string_view message);
  static Error jpeg_decode(std::string_view message);
  static Error model(std::string_view name, std::string_view message);
  static Error download(std::string_view url, std::string_view message);
  static Error download_canceled();

  Kind kind() const { return kind_; }
  // The one-line message.
  const std::string& message() const { return *text_; }
  const std::string& to_string() const { return *text_; }
  // The camera id of NoCamera, NoMjpegMode and ModeUnavailable; empty otherwise.
  const std::string& camera_id() const { return *id_; }

  bool operator==(const Error& o) const { return kind_ == o.kind_ && *text_ == *o.text_; }

 private:
  Error(Kind k, std::string text, std::string id = {})
      : kind_(k),
        text_(std::make_shared<const std::string>(std::move(text))),
        id_(std::make_shared<const std::string>(std::move(id))) {}
  Kind kind_;
  std::shared_ptr<const std::string> text_;
  std::shared_ptr<const std::string> id_;
};

// A time span as it is debug-printed: 3s, 1.5s, 500ms, 2.5µs, 10ns.
std::string fmt_span(std::chrono::nanoseconds span);

}  // namespace harlen::error

namespace harlen {
using error::Error;
}
