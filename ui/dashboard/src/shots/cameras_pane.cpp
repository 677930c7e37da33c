#include "brivane/dashboard/shots/cameras_pane.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/shots/header.hpp"
#include "brivane/dashboard/shots/last_shot.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/shots/focus.hpp"

namespace brivane::dashboard::shots {

namespace theme = gui::theme;
namespace model = ui::shots;
using gui::fonts::Family;

namespace {

constexpr ImU32 kTileBackground = theme::rgb(0x1E293A);

float centred_x(float width) { return std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) / 2); }

// The pane's title row, the full width and 40 high. Stand-in for the
// Cameras tab's title row.
void pane_title(std::string_view text) {
  const ImVec2 start = ImGui::GetCursorPos();
  theme::label({std::string(text), 22, theme::TEXT});
  ImGui::SetCursorPos(ImVec2(start.x, start.y + 40));
}

// One camera tile: the camera's place `w` wide and `w` x aspect high with a
// line of text in its middle. Stand-in for the Cameras tab's tiles (live
// picture, clip, status overlay), which are not drawn here yet.
void camera_tile(std::string_view camera, float w, float aspect, std::string_view text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImRect r(window->DC.CursorPos, window->DC.CursorPos + ImVec2(w, std::round(w * aspect)));
  ImGui::ItemSize(r.GetSize());
  const std::string label = "camera-tile##" + std::string(camera);
  if (!ImGui::ItemAdd(r, window->GetID(label.c_str()))) return;
  window->DrawList->AddRectFilled(r.Min, r.Max, kTileBackground, 6);
  const ImVec2 ts = gui::fonts::text_size(Family::Proportional, 14, text);
  gui::fonts::draw_text(window->DrawList, Family::Proportional, 14, r.GetCenter() - ts * 0.5f, theme::TEXT_DIM, text);
  gui::report_item(label + ": " + std::string(text));
}

// One row of tiles, `w` each, 12 apart, centred.
void tile_row(const ui::BrivaneApp& app, const std::vector<std::string>& cameras, float w,
              const std::function<std::string(const std::string&)>& text_of) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + centred_x(model::row_width(cameras.size(), w)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(model::kTileGap, ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginGroup();
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    camera_tile(cameras[i], w, camera_aspect(app, cameras[i]), text_of(cameras[i]));
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

float largest_aspect(const ui::BrivaneApp& app, const std::vector<std::string>& cameras) {
  float m = model::kWideAspect;
  for (const auto& c : cameras) m = std::max(m, camera_aspect(app, c));
  return m;
}

void live_mode(ui::BrivaneApp& app, double now_s) {
  model::request_live_frames(app, now_s);
  model::update_last_shot_cards(app);
  const auto cameras = app.form.saved_cameras();
  if (cameras.empty()) return;
  pane_title("Live");
  const bool live_tracking = model::tracking_mode(app) == config::BodyTrackingMode::Live;
  // The posture tiles come with the Cameras tab's live views; none yet.
  const bool posture_row = false;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float s = ImGui::GetStyle().ItemSpacing.y;
  const float reserved = model::live_reserved(live_tracking, posture_row, app.last_cards.shown.has_value(), s);
  const float w = model::tile_width(cameras.size(), avail.x, avail.y, reserved, largest_aspect(app, cameras));
  tile_row(app, cameras, w, [](const std::string& camera) { return camera; });
  if (app.last_cards.shown) {
    ImGui::Dummy(ImVec2(0, 10 - s));
    render_last_shot(app, model::row_width(cameras.size(), w));
  }
}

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
  const float replay_height = std::max(0.62f * avail.y, 120.0f);
  if (!app.rows[i].video.empty()) {
    model::keep_shot_replay(app, i);
    model::retrack_clips(app, i);
    // The replay player's drawing stands in as one tile per clip.
    ImGui::BeginChild("shot-replay", ImVec2(avail.x, replay_height), false);
    std::vector<std::string> cameras;
    if (app.shot_replay) {
      for (const auto& c : app.shot_replay->cameras) cameras.push_back(c.video.camera);
    }
    const ImVec2 inner = ImGui::GetContentRegionAvail();
    const float w = model::tile_width(cameras.size(), inner.x, inner.y, 0, largest_aspect(app, cameras));
    tile_row(app, cameras, w, [](const std::string& camera) { return camera; });
    ImGui::EndChild();
    return;
  }
  model::keep_shot_replay(app, i);
  const auto cameras = app.form.saved_cameras();
  if (cameras.empty()) return;
  const float w = model::tile_width(cameras.size(), avail.x, avail.y, 0, largest_aspect(app, cameras));
  const std::string text = following ? "Waiting for the clip" : "No clip of this shot";
  tile_row(app, cameras, w, [&](const std::string&) { return text; });
}

}  // namespace

float camera_aspect(const ui::BrivaneApp& app, std::string_view camera) {
  float aspect = model::kWideAspect;
  if (auto it = app.cards.find(std::string(camera)); it != app.cards.end()) {
    if (auto r = it->second.row.telemetry.find("resolution"); r != it->second.row.telemetry.end()) {
      const std::string& text = r->second;
      const auto x = text.find('x');
      unsigned w = 0, h = 0;
      if (x != std::string::npos) {
        std::from_chars(text.data(), text.data() + x, w);
        std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
      }
      if (w > 0 && h > 0) aspect = static_cast<float>(h) / static_cast<float>(w);
    }
  }
  const auto rotation = model::saved_rotation(app, camera);
  if (rotation && (*rotation == 90 || *rotation == 270)) aspect = 1 / aspect;
  return aspect;
}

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
    live_mode(app, now_s);
  } else {
    focused_mode(app);
  }
}

}  // namespace brivane::dashboard::shots
