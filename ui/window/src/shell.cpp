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
#include <utility>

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
    // The fonts are baked at the screen's pixels per point, zoom included.
    const bool rebaked = gui::fonts::ensure(io.DisplayFramebufferScale.x);
    ImGui_ImplOpenGL3_NewFrame();
    if (rebaked) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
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
