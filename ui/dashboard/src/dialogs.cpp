/*
 * Draws two modal dialogs and a free-standing document window, each from the app's state on every
 * frame. That state decides what is up: begin_modal opens a popup while its condition holds and
 * closes it once it does not, so ImGui's popup stack follows the app. A dialog styles itself with
 * DialogFrame, draws its contents, then hands a button press or a dismissal to the ui::frame
 * answer functions before it closes. The window instead clears its own flag in the app when the
 * user closes it.
 */
#include "brivane/dashboard/dialogs.hpp"

#include <algorithm>
#include <cstdio>
#include <expected>
#include <string>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/frame/page_frame.hpp"
#include "brivane/dashboard/monitor/body_models.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/small_widgets.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frame.hpp"
#include "brivane/ui/markdown.hpp"
#include "brivane/ui/settings/cards.hpp"

namespace brivane::dashboard {

namespace {

namespace theme = gui::theme;
using ui::frame::ModelPage;

constexpr char kRemovalId[] = "##removal";
constexpr char kModelsId[] = "##models";

// The dialogs' frame: #151D2A, a 1 px #283447 stroke, margin 20, radius 10.
class DialogFrame {
 public:
  // Must exist before begin_modal, because ImGui reads these colours and sizes when the popup
  // window begins. As a local it also undoes them on an early return.
  DialogFrame() {
    ImGui::PushStyleColor(ImGuiCol_PopupBg, theme::PANEL);
    ImGui::PushStyleColor(ImGuiCol_Border, theme::BORDER);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  }
  ~DialogFrame() {
    // The counts must match the pushes above, three variables and two colours; another push needs
    // its count raised here.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
  }
  // A copy would pop the same styles a second time.
  DialogFrame(const DialogFrame&) = delete;
  DialogFrame& operator=(const DialogFrame&) = delete;
};


// Opens the modal `id` while `wanted` and begins it centred on the display;
// true while its contents are to be drawn (then EndPopup follows).
bool begin_modal(const char* id, bool wanted) {
  if (!wanted) {
    // The condition can end without a click in the dialog, so a popup still on the stack is taken
    // down here.
    close_if_open(id);
    return false;
  }
  // Opened once and not on each frame, since opening again would restart the popup.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiIO& io = ImGui::GetIO();
  // The pivot of 0.5 puts the window's middle on the display's middle. It is set on each frame
  // because the size follows the contents and the display may change.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  return ImGui::BeginPopupModal(id, nullptr, kFlags);
}

// Inside a modal: a press outside it, or escape.
bool dismissed() {
  // Repeat is off, so holding escape down counts as one press.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return true;
  if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  // WasActive is false on the dialog's first frame, so the click that opened it cannot also
  // dismiss it.
  return window->WasActive && !window->Rect().Contains(ImGui::GetIO().MousePos);
}

// The removal dialog's header, wrapped at the dialogs' width (a name may
// be long); the dialog's button row follows it.
void removal_header(std::string_view name) {
  const std::string title = ui::settings::removal_title(name);
  const float room = dialog_width(ImGui::GetIO().DisplaySize.x);
  theme::wrapped_label(title, 17, theme::TEXT,
                       std::min(room, gui::fonts::text_size(gui::fonts::Family::Proportional, 17, title).x + 1));
  ImGui::Dummy(ImVec2(0, 18));
}

}  // namespace

// Leaves 8 points to the display's edge and 20 of padding on both sides, the padding DialogFrame
// pushes. A display 300 wide gives 300 - 56 = 244 before the upper limit applies; one 40 wide
// would give -16 and is raised to 1.
float dialog_width(float display_width) { return std::clamp(display_width - 2 * (8 + 20), 1.0f, kDialogWidth); }

void removal_dialog(ui::BrivaneApp& app) {
  DialogFrame frame;
  // Returning here also guards the next line, which reads pending_removal without a further test.
  if (!begin_modal(kRemovalId, app.pending_removal.has_value())) return;
  removal_header(app.pending_removal->name);
  const auto pair = gui::small::remove_entry_buttons(app.form.saving());
  // Dismissal is considered only when neither button was pressed, so one click yields one answer.
  const bool dismiss = !pair.first && !pair.second && dismissed();
  if (pair.first || pair.second || dismiss) {
    // Only the first button confirms; the second button, escape and an outside click all answer
    // false.
    ui::frame::answer_removal(app, pair.first);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void model_dialog(ui::BrivaneApp& app) {
  DialogFrame frame;
  // Only the asking, progress and failure views: while the model list is
  // being checked nothing is shown, and the page stays usable.
  const ModelPage page = ui::frame::model_page(app);
  const bool shown = page != ModelPage::Hidden && page != ModelPage::Checking;
  // Set only when the dialog will begin: the size applies to the next window begun, and would
  // otherwise land on an unrelated one. A height of 0 leaves the height to the contents.
  if (shown) ImGui::SetNextWindowContentSize(ImVec2(dialog_width(ImGui::GetIO().DisplaySize.x), 0));
  if (!begin_modal(kModelsId, shown)) return;
  const std::optional<body_models::Action> action = body_models::content(app);
  const bool dismiss = !action && dismissed();
  // Called on each frame the dialog is drawn, also with no action and no dismissal.
  ui::frame::answer_models(app, action, dismiss);
  // The page is asked for again because the answer may have changed it. If it moved to Checking
  // instead, begin_modal closes the popup on the next frame.
  if (ui::frame::model_page(app) == ModelPage::Hidden) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void api_docs_window(ui::BrivaneApp& app) {
  if (!app.api_docs_open) return;
  // Read once: the document is constant.
  static const std::expected<ui::markdown::Document, ui::markdown::ParseError> doc =
      ui::markdown::parse(api_document());
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Size and place apply on first use only, so the user's own moving and resizing holds
  // afterwards.
  ImGui::SetNextWindowSize(ImVec2(display.x * 0.9f, display.y * 0.9f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  bool open = true;
  // Its code lines scroll sideways where they are wider than the window.
  if (ImGui::Begin("API Documentation", &open,
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_HorizontalScrollbar)) {
    if (doc) {
      frame::markdown_view(*doc);
    } else {
      // Unreadable as markdown: the text as it stands.
      theme::label(theme::RichText{doc.error().message, 13, theme::DANGER});
      theme::wrapped_label(api_document(), 15, theme::TEXT);
    }
  }
  // End is due whether or not Begin returned true, unlike EndPopup, which follows only a
  // successful begin.
  ImGui::End();
  if (!open) app.api_docs_open = false;
}

// Returns a string literal, valid for the whole run. The lines indented by four spaces are
// markdown code blocks, so their indentation matters.
const char* api_document() {
  return R"(# Brivane web API

The hub serves its REST API under `/api` and two live sockets. Bodies are **JSON**.

## Status and shots

    GET  /api/status
    GET  /api/shots
    POST /api/shots/clear
    POST /api/shots/grouping
    GET  /api/shots/export?format=jsonl|csv&units=imperial|metric
    GET  /api/shots/{shot_id}/video
    GET  /api/blocks
    POST /api/select
    POST /api/auto-chip

## Settings

    GET  /api/settings
    POST /api/settings?scope=SCOPE

## Cards

    POST /api/actors/{id}/reconnect
    POST /api/actors/{id}/forget-pairing
    POST /api/find-mat

## Cameras

    GET  /api/cameras
    GET  /api/cameras/{actor}/live
    GET  /api/cameras/{actor}/still

## Live sockets

- `/skp`: the bus protocol, for outside programs
- `/api/ws`: the dashboard's socket
)";
}

// Looks through the whole stack, as the popup may have others above it; closing to its level takes
// those down too. The id is hashed with the current window's id stack, so call it from the same
// place that opened the popup.
void close_if_open(const char* id) {
  ImGuiContext& g = *GImGui;
  const ImGuiID popup = ImGui::GetID(id);
  for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
    if (g.OpenPopupStack[level].PopupId == popup) {
      ImGui::ClosePopupToLevel(level, true);
      return;
    }
  }
}

}  // namespace brivane::dashboard
