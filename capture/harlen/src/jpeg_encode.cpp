// Baseline JPEG encoding with libjpeg-turbo.

#include <turbojpeg.h>

#include "harlen/jpeg.hpp"

namespace harlen::jpeg {

std::expected<std::vector<std::uint8_t>, Error> encode_rgb(const std::uint8_t* rgb, std::uint32_t width,
                                                           std::uint32_t height, int quality) {
  tjhandle h = tjInitCompress();
  if (!h) return std::unexpected(Error::jpeg_encode(tjGetErrorStr2(nullptr)));
  unsigned long size = tjBufSize(int(width), int(height), TJSAMP_420);
  std::vector<std::uint8_t> out(size);
  unsigned char* dst = out.data();
  int r = tjCompress2(h, rgb, int(width), 0, int(height), TJPF_RGB, &dst, &size, TJSAMP_420, quality,
                      TJFLAG_NOREALLOC);
  if (r != 0) {
    std::string msg = tjGetErrorStr2(h);
    tjDestroy(h);
    return std::unexpected(Error::jpeg_encode(msg));
  }
  tjDestroy(h);
  out.resize(size);
  return out;
}

}  // namespace harlen::jpeg
