#include "storage_watch.hpp"

#include "chromium_engine.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <system_error>

namespace qrl::cdp {

// The sites a clearing's warning names; the rest are counted.
constexpr std::size_t kNamedSites = 8;
// A new site gets no room when half of what is free is less: in a flood of
// new sites the last ones get none, and are forgotten (until a document of
// theirs loads again) rather than asked about four times a second.
constexpr std::uint64_t kLeastRoom = std::uint64_t{1} << 20;

// The quota Chromium is told for a room: it takes a quota of 0 for none at
// all (a site given 0 wrote 1 GiB), so no room is a quota of one byte.
static std::uint64_t Quota(std::uint64_t room) { return std::max<std::uint64_t>(room, 1); }

std::string SiteOf(std::string_view url) {
  if (!(url.starts_with("http://") || url.starts_with("https://"))) return {};
  const auto names = url.find("://") + 3;
  return std::string(url.substr(0, url.find_first_of("/?#", names)));
}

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

std::vector<std::size_t> SitesToClear(const std::vector<HeldSite>& sites, std::uint64_t over) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < sites.size(); ++i)
    if (!sites[i].spared) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return sites[a].held > sites[b].held; });
  std::uint64_t cleared = 0;
  std::size_t count = 0;
  while (count < order.size() && (count == 0 || cleared < over)) cleared += sites[order[count++]].held;
  order.resize(count);
  return order;
}

std::uint64_t NewSiteRoom(std::uint64_t free, std::uint64_t most) {
  const auto half = free / 2;
  return std::min(most, half < kLeastRoom ? 0 : half);
}

namespace {

// Shares `free` among `open` sites (indices into `held`), those that can take
// the least first: one whose room is reached before an equal part takes what
// it can, and the others share the rest, with `kept` parts kept besides.
// Returns what is left free.
std::uint64_t Share(const std::vector<std::uint64_t>& held, std::vector<std::size_t> open, std::uint64_t free,
                    std::uint64_t most, std::size_t kept, std::vector<std::uint64_t>& rooms) {
  std::sort(open.begin(), open.end(), [&](auto a, auto b) { return held[a] > held[b]; });
  std::size_t first = 0;
  for (; first < open.size(); ++first) {
    const auto i = open[first];
    const auto part = free / (open.size() - first + kept);
    if (most - held[i] > part) break;
    rooms[i] = most;
    free -= most - held[i];
  }
  if (first == open.size()) return free;
  const auto part = free / (open.size() - first + kept);
  for (; first < open.size(); ++first) {
    rooms[open[first]] += part;
    free -= part;
  }
  return free;
}

}  // namespace

std::vector<std::uint64_t> Rooms(const std::vector<HeldSite>& sites, std::uint64_t pool, std::uint64_t most) {
  std::vector<std::uint64_t> held;
  std::uint64_t total = 0, games = 0;
  for (const auto& site : sites) {
    held.push_back(site.held);
    total += site.held;
    if (site.spared) games += site.held;
  }
  std::uint64_t free = pool > total ? pool - total : 0;
  std::vector<std::uint64_t> rooms = held;
  std::vector<std::size_t> own, others;
  for (std::size_t i = 0; i < sites.size(); ++i)
    if (sites[i].held < most) (sites[i].spared ? own : others).push_back(i);
  // The game's own sites first, within half of the pool together (what of
  // it they leave is kept for the next of theirs); then the others share the
  // rest, one part kept for the next new site.
  const auto games_free = std::min(free, pool / 2 > games ? pool / 2 - games : 0);
  Share(held, own, games_free, most, 0, rooms);
  Share(held, others, free - games_free, most, 1, rooms);
  return rooms;
}

StorageWatch::StorageWatch(std::filesystem::path folder, std::function<void(std::uint64_t)> measured,
                           std::chrono::milliseconds period)
    : folder_(std::move(folder)), measured_(std::move(measured)), period_(period), thread_([this] { Run(); }) {}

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
    measured_(DiskBytes(folder_));
    lock.lock();
  }
}

bool ChromiumEngine::Spared(const std::string& site) const {
  return game_sites_.contains(site) ||
         ToPageUrl(site + "/", settings_.localScheme).starts_with(settings_.localScheme + "://");
}

bool ChromiumEngine::OwnPage(const std::string& url) const {
  return Spared(SiteOf(ToServedUrl(url, settings_.localScheme)));
}

void ChromiumEngine::GameLoaded(const std::string& url) {
  if (auto site = SiteOf(ToServedUrl(url, settings_.localScheme)); !site.empty()) game_sites_.insert(std::move(site));
}

std::vector<HeldSite> ChromiumEngine::HeldSites() const {
  std::vector<HeldSite> held;
  for (const auto& [site, room] : sites_) held.push_back({room.held(), Spared(site)});
  return held;
}

std::uint64_t ChromiumEngine::StoragePool(const std::vector<HeldSite>& sites) const {
  // The pool shrinks as the profile fills by what is outside the sites'
  // rooms (Chromium's own files, the disk cache, local storage).
  std::uint64_t total = 0;
  for (const auto& site : sites) total += site.held;
  const auto left = measured_ < kProfileBytes ? kProfileBytes - measured_ : 0;
  return std::min(kStoragePoolBytes, total + left);
}

std::uint64_t ChromiumEngine::OthersFree(std::chrono::steady_clock::time_point now) const {
  std::uint64_t counted = 0, games = 0;
  for (const auto& [site, room] : sites_) {
    counted += room.Counted(now);
    if (Spared(site)) games += room.Counted(now);
  }
  // What the game's own sites do not take of their half is kept for them.
  const auto kept = kStoragePoolBytes / 2 > games ? kStoragePoolBytes / 2 - games : 0;
  const auto left = measured_ < kProfileBytes ? kProfileBytes - measured_ : 0;
  const auto free = std::min(counted < kStoragePoolBytes ? kStoragePoolBytes - counted : 0, left);
  return free > kept ? free - kept : 0;
}

void ChromiumEngine::StorageSession(const std::string& session) {
  storage_session_ = session;
  if (!session.empty()) Send("Runtime.runIfWaitingForDebugger", json::object(), session, {});
  for (auto& admit : std::exchange(storage_waiting_, {})) admit();
}

void ChromiumEngine::AdmitSite(const std::string& url, std::function<void()> go) {
  auto site = SiteOf(url);
  if (site.empty() || !ui_) return go();
  const auto now = std::chrono::steady_clock::now();
  if (sites_.contains(site)) return go();
  if (storage_session_.empty()) {
    // Until the engine's own session is there (a site without a room would
    // have all of Chromium's quota), unless it could not be had.
    if (storage_target_ != kNoStorageTarget) {
      storage_waiting_.push_back([this, url, go = std::move(go)]() mutable { AdmitSite(url, std::move(go)); });
      return;
    }
    return go();
  }
  if (!storage_watch_) {
    storage_watch_ = std::make_unique<StorageWatch>(
        settings_.rootCachePath, [ui = ui_, alive = std::weak_ptr<bool>(lifetime_), this](std::uint64_t bytes) {
          ui->PostTask([alive, this, bytes] {
            if (alive.lock()) Measured(bytes);
          });
        });
  }
  std::uint64_t room = 0;
  if (Spared(site)) {
    // One of the game's own: its part of the game's half of the pool at
    // once, whatever the other sites were given before it (the rooms of the
    // game's other sites that hold less are lowered at the next setting).
    auto held = HeldSites();
    held.push_back({0, true});
    room = Rooms(held, StoragePool(held), kSiteQuotaBytes).back();
  } else {
    room = NewSiteRoom(OthersFree(now), kSiteQuotaBytes);
  }
  sites_[site].Set(room, now);
  // Its document goes on once Chromium has its room.
  Send("Storage.overrideQuotaForOrigin", {{"origin", site}, {"quotaSize", Quota(room)}}, storage_session_,
       [go = std::move(go), alive = std::weak_ptr<bool>(lifetime_)](const Reply&) {
         if (alive.lock()) go();
       });
}

void ChromiumEngine::Measured(std::uint64_t bytes) {
  measured_ = bytes;
  if (bytes > kProfileBytes) {
    TrimStorage(bytes - kProfileBytes);
    return;
  }
  SetRooms();
}

void ChromiumEngine::AskHeld(std::function<void(const std::vector<std::string>&)> then) {
  auto order = std::make_shared<std::vector<std::string>>();
  for (const auto& [site, room] : sites_) order->push_back(site);
  auto left = std::make_shared<std::size_t>(order->size());
  auto alive = std::weak_ptr<bool>(lifetime_);
  auto done = std::make_shared<std::function<void(const std::vector<std::string>&)>>(std::move(then));
  for (const auto& site : *order) {
    Send("Storage.getUsageAndQuota", {{"origin", site}}, storage_session_, [=, this](const Reply& r) {
      if (!alive.lock()) return;
      if (auto it = sites_.find(site); r.ok && it != sites_.end())
        it->second.Held(static_cast<std::uint64_t>(std::max(0.0, r.result->value("usage", 0.0))));
      if (--*left == 0) (*done)(*order);
    });
  }
}

void ChromiumEngine::SetRooms() {
  if (setting_rooms_ || trimming_ || storage_session_.empty() || sites_.empty() || !link_ || stopped_) return;
  setting_rooms_ = true;
  AskHeld([this](const std::vector<std::string>&) {
    setting_rooms_ = false;
    const auto now = std::chrono::steady_clock::now();
    // A site that holds nothing and has no room is asked about no more (a
    // document of its loads as a new site's).
    std::erase_if(sites_, [&](const auto& entry) { return entry.second.Counted(now) == 0; });
    std::vector<SiteRoom*> known;
    for (auto& [site, room] : sites_) known.push_back(&room);
    const auto held = HeldSites();
    const auto pool = StoragePool(held);
    const auto rooms = Rooms(held, pool, kSiteQuotaBytes);
    std::vector<std::string> names;
    for (const auto& [site, entry] : sites_) names.push_back(site);
    auto set = [&](std::size_t i, std::uint64_t room) {
      known[i]->Set(room, now);
      Send("Storage.overrideQuotaForOrigin", {{"origin", names[i]}, {"quotaSize", Quota(room)}}, storage_session_, {});
    };
    // Rooms are lowered first, and raised only by what the pool has free
    // with the lowered ones still counted at their former size.
    for (std::size_t i = 0; i < rooms.size(); ++i)
      if (rooms[i] + kLeastRoom <= known[i]->room()) set(i, rooms[i]);
    std::uint64_t counted = 0;
    for (const auto* room : known) counted += room->Counted(now);
    auto free = counted < pool ? pool - counted : 0;
    for (std::size_t i = 0; i < rooms.size() && free > 0; ++i) {
      if (rooms[i] < known[i]->room() + kLeastRoom) continue;
      const auto more = std::min(rooms[i] - known[i]->room(), free);
      free -= more;
      set(i, known[i]->room() + more);
    }
  });
}

void ChromiumEngine::TrimStorage(std::uint64_t over) {
  if (trimming_ || sites_.empty() || storage_session_.empty() || !link_ || stopped_) return;
  trimming_ = true;
  AskHeld([this, over](const std::vector<std::string>& order) {
    std::vector<HeldSite> held;
    for (const auto& site : order) {
      const auto it = sites_.find(site);
      held.push_back({it == sites_.end() ? 0 : it->second.held(), Spared(site)});
    }
    const auto clear = SitesToClear(held, over);
    if (clear.empty()) {
      trimming_ = false;
      return;
    }
    std::string named;
    for (std::size_t c = 0; c < clear.size(); ++c) {
      const auto& site = order[clear[c]];
      // The next measurement sees what the clearing left.
      Send("Storage.clearDataForOrigin", {{"origin", site}, {"storageTypes", "all"}}, storage_session_,
           [this, alive = std::weak_ptr<bool>(lifetime_), last = c + 1 == clear.size()](const Reply&) {
             if (last && alive.lock()) trimming_ = false;
           });
      if (auto it = sites_.find(site); it != sites_.end()) it->second.Held(0);
      if (c < kNamedSites) named += (c ? ", " : "") + site;
    }
    if (clear.size() > kNamedSites) named += " and " + std::to_string(clear.size() - kNamedSites) + " more";
    const auto text = "The pages of this profile held more than " + std::to_string(kProfileBytes >> 20) +
                      " MiB on the disk: what the " + std::to_string(clear.size()) +
                      (clear.size() == 1 ? " site that held" : " sites that held") + " the most stored was cleared (" +
                      named + ")";
    for (const auto& view : views_) view->TellStorageCleared(text);
  });
}

}  // namespace qrl::cdp
