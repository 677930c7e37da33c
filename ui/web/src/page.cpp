#include "brivane/web/page.hpp"

#include <GLES3/gl3.h>
#include <GLFW/glfw3.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/text_entry.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/window/shell.hpp"

namespace brivane::web {

namespace {

using namespace std::chrono_literals;

using window::kMaxWait;

Page* page_of(GLFWwindow* window) { return static_cast<Page*>(glfwGetWindowUserPointer(window)); }

// Every kind of input asks for a frame; ImGui's own callbacks chain to these
// (the wheel's and the characters' replace ImGui's).
void on_cursor(GLFWwindow* w, double, double) { page_of(w)->note_input(); }
void on_button(GLFWwindow* w, int, int, int) { page_of(w)->note_input(); }
void on_key(GLFWwindow* w, int, int, int, int) { page_of(w)->note_input(); }
// Notes the character beyond U+FFFF that a keypress carries, from its key
// (whole) rather than its charCode (one half), for `on_char` to take when
// GLFW hands it that charCode. Set before GLFW starts, so that it sees
// each keypress first.
EM_JS(void, watch_typed_chars, (), {
  Module['brivaneChar'] = 0;
  window.addEventListener('keypress', function(e) {
    var key = e.key || "";
    var c = key.codePointAt(0);
    Module['brivaneChar'] = key.length === 2 && c > 0xFFFF ? c : 0;
  }, true);
});

// The character beyond U+FFFF of the keypress being handled, once; 0
// when it carries none.
EM_JS(unsigned, take_typed_char, (), {
  var c = Module['brivaneChar'] || 0;
  Module['brivaneChar'] = 0;
  return c;
});

// A typed character, in place of ImGui's own callback. GLFW hands on a
// key's charCode, a UTF-16 unit: for a character beyond U+FFFF Chromium
// sends one keypress whose charCode is only its first half (another
// browser may send one for each half), so the character is taken whole
// from the keypress's key at its first half, and a second half is dropped.
void on_char(GLFWwindow* w, unsigned c) {
  if (c >= 0xD800 && c <= 0xDBFF) c = take_typed_char();
  if (c != 0 && (c < 0xDC00 || c > 0xDFFF)) ImGui::GetIO().AddInputCharacter(c);
  page_of(w)->note_input();
}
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

// The page's text entry: a hidden input element that takes the keyboard
// while a text field that a touch began editing is edited, so that a
// phone's on-screen keyboard and input methods type into it; what it holds
// goes into the field, and the field's text and selection come back into
// it. It lies over the field (the browser puts its input method's windows
// there), takes no touches, and shows nothing. The browser edits it as it
// edits any input (typing, composing, corrections, deleting, moving the
// cursor, pasting); of the keys typed into it, only Enter, Tab, Escape, the
// modifiers and shortcuts that edit nothing still reach the dashboard
// through GLFW.
//
// Safari on iOS raises its keyboard only for a focus given inside the
// touch's own handler, before any frame has seen the lift: a tap's lift on
// a text field of the last frame (one that did not move past ImGui's drag
// threshold, which would scroll) focuses the element there, with the
// field's keyboard; the frame that follows begins the field's editing, or
// gives the focus back when it did not. Once a frame has seen the lift, the
// pointer leaves the canvas: a touch hovers nothing.
EM_JS(void, entry_install, (), {
  var canvas = Module['canvas'];
  if (!canvas || typeof document === 'undefined' || typeof GLFW === 'undefined') return;
  var el = document.createElement('input');
  el.type = 'text';
  el.autocomplete = 'off';
  el.setAttribute('enterkeyhint', 'done');
  el.setAttribute('aria-hidden', 'true');
  el.tabIndex = -1;
  var style = el.style;
  style.position = 'fixed';
  style.left = '0px';
  style.top = '0px';
  style.width = '1px';
  style.height = '1px';
  style.margin = '0';
  style.padding = '0';
  style.border = '0';
  style.outline = 'none';
  style.opacity = '0';
  style.background = 'transparent';
  style.color = 'transparent';
  style.caretColor = 'transparent';
  style.pointerEvents = 'none';
  // Safari zooms into a focused input whose text is smaller.
  style.fontSize = '16px';
  document.body.appendChild(el);
  var entry = {el: el, id: 0, edit: null, composing: false, ended: false, leaving: false, shift: 0, ups: [],
               fields: [], zoom: 1, start: null, lifted: false};
  // The keyboard of a field's kind: Words, Plain, Count, Decimal, Signed
  // (gui::TextKind).
  entry.keyboard = function(kind) {
    var modes = ['text', 'text', 'numeric', 'decimal', 'text'];
    el.setAttribute('inputmode', modes[kind] || 'text');
    if (kind === 0) {
      el.removeAttribute('autocapitalize');
      el.removeAttribute('autocorrect');
      el.removeAttribute('spellcheck');
    } else {
      el.setAttribute('autocapitalize', 'off');
      el.setAttribute('autocorrect', 'off');
      el.setAttribute('spellcheck', 'false');
    }
  };
  Module['brivaneEntry'] = entry;
  Module['brivaneInput'] = false;
  // The element's text and selection. `entry.known` is what the field
  // holds, or will hold once it has taken `entry.edit`: whatever else the
  // element holds, the browser put there (with or without an event), and
  // it goes into the field; the field's own changes come back into the
  // element only while it still holds what the field knows.
  entry.state = function() {
    var start = el.selectionStart || 0, end = el.selectionEnd || 0;
    return {text: el.value, start: start, end: end, backward: start !== end && el.selectionDirection === 'backward'};
  };
  entry.same = function(a, b) {
    return !!a && !!b && a.text === b.text && a.start === b.start && a.end === b.end && a.backward === b.backward;
  };
  entry.known = null;
  // Takes what the browser changed since the field last knew it; true when
  // it changed anything.
  entry.note = function() {
    if (entry.id === 0 || document.activeElement !== el) return false;
    var now = entry.state();
    if (entry.same(now, entry.known)) return false;
    entry.edit = now;
    entry.known = now;
    Module['brivaneInput'] = true;
    return true;
  };
  var note = function() { entry.note(); };
  el.addEventListener('input', note);
  el.addEventListener('compositionstart', function() { entry.composing = true; });
  el.addEventListener('compositionend', function() { entry.composing = false; note(); });
  // (A text field's own selectionchange bubbles up to the document.)
  document.addEventListener('selectionchange', note);
  el.addEventListener('blur', function() {
    if (entry.leaving || entry.id === 0) return;
    // The browser took the keyboard away (its keyboard's Done, another tab).
    entry.ended = true;
    entry.id = 0;
    Module['brivaneInput'] = true;
  });
  // Keys typed into the element: the browser edits it; GLFW sees the rest.
  var passes = function(e) {
    if (e.isComposing || e.keyCode === 229) return false;
    var k = e.keyCode;
    if (k === 13 || k === 9 || k === 27 || (k >= 16 && k <= 18) || k === 91 || k === 92 || k === 93 || k === 224) {
      return true;
    }
    if (e.ctrlKey || e.metaKey) return [8, 35, 36, 37, 38, 39, 40, 46, 65, 67, 86, 88, 89, 90].indexOf(k) < 0;
    return false;
  };
  window.removeEventListener('keydown', GLFW.onKeydown, true);
  window.removeEventListener('keypress', GLFW.onKeyPress, true);
  window.addEventListener('keydown', function(e) {
    if (e.target !== el || passes(e)) GLFW.onKeydown(e);
  }, true);
  window.addEventListener('keypress', function(e) {
    if (e.target !== el) GLFW.onKeyPress(e);
  }, true);
  // An on-screen keyboard lifts its keys at once: a key typed into the
  // element is let go after the next frame saw it pressed.
  window.removeEventListener('keyup', GLFW.onKeyup, true);
  window.addEventListener('keyup', function(e) {
    if (e.target === el) {
      entry.ups.push(e);
    } else {
      GLFW.onKeyup(e);
    }
  }, true);
  window.addEventListener('touchstart', function(e) {
    var t = e.touches && e.touches.length ? e.touches[0] : null;
    entry.start = (e.target === canvas && t) ? [t.clientX, t.clientY] : null;
  }, {capture: true, passive: true});
  window.addEventListener('touchend', function(e) {
    if (e.target !== canvas) return;
    entry.lifted = true;
    var t = e.changedTouches && e.changedTouches.length ? e.changedTouches[0] : null;
    var start = entry.start;
    entry.start = null;
    // A field still being edited keeps the element (a tap inside it moves
    // its cursor); one whose editing ended at this touch's press hands it
    // on to the field tapped, or gives it up at the next frame.
    if (!t || !start || (document.activeElement === el && entry.id !== 0)) return;
    var moved = Math.hypot(t.clientX - start[0], t.clientY - start[1]);
    if (moved > 6 * entry.zoom) return;
    var field = entry.field_at(t.clientX, t.clientY);
    if (!field) return;
    entry.keyboard(field[1]);
    entry.known = null;
    el.value = "";
    if (document.activeElement !== el) el.focus({preventScroll: true});
  }, {passive: true});
  // The text field of the last frame under a point of the window, or null.
  entry.field_at = function(cx, cy) {
    var r = canvas.getBoundingClientRect();
    var x = cx - r.left, y = cy - r.top;
    return entry.fields.find(function(f) {
      return x >= f[2] && x < f[2] + f[4] && y >= f[3] && y < f[3] + f[5];
    }) || null;
  };
  if (window.visualViewport) {
    var moved = function() { Module['brivaneInput'] = true; };
    window.visualViewport.addEventListener('resize', moved);
    window.visualViewport.addEventListener('scroll', moved);
  }
});

// Input for the page that GLFW does not report (the text entry, the
// visual viewport) arrived since the last call.
EM_JS(int, take_page_input, (), {
  var input = Module['brivaneInput'] ? 1 : 0;
  Module['brivaneInput'] = false;
  return input;
});

// The element's text since the last call (a malloc'd UTF-8 string, with
// its field and selection), or null.
EM_JS(char*, entry_take_edit, (unsigned* id, int* start, int* end, int* backward), {
  var entry = Module['brivaneEntry'];
  if (!entry) return 0;
  if (!entry.composing) entry.note();
  if (!entry.edit || entry.id === 0) return 0;
  var edit = entry.edit;
  entry.edit = null;
  HEAPU32[id >> 2] = entry.id;
  HEAP32[start >> 2] = edit.start;
  HEAP32[end >> 2] = edit.end;
  HEAP32[backward >> 2] = edit.backward ? 1 : 0;
  var size = lengthBytesUTF8(edit.text) + 1;
  var out = _malloc(size);
  stringToUTF8(edit.text, out, size);
  return out;
});

// The text fields of the last frame, `count` of (id, kind, x, y, width,
// height) in CSS pixels of the canvas, and the zoom.
EM_JS(void, entry_fields, (const double* fields, int count, double zoom), {
  var entry = Module['brivaneEntry'];
  if (!entry) return;
  var list = [];
  for (var i = 0; i < count; ++i) {
    var at = (fields >> 3) + 6 * i;
    list.push([HEAPF64[at], HEAPF64[at + 1], HEAPF64[at + 2], HEAPF64[at + 3], HEAPF64[at + 4], HEAPF64[at + 5]]);
  }
  entry.fields = list;
  entry.zoom = zoom > 0 ? zoom : 1;
});

// A touch lifted from the canvas since the last call.
EM_JS(int, entry_take_lifted, (), {
  var entry = Module['brivaneEntry'];
  if (!entry || !entry.lifted) return 0;
  entry.lifted = false;
  return 1;
});

// The pointer leaves the canvas (ImGui's "no pointer").
EM_JS(void, pointer_away, (), {
  Browser.mouseX = Browser.mouseY = -3.4028234663852886e38;
});

EM_JS(int, entry_take_ended, (), {
  var entry = Module['brivaneEntry'];
  if (!entry || !entry.ended) return 0;
  entry.ended = false;
  return 1;
});

// The part of the canvas the visual viewport shows (an on-screen keyboard
// covers the rest), in CSS pixels from the canvas's top as laid out; 0
// when all of it shows.
EM_JS(int, visible_part, (double* top, double* bottom), {
  var vv = window.visualViewport;
  var canvas = Module['canvas'];
  var entry = Module['brivaneEntry'];
  if (!vv || !canvas || !canvas.getBoundingClientRect) return 0;
  var r = canvas.getBoundingClientRect();
  var at = r.top + (entry ? entry.shift : 0);
  var from = vv.offsetTop - at;
  var to = vv.offsetTop + vv.height - at;
  if (from <= 0 && to >= r.height) return 0;
  HEAPF64[top >> 3] = from;
  HEAPF64[bottom >> 3] = to;
  return 1;
});

// The field being edited after a frame (id 0: none), in CSS pixels of the
// canvas: the element follows it (`settled`: every touch's lift has been
// seen by a frame). `lift` moves the canvas up so that the
// field shows above a keyboard where its regions could not scroll it.
EM_JS(void, entry_follow, (unsigned id, int kind, int by_touch, const char* text, int start, int end, int backward,
                           double x, double y, double w, double h, double kx, double ky, double kw, double kh,
                           double lift, int settled), {
  var entry = Module['brivaneEntry'];
  var canvas = Module['canvas'];
  if (!entry || !canvas) return;
  var el = entry.el;
  var ups = entry.ups;
  entry.ups = [];
  ups.forEach(function(e) { GLFW.onKeyup(e); });
  var shift = lift > 0 ? lift : 0;
  if (shift !== entry.shift) {
    entry.shift = shift;
    canvas.style.transform = shift > 0 ? 'translateY(' + (-shift) + 'px)' : "";
  }
  var focused = document.activeElement === el;
  // Focused by a lift that no frame has seen yet: its field's editing
  // begins with the frame that sees it.
  if (id === 0 && focused && entry.id === 0 && !settled) return;
  // A touch that went down on another text field ended this one's
  // editing: the element keeps the focus (and a phone its keyboard) until
  // the lift, which hands it to the field tapped.
  var onto = id === 0 && focused && entry.start !== null && entry.field_at(entry.start[0], entry.start[1]) !== null;
  if (id === 0 || (!by_touch && !focused)) {
    entry.id = 0;
    entry.edit = null;
    entry.known = null;
    entry.composing = false;
    if (focused && !onto) {
      entry.leaving = true;
      el.blur();
      entry.leaving = false;
    }
    return;
  }
  var r = canvas.getBoundingClientRect();
  el.style.left = (r.left + x) + 'px';
  el.style.top = (r.top + y) + 'px';
  el.style.width = Math.max(1, w) + 'px';
  el.style.height = Math.max(1, h) + 'px';
  // Where the field and the lines that go with it lie on the screen.
  el.setAttribute('data-keep', [r.left + kx, r.top + ky, kw, kh].join(' '));
  var value = UTF8ToString(text);
  var direction = backward ? 'backward' : 'forward';
  if (id !== entry.id) {
    entry.id = id;
    entry.edit = null;
    entry.composing = false;
    entry.keyboard(kind);
    el.value = value;
    el.setSelectionRange(start, end, direction);
    if (!focused) el.focus({preventScroll: true});
    entry.known = entry.state();
    return;
  }
  // What the browser changed since the last frame goes to the field first
  // (the next frame takes it); an input method's composition is the
  // browser's until it ends.
  if (entry.composing || entry.note() || entry.edit) return;
  var field = {text: value, start: start, end: end, backward: start !== end && !!backward};
  if (entry.same(field, entry.known)) return;
  // The field changed its text or selection itself (a refused character,
  // a key the dashboard handles).
  if (el.value !== value) el.value = value;
  if (el.selectionStart !== start || el.selectionEnd !== end || (el.selectionDirection === 'backward') !== !!backward) {
    el.setSelectionRange(start, end, direction);
  }
  entry.known = entry.state();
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
  watch_typed_chars();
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
  glfwSetCharCallback(handle, on_char);
  entry_install();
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

void Page::take_input() {
  if (take_touch() != 0) {
    gui::note_touch_input();
    input_ = true;
  }
  if (take_page_input() != 0) input_ = true;
}

void Page::tick(void* arg) {
  auto* page = static_cast<Page*>(arg);
  const bool resized = page->follow_canvas();
  page->take_input();
  const auto now = Clock::now();
  const bool due = resized || page->input_ || (page->deadline_ && *page->deadline_ <= now) ||
                   now - page->last_frame_ >= kMaxWait;
  if (!due) return;
  page->input_ = false;
  if (page->deadline_ && *page->deadline_ <= now) page->deadline_.reset();
  page->last_frame_ = now;
  page->frame_once();
}

void Page::entry_in() {
  unsigned id = 0;
  int start = 0, end = 0, backward = 0;
  if (char* text = entry_take_edit(&id, &start, &end, &backward)) {
    gui::edit_text_entry(id, text, start, end, backward != 0);
    std::free(text);
  }
  if (entry_take_ended() != 0) gui::end_text_entry();
  if (entry_take_lifted() != 0) lift_pending_ = true;
  double top = 0, bottom = 0;
  const float zoom = zoom_ > 0 ? zoom_ : 1.0F;
  if (visible_part(&top, &bottom) != 0) {
    const float width = static_cast<float>(css_width_) / zoom;
    gui::set_visible_region(ImRect(0, static_cast<float>(top) / zoom, width, static_cast<float>(bottom) / zoom));
  } else {
    gui::set_visible_region(std::nullopt);
  }
}

void Page::entry_out() {
  const float z = zoom_ > 0 ? zoom_ : 1.0F;
  // A frame saw a touch's lift: the pointer leaves, and a frame shows it.
  if (lift_pending_ && !ImGui::GetIO().MouseDown[0]) {
    lift_pending_ = false;
    pointer_away();
    input_ = true;
  }
  std::vector<double> fields;
  for (const gui::TextField& f : gui::text_fields()) {
    fields.insert(fields.end(), {static_cast<double>(f.id), static_cast<double>(f.kind), f.rect.Min.x * z,
                                 f.rect.Min.y * z, f.rect.GetWidth() * z, f.rect.GetHeight() * z});
  }
  entry_fields(fields.data(), static_cast<int>(fields.size() / 6), z);
  const gui::TextEntry& e = gui::text_entry();
  entry_follow(e.id, static_cast<int>(e.kind), e.by_touch ? 1 : 0, e.text.c_str(), e.start, e.end, e.backward ? 1 : 0,
               e.field.Min.x * z, e.field.Min.y * z, e.field.GetWidth() * z, e.field.GetHeight() * z, e.keep.Min.x * z,
               e.keep.Min.y * z, e.keep.GetWidth() * z, e.keep.GetHeight() * z, e.lift * z, lift_pending_ ? 0 : 1);
}

void Page::frame_once() {
  entry_in();
  window::frame_passes(
      discard_, [this] { apply_zoom(); }, [this] { if (frame_) frame_(*this); },
      [this] { return std::array<int, 2>{buffer_width_, buffer_height_}; });
  entry_out();
  page_set_cursor(css_cursor(ImGui::GetMouseCursor()));
}

}  // namespace brivane::web
