// The body-tracking model prompt inside the frame loop.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "brivane/config/root.hpp"

namespace brivane::ui::testing {
namespace {

using body_models::Action;
using frame::ModelPage;
using records::ModelFilesState;

// The fake server is keyed by method and path, so the same string sets an answer and counts the
// requests made. A typo in one would make a count stay at zero.
const std::string kList = "GET /api/body_tracking/models";
const std::string kStart = "POST /api/body_tracking/models/download";
const std::string kCancel = "DELETE /api/body_tracking/models/download";

// Builds a reply body with the given state and no files, since these tests follow the state and
// not the file rows.
std::string models(ModelFilesState state) {
  records::BodyTrackingModels m;
  m.state = state;
  m.dir = "/models";
  return json(m);
}

// Starts from saved settings in Historical mode and a replay with two cameras, the first without a
// pose and the second with one. The missing pose is what makes the first step look the models up.
struct Models : AppFixture {
  Models() {
    config::BrivaneConfig doc;
    doc.body_tracking.mode = config::BodyTrackingMode::Historical;
    http->answer("GET /api/settings", 200, json(doc));
    ShotRow row;
    row.shot_id = "S1";
    row.video.resize(2);
    row.video[0].camera = "camera.0";
    row.video[1].camera = "camera.1";
    row.video[1].pose = true;  // it has its pose
    app->replay = ReplayView::make(1, row, {}, false, 2);
    // Both cameras begin as already asked, so a test can tell which flag the Ready reply clears.
    for (auto& c : app->replay->cameras) c.analyze_asked = true;
  }
};

TEST_F(Models, MissingFilesAskThenDownloadPollsUntilReady) {
  step(1.0);  // takes the settings; the replay needs poses
  EXPECT_TRUE(std::holds_alternative<ModelsChecking>(app->models));
  EXPECT_TRUE(app->models_listing);
  EXPECT_EQ(http->count(kList), 1u);
  EXPECT_EQ(frame::model_page(*app), ModelPage::Checking);  // open, empty until the list arrives

  http->answer(kList, 200, models(ModelFilesState::Missing));
  step(1.1);
  EXPECT_FALSE(app->models_listing);
  EXPECT_EQ(frame::model_page(*app), ModelPage::Asking);

  // The page changes to Progress at once, before the hub has replied. Until the reply is taken in
  // a later step, the download stays unconfirmed.
  frame::answer_models(*app, Action::Download);
  EXPECT_EQ(http->count(kStart), 1u);
  EXPECT_EQ(frame::model_page(*app), ModelPage::Progress);
  step(1.2);  // not confirmed yet: no polling
  EXPECT_EQ(http->count(kList), 1u);

  http->answer(kStart, 200, models(ModelFilesState::Downloading));
  // This step takes the start reply and also sends the first poll, so the list count goes from 1
  // to 2. The 0.25 s repaint is added by the running download; the 0.1 s one is still there after
  // it ends.
  auto out = step(2.0);
  EXPECT_TRUE(std::get<ModelsDownloading>(app->models).confirmed);
  EXPECT_EQ(out.repaint_after_s, (std::vector<double>{0.1, 0.25}));
  EXPECT_EQ(http->count(kList), 2u);
  http->answer(kList, 200, models(ModelFilesState::Downloading));
  step(2.1);  // the reply is taken, but the next poll is not due
  EXPECT_EQ(http->count(kList), 2u);
  // The last poll went out at 2.0, so the next is due at 2.0 + 0.25 = 2.25. Reaching that time
  // exactly is enough.
  step(2.25);
  EXPECT_EQ(http->count(kList), 3u);

  http->answer(kList, 200, models(ModelFilesState::Ready));
  // Ready closes the prompt and clears the asked flag of the camera still lacking a pose, so its
  // analysis can be requested again. The model is recorded as checked, which is why the step at
  // 2.4 sends no further list request.
  out = step(2.3);
  EXPECT_TRUE(std::holds_alternative<ModelsNone>(app->models));
  EXPECT_EQ(out.repaint_after_s, std::vector<double>{0.1});
  EXPECT_FALSE(app->replay->cameras[0].analyze_asked);  // asked for again
  EXPECT_TRUE(app->replay->cameras[1].analyze_asked);   // it has its pose
  EXPECT_EQ(app->models_checked, config::PoseModel::RtmposeM);
  step(2.4);
  EXPECT_EQ(http->count(kList), 3u);
}

TEST_F(Models, RepliesToAQuietPromptAreDroppedAndADismissalIsRemembered) {
  step(1.0);
  http->answer(kList, 200, models(ModelFilesState::Missing));
  step(1.1);
  ASSERT_EQ(frame::model_page(*app), ModelPage::Asking);
  // A reply while asking is dropped; a list reply still ends the listing.
  app->hub->body_models(net::ModelsCall::ListModels);
  // The request above was sent directly on the hub, so the flag that marks a running listing has
  // to be set by hand. Without it the check that the reply clears the flag would prove nothing.
  app->models_listing = true;
  http->answer(kList, 200, models(ModelFilesState::Ready));
  step(1.2);
  EXPECT_FALSE(app->models_listing);
  EXPECT_EQ(frame::model_page(*app), ModelPage::Asking);

  // Two list requests have gone out by now, one from the first step and one sent by hand. The
  // count staying at 2 over the next two steps shows that the dismissal is remembered for this
  // model.
  frame::answer_models(*app, std::nullopt, /*dismissed=*/true);
  EXPECT_EQ(frame::model_page(*app), ModelPage::Hidden);
  step(1.3);
  step(1.4);
  EXPECT_EQ(http->count(kList), 2u);  // the same model is not looked up again

  // Another pose model in effect is looked up again.
  auto edited = app->form.saved_body_tracking();
  edited.model = config::PoseModel::RtmposeS;
  // The saved settings still name the earlier model, so the new lookup shows that the tuned values
  // decide which model is in effect.
  app->tuning.wanted = edited;
  app->tuning.acked = edited;  // nothing to post
  step(1.5);
  EXPECT_EQ(http->count(kList), 3u);
  EXPECT_EQ(app->models_checked, config::PoseModel::RtmposeS);
}

TEST_F(Models, AFailedStartShowsItsReasonUntilRetriedOrCancelled) {
  step(1.0);
  http->answer(kList, 200, models(ModelFilesState::Failed));
  step(1.1);
  // A check that finds an earlier failure asks again.
  EXPECT_EQ(frame::model_page(*app), ModelPage::Asking);
  frame::answer_models(*app, Action::Download);
  http->answer(kStart, 503, R"({"error":"offline"})");
  step(1.2);  // a failed start keeps the models, marked failed, with the reason
  EXPECT_EQ(frame::model_page(*app), ModelPage::Failed);
  EXPECT_EQ(std::get<ModelsDownloading>(app->models).models.error, "503 offline");

  // No step runs between the retry and the checks: the new request, the return to Progress and the
  // clearing of the old error all happen inside the answer itself.
  frame::answer_models(*app, Action::Retry);
  EXPECT_EQ(http->count(kStart), 2u);
  EXPECT_EQ(frame::model_page(*app), ModelPage::Progress);
  EXPECT_FALSE(std::get<ModelsDownloading>(app->models).models.error);

  // Cancelling a download also turns body tracking off, in both the wanted values and the form. If
  // the mode stayed on, the models would still be needed. The other values are kept, as min_score
  // at its saved 0.3 shows.
  frame::answer_models(*app, Action::CancelDownload);
  EXPECT_EQ(http->count(kCancel), 1u);
  EXPECT_TRUE(std::holds_alternative<ModelsNone>(app->models));
  ASSERT_TRUE(app->tuning.wanted);
  EXPECT_EQ(app->tuning.wanted->mode, config::BodyTrackingMode::Off);
  EXPECT_DOUBLE_EQ(app->tuning.wanted->min_score, 0.3);
  EXPECT_EQ(app->form.body_tracking.mode, config::BodyTrackingMode::Off);
  // Setting the acknowledged values equal to the wanted ones leaves nothing to post, so the next
  // step sees the mode as off and forgets which model was checked.
  app->tuning.acked = app->tuning.wanted;
  step(1.3);
  EXPECT_FALSE(app->models_checked);  // off: nothing checked
}

TEST_F(Models, OnlyTheAskingViewClosesWhenDismissed) {
  records::BodyTrackingModels failed;
  failed.state = ModelFilesState::Failed;
  // A dismissal carries no action. While checking, downloading or showing a failure it leaves the
  // prompt as it was, and in no case does it start or cancel a download.
  const struct {
    ModelsPrompt prompt;
    bool closes;
  } cases[] = {
      {ModelsChecking{}, false},
      {ModelsAsking{failed, std::nullopt}, true},
      {ModelsDownloading{{}, true}, false},
      {ModelsDownloading{failed, true}, false},
  };
  for (const auto& c : cases) {
    app->models = c.prompt;
    frame::answer_models(*app, std::nullopt, /*dismissed=*/true);
    EXPECT_EQ(std::holds_alternative<ModelsNone>(app->models), c.closes) << c.prompt.index();
  }
  EXPECT_EQ(http->count(kStart) + http->count(kCancel), 0u);
}

TEST_F(Models, DownloadAppliesTheAskedModeToTheTunedValuesAndCancelAppliesNothing) {
  step(1.0);
  http->answer(kList, 200, models(ModelFilesState::Missing));
  step(1.1);
  // The user tunes on the cameras tab, then picks live tracking.
  auto tuned = app->form.saved_body_tracking();
  tuned.min_score = 0.55;
  app->tuning.wanted = tuned;
  // This is a copy, because answering replaces the prompt in the app. The same question can then
  // be put back for each answer under test.
  auto asking = std::get<ModelsAsking>(app->models);
  asking.asked = config::BodyTrackingMode::Live;

  app->models = asking;
  // The asked mode lives in the prompt until it is accepted, so Cancel drops it with the prompt
  // and the wanted mode stays Historical.
  frame::answer_models(*app, Action::Cancel);
  EXPECT_TRUE(std::holds_alternative<ModelsNone>(app->models));
  EXPECT_EQ(app->tuning.wanted->mode, config::BodyTrackingMode::Historical);
  EXPECT_EQ(http->count(kStart), 0u);

  app->models = asking;
  frame::answer_models(*app, Action::Download);
  EXPECT_EQ(app->tuning.wanted->mode, config::BodyTrackingMode::Live);
  EXPECT_DOUBLE_EQ(app->tuning.wanted->min_score, 0.55);  // the tuning is kept
  EXPECT_EQ(app->form.body_tracking.mode, config::BodyTrackingMode::Live);
  EXPECT_EQ(http->count(kStart), 1u);

  // Without tuned values they start from the saved ones.
  app->tuning = Tuning{};
  app->models = asking;
  frame::answer_models(*app, Action::Download);
  ASSERT_TRUE(app->tuning.wanted);
  // Comparing the whole record with the saved one, changed in its mode alone, also catches a
  // change to some other field.
  EXPECT_EQ(*app->tuning.wanted, [&] {
    auto saved = app->form.saved_body_tracking();
    saved.mode = config::BodyTrackingMode::Live;
    return saved;
  }());
}

TEST_F(Models, AModeAskedForOnTheSettingsPageKeepsTheTunedValues) {
  step(1.0);
  http->answer(kList, 200, models(ModelFilesState::Ready));
  step(1.1);
  auto tuned = app->form.saved_body_tracking();
  tuned.detect_every = 4;
  app->tuning.wanted = tuned;
  // This check carries a mode to apply. When the reply says Ready there is nothing to ask, so the
  // mode goes straight into the wanted values, and detect_every keeps its tuned 4.
  frame::check_models(*app, config::BodyTrackingMode::Live);
  http->answer(kList, 200, models(ModelFilesState::Ready));
  step(1.2);
  ASSERT_TRUE(app->tuning.wanted);
  EXPECT_EQ(app->tuning.wanted->mode, config::BodyTrackingMode::Live);
  EXPECT_EQ(app->tuning.wanted->detect_every, 4u);
}

}  // namespace
}  // namespace brivane::ui::testing
