// The engine against the real Chromium of the system (label `outside`):
// pages served through the local folder hook, frames, the bridge, input,
// popups, dialogs, crashes, the profile lock and the end of the child.

#include "quorlin/chromium/engine.hpp"
#include "quorlin/navigation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace qrl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A task queue driven by the test itself. Any thread may post, but tasks run only inside RunUntil,
// on the thread that calls it, so nothing the engine posts here happens while a test is not
// waiting.
class TestLoop final : public UiTaskRunner {
public:
  void PostTask(std::function<void()> task) override { PostDelayedTask(std::move(task), {}); }
  void PostDelayedTask(std::function<void()> task, std::chrono::milliseconds delay) override {
    std::lock_guard lock(mutex_);
    tasks_.emplace(Clock::now() + delay, std::move(task));
    // Wakes a waiting RunUntil, which then looks at the queue again: the new task may be due
    // before the one it was sleeping for.
    cv_.notify_all();
  }
  // The UI thread is the one that constructed the loop, so RunUntil has to be called from there
  // too.
  bool OnUiThread() const override { return std::this_thread::get_id() == owner_; }
  // Runs tasks until `done` holds; false after `limit`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = Clock::now() + limit;
    // The condition is checked before the time limit and between tasks, without the lock. Once it
    // holds, the remaining tasks stay queued for the next call.
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (Clock::now() >= until) return false;
      if (tasks_.empty() || tasks_.begin()->first > Clock::now()) {
        // Sleeps until the earliest task is due or the limit is reached. A wake-up for any other
        // reason just goes round the loop again.
        cv_.wait_until(lock, tasks_.empty() ? until : std::min(until, tasks_.begin()->first));
        continue;
      }
      // The task leaves the queue and the lock is released before it runs, because it may post
      // further tasks and would otherwise block on the same mutex.
      auto task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      lock.unlock();
      task();
    }
    return true;
  }

private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable cv_;
  // Ordered by due time; tasks with the same due time keep the order they were posted in.
  std::multimap<Clock::time_point, std::function<void()>> tasks_;
};

struct NoEngineEvents final : EngineEvents {
  void OnSecondHostIgnored() override {}
  // Tests wait for this text to become non-empty, which is how they notice the loss.
  void OnEngineLost(const std::string& reason) override { lost = reason; }
  std::string lost;
};

// Records what a view reports, as short texts.
class Recorder final : public ViewEvents {
public:
  Recorder(Rect rect, float scale) : rect_(rect), scale_(scale) {}
  // Until this call arrives the view pointer is null; Open waits for it before handing the
  // recorder to a test.
  void OnAfterCreated(std::shared_ptr<View> view) override { this->view = view; }
  void OnBeforeClose() override { closed = true; }
  Rect GetViewRect() override { return rect_; }
  // The screen is reported as no larger than the view itself, at the scale the test chose.
  ScreenInfo GetScreenInfo() override { return {scale_, 24, 8, rect_, rect_}; }
  void OnPaint(PaintElement, const std::vector<Rect>&, const void* bgra, std::int32_t w, std::int32_t h) override {
    width = w;
    height = h;
    const auto* p = static_cast<const std::uint8_t*>(bgra);
    // Copies the whole frame of w * h * 4 bytes, whatever parts were reported as changed, so Pixel
    // can read it after this call has returned.
    pixels.assign(p, p + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    ++frames;
  }
  void OnPopupShow(bool) override {}
  void OnPopupSize(const Rect&) override {}
  void OnBeforeBrowse(const std::string& url) override { Add("browse " + url); }
  void OnLoadStart(const std::string& url) override { Add("start " + url); }
  void OnLoadEnd(const std::string& url, std::int32_t status) override {
    Add("end " + url + " " + std::to_string(status));
  }
  void OnLoadError(std::int32_t code, const std::string& text, const std::string& url) override {
    Add("error " + std::to_string(code) + " " + text + " " + url);
  }
  void OnLoadingStateChange(bool loading, bool back, bool forward) override {
    // Three digits stand for loading, can go back and can go forward: "loading 010" is a finished
    // load with history behind it and none ahead.
    Add(std::string("loading ") + (loading ? "1" : "0") + (back ? "1" : "0") + (forward ? "1" : "0"));
  }
  void OnAddressChange(const std::string& url) override { Add("address " + url); }
  void OnTitleChange(const std::string& title) override { Add("title " + title); }
  void OnCursorChange(CursorType type) override { Add("cursor " + std::to_string(static_cast<int>(type))); }
  void OnConsoleMessage(ConsoleSeverity s, const std::string& message, const std::string&, std::int32_t) override {
    Add("console " + std::to_string(static_cast<int>(s)) + " " + message);
  }
  void OnJsDialog(JsDialogKind, const std::string&, const std::string& message, const std::string&,
                  std::function<void(bool, const std::string&)> reply) override {
    Add("dialog " + message);
    // Accepts at once with no text. The page's script stands still in alert until the reply comes.
    reply(true, {});
  }
  void OnBeforeUnloadDialog(const std::string&, bool, std::function<void(bool, const std::string&)> reply) override {
    // Lets the page be left, and logs nothing.
    reply(true, {});
  }
  void OnPopupRequested(const std::string& url, WindowDisposition, bool) override { Add("popup " + url); }
  void OnUnhandledKeyEvent(const KeyEvent& key) override { Add("unhandled " + key.domCode); }
  void OnImeCompositionRangeChanged(const std::vector<Rect>&) override {}
  void OnFocusedNodeChanged(const FocusedNode& node) override {
    Add(std::string("focus ") + (node.editable ? "editable" : "none"));
  }
  void OnRenderProcessTerminated(TerminationStatus status) override {
    Add("gone " + std::to_string(static_cast<int>(status)));
  }
  void OnEngineNotice(const std::string& level, const std::string& message) override {
    Add("notice " + level + " " + message);
  }
  void OnBridgeReady(const std::string& url) override { Add("bridge " + url); }
  void OnBridgeCall(const std::string& payload) override {
    // Logged first, so a handler that looks at the log already finds this call.
    Add("call " + payload);
    if (on_call) on_call(payload);
  }
  void OnPageOutputTooLarge(PageOutput what, const std::string& head, std::size_t bytes) override {
    Add("too large " + std::to_string(static_cast<int>(what)) + " " + std::to_string(bytes) + " " + head);
  }

  // Changes only what the next questions about size are answered with. The view learns of it when
  // the test calls WasResized.
  void SetRect(Rect rect) { rect_ = rect; }
  // Compares whole lines, and the log is never emptied: a line from an earlier load still counts.
  // To see an event happen again, a test has to compare counts.
  bool Has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  // The pixel at (x, y) as 0xRRGGBB.
  std::uint32_t Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0x010203;  // no frame there (yet)
    // Rows follow each other without gaps, four bytes a pixel. In a view 200 wide, (20, 20) starts
    // at byte (20 * 200 + 20) * 4 = 16080.
    const auto* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
  }

  std::shared_ptr<View> view;
  bool closed = false;
  int width = 0, height = 0, frames = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::string> log;
  std::function<void(const std::string&)> on_call;  // after each bridge call is logged

private:
  void Add(std::string line) { log.push_back(std::move(line)); }
  Rect rect_;
  float scale_;
};

// Compares each channel by itself with a tolerance of 40: 0xE01010 passes for 0xFF0000, being off
// by 31, 16 and 16.
bool Near(std::uint32_t rgb, std::uint32_t want) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((rgb >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 40) return false;
  return true;
}

// A process's command line; empty for one that has ended, also while it
// was read (the read then fails with "No such process").
std::string CommandLine(const fs::path& process) {
  // Linux separates the arguments in this file with zero bytes, so it is read whole as binary and
  // searched as one string. Entries of /proc that are no process have no such file and give an
  // empty string.
  std::ifstream in(process / "cmdline", std::ios::binary);
  try {
    return std::string((std::istreambuf_iterator<char>(in)), {});
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// The processes whose command line names `profile`.
int ProcessesUsing(const std::string& profile) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    // Chromium hands this switch on to child processes, so more than the browser process can be
    // counted.
    if (CommandLine(entry.path()).find("--user-data-dir=" + profile) != std::string::npos) ++count;
  }
  return count;
}

// The browser process of the Chromium that uses `profile` (0 when none).
pid_t BrowserUsing(const std::string& profile) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = CommandLine(entry.path());
    // Chromium starts its child processes with a --type= switch; the browser process has none,
    // which tells it from its children.
    if (cmdline.find("--user-data-dir=" + profile) != std::string::npos && cmdline.find("--type=") == std::string::npos)
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return 0;
}

// Ends every renderer of the Chromium that uses `profile` (they run in its
// browser's process group); how many were ended.
int KillRenderers(const std::string& profile) {
  const pid_t browser = BrowserUsing(profile);
  int ended = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    // With no browser found nothing is killed. The renderers of any other Chromium on the machine
    // also match here, so the group check below has to sort them out.
    if (browser == 0 || CommandLine(entry.path()).find("--type=renderer") == std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    // The browser leads its own process group, so the group's id equals its pid. A process that
    // has ended meanwhile gives -1 and is passed over.
    if (::getpgid(pid) == browser && ::kill(pid, SIGKILL) == 0) ++ended;
  }
  return ended;
}

// A test bridge: messages the page posts with testSend, and what dispatch
// receives, come back as bridge calls.
constexpr const char* kBridge = R"JS((send) => {
  window.testSend = (t) => send(String(t));
  return {
    dispatch(t) { send("got:" + t); },
  };
})JS";

// The pages draw no text where their pixels are read (text depends on the
// fonts installed), only coloured boxes.
constexpr const char* kPage = R"HTML(<!doctype html><html><head><title>Square</title>
<style>body{margin:0;background:#0000ff}#sq{position:absolute;left:10px;top:10px;width:40px;height:40px;background:#ff0000}
#f{position:absolute;left:100px;top:10px;width:80px;height:20px}</style></head>
<body><div id="sq"></div><input id="f" oninput="testSend('value:' + this.value)"></body></html>)HTML";

// Gives each test its own folder, profile and engine. A test calls StartEngine, then Open, and
// from there uses Wait to let the engine's tasks run until the recorder shows what it expects.
class ChromiumEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Skipping here leaves dir empty and engine null. TearDown still runs and checks both.
    if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    // Process id and test name together keep tests that run side by side off each other's profile.
    dir = fs::temp_directory_path() / ("qrl-engine-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    profile = (dir / "profile").string();
  }
  void TearDown() override {
    // Chromium has to be gone before the folder is removed, since its profile and log lie in
    // there. A test may have stopped the engine already, so Stop is then called a second time.
    if (engine) engine->Stop();
    engine.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }
  EngineSettings Settings() {
    EngineSettings s;
    s.rootCachePath = profile;
    s.logFile = (dir / "chromium.log").string();
    s.bridgeScript = kBridge;
    s.loopbackOnly = true;
    // The hook refers to this fixture, so the fixture must outlive the engine. The lock protects
    // the list of addresses should the hook be called from another thread.
    s.localRequests = [this](const LocalRequest& r) {
      std::lock_guard lock(requests_mutex);
      requests.push_back(r.url);
      LocalResponse response;
      // Addresses are compared in full. The pages leave the status at its default, which the first
      // test sees reported as 200.
      if (r.url == "app://game/index.html") {
        response.mimeType = "text/html";
        response.body = kPage;
      } else if (r.url == "app://game/second.html") {
        response.mimeType = "text/html";
        response.body = "<title>Second</title><body style='background:#00ff00'></body>";
      } else if (r.url == "app://game/old") {
        // Answers with no body, only the new address, so the load of second.html has to come from
        // following the redirect.
        response.status = 301;
        response.headers = {{"Location", "app://game/second.html"}};
      } else {
        response.status = 404;
        response.mimeType = "text/plain";
        response.body = "404 Not Found";
      }
      return response;
    };
    return s;
  }
  void StartEngine() {
    // Each call makes a new engine on the same profile path, log file and task loop.
    engine = MakeChromiumEngine();
    const auto started = engine->Start(Settings(), loop, engine_events);
    ASSERT_EQ(started.result, EngineStart::Result::kStarted) << started.message;
  }
  // The default background is opaque black; a background of 0 asks for a transparent view.
  std::shared_ptr<Recorder> Open(const std::string& url, Rect rect = {0, 0, 200, 100}, float scale = 1,
                                 std::uint32_t background = 0xFF000000u) {
    auto view = std::make_shared<Recorder>(rect, scale);
    EXPECT_TRUE(engine->CreateView({60, background, url}, view));
    // Waits only for the view to exist. Its page may not have loaded or painted yet, so tests wait
    // for the bridge line or a frame before they go on.
    EXPECT_TRUE(loop.RunUntil([&] { return view->view != nullptr; }));
    return view;
  }
  // Allows a minute rather than the loop's own ten seconds, and runs queued tasks meanwhile.
  bool Wait(const std::function<bool()>& done, int seconds = 60) {
    return loop.RunUntil(done, std::chrono::seconds(seconds));
  }

  fs::path dir;
  std::string profile;
  TestLoop loop;
  NoEngineEvents engine_events;
  // Declared after the loop and the events it was started with, so it is destroyed before them.
  std::unique_ptr<Engine> engine;
  std::mutex requests_mutex;
  std::vector<std::string> requests;
};

// One view goes through a whole life: first load, redirect, history, failed loads, zoom and close.
// The steps build on each other, as the history checks need the loads before them.
TEST_F(ChromiumEngineTest, ServesTheLocalSchemePaintsFramesAndEndsWithNoProcessLeft) {
  StartEngine();
  auto view = Open("app://game/index.html");
  // The bridge, the title and the load's end come in no fixed order.
  ASSERT_TRUE(Wait([&] {
    return view->Has("bridge app://game/index.html") && view->Has("title Square") &&
           view->Has("end app://game/index.html 200");
  })) << ::testing::PrintToString(view->log);
  EXPECT_TRUE(view->Has("start app://game/index.html"));
  EXPECT_EQ(view->view->MainFrameUrl(), "app://game/index.html");
  // The square covers 10 to 50 both ways, so (20, 20) is red, while (5, 5) and (150, 80) show the
  // blue page.
  ASSERT_TRUE(Wait([&] { return view->frames > 0 && Near(view->Pixel(20, 20), 0xFF0000); }));
  EXPECT_EQ(view->width, 200);
  EXPECT_EQ(view->height, 100);
  EXPECT_TRUE(Near(view->Pixel(5, 5), 0x0000FF));
  EXPECT_TRUE(Near(view->Pixel(150, 80), 0x0000FF));

  // A redirect inside the scheme, then history.
  view->view->LoadUrl("app://game/old");
  // The start is reported with the address the redirect led to. Having history behind it shows
  // that the first page was kept.
  ASSERT_TRUE(Wait([&] { return view->Has("start app://game/second.html") && view->Has("loading 010"); }));
  const int before = view->frames;
  ASSERT_TRUE(Wait([&] { return Near(view->Pixel(20, 20), 0x00FF00); }))
      << std::hex << view->Pixel(20, 20) << std::dec << " frames " << before << " " << view->frames << "\n"
      << ::testing::PrintToString(view->log);
  EXPECT_TRUE(view->view->CanGoBack());
  view->view->GoBack();
  // Back on the first entry there is nothing behind and one page ahead.
  ASSERT_TRUE(Wait([&] { return view->view->MainFrameUrl() == "app://game/index.html" && view->Has("loading 001"); }))
      << ::testing::PrintToString(view->log);

  // A name off the machine never resolves.
  view->view->LoadUrl("http://example.com/");
  ASSERT_TRUE(Wait([&] { return view->Has("error -105 net::ERR_NAME_NOT_RESOLVED http://example.com/"); }));
  // One failed navigation must give one error line, not one for each stage that notices it.
  EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "error -105 net::ERR_NAME_NOT_RESOLVED http://example.com/"), 1);
  // Also when the page itself goes there.
  view->view->LoadUrl("app://game/index.html");
  ASSERT_TRUE(Wait([&] { return view->Has("bridge app://game/index.html") && !view->view->IsLoading(); }));
  view->view->ExecuteJavaScript("location.href = 'http://example.org/x'", "test.js", 1);
  ASSERT_TRUE(Wait([&] { return view->Has("error -105 net::ERR_NAME_NOT_RESOLVED http://example.org/x"); }));

  // After a failed load the page started itself, the next document comes
  // as usual (the engine renews the session that Chromium left behind).
  const auto starts = std::count(view->log.begin(), view->log.end(), "start app://game/index.html");
  view->view->LoadUrl("app://game/index.html");
  // The log already holds the start and bridge lines of earlier loads, so the number of starts has
  // to grow beyond the count taken before.
  ASSERT_TRUE(Wait([&] {
    return std::count(view->log.begin(), view->log.end(), "start app://game/index.html") > starts &&
           view->Has("bridge app://game/index.html") && !view->view->IsLoading();
  }));
  // Zoom grows CSS pixels: at 1.44 the square (10 to 50) reaches past x 60, in the same pixel size.
  ASSERT_TRUE(Wait([&] { return Near(view->Pixel(20, 20), 0xFF0000) && Near(view->Pixel(60, 30), 0x0000FF); }));
  // Each zoom level multiplies by 1.2, so level 2 is 1.44. The square's right edge moves from 50
  // to 72, which leaves x 80 blue.
  view->view->SetZoomLevel(2.0);
  ASSERT_TRUE(Wait([&] { return Near(view->Pixel(60, 30), 0xFF0000) && Near(view->Pixel(80, 30), 0x0000FF); }))
      << std::hex << view->Pixel(60, 30) << " " << view->Pixel(80, 30) << " " << view->Pixel(20, 20) << std::dec
      << " frames " << view->frames << " " << view->width << "x" << view->height;
  EXPECT_EQ(view->width, 200);
  view->view->SetZoomLevel(0.0);
  ASSERT_TRUE(Wait([&] { return Near(view->Pixel(60, 30), 0x0000FF); }));

  // Shows that the search does find this Chromium, without which the zero after Stop would prove
  // nothing.
  ASSERT_GT(ProcessesUsing(profile), 0);
  view->view->Close(true);
  ASSERT_TRUE(Wait([&] { return view->closed; }));
  engine->Stop();
  EXPECT_EQ(ProcessesUsing(profile), 0);
}

// Follows one page through everything that crosses between host and page. The renderer is killed
// last, because the earlier steps need the page's state.
TEST_F(ChromiumEngineTest, BridgeEvaluationInputPopupsDialogsAndCrashes) {
  StartEngine();
  auto view = Open("app://game/index.html");
  ASSERT_TRUE(Wait([&] { return view->Has("bridge app://game/index.html"); }));

  // The text goes to the bridge's dispatch, which sends it back with "got:" in front, so it
  // returns as a bridge call.
  view->view->DeliverToPage("hello");
  std::map<int, EvaluateOutcome> outcomes;
  // Results come back as JSON text, a promise's after it has settled. The id is captured by value
  // because the loop variable is gone by the time the answer arrives.
  for (auto [id, script] : {std::pair{7, "6 * 7"}, {8, "throw new Error('boom')"}, {9, "Promise.resolve({a: [1]})"}})
    view->view->EvaluateInPage(id, script, [&, id](const EvaluateOutcome& o) { outcomes[id] = o; });
  ASSERT_TRUE(Wait([&] { return outcomes.size() == 3 && view->Has("call got:hello"); }));
  EXPECT_EQ(outcomes[7].kind, EvaluateOutcome::Kind::kValue);
  EXPECT_EQ(outcomes[7].message, "42");
  EXPECT_EQ(outcomes[8].kind, EvaluateOutcome::Kind::kThrew);
  EXPECT_NE(outcomes[8].message.find("boom"), std::string::npos) << outcomes[8].message;
  EXPECT_EQ(outcomes[9].kind, EvaluateOutcome::Kind::kValue);
  EXPECT_EQ(outcomes[9].message, R"({"a":[1]})");

  // A game asks again as soon as an answer reaches it: the second's value
  // (held in the page until it is answered) is not let go with the first's.
  view->view->EvaluateInPage(11, "'one'", [&](const EvaluateOutcome& o) {
    outcomes[11] = o;
    // Asked from inside the first answer's callback, so the engine has to accept a new request
    // while it is still delivering.
    view->view->EvaluateInPage(12, "[2, {b: 3}]", [&](const EvaluateOutcome& o) { outcomes[12] = o; });
  });
  ASSERT_TRUE(Wait([&] { return outcomes.count(12) && outcomes.count(11); })) << ::testing::PrintToString(view->log);
  EXPECT_EQ(outcomes[11].message, R"("one")");
  EXPECT_EQ(outcomes[12].kind, EvaluateOutcome::Kind::kValue);
  EXPECT_EQ(outcomes[12].message, R"([2,{"b":3}])");

  // A click into the field, then typing.
  view->view->SendMouseClickEvent({120, 20, event_flags::kLeftMouseButton}, MouseButton::kLeft, false, 1);
  // The release that completes the click. The field spans x 100 to 180 from y 10, so (120, 20)
  // lies inside it and gets the focus that typing needs.
  view->view->SendMouseClickEvent({120, 20, 0}, MouseButton::kLeft, true, 1);
  for (char16_t c : u"ok") {
    // The literal's terminating zero is part of the range and must not be typed.
    if (!c) break;
    KeyEvent key;
    key.type = KeyEventType::kChar;
    key.windowsKeyCode = c;
    key.character = key.unmodifiedCharacter = c;
    view->view->SendKeyEvent(key);
  }
  ASSERT_TRUE(Wait([&] { return view->Has("call value:ok"); }));
  // Editing keys go as a press and a release with key codes and a DOM name, unlike the letters
  // above, which carry only a character.
  KeyEvent backspace;
  backspace.windowsKeyCode = 0x08;
  backspace.nativeKeyCode = 0x0E;
  backspace.domCode = "Backspace";
  view->view->SendKeyEvent(backspace);
  backspace.type = KeyEventType::kKeyUp;
  view->view->SendKeyEvent(backspace);
  ASSERT_TRUE(Wait([&] { return view->Has("call value:o"); }));
  // With everything selected, the committed text replaces what was in the field, so the value is
  // exactly "golf".
  view->view->ExecuteEditCommand(EditCommand::kSelectAll);
  view->view->ImeCommitText("golf");
  ASSERT_TRUE(Wait([&] { return view->Has("call value:golf"); }));
  KeyEvent escape;
  escape.windowsKeyCode = 0x1B;
  escape.domCode = "Escape";
  // Neither the page nor the field uses Escape, so the key has to come back to the host under its
  // DOM name.
  view->view->SendKeyEvent(escape);
  ASSERT_TRUE(Wait([&] { return view->Has("unhandled Escape"); }));
  // Has compares whole lines, so this looks for a key that came back with an empty DOM name.
  EXPECT_FALSE(view->Has("unhandled ")) << "the select-all command is no key";

  // New windows are never opened; dialogs are answered.
  view->view->ExecuteJavaScript("window.open('app://game/second.html'); alert('hi');", "test.js", 1);
  ASSERT_TRUE(Wait([&] { return view->Has("popup app://game/second.html") && view->Has("dialog hi"); }))
      << ::testing::PrintToString(view->log);

  // A renderer that dies: reported, pending evaluations end, and the view recovers on a new load.
  ASSERT_GT(KillRenderers(profile), 0);
  ASSERT_TRUE(Wait([&] { return view->Has("gone 2") || view->Has("gone 1"); }));
  bool answered = false;
  // Asked of a page whose renderer is dead. The callback must still run, with something other than
  // a value, or the caller would wait for ever.
  view->view->EvaluateInPage(10, "1", [&](const EvaluateOutcome& o) {
    answered = true;
    EXPECT_NE(o.kind, EvaluateOutcome::Kind::kValue);
  });
  ASSERT_TRUE(Wait([&] { return answered; }));
  view->view->LoadUrl("app://game/second.html");
  ASSERT_TRUE(Wait([&] { return view->Has("bridge app://game/second.html"); })) << ::testing::PrintToString(view->log);
  EXPECT_FALSE(view->closed);
}

TEST_F(ChromiumEngineTest, ScaledViewsPaintInDevicePixelsAndASecondEngineFindsTheProfileInUse) {
  StartEngine();
  auto view = Open("app://game/index.html", {0, 0, 100, 50}, 2.0f);
  // A view of 100x50 units at scale 2 gives a frame of 200x100 pixels. Pixel (40, 40) is then unit
  // (20, 20), inside the square.
  ASSERT_TRUE(Wait([&] { return view->width == 200 && view->frames > 0 && Near(view->Pixel(40, 40), 0xFF0000); }));
  EXPECT_EQ(view->height, 100);
  EXPECT_TRUE(Near(view->Pixel(110, 40), 0x0000FF)) << "the square ends at 50 view units, 100 pixels";

  // A transparent view keeps the page's see-through parts.
  auto clear = Open(*BuildHtmlDataUrl("<body style='margin:0'><div style='margin:10px;width:20px;height:20px;"
                                     "background:#ff0000'></div></body>"),
                    {0, 0, 60, 60}, 1.0f, 0);
  ASSERT_TRUE(Wait([&] { return clear->frames > 0 && clear->width == 60 && Near(clear->Pixel(20, 20), 0xFF0000); }));
  // The fourth byte of a pixel is its alpha: opaque inside the square, which covers 10 to 30, and
  // 0 at (50, 50), where the page draws nothing.
  EXPECT_EQ(clear->pixels[(20 * 60 + 20) * 4 + 3], 255);
  EXPECT_EQ(clear->pixels[(50 * 60 + 50) * 4 + 3], 0) << "outside the square";

  NoEngineEvents other_events;
  auto other = MakeChromiumEngine();
  // Settings names the same profile folder, which the first engine still holds. The second gets
  // its own event receiver, so its reports do not mix with the first's.
  const auto second = other->Start(Settings(), loop, other_events);
  EXPECT_EQ(second.result, EngineStart::Result::kProfileInUse) << second.message;
  other->Stop();
  // The first carries on.
  std::optional<EvaluateOutcome> two;
  view->view->EvaluateInPage(1, "2", [&](const EvaluateOutcome& o) { two = o; });
  // Waits for the answer before the local it is written to goes out of scope.
  ASSERT_TRUE(Wait([&] { return two.has_value(); }));
  EXPECT_EQ(two->message, "2");
}

// Chromium puts back, once a still is taken, the metrics the page had when
// the still was asked for: a resize that comes meanwhile must still hold.
TEST_F(ChromiumEngineTest, AResizeWhileAStillIsTakenHolds) {
  StartEngine();
  auto view = Open("app://game/index.html");
  ASSERT_TRUE(Wait([&] { return view->Has("bridge app://game/index.html") && view->frames > 0; }));
  // A hidden view takes no still of its own after the last size.
  for (const auto& [last, hidden] : {std::pair{Rect{0, 0, 120, 80}, false}, std::pair{Rect{0, 0, 90, 2000}, true}}) {
    // The big size's still is out when the last size comes.
    view->SetRect({0, 0, 2000, 2000});
    // The first of two resizes in a row: this one sets off the large still, and the one below
    // arrives while it is being taken.
    view->view->WasResized();
    if (hidden) view->view->WasHidden(true);
    // The recorder has to hold the new rectangle before WasResized is called, as the engine asks
    // it for the size.
    view->SetRect(last);
    view->view->WasResized();
    const std::string want = std::to_string(last.width) + "x" + std::to_string(last.height);
    // Asked once the still is back (a still of 2000x2000 takes about a
    // second), and again while the page has not caught up.
    loop.RunUntil([] { return false; }, std::chrono::seconds(3));
    std::string size;
    const auto until = Clock::now() + std::chrono::seconds(30);
    // The size may settle late, so it is asked for again until it matches or 30 seconds are over.
    // The comparison after the loop then decides.
    for (int request = 1; size != want && Clock::now() < until; ++request) {
      std::optional<EvaluateOutcome> answer;
      view->view->EvaluateInPage(request, "innerWidth + 'x' + innerHeight",
                                 [&](const EvaluateOutcome& o) { answer = o; });
      ASSERT_TRUE(Wait([&] { return answer.has_value(); }));
      ASSERT_EQ(answer->kind, EvaluateOutcome::Kind::kValue) << answer->message;
      // The answer is JSON, so the string comes in quotes; parsing takes them off and leaves, for
      // instance, 120x80.
      size = nlohmann::json::parse(answer->message).get<std::string>();
      // A condition that never holds makes this a pause in which the engine's tasks go on running,
      // which a plain sleep would not allow.
      if (size != want) loop.RunUntil([] { return false; }, std::chrono::milliseconds(200));  // asked again shortly
    }
    EXPECT_EQ(size, want) << "the page's size a while after the resizes" << (hidden ? ", hidden" : "");
    // Only the visible view is also expected to deliver a frame of the last size.
    if (!hidden) {
      ASSERT_TRUE(Wait([&] { return view->width == last.width && view->height == last.height; }));
    }
  }
}

// While a still is taken Chromium hit-tests input against the metrics it
// set aside for the still: at scale 2 a click then missed the field. A
// resize asks for a still at once, and the click follows it.
TEST_F(ChromiumEngineTest, InputDuringAStillOfAScaledViewLandsWhereItWasSent) {
  StartEngine();
  // Input positions are in view units, so (120, 20) is pixel (240, 40) of the frame at this scale.
  auto view = Open("app://game/index.html", {0, 0, 200, 100}, 2.0f);
  ASSERT_TRUE(Wait([&] { return view->Has("bridge app://game/index.html") && view->frames > 0; }));
  // A string object leaves out the terminating zero, so the loop needs no check for it.
  for (char16_t c : std::u16string(u"abcde")) {
    std::optional<EvaluateOutcome> reset;
    // Takes away the focus and empties the field, so a letter can only arrive if this round's
    // click hits the field again.
    view->view->EvaluateInPage(1, "document.activeElement.blur(); document.getElementById('f').value = ''",
                               [&](const EvaluateOutcome& o) { reset = o; });
    ASSERT_TRUE(Wait([&] { return reset.has_value(); }));
    // The size stays the same; the call is made for the still it sets off. The click and key
    // follow with no wait between, to fall into that time.
    view->view->WasResized();
    view->view->SendMouseClickEvent({120, 20, event_flags::kLeftMouseButton}, MouseButton::kLeft, false, 1);
    view->view->SendMouseClickEvent({120, 20, 0}, MouseButton::kLeft, true, 1);
    KeyEvent key;
    key.type = KeyEventType::kChar;
    key.windowsKeyCode = c;
    key.character = key.unmodifiedCharacter = c;
    view->view->SendKeyEvent(key);
    // The field was emptied, so its value is this one letter. Each round uses a different letter,
    // so a line logged earlier cannot satisfy the wait.
    const std::string want = "call value:" + std::string(1, static_cast<char>(c));
    ASSERT_TRUE(Wait([&] { return view->Has(want); }, 30)) << want << " " << ::testing::PrintToString(view->log);
  }
  // Searching backwards from position 0 tests whether the line begins with the prefix. No engine
  // notice may have been logged along the way.
  for (const auto& line : view->log) EXPECT_EQ(line.rfind("notice ", 0), std::string::npos) << line;
}

TEST_F(ChromiumEngineTest, AChromiumThatEndsIsReportedOnceAndItsViewsStillClose) {
  StartEngine();
  auto view = Open("app://game/index.html");
  ASSERT_TRUE(Wait([&] { return view->Has("bridge app://game/index.html"); }));
  // Not waited for, so that the navigation can still be under way when the browser is killed.
  view->view->LoadUrl("app://game/second.html");
  const pid_t browser = BrowserUsing(profile);
  // Needed before the kill: a pid of 0 would send the signal to the test's own process group.
  ASSERT_GT(browser, 0);
  ASSERT_EQ(kill(browser, SIGKILL), 0);
  // The loss reaches the test as a task on the loop, so it shows only while waiting.
  ASSERT_TRUE(Wait([&] { return !engine_events.lost.empty(); }));
  bool answered = false;
  // Requests made after the loss must still be answered, though not with a value.
  view->view->EvaluateInPage(3, "1", [&](const EvaluateOutcome& o) {
    answered = true;
    EXPECT_NE(o.kind, EvaluateOutcome::Kind::kValue);
  });
  // No browser is left to confirm the close, yet OnBeforeClose has to arrive all the same.
  view->view->Close(true);
  ASSERT_TRUE(Wait([&] { return view->closed && answered; }));
  // The navigation under way is not reported as a failed load of its own.
  for (const auto& line : view->log) EXPECT_EQ(line.rfind("error ", 0), std::string::npos) << line;
  // An engine that has lost its Chromium refuses new views and says so by its return value.
  EXPECT_FALSE(engine->CreateView({60, 0xFF000000u, "about:blank"}, std::make_shared<Recorder>(Rect{0, 0, 10, 10}, 1)));
  engine->Stop();
  // The browser was killed from outside, so this checks that its child processes are gone as well.
  EXPECT_EQ(ProcessesUsing(profile), 0);
}

}  // namespace
}  // namespace qrl
