/*
 * Checks how the window's size and the user's zoom steps combine into one zoom factor. The first
 * test calls the scale functions directly; the ZoomKeys tests run UiScale::apply inside driven
 * frames and read the result from the driver's platform. The fixture has already drawn one frame
 * when a test body starts, so the base factor for 1000x700 is set by then.
 */
#include "brivane/gui/scale.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/keys.hpp"

namespace brivane::gui {
namespace {

TEST(Zoom, FactorFollowsTheWindowSize) {
  // A zero width, a NAN or an infinite height falls back to 1. For 2560x1440, 1440/1080 is about
  // 1.333 and the wanted 1.3125 is 42/32, the thirty-second just below.
  const std::tuple<float, float, float> cases[] = {
      {1920, 1080, 1},   {3840, 2160, 2},    {7680, 4320, 3},      {1000, 700, 0.90625f}, {800, 500, 0.8f},
      {500, 900, 1},     {1024, 768, 1},     {2000, 1100, 1},      {2560, 1440, 1.3125f}, {0, 800, 1},
      {NAN, 800, 1},     {1200, INFINITY, 1},
  };
  for (const auto& [w, h, want] : cases) EXPECT_FLOAT_EQ(base_factor(w, h), want) << w << "x" << h;
  EXPECT_FLOAT_EQ(zoom_factor(6, 1920, 1080), float(std::pow(1.1, 6)));
  EXPECT_FLOAT_EQ(zoom_factor(-6, 800, 500), 0.5f);  // 0.8 / 1.77 clamped
  // 3 x 1.77 is about 5.3, held at the upper limit of 4.
  EXPECT_FLOAT_EQ(zoom_factor(6, 7680, 4320), 4.0f);
  EXPECT_TRUE(is_narrow(500, 900));
  EXPECT_FALSE(is_narrow(700, 900));
  EXPECT_FALSE(is_narrow(500, 400));
}

class ZoomKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    d.platform().native_ppp = 1;
    d.set_bare(true);
    d.set_ui([this] {
      // apply has to run before the key check: a chord it consumes is then gone when equals_seen
      // is counted.
      narrow = scale.apply();
      if (ImGui::IsKeyPressed(keys::kEqual)) ++equals_seen;
    });
    d.frame();
  }
  float zoom() const { return d.platform().zoom_factor; }

  ItemDriver d{{1000, 700}};
  UiScale scale;
  bool narrow = false;
  int equals_seen = 0;
};

TEST_F(ZoomKeys, BaseFactorIsSetOnceAndTheFrameDiscarded) {
  EXPECT_FLOAT_EQ(zoom(), 0.90625f);
  EXPECT_EQ(d.platform().discards, std::vector<std::string>{"UI zoom changed"});
  d.frames(3);
  EXPECT_EQ(d.platform().zoom_sets.size(), 1u);
  // A change under 0.005 is left alone.
  d.platform().zoom_factor = 0.9030f;
  // 0.90625 - 0.9030 is 0.00325, so no second set is recorded.
  d.frame();
  EXPECT_EQ(d.platform().zoom_sets.size(), 1u);
  EXPECT_FALSE(narrow);
  d.set_display_size({500, 900});
  d.frame();
  EXPECT_TRUE(narrow);
  EXPECT_FLOAT_EQ(zoom(), 1);
}

TEST_F(ZoomKeys, CtrlPlusStepsUpToSixAndCtrlZeroResets) {
  for (int i = 0; i < 8; ++i) d.press_key(keys::kEqual, {.ctrl = true, .shift = true});
  EXPECT_EQ(scale.step, 6);
  EXPECT_FLOAT_EQ(zoom(), float(std::pow(1.1, 6)) * 0.90625f);
  EXPECT_EQ(equals_seen, 0);  // consumed
  d.press_key(keys::k0, {.ctrl = true});
  EXPECT_EQ(scale.step, 0);
  EXPECT_FLOAT_EQ(zoom(), 0.90625f);
  d.press_key(keys::kMinus, {.ctrl = true});
  d.press_key(keys::kKeypadSubtract, {.ctrl = true});
  EXPECT_EQ(scale.step, -2);
  d.press_key(keys::kEqual, {.ctrl = true});
  d.press_key(keys::kKeypadAdd, {.ctrl = true});
  EXPECT_EQ(scale.step, 0);
  for (int i = 0; i < 8; ++i) d.press_key(keys::kMinus, {.ctrl = true});
  EXPECT_EQ(scale.step, -6);
}

TEST_F(ZoomKeys, OtherChordsPassThrough) {
  d.press_key(keys::kEqual, {.ctrl = true, .alt = true});
  d.press_key(keys::kEqual);
  d.press_key(keys::kMinus, {.shift = true});
  EXPECT_EQ(scale.step, 0);
  // Ctrl+Alt+= and the bare = both get through; the minus key is not counted.
  EXPECT_EQ(equals_seen, 2);
}

}  // namespace
}  // namespace brivane::gui
