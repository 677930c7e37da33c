#include "brivane/window/shell.hpp"

// The native window draws with desktop OpenGL, the browser page with
// WebGL 2 (OpenGL ES 3).
#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <GL/gl.h>
#endif
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <utility>
#include <vector>

#include "brivane/gui/fonts.hpp"

namespace brivane::window {
namespace {

constexpr float kMinZoom = 0.2F;
constexpr float kMaxZoom = 5.0F;
constexpr int kMaxPasses = 3;

std::string& last_glfw_error() {
  static std::string text;
  return text;
}

void on_glfw_error(int, const char* description) { last_glfw_error() = description ? description : "unknown GLFW error"; }

// The fonts' texture, made from the atlas's one byte a pixel a band of rows
// at a time, and the atlas's pixels freed once it is up. The backend's own
// upload converts the whole atlas to four bytes a pixel first and the atlas
// keeps both copies: 20 MB at a phone's density of 3 (a 2048 x 2048
// atlas), for the life of the page, in a browser's WebAssembly memory that
// never gives memory back.
void upload_fonts() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* alpha = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsAlpha8(&alpha, &width, &height);
  GLint last_texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
#ifdef GL_UNPACK_ROW_LENGTH
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
#endif
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  constexpr int kBand = 64;
  std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * kBand);
  for (int y = 0; y < height; y += kBand) {
    const int rows = std::min(kBand, height - y);
    const unsigned char* src = alpha + static_cast<std::size_t>(y) * width;
    // White, with the glyphs' coverage as alpha, as the backend's shader takes it.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * rows; ++i) band[i] = IM_COL32(255, 255, 255, src[i]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
  // The glyphs' places stay; a later read of the pixels bakes them again.
  io.Fonts->ClearTexData();
}

// After a bake: the fonts' old texture goes (the backend's, made with its
// device objects before the first bake, or one of upload_fonts) and the new
// atlas goes up.
void replace_fonts_texture() {
  ImGuiIO& io = ImGui::GetIO();
  // Deletes the backend's texture if it still has one, and clears the id then.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  if (const auto old = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(io.Fonts->TexID)); old != 0) {
    glDeleteTextures(1, &old);
  }
  upload_fonts();
}

}  // namespace

void catch_glfw_errors() {
  last_glfw_error().clear();
  glfwSetErrorCallback(on_glfw_error);
}

std::string glfw_error(std::string_view what) {
  std::string text(what);
  if (!last_glfw_error().empty()) text.append(": ").append(last_glfw_error());
  return text;
}

void Shell::set_zoom(float zoom) {
  if (zoom > 0) next_zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
}

void Shell::take_zoom() {
  if (next_zoom_) zoom_ = *std::exchange(next_zoom_, std::nullopt);
}

void Shell::discard_frame(std::string_view) { discard_ = true; }

ImTextureID Shell::upload_texture(const std::uint8_t* rgba, int width, int height) {
  return textures_.upload(rgba, width, height);
}

bool Shell::update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) {
  return textures_.update(texture, rgba, width, height);
}

// Opaque pictures (the cameras' frames) go up as they are, without a copy
// with an alpha byte added: a 1280 x 720 frame would need 3.7 MB more for
// each upload.
ImTextureID Shell::upload_rgb_texture(const std::uint8_t* rgb, int width, int height) {
  return textures_.upload(rgb, width, height, GlTextures::Pixels::Rgb);
}

bool Shell::update_rgb_texture(ImTextureID texture, const std::uint8_t* rgb, int width, int height) {
  return textures_.update(texture, rgb, width, height, GlTextures::Pixels::Rgb);
}

void Shell::free_texture(ImTextureID texture) { textures_.free(texture); }

void zoom_display(ImVec2 size, ImVec2 pixels, float pointer, float zoom) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(size.x / zoom, size.y / zoom);
  io.DisplayFramebufferScale = ImVec2(pixels.x * zoom, pixels.y * zoom);
  if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX) {
    io.MousePos = ImVec2(io.MousePos.x / (pointer * zoom), io.MousePos.y / (pointer * zoom));
  }
  if (!(io.DeltaTime > 0)) io.DeltaTime = 1e-4F;
}

void frame_passes(bool& discard, const std::function<void()>& display, const std::function<void()>& frame,
                  const std::function<std::array<int, 2>()>& buffer) {
  ImGuiIO& io = ImGui::GetIO();
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    discard = false;
    ImGui_ImplGlfw_NewFrame();
    display();
    // The backend's device objects before the first bake: its own fonts
    // texture is then of the small placeholder font it bakes, not of the
    // real atlas (see upload_fonts).
    ImGui_ImplOpenGL3_NewFrame();
    // The fonts are baked at the screen's pixels per point, zoom included.
    if (gui::fonts::ensure(io.DisplayFramebufferScale.x)) replace_fonts_texture();
    ImGui::NewFrame();
    if (frame) frame();
    if (discard && pass + 1 < kMaxPasses) {
      ImGui::EndFrame();
      continue;
    }
    ImGui::Render();
    const auto [w, h] = buffer();
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return;
  }
}

}  // namespace brivane::window
