// The golfer card of the settings pages: the selected golfer's name,
// gender, hand, height, linked game profiles and bag, with the card's
// remove, Save and Cancel controls.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "brivane/dashboard/settings/general_cards.hpp"
#include "brivane/dashboard/settings/header.hpp"
#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/settings/fields.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/settings/golfers.hpp"
#include "edits.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;
namespace us = ui::settings;
using config::Club;

// Draws one golfer's card from a GolfersForm kept in the app, so edits last from frame to frame
// until Save or Cancel is clicked. golfer_fields writes typed and picked values straight into the
// selected form and sets its list's edited flag; golfer_buttons reads that flag to choose between
// Save and Cancel and save_cancel_room. Clicks that link, unlink, remove or cancel are noted while
// drawing and carried out after it. bag_row counts up to this number and casts each index back to
// Club, so the enumerators must run from 0 without gaps, with Putter last.
constexpr int kClubCount = static_cast<int>(Club::Putter) + 1;

// The label column's indent, for a further line of a row.
float row_indent() { return std::round((label_width() + ImGui::GetStyle().ItemSpacing.x) * 32) / 32; }

// The bag: one toggle per club, wrapping; true on a change.
bool bag_row(us::GolferForm& golfer) {
  field_label("Bag:");
  gui::tip("The clubs the header's club picker offers for this golfer");
  bool changed = false;
  const float left = ImGui::GetCursorPosX();
  // Both edges are taken before the first button, because the cursor moves with each one while
  // every line has to start and wrap at the same place.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  for (int i = 0; i < kClubCount; ++i) {
    const Club club = static_cast<Club>(i);
    const std::string code = skelder::types::to_string(club);
    const bool in_bag = std::ranges::find(golfer.record.bag, club) != golfer.record.bag.end();
    theme::Button b = theme::plain_button(code + "##bag");
    b.font = 12;
    if (in_bag) {
      b.fill = theme::ACCENT;
      b.text_colour = theme::ON_ACCENT;
    }
    if (i > 0) {
      // The wrap is decided before the button is drawn, so its width is worked out here with the
      // same font size, 12, as b.font; the two must change together. With `right` at 300 and a
      // width of 40, a button starting at 250 ends at 290 and stays, while one starting at 270
      // would end at 310 and goes to a new line.
      const float w = gui::fonts::text_size(gui::fonts::Family::Proportional, 12, code).x +
                      2 * ImGui::GetStyle().FramePadding.x;
      // Comes first so that the cursor shows where this button would start on the current line.
      ImGui::SameLine();
      if (ImGui::GetCursorPosX() + w > right) {
        ImGui::NewLine();
        ImGui::SetCursorPosX(left);
      }
    }
    if (theme::show(b).clicked) {
      golfer.toggle_club(club);
      changed = true;
    }
  }
  ImGui::EndGroup();
  return changed;
}

}  // namespace

void golfer_fields(ui::BrivaneApp& app) {
  us::GolfersForm& golfers = app.form.golfers;
  // A one-time request: it is cleared even when no golfer is selected, so later frames leave the
  // scroll position alone.
  if (golfers.scroll_to_selected) {
    golfers.scroll_to_selected = false;
    ImGui::SetScrollHereY(0);
  }
  us::GolferForm* golfer = golfers.selected_form();
  if (golfer == nullptr) return;
  config::GolferRecord& record = golfer->record;
  bool changed = false;
  const float w = field_widths().value;

  field_label("Name:");
  changed |= text_box("golfer_name", record.name, w - 8, gui::TextKind::Words);

  field_label("Gender:");
  gui::tip("Men's or women's tour averages");
  const std::array<std::string, 2> sexes{"Male", "Female"};
  if (auto pick = segments(sexes, record.sex == config::Sex::Female ? 1 : 0)) {
    const config::Sex sex = *pick == 1 ? config::Sex::Female : config::Sex::Male;
    // Picking the segment that is already on does not count as an edit.
    changed |= record.sex != sex;
    record.sex = sex;
  }

  field_label("Hand:");
  const std::array<std::string, 2> hands{"Right-handed", "Left-handed"};
  if (auto pick = segments(hands, record.handed == config::Handedness::Left ? 1 : 0)) {
    const config::Handedness hand = *pick == 1 ? config::Handedness::Left : config::Handedness::Right;
    changed |= record.handed != hand;
    record.handed = hand;
  }

  field_label("Height:");
  gui::tip("With the height, swing measurements that are distances are shown in inches or centimeters.");
  // The text is edited in the form, not in the record, so an unacceptable height can stay in the
  // box while its error is shown.
  changed |= text_box("golfer_height", golfer->height.text, w - 8, gui::TextKind::Decimal);
  unit_after(golfer->height.inches ? "in" : "cm");
  if (auto error = us::height_error(golfer->height)) field_error(*error);

  // Linked profiles: the golfer's identifiers that are not its own ids.
  std::vector<std::string> linked;
  // Identifiers such as [own id, A, B, A] give the rows A and B, in the order they first appear.
  for (const auto& id : record.identifiers) {
    if (!config::rules::is_own_golfer_id(id) && std::ranges::find(linked, id) == linked.end()) linked.push_back(id);
  }
  std::optional<std::string> unlink;
  for (std::size_t i = 0; i < linked.size(); ++i) {
    if (i == 0) {
      field_label("Linked Profiles:");
    } else {
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + row_indent());
    }
    const std::string name = ui::golfer_name(app.saved(), app.states, app.golfer_names, linked[i]);
    ImGui::AlignTextToFramePadding();
    theme::label(theme::RichText{us::game_id_label(linked[i], name), 15, theme::TEXT});
    ImGui::SameLine();
    // The buttons share one caption, so the identifier after ## keeps their ImGui ids apart.
    theme::Button remove = theme::plain_button("Remove##" + linked[i]);
    remove.font = 11;
    if (theme::show(remove).clicked) unlink = linked[i];
  }
  // The picker's row carries the caption only when no profile row above it already does.
  if (linked.empty()) {
    field_label("Linked Profiles:");
  } else {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + row_indent());
  }
  const std::vector<us::GameProfile> profiles = us::with_seen(us::game_profiles(app.states), app.golfer_list);
  const std::vector<us::GameProfile> open = golfers.linkable(profiles);
  std::optional<std::string> link;
  ImGui::BeginDisabled(open.empty());
  std::vector<std::string> labels;
  for (const auto& p : open) labels.push_back(p.label());
  // These views point into `labels`, which must be complete by now and outlive the drop-down.
  std::vector<std::string_view> items(labels.begin(), labels.end());
  // As wide as its text needs, at least 0.6 of the row.
  constexpr std::string_view kAdd = "Add a game profile";
  const float needed = ImGui::CalcTextSize(kAdd.data(), kAdd.data() + kAdd.size()).x + ImGui::GetFrameHeight() +
                       2 * ImGui::GetStyle().FramePadding.x + 2;
  // std::clamp needs a lower bound that is not above the upper one. With w = 200 the range is 120
  // to 200, so 90 becomes 120 and 150 stays. With w = -10 the lower bound is -6, above w, and
  // std::max lifts the upper bound to -6 as well.
  if (auto pick = drop_down("golfer_link_pick", kAdd, std::clamp(needed, 0.6f * w, std::max(w, 0.6f * w)), items,
                            std::nullopt)) {
    link = open[*pick].id;
  }
  ImGui::EndDisabled();
  // The picker is disabled in both cases; the tip tells no known profile from none left to link.
  if (profiles.empty()) {
    gui::tip("No game players yet: start a round in the game");
  } else if (open.empty()) {
    gui::tip("Every game profile is linked");
  }

  changed |= bag_row(*golfer);

  // Left until the end because `record` and the lists above are read from the form that these
  // calls change.
  if (unlink) golfers.unlink(*unlink);
  if (link) golfers.link(*link);
  if (changed) golfers.edited = true;
}

// Returns whether edits were pending when drawing began, so a click on Cancel or the remove icon
// in this frame does not alter the answer.
bool golfer_buttons(ui::BrivaneApp& app) {
  ui::SettingsForm& form = app.form;
  us::GolfersForm& golfers = form.golfers;
  // From the right: the remove icon, then Save and Cancel.
  const bool shown = golfers.edited;
  bool remove = false;
  std::optional<SaveAction> action;
  // The callbacks capture locals by reference, which holds because controls_from_right runs them
  // before this function returns. It runs them from last to first, so the remove icon, added
  // first, ends up rightmost.
  std::vector<std::function<void()>> controls;
  if (!golfers.forms.empty()) {
    controls.emplace_back(
        [&] { remove = header_icon(gui::Icon::Trash, "Remove", "golfer_remove", !form.saving()); });
  }
  if (shown) {
    controls.emplace_back([&] { action = save_cancel(golfers.to_records().has_value(), form.saving()); });
  } else {
    controls.emplace_back(save_cancel_room);
  }
  controls_from_right(controls);
  // Acted on after the callbacks have run, since removing or cancelling changes the forms they
  // read.
  if (remove) golfers.remove_selected();
  if (action == SaveAction::Save) {
    ui::post_save(app, ui::SaveTarget::golfers());
  } else if (action == SaveAction::Cancel) {
    form.cancel_golfers();
  }
  return shown;
}

}  // namespace brivane::dashboard::settings
