// Any bytes into the icon pictures' PNG decoder and the label upper-casing.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "brivane/ui/png.hpp"
#include "skelder/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto pixels = brivane::ui::decode_png_rgba(std::span(data, size))) {
    if (pixels->pixels.size() != std::size_t(pixels->width) * std::size_t(pixels->height) * 4) std::abort();
  }
  (void)skelder::utf8::to_upper(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)brivane::ui::expand_grey_alpha(std::span(data, size), size % 5);
  return 0;
}
