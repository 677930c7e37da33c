// The settings store under concurrent use: readers take snapshots and look up
// cards while writers change and save the settings.

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/state/config.hpp"
#include "brivane/config/root.hpp"

namespace {

namespace fs = std::filesystem;
namespace bc = brivane::config;
namespace st = brivane::state;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ConfigConcurrency, ReadersSeeWholeChangesInOrderWhileWritersSave) {
  std::string pattern = (fs::temp_directory_path() / "brivane-conc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const auto store = st::SystemConfig::open(dir / "config.toml");

  constexpr int kWriters = 3;
  constexpr int kChangesEach = 25;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};

  // Each change adds one mevo card and, in the same change, counts it in
  // the simulation temperature, so a half-applied change would show.
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kChangesEach; ++i) {
        const std::string id = std::to_string(w * 1000 + i);
        auto saved = store->update([id](bc::BrivaneConfig& c) {
          c.mevo[id].name = "M" + id;
          c.simulation.temperature_c = static_cast<double>(c.mevo.size());
        });
        if (!saved) failures.fetch_add(1);
      }
    });
  }

  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      std::size_t seen = 0;
      while (!done.load()) {
        const auto s = store->snapshot();
        const std::size_t cards = s->mevo.size();
        if (cards < seen) failures.fetch_add(1);  // changes never go back
        if (cards > 0 && s->simulation.temperature_c != static_cast<double>(cards)) failures.fetch_add(1);
        seen = cards;
        for (const auto& [id, section] : s->mevo) {
          if (!section.actor_id) {
            failures.fetch_add(1);
            continue;
          }
          // The card table follows the saves; once a card is in a published
          // document its save has rebuilt the table.
          if (store->actor_of_card("mevo." + id) != section.actor_id) failures.fetch_add(1);
          if (store->card_of_actor(*section.actor_id) != "mevo." + id) failures.fetch_add(1);
        }
        (void)store->own_actor_ids();
        (void)store->body_tracking();
        (void)store->settings()->current();
      }
    });
  }

  for (auto& t : writers) t.join();
  done.store(true);
  for (auto& t : readers) t.join();

  EXPECT_EQ(failures.load(), 0);
  const auto s = store->snapshot();
  EXPECT_EQ(s->mevo.size(), static_cast<std::size_t>(kWriters * kChangesEach));
  const auto text = s->serialize_toml();
  ASSERT_TRUE(text);
  EXPECT_EQ(read_text(dir / "config.toml"), *text);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"config.toml"});
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
