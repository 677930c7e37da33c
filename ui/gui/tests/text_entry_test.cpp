// The text entry: the field a touch edits as an editor of the window sees
// it, the editor's text back in the field, and the field kept in sight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "brivane/gui/item_driver.hpp"
#include "field_form.hpp"
#include "brivane/gui/text_entry.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::gui {
namespace {

// A region of fields, each with an error line under it, in a region less
// tall than the fields (`height`: 0 fills the display's height).
struct TextEntryForm : ::testing::Test, FieldForm {
  void SetUp() override {
    note_touch_screen();
    d.set_ui([this] {
      touch_tips_frame();
      ImGui::BeginChild("form", ImVec2(300, height), true);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string label = "##field" + std::to_string(i);
        ImGui::SetNextItemWidth(240);
        const TextKind kind = i == 0 ? TextKind::Words : TextKind::Decimal;
        touch_text_field(label.c_str(), [&] { return ImGui::InputText(label.c_str(), &texts[i]); }, kind);
        ids[i] = ImGui::GetItemID();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::TextUnformatted("0 to 10 s");
        keep_with_text_entry(ImRect(at, ImVec2(at.x + 200, ImGui::GetItemRectMax().y)));
      }
      ImGui::EndChild();
    });
    d.frames(2);
  }

  float height = 300;
  std::vector<std::string> texts = std::vector<std::string>(12, "1.5");
  std::vector<ImGuiID> ids = std::vector<ImGuiID>(12, 0);
};

TEST_F(TextEntryForm, ATappedFieldIsTheEntryAndTakesTheEditorsText) {
  EXPECT_EQ(text_entry().id, 0u);
  texts[0] = "Mock";
  d.frame();
  // The fields a tap may begin editing, as far as they show.
  const auto& fields = text_fields();
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields.front().id, ids[0]);
  EXPECT_EQ(fields.front().kind, TextKind::Words);
  for (const TextField& f : fields) EXPECT_LE(f.rect.Max.y, form()->InnerClipRect.Max.y);
  d.tap(field(0) + ImVec2(100, 0));  // right of the text: the cursor at its end
  d.frame();
  const TextEntry& e = text_entry();
  ASSERT_EQ(e.id, ids[0]);
  EXPECT_TRUE(e.by_touch);
  EXPECT_EQ(e.kind, TextKind::Words);
  EXPECT_EQ(e.text, "Mock");
  EXPECT_EQ(e.start, 4);
  EXPECT_EQ(e.end, 4);
  EXPECT_TRUE(e.keep.Contains(e.field));
  EXPECT_GT(e.keep.Max.y, e.field.Max.y);  // its error line goes with it

  // The editor's whole text and selection, in UTF-16 units: a character
  // beyond the 16-bit plane takes two of them, and one of the field's.
  // Every character is kept, and the selection comes back as it went.
  const std::string astral = "Mo\xF0\x9F\x98\x80" "ck\xC3\xA9";
  struct Case {
    int start, end;
    bool backward;
  };
  for (const Case c : {Case{4, 7, false}, Case{2, 4, true}, Case{0, 7, false}, Case{4, 4, false}}) {
    edit_text_entry(ids[0], astral, c.start, c.end, c.backward);
    d.frame();
    EXPECT_EQ(texts[0], astral);
    const TextEntry& after = text_entry();
    EXPECT_EQ(after.text, astral);
    EXPECT_EQ(after.start, c.start);
    EXPECT_EQ(after.end, c.end);
    EXPECT_EQ(after.backward, c.backward);
  }
  // A unit inside the pair counts its whole character.
  edit_text_entry(ids[0], astral, 3, 3, false);
  d.frame();
  EXPECT_EQ(text_entry().start, 4);
  // What the field types itself after it (a key on the desktop) goes in
  // after the whole character.
  d.text("!");
  d.frame();
  EXPECT_EQ(texts[0], "Mo\xF0\x9F\x98\x80!" "ck\xC3\xA9");

  // Text for a field no longer edited is dropped; the editor losing the
  // keyboard ends the editing and keeps what it typed.
  edit_text_entry(ids[1], "9", 1, 1, false);
  d.frame();
  EXPECT_EQ(texts[1], "1.5");
  end_text_entry();
  d.frame();
  EXPECT_EQ(GImGui->ActiveId, 0u);
  EXPECT_EQ(text_entry().id, 0u);
  EXPECT_EQ(texts[0], "Mo\xF0\x9F\x98\x80!" "ck\xC3\xA9");

  // A mouse edits a field as before; it is the entry, not begun by a touch.
  d.mouse_move(field(1));
  d.frame();
  d.click_at(field(1));
  d.frame();
  EXPECT_EQ(text_entry().id, ids[1]);
  EXPECT_FALSE(text_entry().by_touch);
  EXPECT_EQ(text_entry().kind, TextKind::Decimal);
}

TEST_F(TextEntryForm, AKeyboardOverTheFieldScrollsItAndItsLineIntoSight) {
  d.tap(field(3));
  d.frame();
  ASSERT_EQ(text_entry().id, ids[3]);
  const float before = form()->Scroll.y;
  // A keyboard leaves the display's top 150 points in sight.
  set_visible_region(ImRect(0, 0, 600, 150));
  d.frames(2);
  const TextEntry& e = text_entry();
  EXPECT_GT(form()->Scroll.y, before);
  EXPECT_LE(e.keep.Max.y, 150);
  EXPECT_GE(e.keep.Min.y, form()->InnerClipRect.Min.y);
  EXPECT_EQ(e.lift, 0);

  // The user scrolls on while the keyboard stays: the field is left alone.
  d.swipe(field(3), field(3) + ImVec2(0, 60));
  const float scrolled = form()->Scroll.y;
  d.frames(2);
  EXPECT_EQ(form()->Scroll.y, scrolled);

  // The last field of a region scrolled to its end: what the region cannot
  // scroll is the display's lift.
  set_visible_region(std::nullopt);
  d.swipe(field(3), field(3) - ImVec2(0, 1000));
  d.tap(field(11));
  d.frame();
  ASSERT_EQ(text_entry().id, ids[11]);
  set_visible_region(ImRect(0, 0, 600, 200));
  d.frames(2);
  const TextEntry& last = text_entry();
  EXPECT_GT(last.lift, 0);
  EXPECT_NEAR(last.keep.Max.y - last.lift, 200, 0.5f);
  // The keyboard closes: the room goes back.
  set_visible_region(std::nullopt);
  d.frames(2);
  EXPECT_EQ(text_entry().lift, 0);
}

// A region that fills the display's height, its fields fitting whole.
struct ShrinkingForm : TextEntryForm {
  ShrinkingForm() {
    height = 0;
    texts.assign(5, "0.4");
    ids.assign(5, 0);
  }
};

TEST_F(ShrinkingForm, ALayoutThatShrinksUnderTheFieldScrollsItsRegionOnceItHasItsNewSize) {
  ASSERT_EQ(form()->ScrollMax.y, 0);  // all of it shows
  d.tap(field(4));
  d.frame();
  ASSERT_NE(text_entry().id, 0u);
  const float bottom = text_entry().keep.Max.y;
  // The page itself shrinks to 120 points under a keyboard: the region
  // gets its new height a frame after the display, and is scrolled then.
  ASSERT_GT(bottom, 120);
  d.set_display_size({600, 120});
  d.frames(3);
  EXPECT_GT(form()->Scroll.y, 0);
  const TextEntry& e = text_entry();
  EXPECT_LE(e.keep.Max.y, 120);
  EXPECT_EQ(e.lift, 0);
  // The keyboard closes: the page is whole again and the field shows.
  d.set_display_size({600, 400});
  d.frames(3);
  EXPECT_EQ(form()->Scroll.y, 0);
  EXPECT_EQ(text_entry().lift, 0);
  EXPECT_LE(text_entry().keep.Max.y, 400);
}

}  // namespace
}  // namespace brivane::gui
