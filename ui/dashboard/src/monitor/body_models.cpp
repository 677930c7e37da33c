/*
 * Draws the pages about the body tracking models: the question before a download, its progress and
 * its failure. content picks the page from the app's state and passes the matching records on;
 * each page lays out its texts from top to bottom, ends in a right-aligned button row and returns
 * the action clicked, if any. Nothing here changes the app, so the caller has to carry the action
 * out.
 */
#include "brivane/dashboard/monitor/body_models.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>

#include <imgui_internal.h>

#include "brivane/dashboard/monitor/widgets.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frame.hpp"

namespace brivane::dashboard::body_models {
namespace {

namespace theme = gui::theme;
namespace texts = ui::body_models;
using ui::frame::ModelPage;

constexpr float kBarHeight = 8;

// Works out a button's width before it is drawn, as text plus padding on both sides, because
// right_row needs the total to find its starting point.
float button_width(const theme::Button& b) {
  return gui::fonts::text_size(gui::fonts::Family::Proportional, b.font, b.text).x +
         2 * ImGui::GetStyle().FramePadding.x;
}

// A row at the right end of the space, laid out from the right: the
// primary button (if any) rightmost, the plain one left of it.
struct RowClicks {
  bool primary = false;
  bool plain = false;
};
RowClicks right_row(std::optional<std::string_view> primary, std::string_view plain) {
  const theme::Button plain_b = theme::plain_button(plain);
  std::optional<theme::Button> primary_b;
  float w = button_width(plain_b);
  if (primary) {
    primary_b = theme::primary_button(*primary, 15);
    w += ImGui::GetStyle().ItemSpacing.x + button_width(*primary_b);
  }
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 400 free, buttons of 70 and 100 and a spacing of 8, the row is 178 wide and starts 222
  // further right. When the row is wider than the space, the shift is 0 and it starts at the left.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(avail - w, 0.0f));
  RowClicks out;
  // ImGui places items from left to right, so the plain button is drawn first although the primary
  // one defines the right end.
  out.plain = theme::show(plain_b).clicked;
  if (primary_b) {
    ImGui::SameLine();
    out.primary = theme::show(*primary_b).clicked;
  }
  return out;
}

}  // namespace

void title(std::string_view text) {
  theme::label(theme::RichText{std::string(text), 17, theme::TEXT});
  monitor::space(10);
}

void text(std::string_view text, ImU32 colour) { theme::wrapped_label(text, 14, colour); }

// Draws one download as a row of label and amounts with a bar below. The bar's id is built from
// the label, so labels shown together need to differ.
void bar(std::string_view label, std::uint64_t done, std::uint64_t total) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  monitor::download_row(label, done, total);
  const std::string id = "##bar_" + std::string(label);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  theme::Placed p = theme::place(id, ImVec2(width, kBarHeight), false);
  if (p.visible) {
    ImDrawList* list = window->DrawList;
    // Half the height, which makes the ends of the bar full half circles.
    constexpr float kRadius = kBarHeight / 2;
    list->AddRectFilled(p.r.min, p.r.max, theme::EXTREME_BG, kRadius);
    const float share = texts::filled({std::string(label), done, total});
    // Nothing is filled at a share of 0. Otherwise the fill is that part of the width: 0.25 of a
    // bar 200 wide fills 50.
    if (share > 0) {
      list->AddRectFilled(p.r.min, ImVec2(p.r.min.x + width * share, p.r.max.y), theme::ACCENT, kRadius);
    }
  }
  theme::finish(p.r, id, false);
  monitor::space(8);
}

// Returns an action only in the frame of a click. Without a source the single button reads Close,
// yet it yields the same Cancel as the button beside Download.
std::optional<Action> ask(const records::BodyTrackingModels& models) {
  const texts::AskTexts t = texts::ask_texts(models);
  title(t.downloadable ? texts::kAskTitle : texts::kNoSourceTitle);
  text(t.intro, theme::TEXT);
  monitor::space(6);
  for (const std::string& line : t.files) text(line, theme::TEXT);
  monitor::space(6);
  text(t.kept, theme::TEXT_DIM);
  if (t.downloadable) text(texts::kAfterDownload, theme::TEXT_DIM);
  monitor::space(18);
  // Without an address a download cannot start: only the way out.
  if (!t.downloadable) return right_row(std::nullopt, "Close").plain ? std::optional(Action::Cancel) : std::nullopt;
  const RowClicks clicks = right_row("Download", "Cancel");
  if (clicks.primary) return Action::Download;
  if (clicks.plain) return Action::Cancel;
  return std::nullopt;
}

// Offers Retry as the primary button and turning the feature off as the plain one; no click means
// no action.
std::optional<Action> failed(const records::BodyTrackingModels& models) {
  title(texts::kFailedTitle);
  text(texts::failure_reason(models), theme::TEXT);
  monitor::space(6);
  text(texts::kFirewall, theme::TEXT_DIM);
  monitor::space(18);
  const RowClicks clicks = right_row("Retry", "Turn off");
  if (clicks.primary) return Action::Retry;
  if (clicks.plain) return Action::TurnOff;
  return std::nullopt;
}

std::optional<Action> progress(const records::BodyTrackingModels& models) {
  const texts::Progress shown = texts::progress(models);
  title(texts::kProgressTitle);
  for (const auto& row : shown.rows) bar(row.label, row.done, row.total);
  // The overall bar and the source line are optional and are left out when the progress record has
  // none.
  if (shown.overall) bar(shown.overall->label, shown.overall->done, shown.overall->total);
  if (shown.source) text("From " + *shown.source, theme::TEXT_DIM);
  monitor::space(14);
  const bool cancel = right_row(std::nullopt, "Cancel").plain;
  // ImGui redraws on demand here, so the page asks for another frame in 250 ms; the amounts then
  // move on without any input. The request is made before the click is returned.
  gui::platform().repaint_after(std::chrono::milliseconds(250));
  if (cancel) return Action::CancelDownload;
  return std::nullopt;
}

std::optional<Action> content(const ui::BrivaneApp& app) {
  // The page and the variant held in app.models have to agree: std::get throws if Asking comes
  // without ModelsAsking, or Progress or Failed without ModelsDownloading. Checking and Hidden
  // draw nothing.
  switch (ui::frame::model_page(app)) {
    case ModelPage::Asking:
      return ask(std::get<ui::ModelsAsking>(app.models).models);
    case ModelPage::Progress:
      return progress(std::get<ui::ModelsDownloading>(app.models).models);
    case ModelPage::Failed:
      return failed(std::get<ui::ModelsDownloading>(app.models).models);
    case ModelPage::Checking:
    case ModelPage::Hidden:
      break;
  }
  return std::nullopt;
}

}  // namespace brivane::dashboard::body_models
