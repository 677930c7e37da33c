// The shots tab's cards view: the focused shot's metric cards, the range
// bars of its set with the statistics, impact and camera side cards, and
// the clip cards kept for the focused shot.
#include "brivane/dashboard/shots/body.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/charts/charts.hpp"
#include "brivane/dashboard/replay/context.hpp"
#include "brivane/dashboard/shots/cameras_pane.hpp"
#include "brivane/dashboard/shots/cards.hpp"
#include "brivane/dashboard/shots/header.hpp"
#include "brivane/dashboard/shots/table.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/shots/card_row.hpp"
#include "brivane/ui/shots/clip_turns.hpp"
#include "brivane/ui/shots/face.hpp"
#include "brivane/ui/shots/metrics.hpp"
#include "brivane/ui/shots/range.hpp"
#include "brivane/ui/shots/table.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;

// Keeps the clip cards of the focused shot's clip cameras, adding the ones
// the shot has a clip of.
void keep_clip_cards(ui::BrivaneApp& app, const ui::ShotRow* focused, const std::vector<std::string>& cameras) {
  // With no shot in focus no card can belong to it, so the whole map goes.
  if (!focused) {
    app.card_clips.clear();
    return;
  }
  // A card survives only if it belongs to the focused shot and its camera is still listed. Moving
  // the focus therefore drops every card of the previous shot, even for cameras both shots share.
  std::erase_if(app.card_clips, [&](const auto& entry) {
    return entry.second.shot_id != focused->shot_id || std::ranges::find(cameras, entry.first) == cameras.end();
  });
  for (const auto& camera : cameras) {
    // A card already present is left alone. Making it anew each frame would spend a new tag and
    // throw away the card's state.
    if (app.card_clips.contains(camera)) continue;
    const bool has_clip = std::ranges::any_of(focused->video, [&](const auto& v) { return v.camera == camera; });
    if (!has_clip) continue;
    app.card_clips.emplace(camera, ui::CardClip::make(ui::next_clip_tag(), focused->shot_id, camera,
                                                      app.form.replay.start_before_impact_in_effect_s()));
  }
}

}  // namespace

// Grows the label from 12 to 13.5 with the height of the first headline card: 12 up to a height of
// 68, 13.5 from about 134.4. A height of 101.2 is halfway and gives 12.75. The stats card's title
// uses the same size.
float headline_label_size(const ui::CardsLayout& layout) {
  if (layout.headline.empty()) return 12;
  const float h = layout.headline.front().height();
  return 12 + 1.5f * std::clamp((h - 68) / 66.40001f, 0.0f, 1.0f);
}

// Gathers everything the cards need into a CardsView, settles the layout, draws, and only then
// acts on the clicks. The order matters: the card row must be updated before the clip cards are
// chosen and before its slots are counted for the layout.
void shots_cards_view(ui::BrivaneApp& app) {
  const ui::ShotFilter filter = app.filter();
  const auto focus = app.focus.index(app.rows, filter);
  if (!focus) {
    // This path returns before keep_clip_cards runs, so the clip cards are dropped here.
    app.card_clips.clear();
    render_empty_state(app, ui::shots::kCardsMessage);
    return;
  }
  // The focus is known to hold an index here, so equality means that the focused row really is the
  // newest one the filter lets through.
  const bool following = focus == ui::latest_index(app.rows, filter);
  // Without a row to display, nothing is drawn in this frame and the clip cards stay as they were.
  const auto shot = app.display_row(*focus);
  if (!shot) return;
  const double now = ImGui::GetTime();
  float strength = 0;
  if (following) {
    strength = app.focus.strength(now);
    // The next frame is requested only while the highlight still shows, so a faded highlight
    // causes no further repaints from here.
    if (strength > 0) gui::platform().repaint_after(std::chrono::milliseconds(16));
  }
  const bool imperial = !app.unit_metric();
  // The handedness stored with the shot wins over the app's setting, which fills in only where the
  // shot has none.
  const auto hand = (*shot)->handedness ? (*shot)->handedness : app.handedness;
  const bool left = hand == ui::Handedness::Left;

  // The refresh comes before the lookup because it returns the key to look up with. If the cache
  // has nothing under that key, the static empty list stands in. It is static so that the
  // reference below stays valid, and neither choice copies the vector.
  const ui::MembersKey key = ui::refresh_members(app, focus);
  static const std::vector<std::size_t> kNone;
  const auto* members_ptr = app.caches.members.peek(key);
  const std::vector<std::size_t>& members = members_ptr ? *members_ptr : kNone;
  const ui::ShotRow& row = app.rows[*focus];
  // The set is looked up by the focused row's own block, falling back to the one shown as current
  // for the club. It can still be null after both attempts, which is why later uses test it.
  const ui::SetInfo* set = row.block ? app.groups.get(*row.block) : nullptr;
  if (!set) set = app.groups.shown_current(app.club);
  const std::vector<std::string> devices = app.device_ids();
  const bool grouped = app.groups.grouping != ui::ShotGrouping::None;

  std::optional<ui::FacePanel> face;
  // The search covers all rows, not just the members of the set. The impact card therefore stays
  // in place when the focused set itself has no impact data.
  if (grouped && std::ranges::any_of(app.rows, [](const ui::ShotRow& r) { return ui::has_impact(r); })) {
    face = ui::FacePanel::make(app.rows, members, focus, set && set->club ? set->club : app.club, app.handedness,
                               devices, app.device_filter, devices.size() >= 2, app.cards, app.remote_names);
  }

  CardsView view;
  view.metrics = ui::card_metrics(**shot, imperial, left);
  // While a device filter is on, the bars get no device list. The legend below is left empty in
  // that case too, and also when there are fewer than two devices.
  view.bars = ui::bars_for(app.rows, members, focus, app.device_filter ? nullptr : &devices, imperial);
  view.title = ui::bars_title(app.groups.grouping, set, app.groups.session, app.rows, members,
                              app.device_filter.has_value());
  view.placeholder = app.groups.sets.empty() ? "Sets start with your first shot" : "The next shot starts a new set";
  if (devices.size() >= 2 && !app.device_filter) {
    for (const auto& id : devices) {
      view.legend.push_back(
          LegendEntry{ui::device_display_name(id, app.cards, app.remote_names), theme::rgb(ui::device_color(devices, id))});
    }
  }

  // The side cards: the card row follows the sources while grouped.
  const std::vector<std::string> cameras = app.clip_card_sources();
  // The face counts as a source only if its panel was made above. The same list is handed to the
  // row's update here and to its click handler at the end.
  const auto sources = ui::CardRow::sources(cameras, face.has_value());
  if (grouped) {
    app.card_row.update(sources, 3);
  } else {
    app.card_row.update({}, 0);
  }
  std::vector<std::string> clip_cameras;
  // Two missing ids would compare equal, so an empty shot id never counts as being replayed.
  const bool replaying_focus = app.replay && app.replay->shot_id == row.shot_id && !row.shot_id.empty();
  if (grouped && !replaying_focus) {
    // Only cameras that hold a slot get a clip card. During a replay of this shot the list stays
    // empty, so keep_clip_cards removes all the cards.
    for (const auto& slot : app.card_row.slots) {
      if (const auto* cam = std::get_if<ui::CameraSource>(&slot)) clip_cameras.push_back(cam->camera);
    }
  }
  keep_clip_cards(app, &row, clip_cameras);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ui::CardsInputs in;
  // The height gives up the same 20 that render_shot_cards adds below the content: 500 available
  // leaves 480 for the layout.
  in.width = avail.x - 12;
  in.height = avail.y - 2 * 6 - 8;
  in.bars = grouped;
  in.side_cards = grouped ? app.card_row.slots.size() : 0;
  // The header's chips are touch targets once a touch has been seen; on a
  // narrow pane they take lines of their own under the title.
  const float one_line = shot_header_height(app, *focus, following, FLT_MAX);
  // The header is measured twice, once with unlimited width and once with the real one. A taller
  // result at the real width means that the chips wrapped, and only then does the measured height
  // replace the plain touch height.
  const float lines = shot_header_height(app, *focus, following, in.width);
  in.header = lines > one_line ? lines : gui::touch_height();
  view.layout = settle_legend(view.title, view.legend, in);
  if (view.layout.overflow) {
    // Overflowing content needs a scroll bar, so the layout is settled again 10 narrower. The bar
    // is then always shown, which keeps the drawn width in step with this layout.
    in.width = avail.x - 22;
    view.layout = settle_legend(view.title, view.legend, in);
    view.always_scroll = true;
  }
  view.headline_label = headline_label_size(view.layout);
  view.side = app.card_row.slots;
  // The view only borrows the panel, which lives until this function returns.
  view.face = face ? &*face : nullptr;
  view.highlight = strength;
  view.portrait = app.narrow;
  const std::size_t focused = *focus;
  // The focused index is captured by value, so the header describes the shot this frame was built
  // for.
  view.header = [&app, focused, following](const ImRect&) { return render_shot_header(app, focused, following); };
  view.chart_slot = [&app](const ImRect& r, int slot) {
    ImGui::SetCursorScreenPos(r.Min);
    charts::render_chart(app, r.GetSize(), static_cast<std::uint8_t>(slot));
  };

  // Clicks are collected during drawing and applied afterwards, so the focus and the card row
  // don't change under the cards being drawn.
  const CardsClicks clicks = render_shot_cards(app, view);
  // One clip frame is decoded per frame, the cards taking turns.
  const auto turn = ui::take_decode_turn(app.card_clips, [](const ui::CardClip& c) { return c.next_to_decode().has_value(); });
  // Another frame is requested only if a clip frame was decoded, so idle clips don't keep the
  // window repainting.
  if (turn && app.card_clips.at(*turn).decode_next(replay::texture_maker())) {
    gui::platform().repaint_after(std::chrono::milliseconds(17));
  }
  // The replay opens the index captured above, so following the latest shot first doesn't change
  // which shot is replayed. A click on a shot comes last and so settles the focus.
  if (clicks.header.back_to_latest) app.focus.follow();
  if (clicks.header.replay) ui::shots::open_replay(app, focused);
  if (clicks.side_card) app.card_row.click(sources, *clicks.side_card);
  if (clicks.shot) {
    app.focus.select(app.rows, filter, *clicks.shot);
    // Leaving the live cameras lets the other views show the selected shot. The table view picks
    // up the pending scroll and clears it.
    app.cameras_live = false;
    app.focus.scroll_pending = true;
  }
}

ImU32 latest_tint(float strength) {
  // Strength 0 gives a factor of 0.07 and the premultiplied channels 11, 14, 18 with alpha 18.
  // Strength 1 gives 0.12 and 19, 24, 31 with alpha 31.
  const float a = 0.07f + 0.05f * strength;
  auto channel = [a](float c) {
    return static_cast<ImU32>(std::clamp(std::lround(c * a), 0L, 255L));
  };
  // Premultiplied #9EC4FF at 7 to 12 %, handed on as straight alpha.
  return theme::unpremultiply(theme::Premultiplied{static_cast<std::uint8_t>(channel(158)),
                                                   static_cast<std::uint8_t>(channel(196)),
                                                   static_cast<std::uint8_t>(channel(255)),
                                                   static_cast<std::uint8_t>(channel(255))});
}

float focused_row_offset(float row_height, float available, std::size_t k, float header_height) {
  // Scrolls so that row k sits in the middle of the view. With rows of 20, a view of 200, k = 10
  // and a header of 24, the offset is -90 + 260 + 30 = 200; the row's centre lies at 300, which is
  // 100 into the view. The first rows would give a negative offset and stop at 0.
  return std::max(0.0f, (row_height - available) / 2 + static_cast<float>(k) * (row_height + 6) + header_height + 6);
}

void shots_table_view(ui::BrivaneApp& app) {
  const std::vector<std::size_t> visible = app.visible_rows();
  if (visible.empty()) {
    render_empty_state(app, ui::shots::kTableMessage);
    return;
  }
  const ui::ShotFilter filter = app.filter();
  std::optional<std::size_t> focused;
  // No row is focused while the live cameras are shown. The scroll request is still taken on the
  // next line, so it can't fire late.
  if (!app.cameras_live) focused = app.focus.index(app.rows, filter);
  const bool scroll = std::exchange(app.focus.scroll_pending, false);
  std::optional<std::size_t> k;
  if (focused && scroll) {
    // The focus is an index into all rows, while scrolling needs the position among the visible
    // ones. With rows 2, 5 and 9 visible, a focus on 5 gives k = 1. A focused row that isn't
    // visible causes no scroll.
    if (auto it = std::ranges::find(visible, *focused); it != visible.end()) {
      k = static_cast<std::size_t>(it - visible.begin());
    }
  }
  float strength = 0;
  if (app.focus.flash_start) {
    strength = app.focus.strength(ImGui::GetTime());
    if (strength > 0) gui::platform().repaint_after(std::chrono::milliseconds(16));
  }
  const bool show_device = ui::multiple_devices(app.rows);
  const bool imperial = !app.unit_metric();
  std::vector<ui::Column> columns = ui::table_columns(show_device, imperial);
  const bool any_clips = std::ranges::any_of(visible, [&](std::size_t i) { return !app.rows[i].video.empty(); });
  std::optional<std::size_t> replay_at;
  if (any_clips) {
    replay_at = ui::replay_column_at(show_device);
    // The position is capped at the column count, so the insertion never goes past the end. It
    // must happen before the header is laid out from these columns.
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(std::min(*replay_at, columns.size())),
                   ui::kReplayColumn);
  }
  const TableHeader header = TableHeader::layout(columns);
  // A row's band is its height and the 6 between rows.
  const float row_height = std::max(ImGui::GetFontSize() + 2, gui::min_control_height() - 6);

  ShotTableInput input;
  input.visible = visible;
  // Taking the last element relies on the return for an empty list above.
  input.latest = visible.back();
  input.focused = focused;
  input.replay_column = replay_at;
  input.show_device = show_device;
  input.imperial = imperial;
  input.latest_tint = latest_tint(strength);
  input.stripe = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
  input.flash = strength;
  input.row_height = row_height;

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::BeginChild("##shot_table", avail, false, ImGuiWindowFlags_HorizontalScrollbar);
  // Read before the rows are submitted, so it tells whether the table was at its end before this
  // frame's rows could lengthen it.
  const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
  const ShotTableClicks clicks = shot_table(app, input);
  // A requested scroll to the focused row wins over staying at the end. Otherwise a table that was
  // at its end follows newly added rows.
  if (k) {
    ImGui::SetScrollY(focused_row_offset(row_height, avail.y, *k, header.height));
  } else if (at_bottom) {
    ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
  if (clicks.replay) ui::shots::open_replay(app, *clicks.replay);
  if (clicks.row) {
    // No scroll is requested here, unlike in the cards view, because the clicked row is already on
    // screen.
    app.focus.select(app.rows, filter, *clicks.row);
    app.cameras_live = false;
  }
}

}  // namespace brivane::dashboard::shots
