/*
 * Runs the steps of opening a device connection so that a stop request can end them early. tick(),
 * wait() and connect_tcp() test stop_ before they call the host, and report a stop as Stopped,
 * apart from the I/O errors that connect_tcp() wraps in ConnectError.
 */
#include "skelder/driver/connect.hpp"

#include <algorithm>

namespace skelder::driver {

std::string ConnectError::to_string() const {
  return io_ ? io_->message() : Stopped{}.to_string();
}

std::expected<void, Stopped> ConnectCtx::tick() {
  if (stop_.is_stopped()) {
    return std::unexpected(Stopped{});
  }
  host_.tick();
  return {};
}

std::expected<void, Stopped> ConnectCtx::wait(std::chrono::nanoseconds duration) {
  if (stop_.is_stopped()) {
    return std::unexpected(Stopped{});
  }
  // Ticks before each slice and once more at the end, so a zero duration still ticks once. For 2.5
  // slices it waits 1, 1 and 0.5 and ticks four times; a stop during the last slice still yields
  // Stopped.
  for (;;) {
    host_.tick();
    if (duration <= std::chrono::nanoseconds::zero()) {
      return {};
    }
    const std::chrono::nanoseconds slice = std::min<std::chrono::nanoseconds>(duration, kWaitSlice);
    host_.wait(slice);
    duration -= slice;
    if (stop_.is_stopped()) {
      return std::unexpected(Stopped{});
    }
  }
}

std::expected<net::TcpStream, ConnectError> ConnectCtx::connect_tcp(
    const net::SocketAddr& addr, std::chrono::nanoseconds timeout) {
  auto outcome = net::connect_cancelable(addr, timeout, [this] {
    if (stop_.is_stopped()) {
      return true;
    }
    host_.tick();
    return false;
  });
  if (!outcome) {
    return std::unexpected(ConnectError(outcome.error()));
  }
  // The outer error was an I/O failure; an empty inner value means the callback returned true.
  if (!*outcome) {
    return std::unexpected(ConnectError(Stopped{}));
  }
  return std::move(**outcome);
}

std::string ConnectCtx::debug_string() const {
  std::string out = "ConnectCtx { stopped: ";
  out += stop_.is_stopped() ? "true" : "false";
  out += ", hints: ";
  out += host_.hints().debug_string();
  out += " }";
  return out;
}

}  // namespace skelder::driver
