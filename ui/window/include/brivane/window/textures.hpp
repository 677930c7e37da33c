#pragma once
// The pictures a dashboard shell keeps as GL textures, each known by its
// ImGui texture id: RGBA or RGB pixels uploaded, replaced in place and
// freed. Used
// on the shell's thread with its GL context current; the native window and
// the browser page share it.

#include <cstdint>
#include <vector>

#include <imgui.h>

namespace brivane::window {

class GlTextures {
 public:
  // Bytes per pixel: RGBA, or RGB for opaque pictures.
  enum class Pixels { Rgba = 4, Rgb = 3 };
  // A new texture of the pixels (tightly packed rows); null when the size
  // is empty or GL refuses it.
  ImTextureID upload(const std::uint8_t* pixels, int width, int height, Pixels kind = Pixels::Rgba);
  // Replaces one of ours with new pixels, of any size; false when it is not
  // ours or GL refuses them.
  bool update(ImTextureID texture, const std::uint8_t* pixels, int width, int height, Pixels kind = Pixels::Rgba);
  // Frees one of ours; any other id is left alone.
  void free(ImTextureID texture);
  // Frees all of ours.
  void free_all();

 private:
  std::vector<unsigned> names_;
};

}  // namespace brivane::window
