/*
 * Builds errors, each with a kind and a finished message, and formats time spans. The factories
 * for camera lookup and mode failures also store the camera id as a separate value, so code can
 * use it without parsing the text. Overloads taking an error_code turn it into text first, and
 * no_frame() relies on fmt_span() to write its duration.
 */
#include "harlen/error.hpp"

#include <cstdio>
#include <fmt/format.h>

namespace harlen::error {

Error Error::unsupported() { return {Kind::Unsupported, "camera capture is not supported on this platform"}; }
Error Error::no_camera(std::string_view id) {
  return {Kind::NoCamera, fmt::format("no camera with id `{}`", id), std::string(id)};
}
Error Error::no_mjpeg_mode(std::string_view id, std::string_view offered) {
  return {Kind::NoMjpegMode, fmt::format("camera `{}` has no MJPEG mode (it offers {})", id, offered), std::string(id)};
}
Error Error::mode_unavailable(std::string_view id, std::string_view request, std::string_view available) {
  return {Kind::ModeUnavailable, fmt::format("camera `{}` has no MJPEG mode {}; available: {}", id, request, available),
          std::string(id)};
}
Error Error::device(std::string_view context, std::string_view detail) {
  return {Kind::Device, fmt::format("{}: {}", context, detail)};
}
Error Error::device(std::string_view context, std::error_code code) {
  // The cast keeps the bit pattern, so a negative code prints as eight hex digits: -2147024891
  // becomes 0x80070005.
  auto value = static_cast<std::uint32_t>(code.value());
  std::string msg = code.message();
  // An empty message or one starting with Unknown error says no more than the number, so the hex
  // value then stands alone.
  bool unknown = msg.empty() || msg.starts_with("Unknown error");
  std::string detail = unknown ? fmt::format("0x{:08X}", value) : fmt::format("{} (0x{:08X})", msg, value);
  return device(context, detail);
}
Error Error::no_frame(std::chrono::nanoseconds span) {
  return {Kind::NoFrame, fmt::format("no frame from the source for {}", fmt_span(span))};
}
Error Error::end_of_stream() { return {Kind::EndOfStream, "the source has no more frames"}; }
// Unlike the device() overload, this keeps the message and leaves out the number.
Error Error::io(std::string_view context, std::error_code code) {
  return {Kind::Io, fmt::format("{}: {}", context, code.message())};
}
Error Error::io(std::string_view context, std::string_view os_text) {
  return {Kind::Io, fmt::format("{}: {}", context, os_text)};
}
Error Error::invalid_avi(std::string_view m) { return {Kind::InvalidAvi, fmt::format("invalid AVI file: {}", m)}; }
Error Error::invalid_sidecar(std::string_view m) {
  return {Kind::InvalidSidecar, fmt::format("invalid clip sidecar: {}", m)};
}
Error Error::invalid_argument(std::string_view m) {
  return {Kind::InvalidArgument, fmt::format("invalid argument: {}", m)};
}
Error Error::jpeg_encode(std::string_view m) { return {Kind::JpegEncode, fmt::format("JPEG encoding failed: {}", m)}; }
Error Error::jpeg_decode(std::string_view m) { return {Kind::JpegDecode, fmt::format("JPEG decoding failed: {}", m)}; }
Error Error::model(std::string_view name, std::string_view m) {
  return {Kind::Model, fmt::format("model `{}`: {}", name, m)};
}
Error Error::download(std::string_view url, std::string_view m) {
  return {Kind::Download, fmt::format("downloading `{}`: {}", url, m)};
}
Error Error::download_canceled() { return {Kind::DownloadCanceled, "download canceled"}; }

namespace {
// Whole units and a fraction without trailing zeros.
std::string with_fraction(std::uint64_t whole, std::uint64_t frac, int digits, std::string_view unit) {
  std::string s = std::to_string(whole);
  if (frac != 0) {
    std::string f = std::to_string(frac);
    // Puts back the leading zeros that to_string drops: 1050000 ns arrives as whole 1 and frac
    // 50000 with 6 digits, becomes 050000, then 05, and prints as 1.05ms. frac must be below 10 to
    // the power of digits, or the unsigned pad count wraps around.
    f.insert(0, digits - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  s += unit;
  return s;
}
}  // namespace

std::string fmt_span(std::chrono::nanoseconds span) {
  // Negative spans count as zero and print as 0ns.
  std::uint64_t ns = span.count() < 0 ? 0 : static_cast<std::uint64_t>(span.count());
  // Takes the largest unit with a whole part of at least 1, so 999999 ns stays 999.999µs. The
  // digit count must match the divisor: 9 for 10^9, 6 for 10^6, 3 for 10^3.
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "µs");
  return std::to_string(ns) + "ns";
}

}  // namespace harlen::error
