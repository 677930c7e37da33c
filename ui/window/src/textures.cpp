/*
 * Creates, overwrites and deletes the OpenGL textures whose handles ImGui draws with. names_ holds
 * the GL names made here and not yet freed: upload() adds to it, and update() and free() act only
 * on names found in it, so a null or foreign handle never reaches GL. Both loading paths go
 * through load_pixels() and put back the texture binding they found. Every call needs the GL
 * context to be current.
 */
#include "brivane/window/textures.hpp"

// The native window draws with desktop OpenGL, the browser page with
// WebGL 2 (OpenGL ES 3); both have what is used here.
#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <GL/gl.h>
#endif

#include <algorithm>

namespace brivane::window {
namespace {

bool load_pixels(const std::uint8_t* pixels, int width, int height, GlTextures::Pixels kind) {
  // Rows are tightly packed. With GL's default alignment of 4, an RGB picture 1 pixel wide would
  // have its second row read from byte 4 instead of byte 3.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Drains errors left by earlier GL calls, so that the check below speaks only for this
  // glTexImage2D.
  while (glGetError() != GL_NO_ERROR) {
  }
  const GLenum format = kind == GlTextures::Pixels::Rgb ? GL_RGB : GL_RGBA;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  return glGetError() == GL_NO_ERROR;
}

GLuint gl_name(ImTextureID texture) { return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture)); }

}  // namespace

ImTextureID GlTextures::upload(const std::uint8_t* pixels, int width, int height, Pixels kind) {
  if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return nullptr;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Only level 0 is loaded. GL's default minifying filter expects mipmaps and would leave the
  // texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const bool ok = load_pixels(pixels, width, height, kind);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (!ok) {
    glDeleteTextures(1, &texture);
    return nullptr;
  }
  names_.push_back(texture);
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

bool GlTextures::update(ImTextureID texture, const std::uint8_t* pixels, int width, int height, Pixels kind) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  const GLuint name = gl_name(texture);
  if (std::ranges::find(names_, name) == names_.end()) return false;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, name);
  const bool ok = load_pixels(pixels, width, height, kind);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return ok;
}

void GlTextures::free(ImTextureID texture) {
  const GLuint name = gl_name(texture);
  auto it = std::ranges::find(names_, name);
  if (it == names_.end()) return;
  // Forgetting the name makes a second free() of the same handle do nothing.
  names_.erase(it);
  glDeleteTextures(1, &name);
}

void GlTextures::free_all() {
  if (!names_.empty()) glDeleteTextures(static_cast<GLsizei>(names_.size()), names_.data());
  names_.clear();
}

}  // namespace brivane::window
