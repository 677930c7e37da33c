#include "brivane/dashboard/shots/cameras_pane.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/cameras/shot_pane.hpp"
#include "brivane/dashboard/shots/header.hpp"
#include "brivane/dashboard/shots/last_shot.hpp"
#include "brivane/dashboard/shots/live_pane.hpp"
#include "brivane/dashboard/shots/pane_parts.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/cameras/live.hpp"
#include "brivane/ui/cameras/shot_pane.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/shots/focus.hpp"

namespace brivane::dashboard::shots {

namespace theme = gui::theme;
namespace model = ui::shots;
using gui::fonts::Family;

namespace {

void placeholder_row(ui::BrivaneApp& app, bool waiting);

void focused_mode(ui::BrivaneApp& app) {
  const ui::ShotFilter filter = app.filter();
  const auto focused = app.focus.index(app.rows, filter);
  if (!focused) {
    app.shot_replay.reset();
    render_empty_state(app, model::kCamerasMessage);
    return;
  }
  const std::size_t i = *focused;
  const bool following = focused == ui::latest_index(app.rows, filter);
  const float width = ImGui::GetContentRegionAvail().x;
  // The row is 40 points tall, or as tall as its chips (touch targets once
  // a touch has been seen), on lines of their own on a narrow pane.
  ImGui::BeginChild("shot-header", ImVec2(width, std::max(40.0f, shot_header_height(app, i, following, width))),
                    false, ImGuiWindowFlags_NoScrollbar);
  const gui::small::ShotHeaderClicks clicks = render_shot_header(app, i, following);
  ImGui::EndChild();
  if (clicks.back_to_latest) app.focus.follow();
  if (clicks.replay) model::open_replay(app, i);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  model::keep_shot_replay(app, i);
  if (!app.rows[i].video.empty()) {
    model::retrack_clips(app, i);
    // The pictures leave room for the player's other rows, as the last
    // frame laid them out (0 before the first).
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID chrome_key = ImGui::GetID("##player_chrome");
    const float video_height = ui::cameras::picture_budget(avail.y, storage->GetFloat(chrome_key, 0));
    storage->SetFloat(chrome_key, cameras::render_shot_cameras(app, video_height));
    return;
  }
  placeholder_row(app, following);
}

// A shot without clips: one empty picture per saved camera in a row, sized
// like the live tiles but with nothing kept below them.
void placeholder_row(ui::BrivaneApp& app, bool waiting) {
  const config::BrivaneConfig* saved = app.saved();
  const std::vector<std::string> cards = app.form.saved_cameras();  // card keys
  if (saved == nullptr || cards.empty()) return;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float w = ui::column_width(cards.size(), avail.x, avail.y, largest_aspect(app, cards));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + centred_x(model::row_width(cards.size(), w)));
  ImGui::BeginGroup();
  bool first = true;
  for (const std::string& card : cards) {
    const auto it = saved->camera.find(card.substr(card.find('.') + 1));
    if (it == saved->camera.end()) continue;
    if (!first) ImGui::SameLine(0, ui::kColumnGap);
    first = false;
    cameras::placeholder_column(app, card, it->second, w, camera_aspect(app, card), waiting);
  }
  ImGui::EndGroup();
}

}  // namespace

void empty_state(std::string_view title, std::optional<std::string_view> body) {
  const float top = ImGui::GetCursorPosY();
  const float down = std::round(ImGui::GetContentRegionAvail().y * 0.36f * 32) / 32;
  ImGui::SetCursorPosY(top + down);
  const float x = ImGui::GetCursorPosX();
  // Centred on one line where it fits, else wrapped across the room.
  const auto line = [x](const theme::RichText& text) {
    const float width = theme::measure(text).x;
    if (width <= ImGui::GetContentRegionAvail().x) {
      ImGui::SetCursorPosX(x + centred_x(width));
      theme::label(text);
    } else {
      theme::wrapped_label(text.text, text.size, text.colour);
    }
  };
  line(theme::RichText{std::string(title), 22, theme::TEXT_DIM});
  if (!body) return;
  ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
  line(theme::RichText{std::string(*body), 15, theme::TEXT_FAINT});
}

void render_empty_state(ui::BrivaneApp& app, std::string_view message) {
  const model::EmptyText text = model::empty_state_text(app, message);
  empty_state(text.title, text.body ? std::optional<std::string_view>(*text.body) : std::nullopt);
}

void render_cameras_pane(ui::BrivaneApp& app, double now_s) {
  ui::send_tuning(app);
  if (app.cameras_live) {
    render_live_pane(app, now_s);
  } else {
    focused_mode(app);
  }
}

}  // namespace brivane::dashboard::shots
