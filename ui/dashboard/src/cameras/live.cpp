/*
 * Draws live cameras, either as a column with heading, picture and posture tiles or as a bare
 * picture fitted into a card. A column looks up the camera's card entry for its status and its
 * live view for the picture and the pose. A camera that is turned off or not connected gets a
 * placeholder with a status badge instead of its picture. Over a shown picture goes either the
 * pose status text or the skeleton, not both. The texture store in the app is created by whichever
 * drawing needs it first and then shared.
 */
#include "brivane/dashboard/cameras/live.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "brivane/config/camera.hpp"
#include "brivane/dashboard/pose/paint.hpp"
#include "brivane/dashboard/replay/context.hpp"
#include "brivane/dashboard/replay/player.hpp"
#include "brivane/dashboard/shots/last_shot.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/cameras/live.hpp"
#include "brivane/ui/frame.hpp"

namespace brivane::dashboard::cameras {

namespace {

namespace theme = gui::theme;
namespace fonts = gui::fonts;
using records::ActorStatus;

constexpr ImU32 kPlaceholder = theme::rgb(0x1E293A);
constexpr ImU32 kMuted = theme::rgb(0x94A2B6);
constexpr ImU32 kGreen = theme::rgb(0x34D378);
constexpr ImU32 kAmber = theme::rgb(0xF7C948);
constexpr ImU32 kRed = theme::rgb(0xF35B63);
constexpr ImU32 kBand = theme::rgba(0x0B0F17, 0xD9);

// True for the turns that exchange a picture's width and height; 0 and 180 keep them.
bool quarter(std::uint16_t rotation) { return rotation == 90 || rotation == 270; }

float pixels(std::uint32_t v) {
  return static_cast<float>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// Wrapped text centred on `centre_x` from `top`; its size.
ImVec2 wrapped(ImDrawList* list, std::string_view text, float size, ImU32 colour, float centre_x, float top,
               float wrap, bool draw = true) {
  // Without a font nothing is drawn and the size is zero, which callers then use as an empty text.
  ImFont* font = fonts::font(fonts::Family::Proportional, size);
  if (font == nullptr) return {};
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Measured with the same wrap as the drawing below, so the size given back matches what is
  // painted. With `draw` false this is a pure measurement.
  const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, wrap, begin, end);
  // The block is centred as a whole, and its lines start at the same left edge: 120 wide around
  // 200 starts at 140.
  if (draw) list->AddText(font, size, ImVec2(centre_x - ts.x / 2, top), colour, begin, end, wrap);
  return ts;
}

void heading(const config::CameraSection& section, float width) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::max((24 - line) / 2, 0.0f)));
  replay::camera_heading(section.name, section.position);
  // Back to the start, so that the row's size comes from the `Dummy` and the shift above doesn't
  // add to it.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, 24));
}

}  // namespace

// Paints `text` on a dark band along the bottom of `r`. It adds an item for hovering but doesn't
// advance the layout, as it lies over a picture already placed.
theme::Response status_band(const ImRect& r, std::string_view text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  theme::Response out;
  ImDrawList* list = window->DrawList;
  const float wrap = std::max(r.GetWidth() - 24, 40.0f);
  // The height is needed first because the band grows upwards from the bottom edge: text 32 high
  // makes a band of 48, with 8 above and below.
  const ImVec2 ts = wrapped(list, text, 13, theme::TEXT, 0, 0, wrap, false);
  const ImRect band(ImVec2(r.Min.x, r.Max.y - ts.y - 16), r.Max);
  list->AddRectFilled(band.Min, band.Max, kBand);
  wrapped(list, text, 13, theme::TEXT, band.GetCenter().x, band.Min.y + 8, wrap);
  out.id = window->GetID("pose_status");
  out.min = band.Min;
  out.max = band.Max;
  // `ItemAdd` is false when the band is clipped away; `hovered` then keeps its default, while the
  // text is still reported.
  if (ImGui::ItemAdd(band, out.id, nullptr, ImGuiItemFlags_NoNav)) {
    out.hovered = ImGui::ItemHoverable(band, out.id);
  }
  gui::report_item(text, out.hovered ? gui::kItemHovered : 0);
  return out;
}

void status_over(const ImRect& r, const ui::CardEntry& row, std::uint64_t now_ms) {
  std::string word;
  ImU32 colour = kAmber;
  // The order matters: being turned off outranks the connection status, and a past connection
  // separates RECONNECTING from CONNECTING.
  if (row.turned_off) {
    word = "DISABLED";
    colour = kMuted;
  } else if (row.row.status == ActorStatus::Connected) {
    word = "CONNECTED";
    colour = kGreen;
  } else if (row.ever_connected) {
    word = "RECONNECTING";
    // Red lasts until `alert_at` is reached, then the badge falls back to amber.
    if (row.alert_at && now_ms < *row.alert_at) colour = kRed;
  } else {
    word = "CONNECTING";
  }
  const auto error = row.row.error();
  const ImRect inner(r.Min + ImVec2(16, 16), r.Max - ImVec2(16, 16));
  const float content = error ? 48 : 24;
  // Centres the badge, with 48 reserved when an error line follows and 24 otherwise, and rounds to
  // 1/32: an inner height of 100.3 gives 38.15, rounded to 38.15625. Content taller than the area
  // starts at its top.
  const float top = std::round(std::max((inner.GetHeight() - content) / 2, 0.0f) * 32) / 32;
  const ImVec2 back = ImGui::GetCursorScreenPos();
  // The badge is placed through the cursor, so its width must be known before it is drawn: the
  // word's width plus 29.
  const float badge_w = fonts::text_size(fonts::Family::Proportional, 12, word).x + 29;
  ImGui::SetCursorScreenPos(ImVec2(inner.GetCenter().x - badge_w / 2, inner.Min.y + top));
  const auto badge = theme::badge(word, colour);
  if (error) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float y = badge.max.y + 6;
    // The wrap stays at 1 or more because ImGui treats a wrap width of 0 as no wrapping.
    const ImVec2 ts = wrapped(list, *error, 12, kMuted, inner.GetCenter().x, y, std::max(inner.GetWidth(), 1.0f));
    const ImRect at(ImVec2(inner.GetCenter().x - ts.x / 2, y), ImVec2(inner.GetCenter().x + ts.x / 2, y + ts.y));
    if (ImGui::ItemAdd(at, ImGui::GetID("status_error"))) gui::report_item(*error);
  }
  // The overlay leaves the cursor where it found it, so what follows is laid out as if no badge
  // had been drawn.
  ImGui::SetCursorScreenPos(back);
}

void camera_column(ui::BrivaneApp& app, std::string_view camera, const config::CameraSection& section, float width) {
  const std::string id(camera);
  // Keeps the fixed item names below distinct between cameras drawn in one window. Both ways out
  // of the method must pop it.
  ImGui::PushID(id.c_str());
  heading(section, width);

  // Stands in for a camera that has no card entry yet. `row` may point at it, so it has to live as
  // long as the method.
  ui::CardEntry fresh;
  const ui::CardEntry* row = &fresh;
  if (auto it = app.cards.find(id); it != app.cards.end()) {
    row = &it->second;
  } else {
    fresh = ui::CardEntry::served(records::ActorStatusResponse::make(section.name, ActorStatus::Disconnected),
                                  app.now_ms);
  }
  const bool overlay = row->turned_off || row->row.status != ActorStatus::Connected;

  std::optional<ui::Picture> picture;
  ui::LiveView* view = nullptr;
  if (auto it = app.live_views.find(id); it != app.live_views.end()) {
    view = &it->second;
    if (!app.textures) app.textures = replay::platform_textures();
    picture = view->texture(app.textures, id);
  }
  // Drops a picture the view may still hold, so a camera that is off or disconnected shows the
  // placeholder instead of an old frame.
  if (overlay) picture.reset();
  const std::uint16_t rotation = config::rotation_in_effect_deg(section.rotation_deg);

  if (!picture) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Takes the height from the camera's aspect, so the column has a size before a frame arrives:
    // 320 wide at 0.5625 is 180 high.
    const ImRect r(at, at + ImVec2(width, width * app.camera_aspect(id)));
    ImGui::ItemSize(r.GetSize());
    if (ImGui::ItemAdd(r, ImGui::GetID("placeholder"))) gui::report_item("placeholder##" + id);
    ImGui::GetWindowDrawList()->AddRectFilled(r.Min, r.Max, kPlaceholder, 6);
    if (overlay) status_over(r, *row, app.now_ms);
    ImGui::PopID();
    return;
  }

  const ImVec2 size(pixels(picture->width), pixels(picture->height));
  const ImRect r = replay::picture(replay::texture_id(picture->id), size, width, rotation);
  if (ImGui::ItemAdd(r, ImGui::GetID("picture"))) gui::report_item("live picture##" + id);
  const config::BodyTrackingSection tracking = ui::frame::tracking_in_effect(app);
  if (tracking.mode == config::BodyTrackingMode::Live) {
    // `view` can't be null here, since a picture comes only from a view. A status text takes the
    // place of the skeleton.
    if (auto text = ui::pose_status_text(view->pose_state)) {
      status_band(r, *text);
    } else if (view->pose && tracking.show_skeleton) {
      ImVec2 image = size;
      // The painter gets the size of the picture as turned: 640 x 480 at 90 degrees becomes 480 x
      // 640.
      if (quarter(rotation)) std::swap(image.x, image.y);
      ImDrawList* list = ImGui::GetWindowDrawList();
      // Cuts off skeleton parts that fall outside the picture, within any clipping already in
      // force.
      list->PushClipRect(r.Min, r.Max, true);
      pose::paint(list, image, r, view->pose->keypoints, static_cast<float>(tracking.min_score), ui::golfer_left_handed(app));
      list->PopClipRect();
    }
  }
  ImGui::PopID();
}

void live_column(ui::BrivaneApp& app, std::string_view camera, const config::CameraSection& section, float width,
                 bool live_mode) {
  // The group makes picture and tiles one item, so a caller can set columns side by side.
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width);
  camera_column(app, camera, section, width);
  if (live_mode) {
    const auto it = app.live_views.find(std::string(camera));
    if (it != app.live_views.end() && it->second.pose) {
      const auto tiles = ui::posture_tiles(section.position, it->second.pose->posture);
      if (!tiles.empty()) {
        // ImGui has already added the item spacing after the picture. Taking it off makes the gap
        // exactly 8: with a spacing of 6 the cursor moves by 2.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 8);
        shots::number_tiles(tiles, width);
      }
    }
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

void card_picture(ui::BrivaneApp& app, std::string_view camera, ui::LiveView& view, std::uint16_t rotation) {
  if (!app.textures) app.textures = replay::platform_textures();
  const auto picture = view.texture(app.textures, camera);
  if (!picture) return;
  float w = pixels(picture->width), h = pixels(picture->height);
  if (quarter(rotation)) std::swap(w, h);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Fits the turned picture inside the available region. 640 x 480 at 90 degrees counts as 480 x
  // 640, so a region of 400 x 320 gives 480 * 320 / 640 = 240 wide. A height of 0 skips the
  // division.
  const float width = h > 0 ? std::min(avail.x, w * avail.y / h) : avail.x;
  // Takes the size before turning, together with the rotation, unlike the swapped `w` and `h` used
  // for the fit.
  replay::picture(replay::texture_id(picture->id), ImVec2(pixels(picture->width), pixels(picture->height)), width,
                  rotation);
}

}  // namespace brivane::dashboard::cameras
