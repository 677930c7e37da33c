#pragma once
// ItemDriver: runs the dashboard's drawing code in tests, without a window
// or renderer, and records what every frame drew.
//
// A driver owns an ImGui context (current while the driver lives; one driver
// at a time), bakes the fonts with fonts::ensure at its density, gives the
// atlas a dummy texture and serves the context's Platform with FakePlatform,
// which records repaint requests, zoom changes, discarded frames, opened
// links and uploaded textures.
//
//   ItemDriver d({1280, 800});
//   d.set_ui([&] { if (ImGui::Button("Save")) ++saves; });
//   d.frame();                      // lays the page out once
//   d.click("Save");                // moves, presses, releases: two frames
//   EXPECT_EQ(saves, 1);
//   EXPECT_TRUE(d.find("Save")->hovered);
//
// `frame` runs NewFrame, the ui callback inside a borderless window that
// fills the display ("page"; `set_bare` drops it), then Render. Time moves
// by the time step each frame. Input goes through ImGuiIO as a window would
// put it there: pointer moves, presses and releases, keys in the window
// system's codes (brivane/gui/keys.hpp) with Ctrl/Shift/Alt, text, and touch
// presses, moves and lifts (the pointer input of a touch: gui::note_touch_input
// is called for them, which is what the touch tips and the drag-to-scroll of
// touches read).
//
// Each frame's items (ImGui's own widgets and ours, reported through the item
// hooks) are kept until the next frame: label, id, rectangle, window,
// enabled, hovered and clicked/selected flags. `find` looks one up by label
// (ImGui's "##" id suffixes are part of the label; `find` also matches the
// visible part before "##"). The frame's draw data stays readable until the
// next frame, so tests can look for the colours of what was filled. So do
// the frame's texts (every text drawn, with its laid-out box, clip and the
// item it belongs to), the texts shortened with an ellipsis and the windows
// shown, which the layout check (layout_check.hpp) reads.
//
// Things worth knowing when writing a page's tests:
// - Widgets react to input of the frame it is applied in; a value the ui
//   changes on a click shows in the drawing of the frame after.
// - ImGui's own widgets carry no clicked flag (our widgets report it);
//   assert on what the click did instead.
// - Plain texts are findable when their code reports them (tooltips and
//   touch tips do, through gui::report_item). A new tooltip or popup window
//   lays itself out unseen in its first frame: run one frame more.
// - Textures, links, zoom and repaints show in platform().

#include <cfloat>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"

namespace brivane::gui {

class FakePlatform : public Platform {
 public:
  struct Texture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
  };

  std::vector<std::chrono::milliseconds> repaints;
  float zoom_factor = 1;
  std::vector<float> zoom_sets;
  std::optional<float> native_ppp;
  std::vector<std::string> discards;
  bool is_minimised = false;
  std::vector<std::string> urls;
  std::vector<Texture> textures;  // by handle - first_handle
  // Handles are never shared between two fake platforms of one process.
  const std::uintptr_t first_handle = next_first_handle();
  std::vector<ImTextureID> freed;
  std::size_t updates = 0;
  bool refuse_textures = false;

  void repaint_after(std::chrono::milliseconds delay) override { repaints.push_back(delay); }
  float zoom() const override { return zoom_factor; }
  void set_zoom(float zoom) override {
    zoom_factor = zoom;
    zoom_sets.push_back(zoom);
  }
  std::optional<float> native_pixels_per_point() const override { return native_ppp; }
  void discard_frame(std::string_view reason) override { discards.emplace_back(reason); }
  bool minimised() const override { return is_minimised; }
  void open_url(std::string_view url) override { urls.emplace_back(url); }
  ImTextureID upload_texture(const std::uint8_t* rgba, int width, int height) override;
  bool update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) override;
  void free_texture(ImTextureID texture) override;
  static std::uintptr_t next_first_handle() {
    static std::uintptr_t next = 0x1000;
    return next += 0x100000;
  }
  // The textures made and not yet freed.
  std::size_t live_textures() const { return textures.size() - freed.size(); }
};

struct RecordedItem {
  ImGuiID id = 0;
  std::string label;
  std::string window;
  ImRect rect;
  bool enabled = true;
  bool hovered = false;  // ImGui's hovered item, or a widget's own hover
  bool clicked = false;  // reported by the dashboard's widgets
  bool selected = false;
  bool opens_menu = false;  // a click opens a menu or list and does nothing else
  // A control a pointer or finger presses: one of ImGui's widgets, or one
  // of ours reported with kItemControl.
  bool control = false;
  int flags = 0;  // ImGui's status flags and ours
  ImRect clip;    // its window's clip rectangle when it was added
  // The right end of the room its window's layout gave at the time (the
  // work rectangle, which a card narrows to its inner edge).
  float room_right = FLT_MAX;
  // For each axis, the scrolled viewports around it (as a text's).
  std::vector<ImRect> viewports_x;
  std::vector<ImRect> viewports_y;
  ImVec2 centre() const { return rect.GetCenter(); }
};

// A text one frame drew (every ImDrawList::AddText, through the link's
// wrap of it; see text_hooks.cpp), and the texts the drawing shortened with
// an ellipsis.
struct RecordedText {
  std::string text;
  std::string window;  // ImGui's current window while it was drawn
  ImRect box;          // laid out from its position, on the whole points ImGui draws at
  ImRect clip;         // the draw list's clip rectangle and the fine clip, when given
  // The item it was drawn for: the last item added, when the text starts
  // inside it.
  std::optional<ImRect> item;
  bool editable = false;  // an editor's contents (they scroll inside it)
  // The right end of the room its window's layout gave at the time (the
  // work rectangle, which a card narrows to its inner edge).
  float room_right = FLT_MAX;
  // For each axis, the scrolled viewports around the text (the windows that
  // can scroll that way): a cut along one of their edges is scrolling.
  std::vector<ImRect> viewports_x;
  std::vector<ImRect> viewports_y;
};
struct ShortenedText {
  std::string text;
  std::string window;
  float width = 0;  // the text's own width
  float room = 0;   // what the drawing had for it
};
// A window one frame showed (not the ones laid out unseen).
struct RecordedWindow {
  std::string name;
  ImRect rect;
  int flags = 0;  // ImGuiWindowFlags
  float scroll_max_y = 0;  // how far it scrolls down (0: its contents fit)
  bool tooltip() const { return (flags & ImGuiWindowFlags_Tooltip) != 0; }
};

struct KeyMods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

class ItemDriver : private ItemRecorder {
 public:
  explicit ItemDriver(ImVec2 display_size = {1280, 800}, float density = 1);
  ~ItemDriver() override;
  ItemDriver(const ItemDriver&) = delete;
  ItemDriver& operator=(const ItemDriver&) = delete;

  FakePlatform& platform() { return platform_; }
  const FakePlatform& platform() const { return platform_; }
  ImGuiContext* context() { return ctx_; }

  void set_ui(std::function<void()> ui) { ui_ = std::move(ui); }
  // Without the full-display "page" window around the ui.
  void set_bare(bool bare) { bare_ = bare; }
  void set_display_size(ImVec2 size) { display_ = size; }
  // Physical pixels per point: the framebuffer scale and the fonts' density.
  void set_density(float density) { density_ = density; }
  void set_time_step(float seconds) { step_ = seconds; }
  double time() const;

  // One frame of the ui; `frames(n)` runs n.
  void frame();
  void frame(const std::function<void()>& ui) {
    set_ui(ui);
    frame();
  }
  void frames(int n);

  // Pointer input, applied from the next frame on.
  void mouse_move(ImVec2 pos);
  void mouse_down(int button = 0);
  void mouse_up(int button = 0);
  void wheel(float dy);
  // Move there, press (one frame), release (another frame).
  void click_at(ImVec2 pos, int button = 0);
  // click_at the centre of the item of that label in the last frame; false
  // (no input) when there is none.
  bool click(std::string_view label, int button = 0);
  // Moves onto the item and runs a frame; false when there is none.
  bool hover(std::string_view label);

  // Touch: the pointer input of a finger, flagged as touch.
  void touch_down(ImVec2 pos);
  void touch_up();
  void tap(ImVec2 pos);
  // Presses and holds for `seconds` (frames of the time step), then lifts.
  void long_press(ImVec2 pos, float seconds = 1.0f);
  // Moves the finger that is down.
  void touch_move(ImVec2 pos);
  // Presses at `from`, moves to `to` in `steps` even frames, lifts there.
  void swipe(ImVec2 from, ImVec2 to, int steps = 8);

  // Keys (window-system codes) with modifiers, applied from the next frame.
  using Mods = KeyMods;
  void key_down(int key, Mods mods = {});
  void key_up(int key);
  // Down for one frame, then up (two frames).
  void press_key(int key, Mods mods = {});
  void text(std::string_view utf8);

  // The last frame's items.
  const std::vector<RecordedItem>& items() const { return items_; }
  // The last item of that label (exact, or its visible part before "##").
  const RecordedItem* find(std::string_view label) const;
  std::vector<std::string> labels() const;
  std::size_t item_count() const { return items_.size(); }
  std::vector<std::string> logs;

  // The last frame's texts, shortened texts and shown windows.
  const std::vector<RecordedText>& texts() const { return texts_; }
  const std::vector<ShortenedText>& shortened() const { return shortened_; }
  const std::vector<RecordedWindow>& windows() const { return windows_; }
  ImVec2 display_size() const { return display_; }

  // The last frame's draw data and cursor.
  const ImDrawData* draw_data() const;
  ImGuiMouseCursor cursor() const { return cursor_; }
  // Whether some vertex of the last frame has this exact colour (ImGui's
  // straight-alpha RGBA), optionally inside a rectangle.
  bool drew_colour(ImU32 colour) const;
  bool drew_colour(ImU32 colour, const ImRect& within) const;
  // Whether a triangle of the last frame filled in this exact colour covers
  // `point` inside the clip rectangle it is drawn with (a colour drawn but
  // clipped away there does not count).
  bool shows_colour_at(ImU32 colour, ImVec2 point) const;
  std::size_t vertices_of(ImU32 colour) const;

 private:
  void item_added(ImGuiContext& ctx, const ImRect& rect, ImGuiID id) override;
  void item_info(ImGuiContext& ctx, ImGuiID id, const char* label, int flags) override;
  void log(std::string_view text) override { logs.emplace_back(text); }
  const char* label_of(ImGuiID id) override;
  void record_windows();
  void text_drawn(ImGuiContext& ctx, const ImDrawList& list, const ImFont& font, float size, const ImVec2& pos,
                  std::string_view text, float wrap_width, const ImVec4* fine_clip) override;
  void text_shortened(ImGuiContext& ctx, std::string_view text, float width, float room) override;
  void item_opens_menu(ImGuiContext& ctx, ImGuiID id) override;

  ImGuiContext* ctx_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  FakePlatform platform_;
  std::function<void()> ui_;
  bool bare_ = false;
  ImVec2 display_;
  float density_;
  float step_ = 1.0f / 60;
  std::vector<RecordedItem> building_;
  std::vector<RecordedItem> items_;
  std::vector<RecordedText> building_texts_, texts_;
  std::vector<ShortenedText> building_shortened_, shortened_;
  std::vector<RecordedWindow> windows_;
  ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
  bool rendered_ = false;
};

}  // namespace brivane::gui
