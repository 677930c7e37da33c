/*
 * Draws the settings widgets through the dashboard fixture and checks where their items land, what
 * they report and which colours are drawn. A test hands its page to show(), which installs it with
 * the driver and draws one frame; later clicks and frame calls run that same page again. Page
 * lambdas capture locals by reference, so changing a local alters the next frame, while the two
 * flags of show() are copied and need another call. Results are read from the last frame's items,
 * so tests whose layout has to settle draw more than once before looking.
 */
#include "brivane/dashboard/settings/widgets.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brivane/dashboard/settings/header.hpp"
#include "brivane/gui/layout_check.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;

struct SettingsWidgets : testing::DashFixture {
  SettingsWidgets() { d.set_bare(false); }
  // Draws `ui` after setting the phone flag and the back control.
  void show(bool phone, std::optional<bool> back, std::function<void()> ui) {
    // Both setters run inside the frame, ahead of ui, so every redraw sees the same flags. The
    // driver keeps this closure after show() returns, so whatever ui captured by reference must
    // outlive the last frame drawn.
    draw([phone, back, ui = std::move(ui)] {
      set_narrow(phone);
      set_page_back(back);
      ui();
    });
  }
};

// The phone layout wins over the rest and gives 96. Otherwise the column is 140 outside form rows;
// inside them the values fit 45% of the width with a floor of 140: 311 * 0.45 = 139.95 is raised
// to 140, 400 gives 180 and 900 gives 405.
TEST(SettingsLabelColumn, FollowsPhoneLayoutAndFormRows) {
  struct Case {
    bool narrow, rows;
    float width, expected;
  } cases[] = {
      {true, true, 900, 96},   {true, false, 900, 96},  {false, false, 900, 140},
      {false, true, 300, 140}, {false, true, 311, 140}, {false, true, 400, 180},
      {false, true, 900, 405},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(label_column_width(c.narrow, c.rows, c.width), c.expected) << c.narrow << c.rows << c.width;
  }
}

TEST_F(SettingsWidgets, FormRowsAreHeldTo900WithRowsTwelveApartAndLinesBetween) {
  FieldWidths inside, outside, squeezed;
  int returned = 0;
  show(false, std::nullopt, [&] {
    outside = field_widths();
    returned = form_rows([&] {
      field_label("First:");
      ImGui::Button("one");
      inside = field_widths();
      field_label("Second:");
      ImGui::Button("two");
      return 7;
    });
    ImGui::BeginChild("thin", ImVec2(150, 100));
    // 150 less the 140 label column and the 50 beside the value is already below zero, so the
    // value width stops at its floor of 80.
    squeezed = field_widths();
    ImGui::EndChild();
  });
  EXPECT_EQ(returned, 7);
  EXPECT_FALSE(in_form_rows());
  const auto& first = item("First:");
  const auto& second = item("Second:");
  // The label column inside 900 points of form: 405.
  EXPECT_FLOAT_EQ(first.rect.GetWidth(), 405);
  EXPECT_FLOAT_EQ(second.rect.Min.y - first.rect.Max.y, 12);
  // The value starts after the label column and the item spacing.
  EXPECT_FLOAT_EQ(item("one").rect.Min.x, first.rect.Min.x + 405 + ImGui::GetStyle().ItemSpacing.x);
  const float s = ImGui::GetStyle().ItemSpacing.x;
  // Out of 900 the label column takes 405, the end of the row 50, and two spacings come off as
  // well: with a spacing of 8 the value would get 429 and the area 8 + 429 + 50 = 487.
  EXPECT_FLOAT_EQ(inside.value, 900 - 405 - 50 - 2 * s);
  EXPECT_FLOAT_EQ(inside.area, s + inside.value + 50);
  EXPECT_GT(outside.value, inside.value);  // 140 outside the rows, on a wider page
  EXPECT_FLOAT_EQ(squeezed.value, 80);
  // The separator line midway above the second row.
  const float y = second.rect.Min.y - 6;
  EXPECT_TRUE(d.drew_colour(theme::rgb(0x283447), ImRect(first.rect.Min.x, y - 1, first.rect.Min.x + 900, y + 1)));
}

TEST_F(SettingsWidgets, AFieldErrorStartsUnderTheValueColumnInRed) {
  struct Case {
    bool phone, rows;
    float indent;
  } cases[] = {{true, false, 96}, {false, false, 140}, {false, true, 405}};
  for (const auto& c : cases) {
    float x0 = 0;
    show(c.phone, std::nullopt, [&] {
      // x0 is taken in the same frame as the error, before anything moves the cursor, so the
      // indent is measured from the page's own left edge.
      x0 = ImGui::GetCursorScreenPos().x;
      if (c.rows) {
        form_rows([] {
          field_error("Not a port");
          return 0;
        });
      } else {
        field_error("Not a port");
      }
    });
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    EXPECT_NEAR(item("Not a port").rect.Min.x - x0, c.indent + spacing, 0.5f) << c.indent;
    EXPECT_TRUE(d.drew_colour(theme::DANGER, item("Not a port").rect)) << c.indent;
  }
}

TEST_F(SettingsWidgets, APhoneLabelBreaksOntoLinesOfTheColumnAndTheRowKeepsItsWidths) {
  FieldWidths before, after;
  show(true, std::nullopt, [&] {
    ImGui::BeginChild("card", ImVec2(330, 200));
    before = field_widths();
    field_label("Default shot view:");
    // The label leaves the cursor beside it for the value, and a width measured from there would
    // come out too small; asking again must still give the full row's share. In this card that is
    // 330 - 96 - 50 = 184 less two spacings.
    after = field_widths();
    ImGui::Button("By set");
    field_label("Units:");
    ImGui::Button("Imperial");
    ImGui::EndChild();
  });
  const auto& label = item("Default shot view:");
  EXPECT_FLOAT_EQ(label.rect.GetWidth(), 96);
  EXPECT_GT(label.rect.GetHeight(), theme::kMinInteractHeight);  // two lines
  EXPECT_GE(item("By set").rect.Min.x, label.rect.Max.x);
  EXPECT_FLOAT_EQ(item("Units:").rect.GetHeight(), theme::kMinInteractHeight);
  EXPECT_EQ(gui::layout_faults(d), std::vector<std::string>{});
  // Asked for after the label, the widths are the row's.
  EXPECT_FLOAT_EQ(after.value, before.value);
  EXPECT_FLOAT_EQ(after.value, 330 - 96 - 50 - 2 * ImGui::GetStyle().ItemSpacing.x);
}

// A failed check blocks Save alone, so the edits can still be cancelled; a save in flight blocks
// both buttons and adds the ##saving item.
TEST_F(SettingsWidgets, SaveAndCancelFollowTheCheckAndTheSaveInFlight) {
  struct Case {
    bool can_save, saving, save_enabled, cancel_enabled;
  } cases[] = {{true, false, true, true}, {false, false, false, true}, {true, true, false, false}};
  for (const Case& c : cases) {
    show(false, std::nullopt, [&] { save_cancel(c.can_save, c.saving); });
    EXPECT_EQ(item("Save").enabled, c.save_enabled);
    EXPECT_EQ(item("Cancel").enabled, c.cancel_enabled);
    EXPECT_EQ(has("##saving"), c.saving);
  }
  std::optional<SaveAction> seen;
  show(false, std::nullopt, [&] {
    // save_cancel runs in every frame and gives a value only when a button was clicked, so only a
    // value is stored; a plain assignment would let the next idle frame wipe it.
    if (auto a = save_cancel(true, false)) seen = a;
  });
  d.click("Cancel");
  EXPECT_EQ(seen, SaveAction::Cancel);
  d.click("Save");
  EXPECT_EQ(seen, SaveAction::Save);
  // A click on a disabled Save reports nothing.
  seen.reset();
  show(false, std::nullopt, [&] {
    if (auto a = save_cancel(false, false)) seen = a;
  });
  d.click("Save");
  EXPECT_FALSE(seen);
}

TEST_F(SettingsWidgets, PhoneSaveAndCancelAreTouchSized) {
  show(true, std::nullopt, [&] { save_cancel(true, false); });
  const auto& save = item("Save");
  const auto& cancel = item("Cancel");
  EXPECT_GE(save.rect.GetWidth(), 44);
  EXPECT_GE(save.rect.GetHeight(), 44);
  EXPECT_GE(cancel.rect.GetWidth(), 44);
  EXPECT_FLOAT_EQ(save.rect.Min.x - cancel.rect.Max.x, 8);  // Save at the right
}

// The optional handed to show() holds the blocked flag: false leaves the back control usable, true
// disables it and changes its tip.
TEST_F(SettingsWidgets, BackControlGoesBackOnceAndNotWhileBlocked) {
  bool blocked = false;
  int backs = 0;
  const auto page = [&] {
    show(true, blocked, [&] {
      card_header_with("global", "Global", std::nullopt, std::nullopt, std::nullopt, [] {});
      // take_back() is asked in every frame, right after the header; one click must add 1 here
      // however many frames follow, which the second page() call confirms.
      backs += take_back() ? 1 : 0;
    });
  };
  page();
  d.click("back##settings");
  EXPECT_EQ(backs, 1);
  page();
  EXPECT_EQ(backs, 1);
  EXPECT_TRUE(tooltip_shows("Settings") || !item("back##settings").hovered);
  blocked = true;
  page();
  EXPECT_FALSE(item("back##settings").enabled);
  d.click("back##settings");
  EXPECT_EQ(backs, 1);
  d.frame();
  EXPECT_TRUE(tooltip_shows("Save or discard the Settings edits first."));
}

TEST_F(SettingsWidgets, PhonePageHeaderSettlesOnOneRowOnceItsTrailIsKnown) {
  std::optional<HeaderTag> tag = HeaderTag{"Mevo+", true};
  show(true, false, [&] {
    card_header_with("mevo.0", "Radar", tag, std::nullopt, std::nullopt, [] { ImGui::Button("Go"); });
  });
  // First frame: two rows (no trail width yet), and the frame is laid out again.
  ASSERT_EQ(d.platform().discards.size(), 1u);
  EXPECT_EQ(d.platform().discards[0], "phone page header");
  // Tops and bottoms tell the rows apart: a top below the title's bottom means a second row, a top
  // above it means the two share one.
  EXPECT_GT(item("Go").rect.Min.y, item("Radar").rect.Max.y);
  d.frame();
  EXPECT_EQ(d.platform().discards.size(), 1u);
  // One row: the right-side tag sits with the trailing controls, right of the title.
  EXPECT_LT(item("Go").rect.Min.y, item("Radar").rect.Max.y);
  EXPECT_GT(item("Mevo+").rect.Min.x, item("Radar").rect.Max.x);
  EXPECT_LT(item("Mevo+").rect.Max.x, item("Go").rect.Min.x);
}

TEST_F(SettingsWidgets, PhonePageHeaderWrapsItsTrailingControlsOntoFurtherLines) {
  float width = 210;  // room for the two controls, not for the link beside them
  std::optional<HeaderTag> tag = HeaderTag{"Mevo+", true};
  const auto page = [&] {
    show(true, false, [&] {
      ImGui::BeginChild("card", ImVec2(width, 400));
      card_header_with("mevo.0", "Radar", tag, std::nullopt, std::nullopt, [] {
        ImGui::Button("Reconnect");
        ImGui::SameLine();
        ImGui::Button("Forget pairing");
      });
      ImGui::EndChild();
    });
  };
  // The layout can depend on what an earlier frame measured, so it gets four frames to settle
  // before the discards are counted.
  for (int i = 0; i < 4; ++i) page();
  // Settled: no frame is laid out again, and nothing leaves the region.
  const auto discards = d.platform().discards.size();
  page();
  EXPECT_EQ(d.platform().discards.size(), discards);
  const ImRect& docs = item("Docs").rect;
  const ImRect& controls = item("Reconnect").rect;
  const ImRect& title = item("Radar").rect;
  EXPECT_GT(docs.Min.y, title.Max.y);  // two rows
  EXPECT_GT(controls.Min.y, docs.Max.y - 1);  // the controls went on to a further line
  EXPECT_GT(item("Mevo+").rect.Min.y, controls.Max.y - 1);  // and so did the tag
  // The card's left edge is taken as 44 left of the title, so these bounds are the card's own with
  // one point of slack: at width 210 nothing may pass title.Min.x + 167.
  for (const char* label : {"Docs", "Reconnect", "Forget pairing", "Mevo+"}) {
    EXPECT_GE(item(label).rect.Min.x, title.Min.x - 45) << label;  // the back control is left of the title
    EXPECT_LE(item(label).rect.Max.x, title.Min.x - 44 + width + 1) << label;
  }
  // Wide enough: one row again.
  width = 900;
  for (int i = 0; i < 3; ++i) page();
  EXPECT_LT(item("Reconnect").rect.Min.y, item("Radar").rect.Max.y);
}

TEST_F(SettingsWidgets, WideHeaderFitsTitleTagAndSwitchToTheRoom) {
  float width = 600;
  bool clicked = false;
  HeaderSwitch sw{std::nullopt, true, true};
  const auto page = [&] {
    show(false, std::nullopt, [&] {
      ImGui::BeginChild("card", ImVec2(width, 80));
      // Or-ed in, as the frames after the click return false.
      clicked |= card_header_with("mevo.0", "A radar with a long name", HeaderTag{"Mevo+", false}, "help", sw, [] {});
      ImGui::EndChild();
    });
  };
  page();
  page();
  ASSERT_TRUE(has("Mevo+"));
  // Title, switch, then the tag.
  EXPECT_GT(item("Mevo+").rect.Min.x, item("##settings_header_switch").rect.Max.x);
  EXPECT_GT(item("##settings_header_switch").rect.Min.x, item("A radar with a long name").rect.Max.x);
  d.click("##settings_header_switch");
  EXPECT_TRUE(clicked);
  // Too narrow: the tag leaves, the title keeps 40 points.
  width = 110;
  page();
  page();
  EXPECT_FALSE(has("Mevo+"));
  EXPECT_FLOAT_EQ(item("A radar with a long name").rect.GetWidth(), 40);
  // A disabled switch says why.
  sw = HeaderSwitch{"Fix the address first", false, false};
  page();
  d.hover("##settings_header_switch");
  d.frame();
  EXPECT_TRUE(tooltip_shows("Fix the address first"));
}

}  // namespace
}  // namespace brivane::dashboard::settings
