/*
 * CreateView adds an entry to created, Materialise gives that entry its FakeView, and the view
 * then records what the code under test asks of it. No page is ever loaded: LoadUrl, GoBack and
 * the like leave url and loading alone, so a test sets those fields and fires the matching event
 * through EventsAt. Clicks, wheel turns, keys and evaluations go to lists of their own, so an
 * empty calls list does not rule them out. Nothing is locked; a test that runs the host on another
 * thread should join it before reading the records.
 */
#pragma once

// A browser engine for tests: records every call, and lets a test fire the
// engine's events itself.

#include <memory>
#include <string>
#include <vector>

#include "quorlin/engine.hpp"

namespace qrl::testing {

// One entry per call, so a press and its release are two entries that differ in up.
struct MouseClick {
  MouseEvent event;
  MouseButton button;
  bool up;
  std::int32_t clickCount;
};
struct MouseWheel {
  MouseEvent event;
  std::int32_t deltaX;
  std::int32_t deltaY;
};
struct Evaluation {
  std::int32_t requestId;
  std::string script;
  // Kept and not run by the fake: an evaluation stays unanswered until the test calls this.
  EvaluateCallback done;
};

class FakeView final : public View {
 public:
  explicit FakeView(UiTaskRunner* ui) : ui_(ui) {}

  // Recorded calls, one text each ("LoadUrl http://a", "WasResized").
  std::vector<std::string> calls;
  // A move is recorded here with its position and also in calls, where only the leave flag shows.
  std::vector<MouseEvent> mouseMoves;
  std::vector<MouseClick> clicks;
  std::vector<MouseWheel> wheels;
  std::vector<KeyEvent> keys;
  std::vector<Evaluation> evaluations;

  // State the view reports.
  std::string url;
  bool loading = false;
  // False by default, so goBack and goForward cannot be carried out until a test sets these.
  bool canGoBack = false;
  bool canGoForward = false;

  // Close answers with OnBeforeClose on the next UI task unless held.
  bool holdClose = false;
  // Weak, so the view does not keep its events alive; the CreatedView entry holds a strong
  // pointer.
  std::weak_ptr<ViewEvents> events;
  // Set by the first Close that is not held. Later ones are still recorded but post no second
  // OnBeforeClose.
  bool closed = false;

  void Close(bool force) override;
  void WasResized() override { calls.push_back("WasResized"); }
  void NotifyScreenInfoChanged() override { calls.push_back("NotifyScreenInfoChanged"); }
  void WasHidden(bool hidden) override { calls.push_back(std::string("WasHidden ") + (hidden ? "1" : "0")); }
  void SetFocus(bool focused) override { calls.push_back(std::string("SetFocus ") + (focused ? "1" : "0")); }
  // std::to_string writes six decimals, so a level of 1.5 is recorded as "SetZoomLevel 1.500000".
  void SetZoomLevel(double level) override { calls.push_back("SetZoomLevel " + std::to_string(level)); }
  std::string MainFrameUrl() const override { return url; }
  bool IsLoading() const override { return loading; }
  bool CanGoBack() const override { return canGoBack; }
  bool CanGoForward() const override { return canGoForward; }
  void LoadUrl(const std::string& u) override { calls.push_back("LoadUrl " + u); }
  void Reload() override { calls.push_back("Reload"); }
  void StopLoad() override { calls.push_back("StopLoad"); }
  void GoBack() override { calls.push_back("GoBack"); }
  void GoForward() override { calls.push_back("GoForward"); }
  void ExecuteJavaScript(const std::string& code, const std::string& scriptUrl, std::int32_t line) override {
    calls.push_back("ExecuteJavaScript " + code + " " + scriptUrl + " " + std::to_string(line));
  }
  void DeliverToPage(const std::string& text) override { calls.push_back("DeliverToPage " + text); }
  void EvaluateInPage(std::int32_t requestId, const std::string& script, EvaluateCallback done) override {
    evaluations.push_back({requestId, script, std::move(done)});
  }
  void SendMouseMoveEvent(const MouseEvent& event, bool leave) override {
    mouseMoves.push_back(event);
    calls.push_back(std::string("MouseMove") + (leave ? " leave" : ""));
  }
  void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool up, std::int32_t count) override {
    clicks.push_back({event, button, up, count});
  }
  void SendMouseWheelEvent(const MouseEvent& event, std::int32_t dx, std::int32_t dy) override {
    wheels.push_back({event, dx, dy});
  }
  void SendKeyEvent(const KeyEvent& event) override { keys.push_back(event); }
  void ImeSetComposition(const std::string& text, std::uint32_t start, std::uint32_t end) override {
    // The two numbers come last: text "ab" with the range 0 to 2 gives "ImeSetComposition ab 0 2".
    calls.push_back("ImeSetComposition " + text + " " + std::to_string(start) + " " + std::to_string(end));
  }
  void ImeCommitText(const std::string& text) override { calls.push_back("ImeCommitText " + text); }
  void ImeFinishComposingText(bool keep) override {
    calls.push_back(std::string("ImeFinishComposingText ") + (keep ? "1" : "0"));
  }
  void ImeCancelComposition() override { calls.push_back("ImeCancelComposition"); }
  void ExecuteEditCommand(EditCommand command) override {
    // Recorded by the enumerator's number, so reordering EditCommand changes the expected texts.
    calls.push_back("Edit " + std::to_string(static_cast<int>(command)));
  }

 private:
  // Borrowed: the task runner must outlive the view, because Close posts to it.
  UiTaskRunner* ui_;
};

// Entries stand in the order of the accepted CreateView calls, and that position is the index the
// functions below take.
struct CreatedView {
  ViewSettings settings;
  std::shared_ptr<ViewEvents> events;
  std::shared_ptr<FakeView> view;  // set once the test made it exist
};

class FakeEngine final : public Engine {
 public:
  // What Start answers.
  EngineStart startAnswer{EngineStart::Result::kStarted, 0, "", "FakeEngine 1.0"};
  // When false, CreateView refuses and adds no entry, so indexes count accepted views only.
  bool acceptViews = true;
  // Views come into existence at once (OnAfterCreated as a posted task).
  bool createAtOnce = true;

  EngineSettings settings;
  UiTaskRunner* ui = nullptr;
  EngineEvents* engineEvents = nullptr;
  std::vector<CreatedView> created;
  bool stopped = false;

  EngineStart Start(const EngineSettings& s, UiTaskRunner& runner, EngineEvents& events) override;
  bool CreateView(const ViewSettings& s, std::shared_ptr<ViewEvents> events) override;
  void Stop() override { stopped = true; }

  // Makes the browser of created view i exist now.
  std::shared_ptr<FakeView> Materialise(std::size_t i);
  // Needs the view to exist already, whereas EventsAt works as soon as CreateView has accepted.
  // Both references stay valid when created grows, since they refer to the shared objects and not
  // to the list's entries.
  FakeView& ViewAt(std::size_t i) { return *created.at(i).view; }
  ViewEvents& EventsAt(std::size_t i) { return *created.at(i).events; }
};

}  // namespace qrl::testing
