/*
 * Plays the game with blocking sockets, using poll to keep each read within its limit. After
 * Accept there is one client, and ReadFrame takes a four-byte length and then that many payload
 * bytes through ReadExact. Each limit is turned into a fixed deadline first, so the several reads
 * behind one call share it and do not each start it afresh.
 */
#include "support/game_server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quorlin/link.hpp"

namespace qrl::testing {

GameServer::GameServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so tests running side by side do not collide;
  // getsockname then tells which one it was.
  address.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 4);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

GameServer::~GameServer() {
  CloseClient();
  if (listener_ >= 0) ::close(listener_);
}

bool GameServer::Accept(std::chrono::milliseconds limit) {
  pollfd p{listener_, POLLIN, 0};
  // Zero is a time-out and a negative result an error; both count as no host.
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return client_ >= 0;
}

bool GameServer::ReadExact(char* buffer, std::size_t n, std::chrono::steady_clock::time_point deadline) {
  std::size_t got = 0;
  while (got < n) {
    // Rounded down to whole milliseconds, so less than one left counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{client_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t r = ::recv(client_, buffer + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    // Zero means that the host closed its end, so the missing bytes cannot come any more.
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<std::string> GameServer::ReadFrame(std::chrono::milliseconds limit) {
  if (client_ < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limit;
  unsigned char header[4];
  if (!ReadExact(reinterpret_cast<char*>(header), 4, deadline)) return std::nullopt;
  // Lowest byte first: 2C 01 00 00 is 300. The last byte is widened before the shift, since a
  // value of 128 or more would not fit a signed int.
  std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
  std::string payload(length, '\0');
  // A length of zero is a valid frame with an empty payload, which differs from none.
  if (length > 0 && !ReadExact(payload.data(), length, deadline)) return std::nullopt;
  return payload;
}

std::optional<Json> GameServer::WaitEvent(std::string_view type, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = ReadFrame(left);
    if (!frame) return std::nullopt;
    auto event = ParseCommand(*frame);
    // Events of other types are dropped for good, so a test has to wait for events in the order
    // they arrive.
    if (event && FieldString(*event, "type") == type) return event;
  }
}

bool GameServer::SendRaw(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed link into an error; otherwise SIGPIPE would end the
    // whole test program.
    ssize_t r = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<std::size_t>(r);
  }
  return true;
}

bool GameServer::SendCommand(const Json& command) { return SendRaw(EncodeFrame(ToJson(command))); }

bool GameServer::WaitClosed(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{client_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t r = ::recv(client_, buffer, sizeof buffer, 0);
    // A reset link counts as closed too. Only an interrupted call or received data goes round
    // again.
    if (r == 0 || (r < 0 && errno != EINTR)) return true;
  }
}

void GameServer::CloseClient() {
  if (client_ >= 0) ::close(client_);
  // The -1 makes a second call, such as the destructor's, harmless and lets ReadFrame answer none.
  client_ = -1;
}

}  // namespace qrl::testing
