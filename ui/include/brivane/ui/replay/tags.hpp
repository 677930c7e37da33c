#pragma once
// Request tags for clip data: one counter for the life of the process, so
// that every view and card asking for clip data has tags of its own and a
// reply finds the one that asked.

#include <cstdint>

#include "brivane/ui/replies.hpp"

namespace brivane::ui {

std::uint64_t next_clip_tag();
std::uint64_t tag_of(const net::ReplayReply& reply);

}  // namespace brivane::ui
