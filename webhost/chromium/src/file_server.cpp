/*
 * Serves each offered file once over plain HTTP on loopback ports, from a single thread that never
 * waits on any one connection. Offer stores an answer under a rising number and returns its
 * address; ServeLoop polls the listeners and connections, and Step moves a ready connection from
 * reading its head, through Answer, to sending the file piece by piece. The offers are shared with
 * the calling threads and guarded by the mutex, while the open connections belong to the serving
 * thread alone. Start must have succeeded before Offer gives out an address, and Stop joins the
 * thread before it closes the descriptors the thread polls.
 */
#include "file_server.hpp"

#include "random_hex.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <list>
#include <optional>

namespace qrl::cdp {
namespace {

constexpr std::size_t kPiece = std::size_t{256} << 10;
constexpr auto kOfferLife = std::chrono::minutes(1);
// Chromium asks at once and reads as fast as the page takes the body: a
// connection that asks nothing within 5 s, or takes nothing for 30 s, is
// given up.
constexpr auto kAskLimit = std::chrono::seconds(5);
constexpr auto kTakeLimit = std::chrono::seconds(30);

}  // namespace

// Owns both descriptors and closes them when erased from the list. It is built in place there,
// since a copy would close them twice.
struct FileServer::Connection {
  int fd = -1;
  int file = -1;
  // Also chooses what ServeLoop polls for: POLLIN until it is set, POLLOUT from then on.
  bool answered = false;  // the head was read and the answer begun
  std::string head;
  std::string out;       // what is to be sent next (the reply's head, then a piece)
  std::size_t sent = 0;  // of `out`
  std::uint64_t left = 0;   // file bytes not yet read
  std::uint64_t offset = 0;
  std::chrono::steady_clock::time_point deadline;
  ~Connection() {
    if (file >= 0) ::close(file);
    if (fd >= 0) ::close(fd);
  }
};

FileServer::~FileServer() { Stop(); }

bool FileServer::Start() {
  if (!listeners_.empty()) return true;
  auto give_up = [this] {
    for (int fd : listeners_) ::close(fd);
    listeners_.clear();
    ports_.clear();
    return false;
  };
  for (std::size_t i = 0; i < kShares; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return give_up();
    listeners_.push_back(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0, so the kernel picks a free one, and getsockname reads back
    // which.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return give_up();
    ports_.push_back(ntohs(address.sin_port));
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) return give_up();
  key_ = RandomHex(16);
  // Started last: the thread reads the listeners, the pipe and the key without a lock, so they
  // must be complete by now.
  server_ = std::thread([this] { ServeLoop(); });
  return true;
}

void FileServer::Stop() {
  if (listeners_.empty()) return;
  const char byte = 1;
  // The byte makes the pipe readable, which ends a poll that could otherwise sleep for seconds.
  [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  if (server_.joinable()) server_.join();
  {
    std::lock_guard lock(mutex_);
    offers_.clear();
  }
  for (int fd : listeners_) ::close(fd);
  listeners_.clear();
  ports_.clear();
  for (int& fd : wake_) {
    ::close(fd);
    fd = -1;
  }
}

std::string FileServer::Offer(FileAnswer answer, std::size_t share) {
  if (ports_.empty()) return {};  // not started
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(offers_, [&](const auto& entry) { return now - entry.second.second > kOfferLife; });
  while (offers_.size() >= kMaxOffers) offers_.erase(offers_.begin());  // the oldest lapse first
  // Numbers only rise, so the map's first entry is the oldest offer. The first number is 1.
  const auto n = ++next_;
  offers_[n] = {std::move(answer), now};
  return "http://127.0.0.1:" + std::to_string(ports_.at(share % ports_.size())) + "/" + key_ + "/" + std::to_string(n);
}

void FileServer::ServeLoop() {
  std::list<Connection> open;
  std::vector<pollfd> fds;
  for (;;) {
    // While kMaxOpen are served, new connections wait in the kernel.
    fds.assign({{wake_[0], POLLIN, 0}});
    // poll skips a negative descriptor, so a full server keeps its listeners' places: the pipe at
    // 0, the 33 listeners at 1 to 33, the connections from 34.
    for (int fd : listeners_) fds.push_back({open.size() < kMaxOpen ? fd : -1, POLLIN, 0});
    auto now = std::chrono::steady_clock::now();
    auto next = now + kTakeLimit;
    for (const auto& c : open) {
      fds.push_back({c.fd, static_cast<short>(c.answered ? POLLOUT : POLLIN), 0});
      next = std::min(next, c.deadline);
    }
    // The cast cuts off the fraction, so 1 ms is added: with 4999.6 ms left, poll waits 5000 and
    // wakes past the deadline instead of just before it.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait))) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    now = std::chrono::steady_clock::now();
    // `at` and `it` advance together, as the connections were pushed in list order.
    auto at = fds.begin() + 1 + static_cast<std::ptrdiff_t>(listeners_.size());
    for (auto it = open.begin(); it != open.end(); ++at) {
      // Past its deadline (no request within kAskLimit, nothing taken for
      // kTakeLimit) a connection is given up.
      const bool keep = (at->revents == 0 || Step(*it)) && std::chrono::steady_clock::now() < it->deadline;
      it = keep ? std::next(it) : open.erase(it);
    }
    // Accepting comes after the walk above, because a new connection has no entry in `fds` yet.
    // Places freed in that walk can be filled at once.
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      if (!(fds[1 + i].revents & POLLIN)) continue;
      for (int fd; open.size() < kMaxOpen && (fd = ::accept4(listeners_[i], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
        auto& c = open.emplace_back();
        c.fd = fd;
        c.deadline = now + kAskLimit;
      }
    }
  }
}

bool FileServer::Step(Connection& c) {
  if (!c.answered) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return false;
      c.head.append(buffer, static_cast<std::size_t>(n));
      if (c.head.find("\r\n\r\n") != std::string::npos || c.head.size() >= 16384) break;
    }
    // An unfinished head waits for the next POLLIN with its deadline unchanged, so sending it in
    // drips gains no time.
    if (c.head.find("\r\n\r\n") == std::string::npos && c.head.size() < 16384) return true;
    Answer(c);
  }
  // As much as the socket takes now; a piece at a time from the file.
  for (;;) {
    if (c.sent == c.out.size()) {
      if (c.left == 0 || c.file < 0) {
        ::shutdown(c.fd, SHUT_WR);
        return false;
      }
      // For a 600 KiB file the pieces are 256, 256 and 88 KiB.
      c.out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(c.left, kPiece)));
      const ssize_t got = ::pread(c.file, c.out.data(), c.out.size(), static_cast<off_t>(c.offset));
      if (got <= 0) {  // the file shrank: the answer ends short
        ::shutdown(c.fd, SHUT_WR);
        return false;
      }
      // A read may return less than asked; without the cut, the unfilled rest of the buffer would
      // be sent too.
      c.out.resize(static_cast<std::size_t>(got));
      c.sent = 0;
      c.offset += static_cast<std::uint64_t>(got);
      c.left -= static_cast<std::uint64_t>(got);
    }
    // MSG_NOSIGNAL makes a closed peer an error return here rather than a SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c.sent += static_cast<std::size_t>(n);
    c.deadline = std::chrono::steady_clock::now() + kTakeLimit;
  }
}

// "GET /key/n HTTP/1.1": the offer is taken whatever comes of it.
void FileServer::Answer(Connection& c) {
  c.answered = true;
  c.deadline = std::chrono::steady_clock::now() + kTakeLimit;
  std::optional<FileAnswer> answer;
  const auto& head = c.head;
  const auto first = head.find(' ');
  const auto second = first == std::string::npos ? first : head.find(' ', first + 1);
  const std::string prefix = "/" + key_ + "/";
  if (second != std::string::npos && head.compare(first + 1, prefix.size(), prefix) == 0) {
    // With key "k", "GET /k/7 HTTP/1.1" has its spaces at 3 and 8 and a prefix of 3 characters:
    // the number starts at 7 and is 8 - 3 - 1 - 3 = 1 long.
    const std::string number = head.substr(first + 1 + prefix.size(), second - first - 1 - prefix.size());
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    std::lock_guard lock(mutex_);
    // from_chars stops at the first non-digit, so the check of `end` turns away "7x".
    if (auto it = offers_.find(n); error == std::errc() && end == number.data() + number.size() && it != offers_.end()) {
      answer = std::move(it->second.first);
      offers_.erase(it);
    }
  }
  // Opened after the lock is released, so a slow disk does not hold up Offer.
  if (answer) c.file = ::open(answer->file.c_str(), O_RDONLY | O_CLOEXEC);
  if (!answer || c.file < 0) {
    // `left` stays 0, so Step sends this text and then finishes.
    c.out = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 13\r\nConnection: close\r\n\r\n404 Not Found";
    return;
  }
  c.out = "HTTP/1.1 " + std::to_string(answer->status) + " " + answer->status_text + "\r\n";
  for (const auto& [name, value] : answer->headers) c.out += name + ": " + value + "\r\n";
  c.out += "Content-Length: " + std::to_string(answer->size) + "\r\nConnection: close\r\n\r\n";
  // The same size as in Content-Length, so a file that has grown since is sent only up to the
  // length announced.
  c.left = answer->size;
  // Swapping gives the head's memory back, which clear() need not do.
  std::string().swap(c.head);
}

}  // namespace qrl::cdp
