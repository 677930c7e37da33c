#pragma once
// The header that every settings card starts with: the title, an optional
// type tag and on/off switch, the card's guide link and its own trailing
// controls. On a phone sub page it becomes the page header, with the back
// control first and the trailing controls on a second row when they do not
// fit beside the title.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <imgui.h>

#include "brivane/gui/theme.hpp"

namespace brivane::dashboard::settings {

struct HeaderSwitch {
  std::optional<std::string> disabled_reason;  // why it cannot be used now
  bool on = false;
  bool enabled = true;
};

struct HeaderTag {
  std::string text;
  bool right_side = false;  // with the trailing controls, else after the title
};

// The outer size of the type tag of `text`.
ImVec2 tag_size(std::string_view text);
// The type tag, cut with an ellipsis to fit `max_width`.
gui::theme::Response type_tag(std::string_view text, std::optional<std::string_view> hover, float max_width);
// The title, on one line in a region `width` wide (at least 40).
void header_title(std::string_view key, std::string_view title, std::optional<std::string_view> hover,
                  float width);
// The card's switch; whether it was clicked. Nothing without a switch.
bool header_switch(const std::optional<HeaderSwitch>& sw);
// The phone page's back control; a click marks `click_back` unless blocked.
void page_back_icon(bool blocked);
// A card's trailing controls, each a drawing step, in the order the header
// places them: from its right end leftwards.
void controls_from_right(const std::vector<std::function<void()>>& controls);

namespace detail {
// Draws the header, running `trailing` exactly once; whether the switch was
// clicked.
bool card_header(std::string_view key, std::string_view title, const std::optional<HeaderTag>& tag,
                 std::optional<std::string_view> hover, std::optional<HeaderSwitch> sw,
                 const std::function<void()>& trailing);
}  // namespace detail

// The card header. Gives back what `trailing` returned and whether the
// switch was clicked (just the latter when `trailing` returns nothing).
template <class F>
auto card_header_with(std::string_view key, std::string_view title, const std::optional<HeaderTag>& tag,
                      std::optional<std::string_view> hover, std::optional<HeaderSwitch> sw, F&& trailing) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    return detail::card_header(key, title, tag, hover, std::move(sw), [&] { trailing(); });
  } else {
    std::optional<R> out;
    const bool clicked = detail::card_header(key, title, tag, hover, std::move(sw), [&] { out.emplace(trailing()); });
    return std::pair<R, bool>{std::move(*out), clicked};
  }
}

}  // namespace brivane::dashboard::settings
