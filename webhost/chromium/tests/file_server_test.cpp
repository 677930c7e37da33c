#include "../src/file_server.hpp"

#include <brivane/testing/files.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace qrl::cdp {
namespace {

using namespace std::chrono_literals;

// Connects to the offer's address and asks for it; the connection, -1 when
// none could be made.
int Ask(const std::string& url) {
  const auto port_at = url.find(':', 7) + 1;
  const auto path_at = url.find('/', port_at);
  const int port = std::stoi(url.substr(port_at, path_at - port_at));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string ask = "GET " + url.substr(path_at) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
  return fd;
}

// Asks for the offer and reads up to `keep` bytes of the answer (all when
// 0), then closes.
std::string Fetch(const std::string& url, std::size_t keep = 0) {
  const int fd = Ask(url);
  if (fd < 0) return {};
  std::string got;
  char buffer[65536];
  while (keep == 0 || got.size() < keep) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return got;
}

// A server offering a large file of zeros.
struct FileServerTest : ::testing::Test {
  void SetUp() override {
    { std::ofstream create(file); }
    std::filesystem::resize_file(file, size);
    ASSERT_TRUE(server.Start());
  }
  std::string Offer(std::vector<std::pair<std::string, std::string>> headers = {}) {
    return server.Offer({200, "OK", std::move(headers), file, size});
  }
  brivane::testing::TempDir dir{"qrl-files"};
  std::filesystem::path file = dir / "big.bin";
  std::uint64_t size = 5u << 20;
  FileServer server;
};

std::size_t Lines(const char* file) {
  std::ifstream in(file);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

std::size_t Threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(FileServerTest, AnswersEachOfferOnceAndRequestsGivenUpLeaveNoThreadOrMappingBehind) {
  auto offer = [&] { return Offer({{"Content-Type", "application/octet-stream"}}); };

  const auto url = offer();
  const auto whole = Fetch(url);
  ASSERT_TRUE(whole.starts_with("HTTP/1.1 200 OK\r\n")) << whole.substr(0, 80);
  EXPECT_NE(whole.find("Content-Length: 5242880\r\n"), std::string::npos);
  EXPECT_EQ(whole.size() - (whole.find("\r\n\r\n") + 4), size);
  EXPECT_TRUE(Fetch(url).starts_with("HTTP/1.1 404 Not Found\r\n")) << "an offer answers once";
  EXPECT_TRUE(Fetch(url.substr(0, url.rfind('/')) + "/x").starts_with("HTTP/1.1 404"));

  // Requests that take a little of the file and go, 16 at a time, and
  // offers never fetched: the server's threads and mappings stay as they were.
  const auto threads = Threads();
  const auto mappings = Lines("/proc/self/maps");
  constexpr int kRounds = 125;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> fetches;
    for (int i = 0; i < 16; ++i) fetches.emplace_back([&, url = offer()] { Fetch(url, 1000); });
    for (auto& t : fetches) t.join();
    offer();
  }
  // The 2,000 client threads leave some mappings of their own behind (the
  // C library's cache of thread stacks, the sanitizers' per-thread
  // bookkeeping, the allocator's regions split as they grow), more or fewer
  // as the threads happened to overlap: 160 lines is twice the most they
  // took in runs on a loaded machine (58 to 80), and far below a piece or a
  // file left mapped for each request given up.
  constexpr std::size_t kOwnMappings = 160;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while ((Threads() > threads || Lines("/proc/self/maps") > mappings + kOwnMappings) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(Threads(), threads);
  EXPECT_LE(Lines("/proc/self/maps"), mappings + kOwnMappings) << "after " << kRounds * 16 << " requests given up";
  EXPECT_TRUE(Fetch(offer(), 64).starts_with("HTTP/1.1 200 OK\r\n")) << "the server goes on";
  server.Stop();
}

// Readers that take nothing hold up no other answer: a whole file is
// answered while more of them hold on than the server ever had threads.
TEST_F(FileServerTest, ReadersThatTakeNothingHoldUpNoOtherAnswer) {
  std::filesystem::resize_file(file, size = 32u << 20);  // more than the sockets hold
  std::vector<int> stalled;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(Ask(Offer()));  // read from never
    ASSERT_GE(stalled.back(), 0);
  }
  std::atomic<bool> done = false;
  std::string whole;
  std::thread fetch([&] {
    whole = Fetch(Offer());
    done = true;
  });
  // The stalled readers hold on for 30 s before they are given up.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done) << "the whole file waited for the readers that take nothing";
  for (int fd : stalled) ::close(fd);
  fetch.join();
  EXPECT_EQ(whole.size() - (whole.find("\r\n\r\n") + 4), size);

  // Each share has a port of its own (Chromium opens at most 6 connections
  // to one), taken modulo the shares; each serves its offers.
  auto port = [](const std::string& url) { return url.substr(0, url.find('/', 7)); };
  std::set<std::string> ports;
  for (std::size_t share = 0; share < FileServer::kShares; ++share) {
    const auto url = server.Offer({200, "OK", {}, file, size}, share);
    ports.insert(port(url));
    ASSERT_TRUE(Fetch(url, 64).starts_with("HTTP/1.1 200 OK\r\n")) << url;
  }
  EXPECT_EQ(ports.size(), FileServer::kShares);
  EXPECT_EQ(port(server.Offer({200, "OK", {}, file, size}, FileServer::kShares + 2)),
            port(server.Offer({200, "OK", {}, file, size}, 2)));
  server.Stop();
}

}  // namespace
}  // namespace qrl::cdp
