/*
 * Checks how input commands turn into engine events: DOM codes into key codes, wheel deltas into
 * ticks, and key, character, composition and mouse commands into calls on a view. The Input tests
 * send JSON commands and read back what the fake view recorded in its keys, clicks, wheels,
 * mouseMoves and calls. The client remembers keys that are down, a running composition and held
 * mouse buttons from one command to the next, so the order of commands within a test matters.
 */
#include <gtest/gtest.h>

#include <set>

#include "quorlin/input.hpp"
#include "support/host_fixture.hpp"

namespace qrl {
namespace {

using testing::HostFixture;

TEST(DomCodes, TheTableIsExactAndItsScanCodesUnique) {
  auto table = DomCodeTable();
  ASSERT_EQ(table.size(), 116u);
  std::set<std::int32_t> scanCodes;
  // insert reports false for a value already in the set, which names the repeated row. Scan codes
  // have to be unique because FindDomCodeByScanCode goes from a code back to one row.
  for (const auto& row : table) EXPECT_TRUE(scanCodes.insert(row.scanCode).second) << row.code;
  // Extended keys carry an 0xE0 prefix, which separates NumpadEnter at 0xE01C from Enter at 0x1C.
  // ShiftRight has the general Shift key code 0x10, so only its location and scan code tell the
  // side.
  struct Case { const char* code; std::int32_t vk; std::int32_t scan; bool keypad; KeyLocation where; } cases[] = {
      {"KeyA", 0x41, 0x1E, false, KeyLocation::kNone},   {"Digit0", 0x30, 0x0B, false, KeyLocation::kNone},
      {"Delete", 0x2E, 0xE053, false, KeyLocation::kNone}, {"ShiftRight", 0x10, 0x36, false, KeyLocation::kRight},
      {"MetaLeft", 0x5B, 0xE05B, false, KeyLocation::kLeft}, {"NumpadEnter", 0x0D, 0xE01C, true, KeyLocation::kNone},
      {"IntlYen", 0xDC, 0x7D, false, KeyLocation::kNone},  {"F20", 0x83, 0x6B, false, KeyLocation::kNone}};
  for (const auto& c : cases) {
    const DomCodeRow* row = FindDomCode(c.code);
    ASSERT_TRUE(row) << c.code;
    EXPECT_EQ(row->windowsKeyCode, c.vk) << c.code;
    EXPECT_EQ(row->scanCode, c.scan) << c.code;
    EXPECT_EQ(row->keypad, c.keypad) << c.code;
    EXPECT_EQ(row->location, c.where) << c.code;
    EXPECT_EQ(FindDomCodeByScanCode(c.scan), row);
  }
  // Lookup is exact in case, and 0 belongs to no row, so it can stand for an unknown scan code.
  EXPECT_FALSE(FindDomCode("keya"));
  EXPECT_FALSE(FindDomCode("F21"));
  EXPECT_FALSE(FindDomCodeByScanCode(0));
}

TEST(Wheel, TicksFollowTheWheelSetting) {
  // A vertical delta is multiplied by 1.2, so 100 gives 120, and a horizontal one by 3.6, giving
  // 360. A delta of 0.1 comes to 0.12 and ends as 0. Values too large for the result, and NaN,
  // give 0 and are not held at a limit.
  struct Case { double delta; bool horizontal; std::int32_t want; } cases[] = {
      {100, false, 120}, {50, false, 60}, {-100, false, -120}, {100, true, 360}, {0.1, false, 0},
      {1e300, false, 0}, {-1e300, true, 0}, {std::nan(""), false, 0}};
  for (auto [delta, horizontal, want] : cases) EXPECT_EQ(WheelTicks(delta, horizontal), want) << delta;
}

class Input : public HostFixture {
 protected:
  // The base SetUp has to run first, because MakeView sends its command through the host built
  // there. The scale of 2 is what the mouse tests divide by.
  void SetUp() override {
    HostFixture::SetUp();
    view = &MakeView(1, R"(,"scale":2)");
  }
  // Points at the fake view behind viewId 1; it is set in SetUp and not owned here.
  testing::FakeView* view = nullptr;
};

TEST_F(Input, KeysBecomeRawKeyDownsWithTheirFlags) {
  Send(R"({"type":"keyDown","viewId":1,"code":"KeyA","modifiers":2})");
  ASSERT_EQ(view->keys.size(), 1u);
  EXPECT_EQ(view->keys[0].type, KeyEventType::kRawKeyDown);
  EXPECT_EQ(view->keys[0].windowsKeyCode, 0x41);
  EXPECT_EQ(view->keys[0].nativeKeyCode, 0x1E);
  EXPECT_EQ(view->keys[0].modifiers, event_flags::kControlDown);
  EXPECT_FALSE(view->keys[0].isSystemKey);

  // The modifier bits seen here are 1 for Shift, 2 for Control, 4 for Alt and 8 for Command. In
  // the last case 24 is 16 + 8, and the 16 adds no flag. Alt alone makes a system key, but Alt
  // with Control, as AltGr sends it, does not.
  struct Case { const char* command; std::uint32_t flags; bool system; } cases[] = {
      {R"({"type":"keyDown","viewId":1,"code":"KeyB","modifiers":4})", event_flags::kAltDown, true},
      {R"({"type":"keyDown","viewId":1,"code":"KeyB","modifiers":6})", event_flags::kAltDown | event_flags::kControlDown, false},
      {R"({"type":"keyDown","viewId":1,"code":"ShiftRight","modifiers":1})", event_flags::kShiftDown | event_flags::kIsRight, false},
      {R"({"type":"keyDown","viewId":1,"code":"Numpad5","repeat":true,"modifiers":24})",
       event_flags::kIsKeyPad | event_flags::kIsRepeat | event_flags::kCommandDown, false},
  };
  for (const auto& c : cases) {
    view->keys.clear();
    Send(c.command);
    ASSERT_EQ(view->keys.size(), 1u) << c.command;
    EXPECT_EQ(view->keys[0].modifiers, c.flags) << c.command;
    EXPECT_EQ(view->keys[0].isSystemKey, c.system) << c.command;
  }
  view->keys.clear();
  // A code that is not in the table sends no key event at all, not one with a zero key code.
  Send(R"({"type":"keyDown","viewId":1,"code":"keya"})");
  Send(R"({"type":"keyDown","viewId":1,"code":"F21"})");
  EXPECT_TRUE(view->keys.empty());
}

TEST_F(Input, EnterAddsACharacterOnKeyDownOnly) {
  // One keyDown for Enter gives two events, the raw key and then character 13 with the same scan
  // code and modifiers. The keyUp adds just one more, which makes three.
  Send(R"({"type":"keyDown","viewId":1,"code":"Enter","modifiers":1})");
  ASSERT_EQ(view->keys.size(), 2u);
  EXPECT_EQ(view->keys[1].type, KeyEventType::kChar);
  EXPECT_EQ(view->keys[1].windowsKeyCode, 13);
  EXPECT_EQ(view->keys[1].character, 13);
  EXPECT_EQ(view->keys[1].nativeKeyCode, 0x1C);
  EXPECT_EQ(view->keys[1].modifiers, event_flags::kShiftDown);
  Send(R"({"type":"keyUp","viewId":1,"code":"Enter"})");
  ASSERT_EQ(view->keys.size(), 3u);
  EXPECT_EQ(view->keys[2].type, KeyEventType::kKeyUp);
}

TEST_F(Input, ACompositionHoldsBackKeysButNotTheReleaseOfOnesAlreadyDown) {
  Send(R"({"type":"keyDown","viewId":1,"code":"KeyA"})");
  // The selection is fitted to the text: start 5 is past the three characters and becomes 3, and
  // end -1 also becomes 3.
  Send(R"({"type":"imeSetComposition","viewId":1,"text":"abc","selectionStart":5,"selectionEnd":-1})");
  EXPECT_EQ(view->calls.back(), "ImeSetComposition abc 3 3");
  view->keys.clear();
  // KeyB went down during the composition, so neither its press nor its release reaches the page.
  // KeyA was down before it started, and holding back its release would leave the page with a key
  // stuck down.
  Send(R"({"type":"keyDown","viewId":1,"code":"KeyB"})");
  Send(R"({"type":"keyUp","viewId":1,"code":"KeyB"})");
  EXPECT_TRUE(view->keys.empty());
  Send(R"({"type":"keyUp","viewId":1,"code":"KeyA"})");
  ASSERT_EQ(view->keys.size(), 1u);
  EXPECT_EQ(view->keys[0].type, KeyEventType::kKeyUp);

  Send(R"({"type":"char","viewId":1,"text":"x"})");
  EXPECT_EQ(view->calls.back(), "ImeCommitText x") << "a character during a composition commits";
  EXPECT_FALSE(Client(1).Composing());
  Send(R"({"type":"imeSetComposition","viewId":1,"text":""})");
  EXPECT_EQ(view->calls.back(), "ImeCancelComposition");
  for (const char* end : {R"({"type":"imeCommit","viewId":1})", R"({"type":"imeFinish","viewId":1})",
                          R"({"type":"imeCancel","viewId":1})"}) {
    // Each round starts a new composition, because the command before it ended the last one.
    // Without selectionEnd the selection runs to the end of the text, which is 2 for "ab".
    Send(R"({"type":"imeSetComposition","viewId":1,"text":"ab","selectionStart":1})");
    EXPECT_EQ(view->calls.back(), "ImeSetComposition ab 1 2");
    Send(end);
    EXPECT_FALSE(Client(1).Composing()) << end;
  }
}

TEST_F(Input, CharactersAreOneKeyEventOrACommit) {
  // é fits in one UTF-16 unit, so it can travel as a key event, with the character in
  // windowsKeyCode and the scan code taken from KeyE. Modifiers 6 is Control with Alt; left in
  // place, they could make the page take the letter for a shortcut.
  Send(R"({"type":"char","viewId":1,"text":"é","code":"KeyE","modifiers":6})");
  ASSERT_EQ(view->keys.size(), 1u);
  EXPECT_EQ(view->keys[0].type, KeyEventType::kChar);
  EXPECT_EQ(view->keys[0].windowsKeyCode, 0xE9);
  EXPECT_EQ(view->keys[0].character, u'é');
  EXPECT_EQ(view->keys[0].nativeKeyCode, 0x12);
  EXPECT_EQ(view->keys[0].modifiers, 0u) << "AltGr drops Control and Alt";
  // The emoji needs two UTF-16 units and "ab" is two characters, so neither fits the single
  // character of a key event, and both are committed as text. Empty text does nothing.
  Send(R"({"type":"char","viewId":1,"text":"😀"})");
  Send(R"({"type":"char","viewId":1,"text":"ab"})");
  Send(R"({"type":"char","viewId":1,"text":""})");
  EXPECT_EQ(view->keys.size(), 1u);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"ImeCommitText 😀", "ImeCommitText ab"}));
}

TEST_F(Input, MouseCoordinatesAreScaledAndButtonsHeldAreFlagged) {
  // 101 / 2 is 50.5 and becomes 51, while -50.5 becomes -51, so halves round away from zero.
  Send(R"({"type":"mouseMove","viewId":1,"x":101,"y":-101})");
  EXPECT_EQ(view->mouseMoves.back(), (MouseEvent{51, -51, 0}));
  // The click count is held between 1 and 3: 7 gives 3 here, and the 0 sent with the release below
  // gives 1.
  Send(R"({"type":"mouseDown","viewId":1,"x":10,"y":10,"button":2,"clickCount":7})");
  ASSERT_EQ(view->clicks.size(), 1u);
  EXPECT_EQ(view->clicks[0].button, MouseButton::kRight);
  EXPECT_EQ(view->clicks[0].clickCount, 3);
  EXPECT_FALSE(view->clicks[0].up);
  EXPECT_EQ(view->clicks[0].event.modifiers, event_flags::kRightMouseButton);
  // Modifiers 9 is Shift plus Command. The right button is not part of this command; its flag
  // comes from the earlier mouseDown.
  Send(R"({"type":"mouseMove","viewId":1,"modifiers":9})");
  EXPECT_EQ(view->mouseMoves.back().modifiers,
            event_flags::kShiftDown | event_flags::kCommandDown | event_flags::kRightMouseButton);
  Send(R"({"type":"mouseUp","viewId":1,"button":2,"clickCount":0})");
  EXPECT_EQ(view->clicks[1].event.modifiers, event_flags::kRightMouseButton) << "still set in its own release";
  EXPECT_EQ(view->clicks[1].clickCount, 1);
  EXPECT_TRUE(view->clicks[1].up);
  // The button was cleared after its release event had been built, so this move no longer carries
  // the flag.
  Send(R"({"type":"mouseMove","viewId":1,"leave":true})");
  EXPECT_EQ(view->mouseMoves.back().modifiers, 0u);
  EXPECT_EQ(view->calls.back(), "MouseMove leave");
  Send(R"({"type":"mouseDown","viewId":1,"button":9})");
  EXPECT_EQ(view->clicks.back().button, MouseButton::kLeft);

  // The position is divided by the scale, 4 / 2 = 2, but the deltas are not: they become the same
  // ticks as at scale 1.
  Send(R"({"type":"mouseWheel","viewId":1,"x":4,"deltaY":100,"deltaX":100})");
  ASSERT_EQ(view->wheels.size(), 1u);
  EXPECT_EQ(view->wheels[0].deltaY, 120);
  EXPECT_EQ(view->wheels[0].deltaX, 360);
  EXPECT_EQ(view->wheels[0].event.x, 2);
}

}  // namespace
}  // namespace qrl
