/*
 * Checks the drawing functions through an item driver that needs no real window, then the window
 * classes with the display variables removed and, where a virtual screen starts, on that screen.
 * The last test changes the process environment and puts the saved values back at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/keys.hpp"
#include "glenvare/window/windows.hpp"
#include "support/xvfb.hpp"

namespace glenvare::window {
namespace {

const char* const kQuestion =
    "The update couldn\u2019t be completed. Your previous version has been restored.\n\nYes: Open Glenvare\nNo: Show "
    "update logs\nCancel: Close";

TEST(Question, EachButtonAndEscapeGiveTheirAnswer) {
  struct Case {
    const char* button;  // none: Escape
    Answer answer;
  };
  const Case cases[] = {{"Yes", Answer::yes}, {"No", Answer::no}, {"Cancel", Answer::cancel}, {nullptr, Answer::cancel}};
  for (const auto& c : cases) {
    // A fresh driver per case, at the size ask() gives its window, so no press carries over.
    brivane::gui::ItemDriver d({520, 260});
    std::optional<Answer> answer;
    int answers = 0;
    d.set_ui([&] {
      if (auto a = draw_question(kQuestion, false)) {
        answer = a;
        ++answers;
      }
    });
    d.frame();
    // A frame without input must give no answer.
    EXPECT_EQ(answer, std::nullopt);
    if (c.button != nullptr) {
      // Every button is inside the window, right of the last one.
      for (const char* label : {"Yes", "No", "Cancel"}) {
        auto* item = d.find(label);
        ASSERT_NE(item, nullptr) << label;
        EXPECT_LE(item->rect.Max.x, 520) << label;
        EXPECT_LE(item->rect.Max.y, 260) << label;
      }
      // Strictly less, so neighbouring buttons need a gap and cannot merely touch.
      EXPECT_LT(d.find("Yes")->rect.Max.x, d.find("No")->rect.Min.x);
      EXPECT_LT(d.find("No")->rect.Max.x, d.find("Cancel")->rect.Min.x);
      ASSERT_TRUE(d.click(c.button));
    } else {
      d.press_key(brivane::gui::keys::kEscape);
    }
    EXPECT_EQ(answer, c.answer) << (c.button ? c.button : "Escape");
    // Counts frames that answered: a press must report once, not again in later frames.
    EXPECT_EQ(answers, 1);
  }
}

TEST(Progress, TheTextIsShownWhole) {
  // The size of the real progress window, so the text is tested against the room it gets there.
  brivane::gui::ItemDriver d({460, 130});
  d.set_ui([] { draw_progress("Installing Glenvare 1.2.0\u2026"); });
  d.frame();
  bool shown = false;
  for (const auto& t : d.texts()) shown = shown || t.text == "Installing Glenvare 1.2.0\u2026";
  EXPECT_TRUE(shown);
  EXPECT_TRUE(d.shortened().empty());
}

// Without a display nothing opens; on a screen the progress window opens,
// takes new texts and closes with its result.
TEST(Windows, OpenOnlyWithADisplay) {
  // Optional keeps a variable that was unset apart from one that was set but empty.
  std::optional<std::string> saved[2];
  const char* names[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
  for (int i = 0; i < 2; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
    unsetenv(names[i]);
  }
  EXPECT_FALSE(display_present());
  EXPECT_EQ(WindowPrompt().ask(kQuestion, false), std::nullopt);
  // The temporary progress lives until the end of this statement, so the cast pointer is valid for
  // the check.
  EXPECT_NE(dynamic_cast<SilentProgress*>(open_progress("Installing").get()), nullptr);
  {
    std::string why;
    auto screen = brivane::window::testing::VirtualScreen::start(why);
    // Where no virtual screen starts, this part is skipped and the test can still pass.
    if (screen) {
      EXPECT_TRUE(display_present());
      auto progress = open_progress("Installing Glenvare 1.2.0\u2026");
      EXPECT_EQ(dynamic_cast<SilentProgress*>(progress.get()), nullptr);
      progress->text("Starting Glenvare\u2026");
      // Joins the window's thread while the screen still exists.
      progress.reset();  // closes the window and ends its thread
    }
  }
  for (int i = 0; i < 2; ++i)
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
}

}  // namespace
}  // namespace glenvare::window
