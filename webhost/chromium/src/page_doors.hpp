#pragma once
// What the host lets a page do beyond its view, door by door. Each door that
// Chromium would open onto the player's machine by itself is shut, or
// bounded, here, before any page loads; the next one is a line here. (A
// page's new windows and downloads are held in engine.cpp, the local folder
// scheme's requests in local_requests.cpp, the watch of Chromium's processes
// in flood_watch.hpp.)

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrl::cdp {

class DevToolsLink;

// Chromium keeps these features off (it reads the last --disable-features
// only, so the engine joins them to those it was given). Without
// StaticStorageQuota a page is told the quota it has: with it Chromium tells
// every page 10 GiB more than it holds, whatever its bound. Without
// ThirdPartyStoragePartitioning a site stores under its own origin in every
// frame, where the host gives it its room (Chromium takes a room for an
// origin, Storage.overrideQuotaForOrigin, for the origin's own storage only,
// and a cross-site frame's partitioned storage had Chromium's whole quota
// however many sites wrote at once); a cross-site frame, whose cookies
// Chromium blocks, then stores nothing (its storage calls fail with a
// SecurityError), as in a browser that blocks third-party cookies.
inline constexpr std::string_view kDisabledFeatures =
    "BackForwardCache,Translate,MediaRouter,OptimizationHints,HttpsUpgrades,StaticStorageQuota,"
    "ThirdPartyStoragePartitioning";

// What the sites store: the pool that the rooms of all sites (their
// IndexedDB, Cache Storage, origin-private file system and service workers,
// which Chromium bounds together by a site's quota) share (StorageWatch): a
// site is given its room before its first document goes on, and the rooms
// together never pass the pool. A write past a site's room fails with a
// QuotaExceededError, and navigator.storage.estimate tells the page its
// room. (A site's local storage holds 10 MiB besides, and its cookies
// Chromium's own counts.)
inline constexpr std::uint64_t kStoragePoolBytes = std::uint64_t{192} << 20;
// The most one site's room holds.
inline constexpr std::uint64_t kSiteQuotaBytes = std::uint64_t{96} << 20;
// Chromium's own pool. Chromium evicts the least recently used sites once
// all of them hold 70 % of it (it looks at its start, after a page's write
// failed and every half hour): with a pool as large as the host's, whose
// 70 % (134 MiB) the rooms pass, the game's IndexedDB save went in the
// second or third run of a profile beside other sites' frames, with nothing
// told. The profile's bound (kProfileBytes) keeps the sites well below 70 %
// of this.
inline constexpr std::uint64_t kChromiumPoolBytes = std::uint64_t{1} << 30;
// What Chromium's disk cache of the pages' fetches holds.
inline constexpr std::uint64_t kDiskCacheBytes = std::uint64_t{32} << 20;
// What the whole profile holds (Chromium's own files, the disk cache and all
// that the pages of every site stored): the host watches the profile itself
// (StorageWatch), the sites' rooms shrink as it fills, and past it the host
// clears what the sites that hold the most stored, never the game's own.
inline constexpr std::uint64_t kProfileBytes = std::uint64_t{256} << 20;
static_assert(kProfileBytes * 2 < kChromiumPoolBytes / 10 * 7);

// What one renderer may hold in memory: past it the watch of Chromium's
// processes (FloodWatch) ends it at once, and its views are told it ran out
// of memory. A page's typed arrays lie outside its script's heap (which
// Chromium bounds itself, at about 4.7 GB) and grow a renderer without
// limit otherwise. A transparent 8192x8192 page that paints noise into a
// canvas of its size holds about 1.4 GiB.
inline constexpr std::uint64_t kRendererMemoryLimit = std::uint64_t{2} << 30;
// What one view's page may hold in all its renderers together (its frames'
// renderers, with the dedicated workers that run in them; each one's own
// pages, a renderer several views use counting for each): past it the
// watch ends the page's renderers that no other view uses and its main
// frame's, and the view is told it ran out of memory. Above the largest
// legitimate page (1.4 GiB in one renderer) with its frames beside it, and
// at one and a half renderers' bound, it keeps a page that splits its arrays
// across cross-site frames to about what one renderer may hold.
inline constexpr std::uint64_t kViewMemoryLimit = std::uint64_t{3} << 30;
// How many of a view's frames may run in renderers of their own (cross-site
// frames), each a renderer of some 20 to 40 MiB of its own and Chromium's
// work to start: a game's page embeds a few (a video, a map, a sign-in),
// and 32, the number of views the host holds, is far above that while it
// keeps a page of small frames under a GiB and a few dozen processes.
inline constexpr std::size_t kViewFrameLimit = 32;
// What Chromium's GPU process may hold, where WebGL's textures and buffers
// live (SwiftShader's, in its memory): the largest views that paint
// (8192x8192) take it to 2.9 GiB; past this the watch ends the renderers
// that hold GPU contexts, the likeliest first, until it is back under.
inline constexpr std::uint64_t kGpuMemoryLimit = std::uint64_t{4} << 30;

// Permissions Chromium grants a page without asking anyone, refused to every
// page before any loads. Those it asks the player for (camera, microphone,
// geolocation, notifications, reading the clipboard, ...) headless Chromium
// refuses by itself, which asks no one, and the keyboard lock is made one of
// them (KeyboardLockPrompt) as well.
inline constexpr std::array<std::string_view, 3> kRefusedPermissions = {"screen-wake-lock", "system-wake-lock",
                                                                        "keyboard-lock"};

// The network: by default a page reaches what a browser's pages reach (a
// game's pages may come from anywhere). Loopback only, every name resolves
// to nothing (the host answers the served ones itself) and WebRTC has no
// UDP, so a page reaches loopback addresses only.
//
// The switches that shut or bound the doors above.
std::vector<std::string> DoorSwitches(bool loopback_only);
// Refuses kRefusedPermissions to every page (before any loads).
void RefusePermissions(DevToolsLink& link);

// The programs Chromium runs by name to hand a page's address to the system
// (a mailto: address to xdg-email at once, another scheme it does not load
// to xdg-open once someone agrees) and to ask which program takes a scheme.
inline constexpr std::array<std::string_view, 4> kSystemHandlers = {"xdg-open", "xdg-email", "xdg-settings",
                                                                    "xdg-mime"};
// The folder of the profile that comes first on Chromium's PATH, with a
// stand-in for each of kSystemHandlers: none of the system's is ever run.
// xdg-settings' says Chromium is itself the program for every scheme, so that
// Chromium drops a page's address for another program (it asks no one), and
// the others are /bin/false.
std::filesystem::path HandlerStandInFolder(const std::filesystem::path& profile);
// Makes the folder's stand-ins (again, over whatever is in their place); an
// error text when it could not.
std::string MakeHandlerStandIns(const std::filesystem::path& folder);
// Where a program run by name is found on `path` as execvp finds it: the
// first of its folders (an empty one is the working folder) that holds an
// executable file of that name; empty when none does.
std::filesystem::path FindOnPath(std::string_view name, std::string_view path);
// The PATH Chromium is given: the profile's stand-ins' folder (made already)
// first, then `inherited`. An error text instead when the folder's path
// cannot stand on a PATH whole (it holds a ':', which splits it) or when a
// name of kSystemHandlers would be found anywhere but in it.
std::expected<std::string, std::string> HandlerPath(const std::filesystem::path& profile,
                                                    std::string_view inherited);

// Chromium keeps no history of the pages it shows: a page that pushed 2 MB
// addresses ten times a second grew its history file by 6 MB a second,
// outside any site's storage. It is told so in the profile's preferences,
// and what an earlier run kept is removed; an error text when it could not.
std::string KeepNoHistory(const std::filesystem::path& profile);
// Service workers registered in an earlier run are forgotten, so that none
// answers for a page of the game's: all of Chromium's folder of them goes
// but the sites' Cache Storage, which Chromium keeps in it too.
void ForgetServiceWorkers(const std::filesystem::path& profile);
// What the profile is given before Chromium starts: the stand-ins, no
// history and no service workers.
std::string ShutProfileDoors(const std::filesystem::path& profile);

// A page's address (or a name of its) as a "log" line shows it: it can be
// megabytes long (a data: URL), so its head, cut where a UTF-8 character
// starts, with "..." when it was cut.
std::string ShownAddress(std::string_view url);

// Whether a document's address is one Chromium hands to a program of the
// system rather than loads itself (mailto:, tel:, a program's own scheme);
// the host's local folder scheme is none.
bool ForSystemHandler(std::string_view url, std::string_view local_scheme);

// The game's documents (loadUrl, createView's url) are web pages (http:,
// https:), the local folder scheme's, a blank page (about:blank) or
// loadHtml's; any other address (javascript:, which would run in the page
// shown, file:, chrome:, a page's address for a program of the system ...)
// is refused, and so is one longer than Chromium loads (2 MiB characters,
// the local scheme's as it is served), of which Chromium tells nothing.
struct AddressRefusal {
  std::string error;    // Chromium's error text for it (net::ERR_...)
  std::string message;  // what the game is told
};
std::optional<AddressRefusal> RefuseDocumentAddress(std::string_view url, std::string_view local_scheme);

}  // namespace qrl::cdp
