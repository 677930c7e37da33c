// The body-tracking model dialog as the frame draws it.
#include <gtest/gtest.h>

#include <chrono>

#include "brivane/dashboard/dialogs.hpp"
#include "brivane/gui/theme.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::testing {
namespace {

using namespace std::chrono_literals;
using records::ModelFilesState;
namespace theme = gui::theme;

records::ModelFile file(std::string label, std::uint64_t size) {
  // Braced initialisers are evaluated from left to right, so the file name is built from the label
  // before the label is moved away.
  return records::ModelFile{label + ".onnx", std::move(label), "models.example.org", size, false};
}

// Holds two model lists to start from: one file of 27.3 MB, and the same list with a 5 MB detector
// added. Tests that need a variant copy a list and change the copy.
struct MonitorModels : DashFixture {
  MonitorModels() {
    one.dir = "/data/models";
    one.files = {file("Pose model", 27'300'000)};
    // Copied after the folder and first file are filled in, so both lists share them.
    two = one;
    two.files.push_back(file("Detector", 5'000'000));
  }
  // Replaces the dialog's state and draws it. The drawing function reads app->models anew in each
  // frame, so a state changed by a click shows in the next one. Two frames are the default because
  // ImGui sizes a window to its content from the measurements of the frame before.
  void show(ui::ModelsPrompt prompt, int frames = 2) {
    app->models = std::move(prompt);
    d.set_ui([this] { model_dialog(*app); });
    d.frames(frames);
  }
  ImGuiWindow* modal() const {
    // ImGui keeps a window's record after the window is no longer drawn, so finding it by name is
    // not enough. Active tells whether the latest frame drew it, and a null result means that no
    // dialog is up.
    ImGuiWindow* w = ImGui::FindWindowByName("##models");
    return w != nullptr && w->Active ? w : nullptr;
  }
  // The list is taken by value, so setting the state leaves the fixture's own lists as they were.
  ui::ModelsDownloading downloading(records::BodyTrackingModels m, ModelFilesState state) {
    m.state = state;
    return ui::ModelsDownloading{std::move(m), true};
  }
  // A click on the display's corner, outside the dialog.
  void click_outside() {
    d.click_at({5, 795});
    d.frame();
  }
  records::BodyTrackingModels one, two;
};

TEST_F(MonitorModels, NothingBlocksThePageWhileTheModelListIsChecked) {
  int behind = 0;
  app->models = ui::ModelsChecking{};
  // The button is drawn before the dialog, as the page would be. An open modal would keep the
  // click from it, so a count of one proves that nothing covers the page.
  d.set_ui([this, &behind] {
    if (ImGui::Button("Behind")) ++behind;
    model_dialog(*app);
  });
  d.frames(2);
  EXPECT_EQ(modal(), nullptr);
  ASSERT_TRUE(d.click("Behind"));
  EXPECT_EQ(behind, 1);
  EXPECT_TRUE(std::holds_alternative<ui::ModelsChecking>(app->models));
}

TEST_F(MonitorModels, TheAskingViewListsTheFilesWithTheButtonsAtTheRight) {
  show(ui::ModelsAsking{one, std::nullopt});
  ASSERT_NE(modal(), nullptr);
  EXPECT_FLOAT_EQ(modal()->Size.x, 470 + 2 * 20);  // the content width inside the 20-point margin
  click_outside();  // the asking view closes that way
  EXPECT_TRUE(std::holds_alternative<ui::ModelsNone>(app->models));

  // The click outside ended the first dialog, so the state has to be set again before the texts
  // can be checked.
  show(ui::ModelsAsking{one, std::nullopt});
  ASSERT_NE(modal(), nullptr);
  EXPECT_TRUE(has("Download body tracking models?"));
  EXPECT_TRUE(has("Body tracking needs this model, downloaded once (about 27 MB):"));
  EXPECT_TRUE(has("\u2022  Pose model, 27.3 MB, from models.example.org"));
  EXPECT_TRUE(has("They are kept in /data/models."));
  // A long folder wraps inside the content width.
  records::BodyTrackingModels deep = one;
  deep.dir = "/home/golfer/.local/share/brivane/with/a/folder/name/long/enough/to/need/two/lines/models";
  show(ui::ModelsAsking{deep, std::nullopt});
  EXPECT_FLOAT_EQ(modal()->Size.x, 470 + 2 * 20);
  EXPECT_GT(item("They are kept in " + deep.dir + ".").rect.GetHeight(), 30);
  // Back to the short folder, so that the button checks below run on the plain layout.
  show(ui::ModelsAsking{one, std::nullopt});
  EXPECT_TRUE(has("After that, body tracking runs entirely on this computer."));
  // "Download" rightmost at the content's right edge, "Cancel" left of it.
  const float right = modal()->Pos.x + 20 + 470;
  EXPECT_NEAR(item("Download").rect.Max.x, right, 0.5);
  EXPECT_LT(item("Cancel").rect.Max.x, item("Download").rect.Min.x);
  EXPECT_FLOAT_EQ(item("Cancel").rect.Min.y, item("Download").rect.Min.y);

  ASSERT_TRUE(d.click("Cancel"));
  EXPECT_TRUE(std::holds_alternative<ui::ModelsNone>(app->models));
  // Cancelling before anything was started sends no download request to the hub.
  EXPECT_EQ(http->count("POST", "/api/body_tracking/models/download"), 0u);
  // The state changes with the click, but modal() reports on the last drawn frame, so one more
  // frame is needed before the dialog is gone.
  d.frame();
  EXPECT_EQ(modal(), nullptr);
}

// On a phone the dialog narrows to the display, its buttons inside it.
TEST_F(MonitorModels, OnAPhoneTheDialogFitsTheDisplay) {
  d.set_display_size({390, 844});
  show(ui::ModelsAsking{two, std::nullopt});
  ASSERT_NE(modal(), nullptr);
  // 8 points stay free on each side, which makes the window 374 wide. With its margin of 20 the
  // content runs from 28 to 362, the limits used for the two buttons below.
  EXPECT_FLOAT_EQ(modal()->Size.x, 390 - 2 * 8);
  EXPECT_GE(modal()->Pos.x, 8 - 0.5f);
  EXPECT_LE(item("Download").rect.Max.x, 390 - 8 - 20 + 0.5f);
  EXPECT_GE(item("Cancel").rect.Min.x, 8 + 20 - 0.5f);
  show(downloading(two, ModelFilesState::Downloading));
  EXPECT_LE(modal()->Pos.x + modal()->Size.x, 390 - 8 + 0.5f);
}

// A missing file without an address: the hub has nothing to download from,
// so the dialog says so and only closes.
TEST_F(MonitorModels, WithoutADownloadSourceTheDialogOnlyCloses) {
  records::BodyTrackingModels none = two;
  for (auto& f : none.files) f.host.clear();
  show(ui::ModelsAsking{none, std::nullopt});
  EXPECT_TRUE(has("Body tracking models missing"));
  // Without a host the line ends after the size, with no "from" part.
  EXPECT_TRUE(has("\u2022  Pose model, 27.3 MB"));
  EXPECT_FALSE(has("Download"));
  EXPECT_FALSE(has("After that, body tracking runs entirely on this computer."));
  ASSERT_TRUE(d.click("Close"));
  EXPECT_TRUE(std::holds_alternative<ui::ModelsNone>(app->models));
  EXPECT_EQ(http->count("POST", "/api/body_tracking/models/download"), 0u);
}

TEST_F(MonitorModels, TheProgressViewShowsABarPerFileAndAnOverallBarForTwoOrMore) {
  show(downloading(one, ModelFilesState::Downloading));
  EXPECT_TRUE(has("Downloading body tracking models"));
  EXPECT_TRUE(has("Pose model"));
  // No download run is set on this list, so the total comes from the listed file size: 27'300'000
  // bytes are shown as 27.3 MB, in units of a million.
  EXPECT_TRUE(has("0.0 MB / 27.3 MB"));
  EXPECT_FALSE(has("Overall"));
  EXPECT_TRUE(has("From models.example.org"));
  EXPECT_FALSE(d.platform().repaints.empty());
  // The view asks to be drawn again after 250 ms, so progress can show without any input from the
  // user.
  EXPECT_EQ(d.platform().repaints.back(), 250ms);
  // The amounts sit at the row's right end.
  EXPECT_NEAR(item("0.0 MB / 27.3 MB").rect.Max.x, modal()->Pos.x + 20 + 470, 0.5);

  records::ModelDownload run;
  // The first file has 30.0 MB done of 27.3 expected, a ratio of about 1.1 that must not push the
  // fill past the bar. The second has 0 of 0, where a plain division would have no result.
  run.files = {{"a", "Pose model", "pose.example.org", 30'000'000, 27'300'000},
               {"b", "Detector", "det.example.org", 0, 0}};
  // Index 1 is the detector, so the source line must name its host and not that of the first file.
  run.current = 1;
  run.done = 30'000'000;
  run.total = 27'300'000;
  records::BodyTrackingModels running = two;
  running.download = run;
  show(downloading(running, ModelFilesState::Downloading));
  EXPECT_TRUE(has("Overall"));
  EXPECT_TRUE(has("0.0 MB / 0.0 MB"));
  EXPECT_TRUE(has("From det.example.org"));
  // More done than expected fills the bar; nothing expected leaves it empty.
  const ImRect full = item("##bar_Pose model").rect;
  const ImRect empty = item("##bar_Detector").rect;
  EXPECT_FLOAT_EQ(full.GetWidth(), 470);
  EXPECT_FLOAT_EQ(full.GetHeight(), 8);
  // Looks at the last point of the bar's width only, since the accent colour there means that the
  // fill reaches the right end.
  EXPECT_TRUE(d.drew_colour(theme::ACCENT, ImRect(full.Max.x - 1, full.Min.y, full.Max.x, full.Max.y)));
  EXPECT_FALSE(d.drew_colour(theme::ACCENT, empty));

  // A running download is not dismissed by a click outside, unlike the question before it.
  click_outside();
  EXPECT_TRUE(std::holds_alternative<ui::ModelsDownloading>(app->models));
}

TEST_F(MonitorModels, CancellingTheDownloadStopsItOnTheHubAndTurnsTrackingOff) {
  show(downloading(one, ModelFilesState::Downloading));
  ASSERT_TRUE(d.click("Cancel"));
  EXPECT_EQ(http->count("DELETE", "/api/body_tracking/models/download"), 1u);
  EXPECT_TRUE(std::holds_alternative<ui::ModelsNone>(app->models));
  // The wanted settings are optional, so the test stops here if none were set, before the next
  // line reads through them.
  ASSERT_TRUE(app->tuning.wanted);
  EXPECT_EQ(app->tuning.wanted->mode, config::BodyTrackingMode::Off);
}

TEST_F(MonitorModels, TheFailureViewGivesTheReasonAndRetriesIntoTheProgressView) {
  show(downloading(one, ModelFilesState::Failed));
  EXPECT_TRUE(has("The download failed"));
  // The list carries no error text here, so a stock sentence stands in; further down "connection
  // reset" is shown as given.
  EXPECT_TRUE(has("No reason was given."));
  EXPECT_TRUE(has("A firewall or proxy may be blocking it."));
  EXPECT_NEAR(item("Retry").rect.Max.x, modal()->Pos.x + 20 + 470, 0.5);
  EXPECT_LT(item("Turn off").rect.Max.x, item("Retry").rect.Min.x);
  // The failure view stays up as well: it is left through one of its buttons.
  click_outside();
  ASSERT_NE(modal(), nullptr);
  EXPECT_TRUE(has("The download failed"));

  ASSERT_TRUE(d.click("Retry"));
  EXPECT_EQ(http->count("POST", "/api/body_tracking/models/download"), 1u);
  d.frames(2);
  EXPECT_TRUE(has("Downloading body tracking models"));

  records::BodyTrackingModels why = one;
  why.error = "connection reset";
  show(downloading(why, ModelFilesState::Failed));
  EXPECT_TRUE(has("connection reset"));
  ASSERT_TRUE(d.click("Turn off"));
  EXPECT_TRUE(std::holds_alternative<ui::ModelsNone>(app->models));
  EXPECT_EQ(app->tuning.wanted->mode, config::BodyTrackingMode::Off);
  // A failed download has nothing left to stop, so turning tracking off sends no DELETE, whereas
  // cancelling a running one does.
  EXPECT_EQ(http->count("DELETE", "/api/body_tracking/models/download"), 0u);
}

}  // namespace
}  // namespace brivane::dashboard::testing
