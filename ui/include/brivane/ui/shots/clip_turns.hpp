#pragma once
// The cards view decodes at most one clip frame per frame across all its
// clip cards; the cards whose frames are due take turns by how long they
// have waited.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "brivane/ui/pages.hpp"

namespace brivane::ui {

// Of the cards with a frame due, the one that waited longest (ties to the
// first camera by name) gets the turn: its wait goes back to 0, every other
// due card waits one frame more. Gives the camera whose card decodes now.
std::optional<std::string> take_decode_turn(std::map<std::string, CardClip>& clips,
                                            const std::function<bool(const CardClip&)>& due);

}  // namespace brivane::ui
