/*
 * Carries length-prefixed frames between this process and the game over a loopback TCP socket, and
 * watches whether a parent process still lives. Senders only queue: a writer thread drains two
 * lanes, in-order first and bulk after, while a reader thread cuts the incoming bytes into frames
 * for callbacks. One mutex guards the queues, the socket and the state flags, but it is never held
 * during socket reads or writes. Connect comes first, then StartReader; Close flushes for a
 * limited time, ends both threads and then closes the socket.
 */
#include "quorlin/link.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qrl {
namespace {
constexpr std::size_t kReadChunk = 1 << 20;
}  // namespace

// The length is little-endian: bytes 01 02 00 00 mean 513. A length of zero delivers an empty
// string. An end inside the header counts as kClosed, just like one between frames; only an end
// inside a payload gives kShortPayload.
ReadEnd ReadFrames(const ExactReader& readExact, const std::function<void(std::string)>& onFrame,
                   const std::function<void(std::uint32_t)>& onOversized) {
  for (;;) {
    unsigned char header[4];
    if (!readExact(reinterpret_cast<char*>(header), 4)) return ReadEnd::kClosed;
    std::uint32_t length = std::uint32_t(header[0]) | (std::uint32_t(header[1]) << 8) |
                           (std::uint32_t(header[2]) << 16) | (std::uint32_t(header[3]) << 24);
    if (length > kMaxFramePayload) {
      if (!onOversized) return ReadEnd::kOversized;
      // Read past without keeping it; the frames after it follow as usual.
      std::string skip(std::min<std::size_t>(length, kReadChunk), '\0');
      // The payload must be consumed even though it is unwanted, or its bytes would be read as the
      // next header.
      for (std::size_t left = length; left > 0;) {
        const std::size_t step = std::min(left, skip.size());
        if (!readExact(skip.data(), step)) return ReadEnd::kShortPayload;
        left -= step;
      }
      onOversized(length);
      continue;
    }
    // The payload grows as it arrives, so a header alone costs no 64 MiB.
    std::string payload;
    std::size_t got = 0;
    while (got < length) {
      std::size_t step = std::min<std::size_t>(length - got, kReadChunk);
      payload.resize(got + step);
      if (!readExact(payload.data() + got, step)) return ReadEnd::kShortPayload;
      got += step;
    }
    onFrame(std::move(payload));
  }
}

ReadEnd ReadFramesFromBytes(std::string_view bytes, const std::function<void(std::string)>& onFrame) {
  std::size_t at = 0;
  return ReadFrames(
      [&](char* buffer, std::size_t n) {
        // at never passes bytes.size(), so this subtraction cannot wrap.
        if (bytes.size() - at < n) return false;
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return true;
      },
      onFrame);
}

// Builds what ReadFrames takes apart: 300 bytes get the header 2C 01 00 00. The size is cut to 32
// bits without a check, so callers must stay within the frame limit.
std::string EncodeFrame(std::string_view payload) {
  std::string frame(4, '\0');
  auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  frame.append(payload);
  return frame;
}

int ConnectLoopback(std::int32_t port) {
  if (port <= 0 || port > 65535) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

GameLink::~GameLink() { Close(); }

// Call it once per link: assigning to writer_ while it still holds a running thread would
// terminate the program. The connection is made before the lock is taken, so other calls do not
// wait for it.
bool GameLink::Connect(std::int32_t port, std::function<void()> onRoom) {
  int fd = ConnectLoopback(port);
  std::lock_guard lock(mutex_);
  socket_ = fd;
  if (fd >= 0) writer_ = std::thread([this, fd, onRoom = std::move(onRoom)] { WriteLoop(fd, onRoom); });
  return fd >= 0;
}

bool GameLink::Connected() const {
  std::lock_guard lock(mutex_);
  return socket_ >= 0 && !ended_;
}

// Queues and returns without touching the socket. The in-order lane has no bound; the bulk lane
// drops unkeyed frames once kBulkBound bytes wait. Keyed frames are let in regardless, because a
// newer one replaces the waiting one with its key and keeps that one's place in the queue.
SendResult GameLink::SendFrame(std::string payload, FrameLane lane, std::string mergeKey) {
  if (payload.size() > kMaxFramePayload) return SendResult::kRefused;
  {
    std::lock_guard lock(mutex_);
    if (socket_ < 0 || ended_ || closing_) return SendResult::kRefused;
    if (lane == FrameLane::kInOrder) {
      inOrder_.push_back(std::move(payload));
    } else if (auto it = mergeKey.empty() ? merged_.end() : merged_.find(mergeKey); it != merged_.end()) {
      bulkBytes_ += payload.size();
      bulkBytes_ -= it->second->payload.size();
      it->second->payload = std::move(payload);
    } else if (mergeKey.empty() && bulkBytes_ >= kBulkBound) {
      dropped_ = true;
      return SendResult::kDropped;
    } else {
      bulkBytes_ += payload.size();
      bulk_.push_back({std::move(payload), mergeKey});
      // merged_ points into bulk_, so an entry must leave both together, as WriteLoop does.
      if (!mergeKey.empty()) merged_[std::move(mergeKey)] = std::prev(bulk_.end());
    }
  }
  wake_.notify_one();
  return SendResult::kQueued;
}

std::size_t GameLink::BulkBytes() const {
  std::lock_guard lock(mutex_);
  return bulkBytes_;
}

void GameLink::WriteLoop(int fd, std::function<void()> onRoom) {
  for (;;) {
    std::string payload;
    bool room = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !inOrder_.empty() || !bulk_.empty(); });
      if (inOrder_.empty() && bulk_.empty()) break;  // closing, and all is written
      if (!inOrder_.empty()) {
        payload = std::move(inOrder_.front());
        inOrder_.pop_front();
      } else {
        auto& frame = bulk_.front();
        if (!frame.mergeKey.empty()) merged_.erase(frame.mergeKey);
        bulkBytes_ -= frame.payload.size();
        payload = std::move(frame.payload);
        bulk_.pop_front();
        // Room is announced only after a drop, and only below half the bound, so a queue hovering
        // near the limit does not cause a call for each frame. onRoom runs on this thread with the
        // lock released, so it may send again.
        if (dropped_ && bulkBytes_ < kBulkBound / 2) {
          dropped_ = false;
          room = true;
        }
      }
      // Marks the frame that has left the queues but is not yet written; without it Close would
      // take empty queues for a finished flush.
      writing_ = true;
    }
    if (room && onRoom) onRoom();
    const bool written = WriteFrame(fd, payload);
    std::lock_guard lock(mutex_);
    writing_ = false;
    if (!written) {
      // A dead link, or a game that stopped reading: reading ends too.
      ::shutdown(fd, SHUT_RDWR);
      ended_ = true;
      inOrder_.clear();
      bulk_.clear();
      merged_.clear();
      bulkBytes_ = 0;
      written_.notify_all();
      return;
    }
    written_.notify_all();
  }
  std::lock_guard lock(mutex_);
  written_.notify_all();
}

// The deadline limits a stall, not the whole frame, as it restarts whenever bytes go out.
bool GameLink::WriteFrame(int fd, const std::string& payload) {
  unsigned char header[4];
  auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) header[i] = static_cast<unsigned char>((n >> (8 * i)) & 0xFF);
  iovec parts[2];
  parts[0] = {header, 4};
  parts[1] = {const_cast<char*>(payload.data()), payload.size()};
  int count = payload.empty() ? 1 : 2;
  iovec* next = parts;
  auto deadline = std::chrono::steady_clock::now() + writeDeadline_;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd wait = {fd, POLLOUT, 0};
      if (::poll(&wait, 1, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) return false;
      if (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      continue;
    }
    if (sent <= 0) return false;
    deadline = std::chrono::steady_clock::now() + writeDeadline_;  // the game reads: time starts again
    auto left = static_cast<std::size_t>(sent);
    // Steps over what was sent. If 6 bytes of a 4-byte header and a 10-byte payload went out, the
    // header is done and the payload goes on at offset 2 with 8 left.
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

// Needs a prior Connect; with no socket the first recv fails and onClose gets kClosed. The
// callbacks run on the reader thread.
void GameLink::StartReader(std::function<void(std::string)> onFrame, std::function<void(ReadEnd)> onClose,
                           std::function<void(std::uint32_t)> onOversized) {
  int fd;
  {
    std::lock_guard lock(mutex_);
    fd = socket_;
  }
  // The reader keeps its own copy of the descriptor: Close shuts the socket
  // down (which wakes it) and closes it only after the reader has ended.
  reader_ = std::thread([fd, onFrame = std::move(onFrame), onClose = std::move(onClose),
                         onOversized = std::move(onOversized)] {
    ReadEnd end = ReadFrames(
        [fd](char* buffer, std::size_t n) {
          std::size_t got = 0;
          while (got < n) {
            ssize_t r = ::recv(fd, buffer + got, n - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
          }
          return true;
        },
        onFrame, onOversized);
    onClose(end);
  });
}

void GameLink::Close() {
  {
    // What waits goes first, as long as the game takes it.
    std::unique_lock lock(mutex_);
    closing_ = true;
    wake_.notify_all();
    // Waits until everything is written, the link has ended or kCloseFlush runs out; the shutdown
    // then breaks off blocked reads and writes.
    written_.wait_for(lock, kCloseFlush, [this] { return ended_ || (inOrder_.empty() && bulk_.empty() && !writing_); });
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }
  if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  std::lock_guard lock(mutex_);
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
  }
}

bool ParentAlive(std::int32_t pid) {
  if (pid <= 0) return false;  // never signal a process group
  // Signal 0 only tests for existence; EPERM means the process exists but belongs to someone else.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == EPERM;
  // An ended child of someone who has not reaped it yet still answers kill.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (stat && std::getline(stat, line)) {
    // The name in parentheses may itself contain ")", so the last one counts: in "7 (a) b) S 1"
    // the state is S, two characters on.
    auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size()) {
      char state = line[close + 2];
      if (state == 'Z' || state == 'X') return false;
    }
  }
  return true;
}

ParentWatch::~ParentWatch() { Stop(); }

// Checks at once, then about every 250 ms, and calls gone at most once. After Stop, a new Start
// ends without checking, since stop_ stays set.
void ParentWatch::Start(std::int32_t pid, std::function<void()> gone) {
  thread_ = std::thread([this, pid, gone = std::move(gone)] {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!ParentAlive(pid)) {
        // Released first so that gone may call Stop, which takes the same mutex.
        lock.unlock();
        gone();
        return;
      }
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
      wake_.wait_until(lock, until, [this] { return stop_; });
    }
  });
}

void ParentWatch::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace qrl
