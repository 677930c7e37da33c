#pragma once

// The game link: one loopback TCP connection to the game, frames of a
// 4-byte little-endian length and a JSON payload of at most 64 MiB, a reader
// thread, a send lock, and the watchdog that notices the game's process
// going away.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qrl {

inline constexpr std::size_t kMaxFramePayload = 67'108'864;  // 64 MiB

// Why reading frames ended.
enum class ReadEnd { kClosed, kError, kOversized, kShortPayload };

// Reads frames until the source ends: `readExact(buffer, n)` fills exactly
// n bytes or answers false (then `closedCleanly` tells whether the source
// ended before the first byte of a frame). A length over the limit ends
// reading without consuming the payload.
using ExactReader = std::function<bool(char* buffer, std::size_t n)>;
ReadEnd ReadFrames(const ExactReader& readExact, const std::function<void(std::string)>& onFrame);

// Reads frames from a byte buffer (as if it came from the socket).
ReadEnd ReadFramesFromBytes(std::string_view bytes, const std::function<void(std::string)>& onFrame);

// A frame as written on the wire.
std::string EncodeFrame(std::string_view payload);

// A connected socket to 127.0.0.1:port, or -1.
int ConnectLoopback(std::int32_t port);

class GameLink {
 public:
  GameLink() = default;
  ~GameLink();
  GameLink(const GameLink&) = delete;
  GameLink& operator=(const GameLink&) = delete;

  bool Connect(std::int32_t port);
  bool Connected() const;
  // Thread-safe: whole frames never interleave.
  bool SendFrame(std::string_view payload);
  // The reader thread: each payload to onFrame, then onClose once.
  void StartReader(std::function<void(std::string)> onFrame, std::function<void(ReadEnd)> onClose);
  // Shuts the socket down, joins the reader, closes the socket.
  void Close();

 private:
  mutable std::mutex sendLock_;
  int socket_ = -1;
  std::thread reader_;
};

// Whether the process still runs; one that cannot be checked for lack of
// rights counts as alive, one that has ended but was not yet reaped as gone.
bool ParentAlive(std::int32_t pid);

class ParentWatch {
 public:
  ParentWatch() = default;
  ~ParentWatch();
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;

  // Checks at once, then every 250 ms; calls gone (on the watchdog thread)
  // once when the process has ended.
  void Start(std::int32_t pid, std::function<void()> gone);
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qrl
