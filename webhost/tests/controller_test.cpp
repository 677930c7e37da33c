/*
 * Drives a host controller with JSON command frames and checks the events it sends back, using a
 * fake engine whose browsers a test can refuse, delay or keep open. Send delivers a command, while
 * Event and Drain take out the answers, so events left unread stay in front of later ones. Where a
 * test acts on the engine directly or waits for time to pass, it calls Pump before looking at the
 * result. Commands name views by viewId, but the fake engine counts them from zero in order of
 * creation. The quits counter shows how often the host was told to end.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/host_fixture.hpp"

namespace qrl {
namespace {

using namespace std::chrono_literals;
using testing::HostFixture;

// The bad ids are a duplicate, zero, a negative number, a missing one and a string. "5" would be
// new and positive as a number, so it is refused for its JSON type alone. The duplicate carries
// width 5, so the final width check would fail if it reached the open view. The first width,
// 1280.7, is cut to 1280.
TEST_F(HostFixture, CreateViewNeedsANewPositiveIdAndLeavesTheFirstAlone) {
  MakeView(4, R"(,"width":1280.7,"url":"http://a/")");
  EXPECT_EQ(Client(4).Width(), 1280);
  for (const char* bad : {R"({"type":"createView","viewId":4,"width":5})", R"({"type":"createView","viewId":0})",
                          R"({"type":"createView","viewId":-2})", R"({"type":"createView"})",
                          R"({"type":"createView","viewId":"5"})"}) {
    Send(bad);
    auto log = Event("log");
    EXPECT_EQ(log, Json::parse(R"({"type":"log","level":"warning","message":"createView needs a new positive viewId"})"))
        << bad;
  }
  EXPECT_EQ(Client(4).Width(), 1280);
  EXPECT_EQ(engine.created.size(), 1u);
}

TEST_F(HostFixture, CreateViewSettingsReachTheEngine) {
  // An opaque colour always gets full alpha: 255 is 0x000000FF and becomes 0xFF0000FF, while -1
  // keeps all its bits as 0xFFFFFFFF. "transparent":1 is not a boolean, so the default of true
  // holds and the given colour is dropped for 0. Frame rates are held between 1 and 240, so 500
  // gives 240 and 0 gives 1, and a missing one gives 60.
  struct Case { const char* fields; std::uint32_t color; std::int32_t rate; const char* url; } cases[] = {
      {"", 0u, 60, "about:blank"},
      {R"(,"transparent":false)", 0xFFFFFFFFu, 60, "about:blank"},
      {R"(,"transparent":false,"backgroundColor":255,"frameRate":500,"url":"app://g/")", 0xFF0000FFu, 240, "app://g/"},
      {R"(,"transparent":1,"backgroundColor":4278190335,"frameRate":0)", 0u, 1, "about:blank"},
      {R"(,"transparent":false,"backgroundColor":-1)", 0xFFFFFFFFu, 60, "about:blank"},
  };
  int id = 1;
  for (const auto& c : cases) {
    MakeView(id, c.fields);
    const auto& s = engine.created.back().settings;
    EXPECT_EQ(s.backgroundColor, c.color) << c.fields;
    EXPECT_EQ(s.frameRate, c.rate) << c.fields;
    EXPECT_EQ(s.url, c.url) << c.fields;
    ++id;
  }
}

TEST_F(HostFixture, ARefusedBrowserIsReportedAndForgotten) {
  // The id was accepted but no browser came, so the sender gets a log entry and then a viewClosed
  // to end its wait. That viewClosed has no navigation field, unlike the one for a view that did
  // open.
  engine.acceptViews = false;
  Send(R"({"type":"createView","viewId":9})");
  EXPECT_EQ(Event("log")["message"], "Could not create the browser target for view 9");
  EXPECT_EQ(Event("viewClosed"), Json::parse(R"({"type":"viewClosed","viewId":9})"));
  EXPECT_EQ(controller->ViewCount(), 0u);
}

// Every command for a view that does not exist is answered: an evaluation
// with its failure (with the ids as they came), anything else with a
// warning naming the view.
TEST_F(HostFixture, CommandsForUnknownViewsAreAnsweredAndMalformedFramesWarned) {
  // Drain returns the answers in the order the commands were sent, which the indices below rely
  // on. The string id "77" comes back inside its quotes, so a sender can see that it used the
  // wrong type.
  Send(R"({"type":"destroyView","viewId":77})");
  Send(R"({"type":"resize","viewId":"77"})");
  Send(R"({"type":"evaluateJavaScript","viewId":77,"requestId":3,"code":"1"})");
  auto events = Drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], Json::parse(R"({"type":"log","level":"warning",
      "message":"destroyView ignored: there is no view 77"})"));
  EXPECT_EQ(events[1]["message"], "resize ignored: there is no view \"77\"");
  EXPECT_EQ(events[2], Json::parse(R"({"type":"evaluateResult","viewId":77,"requestId":3,"ok":false,
      "error":"quorlin: there is no view 77"})"));
  // An array is valid JSON but not an object, so it is refused before any type or viewId is looked
  // at.
  controller->DispatchCommand("[1,2]");
  EXPECT_EQ(Event("log")["message"], "Ignoring malformed command");

  // A command without a usable type still goes to its view, as type "".
  auto& view = MakeView(2);
  Send(R"({"viewId":2,"type":7})");
  Send(R"({"viewId":2})");
  EXPECT_TRUE(view.calls.empty());
  EXPECT_TRUE(Drain().empty());
}

// Past the limit a createView is refused, as a view that could not be made;
// a view that has closed makes room again.
TEST_F(HostFixture, CreateViewPastTheViewLimitIsRefused) {
  // Ids 1 to kMaxViews fill the host, so the next id is new and positive and can only be refused
  // for the count. The refusal does not use that id up: once view 1 has closed, the same
  // createView succeeds and the engine has been asked kMaxViews + 1 times.
  for (std::size_t id = 1; id <= kMaxViews; ++id) MakeView(static_cast<std::int32_t>(id));
  const auto over = std::to_string(kMaxViews + 1);
  Send(R"({"type":"createView","viewId":)" + over + "}");
  EXPECT_EQ(Event("log")["message"],
            "createView for view " + over + " refused: at most " + std::to_string(kMaxViews) + " views are open at a time");
  EXPECT_EQ(Event("viewClosed"), Json::parse(R"({"type":"viewClosed","viewId":)" + over + "}"));
  EXPECT_EQ(engine.created.size(), kMaxViews) << "the engine was not asked";
  Send(R"({"type":"destroyView","viewId":1})");
  Drain();
  Send(R"({"type":"createView","viewId":)" + over + "}");
  EXPECT_EQ(engine.created.size(), kMaxViews + 1);
}

TEST_F(HostFixture, MapLocalHostFeedsTheFolderTable) {
  // The host is mapped as "Game" and found as "game", because names are kept in lower case. The
  // folder is stored in canonical form, so the temporary path has to be made canonical before the
  // two are compared.
  Send(Json{{"type", "mapLocalHost"}, {"host", "Game"}, {"directory", dir.path().string()}});
  auto folder = hosts.Find("game");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, std::filesystem::canonical(dir.path()));
}

TEST_F(HostFixture, DestroyViewClosesItAndTheViewLeavesAfterItsBrowserClosed) {
  // With holdClose unset, the fake browser reports its own end after Close, so viewClosed arrives
  // without the test calling OnBeforeClose.
  auto& view = MakeView(3);
  Send(R"({"type":"destroyView","viewId":3})");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Close 1"}));
  EXPECT_EQ(Event("viewClosed"), Json::parse(R"({"type":"viewClosed","viewId":3,"navigation":1})"));
  EXPECT_EQ(controller->ViewCount(), 0u);
}

TEST_F(HostFixture, DestroyBeforeTheBrowserExistsStillCreatesThenClosesWithoutQueuedCommands) {
  // Creation now waits for Materialise. The loadUrl is queued, destroyView marks the view as
  // closing, and from then on the resize is answered as if there were no view. When the browser
  // does arrive it is still announced with viewCreated and then closed at once. "Close 1" as the
  // only call shows that the queued loadUrl was dropped.
  engine.createAtOnce = false;
  Send(R"({"type":"createView","viewId":5})");
  Send(R"({"type":"loadUrl","viewId":5,"url":"http://a/"})");
  Send(R"({"type":"destroyView","viewId":5})");
  Send(R"({"type":"resize","viewId":5,"width":10})");  // refused: closing, no browser
  engine.Materialise(0);
  Pump();
  auto events = Drain();
  EXPECT_EQ(Types(events), (std::vector<std::string>{"log", "viewCreated", "viewClosed"}));
  EXPECT_EQ(events[0]["message"], "resize ignored: there is no view 5");
  EXPECT_EQ(engine.ViewAt(0).calls, (std::vector<std::string>{"Close 1"}));
}

// An evaluation queued for a view whose browser does not exist yet is
// answered once, as failed, when the view goes before it could run: by
// destroyView, by a browser that never comes, or by the host's shutdown.
TEST_F(HostFixture, AnEvaluationQueuedBeforeTheBrowserIsAnsweredWhenTheViewGoes) {
  // The three rounds share one host and use ids 6, 7 and 8, with index also serving as the
  // engine's creation index. Shutdown has to be the last round, because after it the host acts on
  // no further createView.
  engine.createAtOnce = false;
  const char* ends[] = {"destroyView", "a browser that never came", "shutdown"};
  for (std::int32_t index = 0; index < 3; ++index) {
    const std::string id = std::to_string(6 + index);
    const std::string end = ends[index];
    Send(R"({"type":"createView","viewId":)" + id + "}");
    Send(R"({"type":"evaluateJavaScript","viewId":)" + id + R"(,"requestId":602,"code":"1 + 1"})");
    Send(R"({"type":"evaluateJavaScript","viewId":)" + id + R"(,"requestId":"603","code":"1"})");
    if (end == "destroyView") Send(R"({"type":"destroyView","viewId":)" + id + "}");
    if (end == "shutdown") Send(R"({"type":"shutdown"})");
    // Calling OnBeforeClose with no Materialise before it plays a browser that ended before it
    // existed. In the other two rounds the browser arrives late, at a view that is already
    // closing.
    if (end == "a browser that never came")
      engine.EventsAt(static_cast<std::size_t>(index)).OnBeforeClose();
    else
      engine.Materialise(static_cast<std::size_t>(index));
    Pump();
    const auto events = Drain();
    std::vector<Json> answers;
    for (const auto& e : events)
      if (e.value("type", "") == "evaluateResult") answers.push_back(e);
    ASSERT_EQ(answers.size(), 2u) << end << " " << ToJson(Json(events));
    EXPECT_EQ(answers[0], Json::parse(R"({"type":"evaluateResult","viewId":)" + id + R"(,"navigation":1,
        "requestId":602,"ok":false,"error":"quorlin: the page went away before the evaluation was answered"})"))
        << end;
    EXPECT_EQ(answers[1]["requestId"], "603") << end << ": refused with the id as it came";
    EXPECT_EQ(Types(events).back(), "viewClosed") << end;
    if (end != "a browser that never came") {
      EXPECT_TRUE(engine.ViewAt(static_cast<std::size_t>(index)).evaluations.empty()) << end << ": nothing ran";
    }
  }
  // Only the shutdown round ends the host; closing its last view in the earlier rounds does not.
  EXPECT_EQ(quits, 1);
}

TEST_F(HostFixture, ShutdownWithoutViewsQuitsAtOnceAndOnlyOnce) {
  // With no view to wait for, the host quits while handling the command, so no Pump is needed. The
  // second shutdown must not count again.
  Send(R"({"type":"shutdown"})");
  EXPECT_EQ(quits, 1);
  Send(R"({"type":"shutdown"})");
  Send(R"({"type":"createView","viewId":1})");
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(engine.created.empty()) << "nothing but shutdown is acted on";
}

TEST_F(HostFixture, ShutdownWithViewsEndsAfterTheLastClosed) {
  MakeView(1);
  MakeView(2);
  // holdClose keeps the second browser from reporting its end. Both views are asked to close at
  // once, but quits stays 0 until OnBeforeClose is called by hand for the one held back.
  engine.ViewAt(1).holdClose = true;
  Send(R"({"type":"shutdown"})");
  EXPECT_EQ(engine.ViewAt(0).calls.back(), "Close 1");
  EXPECT_EQ(engine.ViewAt(1).calls.back(), "Close 1");
  EXPECT_EQ(quits, 0);
  engine.EventsAt(1).OnBeforeClose();
  Pump();
  EXPECT_EQ(quits, 1);
}

TEST_F(HostFixture, ShutdownEndsAfterThreeSecondsWhenAViewNeverCloses) {
  MakeView(1);
  // This test runs in real time. The first check comes 200 ms before the three-second limit and
  // the second about 100 ms after it, and the Pump before each check is what lets the host notice
  // the elapsed time.
  engine.ViewAt(0).holdClose = true;
  Send(R"({"type":"shutdown"})");
  std::this_thread::sleep_for(2800ms);
  Pump();
  EXPECT_EQ(quits, 0);
  std::this_thread::sleep_for(300ms);
  Pump();
  EXPECT_EQ(quits, 1);
}

TEST_F(HostFixture, ALostEngineIsReportedAndShutsTheHostDown) {
  MakeView(1);
  // The loss is logged first as an error. The host then closes its views and quits as it does for
  // a shutdown, though no shutdown command was sent.
  controller->OnEngineLost("the browser process ended");
  EXPECT_EQ(Event("log"), Json::parse(R"({"type":"log","level":"error",
      "message":"The browser engine ended: the browser process ended"})"));
  Pump();
  EXPECT_EQ(Event("viewClosed")["viewId"], 1);
  EXPECT_EQ(quits, 1);
}

TEST_F(HostFixture, AfterStopViewsSendNothing) {
  MakeView(1);
  // The client is fetched before Stop so that late browser callbacks can still be made on it.
  // Neither the title change nor the close may produce a frame.
  auto client = controller->FindView(1);
  controller->Stop();
  client->OnTitleChange("late");
  client->OnBeforeClose();
  EXPECT_FALSE(game.ReadFrame(50ms)) << "the link is closed and nothing was sent";
}

}  // namespace
}  // namespace qrl
