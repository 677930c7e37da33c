#pragma once
// Large files of the local folder scheme, sent to Chromium in pieces: a
// DevTools answer must carry its whole body in one message, so a request
// for a large file is continued to this server on 127.0.0.1 instead (the
// page does not see the changed address). Each answer is offered under a
// one-time address with a key no page knows; the file is read and sent a
// piece at a time, so the host never holds it whole. One thread of the
// server's own serves every connection at once, each as fast as its reader
// takes it: a page that reads slowly (or not at all) holds up no other
// answer. Chromium opens at most 6 connections to one address and port, so
// the server listens on kShares ports, and each view's answers are offered
// on a port of its own: six readers of one view that take nothing hold up
// no other view's fetch. At most 192 connections are served at a time (the
// rest wait in the kernel's queue), each holding at most one piece, and at
// most 4096 offers wait to be taken, so requests that are offered and never
// fetched, or fetched and given up, cost neither threads nor memory beyond
// that.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qrl::cdp {

struct FileAnswer {
  int status = 200;
  std::string status_text = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is the server's
  std::filesystem::path file;
  std::uint64_t size = 0;
};

class FileServer {
public:
  FileServer() = default;
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // Listens on 127.0.0.1 at kShares free ports; false when it cannot.
  bool Start();
  void Stop();
  // Thread-safe. The address ("http://127.0.0.1:PORT/...") that answers once
  // with `answer`, on the port of `share` (taken modulo kShares); offers not
  // taken within a minute lapse.
  std::string Offer(FileAnswer answer, std::size_t share = 0);

  // One share for each view there can be, and one for the rest.
  static constexpr std::size_t kShares = 33;
  static constexpr std::size_t kMaxOpen = 192;
  static constexpr std::size_t kMaxOffers = 4096;

private:
  struct Connection;
  void ServeLoop();
  // Reads the request head, then sends what it can without waiting; false
  // once the connection is done with.
  bool Step(Connection& connection);
  void Answer(Connection& connection);

  std::vector<int> listeners_;
  std::vector<int> ports_;
  int wake_[2] = {-1, -1};
  std::string key_;
  std::mutex mutex_;  // guards the offers
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::pair<FileAnswer, std::chrono::steady_clock::time_point>> offers_;
  std::thread server_;
};

}  // namespace qrl::cdp
