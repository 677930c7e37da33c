/*
 * Draws the replay of a recorded shot with immediate-mode ImGui calls: the cameras' pictures, then
 * a timeline and its buttons. window_body and pane_body are the two layouts; both push the item
 * width, call columns for the pictures and then controls, whose bar takes its width from that
 * pushed value. The controls change no playback state themselves: they read the view and hand a
 * PlayerAction back for the caller to carry out. One frame yields at most one action, and a later
 * assignment replaces an earlier one. Coordinates are ImGui units; only the texture size asked of
 * the view is in framebuffer pixels.
 */
#include "brivane/dashboard/replay/player.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "brivane/dashboard/pose/paint.hpp"
#include "brivane/dashboard/shots/face.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/replay/bar.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::dashboard::replay {
namespace {

namespace theme = gui::theme;
namespace fonts = gui::fonts;
namespace action = ui::replay::action;
using gui::Icon;

constexpr ImU32 kCameraName = theme::rgb(0x9EC4FF);
// Alpha 217 of 255, about 85 %, so the picture still shows faintly behind an error text.
constexpr ImU32 kErrorBand = theme::rgba(0x0B0F17, 217);
constexpr ImU32 kProgress = IM_COL32(26, 106, 60, 128);

// Only quarter turns swap width and height; 0, 180 and any other value leave them as they are.
bool turned(std::uint16_t rotation) { return rotation == 90 || rotation == 270; }

// Height over width of the camera's picture: from its track, turned.
float camera_aspect(const ui::ReplayView::Camera& c) {
  // 9/16, the shape of a 16:9 picture, stands in until the track gives a size. The zero tests also
  // keep the division below off a zero side, whichever way the picture is turned.
  if (!c.clip.track || c.clip.track->width == 0 || c.clip.track->height == 0) return 0.5625f;
  float w = static_cast<float>(c.clip.track->width), h = static_cast<float>(c.clip.track->height);
  if (turned(c.rotation)) std::swap(w, h);
  return h / w;
}

// The camera's picture in pixels, in its own orientation, when it is shown
// `width` pixels wide (turned or not); none while its size is not known.
std::optional<ui::frames::Size> shown_pixels(const ui::ReplayView::Camera& c, float width) {
  // Written as !(width > 0) so that NaN is turned away along with zero and negative widths.
  if (!c.clip.track || c.clip.track->width == 0 || c.clip.track->height == 0 || !(width > 0)) return std::nullopt;
  const double w = c.clip.track->width, h = c.clip.track->height;
  // When turned, the picture's height lies across the screen, so the width is divided by it. A
  // 1920x1080 track shown 540 wide gives 540x304 upright (303.75 rounded up), but 960x540 when
  // turned by 90, since the result stays in the track's own orientation.
  const double scale = width / (turned(c.rotation) ? h : w);
  // Rounding up avoids asking for fewer pixels than are shown. The clamp comes before the cast, so
  // the double always fits the integer and no side becomes 0.
  auto side = [&](double v) { return static_cast<std::uint32_t>(std::clamp(std::ceil(v * scale), 1.0, 16384.0)); };
  return ui::frames::Size{side(w), side(h)};
}

void error_band(const ImRect& r, const std::string& text) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Leaves 12 at each side. The floor of 40 keeps the wrap width positive in a very narrow column,
  // because ImGui takes a wrap width of 0 as no wrapping at all.
  const float wrap = std::max(r.GetWidth() - 24, 40.0f);
  ImFont* font = fonts::font(fonts::Family::Proportional, 13);
  if (font == nullptr) return;
  const ImVec2 ts = font->CalcTextSizeA(13, FLT_MAX, wrap, text.c_str());
  // The measured text plus 8 above and 8 below. The band goes straight to the draw list, so it
  // takes no room in the layout.
  const float h = ts.y + 16;
  const float top = r.GetCenter().y - h / 2;
  list->AddRectFilled(ImVec2(r.Min.x, top), ImVec2(r.Max.x, top + h), kErrorBand);
  list->AddText(font, 13, ImVec2(r.GetCenter().x - ts.x / 2, top + 8), theme::TEXT, text.c_str(), nullptr, wrap);
  gui::report_item(text);
}

// The skeleton of the pose-track frame at the shown frame's time, clipped
// to the picture.
void skeleton(const ui::ReplayView::Camera& c, const ImRect& area, const Overlay& overlay) {
  if (!overlay.skeleton || !c.shown || !c.clip.track || !c.pose.track) return;
  const auto& track = *c.clip.track;
  // The shown index comes from playback and is checked against this track before it is used.
  if (c.shown->first >= track.frames.size()) return;
  // The pose is looked up by time and not by index, so the two tracks need not number their frames
  // alike.
  const auto keypoints = c.pose.track->keypoints_at(track.frames[c.shown->first].t_ns);
  if (!keypoints) return;
  // The size goes to the painter as the viewer sees it: a 1920x1080 track turned by 90 is passed
  // as 1080x1920, matching the proportions of `area`.
  ImVec2 image(static_cast<float>(track.width), static_cast<float>(track.height));
  if (turned(c.rotation)) std::swap(image.x, image.y);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The last argument intersects with the clip rectangle already in force, so a partly
  // scrolled-out column stays clipped too.
  list->PushClipRect(area.Min, area.Max, true);
  pose::paint(list, image, area, *keypoints, overlay.min_score, overlay.left_handed);
  list->PopClipRect();
}

// One camera's column: heading and download icon share the first row, then comes the picture or
// its placeholder. Both branches set `area`, so an error lands on whichever was drawn, even over a
// picture that is still available.
void camera_column(ui::ReplayView& view, std::size_t k, std::optional<ui::replay::Texture> texture,
                   const std::optional<std::string>& error, float width, const Overlay& overlay) {
  const auto& c = view.cameras[k];
  // The index keeps the equally named items of neighbouring columns apart.
  ImGui::PushID(static_cast<int>(k));
  const float row_h = ImGui::GetFrameHeight();
  // Kept because the heading moves the cursor; the icon and the picture are both placed from this
  // corner.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  camera_heading(c.name, c.video.position);
  // The icon's square ends at the column's right end, touch-sized or not.
  ImGui::SetCursorScreenPos(ImVec2(start.x + std::max(width - theme::icon_side(20, true), 0.0f), start.y));
  const auto download = theme::icon(Icon::Download, 20, theme::ACCENT, true, "Download");
  gui::tip("Download");
  if (download.clicked) {
    gui::platform().open_url(ui::net::clip_url(view.shot_id, c.video.camera, "avi"));
  }
  // One frame height below the start, whatever height the heading or the icon took, so the
  // pictures of all columns begin level.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row_h));
  ImRect area;
  // The track is needed as well as the texture, since it supplies the size that picture() scales.
  if (texture && c.clip.track) {
    area = picture(texture_id(*texture), ImVec2(static_cast<float>(c.clip.track->width),
                                                 static_cast<float>(c.clip.track->height)),
                   width, c.rotation);
    skeleton(c, area, overlay);
  } else {
    // Holds the room the picture will take at this width, so once the track's size is known the
    // controls below do not jump when the first texture arrives.
    const ImVec2 size(width, width * camera_aspect(c));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    area = ImRect(at, at + size);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(area.Min, area.Max, theme::SURFACE, 6);
    // With an error there is nothing to wait for, and the band takes the middle where this text
    // would stand.
    if (!error) {
      const char* text = "Loading…";
      const ImVec2 ts = fonts::text_size(fonts::Family::Proportional, 13, text);
      fonts::draw_text(list, fonts::Family::Proportional, 13, area.GetCenter() - ts * 0.5f, theme::TEXT_DIM, text);
      gui::report_item(text);
    }
  }
  // Drawn after the picture so that it lies on top.
  if (error) error_band(area, *error);
  ImGui::PopID();
}

bool icon_button(Icon icon, float size, std::string_view label, std::string_view tip) {
  const auto r = theme::icon(icon, size, theme::ACCENT, true, label);
  gui::tip(tip);
  return r.clicked;
}

}  // namespace

void camera_heading(std::string_view name, config::CameraPosition position) {
  theme::RichText n{std::string(name), 14, kCameraName};
  theme::label(n);
  if (ui::replay::heading_shows_position(name, position)) {
    ImGui::SameLine();
    theme::label(theme::RichText{std::string(ui::replay::position_label(position)), 14, theme::TEXT_DIM});
  }
}

// `size` is the unturned texture size; the height follows from the width. 1920x1080 at 540 wide
// and turned by 90 becomes 1080x1920, scale 0.5, so 540x960. The rectangle is returned for callers
// that draw on top, as the skeleton does.
ImRect picture(ImTextureID texture, ImVec2 size, float width, std::uint16_t rotation) {
  if (turned(rotation)) std::swap(size.x, size.y);
  const float scale = size.x > 0 ? width / size.x : 1;
  const ImVec2 shown(size.x * scale, size.y * scale);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Drawing to the list does not move the cursor; this reserves the space.
  ImGui::Dummy(shown);
  const ImRect r(at, at + shown);
  pose::paint_turned(ImGui::GetWindowDrawList(), texture, r, rotation);
  return r;
}

void columns(ui::ReplayView& view, ui::replay::Context& ctx, std::string_view id, float column_width, float gap,
             bool stacked, const Overlay& overlay) {
  std::vector<std::optional<ui::replay::Texture>> textures;
  std::vector<std::optional<std::string>> errors;
  // Turns layout units into pixels: a 400 wide column at scale 2 asks for 800 pixels. A scale that
  // is not positive counts as 1.
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
  // Each pass adds one entry to both vectors, so index k below means the same camera in all three.
  for (std::size_t k = 0; k < view.cameras.size(); ++k) {
    textures.push_back(view.frame_texture(ctx, k, shown_pixels(view.cameras[k], column_width * ppp)));
    errors.push_back(view.camera_error(k));
  }
  ImGui::PushID(id.data(), id.data() + id.size());
  // Side by side, only the horizontal spacing becomes the gap; stacked, the vertical one does too.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, stacked ? gap : ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginGroup();
  for (std::size_t k = 0; k < view.cameras.size(); ++k) {
    if (k > 0 && !stacked) ImGui::SameLine();
    // Grouping makes the whole column one item, so SameLine puts the next one beside its top and
    // not beside its last row.
    ImGui::BeginGroup();
    camera_column(view, k, textures[k], errors[k], column_width, overlay);
    ImGui::EndGroup();
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopID();
}

// `buttons_width` is written only when the buttons are drawn; the early return leaves the caller's
// value alone.
std::optional<PlayerAction> controls(const ui::ReplayView& view, std::string_view id,
                                     const ui::replay::Timeline& timeline, bool phone, float* buttons_width) {
  ImGui::PushID(id.data(), id.data() + id.size());
  std::optional<PlayerAction> out;
  if (!view.playback || !timeline.span) {
    // all_of is true for an empty list, hence the separate test: without cameras the ring is
    // shown, not the failure text. The index comes from the element's address, so the lambda must
    // take the camera by reference.
    const bool all_failed = !view.cameras.empty() && std::ranges::all_of(view.cameras, [&](const auto& c) {
      return view.camera_error(static_cast<std::size_t>(&c - view.cameras.data())).has_value();
    });
    if (all_failed) {
      theme::label(theme::RichText{"The clips could not be loaded.", 14, theme::TEXT_DIM});
    } else {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(24, 24));
      theme::loading_ring(ImGui::GetWindowDrawList(), at + ImVec2(12, 12), theme::ACCENT, ImGui::GetTime());
    }
    ImGui::PopID();
    return out;
  }
  const auto& p = *view.playback;
  const auto span = *timeline.span;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = ImGui::GetWindowDrawList();

  // The bar. The marks take the pointer before the bar under them.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The bar, as wide as the player (the item width), is a touch target once
  // a touch has been seen; its track, 6 px thick, on its middle.
  const ImRect bar(at, at + ImVec2(ImGui::CalcItemWidth(), std::max(22.0f, gui::touch_height())));
  const float cy = bar.GetCenter().y;
  // The inset of 8 leaves room for the knob, radius 6, at both ends.
  const ImRect track(ImVec2(bar.Min.x + 8, cy - 3), ImVec2(bar.Max.x - 8, cy + 3));
  const float left = track.Min.x, width = track.GetWidth();
  struct Hit {
    float x;
    bool hovered;
  };
  // Groups are handled before the track is painted; their places are kept here so that their lines
  // can be drawn over it afterwards.
  std::vector<Hit> hits;
  bool group_clicked = false;
  for (const auto& g : ui::replay::marker_groups(timeline.markers, span, left, width)) {
    const std::string label = "event" + g.names.front();
    const ImGuiID gid = window->GetID(label.c_str());
    // The target is 10 wide and as tall as the bar, much easier to hit than the thin line drawn
    // for it.
    const ImRect hit(ImVec2(g.x - 5, bar.Min.y), ImVec2(g.x + 5, bar.Max.y));
    theme::Response r;
    r.min = hit.Min;
    r.max = hit.Max;
    // ItemAdd is false for a clipped item; the response then keeps its defaults.
    if (ImGui::ItemAdd(hit, gid)) r.clicked = ImGui::ButtonBehavior(hit, gid, &r.hovered, &r.held);
    theme::finish(r, label, true);
    std::string names;
    for (const auto& n : g.names) names += (names.empty() ? "" : ", ") + n;
    gui::tip(names);
    hits.push_back({g.x, r.hovered});
    if (r.clicked) {
      group_clicked = true;
      out = action::Seek{g.t_ns};
    }
  }
  // The items above were given explicit rectangles, so the bar's own space is claimed here.
  ImGui::SetCursorScreenPos(at);
  ImGui::ItemSize(bar.GetSize());
  const ImGuiID bar_id = window->GetID("timeline");
  bool bar_hovered = false, bar_held = false;
  if (ImGui::ItemAdd(bar, bar_id)) ImGui::ButtonBehavior(bar, bar_id, &bar_hovered, &bar_held);
  gui::report_item("timeline", (bar_hovered ? gui::kItemHovered : 0) | gui::kItemControl);

  list->AddRectFilled(track.Min, track.Max, theme::SURFACE, 3);
  const float px = ui::replay::time_x(p.at_ns, span, left, width);
  list->AddRectFilled(track.Min, ImVec2(px, track.Max.y), kProgress, 3);
  auto mark = [&](std::uint64_t t, ImU32 colour) {
    const float x = ui::replay::time_x(t, span, left, width);
    list->AddLine(ImVec2(x, track.Min.y), ImVec2(x, track.Max.y), colour, 2);
  };
  mark(p.start_ns, theme::ACCENT);
  if (timeline.impact) mark(*timeline.impact, theme::WARN);
  for (const auto& h : hits) {
    list->AddLine(ImVec2(h.x, cy - 5), ImVec2(h.x, cy + 5), h.hovered ? theme::TEXT : theme::TEXT_DIM, 1.5f);
  }
  // After the marks, so the knob covers any at the same place.
  list->AddCircleFilled(ImVec2(px, cy), 6, theme::TEXT);
  // Seeks on every frame the bar is held, which makes dragging scrub. A clicked group keeps its
  // event's exact time instead of the pointer's.
  if (!group_clicked && bar_held) {
    const float mx = ImGui::GetIO().MousePos.x;
    out = action::Seek{ui::replay::seek_time(mx, span, left, width)};
  }

  // The buttons.
  ImGui::Dummy(ImVec2(0, 6));
  const float buttons_left = ImGui::GetCursorScreenPos().x;
  float buttons_right = buttons_left;
  const float size = phone ? 44 : 26;
  if (icon_button(p.playing ? Icon::Pause : Icon::Play, size, "play", p.playing ? "Pause" : "Play")) {
    out = action::Toggle{};
  }
  ImGui::SameLine();
  if (icon_button(Icon::ChevronLeft, size, "Previous frame", "Previous frame")) out = action::Step{false};
  ImGui::SameLine();
  if (icon_button(Icon::ChevronRight, size, "Next frame", "Next frame")) out = action::Step{true};
  // The order is a contract: p.speed is cast to an index into this list, and the picked index goes
  // back in action::Speed.
  static const std::string kSpeeds[] = {"1×", "½", "¼", "⅛"};
  // The speeds beside the buttons; on a phone under them where the window
  // has no room for them there (a small phone's replay window).
  const float row_end = window->WorkRect.Max.x;
  // With the last button ending at 160 and the speeds 150 wide, 160 + 8 + 150 = 318 must not pass
  // the row's end.
  if (!phone || ImGui::GetItemRectMax().x + 8 + theme::segmented_width(kSpeeds, 14) <= row_end) ImGui::SameLine(0, 8);
  const auto speed = theme::segmented_sized(kSpeeds, static_cast<int>(p.speed), std::nullopt, 14);
  if (speed.selection) out = action::Speed{static_cast<std::size_t>(*speed.selection)};
  // On a phone the buttons can span several rows, so the widest right edge counts.
  buttons_right = std::max(buttons_right, ImGui::GetItemRectMax().x);
  if (!phone) ImGui::SameLine(0, 8);
  if (theme::pill_with(p.looping, "Loop", theme::WHITE_12, phone ? size : 0, 0, 14).clicked) {
    out = action::Loop{!p.looping};
  }
  buttons_right = std::max(buttons_right, ImGui::GetItemRectMax().x);
  if (buttons_width != nullptr) *buttons_width = buttons_right - buttons_left;
  ImGui::PopID();
  return out;
}

std::optional<PlayerAction> window_body(ui::ReplayView& view, ui::replay::Context& ctx, float width,
                                        float column_width, float gap, const Overlay& overlay,
                                        const ui::replay::Timeline& timeline, bool phone) {
  ImGui::PushItemWidth(width);
  std::optional<PlayerAction> out;
  theme::label(theme::RichText{ui::replay_title(view.shot_number), 17, theme::TEXT});
  ImGui::SameLine();
  // A Close is kept only if the controls return nothing in the same frame, as their action
  // replaces it below.
  if (theme::show(theme::plain_button("Close")).clicked) out = action::Close{};
  ImGui::Dummy(ImVec2(0, 8));
  columns(view, ctx, "replay", column_width, gap, false, overlay);
  ImGui::Dummy(ImVec2(0, 10));
  if (auto a = controls(view, "replay", timeline, phone)) out = a;
  ImGui::PopItemWidth();
  return out;
}

std::optional<PlayerAction> pane_body(ui::ReplayView& view, ui::replay::Context& ctx, float width,
                                      float column_width, float gap, bool phone, const Overlay& overlay,
                                      const ui::replay::Timeline& timeline, float* buttons_width) {
  ImGui::PushItemWidth(width);
  // The pictures on the middle of a player wider than they are (its
  // buttons' row).
  const float count = phone ? 1.0f : static_cast<float>(std::max<std::size_t>(view.cameras.size(), 1));
  // Stacked columns count as one. Two cameras 300 wide with a gap of 12 need 612; in a player 700
  // wide they start 44 further right.
  const float pictures = count * column_width + gap * (count - 1);
  // Columns opens a group at this cursor, so stacked pictures keep the shift, while the controls
  // start at the left again.
  if (width > pictures + 1) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((width - pictures) / 2));
  columns(view, ctx, "player", column_width, gap, phone, overlay);
  ImGui::Dummy(ImVec2(0, 8));
  auto out = controls(view, "player", timeline, phone, buttons_width);
  ImGui::PopItemWidth();
  return out;
}

// Paints into a rectangle the caller has laid out and takes no layout space itself.
void paint_camera_card(const ImRect& r, std::string_view name, std::optional<ImTextureID> texture,
                       std::uint16_t rotation) {
  if (!ImGui::IsRectVisible(r.Min, r.Max)) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(r.Min, r.Max, theme::PANEL, 10);
  list->AddRect(r.Min, r.Max, theme::BORDER, 10, 0, 1);
  std::string caps(name);
  for (auto& ch : caps) {
    // ASCII letters only; the bytes of a UTF-8 character pass through unchanged.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  const auto galley = shots::readout_galley(caps, r.GetWidth() - 20, theme::TEXT_DIM);
  galley.paint(list, r.Min + ImVec2(10, 8));
  gui::report_item(caps);
  // Keeps the 1 px border uncovered and leaves the top 24 to the name. The 9 in the corners below
  // is the card's radius of 10 less that border.
  const ImRect area(r.Min + ImVec2(1, 24), r.Max - ImVec2(1, 1));
  if (texture && area.GetWidth() >= 1 && area.GetHeight() >= 1) {
    pose::paint_turned(list, *texture, area, rotation, pose::Corners{0, 0, 9, 9});
  }
}

}  // namespace brivane::dashboard::replay
