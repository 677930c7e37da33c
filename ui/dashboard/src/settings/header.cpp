#include "brivane/dashboard/settings/header.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/small_widgets.hpp"
#include "brivane/gui/touch.hpp"
#include "context_state.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;
using gui::fonts::Family;

constexpr ImU32 kTitle = theme::rgb(0x9EC4FF);
constexpr ImU32 kTagFill = theme::rgb(0x29374C);
constexpr float kTitleSize = 16;
constexpr float kTagSize = 11;
constexpr float kSwitchWidth = 30;

// Text at a size in `colour` within [min.x, max_x], cut with an ellipsis.
void draw_clipped(ImVec2 min, float max_x, float size, ImU32 colour, std::string_view text) {
  gui::fonts::draw_fitted(ImGui::GetWindowDrawList(), Family::Proportional, size, min, colour, text, max_x - min.x);
}

// Lays an item group out at `pos`; its size.
ImVec2 group_at(ImVec2 pos, const std::function<void()>& contents) {
  ImGui::SetCursorScreenPos(pos);
  ImGui::BeginGroup();
  contents();
  ImGui::EndGroup();
  return ImGui::GetItemRectSize();
}

// Ends a header row that its items were placed in by hand.
void close_row(ImVec2 origin, float width, float height) {
  ImGui::SetCursorScreenPos(origin);
  ImGui::ItemSize(ImVec2(width, height));
}

// How a type tag fits the room it is given: the width it is drawn at, and
// whether it is drawn at all.
struct TagFit {
  float width = 0;
  bool visible = false;
};
// A tag given `room`: shortened to fit, left out below the lesser of its
// full width and 36.
TagFit fit_tag(float full, float room) {
  const float shown = std::min(full, room);
  return TagFit{shown, shown >= std::min(full, 36.0f)};
}

bool wide_header(std::string_view key, std::string_view title, const std::optional<HeaderTag>& tag,
                 std::optional<std::string_view> hover, const std::optional<HeaderSwitch>& sw,
                 const std::function<void()>& trailing) {
  const float s = spacing_x();
  const float link_h = narrow() ? 44.0f : 24.0f;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // As tall as its trailing controls, touch-sized once a touch is seen.
  const float height = std::max({theme::kMinInteractHeight, link_h, gui::min_control_height()});
  float right = origin.x + width;

  // From the right: the guide link and the trailing controls, as one group
  // placed by the width it took last frame, then a right-side tag.
  float& trail = state().page_trail["settings_header_trail" + std::string(key)];
  const ImVec2 got = group_at(ImVec2(right - trail, origin.y), [&] {
    ImGui::BeginGroup();
    trailing();
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, origin.y + (height - link_h) / 2));
    link(key, link_h);
  });
  if (std::abs(got.x - trail) > 0.5f) {
    trail = got.x;
    gui::platform().discard_frame("settings card header");
  }
  right -= got.x + s;

  const float w = sw ? kSwitchWidth + s : 0;
  TagFit held;
  if (tag) {
    const float room = (right - origin.x) - w - 40 - s;
    const TagFit shown = fit_tag(tag_size(tag->text).x, room);
    if (shown.visible && tag->right_side) {
      const ImVec2 ts = tag_size(tag->text);
      ImGui::SetCursorScreenPos(ImVec2(right - shown.width, origin.y + (height - ts.y) / 2));
      type_tag(tag->text, hover, shown.width);
      right -= shown.width + s;
    } else if (shown.visible) {
      held = shown;
    }
  }

  // From the left: the title, the switch, an after-title tag.
  const float left_width = right - origin.x;
  const float title_w = left_width - w - (held.visible ? held.width + s : 0);
  const float title_h = gui::fonts::text_size(Family::Proportional, kTitleSize, "Ag").y;
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (height - title_h) / 2));
  header_title(key, title, hover, title_w);
  bool clicked = false;
  if (sw) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, origin.y + (height - 16) / 2));
    clicked = header_switch(sw);
  }
  if (held.visible) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, origin.y + (height - tag_size(tag->text).y) / 2));
    type_tag(tag->text, hover, held.width);
  }
  close_row(origin, width, height);
  return clicked;
}

bool phone_page_header(std::string_view key, std::string_view title, const std::optional<HeaderTag>& tag,
                       std::optional<std::string_view> hover, const std::optional<HeaderSwitch>& sw,
                       bool blocked, const std::function<void()>& trailing) {
  const float s = spacing_x();
  const float w = sw ? kSwitchWidth + s : 0;
  const bool after_title = tag && !tag->right_side;
  const float a = after_title ? tag_size(tag->text).x + s : 0;
  const float t = gui::fonts::text_size(Family::Proportional, kTitleSize, title).x;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  auto& trails = state().page_trail;
  const std::string trail_key = "settings_page_trail" + std::string(key);
  const auto found = trails.find(trail_key);
  const std::optional<float> trail = found != trails.end() ? std::optional<float>(found->second) : std::nullopt;
  const bool fits = trail && (*trail <= 0 || width >= t + 44 + 3 * s + w + a + *trail);
  // While the page's edits block its back control, the header keeps the
  // rows it had before them: an edited name (and the type tag that then
  // shows beside it) shortens the title rather than push the fields down.
  float& rows = trails[trail_key + "/rows"];  // 1 or 2; 0 while not known
  const bool held = blocked && rows != 0;
  const bool one_row = held ? rows == 1 : fits;
  if (!held && trail) rows = fits ? 1.0f : 2.0f;
  constexpr float kRow = 44;

  // The back control, the title, the switch, the after-title tag.
  auto first_row = [&](ImVec2 at, float row_width) {
    ImGui::SetCursorScreenPos(at);
    page_back_icon(blocked);
    ImGui::SameLine();
    const float x = ImGui::GetCursorScreenPos().x;
    const float title_h = gui::fonts::text_size(Family::Proportional, kTitleSize, "Ag").y;
    ImGui::SetCursorScreenPos(ImVec2(x, at.y + (kRow - title_h) / 2));
    header_title(key, title, hover, (at.x + row_width - x) - w - a);
    bool clicked = false;
    if (sw) {
      ImGui::SameLine();
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (kRow - 16) / 2));
      clicked = header_switch(sw);
    }
    if (after_title) {
      ImGui::SameLine();
      const ImVec2 ts = tag_size(tag->text);
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (kRow - ts.y) / 2));
      type_tag(tag->text, hover, ts.x);
    }
    return clicked;
  };

  // A right-side tag, the caller's controls and the guide link, ending at
  // the right edge; its width is remembered for the choice of rows.
  auto trailing_group = [&](float y, float room) {
    // Until its width is known the group starts at the left.
    const float x = trail ? origin.x + width - *trail : origin.x;
    const ImVec2 got = group_at(ImVec2(x, y), [&] {
      if (tag && tag->right_side) {
        const ImVec2 ts = tag_size(tag->text);
        const TagFit shown = fit_tag(ts.x, room);
        if (shown.visible) {
          type_tag(tag->text, hover, shown.width);
          ImGui::SameLine();
        }
      }
      // A group of its own, so that the link follows it even when empty.
      ImGui::BeginGroup();
      trailing();
      ImGui::EndGroup();
      ImGui::SameLine();
      link(key, 44);
    });
    if (!trail || std::abs(got.x - *trail) > 0.5f) {
      trails[trail_key] = got.x;
      gui::platform().discard_frame("phone page header");
    }
    return got;
  };

  // The same group on rows of its own under the title: from the right edge
  // leftwards the guide link, the caller's controls and a right-side tag,
  // each going on to a further line when the line has no room left for it.
  // Each part is placed by the width it took last frame; the remembered
  // trail is the group's width on one line, which decides between one row
  // and two.
  auto wrapped_group = [&](float top) {
    const float right = origin.x + width;
    const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
    float x = right;
    float y = top;
    float line_h = 0;
    float bottom = top;
    float total = 0;
    bool moved = false;
    // `least`: the width the part needs on a line at the least (a tag
    // shortens to the room it is given).
    auto part = [&](std::string_view name, float least, const std::function<void(float room)>& contents) -> float {
      float& known = trails[trail_key + "/" + std::string(name)];
      if (x < right && x - std::max(known, least) < origin.x) {
        y += line_h + spacing_y;
        x = right;
        line_h = 0;
      }
      const float room = x - origin.x;
      const ImVec2 got = group_at(ImVec2(x - known, y), [&] { contents(room); });
      if (std::abs(got.x - known) > 0.5f) {
        known = got.x;
        moved = true;
      }
      if (got.x > 0) {
        x -= got.x + s;
        line_h = std::max(line_h, got.y);
        bottom = std::max(bottom, y + got.y);
      }
      return got.x;
    };
    // Measured as the one-row group measures itself: the link, the
    // caller's group (spaced even when empty) and the tag given the whole
    // width, so that the choice of rows cannot swing between frames.
    total = part("link", 0, [&](float) { link(key, 44); });
    total += s + part("trailing", 0, [&](float) {
      ImGui::BeginGroup();
      trailing();
      ImGui::EndGroup();
    });
    if (tag && tag->right_side) {
      const float full = tag_size(tag->text).x;
      // A tag goes on to a line of its own before it is shortened (while
      // the rows are held, shortened first).
      part("tag", held ? std::min(full, 36.0f) : full, [&](float room) {
        const TagFit shown = fit_tag(full, room);
        if (shown.visible) type_tag(tag->text, hover, shown.width);
      });
      const TagFit one_line = fit_tag(tag_size(tag->text).x, width);
      if (one_line.visible) total += s + one_line.width;
    }
    if (!trail || std::abs(total - *trail) > 0.5f) {
      trails[trail_key] = total;
      moved = true;
    }
    if (moved) gui::platform().discard_frame("phone page header");
    return bottom - top;
  };

  bool clicked = false;
  if (one_row) {
    const ImVec2 got = trailing_group(origin.y, width);
    clicked = first_row(origin, width - got.x - s);
    close_row(origin, width, std::max(kRow, got.y));
  } else {
    clicked = first_row(origin, width);
    close_row(origin, width, kRow);
    const ImVec2 second = ImGui::GetCursorScreenPos();
    const float height = wrapped_group(second.y);
    close_row(second, width, std::max(theme::kMinInteractHeight, height));
  }
  return clicked;
}

}  // namespace

ImVec2 tag_size(std::string_view text) {
  const ImVec2 ts = gui::fonts::text_size(Family::Proportional, kTagSize, text);
  return ImVec2(ts.x + 12, ts.y + 4);
}

theme::Response type_tag(std::string_view text, std::optional<std::string_view> hover, float max_width) {
  const ImVec2 full = tag_size(text);
  const std::string label = std::string(text) + "##type_tag";
  theme::Placed p = theme::place(label, ImVec2(std::min(full.x, std::max(0.0f, max_width)), full.y), false);
  if (p.visible) {
    ImGui::GetWindowDrawList()->AddRectFilled(p.r.min, p.r.max, kTagFill, 4);
    draw_clipped(ImVec2(p.r.min.x + 6, p.r.min.y + 2), p.r.max.x - 6, kTagSize, kTitle, text);
  }
  theme::finish(p.r, label, false);
  if (hover) gui::tip(*hover);
  return p.r;
}

void header_title(std::string_view, std::string_view title, std::optional<std::string_view> hover, float width) {
  const float room = std::max(width, 40.0f);
  const ImVec2 ts = gui::fonts::text_size(Family::Proportional, kTitleSize, title);
  const std::string label = std::string(title) + "##card_title";
  theme::Placed p = theme::place(label, ImVec2(std::min(ts.x, room), ts.y), false);
  if (p.visible) draw_clipped(p.r.min, p.r.max.x, kTitleSize, kTitle, title);
  theme::finish(p.r, label, false);
  if (hover) gui::tip(*hover);
}

bool header_switch(const std::optional<HeaderSwitch>& sw) {
  if (!sw) return false;
  const theme::Response r = gui::small::settings_header_switch(sw->on, sw->enabled);
  if (sw->enabled) {
    gui::tip(sw->on ? "Turn off" : "Turn on");
  } else if (sw->disabled_reason) {
    gui::tip(*sw->disabled_reason);
  }
  return sw->enabled && r.clicked;
}

void page_back_icon(bool blocked) {
  const theme::Response r = gui::small::settings_back_button(!blocked, blocked);
  gui::tip(blocked ? "Save or discard the Settings edits first." : "Settings");
  if (!blocked && r.clicked) click_back();
}

void controls_from_right(const std::vector<std::function<void()>>& controls) {
  for (std::size_t i = controls.size(); i-- > 0;) {
    controls[i]();
    if (i > 0) ImGui::SameLine();
  }
}

namespace detail {

bool card_header(std::string_view key, std::string_view title, const std::optional<HeaderTag>& tag,
                 std::optional<std::string_view> hover, std::optional<HeaderSwitch> sw,
                 const std::function<void()>& trailing) {
  ImGui::PushID(key.data(), key.data() + key.size());
  const std::optional<bool> back = page_back();
  const bool clicked = narrow() && back ? phone_page_header(key, title, tag, hover, sw, *back, trailing)
                                        : wide_header(key, title, tag, hover, sw, trailing);
  ImGui::PopID();
  return clicked;
}

}  // namespace detail

}  // namespace brivane::dashboard::settings
