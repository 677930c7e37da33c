/*
 * Plays both sides of a view and checks what crosses between them. Send hands the host the game's
 * JSON commands, EventsAt(n) calls in as the engine or the page would, and results show up as
 * events for the game or as call strings the fake view records. EventsAt and Materialise count
 * views from 0 in order of creation, while Client and the JSON use the game's viewId, so viewId 1
 * goes with EventsAt(0). Event and Drain take events out of what was sent; an empty Drain after
 * them therefore proves that nothing further went out.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "quorlin/input.hpp"
#include "support/host_fixture.hpp"

namespace qrl {
namespace {

using testing::HostFixture;

TEST_F(HostFixture, QueuedCommandsRunInOrderRightAfterViewCreated) {
  // With this off the fake engine holds the new view back until Materialise, so the next three
  // commands find a view that was asked for but does not exist yet.
  engine.createAtOnce = false;
  Send(R"({"type":"createView","viewId":1})");
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://a/"})");
  Send(R"({"type":"resize","viewId":1,"width":640})");
  Send(R"({"type":"postMessage","viewId":1,"data":"hi"})");
  EXPECT_TRUE(Drain().empty());
  auto view = engine.Materialise(0);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"LoadUrl http://a/", "WasResized", "DeliverToPage hi"}));
  EXPECT_EQ(Event("viewCreated")["navigation"], 1);
}

TEST_F(HostFixture, PagePoliciesNeverBlockAndAreReported) {
  MakeView(1, R"(,"url":"http://a/")");
  auto& events = engine.EventsAt(0);

  // accepted starts at the opposite of the wanted answer and is read right after the call: the
  // dialog has to be answered before OnJsDialog returns.
  bool accepted = true;
  std::string input = "x";
  events.OnJsDialog(JsDialogKind::kAlert, "http://a", "hi", "", [&](bool a, const std::string& i) {
    accepted = a;
    input = i;
  });
  EXPECT_FALSE(accepted);
  EXPECT_EQ(Event("console"), Json::parse(R"({"type":"console","viewId":1,"navigation":1,"level":"warning",
      "message":"JavaScript dialog suppressed: hi","source":"http://a","line":0})"));
  // Here the answer is yes, the reverse of the alert: a no would let a page keep its view from
  // navigating or closing.
  events.OnBeforeUnloadDialog("leave?", false, [&](bool a, const std::string&) { accepted = a; });
  EXPECT_TRUE(accepted);

  events.OnPopupRequested("http://b/", WindowDisposition::kNewPopup, true);
  EXPECT_EQ(Event("newWindowRequested"), Json::parse(R"({"type":"newWindowRequested","viewId":1,"navigation":1,
      "url":"http://b/","userGesture":true})"));

  events.OnRenderProcessTerminated(TerminationStatus::kOutOfMemory);
  EXPECT_EQ(Event("renderProcessGone")["reason"], "outOfMemory");
  events.OnRenderProcessTerminated(static_cast<TerminationStatus>(0));
  EXPECT_EQ(Event("renderProcessGone")["reason"], "abnormal");
}

TEST_F(HostFixture, ConsoleLevelsAndCursorNamesFollowTheirTables) {
  MakeView(1);
  auto& events = engine.EventsAt(0);
  struct Level { int severity; const char* level; } levels[] = {
      {0, "info"}, {1, "debug"}, {2, "info"}, {3, "warning"}, {4, "error"}, {5, "error"}, {99, "info"}};
  for (auto [severity, level] : levels) {
    events.OnConsoleMessage(static_cast<ConsoleSeverity>(severity), "m", "s.js", 7);
    auto e = Event("console");
    EXPECT_EQ(e["level"], level) << severity;
    EXPECT_EQ(e["line"], 7);
  }
  struct Cursor { int type; const char* name; } cursors[] = {
      {0, "default"}, {1, "crosshair"}, {2, "pointer"}, {3, "text"}, {17, "nwse-resize"}, {19, "row-resize"},
      {20, "default"}, {28, "default"}, {29, "move"}, {42, "grabbing"}, {43, "default"}};
  for (auto [type, name] : cursors) {
    events.OnCursorChange(static_cast<CursorType>(type));
    EXPECT_EQ(Event("cursorChanged")["cursor"], name) << type;
  }
}

TEST_F(HostFixture, UnhandledRawKeyDownsAreReportedWithGameModifierBits) {
  MakeView(1);
  auto& events = engine.EventsAt(0);
  KeyEvent key;
  key.type = KeyEventType::kRawKeyDown;
  key.nativeKeyCode = 0x1E;
  // Three flags go in and 9 comes out, which is 8 + 1: the game has its own bits for shift and
  // command and none for kIsLeft.
  key.modifiers = event_flags::kShiftDown | event_flags::kCommandDown | event_flags::kIsLeft;
  key.focusOnEditableField = true;
  events.OnUnhandledKeyEvent(key);
  EXPECT_EQ(Event("keyUnhandled"), Json::parse(R"({"type":"keyUnhandled","viewId":1,"navigation":1,"code":"KeyA",
      "modifiers":9,"inEditable":true})"));
  key.domCode = "ArrowLeft";  // a code wins over the scan code
  events.OnUnhandledKeyEvent(key);
  EXPECT_EQ(Event("keyUnhandled")["code"], "ArrowLeft");
  // With no code set, the scan code is looked up again. 0x7777 has no entry, and the key is then
  // reported with an empty code instead of being dropped.
  key.domCode = "";
  key.nativeKeyCode = 0x7777;
  events.OnUnhandledKeyEvent(key);
  EXPECT_EQ(Event("keyUnhandled")["code"], "");
  key.type = KeyEventType::kKeyUp;
  events.OnUnhandledKeyEvent(key);
  key.type = KeyEventType::kChar;
  events.OnUnhandledKeyEvent(key);
  EXPECT_TRUE(Drain().empty()) << "only raw key-downs are reported";
}

TEST_F(HostFixture, ImeBoundsUseTheLastCharacterAndTextInputStateIsInGameUnits) {
  MakeView(1, R"(,"scale":2)");
  auto& events = engine.EventsAt(0);
  events.OnImeCompositionRangeChanged({});
  events.OnImeCompositionRangeChanged({{1, 2, 3, 4}, {10, 20, 5, 16}});
  // The character's bounds pass unchanged although the scale is 2. The node further down is
  // divided by it: 100, 40, 50, 20 become 50, 20, 25, 10.
  auto bounds = Event("imeCompositionBounds");
  EXPECT_EQ(bounds, Json::parse(R"({"type":"imeCompositionBounds","viewId":1,"navigation":1,"x":10.0,"y":20.0,
      "width":5.0,"height":16.0})"));
  // 10 and 10.0 compare equal as JSON numbers, so the type needs a check of its own.
  EXPECT_TRUE(bounds["x"].is_number_float());

  FocusedNode node{true, true, false, "numeric", 100, 40, 50, 20};
  events.OnFocusedNodeChanged(node);
  EXPECT_EQ(Event("textInputState"), Json::parse(R"({"type":"textInputState","viewId":1,"navigation":1,
      "editable":true,"password":true,"readOnly":false,"inputMode":"numeric","x":50.0,"y":20.0,"width":25.0,
      "height":10.0})"));
}

TEST_F(HostFixture, AFocusLeavingEditingEndsAnOpenComposition) {
  auto& view = MakeView(1);
  Send(R"({"type":"imeSetComposition","viewId":1,"text":"ab"})");
  ASSERT_TRUE(Client(1).Composing());
  // Through the page bridge, as the bridge script reports focus.
  engine.EventsAt(0).OnBridgeCall(R"(["focusedNode",false,false,false,"",0,0,0,0])");
  EXPECT_EQ(view.calls.back(), "ImeFinishComposingText 0");
  EXPECT_FALSE(Client(1).Composing());
  EXPECT_EQ(Event("textInputState")["editable"], false);
}

TEST_F(HostFixture, BridgeMessagesAndEvaluationsReachTheGame) {
  auto& view = MakeView(1, R"(,"url":"http://a/")");
  auto& events = engine.EventsAt(0);
  events.OnBridgeReady("http://a/");
  EXPECT_EQ(Event("bridgeReady"), Json::parse(R"({"type":"bridgeReady","viewId":1,"navigation":1,"url":"http://a/"})"));
  events.OnBridgeCall(R"(["message","from page"])");
  EXPECT_EQ(Event("message")["data"], "from page");
  // What the page writes can be anything, so an unknown name and text that is not JSON are passed
  // over without even a log event.
  events.OnBridgeCall(R"(["bogus"])");
  events.OnBridgeCall("not json");
  EXPECT_TRUE(Drain().empty());

  Send(R"({"type":"evaluateJavaScript","viewId":1,"requestId":12,"code":"1+1"})");
  Send(R"({"type":"evaluateJavaScript","viewId":1,"code":"x"})");
  ASSERT_EQ(view.evaluations.size(), 2u);
  EXPECT_EQ(view.evaluations[0].requestId, 12);
  EXPECT_EQ(view.evaluations[1].requestId, 0) << "requestId defaults to 0";

  // A page's call shaped as an evaluation's answer answers nothing: only
  // the engine answers.
  events.OnBridgeCall(R"(["evaluateResult",12,true,"2"])");
  EXPECT_TRUE(Drain().empty());
  view.evaluations[0].done({EvaluateOutcome::Kind::kValue, "2"});
  EXPECT_EQ(Event("evaluateResult"), Json::parse(R"({"type":"evaluateResult","viewId":1,"navigation":1,
      "requestId":12,"ok":true,"json":"2"})"));
  // Each request is answered once.
  view.evaluations[0].done({EvaluateOutcome::Kind::kValue, "3"});
  // The second request is still open and gets its answer; the repeats on either side must add
  // nothing. The value travels as a string of JSON, not as nested JSON, hence the escaped quotes.
  view.evaluations[1].done({EvaluateOutcome::Kind::kValue, R"({"a":[1]})"});
  view.evaluations[1].done({EvaluateOutcome::Kind::kValue, "4"});
  auto answers = Drain();
  ASSERT_EQ(answers.size(), 1u) << ::testing::PrintToString(answers);
  EXPECT_EQ(answers[0], Json::parse(R"({"type":"evaluateResult","viewId":1,"navigation":1,"requestId":0,
      "ok":true,"json":"{\"a\":[1]}"})"));

  // A thrown error's text is handed on as it is, with a general message when it is empty. The text
  // of kUnserialisable goes into a longer sentence instead.
  struct Case { EvaluateOutcome outcome; const char* text; } cases[] = {
      {{EvaluateOutcome::Kind::kNoScriptContext, ""}, "quorlin: the page has no script context"},
      {{EvaluateOutcome::Kind::kThrew, "SyntaxError: bad"}, "SyntaxError: bad"},
      {{EvaluateOutcome::Kind::kThrew, ""}, "evaluation failed"},
      {{EvaluateOutcome::Kind::kFailed, ""}, "evaluation failed"},
      {{EvaluateOutcome::Kind::kUnserialisable, "a BigInt 10n"},
       "quorlin: the evaluation's value cannot be serialised as JSON (a BigInt 10n)"},
      {{EvaluateOutcome::Kind::kPageGone, ""}, "quorlin: the page went away before the evaluation was answered"},
      {{EvaluateOutcome::Kind::kTimedOut, ""}, "quorlin: the page did not answer the evaluation within 60 s"}};
  for (const auto& c : cases) {
    Send(R"({"type":"evaluateJavaScript","viewId":1,"requestId":-7,"code":"x"})");
    view.evaluations.back().done(c.outcome);
    auto e = Event("evaluateResult");
    EXPECT_EQ(e["requestId"], -7);
    EXPECT_EQ(e["ok"], false);
    EXPECT_EQ(e["error"], c.text);
  }
}

// An id the answer could not carry as it came is refused, with the id as it
// came; the page is not asked.
TEST_F(HostFixture, AnEvaluationWhoseIdTheGameCouldNotMatchIsRefused) {
  auto& view = MakeView(1);
  // The ids fail in different ways: 4294967297 is 2^32 + 1 and would become 1 in 32 bits, 1.5
  // would lose its fraction, and -2147483649 is one below the lowest value. An explicit null is
  // refused too, unlike a missing id, which counts as 0.
  for (const char* id : {"4294967297", "1.5", "\"7\"", "true", "null", "[1]", "-2147483649"}) {
    Send(std::string(R"({"type":"evaluateJavaScript","viewId":1,"code":"1","requestId":)") + id + "}");
    auto e = Event("evaluateResult");
    EXPECT_EQ(e["requestId"], Json::parse(id)) << id;
    EXPECT_EQ(e["ok"], false);
    EXPECT_EQ(e["error"], "quorlin: requestId must be an integer from -2147483648 to 2147483647");
  }
  EXPECT_TRUE(view.evaluations.empty());
  Send(R"({"type":"evaluateJavaScript","viewId":1,"code":"1","requestId":2147483647})");
  Send(R"({"type":"evaluateJavaScript","viewId":1,"code":"1","requestId":-2147483648})");
  ASSERT_EQ(view.evaluations.size(), 2u);
  EXPECT_EQ(view.evaluations[0].requestId, 2147483647);
  EXPECT_EQ(view.evaluations[1].requestId, -2147483648);
}

TEST_F(HostFixture, LoneSurrogatesInWhatThePageWroteReachTheGameAsReplacementCharacters) {
  MakeView(1);
  auto& events = engine.EventsAt(0);
  events.OnBridgeCall(R"(["message","a\ud800b\udc00"])");
  EXPECT_EQ(Event("message")["data"], "a\uFFFDb\uFFFD");
  events.OnBridgeCall(R"(["message","\udbff\ud83d\ude00"])");
  EXPECT_EQ(Event("message")["data"], "\uFFFD\U0001F600") << "a pair stays";
}

// The game reads next to nothing while the page sends 24 MiB of messages
// (more than the sockets hold and the bound together): what is over the
// bound is dropped, an evaluation's result goes ahead of what waits, and
// once the game reads again one warning tells what was lost.
TEST_F(HostFixture, PageMessagesOverTheBoundAreDroppedAndToldOnceTheGameReadsAgain) {
  auto& view = MakeView(1);
  auto& events = engine.EventsAt(0);
  const std::string data(64 << 10, 'm');
  constexpr int kSent = 384;
  std::vector<std::string> got;
  Json report;
  // Sorts frames by their first bytes, so the 64 KiB messages are not parsed. The last log event
  // is kept as the report.
  auto take = [&](const std::string& frame) {
    if (frame.starts_with(R"({"data":")")) {  // a message (keys come in order): not read further
      got.push_back("message");
      return;
    }
    auto event = Json::parse(frame);
    if (event["type"] == "log") report = event;
    got.push_back(event.value("type", ""));
  };
  Send(R"({"type":"evaluateJavaScript","viewId":1,"requestId":5,"code":"x"})");
  // One frame read in 16 takes 24 of the 384, too few to keep the queue from passing its bound.
  for (int i = 0; i < kSent; ++i) {
    events.OnBridgeCall(R"(["message",")" + std::to_string(i) + data + "\"]");
    // A frame now and then: a link whose writes make no headway for 10 s
    // ends, and on a loaded machine the page's sending takes longer.
    if (i % 16 == 15)
      if (auto frame = game.ReadFrame(std::chrono::seconds(30))) take(*frame);
  }
  view.evaluations.back().done({EvaluateOutcome::Kind::kValue, "42"});
  // Reading 8 MiB and more takes a while on a loaded machine: the limit only
  // keeps a lost report from holding the test forever.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The number of drops is not known beforehand, so the wait is for the report. The inner loop
  // reads on until 500 ms pass in silence, which lets messages behind the report be counted too.
  while (report.is_null() && std::chrono::steady_clock::now() < until) {
    Pump();
    while (auto frame = game.ReadFrame(std::chrono::milliseconds(500))) take(*frame);
  }
  ASSERT_FALSE(report.is_null()) << "no report";
  // What was lost is worked out from what came: if 200 messages arrive, the report has to say 184,
  // once in total and once for the message type.
  const auto messages = std::count(got.begin(), got.end(), "message");
  EXPECT_LT(messages, kSent);
  const auto answer = std::find(got.begin(), got.end(), "evaluateResult");
  ASSERT_NE(answer, got.end());
  EXPECT_GT(std::count(answer, got.end(), "message"), 0) << "the result overtook messages that waited";
  EXPECT_EQ(report, Json::parse(R"({"type":"log","viewId":1,"navigation":1,"level":"warning","message":"Dropped )" +
                                std::to_string(kSent - messages) + " page events (" + std::to_string(kSent - messages) +
                                R"( message) while more than 8 MiB of them waited for the game to read"})"));
}

TEST_F(HostFixture, PageOutputTooLargeToCarryBecomesWhatTheLinkSendsForAnOversizedEvent) {
  MakeView(1);
  auto& events = engine.EventsAt(0);
  const std::size_t big = std::size_t{70} << 20;

  // The size told is that of the event the text would have made (here
  // from a short text, to compare with the event itself).
  auto made = [](const char* type, const char* field) {
    Json event = MakeEvent(type, 1);
    event["navigation"] = 1;
    event[field] = "abc";
    return ToJson(event).size();
  };
  // The host is told the size of the page's call, and the event's size has to be worked out from
  // it. ["message","abc"] is 17 bytes, 14 of them around the text, so 3 are text, and the event's
  // own fields are added to those.
  struct Case { PageOutput what; std::string head; std::size_t bytes; std::string type; std::size_t want; } cases[] = {
      {PageOutput::kBridgeCall, R"(["message","ab)", std::string(R"(["message","abc"])").size(), "message",
       made("message", "data")},
      {PageOutput::kTitle, "", std::string(R"(["title","abc"])").size(), "titleChanged", made("titleChanged", "title")}};
  for (const auto& c : cases) {
    // The sizes are far below the limit, and yet the log must come: the caller's word that the
    // output was too large is taken as given.
    events.OnPageOutputTooLarge(c.what, c.head, c.bytes);
    auto log = Event("log");
    EXPECT_EQ(log["message"], "Dropped a " + c.type + " event of " + std::to_string(c.want) +
                                  " bytes, over the 64 MiB message limit");
    EXPECT_EQ(log["level"], "warning");
    EXPECT_EQ(log["viewId"], 1);
  }
  // Nothing else, and no evaluation's answer: those come from the engine alone.
  Send(R"({"type":"evaluateJavaScript","viewId":1,"requestId":77,"code":"x"})");
  // These heads are cut before a name, name nothing known, or pose as an answer to the open
  // request 77. None may lead to a log or an answer.
  for (const char* bad : {"", "[", R"(["evaluateResult",x,)", R"(["other","x)",
                          R"(["evaluateResult",77,true,"x)"})
    events.OnPageOutputTooLarge(PageOutput::kBridgeCall, bad, big);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(HostFixture, ViewCommandsCallTheEngine) {
  auto& view = MakeView(1, R"(,"url":"http://a/")");
  // A missing visible and the number 0 both count as true, and a JSON false is what hides the
  // view; hence two WasHidden 0 before WasHidden 1.
  Send(R"({"type":"setVisible","viewId":1})");
  Send(R"({"type":"setVisible","viewId":1,"visible":0})");
  Send(R"({"type":"setVisible","viewId":1,"visible":false})");
  Send(R"({"type":"setFocus","viewId":1})");
  Send(R"({"type":"setZoom","viewId":1})");
  Send(R"({"type":"stop","viewId":1})");
  // The x delimiter is needed: the )" after go( would end a plain raw string early.
  Send(R"x({"type":"executeJavaScript","viewId":1,"code":"go()"})x");
  Send(R"({"type":"editCommand","viewId":1,"command":"selectAll"})");
  // Command names are matched by case, so this one reaches no engine call, and neither does the
  // load without further fields. Ten commands leave eight calls.
  Send(R"({"type":"editCommand","viewId":1,"command":"SelectAll"})");
  Send(R"({"type":"load","viewId":1})");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"WasHidden 0", "WasHidden 0", "WasHidden 1", "SetFocus 1",
                                                  "SetZoomLevel 0.000000", "StopLoad",
                                                  "ExecuteJavaScript go() http://a/ 0", "Edit 6"}));
}

TEST_F(HostFixture, ResizeClampsScaleAndAsksForScreenInfoOnlyWhenItChanged) {
  auto& view = MakeView(1);
  // The rows build on one another: a field left out keeps the value the row before gave it, so
  // their order matters. A scale of 0, -3 or "2" is ignored, while 20 is held to 8 and 0.1 to
  // 0.25. Sizes below 1 become 1.
  struct Case { const char* fields; std::int32_t width; std::int32_t height; double scale; bool screen; } cases[] = {
      {R"("width":800)", 800, 720, 1.0, false},
      {R"("scale":0)", 800, 720, 1.0, false},
      {R"("scale":-3)", 800, 720, 1.0, false},
      {R"("scale":20)", 800, 720, 8.0, true},
      {R"("scale":"2")", 800, 720, 8.0, false},
      {R"("scale":0.1)", 800, 720, 0.25, true},
      {R"("width":0,"height":-4)", 1, 1, 0.25, false},
  };
  for (const auto& c : cases) {
    view.calls.clear();
    Send(std::string(R"({"type":"resize","viewId":1,)") + c.fields + "}");
    EXPECT_EQ(Client(1).Width(), c.width) << c.fields;
    EXPECT_EQ(Client(1).Height(), c.height) << c.fields;
    EXPECT_DOUBLE_EQ(Client(1).Scale(), c.scale) << c.fields;
    auto want = c.screen ? std::vector<std::string>{"NotifyScreenInfoChanged", "WasResized"}
                         : std::vector<std::string>{"WasResized"};
    EXPECT_EQ(view.calls, want) << c.fields;
  }
}

TEST_F(HostFixture, SizesOverTheLimitAreHeldToItWithAWarning) {
  Send(R"({"type":"createView","viewId":1,"width":100000,"height":100000})");
  EXPECT_EQ(Event("log")["message"],
            "createView asked for 100000x100000 pixels; a view is at most 8192x8192, so it is 8192x8192");
  EXPECT_EQ(Client(1).Width(), kMaxViewSide);
  EXPECT_EQ(Client(1).Height(), kMaxViewSide);
  EXPECT_EQ(engine.EventsAt(0).GetViewRect(), (Rect{0, 0, 8192, 8192}));
  Drain();
  // Width and height are held separately, so 300 stays 300 beside a height cut to 8192. The second
  // row keeps that height. 8191 in the last row fits and draws no warning.
  struct Case { const char* fields; std::int32_t width; std::int32_t height; bool warned; } cases[] = {
      {R"("width":300,"height":2147483647)", 300, 8192, true},
      {R"("width":8193)", 8192, 8192, true},
      {R"("width":8191,"height":8191,"scale":0.5)", 8191, 8191, false},
  };
  for (const auto& c : cases) {
    Send(std::string(R"({"type":"resize","viewId":1,)") + c.fields + "}");
    EXPECT_EQ(Client(1).Width(), c.width) << c.fields;
    EXPECT_EQ(Client(1).Height(), c.height) << c.fields;
    const auto types = Types(Drain());
    EXPECT_EQ(std::count(types.begin(), types.end(), "log"), c.warned ? 1 : 0) << c.fields;
  }
  EXPECT_EQ(engine.EventsAt(0).GetViewRect(), (Rect{0, 0, 16382, 16382})) << "view units at scale 0.5";
}

// A view whose pixels divided by its scale pass what the engine paints is
// refused with an error naming both (at 8192x8192 and scale 0.25 Chromium's
// GPU process ended, and every view with it); a refused resize leaves the
// view as it was.
TEST_F(HostFixture, SizesPastTheCssBoundAreRefused) {
  // Pixels are held to 8192 and the scale to at least 0.25 before the division, so the last row is
  // refused at 0.25 and not 0.1. Results round up: 100 / 0.3 is 333.3 and reads 334. The bound is
  // 16383, so 8191 / 0.5 = 16382 passes and 8192 / 0.5 = 16384 does not.
  struct Case { const char* fields; const char* refusal; } cases[] = {
      {R"("width":8192,"height":8192,"scale":0.25)", "8192x8192 pixels at scale 0.25 are 32768x32768 CSS pixels"},
      {R"("width":8192,"height":100,"scale":0.5)", "8192x100 pixels at scale 0.5 are 16384x200 CSS pixels"},
      {R"("width":100,"height":100000,"scale":0.3)", "100x8192 pixels at scale 0.3 are 334x27307 CSS pixels"},
      {R"("width":8191,"height":100,"scale":0.5)", nullptr},
      {R"("width":8192,"height":8192,"scale":0.1)", "8192x8192 pixels at scale 0.25 are 32768x32768 CSS pixels"},
  };
  std::int32_t id = 0;
  for (const auto& c : cases) {
    Send(R"({"type":"createView","viewId":)" + std::to_string(++id) + "," + c.fields + "}");
    const auto events = Drain();
    const auto types = Types(events);
    if (!c.refusal) {
      EXPECT_EQ(engine.created.size(), 1u) << c.fields;
      continue;
    }
    // A refused view still ends with viewClosed, so the game can drop the id. In the third row the
    // height is cut as well, yet the refusal is the only log.
    ASSERT_EQ(types, (std::vector<std::string>{"log", "viewClosed"})) << c.fields;
    EXPECT_EQ(events[0]["level"], "error");
    EXPECT_EQ(events[0]["message"], "createView for view " + std::to_string(id) + " refused: " + c.refusal +
                                         "; a view is at most 16383 CSS pixels on a side (pixels divided by scale)");
  }
  EXPECT_EQ(engine.created.size(), 1u) << "the engine was asked only for the view it can paint";

  auto& view = MakeView(10, R"(,"width":800,"height":600,"scale":2)");
  view.calls.clear();
  Send(R"({"type":"resize","viewId":10,"width":8192,"height":8192,"scale":0.25})");
  const auto refused = Event("log");
  EXPECT_EQ(refused["level"], "error");
  EXPECT_EQ(refused["message"], "resize refused: 8192x8192 pixels at scale 0.25 are 32768x32768 CSS pixels; a view is "
                                "at most 16383 CSS pixels on a side (pixels divided by scale); the view stays 800x600 "
                                "at scale 2");
  // The refusal has to come before any of the three values is stored, or a later resize that
  // leaves one out would build on the refused size.
  EXPECT_EQ(Client(10).Width(), 800);
  EXPECT_EQ(Client(10).Height(), 600);
  EXPECT_DOUBLE_EQ(Client(10).Scale(), 2.0);
  EXPECT_TRUE(view.calls.empty());
}

TEST_F(HostFixture, ViewRectAndScreenInfoFollowSizeAndScale) {
  MakeView(1, R"(,"width":1280,"height":720,"scale":1.5)");
  MakeView(2, R"(,"width":1,"height":1,"scale":8)");
  // View units are pixels divided by scale, rounded up: 1280 / 1.5 = 853.3 gives 854, and 1 / 8
  // gives 1, so a view does not shrink to nothing.
  EXPECT_EQ(engine.EventsAt(0).GetViewRect(), (Rect{0, 0, 854, 480}));
  EXPECT_EQ(engine.EventsAt(1).GetViewRect(), (Rect{0, 0, 1, 1}));
  auto info = engine.EventsAt(0).GetScreenInfo();
  EXPECT_FLOAT_EQ(info.deviceScaleFactor, 1.5f);
  EXPECT_EQ(info.rect, (Rect{0, 0, 854, 480}));
  EXPECT_EQ(info.availableRect, info.rect);
}

}  // namespace
}  // namespace qrl
