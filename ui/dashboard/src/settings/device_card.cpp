// One device card: the framed panel with its accent bar, the header with
// the state badge and action icons, the telemetry, a camera's live picture
// and the entry's settings fields.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/cameras/live.hpp"
#include "brivane/dashboard/monitor/widgets.hpp"
#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/cameras/live.hpp"
#include "brivane/ui/monitor/telemetry.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "context_state.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;

void caption(std::string_view text) {
  theme::label(theme::caps(text, 11, theme::TEXT_DIM));
  ImGui::Dummy(ImVec2(0, 4));
}

// The height of a card's state mark in the phone's page, where the
// telemetry has no height of its own to fill.
constexpr float kPhoneMarkHeight = 72;

// The size of the header's action icons.
float header_icon_size() { return narrow() ? 44.0f : 24.0f; }

// A frame of the camera's live view has come, decoded or still to be.
bool has_picture(const PictureSlot* slot) {
  return slot != nullptr && slot->view != nullptr && (slot->view->picture || slot->view->pending);
}

}  // namespace

bool header_icon(gui::Icon icon, std::string_view tooltip, std::string_view id, bool clickable) {
  const theme::Response r = theme::icon(icon, header_icon_size(), theme::ACCENT, clickable, id);
  gui::tip(tooltip);
  return r.clicked && clickable;
}

bool link(std::string_view key, float size) {
  const auto page = ui::guide_page(key);
  if (!page) return false;
  ImGui::PushID("guide_link");
  const theme::Response r = theme::icon_text(gui::Icon::Book, "Docs", size, theme::ACCENT);
  ImGui::PopID();
  gui::tip("Open this card's guide");
  if (r.clicked) gui::platform().open_url(std::string(ui::kGuideBase) + std::string(*page));
  return r.clicked;
}

CardAction device_card(std::string_view key, const CardContext& context, ui::settings::ActorFormEntry* entry,
                       PictureSlot* slot) {
  CardAction action = CardAction::NoAction;
  const ui::CardEntry* row = context.status ? &*context.status : nullptr;
  const std::string title = ui::card_title(entry, row, key);
  const std::optional<std::string> label = ui::shown_type_label(entry, title);
  const ui::CardFlags flags = ui::card_flags(key, entry != nullptr, context.remote);
  const bool disabled = row != nullptr && row->turned_off;
  const bool connected = row != nullptr && row->last_status == records::ActorStatus::Connected;
  const ImU32 accent = theme::rgb(ui::status_colour(row, context.now_ms));
  const bool edited = entry != nullptr && entry->edited();
  const bool phone = narrow();

  ImGui::PushID(key.data(), key.data() + key.size());
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 max(min.x + width, min.y + context.height);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, theme::PANEL, 10);
  list->AddRect(min, max, theme::BORDER, 10, 0, 1);
  list->AddRectFilled(ImVec2(min.x + 6, min.y + 12), ImVec2(min.x + 9, std::max(min.y + 12, max.y - 12)), accent, 2);

  ImGui::SetCursorScreenPos(ImVec2(min.x + 18, min.y + 12));
  const ImVec2 content(std::max(0.0f, width - 32), std::max(0.0f, context.height - 26));
  constexpr ImGuiWindowFlags kBare = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                     ImGuiWindowFlags_NoScrollWithMouse;
  if (ImGui::BeginChild("##card", content, false, kBare)) {
    std::optional<HeaderTag> tag;
    if (label) tag = HeaderTag{*label, true};
    std::optional<std::string_view> hover;
    if (entry != nullptr && !ui::type_tooltip(*entry).empty()) hover = ui::type_tooltip(*entry);
    const bool flipped = card_header_with(key, title, tag, hover, context.header_switch, [&] {
      // From the right: Save and Cancel, or the action icons; then the
      // state badge. The two sets take the room of the wider one, so that
      // neither the badge nor, on a phone, the rows under the header move
      // when an edit brings Save and Cancel.
      const std::string k(key);
      const bool usable = context.editable && !context.pending && !disabled;
      const float save_width = save_cancel_size().x;
      float& icons_width = state().page_trail["settings_card_icons" + k];
      // Room left of a set `width` wide, so that it takes `room`.
      const auto pad_to = [](float width, float room) {
        if (room - width < 0.5f) return;
        ImGui::Dummy(ImVec2(room - width, 1));
        ImGui::SameLine(0, 0);
      };
      std::vector<std::function<void()>> controls;
      if (edited) {
        controls.emplace_back([&] {
          ImGui::BeginGroup();
          pad_to(save_width, icons_width);
          if (auto pick = save_cancel(context.valid, context.saving)) {
            action = *pick == SaveAction::Save ? CardAction::Save : CardAction::Cancel;
          }
          ImGui::EndGroup();
        });
      } else {
        std::vector<std::function<void()>> icons;
        if (flags.removable) {
          icons.emplace_back([&] {
            if (header_icon(gui::Icon::Trash, "Remove", "remove:" + k, context.editable)) action = CardAction::RemoveCard;
          });
        }
        if (flags.reconnectable) {
          icons.emplace_back([&] {
            if (header_icon(gui::Icon::Refresh, "Reconnect", "reconnect:" + k, usable)) action = CardAction::Reconnect;
          });
        }
        if (flags.forget_pairing) {
          icons.emplace_back([&] {
            if (header_icon(gui::Icon::Disconnect, "Forget pairing", "forget_pairing:" + k, usable)) {
              action = CardAction::ForgetPairing;
            }
          });
        }
        if (flags.find_mat) {
          icons.emplace_back([&] {
            if (header_icon(gui::Icon::Search, "Find mat", "find_mat:" + k, connected)) action = CardAction::FindMat;
          });
        }
        controls.emplace_back([&, icons = std::move(icons)] {
          ImGui::BeginGroup();
          pad_to(icons_width, save_width);
          if (icons.empty()) {
            icons_width = 0;
          } else {
            const float left = ImGui::GetCursorScreenPos().x;
            controls_from_right(icons);
            icons_width = ImGui::GetItemRectMax().x - left;
          }
          ImGui::EndGroup();
        });
      }
      if (row != nullptr) {
        // The state badge on the middle of the icons' squares, the row's
        // height (in a group, so that the icons after it keep the row's top).
        controls.emplace_back([&] {
          const std::string_view text = ui::badge_text(*row);
          const float side = theme::icon_side(header_icon_size(), true);
          ImGui::BeginGroup();
          ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (side - theme::badge_size(text).y) / 2));
          theme::badge(text, accent);
          ImGui::EndGroup();
        });
      }
      controls_from_right(controls);
    });
    if (flipped && context.header_switch) {
      action = context.header_switch->on ? CardAction::SwitchOff : CardAction::SwitchOn;
    }
    if (entry != nullptr) lock_hint(edited);
    if (context.save_error) save_error_line(*context.save_error);
    ImGui::Dummy(ImVec2(0, 8));

    const ImVec2 body_min = ImGui::GetCursorScreenPos();
    const ImVec2 body = ImGui::GetContentRegionAvail();
    const std::string scroll_id = "devices_card_body" + std::string(key);
    // The card's telemetry rows, or its state's mark in `mark_height`
    // (the room left, by default).
    const auto telemetry = [&](float mark_height) {
      if (row == nullptr) return;
      if (ui::monitor::has_telemetry(row->row) || has_picture(slot)) {
        monitor::telemetry_body(key, row->row);
      } else if (mark_height > 0) {
        if (ImGui::BeginChild("##mark", ImVec2(0, mark_height), false, kBare)) {
          monitor::no_telemetry(key, row->row, accent);
        }
        ImGui::EndChild();
      } else {
        monitor::no_telemetry(key, row->row, accent);
      }
    };
    // A camera's live picture, in `room` at the cursor.
    const auto live_picture = [&](ImVec2 room) {
      if (slot == nullptr) return;
      slot->visible = false;
      if (!connected || room.x <= 0 || room.y <= 0) return;
      const ImVec2 at = ImGui::GetCursorScreenPos();
      slot->visible = ImGui::IsRectVisible(at, at + room);
      if (slot->visible && has_picture(slot) && slot->app != nullptr) {
        cameras::card_picture(*slot->app, key, *slot->view, context.picture_rotation_deg);
      } else if (slot->visible) {
        gui::platform().repaint_after(std::chrono::milliseconds(100));
      }
    };

    // The card's fields, with ids of their own whatever regions the layout
    // draws them in: a field being edited stays edited when a turn of the
    // phone changes the layout.
    const auto fields = [&] {
      ImGui::PushOverrideID(ImHashStr(key.data(), key.size(), ImHashStr("##card_fields")));
      if (card_fields(context.editable, *entry, context.monitor_names, context.camera_devices)) {
        action = CardAction::RefreshCameras;
      }
      ImGui::PopID();
    };

    if (phone && entry != nullptr) {
      // The phone's page: the telemetry, the live picture and the settings
      // one under the other, in one region that scrolls.
      if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
        caption("Telemetry");
        telemetry(kPhoneMarkHeight);
        if (slot != nullptr && connected) {
          ImGui::Dummy(ImVec2(0, 8));
          const float width = ImGui::GetContentRegionAvail().x;
          const ImVec2 room(width, std::floor(width * slot->app->camera_aspect(key)));
          if (ImGui::BeginChild("##picture", room, false, kBare)) live_picture(room);
          ImGui::EndChild();
        } else if (slot != nullptr) {
          slot->visible = false;
        }
        ImGui::Dummy(ImVec2(0, 12));
        caption("Settings");
        fields();
      }
      ImGui::EndChild();
    } else {
      float telemetry_w = body.x;
      if (entry != nullptr) telemetry_w = std::max(0.0f, std::floor((body.x - 24) * 0.38f));
      if (ImGui::BeginChild("page_telemetry", ImVec2(telemetry_w, std::max(1.0f, body.y)), false, kBare)) {
        if (entry != nullptr) caption("Telemetry");
        const float scroll_h = std::min(ImGui::GetContentRegionAvail().y, 240.0f);
        if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, std::max(1.0f, scroll_h)), false,
                              ImGuiWindowFlags_NoBackground)) {
          telemetry(0);
        }
        ImGui::EndChild();
        if (slot != nullptr) {
          ImGui::Dummy(ImVec2(0, 8));
          live_picture(ImGui::GetContentRegionAvail());
        }
      }
      ImGui::EndChild();

      if (entry != nullptr) {
        ImGui::SetCursorScreenPos(ImVec2(body_min.x + telemetry_w + 24, body_min.y));
        if (ImGui::BeginChild("page_settings", ImVec2(0, 0), false, kBare)) {
          caption("Settings");
          if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) fields();
          ImGui::EndChild();
        }
        ImGui::EndChild();
      }
    }
  }
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy(ImVec2(width, context.height));
  ImGui::PopID();
  return action;
}

}  // namespace brivane::dashboard::settings
