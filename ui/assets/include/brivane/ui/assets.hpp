#pragma once
// The pictures the dashboard carries as constant data: the top bar's icon
// pictures and the window icon, rendered from our own drawings at build time.

#include <array>
#include <span>
#include <string_view>

namespace brivane::ui::assets {

using Bytes = std::span<const unsigned char>;

// One icon picture: its name, its design size in points and six PNG files,
// normal at 1x, 2x and 3x the design size, then hover at 1x, 2x and 3x.
struct IconPictures {
  std::string_view name;
  float design_size = 24;
  std::array<Bytes, 6> png;
};

// Every icon picture, in a fixed order.
std::span<const IconPictures> icon_pictures();
// The picture of that name; null when there is none.
const IconPictures* icon_picture(std::string_view name);

// The window icon (PNG).
Bytes window_icon_png();

}  // namespace brivane::ui::assets
