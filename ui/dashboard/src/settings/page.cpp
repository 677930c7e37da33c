// The page of the selected settings entry: a general or golfer card, a
// device card of the settings with its actions, or a read-only card of
// another program on the bus; a spinner below while a save is in flight.

#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/config/camera.hpp"
#include "brivane/config/root.hpp"
#include "brivane/dashboard/settings/general_cards.hpp"
#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/status.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/settings/entry.hpp"

namespace brivane::dashboard::settings {

// The read-only card of another program (remote_cards.cpp).
void remote_card_page(ui::BrivaneApp& app, const ui::RemoteCard& remote, float height);

namespace {

namespace theme = gui::theme;
using Kind = ui::SettingsItem::Kind;

constexpr ImU32 kPageAccent = theme::rgb(0x9EC4FF);

struct GeneralPage {
  std::string key;
  std::string title;
  std::optional<HeaderTag> tag;
  std::optional<std::string> help;
};

// Picks the card's identity from the item's kind. Golfer items reach the code after the switch and
// share the key "golfers", so switching golfers keeps one key while the title changes.
GeneralPage general_page(const ui::BrivaneApp& app, const ui::SettingsItem& item) {
  switch (item.kind) {
    case Kind::Global: return {"global", "Global", std::nullopt, std::nullopt};
    case Kind::Simulation:
      return {"simulation", "Simulation", std::nullopt,
              "When a launch monitor doesn't report carry, apex, flight time, descent, offline, roll or total, "
              "brivane simulates them from the measured launch. Simulated values are tagged SIM on the Cards view "
              "and shown in italics in the Table. Never sent to GSPro, which simulates the flight itself."};
    case Kind::Replay:
      return {"replay", "Replay", std::nullopt,
              "The cameras record a clip around every shot: from the pre-roll before the estimated impact to the "
              "post-roll after the launch monitor reports the shot. The newest clips are kept on disk; older ones "
              "are deleted, and Clear history deletes them all."};
    case Kind::BodyTracking: return {"body_tracking", "Body tracking", HeaderTag{"alpha", false}, std::nullopt};
    default: break;
  }
  const auto& forms = app.form.golfers.forms;
  // An index past the end of the list, such as 0 with no golfers, gets the plain title "Golfers"
  // and reads no form.
  const std::string title =
      item.golfer < forms.size() ? ui::golfer_label(forms[item.golfer].record.name, item.golfer) : "Golfers";
  return {"golfers", title, std::nullopt, std::nullopt};
}

// The general and golfer cards: their header with its trailing controls,
// the lock hint and save error under it, and their rows.
void general_card(ui::BrivaneApp& app, const ui::SettingsItem& item, float height, bool editable) {
  const GeneralPage page = general_page(app, item);
  // The golfer helpers below receive only the app and no index, so the selection has to be stored
  // before the card is drawn. An index out of range leaves the old selection.
  if (item.kind == Kind::Golfer && item.golfer < app.form.golfers.forms.size()) app.form.golfers.selected = item.golfer;
  // Stays empty for a golfer item; below, that emptiness chooses the golfer buttons, the golfer
  // save target and the golfer fields.
  std::optional<GeneralCard> card;
  switch (item.kind) {
    case Kind::Global: card = GeneralCard::Global; break;
    case Kind::Simulation: card = GeneralCard::Simulation; break;
    case Kind::Replay: card = GeneralCard::Replay; break;
    case Kind::BodyTracking: card = GeneralCard::BodyTracking; break;
    default: break;
  }
  theme::accent_card(kPageAccent, height, [&] {
    std::optional<std::string_view> hover;
    if (page.help) hover = *page.help;
    // The header draws its trailing controls through this callback and hands back a flag that
    // decides whether the lock hint is shown under it.
    const auto [buttons, switched] = card_header_with(page.key, page.title, page.tag, hover, std::nullopt, [&] {
      return card ? general_trailing(app, *card) : golfer_buttons(app);
    });
    (void)switched;
    lock_hint(buttons);
    // The line of the last save of this page's settings, when it failed.
    const auto target = card ? ui::SaveTarget::Kind::Global : ui::SaveTarget::Kind::Golfers;
    // One failure is stored for the whole form, so its target kind is compared first; a failed
    // golfer save doesn't appear on the Replay card, for example.
    if (const auto& failure = app.form.save_failure; failure && failure->target.kind == target) {
      save_error_line(ui::failure_text(failure->message, {}, app.form));
    }
    // The page key is part of the child's id, so ImGui keeps a separate scroll position for the
    // Global and the Replay body, for example.
    const std::string id = "devices_card_body" + page.key;
    if (ImGui::BeginChild(id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
      // The body starts with a gap of 6; the Body tracking card's, instead,
      // with its items a point closer.
      const bool closer = item.kind == Kind::BodyTracking;
      if (closer) {
        // Taking 1 off the vertical item spacing needs a matching pop after the rows, which the
        // same flag guards.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImGui::GetStyle().ItemSpacing - ImVec2(0, 1));
      } else {
        ImGui::Dummy(ImVec2(0, 6));
      }
      form_rows([&] {
        // Wraps the rows only; the header controls above are drawn outside this block and aren't
        // greyed by it.
        ImGui::BeginDisabled(!editable);
        if (card) {
          general_fields(app, *card);
        } else {
          golfer_fields(app);
        }
        ImGui::EndDisabled();
      });
      if (closer) ImGui::PopStyleVar();
    }
    // ImGui wants EndChild after BeginChild whatever that returned, so this stands outside the if.
    ImGui::EndChild();
  });
}

// Returns a pointer into the caller's vector, valid only while that vector is left unchanged, or
// null when no card has the key.
const ui::OrderedCard* find_card(const std::vector<ui::OrderedCard>& order, std::string_view key) {
  const auto it = std::ranges::find(order, key, &ui::OrderedCard::key);
  return it == order.end() ? nullptr : &*it;
}

// The card's actor id as the dashboard knows it.
std::optional<std::string> actor_of(const ui::BrivaneApp& app, std::string_view key) {
  // The web server's card takes the hub's actor id when one is known; with an empty one it goes
  // through the same search as the other cards.
  if (ui::entry_type(key) == "webserver") {
    if (!app.hub_actor.empty()) return app.hub_actor;
  }
  // The map runs from actor to card, so finding the actor of a card means walking it; the first
  // match is returned.
  for (const auto& [actor, card] : app.actor_cards) {
    if (card == key) return actor;
  }
  return std::nullopt;
}

void device_page(ui::BrivaneApp& app, const std::string& key, float height, const ui::Conflicts& conflicts,
                 const ui::MonitorNames& monitors) {
  ui::SettingsForm& form = app.form;
  const std::optional<std::size_t> index = form.position(key);
  // Points into form.entries, so it holds only while that list isn't resized. It is null when the
  // form has no entry for the key, and the uses below check for that.
  ui::settings::ActorFormEntry* entry = index ? &form.entries[*index] : nullptr;
  const bool any_unsaved = form.unsaved();
  const bool saving = form.saving();
  const bool off = form.turned_off(key);

  CardContext c;
  const auto row = app.cards.find(key);
  const ui::CardEntry* status = row != app.cards.end() ? &row->second : nullptr;
  // The form already says off but the last status doesn't, so a disabled row is built here,
  // keeping the known name. A status that is already turned off is shown as it came.
  if (off && !(status != nullptr && status->turned_off)) {
    ui::CardEntry disabled;
    disabled.row = records::ActorStatusResponse::disabled(status != nullptr ? status->row.name : std::string());
    disabled.turned_off = true;
    c.status = disabled;
  } else if (status != nullptr) {
    c.status = *status;
  }
  std::optional<std::string> action_error;
  if (auto it = app.reconnects.errors.find(key); it != app.reconnects.errors.end()) action_error = it->second;
  std::optional<std::string> conflict;
  if (auto actor = actor_of(app, key)) {
    if (auto it = conflicts.find(*actor); it != conflicts.end()) conflict = it->second;
  }
  // An error to show goes into a copy of the status, because the entry in app.cards must not be
  // changed by drawing. Without a status, a disconnected row is made up to carry the text.
  if (action_error || conflict) {
    ui::CardEntry copy;
    if (status != nullptr) {
      copy = *status;
    } else {
      copy.row = records::ActorStatusResponse::make("", records::ActorStatus::Disconnected);
      copy.last_status = records::ActorStatus::Disconnected;
    }
    // A failed action from this card takes the place of the row's own error; the conflict is
    // handed over separately, so it isn't lost to either.
    const auto first = action_error ? action_error : copy.row.error();
    if (auto text = ui::error_row(first, conflict)) copy.row.telemetry["error"] = *text;
    c.status = copy;
  }
  c.now_ms = app.now_ms;
  c.height = height;
  c.monitor_names = monitors;
  c.camera_devices = &app.cameras;
  if (form.save_failure && form.save_failure->target.key == key) {
    c.save_error = ui::failure_text(form.save_failure->message, key, form);
  }
  // Only one thing is edited at a time. With unsaved changes on card A, A stays editable and card
  // B is locked until they are saved or cancelled; during a save both are locked.
  c.editable = !saving && (!any_unsaved || (entry != nullptr && entry->edited()));
  c.valid = entry != nullptr && ui::settings::actor_valid(*entry);
  c.saving = saving;
  c.pending = app.reconnects.pending.contains(key);
  // The web server's card gets no switch, so it can't be turned off from here.
  if (entry != nullptr && entry->kind() != "webserver") {
    HeaderSwitch sw;
    sw.on = !off;
    std::optional<records::AddressClash> clash;
    // Only asked for a card that is off, since turning it on is what could clash; the message then
    // explains the disabled switch.
    if (off) clash = form.enable_clash(key);
    if (clash) sw.disabled_reason = clash->message();
    sw.enabled = !clash && !any_unsaved && !saving;
    c.header_switch = sw;
  }
  const bool camera = ui::entry_type(key) == "camera";
  // A camera with a form entry shows its picture with the rotation now in the form, so an unsaved
  // change is visible at once. Otherwise the saved rotation counts, or 0 without one.
  if (camera && entry != nullptr && entry->device() != nullptr) {
    c.picture_rotation_deg = config::rotation_in_effect_deg(entry->device()->camera.rotation_deg);
  } else {
    c.picture_rotation_deg = form.saved_rotation(key).value_or(0);
  }

  PictureSlot slot;
  slot.app = &app;
  if (auto it = app.live_views.find(key); it != app.live_views.end()) slot.view = &it->second;

  // Draws the card and returns at most one action, handled below once drawing is over. The slot's
  // visible flag is read only after this call, and only cameras get a slot.
  const CardAction action = device_card(key, c, entry, camera ? &slot : nullptr);
  if (camera && slot.visible) app.live_asked.insert(key);

  switch (action) {
    case CardAction::NoAction: break;
    case CardAction::SwitchOff:
    case CardAction::SwitchOn:
      if (!any_unsaved && !saving) {
        // The save request is built only if the form accepts the switch; a false result here posts
        // nothing.
        if (form.begin_enable(key, action == CardAction::SwitchOn)) {
          if (auto request = form.save_request()) ui::post_request(app, *request);
        }
      }
      break;
    case CardAction::Save:
      if (entry != nullptr) ui::post_save(app, ui::SaveTarget::actor(key));
      break;
    case CardAction::Cancel:
      if (index) form.cancel_actor(*index);
      break;
    case CardAction::RemoveCard:
      // Only notes the key and name of the card to remove; the entry stays in the form at this
      // point.
      if (entry != nullptr && entry->kind() != "webserver") app.pending_removal = ui::PendingRemoval{key, entry->name()};
      break;
    case CardAction::FindMat: app.hub->post_find_mat(key); break;
    case CardAction::RefreshCameras:
      if (!app.cameras.fetching) {
        // Set before the fetch starts, so that another press while the list is on its way doesn't
        // start a second one.
        app.cameras.fetching = true;
        app.hub->fetch_cameras();
      }
      break;
    case CardAction::Reconnect:
    case CardAction::ForgetPairing:
      // A request still pending blocks both actions. Otherwise the old error is dropped and the
      // new request recorded before posting, so the card stops showing the earlier failure.
      if (!c.pending) {
        app.reconnects.errors.erase(key);
        app.reconnects.requested(key);
        if (action == CardAction::Reconnect) {
          app.hub->post_reconnect(key);
        } else {
          app.hub->post_forget_pairing(key);
        }
      }
      break;
  }
}

}  // namespace

void render_settings_page(ui::BrivaneApp& app, const ui::SettingsSections& sections,
                          const std::vector<ui::OrderedCard>& order, const std::vector<ui::RemoteCard>& remotes,
                          const ui::Conflicts& conflicts) {
  const std::optional<ui::SettingsItem> item = selected_item(app, sections);
  if (!item) return;
  const ui::SettingsForm& form = app.form;
  // Read before the card is drawn, so a save started by a button in this frame shows its lock and
  // spinner from the next frame.
  const bool saving = form.saving();
  const bool any_unsaved = form.unsaved();
  ImGui::Dummy(ImVec2(0, 4));
  // Room below the card for the gap and the spinner's row.
  const float height = std::max(0.0f, ImGui::GetContentRegionAvail().y - 12 - 24);

  if (item->kind == Kind::Card) {
    // Remote cards are looked up first, so a key found in both lists gets the read-only page. A
    // key found in neither draws no card.
    const auto remote = std::ranges::find_if(remotes, [&](const ui::RemoteCard& r) { return r.key() == item->card; });
    if (remote != remotes.end()) {
      remote_card_page(app, *remote, height);
    } else if (find_card(order, item->card) != nullptr) {
      // The form's own monitors come first and those of other programs are appended; the loop
      // moves from a temporary list, so nothing else sees the emptied items.
      ui::MonitorNames monitors = ui::routing_monitors(form.entries, form.saved());
      for (auto& m : ui::remote_monitors(remotes, app.states)) monitors.push_back(std::move(m));
      device_page(app, item->card, height, conflicts, monitors);
    }
  } else if (item->kind == Kind::Golfer) {
    const bool editable = !saving && (!any_unsaved || form.golfers.edited);
    general_card(app, *item, height, editable);
    const auto& golfers = app.form.golfers;
    // general_card set the selection to this item before drawing, so for a valid index a
    // difference now means the card's own controls changed it. The page's selection then follows,
    // or the next frame would set the old golfer again.
    if (!golfers.forms.empty() && golfers.selected != item->golfer) {
      select(app, ui::SettingsSection::Golfers, ui::SettingsItem::golfer_item(golfers.selected));
    }
  } else {
    // The general pages share one dirty flag, so an edit on Replay leaves Simulation editable too,
    // while an unsaved device card locks both.
    const bool editable = !saving && (!any_unsaved || form.general_dirty);
    general_card(app, *item, height, editable);
  }
  ImGui::Dummy(ImVec2(0, 12));
  if (saving) theme::spinner("settings-save-spinner");
}

}  // namespace brivane::dashboard::settings
