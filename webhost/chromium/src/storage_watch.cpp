#include "storage_watch.hpp"

#include "chromium_engine.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace qrl::cdp {

// The sites a clearing's warning names; the rest are counted.
constexpr std::size_t kNamedSites = 8;

std::uint64_t DiskBytes(const std::filesystem::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  // Files come and go while Chromium runs: one that went is passed over.
  for (auto it = std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
  }
  return bytes;
}

std::size_t SitesToClear(const std::vector<std::uint64_t>& held, std::uint64_t over) {
  std::uint64_t cleared = 0;
  std::size_t count = 0;
  while (count < held.size() && (count == 0 || cleared < over)) cleared += held[count++];
  return count;
}

StorageWatch::StorageWatch(std::filesystem::path folder, std::uint64_t bound, std::function<void(std::uint64_t)> past,
                           std::chrono::milliseconds period)
    : folder_(std::move(folder)), bound_(bound), past_(std::move(past)), period_(period),
      thread_([this] { Run(); }) {}

StorageWatch::~StorageWatch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void StorageWatch::Run() {
  std::unique_lock lock(mutex_);
  while (!cv_.wait_for(lock, period_, [this] { return stop_; })) {
    lock.unlock();
    if (const auto held = DiskBytes(folder_); held > bound_) past_(held - bound_);
    lock.lock();
  }
}

// A site is the origin of the documents that load: the scheme, the name and
// the port of their address.
void ChromiumEngine::SawSite(const std::string& url) {
  const auto names = url.find("://");
  if (names == std::string::npos || !(url.starts_with("http://") || url.starts_with("https://"))) return;
  sites_[url.substr(0, url.find('/', names + 3))] = std::chrono::steady_clock::now();
  if (storage_watch_ || !ui_) return;
  storage_watch_ = std::make_unique<StorageWatch>(
      settings_.rootCachePath, kProfileBytes,
      [ui = ui_, alive = std::weak_ptr<bool>(lifetime_), this](std::uint64_t over) {
        ui->PostTask([alive, this, over] {
          if (alive.lock()) TrimStorage(over);
        });
      });
}

void ChromiumEngine::TrimStorage(std::uint64_t over) {
  if (trimming_ || sites_.empty() || !link_ || stopped_) return;
  // Chromium takes the storage commands on a page's session only (any
  // page's, for any site).
  std::string session;
  for (const auto& view : views_)
    if (!view->finished() && !view->session().empty()) session = view->session();
  if (session.empty()) return;
  trimming_ = true;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> by_use;
  for (const auto& [site, used] : sites_) by_use.emplace_back(used, site);
  std::sort(by_use.begin(), by_use.end());
  auto order = std::make_shared<std::vector<std::string>>();
  for (auto& entry : by_use) order->push_back(std::move(entry.second));
  auto held = std::make_shared<std::vector<std::uint64_t>>(order->size(), 0);
  auto left = std::make_shared<std::size_t>(order->size());
  auto alive = std::weak_ptr<bool>(lifetime_);
  for (std::size_t i = 0; i < order->size(); ++i) {
    Send("Storage.getUsageAndQuota", {{"origin", (*order)[i]}}, session, [=, this](const Reply& r) {
      if (!alive.lock()) return;
      if (r.ok) (*held)[i] = static_cast<std::uint64_t>(std::max(0.0, r.result->value("usage", 0.0)));
      if (--*left > 0) return;
      const auto count = SitesToClear(*held, over);
      std::string named;
      for (std::size_t c = 0; c < count; ++c) {
        // The next measurement sees what the clearing left.
        Send("Storage.clearDataForOrigin", {{"origin", (*order)[c]}, {"storageTypes", "all"}}, session,
             [this, alive, last = c + 1 == count](const Reply&) {
               if (last && alive.lock()) trimming_ = false;
             });
        if (c < kNamedSites) named += (c ? ", " : "") + (*order)[c];
        sites_.erase((*order)[c]);
      }
      if (count > kNamedSites) named += " and " + std::to_string(count - kNamedSites) + " more";
      const auto text = "The pages of this profile held more than " + std::to_string(kProfileBytes >> 20) +
                        " MiB on the disk: what the " + std::to_string(count) + " least recently used " +
                        (count == 1 ? "site" : "sites") + " stored was cleared (" + named + ")";
      for (const auto& view : views_) view->TellStorageCleared(text);
    });
  }
}

}  // namespace qrl::cdp
