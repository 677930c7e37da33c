// Any bytes into the icon pictures' PNG decoder and the label upper-casing.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "brivane/gui/icons.hpp"
#include "brivane/gui/theme.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brivane::gui;
  if (auto pixels = icons::decode_png(std::span(data, size))) {
    if (pixels->rgba.size() != std::size_t(pixels->width) * std::size_t(pixels->height) * 4) std::abort();
  }
  (void)theme::upper(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)icons::expand_grey_alpha(std::span(data, size), size % 5);
  return 0;
}
