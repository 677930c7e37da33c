#pragma once
// The watch of what the profile holds on the disk. Chromium bounds what each
// site stores (page_doors.hpp), but not what the sites of a profile store
// together in good time: it evicts the least recently used sites of a full
// pool only every half hour or so, and a page reaches as many sites as it has
// addresses for. So a thread of the watch's own measures the profile four
// times a second, and past its bound the engine clears what the least
// recently used sites stored (ChromiumEngine::TrimStorage). Six sites writing
// their quota at once took the profile 70-80 MiB past its bound before it
// was cleared (280 MiB when it was measured once a second).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qrl::cdp {

// The bytes the files below `folder` take on the disk (their blocks, as du
// counts them: a sparse file counts what it holds).
std::uint64_t DiskBytes(const std::filesystem::path& folder);

// Of sites in the order they were last used, the least recent first, and
// what each of them holds: how many to clear, from the first on, so that
// `over` bytes go (all of them when they hold less, and at least one).
std::size_t SitesToClear(const std::vector<std::uint64_t>& held, std::uint64_t over);

class StorageWatch {
public:
  // `past` is called on the watch's thread with the bytes over `bound`, once
  // a measurement finds the folder past it.
  StorageWatch(std::filesystem::path folder, std::uint64_t bound, std::function<void(std::uint64_t)> past,
               std::chrono::milliseconds period = std::chrono::milliseconds(250));
  ~StorageWatch();
  StorageWatch(const StorageWatch&) = delete;
  StorageWatch& operator=(const StorageWatch&) = delete;

private:
  void Run();

  const std::filesystem::path folder_;
  const std::uint64_t bound_;
  const std::function<void(std::uint64_t)> past_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qrl::cdp
