#include "brivane/web/page.hpp"

#include <GLES3/gl3.h>
#include <GLFW/glfw3.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/window/shell.hpp"

namespace brivane::web {

namespace {

using namespace std::chrono_literals;

using window::kMaxWait;

Page* page_of(GLFWwindow* window) { return static_cast<Page*>(glfwGetWindowUserPointer(window)); }

// Every kind of input asks for a frame; ImGui's own callbacks chain to these
// (the wheel's is below).
void on_cursor(GLFWwindow* w, double, double) { page_of(w)->note_input(); }
void on_button(GLFWwindow* w, int, int, int) { page_of(w)->note_input(); }
void on_key(GLFWwindow* w, int, int, int, int) { page_of(w)->note_input(); }
void on_char(GLFWwindow* w, unsigned) { page_of(w)->note_input(); }
void on_enter(GLFWwindow* w, int) { page_of(w)->note_input(); }

// The CSS size of the canvas the loader was given (whatever its id); 0 when
// it is not laid out.
EM_JS(int, canvas_css_size, (double* width, double* height), {
  var canvas = Module['canvas'];
  if (!canvas || !canvas.getBoundingClientRect) return 0;
  var r = canvas.getBoundingClientRect();
  HEAPF64[width >> 3] = r.width;
  HEAPF64[height >> 3] = r.height;
  return 1;
});

// Touches reach GLFW as pointer presses, but at the pointer's last place:
// before GLFW sees one (capture on the window comes first), the pointer is
// moved to the first touch point, in drawing-buffer pixels as GLFW counts
// them. The browser's own mouse events that would follow are held back, and
// the page notes that the input was a touch.
EM_JS(void, watch_touches, (), {
  var canvas = Module['canvas'];
  if (!canvas) return;
  Module['brivaneTouched'] = false;
  var follow = function(e) {
    if (e.target !== canvas) return;
    var t = (e.touches && e.touches.length) ? e.touches[0]
          : ((e.changedTouches && e.changedTouches.length) ? e.changedTouches[0] : null);
    if (!t) return;
    var r = canvas.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) {
      Browser.mouseX = (t.clientX - r.left) * (canvas.width / r.width);
      Browser.mouseY = (t.clientY - r.top) * (canvas.height / r.height);
    }
    if (e.type === 'touchstart') Module['brivaneTouched'] = true;
    if (e.cancelable) e.preventDefault();
  };
  ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function(kind) {
    window.addEventListener(kind, follow, {capture: true, passive: false});
  });
});

// The wheel's turn in notches, as GLFW reports it natively: positive up and
// to the left. This GLFW hands ImGui the event's deltaX and deltaY as they
// stand, in pixels, lines or pages and with the opposite sign, so a wheel
// turned down pushed the page up against its top. The page reads the event
// itself before GLFW sees it (capture on the window comes first).
EM_JS(void, watch_wheel, (), {
  var canvas = Module['canvas'];
  if (!canvas) return;
  Module['brivaneWheel'] = [0, 0];
  var notches = function(delta, mode) {
    if (mode === 1) return delta / 3;   // lines: three to a notch
    if (mode === 2) return delta * 80;  // pages
    return delta / 100;                 // pixels: a hundred to a notch
  };
  window.addEventListener('wheel', function(e) {
    if (e.target !== canvas) return;
    var wheel = Module['brivaneWheel'];
    wheel[0] -= notches(e.deltaX, e.deltaMode);
    wheel[1] -= notches(e.deltaY, e.deltaMode);
  }, {capture: true, passive: true});
});

// The notches turned since the last call.
EM_JS(void, take_wheel, (double* x, double* y), {
  var wheel = Module['brivaneWheel'] || [0, 0];
  HEAPF64[x >> 3] = wheel[0];
  HEAPF64[y >> 3] = wheel[1];
  Module['brivaneWheel'] = [0, 0];
});

// GLFW's wheel callback in place of ImGui's own: ImGui gets the notches.
void on_scroll(GLFWwindow* w, double, double) {
  double x = 0, y = 0;
  take_wheel(&x, &y);
  ImGui_ImplGlfw_ScrollCallback(w, x, y);
  page_of(w)->note_input();
}

// The screen's main pointer is a finger (a phone's or a tablet's).
EM_JS(int, coarse_pointer, (), {
  return (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) ? 1 : 0;
});

EM_JS(int, take_touch, (), {
  var touched = Module['brivaneTouched'] ? 1 : 0;
  Module['brivaneTouched'] = false;
  return touched;
});

EM_JS(int, page_hidden, (), { return (typeof document !== 'undefined' && document.hidden) ? 1 : 0; });

EM_JS(void, page_open_tab, (const char* url), {
  try {
    window.open(UTF8ToString(url), '_blank', 'noopener,noreferrer');
  } catch (e) {
  }
});

// A download in this tab: a link with the download attribute is fetched
// as a file and never replaces the page.
EM_JS(void, page_download, (const char* url), {
  try {
    var link = document.createElement('a');
    link.href = UTF8ToString(url);
    link.download = "";
    link.rel = 'noopener';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } catch (e) {
  }
});

EM_JS(void, page_set_cursor, (const char* name), {
  if (Module['canvas']) Module['canvas'].style.cursor = UTF8ToString(name);
});

const char* css_cursor(ImGuiMouseCursor cursor) {
  switch (cursor) {
    case ImGuiMouseCursor_None:
      return "none";
    case ImGuiMouseCursor_TextInput:
      return "text";
    case ImGuiMouseCursor_ResizeAll:
      return "move";
    case ImGuiMouseCursor_ResizeNS:
      return "ns-resize";
    case ImGuiMouseCursor_ResizeEW:
      return "ew-resize";
    case ImGuiMouseCursor_ResizeNESW:
      return "nesw-resize";
    case ImGuiMouseCursor_ResizeNWSE:
      return "nwse-resize";
    case ImGuiMouseCursor_Hand:
      return "pointer";
    case ImGuiMouseCursor_NotAllowed:
      return "not-allowed";
    default:
      return "default";
  }
}

}  // namespace

std::expected<Page*, std::string> Page::open() {
  window::catch_glfw_errors();
  if (!glfwInit()) return std::unexpected(window::glfw_error("cannot start GLFW"));
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* handle = glfwCreateWindow(1024, 768, "brivane", nullptr, nullptr);
  if (handle == nullptr) return std::unexpected(window::glfw_error("cannot draw into the page"));
  glfwMakeContextCurrent(handle);
  auto* page = new Page(handle);
  glfwSetWindowUserPointer(handle, page);
  glfwSetCursorPosCallback(handle, on_cursor);
  glfwSetMouseButtonCallback(handle, on_button);
  glfwSetKeyCallback(handle, on_key);
  glfwSetCharCallback(handle, on_char);
  glfwSetCursorEnterCallback(handle, on_enter);
  watch_touches();
  watch_wheel();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the dashboard keeps its own preferences
  io.LogFilename = nullptr;
  // The page sets the canvas's CSS cursor itself.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  gui::set_platform(page);
  ImGui_ImplGlfw_InitForOpenGL(handle, true);
  // Set after ImGui's callbacks, so it replaces ImGui's wheel callback
  // (which found none to chain to) and hands it the notches instead.
  glfwSetScrollCallback(handle, on_scroll);
  ImGui_ImplOpenGL3_Init("#version 300 es");
  // A touch screen has touch targets from the first frame, so that the
  // first tap lands on the layout it was aimed at.
  if (coarse_pointer() != 0) gui::note_touch_screen();
  return page;
}

void Page::run(FrameFn frame) {
  frame_ = std::move(frame);
  emscripten_set_main_loop_arg(&Page::tick, this, 0, 0);
}

void Page::repaint_after(std::chrono::milliseconds delay) {
  const auto at = Clock::now() + std::max(delay, 0ms);
  if (deadline_ && *deadline_ <= at) return;
  deadline_ = at;
}

std::optional<float> Page::native_pixels_per_point() const {
  const double ratio = emscripten_get_device_pixel_ratio();
  if (!(ratio > 0)) return std::nullopt;
  return static_cast<float>(ratio);
}

bool Page::minimised() const { return page_hidden() != 0; }

void Page::open_url(std::string_view url) {
  if (!gui::openable_url(url)) return;
  // The hub answers its export and clip links as downloads: they open in
  // this tab, and the dashboard stays. Every other link gets a tab of its own.
  if (ui::net::download_url(url)) {
    page_download(std::string(url).c_str());
    return;
  }
  page_open_tab(std::string(url).c_str());
}

bool Page::follow_canvas() {
  double w = 0, h = 0;
  if (canvas_css_size(&w, &h) == 0 || !(w > 0) || !(h > 0)) {
    return false;  // hidden or not laid out: the last size stands
  }
  double ratio = emscripten_get_device_pixel_ratio();
  if (!(ratio > 0)) ratio = 1;
  const int bw = std::max(1, static_cast<int>(std::lround(w * ratio)));
  const int bh = std::max(1, static_cast<int>(std::lround(h * ratio)));
  const bool changed = bw != buffer_width_ || bh != buffer_height_ || w != css_width_ || h != css_height_;
  css_width_ = w;
  css_height_ = h;
  if (bw != buffer_width_ || bh != buffer_height_) {
    buffer_width_ = bw;
    buffer_height_ = bh;
    // The canvas's drawing buffer, in device pixels.
    glfwSetWindowSize(window_, bw, bh);
  }
  return changed;
}

void Page::apply_zoom() {
  take_zoom();
  // GLFW here reports the canvas and the pointer in drawing-buffer pixels.
  const float css_w = static_cast<float>(css_width_ > 0 ? css_width_ : buffer_width_);
  const float css_h = static_cast<float>(css_height_ > 0 ? css_height_ : buffer_height_);
  const float ratio = css_w > 0 && buffer_width_ > 0 ? static_cast<float>(buffer_width_) / css_w : 1.0F;
  window::zoom_display(ImVec2(css_w, css_h), ImVec2(ratio, ratio), ratio, zoom_);
}

void Page::tick(void* arg) {
  auto* page = static_cast<Page*>(arg);
  const bool resized = page->follow_canvas();
  if (take_touch() != 0) {
    gui::note_touch_input();
    page->input_ = true;
  }
  const auto now = Clock::now();
  const bool due = resized || page->input_ || (page->deadline_ && *page->deadline_ <= now) ||
                   now - page->last_frame_ >= kMaxWait;
  if (!due) return;
  page->input_ = false;
  if (page->deadline_ && *page->deadline_ <= now) page->deadline_.reset();
  page->last_frame_ = now;
  page->frame_once();
}

void Page::frame_once() {
  window::frame_passes(
      discard_, [this] { apply_zoom(); }, [this] { if (frame_) frame_(*this); },
      [this] { return std::array<int, 2>{buffer_width_, buffer_height_}; });
  page_set_cursor(css_cursor(ImGui::GetMouseCursor()));
}

}  // namespace brivane::web
