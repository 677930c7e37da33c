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
#include "brivane/ui/app.hpp"
#include "brivane/ui/cameras/shot_pane.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/shots/focus.hpp"

namespace brivane::dashboard::shots {

namespace theme = gui::theme;
namespace model = ui::shots;
using gui::fonts::Family;

namespace {

void placeholder_row(ui::BrivaneApp& app, float video_height, bool waiting);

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
  ImGui::BeginChild("shot-header", ImVec2(width, 40), false, ImGuiWindowFlags_NoScrollbar);
  const gui::small::ShotHeaderClicks clicks = render_shot_header(app, i, following);
  ImGui::EndChild();
  if (clicks.back_to_latest) app.focus.follow();
  if (clicks.replay) model::open_replay(app, i);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float video_height = std::max(0.62f * avail.y, 120.0f);
  model::keep_shot_replay(app, i);
  if (!app.rows[i].video.empty()) {
    model::retrack_clips(app, i);
    cameras::render_shot_cameras(app, video_height);
    return;
  }
  placeholder_row(app, video_height, following);
}

// A shot without clips: one empty picture per saved camera, centred.
void placeholder_row(ui::BrivaneApp& app, float video_height, bool waiting) {
  const config::BrivaneConfig* saved = app.saved();
  const std::vector<std::string> cards = app.form.saved_cameras();  // card keys
  if (saved == nullptr || cards.empty()) return;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float aspect = largest_aspect(app, cards);
  const auto layout = ui::cameras::column_layout(avail, cards.size(), video_height, aspect, app.narrow);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::round(layout.margin * 32) / 32);
  ImGui::BeginGroup();
  for (std::size_t k = 0; k < cards.size(); ++k) {
    const auto it = saved->camera.find(cards[k].substr(cards[k].find('.') + 1));
    if (it == saved->camera.end()) continue;
    if (k > 0 && !app.narrow) ImGui::SameLine(0, ui::cameras::kColumnGap);
    cameras::placeholder_column(app, cards[k], it->second, layout.width, camera_aspect(app, cards[k]), waiting);
  }
  ImGui::EndGroup();
}

}  // namespace

void empty_state(std::string_view title, std::optional<std::string_view> body) {
  const float top = ImGui::GetCursorPosY();
  const float down = std::round(ImGui::GetContentRegionAvail().y * 0.36f * 32) / 32;
  ImGui::SetCursorPosY(top + down);
  const float x = ImGui::GetCursorPosX();
  const theme::RichText head{std::string(title), 22, theme::TEXT_DIM};
  ImGui::SetCursorPosX(x + centred_x(theme::measure(head).x));
  theme::label(head);
  if (!body) return;
  ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
  const theme::RichText text{std::string(*body), 15, theme::TEXT_FAINT};
  ImGui::SetCursorPosX(x + centred_x(theme::measure(text).x));
  theme::label(text);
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
