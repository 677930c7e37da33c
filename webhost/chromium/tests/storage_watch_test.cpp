#include "../src/storage_watch.hpp"

#include <brivane/testing/files.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qrl::cdp {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t M = std::uint64_t{1} << 20;

TEST(SiteOf, IsTheOriginOfAWebAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://game.quorlin-app.localhost/index.html?x#y", "http://game.quorlin-app.localhost"},
      {"https://127.0.0.1:8443/a/b", "https://127.0.0.1:8443"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"http://host?q", "http://host"},
      {"about:blank", ""},
      {"data:text/html,<p>", ""},
      {"app://game/index.html", ""},
  };
  for (const auto& [url, site] : cases) EXPECT_EQ(SiteOf(url), site) << url;
}

TEST(SitesToClear, ThoseThatHoldTheMostUntilWhatIsOverGoesNeverTheGamesOwn) {
  struct Case {
    std::vector<HeldSite> sites;
    std::uint64_t over;
    std::vector<std::size_t> cleared;
  };
  const Case cases[] = {
      {{}, 10, {}},                                       // no site known
      {{{5, false}, {96, false}, {40, false}}, 44, {1}},  // the largest holds enough
      {{{5, false}, {30, false}, {40, false}}, 44, {2, 1}},
      {{{90, true}, {10, false}, {20, false}}, 44, {2, 1}},  // the game's own, though the largest, stays
      {{{90, true}}, 44, {}},                                // only the game's own
      {{{0, false}, {0, false}}, 1, {0, 1}},                 // what is over is not theirs: all the others
      {{{5, false}, {5, false}}, 0, {0}},                    // at least one
      {{{40, false}, {60, false}, {10, false}}, 100, {1, 0}},  // exactly what is over
  };
  for (const auto& c : cases) EXPECT_EQ(SitesToClear(c.sites, c.over), c.cleared) << c.over;
}

TEST(NewSiteRoom, HalfOfWhatIsFreeNoneBelowAMebibyte) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {192 * M, 96 * M}, {100 * M, 50 * M}, {3 * M, 3 * M / 2}, {2 * M, M}, {2 * M - 2, 0}, {0, 0},
  };
  for (const auto& [free, room] : cases) EXPECT_EQ(NewSiteRoom(free, 96 * M), room) << free;
}

TEST(Rooms, WhatEachHoldsAndAnEqualPartOfWhatIsFreeOneKeptTheGamesFirst) {
  struct Case {
    std::vector<HeldSite> sites;
    std::uint64_t pool;
    std::vector<std::uint64_t> rooms;
  };
  const Case cases[] = {
      {{}, 192, {}},
      // Others alone: what the game's own half leaves, one part kept for the next.
      {{{0, false}}, 192, {48}},
      {{{0, false}, {0, false}}, 192, {32, 32}},
      {{{60, false}, {0, false}}, 400, {96, 52}},  // what the first cannot take goes to the other
      {{{10, false}, {20, false}, {30, false}}, 200, {20, 30, 40}},
      {{{120, false}, {0, false}}, 192, {120, 0}},      // one past a site's room keeps what it holds
      {{{100, false}, {100, false}}, 150, {100, 100}},  // the pool shrank below what they hold: no more
      {{{0, false}, {0, false}, {0, false}}, 2, {0, 0, 0}},  // a part rounds down
      // The game's own sites first, of half the pool, the others share the rest.
      {{{0, false}, {10, true}, {0, false}}, 192, {32, 96, 32}},
      {{{0, false}, {10, true}}, 50, {12, 25}},
      {{{0, true}, {0, true}, {0, false}}, 150, {37, 37, 37}},
      {{{90, true}, {20, true}, {0, false}}, 192, {90, 20, 41}},  // they hold more than their half: no more
      // However much the others hold, a new site of the game's (the last) has
      // its part of the game's half, and the game's first its whole room.
      {{{0, true}, {48, false}, {48, false}, {0, true}}, 192, {48, 48, 48, 48}},
      {{{90, false}, {0, true}}, 192, {93, 96}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rooms(c.sites, c.pool, 96), c.rooms) << c.pool;
  // The rooms never pass the pool, however many sites share it.
  std::vector<HeldSite> many(32, HeldSite{3, false});
  many[5].spared = many[9].spared = true;
  std::uint64_t sum = 0;
  for (const auto room : Rooms(many, 192, 96)) sum += room;
  EXPECT_LE(sum, 192u);
}

TEST(SiteRoom, ALoweredRoomCountsAtItsFormerSizeForAWhile) {
  const auto now = SiteRoom::Clock::now();
  SiteRoom site;
  EXPECT_EQ(site.Counted(now), 0u);
  site.Set(96, now);
  site.Held(10);
  EXPECT_EQ(site.Counted(now), 96u);
  site.Set(20, now);  // IndexedDB goes on with 96 meanwhile
  EXPECT_EQ(site.room(), 20u);
  EXPECT_EQ(site.Counted(now + kRoomKeptFor - 1s), 96u);
  EXPECT_EQ(site.Counted(now + kRoomKeptFor), 20u);
  site.Set(5, now + kRoomKeptFor);
  site.Held(30);  // what it holds counts, whatever its room
  EXPECT_EQ(site.Counted(now + 3 * kRoomKeptFor), 30u);
  site.Set(40, now + 3 * kRoomKeptFor);  // a raised room counts at once
  EXPECT_EQ(site.Counted(now + 3 * kRoomKeptFor), 40u);
}

TEST(DiskBytes, CountsWhatTheFilesTakeOnTheDiskBelowTheFolder) {
  brivane::testing::TempDir folder("quorlin-storage");
  std::filesystem::create_directories(folder / "a" / "b");
  {
    std::ofstream written(folder / "a" / "b" / "written", std::ios::binary);
    const std::string block(1 << 20, 'x');
    written << block;
  }
  // A sparse file is as large as it says, and takes next to nothing.
  std::ofstream(folder / "sparse").close();
  std::filesystem::resize_file(folder / "sparse", std::uint64_t{64} << 20);
  const auto bytes = DiskBytes(folder.path());
  EXPECT_GE(bytes, std::uint64_t{1} << 20);
  EXPECT_LT(bytes, std::uint64_t{8} << 20);
  EXPECT_EQ(DiskBytes(folder / "missing"), 0u);
}

TEST(StorageWatch, TellsWhatTheFolderTakesEachPeriod) {
  brivane::testing::TempDir folder("quorlin-storage");
  {
    std::ofstream written(folder / "written", std::ios::binary);
    written << std::string(2 << 20, 'x');
  }
  std::atomic<std::uint64_t> taken{0};
  StorageWatch watch(folder.path(), [&](std::uint64_t bytes) { taken = bytes; }, 10ms);
  for (int i = 0; i < 500 && taken == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(taken.load(), std::uint64_t{2} << 20);
}

}  // namespace
}  // namespace qrl::cdp
