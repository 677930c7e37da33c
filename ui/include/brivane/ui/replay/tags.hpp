#pragma once
// Request tags for clip data: one counter for the life of the process, so
// that every view, card and strip asking for clip data has tags of its own
// and a reply finds the one that asked.

#include <cstdint>
#include <set>
#include <vector>

#include "brivane/ui/replies.hpp"

namespace brivane::ui {

std::uint64_t next_clip_tag();
std::uint64_t tag_of(const net::ReplayReply& reply);

// What a holder that asks for clip data under single tags remembers of its
// requests.
class ClipRequests {
 public:
  std::uint64_t issue();
  bool issued(std::uint64_t tag) const { return tags_.contains(tag); }
  // Takes the reply when this holder issued it.
  bool take(const net::ReplayReply& reply);
  const std::vector<net::ReplayReply>& replies() const { return replies_; }

 private:
  std::set<std::uint64_t> tags_;
  std::vector<net::ReplayReply> replies_;
};

}  // namespace brivane::ui
