/*
 * Draws the bar at the top of the window: the page tabs, the brand title and the row of buttons
 * with their menus. top_panels drives it each frame, and its order matters, because the end of the
 * tabs bounds the button row and both ends bound the title. Tabs and buttons share hit for input
 * and background for their fill, while positions, colours and texts come from the ui::topbar
 * functions. Choices made in the menus are handed back in Picks, but tab clicks and the follow
 * switch change the app directly. Which menu is open lives in app.open_menu, which render_right
 * copies at its start and writes back at its end.
 */
#include "brivane/dashboard/topbar.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <string>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/golfer_card.hpp"
#include "brivane/dashboard/menus.hpp"
#include "brivane/dashboard/theme_rows.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/small_widgets.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/topbar.hpp"
#include "skelder/utf8.hpp"

namespace brivane::dashboard {
namespace {

namespace bar = ui::topbar;
using gui::fonts::Family;

ImU32 colour(ui::Rgb rgb) { return theme::rgb(rgb); }

// The layout functions take and return plain boxes; these two convert at the border between them
// and ImGui.
bar::Box box_of(const ImRect& r) { return bar::Box{r.Min.x, r.Min.y, r.Max.x, r.Max.y}; }
ImRect rect_of(const bar::Box& b) { return ImRect(b.min_x, b.min_y, b.max_x, b.max_y); }

// A picture centred in `rect` at `size` (its own size when 0).
theme::Response picture(const ImRect& rect, std::string_view name, float size, bool hover, ImU32 tint) {
  // An unknown name draws nothing and gives an empty response, so a caller must not count on the
  // returned rectangle.
  const auto image = gui::icons::image(name);
  if (!image) return {};
  return gui::icons::paint(rect.GetCenter(), *image, size > 0 ? size : image->design_size, hover, tint);
}

// A hover-only item over `rect`, reported under `label`.
void hover_item(const ImRect& rect, std::string_view label) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Both ends of the label are passed because a string_view need not end in a null character.
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  if (!ImGui::ItemAdd(rect, id)) return;
  const bool hovered = ImGui::ItemHoverable(rect, id);
  gui::report_item(label, hovered ? gui::kItemHovered : 0);
}

// The shot-type menu's explanation, wrapped at `wrap_width`.
void top_bar_hint(float wrap_width) {
  theme::wrapped_label(bar::kShotTypeHint, theme::text_style(theme::TextStyle::Body).size_pt, theme::TEXT, wrap_width);
}

// Shows that explanation in a box of its own beside the shot-type menu.
void shot_type_hint(const ImRect& icon, const ImRect& menu, bool narrow) {
  const float body = theme::text_style(theme::TextStyle::Body).size_pt;
  const float one_line = gui::fonts::text_size(Family::Proportional, body, bar::kShotTypeHint).x;
  const float wrap = bar::hint_wrap_width(one_line);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The box's place must be known before Begin, so its width is worked out instead of measured:
  // the wrapped text, the padding on both sides and 2 more. A wrap of 200 with a padding of 8
  // gives 218.
  const float box_width = wrap + 2 * style.WindowPadding.x + 2;
  const float screen_right = ImGui::GetIO().DisplaySize.x;
  const auto at = bar::hint_position(narrow, box_of(icon), box_of(menu), box_width, 0, screen_right);
  ImGui::SetNextWindowPos(ImVec2(at[0], at[1]), ImGuiCond_Always);
  // NoInputs lets the pointer through to what lies beneath, so the box cannot take the hover away
  // from the icon that keeps it shown.
  ImGui::Begin("##shot_type_hint", nullptr,
               ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoTitleBar |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  top_bar_hint(wrap);
  ImGui::End();
}

}  // namespace

// A button without looks of its own over a fixed rectangle; it leaves ImGui's layout cursor where
// it is. A click counts on the press, not on the release. A disabled or clipped control still
// returns its id and rectangle, with hovered, held and clicked all false.
theme::Response hit(const ImRect& rect, std::string_view id_text, bool enabled) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  theme::Response r;
  ImGui::PushID("header");
  r.id = window->GetID(id_text.data(), id_text.data() + id_text.size());
  ImGui::PopID();
  r.min = rect.Min;
  r.max = rect.Max;
  // ItemAdd records the disabled flag with the last item, and the record outlasts EndDisabled.
  // background reads it from there.
  ImGui::BeginDisabled(!enabled);
  const bool added = ImGui::ItemAdd(rect, r.id);
  ImGui::EndDisabled();
  if (added && enabled) {
    // Hover and press are read past an open menu: a press on the bar is the
    // bar's, so a menu's button can close it and another button can open
    // its own instead.
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
                ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
    if (r.hovered) {
      // IsItemHovered only asks; this claims the hover for the control, as ItemHoverable would do
      // for an ordinary item.
      ImGui::SetHoveredID(r.id);
      r.clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left, false);
      r.held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    }
    theme::hand_cursor_if(r.hovered);
    // Keyboard activation through ImGui's navigation.
    if (GImGui->NavActivateId == r.id) r.clicked = true;
  }
  gui::report_item(id_text,
                   (r.hovered ? gui::kItemHovered : 0) | (r.clicked ? gui::kItemClicked : 0) | gui::kItemControl);
  return r;
}

// Call this right after hit for the same control: whether it is enabled is read from ImGui's last
// item, so another item added in between would lend its own state. No fill is drawn when
// control_background gives no colour.
void background(ImDrawList* list, const ImRect& rect, const theme::Response& response, bool selected) {
  const bool enabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
  const auto fill = bar::control_background(selected, enabled, response.hovered);
  if (fill) list->AddRectFilled(rect.Min, rect.Max, colour(*fill), 8);
}

// Draws the tabs in `rect` and applies a click on one. Returns where the tabs end, which the wide
// bar uses as the start of its free room.
float render_nav(ui::BrivaneApp& app, const ImRect& rect, bool full_width) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bar::TabLayout layout = bar::tab_layout(box_of(rect), full_width, gui::touch_height());
  // Filled once before the loop, so a click that changes the page or pane does not alter the tabs
  // drawn after it in this frame; the new selection shows in the next one.
  bar::TabInputs in;
  in.page = app.page;
  in.pane = app.pane;
  in.camera_available = bar::camera_available(app.cameras_supported, app.form.saved_cameras().size());
  in.form_busy = app.form.locked();
  in.alert = bar::settings_alert(app.cards, app.now_ms);
  const auto tabs = bar::tabs();
  for (std::size_t i = 0; i < tabs.size() && i < layout.tabs.size(); ++i) {
    const bar::Tab& tab = tabs[i];
    const bar::TabState st = bar::tab_state(tab, in);
    const ImRect tb = rect_of(layout.tabs[i]);
    const std::string id = "nav:" + std::string(tab.id);
    const theme::Response r = hit(tb, id, st.enabled);
    background(list, tb, r, st.selected);
    gui::tip(st.tooltip);
    picture(tb, tab.icon, 0, bar::tab_icon_hover_variant(st.enabled, st.selected, r.hovered),
            colour(bar::tab_icon_colour(st.enabled, st.selected, r.hovered)));
    if (st.selected) {
      const ImRect u = rect_of(layout.underlines[i]);
      list->AddRectFilled(u.Min, u.Max, theme::ACCENT, 2);
    }
    if (st.alert_dot) {
      const auto c = bar::alert_dot_centre(layout.tabs[i]);
      list->AddCircleFilled(ImVec2(c[0], c[1]), bar::kAlertDotRadius, theme::DANGER, 16);
      const float rr = bar::kAlertDotRadius;
      hover_item(ImRect(c[0] - rr, c[1] - rr, c[0] + rr, c[1] + rr), "alert_dot");
    }
    if (r.clicked && st.enabled) {
      const bar::TabClick click = bar::tab_click(tab.id);
      app.page = click.page;
      // A tab that names no pane leaves the current one as it is.
      if (click.pane) app.pane = *click.pane;
      if (click.clear_cameras_live) app.cameras_live = false;
      // A failed write leaves the pane changed for this run.
      if (click.store_pane) app.prefs_file.store("shots_pane", *click.store_pane);
    }
  }
  // The alert depends on the clock as well as on the cards, so it can change without any input. A
  // repaint is asked for at that moment to bring the dot up to date.
  if (const auto next = ui::next_alert_change(app.cards, app.now_ms))
    gui::platform().repaint_after(std::chrono::milliseconds(*next));
  return layout.end_x;
}

// Draws the title between the tabs and the buttons, so both ends must be known first. Returns
// false and draws nothing when place_title finds no place for it.
bool draw_brand_title(const ImRect& bar_rect, float tabs_end, float buttons_start, bool narrow) {
  const bar::TitleText title = bar::brand_title();
  float width = 0, height = 0;
  std::vector<ImVec2> sizes;
  // The first pass only measures: the widths add up and the tallest section sets the height. With
  // heights of 20 and 14 the height is 20, and the second pass starts the smaller section 6 lower.
  for (const auto& s : title.sections) {
    sizes.push_back(gui::fonts::text_size(Family::Proportional, s.size, s.text, s.spacing));
    width += sizes.back().x;
    height = std::max(height, sizes.back().y);
  }
  const auto place = bar::place_title(box_of(bar_rect), width, height, tabs_end, buttons_start, narrow);
  if (!place) return false;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddCircleFilled(ImVec2(place->dot[0], place->dot[1]), bar::kTitleDotRadius, colour(title.accent), 16);
  float x = place->text_x;
  for (std::size_t i = 0; i < title.sections.size(); ++i) {
    const auto& s = title.sections[i];
    // Sections share a bottom line.
    gui::fonts::draw_text(list, Family::Proportional, s.size, ImVec2(x, place->text_y + height - sizes[i].y),
                          colour(s.colour), s.text, s.spacing);
    x += sizes[i].x;
  }
  hover_item(rect_of(place->box), "title");
  return true;
}

namespace {

// Everything the button row reads of the app, worked out once per frame.
struct RowView {
  std::vector<ui::Battery> batteries;
  // Empty while the app has no turn_golfer.
  std::optional<std::string> up_name;
  bool viewing_up = false;
  // Made from the two fields above and handed to the auto-chip, shot-type and club tooltips.
  std::string suffix;
};

std::string name_of(const ui::BrivaneApp& app, std::string_view id) {
  return ui::golfer_name(app.saved(), app.states, app.golfer_names, id);
}

// One line per battery: the name at the left, then the gauge and the percentage at the right. The
// second and third parts are placed by hand from the `y` taken before the name is drawn.
void battery_menu(const std::vector<ui::Battery>& readings) {
  menu_title("Batteries");
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float right = window->ContentRegionRect.Max.x;
  for (const auto& b : readings) {
    ImGui::PushID(b.key.c_str());
    const float y = ImGui::GetCursorScreenPos().y;
    theme::label(theme::RichText{b.name, 14, theme::TEXT});
    const float line_h = ImGui::GetItemRectSize().y;
    const std::string pct = std::to_string(b.percent) + "%";
    const ImU32 c = gui::small::gauge_fill(b.percent);
    const float pct_w = gui::fonts::text_size(Family::Proportional, 14, pct).x;
    // The percentage ends at the right edge unless a long name is in the way, and then starts 40
    // after the name. With the edge at 240, a text 30 wide and a name ending at 180, it starts at
    // max(210, 220) = 220, and the gauge at 189.5.
    const float pct_x = std::max(right - pct_w, ImGui::GetItemRectMax().x + 40);
    ImGui::SetCursorScreenPos(ImVec2(pct_x - 6 - 24.5f, y + (line_h - 11) / 2));
    gui::small::battery_gauge(b.percent);
    ImGui::SetCursorScreenPos(ImVec2(pct_x, y));
    theme::label(theme::RichText{pct, 14, c});
    ImGui::PopID();
  }
}

}  // namespace

// Draws the buttons and the open menu, and returns where the row starts so that the title can stop
// short of it. Each pass of the loop takes one button through input, picture and tooltip, and then
// its popup. `picks` is written only where something was chosen.
float render_right(ui::BrivaneApp& app, const ImRect& bar_rect, float free_start, ui::Picks& picks) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const config::BrivaneConfig* saved = app.saved();
  RowView v;
  v.batteries = bar::battery_readings(app);
  if (app.turn_golfer) v.up_name = name_of(app, *app.turn_golfer);
  v.viewing_up = app.groups.viewing_up();
  v.suffix = bar::up_suffix(v.up_name, v.viewing_up);

  const auto conditions = bar::button_conditions(!v.batteries.empty(), app.golfer_list.known.size(), saved);
  const bar::ButtonRow row = bar::button_row(conditions);
  // Done before the loop, so the follow button and the golfer shown already reflect it in this
  // frame.
  if (row.force_follow_on) app.follow_turns = true;
  const bar::RowLayout layout =
      bar::row_layout(box_of(bar_rect), free_start, row.kinds.size(), app.narrow, gui::touch_height());

  // Worked on as a local copy: buttons and menu contents both change it while the loop runs, and
  // later buttons see the change at once.
  bar::Menu open = app.open_menu;
  const double now = ImGui::GetTime();
  for (std::size_t i = 0; i < row.kinds.size(); ++i) {
    const bar::Button kind = row.kinds[i];
    const ImRect rect = rect_of(layout.buttons[i]);
    const auto menu = bar::button_menu(kind);
    std::optional<std::string> blocked;
    if (kind == bar::Button::AutoChip) {
      blocked = bar::auto_chip_blocked(app.cards, app.auto_chip_busy);
      // Comes before is_open is worked out, so the highlight and the popup below follow its
      // decision in the same frame.
      open = bar::auto_chip_menu_after(open, blocked.has_value());
    }
    const bool enabled = !blocked.has_value();
    // Taken before this frame's click is handled, so a button lights up as open from the next
    // frame on.
    const bool is_open = menu && open == *menu;
    const theme::Response r = hit(rect, bar::button_id(kind), enabled);
    if (menu && enabled) gui::report_menu_opener();
    background(list, rect, r, is_open);
    const bool lit = enabled && (is_open || r.hovered);
    const ImU32 tint = colour(bar::button_icon_colour(enabled, is_open || r.hovered));
    float min_width = 0;
    // Filled in by the switch and called from the popup further down. Each kind that button_menu
    // gives a menu must set it, since calling an empty std::function throws.
    std::function<void()> contents;

    switch (kind) {
      case bar::Button::Batteries: {
        const bar::BatteryIcon icon = bar::battery_icon(v.batteries);
        picture(rect, icon.icon, 24, lit, icon.tint ? colour(*icon.tint) : tint);
        gui::tip(ui::lowest_tooltip(v.batteries).value_or(""));
        min_width = 240;
        contents = [&] { battery_menu(v.batteries); };
        break;
      }
      case bar::Button::Follow: {
        const bool on = app.follow_turns;
        picture(rect, bar::follow_icon(on), 24, on || r.hovered, on || r.hovered ? theme::WHITE : tint);
        const std::string viewed =
            ui::viewed_name(app.golfer_list, app.view_golfer, [&](std::string_view id) { return name_of(app, id); });
        gui::tip(bar::follow_tooltip(on, v.viewing_up, v.up_name, viewed));
        if (r.clicked) {
          // The waiting view is dropped before follow_view runs, and the toast is made last so
          // that it tells the new state, not the old one in `on`.
          app.follow_turns = !on;
          app.pending_view.reset();
          ui::follow_view(app);
          app.toast = ui::Toast{std::string(bar::follow_toast(app.follow_turns)), now};
        }
        break;
      }
      case bar::Button::AutoChip: {
        const bar::AutoChipButton b = bar::auto_chip_button(blocked, v.suffix);
        picture(rect, b.icon, 0, lit, tint);
        gui::tip(b.tooltip);
        min_width = 150;
        contents = [&] {
          menu_title("Auto-Chip");
          for (std::uint32_t yards : bar::auto_chip_distances()) {
            if (menu_row(150, false, std::nullopt, bar::auto_chip_label(yards)).clicked) {
              // A choice is only noted in `picks` here; setting `open` to None closes the menu
              // from the next frame on.
              picks.chip = yards;
              open = bar::Menu::None;
            }
          }
        };
        break;
      }
      case bar::Button::ShotType: {
        const std::uint8_t index = bar::mode_of(app.mode_text);
        picture(rect, bar::mode_icon(index), 0, lit, tint);
        gui::tip(bar::shot_type_tooltip(index, v.suffix));
        min_width = 170;
        // `index` is captured by value because its block ends before the popup calls this. What is
        // captured by reference lives outside the switch.
        contents = [&, index] {
          theme::label(theme::RichText{skelder::utf8::to_upper("Shot Type"), 11, theme::TEXT_DIM});
          ImGui::SameLine();
          const theme::Response info = theme::icon(gui::Icon::Info, 14, theme::TEXT_DIM, true, "shot-type-info");
          const bool tip_open = gui::touch_tip_open(info.clicked);
          ImGui::Dummy(ImVec2(0, 4));
          for (std::uint8_t m = 0; m < 3; ++m) {
            if (menu_row(170, m == index, bar::mode_icon(m), bar::mode_label(m)).clicked) {
              picks.mode = m;
              open = bar::Menu::None;
            }
          }
          if (info.hovered || tip_open) {
            // The menu's rectangle is read while the menu is still the current window; the hint's
            // own Begin would change that. The hint shows on hover, or after a tap on the icon for
            // as long as touch_tip_open says so.
            const ImRect menu_rect = ImGui::GetCurrentWindow()->Rect();
            shot_type_hint(ImRect(info.min, info.max), menu_rect, app.narrow);
          }
        };
        break;
      }
      case bar::Button::Club: {
        const theme::Response painted = picture(rect, bar::club_icon(app.club), 0, lit, tint);
        if (app.club) {
          // Looked up again because picture gives an empty response for a missing image, and the
          // club's code has nothing to be placed on then.
          if (const auto image = gui::icons::image(bar::club_icon(app.club)))
            gui::icons::paint_label(painted, *image, skelder::types::to_string(*app.club),
                                    colour(bar::button_label_colour(enabled, is_open || r.hovered)));
        }
        gui::tip(bar::club_tooltip(app.club, v.suffix));
        contents = [&] {
          ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
          const float max_width = touch_menu(app.narrow);
          menu_title("Club");
          const auto bag = bar::up_bag(saved, app.states, app.turn_golfer);
          const auto offered = bar::offered_clubs(bag, app.club);
          // Shared by all the rows of clubs: club_grid writes it only on a click, so a later row
          // does not clear an earlier row's choice.
          std::optional<ui::Club> chosen;
          for (const auto& club_row : bar::club_rows(offered)) club_grid(club_row, app.club, chosen, max_width - 20);
          ImGui::PopStyleVar();
          if (chosen) {
            picks.club = *chosen;
            open = bar::Menu::None;
          }
        };
        break;
      }
      case bar::Button::Golfer: {
        const ui::ShownGolfer shown = ui::shown_golfer(app.pending_view.has_value(), app.golfer_list.known.size(),
                                                       app.follow_turns, app.view_golfer, app.turn_golfer);
        std::optional<std::string> name;
        // Without an id the name stays empty, and the avatar is drawn without an initial.
        if (shown.id) {
          name = name_of(app, *shown.id);
          name = ui::numbered_name(std::move(*name), *shown.id, app.numbered_golfers);
        }
        avatar(rect.GetCenter(), 28, name ? ui::initial_of(*name) : std::nullopt, is_open || r.hovered,
               theme::TEXT_DIM);
        gui::tip(bar::golfer_tooltip(name ? std::optional<std::string_view>(*name) : std::nullopt));
        min_width = app.narrow ? menu_max_width() : 300;
        // `shown` and `name` are copied for the same reason as `index` above: they are gone by the
        // time the popup runs.
        contents = [&, shown, name] {
          touch_menu(app.narrow);
          const ui::GolferRows rows = ui::card_rows(shown, app.view_golfer, ui::up_key(saved, app.turn_golfer));
          // The card gets a fresh Picks of its own, so that a choice made in this frame can be
          // told from values already in `picks`. Only the fields that are set are passed on, and
          // any of them closes the menu.
          ui::Picks card;
          golfer_card(name, app.golfer_list, rows, card);
          if (card.golfer) picks.golfer = card.golfer;
          if (card.view) picks.view = card.view;
          if (card.open_golfer_settings) picks.open_golfer_settings = true;
          if (card.golfer || card.view || card.open_golfer_settings) open = bar::Menu::None;
        };
        break;
      }
    }

    // Follow is a switch and was dealt with above. A click here takes effect before the popup
    // below, so a menu opened by it is shown in the same frame.
    if (r.clicked && kind != bar::Button::Follow) open = bar::toggle_menu(open, kind);
    if (menu) {
      bool shown_open = open == *menu;
      const bool was_open = shown_open;
      MenuPopup popup{.id = bar::button_id(kind), .anchor = rect, .min_width = min_width, .narrow = app.narrow};
      // With equal least and greatest widths the golfer card keeps one width whatever its
      // contents: 300, or menu_max_width() in the narrow layout.
      if (kind == bar::Button::Golfer) popup.max_width = min_width;
      menu_popup(popup, shown_open, [&] {
        touch_menu(app.narrow);
        contents();
      });
      // Takes over a closing done by the popup itself. The last check leaves `open` alone if the
      // contents have already changed it, so that only this button's own menu is cleared.
      if (was_open && !shown_open && open == *menu) open = bar::Menu::None;
    }
  }
  app.open_menu = open;
  return layout.start_x;
}

namespace {

// The bar's height and the narrow tab row's: kBarHeight and
// kNarrowRowHeight, or taller on a touch screen whose touch target is
// taller than their 40- and 44-point controls, with the same room above and
// below them.
float bar_height(bool narrow) { return std::max(kBarHeight, gui::touch_height() + (narrow ? 8.0f : 12.0f)); }
// A touch height of 48 asks for 56 here, which counts only where it exceeds kNarrowRowHeight.
float narrow_row_height() { return std::max(kNarrowRowHeight, gui::touch_height() + 8); }

}  // namespace

// Draws the bar and, in the narrow layout, the tab row as a second window under it. Returns the
// height they take together, for the page to start below.
float top_panels(ui::BrivaneApp& app, ui::Picks& picks) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float bar_h = bar_height(app.narrow);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoFocusOnAppearing;  // also while a modal dialog is open
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::PANEL);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(display.x, bar_h));
  ImGui::Begin("##top_bar", nullptr, kFlags);
  const ImRect bar_rect(0, 0, display.x, bar_h);
  // In the narrow layout the tabs are not in this bar, so its free room begins at the left edge.
  const float tabs_end = app.narrow ? bar_rect.Min.x : render_nav(app, bar_rect, false);
  const float start = render_right(app, bar_rect, tabs_end, picks);
  draw_brand_title(bar_rect, tabs_end, start, app.narrow);
  ImGui::End();
  float height = bar_h;
  if (app.narrow) {
    const float row_h = narrow_row_height();
    ImGui::SetNextWindowPos(ImVec2(0, bar_h));
    ImGui::SetNextWindowSize(ImVec2(display.x, row_h));
    ImGui::Begin("##tab_row", nullptr, kFlags);
    render_nav(app, ImRect(0, bar_h, display.x, bar_h + row_h), true);
    ImGui::End();
    height += row_h;
  }
  // Popped only now because the tab row's window needs the same colour, padding, border and
  // rounding as the bar.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  return height;
}

}  // namespace brivane::dashboard
