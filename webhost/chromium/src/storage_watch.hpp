#pragma once
// What the sites of the profile may store, together. Each site (an origin)
// is given its room (its quota, through Storage.overrideQuotaForOrigin)
// before its first document's request goes on, out of a pool that all the
// sites' rooms share (kStoragePoolBytes), so that however many sites write
// at once they write no more than the pool holds: a new site gets half of
// what is free, and a thread of the watch's own measures the profile four
// times a second, after which every site's room is set again, to what it
// holds and an equal part of what is free (one part kept for the next new
// site; the game's own sites take theirs first, of half the pool, which is
// kept for them, so that no page costs the game the room of its save: one
// of the game's is given its part of that half at once, however many other
// sites were given rooms before it). Chromium's IndexedDB keeps the room it was told for about 30 s
// (its file system and Cache Storage take a lowered room at their next
// write), so a lowered room counts at its former size for kRoomKeptFor.
// Past the profile's bound (its own files, the disk cache and local storage
// are outside the sites' rooms) the engine clears what the sites that hold
// the most stored, never the game's own (ChromiumEngine::TrimStorage).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qrl::cdp {

// How long Chromium's IndexedDB goes on with the room a site had before it
// was lowered (it wrote 6 MiB more over 24 s, and was refused at 36 s).
inline constexpr auto kRoomKeptFor = std::chrono::seconds(40);

// The site of an address: the origin (scheme, name and port) of an http or
// https one, empty for any other.
std::string SiteOf(std::string_view url);

// The bytes the files below `folder` take on the disk (their blocks, as du
// counts them: a sparse file counts what it holds).
std::uint64_t DiskBytes(const std::filesystem::path& folder);

// A site as the clearing and the rooms see it: what it holds, and whether
// it is one of the game's own (never cleared, and given its room first).
struct HeldSite {
  std::uint64_t held = 0;
  bool spared = false;
};
// Which sites to clear so that `over` bytes go: those that hold the most
// first, never a spared one (all the others when they hold less, and at
// least one when there is one). Their indices, in the order cleared.
std::vector<std::size_t> SitesToClear(const std::vector<HeldSite>& sites, std::uint64_t over);

// The room a new site that is not one of the game's own gets of what the
// pool has free for it: half of it (the other half for the sites after it),
// none when that is less than a MiB; at most `most`.
std::uint64_t NewSiteRoom(std::uint64_t free, std::uint64_t most);

// The rooms of sites, out of `pool`: the game's own sites first, each what
// it holds and an equal part of what is free of half the pool (what they do
// not take of it is kept for the next of theirs, so that one of the game's
// has its room however many other sites came before it); then each other
// one what it holds and an equal part of what is left free, one part kept
// for the next new site. At most `most` a site (what one cannot take is
// shared by the others; one that holds more keeps what it holds).
std::vector<std::uint64_t> Rooms(const std::vector<HeldSite>& sites, std::uint64_t pool, std::uint64_t most);

// One site's room as the pool counts it. A lowered room counts at its
// former size for kRoomKeptFor (IndexedDB goes on with it), and a site never
// counts less than it holds.
class SiteRoom {
public:
  using Clock = std::chrono::steady_clock;
  std::uint64_t room() const { return room_; }
  std::uint64_t held() const { return held_; }
  void Held(std::uint64_t held) { held_ = held; }
  void Set(std::uint64_t room, Clock::time_point now) {
    if (room < room_) {
      former_ = std::max(room_, Counted(now));
      until_ = now + kRoomKeptFor;
    }
    room_ = room;
  }
  std::uint64_t Counted(Clock::time_point now) const {
    return std::max({room_, held_, now < until_ ? former_ : 0});
  }

private:
  std::uint64_t room_ = 0;
  std::uint64_t held_ = 0;
  std::uint64_t former_ = 0;
  Clock::time_point until_{};
};

class StorageWatch {
public:
  // `measured` is called on the watch's thread with the bytes the folder
  // takes, once a period.
  StorageWatch(std::filesystem::path folder, std::function<void(std::uint64_t)> measured,
               std::chrono::milliseconds period = std::chrono::milliseconds(250));
  ~StorageWatch();
  StorageWatch(const StorageWatch&) = delete;
  StorageWatch& operator=(const StorageWatch&) = delete;

private:
  void Run();

  const std::filesystem::path folder_;
  const std::function<void(std::uint64_t)> measured_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qrl::cdp
