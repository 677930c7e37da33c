/*
 * Decodes a PNG held in memory through libpng's callbacks. The Reader is shared by both callbacks:
 * read_bytes advances its position, and on_error stores the message and jumps back to the setjmp
 * in decode_png_rgba, which frees libpng's structs and returns the message. Transforms are set
 * after the header is read and before the row size is asked for.
 */
#include "brivane/ui/png.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace brivane::ui {

namespace {

struct Reader {
  std::span<const unsigned char> bytes;
  std::size_t at = 0;
  std::string error;
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // The position never passes the end, so the subtraction cannot wrap; png_error does not return,
  // so the copy below stays in bounds.
  if (count > r->bytes.size() - r->at) png_error(png, "the PNG data ends early");
  std::memcpy(out, r->bytes.data() + r->at, count);
  r->at += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  // Copied before the jump, because libpng may have built the message in a stack buffer that the
  // jump discards.
  if (auto* r = static_cast<Reader*>(png_get_error_ptr(png))) r->error = message;
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Larger pictures than this are refused before any pixel memory is taken.
constexpr png_uint_32 kMaxSide = 16384;

}  // namespace

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> bytes) {
  // The size test comes first because the signature check reads 8 bytes.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::unexpected(std::string("not a PNG"));
  // Everything with a destructor lives before setjmp, so the jump skips none.
  Reader reader{bytes, 0, {}};
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error, on_warning);
  if (png == nullptr) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::unexpected(std::string("out of memory"));
  }
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::unexpected(reader.error.empty() ? std::string("bad PNG data") : reader.error);
  }
  png_set_read_fn(png, &reader, read_bytes);
  // Checked while the header is read, so at most 16384 x 16384 x 4 bytes (1 GiB) of pixels are
  // asked for.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  // Palettes and low bit depths to 8 bits, 16-bit samples to 8, and an
  // alpha channel where the picture has none; grey with alpha is widened
  // to RGBA afterwards.
  png_set_expand(png);
  png_set_strip_16(png);
  // A tRNS chunk already becomes an alpha channel through png_set_expand, so opaque filler is
  // added only without one.
  if ((colour_type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  channels = png_get_channels(png, info);
  const png_size_t stride = png_get_rowbytes(png, info);
  // The rows are packed without padding, as RgbaImage promises: a grey and alpha row 2 wide has a
  // stride of 4.
  if ((channels != 2 && channels != 4) || stride != png_size_t(width) * channels) png_error(png, "unexpected layout");
  pixels.resize(stride * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  RgbaImage out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.pixels = channels == 2 ? expand_grey_alpha(pixels, 2) : std::move(pixels);
  return out;
}

}  // namespace brivane::ui
