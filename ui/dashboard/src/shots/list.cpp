/*
 * Draws the shot panel: title row with export and clear icons, grouping control, device filter,
 * the scrolling list of cards and the chips for a new set or session. render_shot_list works from
 * top to bottom and has to know the height of the chips before it can size the list above them.
 * shot_list draws headers and cards and merely returns the clicked row; its caller then changes
 * the focus. Scrolling is a request kept in app.focus, so a click made in one frame moves the list
 * in a later one.
 */
#include "brivane/dashboard/shots/list.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "brivane/dashboard/shots/export.hpp"
#include "brivane/dashboard/shots/reading.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/small_widgets.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/shots/focus.hpp"
#include "brivane/ui/shots/list.hpp"
#include "brivane/ui/socket.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/utf8.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;
using gui::fonts::Family;

// These heights serve both the drawing in shot_list and the minimum height that render_shot_list
// returns, so the two stay in step.
constexpr float kCardHeight = 68;
constexpr float kHeaderHeight = 18;
constexpr float kItemGap = 8;

ImU32 col(ui::Rgb rgb) { return theme::rgb(rgb); }

// A metric card's plain reading at 16: a simulated value reads like a
// measured one.
Reading entry_reading(const ui::EntryReading& r) {
  ui::Metric metric;
  metric.value = r.value;
  metric.label = r.label;
  metric.unit = r.unit;
  metric.sample = ui::kReadingSample;
  metric.source = r.state == ui::ValueState::Measured    ? ui::MetricSource::Measured
                  : r.state == ui::ValueState::Simulated ? ui::MetricSource::Simulated
                                                         : ui::MetricSource::Missing;
  return Reading::make(metric, metric.value, std::nullopt, 0, 16, false);
}

// The state of one card for one frame. flash drives the glow and the colour mixes, and shot_list
// leaves it at 0 for cards other than the latest.
struct EntryFlags {
  float flash = 0;
  bool latest = false;
  bool selected = false;
  bool hovered = false;
};

void entry_frame(ImDrawList* list, const ImRect& r, const EntryFlags& f) {
  const float s = f.flash;
  const float c = f.selected ? 0.8f : f.hovered ? 0.55f : 0.2f;
  if (s > 0) glow(list, r, 8, s);
  // The share of SURFACE starts at c and reaches 1 at full flash, so a flash brightens a card from
  // whichever state it is in: c = 0.2 with s = 0.5 gives 0.8 * 0.5 + 0.2 = 0.6.
  list->AddRectFilled(r.Min, r.Max, theme::mix(theme::PANEL, theme::SURFACE, (1 - c) * s + c), 8);
  // Seven nearly transparent white layers share the top edge and grow downwards, so the top lies
  // under all of them and the sheen fades out at three quarters of the height. On a card of 68 the
  // last layer ends at 51.
  for (int k = 1; k <= 7; ++k) {
    const float h = 0.75f * r.GetHeight() * static_cast<float>(k) / 7.0f;
    list->AddRectFilled(r.Min, ImVec2(r.Max.x, r.Min.y + h), IM_COL32(255, 255, 255, 1), 8,
                        ImDrawFlags_RoundCornersTop);
  }
  if (f.selected) {
    // The stroke is centred on its path, so moving the path in by half the width keeps the border
    // inside the card while the flash thickens it from 1 to 2.
    const float w = s + 1;
    list->AddRect(r.Min + ImVec2(w / 2, w / 2), r.Max - ImVec2(w / 2, w / 2), theme::ACCENT, 8, 0, w);
    list->AddRectFilled(r.Min, ImVec2(r.Min.x + 4, r.Max.y), theme::ACCENT, 8, ImDrawFlags_RoundCornersLeft);
  } else {
    const ImU32 outline = f.hovered ? theme::mix(theme::BORDER, theme::TEXT_DIM, 0.35f)
                                    : theme::mix(theme::BORDER, theme::ACCENT, s);
    list->AddRect(r.Min + ImVec2(0.5f, 0.5f), r.Max - ImVec2(0.5f, 0.5f), outline, 8, 0, 1);
  }
}

// Shortens one line to `width` with an ellipsis.
std::string ellipsize(std::string_view text, float size, float width) {
  return gui::fonts::ellipsize(Family::Proportional, size, text, width);
}

// Lays out a card from the top: the number with the device name at the right, then either "No
// read" or two half-width columns with carry and total.
void list_entry(ImDrawList* list, const ImRect& r, const ui::ListEntry& e, const EntryFlags& f) {
  entry_frame(list, r, f);
  const float left = r.Min.x + 14;
  const float right = r.Max.x - 12;
  const ImVec2 num_at(left, r.Min.y + 8);
  const std::string number = skelder::textfmt::concat({"#", std::to_string(e.number)});
  // Being the latest outranks the other colours, even for a shot without data.
  const ImU32 num_colour = f.latest ? theme::WARN : e.has_data ? theme::TEXT : theme::TEXT_FAINT;
  const ImVec2 num_size = gui::fonts::text_size(Family::Proportional, 17, number);
  gui::fonts::draw_text(list, Family::Proportional, 17, num_at, num_colour, number);
  // A second copy half a point to the right makes the number look bolder.
  gui::fonts::draw_text(list, Family::Proportional, 17, num_at + ImVec2(0.5f, 0), num_colour, number);
  if (e.device) {
    // What the number leaves over, less a gap of 10. It can go negative on a narrow card, so it's
    // held at 0 before the name is shortened.
    const float room = (right - left) - num_size.x - 10;
    const std::string shown = ellipsize(*e.device, 11.5f, std::max(room, 0.0f));
    const ImVec2 ds = gui::fonts::text_size(Family::Proportional, 11.5f, shown);
    gui::fonts::draw_text(list, Family::Proportional, 11.5f,
                          ImVec2(right - ds.x, num_at.y + (num_size.y - ds.y) / 2), theme::TEXT_DIM, shown);
  }
  const float below = num_at.y + num_size.y + 3;
  if (e.no_read) {
    gui::fonts::draw_text(list, Family::Proportional, 11.5f, ImVec2(left, below), theme::TEXT_FAINT, "No read");
    return;
  }
  const float half = (right - left) / 2;
  const std::array<const ui::EntryReading*, 2> readings{&e.carry, &e.total};
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const ui::EntryReading& reading = *readings[i];
    const ImVec2 at(left + half * static_cast<float>(i), below);
    const std::string caption = skelder::utf8::to_upper(reading.label);
    gui::fonts::draw_text(list, Family::Proportional, 9.5f, at, theme::TEXT_FAINT, caption, 0.8f);
    const float label_h = gui::fonts::text_size(Family::Proportional, 9.5f, caption).y;
    const Reading shown = entry_reading(reading);
    const ImVec2 value_at = at + ImVec2(0, label_h);
    shown.paint(list, value_at);
    const ImRect value_rect(value_at, value_at + ImVec2(shown.width(false), shown.value.height()));
    // The tooltip needs the card to be hovered as well, since the mouse position alone would also
    // match when something else covers the card.
    if (reading.state == ui::ValueState::Simulated && f.hovered && value_rect.Contains(ImGui::GetIO().MousePos)) {
      theme::text_tooltip(value_rect, ui::kSimulatedTip);
    }
  }
}

void list_header(ImDrawList* list, const ImRect& r, const std::string& title, const std::optional<std::string>& clock,
                 ImU32 colour) {
  const float cy = (r.Min.y + r.Max.y) / 2;
  list->AddRectFilled(ImVec2(r.Min.x, cy - 7), ImVec2(r.Min.x + 3, cy + 7), colour, 2);
  const float x = r.Min.x + 10;
  // Measures in capitals because the title is drawn that way; the width of the original spelling
  // would let it run over.
  auto measure = [](std::string_view s) {
    return gui::fonts::text_size(Family::Proportional, 12, skelder::utf8::to_upper(s)).x;
  };
  // The title takes the row; the clock shows only with 32 to spare beside it.
  const float full = r.Max.x - x;
  const std::string shown = ui::fit_title(title, full, measure);
  const float title_w = measure(shown);
  ImVec2 clock_size{0, 0};
  if (clock) clock_size = gui::fonts::text_size(Family::Proportional, 11, *clock);
  // Zero also means that the clock isn't drawn. In a row of 200 with a clock of 40, a title of 120
  // leaves 40 and the clock shows, while a title of 130 leaves 30 and it's dropped.
  const float clock_w = clock && full - title_w - clock_size.x >= 32 ? clock_size.x : 0.0f;
  const std::string caps = skelder::utf8::to_upper(shown);
  const ImVec2 ts = gui::fonts::text_size(Family::Proportional, 12, caps);
  gui::fonts::draw_text(list, Family::Proportional, 12, ImVec2(x, cy - ts.y / 2), colour, caps);
  float line_end = r.Max.x - 8;
  if (clock_w > 0) {
    gui::fonts::draw_text(list, Family::Proportional, 11, ImVec2(r.Max.x - clock_w, cy - clock_size.y / 2),
                          theme::TEXT_FAINT, *clock);
    line_end = r.Max.x - clock_w - 8;
  }
  const float line_start = x + title_w + 8;
  // The rule fills what is left between title and clock, and stubs shorter than 8 are omitted. The
  // half added to the floored y centres the 1-point line on a pixel row.
  if (line_end - line_start >= 8) {
    list->AddLine(ImVec2(line_start, std::floor(cy) + 0.5f), ImVec2(line_end, std::floor(cy) + 0.5f), theme::BORDER);
  }
}

}  // namespace

// Returns the row clicked in this frame as an index into app.rows, or nothing. pane.filter must
// point to a filter whenever there are rows, as it is dereferenced unchecked.
std::optional<std::size_t> shot_list(ui::BrivaneApp& app, const ShotListPane& pane) {
  if (app.rows.empty()) {
    theme::label(theme::RichText{"No shots yet", 13, theme::TEXT_FAINT});
    return std::nullopt;
  }
  const ui::ShotFilter& filter = *pane.filter;
  const std::vector<ui::ListItem>& items = ui::shown_list_items(app, filter);

  std::optional<std::size_t> clicked;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, kItemGap));
  const float width = ImGui::GetContentRegionAvail().x;
  std::optional<float> header_top;  // the first header directly above the current card
  for (std::size_t n = 0; n < items.size(); ++n) {
    const ui::ListItem& item = items[n];
    if (item.is_header()) {
      // Together with the item spacing this puts 16 above a header, but not above one that opens
      // the list.
      if (n > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kItemGap);
      const float top = ImGui::GetCursorScreenPos().y;
      // With several headers in a row the first one's top is kept, so scrolling to the card below
      // can bring the whole run into view.
      if (!header_top) header_top = top;
      const std::string id = "##list_header" + std::to_string(n);
      theme::Placed p = theme::place(id, ImVec2(width, kHeaderHeight), false);
      // The header's height is taken even when it's clipped or has no text, so the scroll extent
      // doesn't depend on what is visible.
      if (p.visible) {
        if (auto h = ui::header_text(item, app.groups, app.rows, filter)) {
          list_header(ImGui::GetWindowDrawList(), ImRect(p.r.min, p.r.max), h->title, h->clock, col(h->colour));
          if (h->tooltip) gui::tip(*h->tooltip);
        }
      }
      theme::finish(p.r, id, false);
      continue;
    }
    const std::size_t i = item.row;
    // An item can name a row beyond app.rows. It still takes up a card's height but is neither
    // drawn nor clickable.
    const bool in_range = i < app.rows.size();
    std::string label = in_range ? skelder::textfmt::concat({"#", std::to_string(app.rows[i].shot_number)}) : std::string();
    // ImGui hides what follows ## but hashes it into the ID, so two shots with the same number,
    // say from two devices, remain separate items.
    label += skelder::textfmt::concat({"##shot_card", std::to_string(i)});
    theme::Placed p = theme::place(label, ImVec2(width, kCardHeight), in_range);
    // While the cameras are live no card counts as focused, which also keeps the list from
    // scrolling to one.
    const bool focused = pane.focused == i && !app.cameras_live;
    if (p.visible && in_range) {
      const std::optional<ui::DisplayRow> row = app.display_row(i);
      const ui::ListEntry entry =
          ui::ListEntry::make(**row, app.device_name(app.rows[i], pane.show_devices), pane.imperial);
      EntryFlags flags;
      flags.latest = pane.latest == i;
      flags.flash = flags.latest ? pane.flash : 0;
      flags.selected = focused;
      flags.hovered = p.r.hovered;
      list_entry(ImGui::GetWindowDrawList(), ImRect(p.r.min, p.r.max), entry, flags);
    }
    if (in_range) theme::finish(p.r, label, true, focused);
    if (p.r.clicked && in_range) clicked = i;
    if (pane.scroll && focused) {
      // In portrait the rectangle to reveal starts at the header above the card, if there is one,
      // so the card isn't shown without its heading.
      const float top = pane.portrait && header_top ? *header_top : p.r.min.y;
      // No alignment, and only the list itself scrolls.
      ImGui::ScrollToRectEx(ImGui::GetCurrentWindow(),
                            ImRect(ImVec2(p.r.min.x - pane.margin, top - pane.margin),
                                   p.r.max + ImVec2(pane.margin, pane.margin)),
                            ImGuiScrollFlags_NoScrollParent | ImGuiScrollFlags_KeepVisibleEdgeY |
                                ImGuiScrollFlags_KeepVisibleEdgeX);
    }
    // Headers count only for the card that directly follows them.
    header_top.reset();
  }
  ImGui::PopStyleVar();
  return clicked;
}

// Returns the least height the panel needs to show one heading and one card along with its
// controls. now is passed to the focus for the strength of the flash.
float render_shot_list(ui::BrivaneApp& app, bool portrait, bool table_shown, double now) {
  // Taken once, so the count, the focus, the latest shot and the list below are worked out from
  // the same filter.
  const ui::ShotFilter filter = app.filter();
  // A live reference: inside a PushStyleVar it reads the pushed value, so the spacing used in the
  // sums below is read after the matching pop.
  ImGuiStyle& style = ImGui::GetStyle();
  const float avail_w = ImGui::GetContentRegionAvail().x;
  const float panel_h = ImGui::GetContentRegionAvail().y;

  // Header.
  {
    // The icons' squares, touch-sized once a touch has been seen; the row
    // grows with them.
    const float icon = theme::icon_side(portrait ? 44.0f : theme::text_style(theme::TextStyle::Body).size_pt, true);
    // In landscape the top 4 of the row are padding and the contents are centred in the rest: an
    // icon of 20 gives a row of 38 with 34 for contents, and one of 44 gives 48 with 44.
    const float row_h = portrait ? std::max(44.0f, icon) : std::max(38.0f, icon + 4);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    const float content_top = origin.y + (portrait ? 0.0f : 4.0f);
    const float content_h = portrait ? row_h : row_h - 4;
    const float margin = std::round(6 * 32) / 32;
    const theme::RichText title = theme::caps("Shots", 11, theme::TEXT_DIM);
    const theme::RichText count{std::to_string(ui::shot_total(app.rows, filter)), 13, theme::TEXT};
    const ImVec2 ts = theme::measure(title), cs = theme::measure(count);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + margin, content_top + (content_h - ts.y) / 2));
    theme::label(title);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, content_top + (content_h - cs.y) / 2));
    theme::label(count);
    const float y = content_top + (content_h - icon) / 2;
    // The icons are placed from the right edge: with 300 available, icons of 20 and a margin of 6,
    // clear starts at 274 and export at 274 - 4 - 20 = 250.
    const float clear_x = origin.x + avail_w - margin - icon;
    ImGui::SetCursorScreenPos(ImVec2(clear_x - 4 - icon, y));
    export_menu(app.unit_metric(), portrait);
    ImGui::SetCursorScreenPos(ImVec2(clear_x, y));
    // Only raises the flag; the shots are deleted after clear_confirmation has had its answer.
    if (clear_history_button(!app.rows.empty(), portrait).clicked) app.confirm_clear = true;
    ImGui::PopStyleVar();
    // The widgets above were placed by absolute positions, so the cursor is put back to the left
    // edge below the row for what follows.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + row_h));
  }

  // Grouping.
  {
    static const std::array<std::string, 3> kLabels{"By set", "By club", "None"};
    // Must keep the order of kLabels, as the picked index is used for both arrays.
    static constexpr std::array<ui::ShotGrouping, 3> kModes{ui::ShotGrouping::BySet, ui::ShotGrouping::ByClub,
                                                            ui::ShotGrouping::None};
    const int current = static_cast<int>(std::ranges::find(kModes, app.groups.grouping) - kModes.begin());
    // The control fills the row less 12.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float right = window->ContentRegionRect.Max.x;
    // Narrows the window's content region while the control is laid out, leaving at least 1 point.
    // It has to be restored afterwards, or the widgets below would be narrower too.
    window->ContentRegionRect.Max.x = std::max(right - 12, window->DC.CursorPos.x + 1);
    // The group makes the control a single item, which is the last one submitted when the tooltip
    // call follows.
    ImGui::BeginGroup();
    const std::optional<int> picked = gui::small::grouping_control(kLabels, current);
    ImGui::EndGroup();
    window->ContentRegionRect.Max.x = right;
    gui::tip(
        "Sets are recorded the same way in every view: a club change or New set starts one. By set: a section per "
        "set. By club: a section per club, combining its sets since the last New session. None: the last shot only.");
    if (picked && *picked >= 0 && *picked < 3 && *picked != current) {
      const ui::ShotGrouping mode = kModes[static_cast<std::size_t>(*picked)];
      // A new mode is applied locally and stored in the form at once, then passed on: over the
      // socket when there is a sender and the connection is open, otherwise through the hub.
      app.groups.set_grouping(mode);
      app.form.set_saved_grouping(mode);
      if (!app.ws_tx || !app.socket_open) {
        app.hub->post_grouping(mode);
      } else {
        ui::net::send_command(*app.ws_tx, records::UiCommand{records::UiLocalCommand{records::GroupingCommand{mode}}});
      }
    }
    // The cursor already stands one item spacing below the control, so the difference is added:
    // with a spacing of 8 it moves back by 2.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6 - style.ItemSpacing.y);  // a gap of 6
  }

  // Device filter.
  const std::vector<std::string>& ids = app.device_ids();
  if (ids.size() > 1) {
    std::vector<std::string> options{"All"};
    for (const auto& id : ids) options.push_back(ui::device_label(id, ui::actor_name(app.cards, app.remote_names, id)));
    std::size_t selected = 0;
    if (app.device_filter) {
      auto it = std::ranges::find(ids, *app.device_filter);
      // Entry 0 is "All", so the device at index k of ids is option k + 1; the pick below undoes
      // this with ids[k - 1].
      if (it != ids.end()) selected = 1 + static_cast<std::size_t>(it - ids.begin());
    }
    // The label centred on the drop-down's line.
    const theme::RichText caption = theme::caps("Device", 11, theme::TEXT_DIM);
    const float row_y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(row_y + std::max(0.0f, (ImGui::GetFrameHeight() - theme::measure(caption).y) / 2));
    theme::label(caption);
    ImGui::SameLine(0, 6);
    ImGui::SetCursorPosY(row_y);
    const bool listed =
        theme::begin_drop_down("##device_filter", options[selected], std::max(ImGui::GetContentRegionAvail().x, 60.0f));
    if (listed) {
      for (std::size_t k = 0; k < options.size(); ++k) {
        // The suffix keeps two devices with the same label apart as items.
        const std::string item = options[k] + "##device" + std::to_string(k);
        if (ImGui::Selectable(item.c_str(), k == selected, 0, ImVec2(0, gui::min_control_height())) && k != selected) {
          if (k == 0) {
            app.device_filter.reset();
          } else {
            app.device_filter = ids[k - 1];
          }
        }
      }
      ImGui::EndCombo();
    }
    gui::report_item("device_filter");
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6 - style.ItemSpacing.y);  // a gap of 6
  }

  // The set strip and the room of the list.
  ui::Strip strip = app.groups.strip(app.club);
  const bool up = app.groups.viewing_up();
  // Dropped before the heights are computed, so no room is reserved for a note that won't be
  // drawn.
  if (!up) strip.note.reset();
  const bool known_view =
      app.view_golfer && std::ranges::any_of(app.golfer_list.known, [&](const ui::KnownGolfer& g) {
        return g.id == *app.view_golfer;
      });
  bool new_allowed = strip.new_allowed;
  // A new set may be started while viewing the golfer up or a golfer in the known list. For any
  // other view it's refused, whatever the strip allows, and the reason text below follows the same
  // test.
  if (!up && !known_view) new_allowed = false;
  gui::small::SetChips chips;
  chips.spacing = 6;
  chips.min_height = portrait ? 44.0f : 0.0f;
  chips.grouped_by_club = app.groups.grouping == ui::ShotGrouping::ByClub;
  chips.can_start_set = new_allowed;
  chips.new_set_disabled_reason =
      up || known_view ? "The open set has no shots yet." : "New set applies to the golfer up.";
  chips.set_open = strip.any_sets;
  // Room under the list for the chips, and the note above them (a line,
  // 6 points, the note, 6 points).
  const theme::RichText note = strip.note ? theme::RichText{*strip.note, 11, theme::TEXT_DIM} : theme::RichText{};
  // Must add up to what is drawn after the list: a note 13 high takes 1 + 6 + 13 + 6 = 26 on top
  // of the chips. With 400 available, chips of 30 and a spacing of 8, the list gets 400 - 56 - 8 =
  // 336.
  const float below = gui::small::set_chips_height(chips) + (strip.note ? 1 + 6 + theme::measure(note).y + 6 : 0.0f);
  const float avail_h = ImGui::GetContentRegionAvail().y;
  float list_h = avail_h;
  if (strip.active) list_h = std::max(avail_h - below - style.ItemSpacing.y, 0.0f);

  // The focus and the scroll request.
  const std::optional<std::size_t> focused = app.focus.index(app.rows, filter);
  const bool scroll = app.focus.scroll_pending;
  // The request is copied first and then used up, so the list scrolls once and the user can move
  // it freely afterwards. With the table shown it stays pending.
  if (!table_shown) app.focus.scroll_pending = false;
  ShotListPane pane;
  pane.filter = &filter;
  pane.focused = focused;
  pane.latest = ui::latest_index(app.rows, filter);
  pane.scroll = scroll;
  pane.show_devices = ui::multiple_devices(app.rows);
  pane.imperial = !app.unit_metric();
  pane.portrait = portrait;
  pane.flash = app.focus.strength(now);

  // The list's room for a set's heading and a card, within its padding.
  const float least = panel_h - list_h + kHeaderHeight + kItemGap + kCardHeight + 2 * 6;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  // A child without a border ignores the window padding unless this flag is set. EndChild must
  // follow whatever BeginChild returns.
  ImGui::BeginChild("##shot_list", ImVec2(0, list_h), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  const std::optional<std::size_t> clicked = shot_list(app, pane);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Applied after the list has been drawn, so the rows and items it walks don't change under it.
  // Leaving the live cameras lets the chosen card show as focused, and the scroll request takes
  // effect on a later call.
  if (clicked) {
    app.focus.select(app.rows, filter, *clicked);
    app.cameras_live = false;
    app.focus.scroll_pending = true;
  }

  // New set, new session.
  if (strip.active) {
    if (strip.note) {
      // The note: muted, under a 1-point line across the list, 6 apart.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 6));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float width = ImGui::GetContentRegionAvail().x;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f), theme::BORDER);
      ImGui::Dummy(ImVec2(width, 1));
      theme::label(note);
      ImGui::PopStyleVar();
    }
    const gui::small::SetChipClicks c = gui::small::set_chips(chips);
    if (c.new_set) ui::send_group_command(app, 0);
    if (c.new_session) ui::send_group_command(app, 1);
  }
  return least;
}

}  // namespace brivane::dashboard::shots
