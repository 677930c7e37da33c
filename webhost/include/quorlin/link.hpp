#pragma once

// The game link: one loopback TCP connection to the game, frames of a
// 4-byte little-endian length and a JSON payload of at most 64 MiB, a reader
// thread, a send lock, and the watchdog that notices the game's process
// going away.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace qrl {

inline constexpr std::size_t kMaxFramePayload = 67'108'864;  // 64 MiB

// Why reading frames ended.
enum class ReadEnd { kClosed, kError, kOversized, kShortPayload };

// Reads frames until the source ends: `readExact(buffer, n)` fills exactly
// n bytes or answers false (then `closedCleanly` tells whether the source
// ended before the first byte of a frame). A length over the limit ends
// reading without consuming the payload; with `onOversized` the payload is
// read past instead, `onOversized` is told its length and reading goes on.
using ExactReader = std::function<bool(char* buffer, std::size_t n)>;
ReadEnd ReadFrames(const ExactReader& readExact, const std::function<void(std::string)>& onFrame,
                   const std::function<void(std::uint32_t)>& onOversized = {});

// Reads frames from a byte buffer (as if it came from the socket).
ReadEnd ReadFramesFromBytes(std::string_view bytes, const std::function<void(std::string)>& onFrame);

// A frame as written on the wire.
std::string EncodeFrame(std::string_view payload);

// A connected socket to 127.0.0.1:port, or -1.
int ConnectLoopback(std::int32_t port);

// How a frame waits for the game. In-order frames are written first, in the
// order they came; bulk frames (what a page sends of itself, in any number)
// follow them, also in order, within a bound of bytes.
enum class FrameLane { kInOrder, kBulk };

enum class SendResult {
  kQueued,   // the writer will write it
  kDropped,  // a bulk frame while the bulk frames waiting were over their bound
  kRefused,  // over the size limit, or the link is not connected or has closed
};

// Frames go to the game from a writer thread of the link's own, so no
// sender ever waits for the game to read.
class GameLink {
 public:
  // Bulk frames are dropped while this many bytes of them wait.
  static constexpr std::size_t kBulkBound = std::size_t{8} << 20;
  // A frame the game takes no byte of for this long ends the link, as the
  // game's end would: the socket is shut down and reading ends.
  static constexpr std::chrono::milliseconds kWriteDeadline{10000};
  // Close waits at most this long for what is queued to be written.
  static constexpr std::chrono::milliseconds kCloseFlush{1000};

  explicit GameLink(std::chrono::milliseconds writeDeadline = kWriteDeadline) : writeDeadline_(writeDeadline) {}
  ~GameLink();
  GameLink(const GameLink&) = delete;
  GameLink& operator=(const GameLink&) = delete;

  // `onRoom` (called on the writer thread) tells that bulk frames were
  // dropped and those waiting have since fallen under half the bound.
  bool Connect(std::int32_t port, std::function<void()> onRoom = {});
  bool Connected() const;
  // Thread-safe; whole frames never interleave. A bulk frame with a merge
  // key takes the place of the waiting one with the same key, if any (for
  // states, of which only the newest counts); such a frame is never dropped.
  SendResult SendFrame(std::string payload, FrameLane lane = FrameLane::kInOrder, std::string mergeKey = {});
  // Bytes of bulk frames waiting (for tests and reports).
  std::size_t BulkBytes() const;
  // The reader thread: each payload to onFrame, then onClose once.
  void StartReader(std::function<void(std::string)> onFrame, std::function<void(ReadEnd)> onClose,
                   std::function<void(std::uint32_t)> onOversized = {});
  // Writes what waits (within kCloseFlush), shuts the socket down, joins the
  // threads and closes the socket.
  void Close();

 private:
  struct Frame {
    std::string payload;
    std::string mergeKey;
  };
  void WriteLoop(int fd, std::function<void()> onRoom);
  bool WriteFrame(int fd, const std::string& payload);

  const std::chrono::milliseconds writeDeadline_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // a frame waits, or the link closes
  std::condition_variable written_;  // the writer finished a frame or ended
  int socket_ = -1;
  bool closing_ = false;
  bool ended_ = false;  // the writer gave up: the game took nothing in time
  bool writing_ = false;
  bool dropped_ = false;  // bulk frames were dropped since the last room report
  std::deque<std::string> inOrder_;
  std::list<Frame> bulk_;
  std::unordered_map<std::string, std::list<Frame>::iterator> merged_;
  std::size_t bulkBytes_ = 0;
  std::thread writer_;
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
