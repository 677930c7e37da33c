/*
 * Runs a GLFW window with OpenGL 3.3 and ImGui on a loop that sleeps until an event, a repaint
 * deadline or the longest wait. The loop computes its budget, waits, clears a deadline that is
 * due, runs the frame callback and swaps buffers. repaint_after() may be called from other
 * threads, so deadline_ and open_ are used under mutex_. On the way out, the closing callback and
 * release() run before ImGui, the GL context and GLFW are torn down.
 */
#include "brivane/window/window.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>

#include "brivane/gui/fonts.hpp"
#include "brivane/window/shell.hpp"

extern char** environ;

namespace brivane::window {

namespace {

using namespace std::chrono_literals;

}  // namespace

void Window::repaint_after(std::chrono::milliseconds delay) {
  const auto at = Clock::now() + std::max(delay, 0ms);
  std::lock_guard lock(mutex_);
  // The nearest deadline wins: with one due in 40 ms, a request for 8000 ms changes nothing. After
  // release() requests are dropped. The lock is held through glfwPostEmptyEvent below, so
  // release(), and with it glfwTerminate, cannot slip in between.
  if (!open_ || (deadline_ && *deadline_ <= at)) return;
  deadline_ = at;
  // The loop itself reads the new deadline before it sleeps again; a sleeping
  // loop is woken to read it.
  if (std::this_thread::get_id() != loop_thread_) glfwPostEmptyEvent();
}

std::optional<float> Window::native_pixels_per_point() const {
  float x = 0, y = 0;
  glfwGetWindowContentScale(window_, &x, &y);
  // Written as a negation so that NaN gives no value too.
  if (!(x > 0)) return std::nullopt;
  return x;
}

bool Window::minimised() const { return glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0; }

void Window::open_url(std::string_view url) {
  // Only web links, and never through a shell: the link is one argument.
  if (!gui::openable_url(url)) return;
  // A string_view need not end in a zero byte, and argv wants writable text, hence the copy.
  std::string link(url);
  char program[] = "xdg-open";
  char* argv[] = {program, link.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0) children_.push_back(pid);
  reap_children(false);
}

namespace {

// Loads the pixels into the bound texture; false on a GL error.
}  // namespace

// Sets a flag only: the current frame is finished, and the loop ends at its next test.
void Window::close() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

Window::Clock::duration Window::wait_budget(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!deadline_) return longest_wait_;
  // With a longest wait of 2000 ms, a deadline 40 ms ahead gives 40 ms, one 8000 ms ahead gives
  // 2000 ms, and one already past gives 0, which makes the loop poll instead of sleep.
  return std::clamp<Clock::duration>(*deadline_ - now, 0ms, longest_wait_);
}

// Called before the frame, so that a request made while drawing sets a fresh deadline. A past
// deadline left in place would turn away later requests and keep the budget at 0. One still ahead
// survives an early wake by input.
void Window::take_deadline(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (deadline_ && *deadline_ <= now) deadline_.reset();
}

void Window::apply_zoom() {
  take_zoom();
  int w = 0, h = 0, fw = 0, fh = 0;
  glfwGetWindowSize(window_, &w, &h);
  glfwGetFramebufferSize(window_, &fw, &fh);
  // A minimised window reports no size: its last scale stands.
  if (w > 0 && h > 0) {
    // Framebuffer pixels per window unit: 1280 pixels across a window 640 wide give 2.
    framebuffer_scale_[0] = static_cast<float>(fw) / static_cast<float>(w);
    framebuffer_scale_[1] = static_cast<float>(fh) / static_cast<float>(h);
  }
  zoom_display(ImVec2(static_cast<float>(w), static_cast<float>(h)), ImVec2(framebuffer_scale_[0], framebuffer_scale_[1]),
               1, zoom_);
}

void Window::reap_children(bool wait) {
  // With WNOHANG, 0 means still running, and that child stays listed. A reaped pid or an error
  // (-1) removes the entry.
  std::erase_if(children_, [wait](int pid) { return waitpid(pid, nullptr, wait ? 0 : WNOHANG) != 0; });
}

void Window::release() {
  {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  textures_.free_all();
  // Does not wait: a link opener still running must not hold up the exit.
  reap_children(false);
}

std::expected<void, std::string> run_window(const WindowOptions& options, const FrameFn& frame) {
  catch_glfw_errors();
  if (!glfwInit()) return std::unexpected(glfw_error("cannot start GLFW"));
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  GLFWwindow* handle = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (handle == nullptr) {
    auto error = glfw_error("cannot create the window");
    glfwTerminate();
    return std::unexpected(std::move(error));
  }
  const auto& icon = options.icon;
  // GLFW is given no buffer length and reads width * height * 4 bytes, so the size must match
  // exactly: 16 bytes for a 2 by 2 icon. Any other icon is skipped.
  if (icon.width > 0 && icon.height > 0 &&
      icon.pixels.size() == static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    GLFWimage image{icon.width, icon.height, const_cast<unsigned char*>(icon.pixels.data())};
    glfwSetWindowIcon(handle, 1, &image);
  }
  glfwMakeContextCurrent(handle);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the dashboard keeps its own preferences
  io.LogFilename = nullptr;
  // A negative longest wait becomes 0, since std::clamp in wait_budget() needs its upper bound not
  // below its lower one.
  Window window(handle, std::max<Window::Clock::duration>(options.longest_wait, 0ms));
  gui::set_platform(&window);
  ImGui_ImplGlfw_InitForOpenGL(handle, true);
  ImGui_ImplOpenGL3_Init("#version 330");

  while (!glfwWindowShouldClose(handle)) {
    const auto budget = window.wait_budget(Window::Clock::now());
    if (budget > Window::Clock::duration::zero()) {
      glfwWaitEventsTimeout(std::chrono::duration<double>(budget).count());
    } else {
      glfwPollEvents();
    }
    window.take_deadline(Window::Clock::now());
    // A discarded frame is run again within the same wake, so the callback can run several times
    // for one buffer swap.
    frame_passes(
        window.discard_, [&window] { window.apply_zoom(); }, [&] { frame(window); },
        [handle] {
          std::array<int, 2> size{0, 0};
          glfwGetFramebufferSize(handle, &size[0], &size[1]);
          return size;
        });
    glfwSwapBuffers(handle);
    window.reap_children(false);
  }

  if (options.closing) options.closing(window);
  // Deletes the textures while the GL context still exists, so it must come before
  // glfwDestroyWindow.
  window.release();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(handle);
  glfwTerminate();
  return {};
}

}  // namespace brivane::window
