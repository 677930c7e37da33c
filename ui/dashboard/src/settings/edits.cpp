/*
 * Draws the text boxes, drop-downs and segmented controls of the settings rows with ImGui and the
 * gui helpers. The text boxes edit the caller's string in place, with grow keeping its length and
 * buffer in step with ImGui. The choice controls store nothing: they return the index picked this
 * frame, and the caller applies it.
 */
#include "edits.hpp"

#include <string>

#include <imgui.h>

#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::dashboard::settings {
namespace {

// ImGui calls this when the text's length changes. The resize may move the string's storage, so
// Buf must be pointed at it again, or ImGui would go on writing to the old buffer.
int grow(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

// The fields take the focus on a tap, so that a swipe that starts on one
// scrolls its page.
bool text_box(std::string_view id, std::string& text, float width, gui::TextKind kind) {
  // The "##" prefix makes the label an id only, with no text drawn beside the box.
  const std::string label = "##" + std::string(id);
  ImGui::SetNextItemWidth(width);
  return gui::touch_text_field(label.c_str(), [&] {
    // The size counts the terminating null, for which a string has room beyond its capacity: a
    // capacity of 15 gives a buffer of 16.
    return ImGui::InputText(label.c_str(), text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow,
                            &text);
  }, kind);
}

bool hinted_box(std::string_view id, std::string& text, float width, std::string_view hint, gui::TextKind kind) {
  const std::string label = "##" + std::string(id);
  // A string_view need not end in a null, which c_str() guarantees for ImGui.
  const std::string shown_hint(hint);
  ImGui::SetNextItemWidth(width);
  return gui::touch_text_field(label.c_str(), [&] {
    return ImGui::InputTextWithHint(label.c_str(), shown_hint.c_str(), text.data(), text.capacity() + 1,
                                    ImGuiInputTextFlags_CallbackResize, grow, &text);
  }, kind);
}

bool begin_drop_down(std::string_view id, std::string_view shown, float width) {
  return gui::theme::begin_drop_down("##" + std::string(id), shown, width);
}

std::optional<std::size_t> drop_down(std::string_view id, std::string_view shown, float width,
                                     std::span<const std::string_view> items, std::optional<std::size_t> current,
                                     std::span<const std::string_view> help) {
  std::optional<std::size_t> chosen;
  if (begin_drop_down(id, shown, width)) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string item(items[i]);
      // An empty current equals no index, so then no row is marked.
      if (gui::theme::list_row(item, current == i)) chosen = i;
      // The help list may be empty or shorter than the items; items past its end get no hover
      // text.
      if (i < help.size() && !help[i].empty()) gui::tip(help[i]);
    }
    ImGui::EndCombo();
  }
  return chosen;
}

std::optional<int> segments(std::span<const std::string> options, int current) {
  constexpr float kFont = 14;
  // Beside its label where it fits, else on a line of its own under it,
  // with the row's whole width.
  if (gui::theme::segmented_width(options, kFont) > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
  return gui::theme::segmented_sized(options, current, std::nullopt, kFont).selection;
}

}  // namespace brivane::dashboard::settings
