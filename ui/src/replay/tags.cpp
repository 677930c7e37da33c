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

std::uint64_t ClipRequests::issue() {
  auto tag = next_clip_tag();
  tags_.insert(tag);
  return tag;
}

bool ClipRequests::take(const net::ReplayReply& reply) {
  auto it = tags_.find(tag_of(reply));
  if (it == tags_.end()) return false;
  tags_.erase(it);
  replies_.push_back(reply);
  return true;
}

}  // namespace brivane::ui
