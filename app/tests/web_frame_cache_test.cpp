// The socket endpoints' cache of written texts: what it keeps of messages
// that are long, many, or held by nobody any more.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../src/actors/web/frame_cache.hpp"

namespace {

using brivane::actors::web::detail::FrameCache;

struct Note {
  std::string text;
};

TEST(FrameCache, KeepsTextsUpToItsBoundsAndNoneOfMessagesNobodyHolds) {
  struct Case {
    std::string name;
    std::vector<std::size_t> lengths;  // of the messages' texts, in the order asked for
    std::vector<bool> held;            // which messages are held while the cache is asked (all when empty)
    std::size_t kept;                  // how many texts it keeps then
    std::size_t kept_bytes;            // and their length together
  };
  // Room for 4 texts of 1000 bytes together.
  const std::vector<Case> cases = {
      {"short texts, as many as it keeps", {10, 10, 10, 10, 10, 10}, {}, 4, 40},
      {"long texts, as many as fit", {300, 300, 300, 300, 300}, {}, 3, 900},
      {"the newest stays whatever its length", {300, 5000}, {}, 1, 5000},
      {"messages nobody holds any more", {300, 300, 300}, {false, false, false}, 1, 300},
      {"behind one that is still held", {10, 200, 200, 200}, {true, false, false, false}, 2, 210},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCache<Note, 4> cache(1000);
    std::size_t written = 0;
    const auto write = [&](const Note& n) -> std::optional<std::string> {
      ++written;
      return n.text;
    };
    std::vector<std::shared_ptr<const Note>> held;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      auto note = std::make_shared<const Note>(Note{std::string(c.lengths[i], 'n')});
      EXPECT_EQ(*cache.text(note, write), note->text);
      if (c.held.empty() || c.held[i]) held.push_back(note);
    }
    EXPECT_EQ(cache.size(), c.kept);
    EXPECT_EQ(cache.bytes(), c.kept_bytes);
    // The newest held is found without being written again.
    if (!held.empty() && c.held.empty()) {
      const std::size_t before = written;
      cache.text(held.back(), write);
      EXPECT_EQ(written, before);
    }
  }
}

}  // namespace
