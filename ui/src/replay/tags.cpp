/*
 * Hands out clip tags, counting up from 1 across threads, and reads the tag of a reply.
 */
#include "brivane/ui/replay/tags.hpp"

#include <atomic>

namespace brivane::ui {

std::uint64_t next_clip_tag() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

std::uint64_t tag_of(const net::ReplayReply& reply) {
  return std::visit([](const auto& r) { return r.tag; }, reply);
}

}  // namespace brivane::ui
