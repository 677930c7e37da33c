/*
 * Looks up an icon picture by its exact name, with a linear scan that returns the first match.
 */
#include "brivane/ui/assets.hpp"

#include <algorithm>

namespace brivane::ui::assets {

const IconPictures* icon_picture(std::string_view name) {
  const auto pictures = icon_pictures();
  const auto it = std::ranges::find(pictures, name, &IconPictures::name);
  return it == pictures.end() ? nullptr : &*it;
}

}  // namespace brivane::ui::assets
