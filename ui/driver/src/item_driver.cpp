#include "brivane/gui/item_driver.hpp"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui {

ImTextureID FakePlatform::upload_texture(const std::uint8_t* rgba, int width, int height) {
  if (refuse_textures || rgba == nullptr || width <= 0 || height <= 0) return nullptr;
  textures.push_back({width, height, std::vector<std::uint8_t>(rgba, rgba + std::size_t(width) * height * 4)});
  // Any non-null value serves as a handle: nothing renders it.
  return reinterpret_cast<ImTextureID>(first_handle + textures.size() - 1);
}

bool FakePlatform::update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) {
  const auto i = reinterpret_cast<std::uintptr_t>(texture) - first_handle;
  if (rgba == nullptr || width <= 0 || height <= 0 || i >= textures.size()) return false;
  if (std::find(freed.begin(), freed.end(), texture) != freed.end()) return false;
  textures[i] = {width, height, std::vector<std::uint8_t>(rgba, rgba + std::size_t(width) * height * 4)};
  ++updates;
  return true;
}

void FakePlatform::free_texture(ImTextureID texture) {
  const auto i = reinterpret_cast<std::uintptr_t>(texture) - first_handle;
  if (i >= textures.size() || std::find(freed.begin(), freed.end(), texture) != freed.end()) return;
  freed.push_back(texture);
}

ItemDriver::ItemDriver(ImVec2 display_size, float density) : display_(display_size), density_(density) {
  previous_ = ImGui::GetCurrentContext();
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  keys::install_map(io);
  set_platform(&platform_);
  set_item_recorder(this);
}

ItemDriver::~ItemDriver() {
  ImGui::SetCurrentContext(ctx_);
  if (!rendered_ && ctx_->WithinFrameScope) ImGui::EndFrame();
  ImGui::DestroyContext(ctx_);
  ImGui::SetCurrentContext(previous_);
}

double ItemDriver::time() const { return ctx_->Time; }

void ItemDriver::frame() {
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  if (fonts::ensure(density_) || io.Fonts->TexID == nullptr) io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  io.DisplaySize = display_;
  io.DisplayFramebufferScale = ImVec2(density_, density_);
  io.DeltaTime = step_;
  building_.clear();
  building_texts_.clear();
  building_shortened_.clear();
  rendered_ = false;
  ImGui::NewFrame();
  if (bare_) {
    if (ui_) ui_();
  } else {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display_);
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (ui_) ui_();
    ImGui::End();
  }
  cursor_ = ImGui::GetMouseCursor();
  ImGui::Render();
  rendered_ = true;
  items_ = std::move(building_);
  building_.clear();
  texts_ = std::move(building_texts_);
  shortened_ = std::move(building_shortened_);
  record_windows();
}

void ItemDriver::record_windows() {
  windows_.clear();
  for (const ImGuiWindow* w : ctx_->Windows) {
    // A window laid out unseen (a new tooltip's or popup's first frame) is
    // not shown.
    if (!w->Active || w->Hidden) continue;
    windows_.push_back({w->Name, w->Rect(), w->Flags, w->ScrollMax.y});
  }
}

void ItemDriver::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

void ItemDriver::mouse_move(ImVec2 pos) { ctx_->IO.MousePos = pos; }
void ItemDriver::mouse_down(int button) { ctx_->IO.MouseDown[button] = true; }
void ItemDriver::mouse_up(int button) { ctx_->IO.MouseDown[button] = false; }
void ItemDriver::wheel(float dy) { ctx_->IO.MouseWheel += dy; }

void ItemDriver::click_at(ImVec2 pos, int button) {
  mouse_move(pos);
  mouse_down(button);
  frame();
  mouse_up(button);
  frame();
}

bool ItemDriver::click(std::string_view label, int button) {
  const RecordedItem* item = find(label);
  if (item == nullptr) return false;
  const ImVec2 at = item->centre();
  // The pointer arrives first, as a real one would, so hover is settled
  // before the press.
  mouse_move(at);
  frame();
  click_at(at, button);
  return true;
}

bool ItemDriver::hover(std::string_view label) {
  const RecordedItem* item = find(label);
  if (item == nullptr) return false;
  mouse_move(item->centre());
  frame();
  return true;
}

void ItemDriver::touch_down(ImVec2 pos) {
  ImGui::SetCurrentContext(ctx_);
  note_touch_input();
  mouse_move(pos);
  mouse_down(0);
}

void ItemDriver::touch_up() {
  ImGui::SetCurrentContext(ctx_);
  note_touch_input();
  mouse_up(0);
}

void ItemDriver::tap(ImVec2 pos) {
  touch_down(pos);
  frame();
  touch_up();
  frame();
}

void ItemDriver::long_press(ImVec2 pos, float seconds) {
  touch_down(pos);
  frame();
  for (float held = 0; held < seconds; held += step_) frame();
  touch_up();
  frame();
}

void ItemDriver::touch_move(ImVec2 pos) {
  ImGui::SetCurrentContext(ctx_);
  note_touch_input();
  mouse_move(pos);
}

void ItemDriver::swipe(ImVec2 from, ImVec2 to, int steps) {
  touch_down(from);
  frame();
  for (int i = 1; i <= steps; ++i) {
    touch_move(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
    frame();
  }
  touch_up();
  frame();
}

void ItemDriver::key_down(int key, Mods mods) {
  ImGuiIO& io = ctx_->IO;
  io.KeysDown[key] = true;
  io.KeyCtrl = mods.ctrl;
  io.KeyShift = mods.shift;
  io.KeyAlt = mods.alt;
  io.KeySuper = mods.super;
}

void ItemDriver::key_up(int key) {
  ImGuiIO& io = ctx_->IO;
  io.KeysDown[key] = false;
  io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

void ItemDriver::press_key(int key, Mods mods) {
  key_down(key, mods);
  frame();
  key_up(key);
  frame();
}

void ItemDriver::text(std::string_view utf8) {
  const std::string s(utf8);
  ctx_->IO.AddInputCharactersUTF8(s.c_str());
}

const RecordedItem* ItemDriver::find(std::string_view label) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    std::string_view l = it->label;
    if (l == label) return &*it;
    const auto hashes = l.find("##");
    if (hashes != std::string_view::npos && l.substr(0, hashes) == label) return &*it;
  }
  return nullptr;
}

std::vector<std::string> ItemDriver::labels() const {
  std::vector<std::string> out;
  for (const auto& item : items_)
    if (!item.label.empty()) out.push_back(item.label);
  return out;
}

const ImDrawData* ItemDriver::draw_data() const {
  ImGui::SetCurrentContext(ctx_);
  return rendered_ ? ImGui::GetDrawData() : nullptr;
}

std::size_t ItemDriver::vertices_of(ImU32 colour) const {
  const ImDrawData* data = draw_data();
  std::size_t count = 0;
  if (data == nullptr) return 0;
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour) ++count;
  return count;
}

bool ItemDriver::drew_colour(ImU32 colour) const { return vertices_of(colour) > 0; }

bool ItemDriver::drew_colour(ImU32 colour, const ImRect& within) const {
  const ImDrawData* data = draw_data();
  if (data == nullptr) return false;
  ImRect grown = within;
  grown.Expand(0.5f);
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour && grown.Contains(v.pos)) return true;
  return false;
}

bool ItemDriver::shows_colour_at(ImU32 colour, ImVec2 point) const {
  const ImDrawData* data = draw_data();
  if (data == nullptr) return false;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList& list = *data->CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
      if (!clip.Contains(point)) continue;
      for (unsigned int i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount; i += 3) {
        const ImDrawVert* v[3];
        bool filled = true;
        for (unsigned int k = 0; k < 3; ++k) {
          v[k] = &list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i + k)])];
          filled = filled && v[k]->col == colour;
        }
        if (filled && ImTriangleContainsPoint(v[0]->pos, v[1]->pos, v[2]->pos, point)) return true;
      }
    }
  }
  return false;
}

namespace {

// The windows around `w` (itself included) that scroll, for each axis:
// sideways only with a horizontal scroll bar; up and down also by the wheel
// (or a drag) unless the window passes those on.
void scrolled_viewports_around(const ImGuiWindow* w, std::vector<ImRect>& x, std::vector<ImRect>& y) {
  for (; w != nullptr; w = w->ParentWindow) {
    if (w->ScrollMax.x > 0 && (w->Flags & ImGuiWindowFlags_HorizontalScrollbar) != 0) x.push_back(w->InnerClipRect);
    if (w->ScrollMax.y > 0 && (w->Flags & ImGuiWindowFlags_NoScrollWithMouse) == 0) y.push_back(w->InnerClipRect);
  }
}

}  // namespace

void ItemDriver::item_added(ImGuiContext& ctx, const ImRect& rect, ImGuiID id) {
  RecordedItem item;
  item.id = id;
  item.rect = rect;
  item.window = ctx.CurrentWindow != nullptr ? ctx.CurrentWindow->Name : "";
  item.enabled = (ctx.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
  if (ctx.CurrentWindow != nullptr) {
    item.clip = ctx.CurrentWindow->ClipRect;
    item.room_right = ctx.CurrentWindow->WorkRect.Max.x;
    scrolled_viewports_around(ctx.CurrentWindow, item.viewports_x, item.viewports_y);
  }
  building_.push_back(std::move(item));
}

void ItemDriver::text_drawn(ImGuiContext& ctx, const ImDrawList& list, const ImFont& font, float size,
                            const ImVec2& pos, std::string_view text, float wrap_width, const ImVec4* fine_clip) {
  // Trailing blanks take room without showing.
  std::string_view shown = text;
  while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\n' || shown.back() == '\t'))
    shown.remove_suffix(1);
  if (shown.empty()) return;
  RecordedText t;
  t.text = std::string(shown);
  const ImVec2 size_pt = font.CalcTextSizeA(size, FLT_MAX, wrap_width, shown.data(), shown.data() + shown.size());
  // ImGui draws text from whole points.
  const ImVec2 at(IM_FLOOR(pos.x), IM_FLOOR(pos.y));
  t.box = ImRect(at, at + size_pt);
  const ImVec4& c = list._CmdHeader.ClipRect;
  t.clip = ImRect(c.x, c.y, c.z, c.w);
  if (fine_clip != nullptr) t.clip.ClipWithFull(ImRect(fine_clip->x, fine_clip->y, fine_clip->z, fine_clip->w));
  t.editable = (ctx.LastItemData.InFlags & ImGuiItemFlags_Inputable) != 0;
  ImRect item = ctx.LastItemData.Rect;
  if (item.GetWidth() > 0 && item.GetHeight() > 0) {
    ImRect near = item;
    near.Expand(1);
    if (near.Contains(t.box.Min)) t.item = item;
  }
  if (const ImGuiWindow* w = ctx.CurrentWindow) {
    t.window = w->Name;
    t.room_right = w->WorkRect.Max.x;
    scrolled_viewports_around(w, t.viewports_x, t.viewports_y);
  }
  building_texts_.push_back(std::move(t));
}

void ItemDriver::text_shortened(ImGuiContext& ctx, std::string_view text, float width, float room) {
  building_shortened_.push_back(
      {std::string(text), ctx.CurrentWindow != nullptr ? ctx.CurrentWindow->Name : "", width, room});
}

void ItemDriver::item_opens_menu(ImGuiContext&, ImGuiID id) {
  for (auto it = building_.rbegin(); it != building_.rend(); ++it)
    if (it->id == id) {
      it->opens_menu = true;
      return;
    }
}

void ItemDriver::item_info(ImGuiContext& ctx, ImGuiID id, const char* label, int flags) {
  RecordedItem* item = nullptr;
  if (id == 0) {
    // A plain item (text): only the one just added.
    if (!building_.empty() && building_.back().id == 0 && building_.back().label.empty()) item = &building_.back();
  } else {
    for (auto it = building_.rbegin(); it != building_.rend(); ++it)
      if (it->id == id) {
        item = &*it;
        break;
      }
  }
  if (item == nullptr) {
    building_.push_back({});
    item = &building_.back();
    item->id = id;
    item->rect = ctx.LastItemData.Rect;
    item->window = ctx.CurrentWindow != nullptr ? ctx.CurrentWindow->Name : "";
  }
  item->label = label;
  item->flags = flags;
  // Reported again as a plain label, a control stays one.
  if (id != 0 && ((flags & kItemControl) != 0 || (flags & kItemReported) == 0)) item->control = true;
  item->hovered = (id != 0 && ctx.HoveredId == id) || (flags & kItemHovered) != 0;
  item->clicked = (flags & kItemClicked) != 0;
  item->selected = (flags & kItemSelected) != 0;
}

const char* ItemDriver::label_of(ImGuiID id) {
  for (const auto& item : items_)
    if (item.id == id) return item.label.c_str();
  return nullptr;
}

}  // namespace brivane::gui
