#pragma once
// What the dashboard's drawing needs of the window it runs in: repaints,
// the zoom factor, the screen's density, textures and opening links. The
// native window, the browser page and the tests' item driver each serve it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

namespace brivane::gui {

class Platform {
 public:
  virtual ~Platform() = default;

  // Asks for another frame within `delay` (zero: as soon as possible).
  // Safe from any thread.
  virtual void repaint_after(std::chrono::milliseconds delay) = 0;

  // The zoom factor: how many of the window's logical pixels one point
  // takes. A new factor applies from the next frame.
  virtual float zoom() const = 0;
  virtual void set_zoom(float zoom) = 0;
  // The window's physical pixels per logical pixel, when the window system
  // reports it.
  virtual std::optional<float> native_pixels_per_point() const = 0;
  // Drops the frame being built: the window lays it out again at once.
  virtual void discard_frame(std::string_view reason) = 0;
  // The window is minimised (nothing is shown).
  virtual bool minimised() const = 0;

  // Opens a link in the system's browser (or the page's own tab).
  virtual void open_url(std::string_view url) = 0;
  // A texture of straight-alpha RGBA pixels, linear filtering, clamped at
  // the edges, no mipmaps; null when it cannot be made.
  virtual ImTextureID upload_texture(const std::uint8_t* rgba, int width, int height) = 0;
  // Overwrites a texture made by `upload_texture` with new pixels of any
  // size; false when the texture is not one of ours or the pixels are empty.
  virtual bool update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) = 0;
  // The same for opaque pixels of 3 bytes each (RGB); a platform that
  // takes them as they are overrides these, the others get the pixels with
  // an opaque alpha added.
  virtual ImTextureID upload_rgb_texture(const std::uint8_t* rgb, int width, int height);
  virtual bool update_rgb_texture(ImTextureID texture, const std::uint8_t* rgb, int width, int height);
  // Frees a texture made by `upload_texture` or `upload_rgb_texture`;
  // others are ignored.
  virtual void free_texture(ImTextureID texture) = 0;
};

// The platform of the current ImGui context (kept in its IO's user data);
// set once by whoever creates the context.
Platform& platform();
void set_platform(Platform* platform);

// Whether a link is one a platform opens: http or https, no blanks or
// control characters (nothing a browser's command line could take for an
// option, no local file).
bool openable_url(std::string_view url);

}  // namespace brivane::gui
