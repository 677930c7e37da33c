// Baseline JPEG encoding with libjpeg-turbo.

#include <turbojpeg.h>

#include <memory>

#include "harlen/jpeg.hpp"

namespace harlen::jpeg {

std::expected<std::vector<std::uint8_t>, Error> encode_rgb(const std::uint8_t* rgb, std::uint32_t width,
                                                           std::uint32_t height, int quality) {
  tjhandle h = tjInitCompress();
  if (!h) return std::unexpected(Error::jpeg_encode(tjGetErrorStr2(nullptr)));
  // The encoder writes into a buffer of its own, as large as the worst
  // case (three bytes a pixel); the picture keeps only the bytes written,
  // since a frame is held for seconds in the rings and clips.
  unsigned char* dst = nullptr;
  unsigned long size = 0;
  int r = tjCompress2(h, rgb, int(width), 0, int(height), TJPF_RGB, &dst, &size, TJSAMP_420, quality, 0);
  const std::unique_ptr<unsigned char, decltype(&tjFree)> written(dst, &tjFree);
  if (r != 0) {
    std::string msg = tjGetErrorStr2(h);
    tjDestroy(h);
    return std::unexpected(Error::jpeg_encode(msg));
  }
  tjDestroy(h);
  return std::vector<std::uint8_t>(dst, dst + size);
}

}  // namespace harlen::jpeg
