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
#include <fstream>
#include <optional>

namespace qrl::cdp {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr auto kOfferLife = std::chrono::minutes(1);

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileServer::~FileServer() { Stop(); }

bool FileServer::Start() {
  if (listener_ >= 0) return true;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  key_ = RandomHex(16);
  stopping_ = false;
  for (std::size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { WorkLoop(); });
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void FileServer::Stop() {
  if (listener_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  work_.notify_all();
  room_.notify_all();
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : workers_) t.join();
  workers_.clear();
  {
    std::lock_guard lock(mutex_);
    for (int fd : waiting_) ::close(fd);
    waiting_.clear();
    offers_.clear();
  }
  ::close(listener_);
  listener_ = -1;
  for (int& fd : wake_) {
    ::close(fd);
    fd = -1;
  }
}

std::string FileServer::Offer(FileAnswer answer) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(offers_, [&](const auto& entry) { return now - entry.second.second > kOfferLife; });
  while (offers_.size() >= kMaxOffers) offers_.erase(offers_.begin());  // the oldest lapse first
  const auto n = ++next_;
  offers_[n] = {std::move(answer), now};
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + key_ + "/" + std::to_string(n);
}

void FileServer::AcceptLoop() {
  for (;;) {
    {
      // While every waiting place is taken, connections wait in the kernel.
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return stopping_ || waiting_.size() < kMaxWaiting; });
      if (stopping_) return;
    }
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(fd);
    }
    work_.notify_one();
  }
}

void FileServer::WorkLoop() {
  std::vector<char> piece;  // this worker's, made once
  for (;;) {
    int fd;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      fd = waiting_.front();
      waiting_.pop_front();
      open_.push_back(fd);
    }
    room_.notify_one();
    Serve(fd, piece);
    std::lock_guard lock(mutex_);
    std::erase(open_, fd);
    ::close(fd);
  }
}

void FileServer::Serve(int fd, std::vector<char>& piece) {
  // Chromium asks at once and reads as fast as the page takes the body: a
  // connection that asks nothing within 5 s, or takes nothing for 30 s, is
  // given up (so one that only holds on keeps a thread for no longer).
  timeval ask{5, 0};
  timeval take{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ask, sizeof ask);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &take, sizeof take);
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /key/n HTTP/1.1": the offer is taken whatever comes of it.
  std::optional<FileAnswer> answer;
  const auto first = head.find(' ');
  const auto second = first == std::string::npos ? first : head.find(' ', first + 1);
  const std::string prefix = "/" + key_ + "/";
  if (second != std::string::npos && head.compare(first + 1, prefix.size(), prefix) == 0) {
    const std::string number = head.substr(first + 1 + prefix.size(), second - first - 1 - prefix.size());
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    std::lock_guard lock(mutex_);
    if (auto it = offers_.find(n); error == std::errc() && end == number.data() + number.size() && it != offers_.end()) {
      answer = std::move(it->second.first);
      offers_.erase(it);
    }
  }
  std::ifstream in;
  if (answer) in.open(answer->file, std::ios::binary);
  if (!answer || !in) {
    static constexpr char kMissing[] =
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 13\r\nConnection: close\r\n\r\n404 Not Found";
    SendAll(fd, kMissing, sizeof kMissing - 1);
  } else {
    std::string reply = "HTTP/1.1 " + std::to_string(answer->status) + " " + answer->status_text + "\r\n";
    for (const auto& [name, value] : answer->headers) reply += name + ": " + value + "\r\n";
    reply += "Content-Length: " + std::to_string(answer->size) + "\r\nConnection: close\r\n\r\n";
    bool ok = SendAll(fd, reply.data(), reply.size());
    piece.resize(kPiece);
    std::uint64_t left = answer->size;
    while (ok && left > 0) {
      in.read(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size())));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;  // the file shrank: the answer ends short
      ok = SendAll(fd, piece.data(), got);
      left -= got;
    }
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace qrl::cdp
