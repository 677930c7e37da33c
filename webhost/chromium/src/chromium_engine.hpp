#pragma once
// The engine's two classes: ChromiumEngine, which runs one Chromium child
// and its DevTools link (the child, the routing of its events, the local
// folder requests and the watch of its processes), and ChromiumView, one
// page target of it with its flat session. Their work is split by job:
// engine.cpp (start, routing, new windows, the watch, stop),
// local_requests.cpp, view.cpp (life span and the page's events),
// view_navigation.cpp (documents, history and hang checks), view_frames.cpp
// (metrics, screencast and stills), view_input.cpp and view_bridge.cpp (the
// page bridge and evaluations). Everything but the serving and watching
// threads runs on the UI thread.

#include "file_server.hpp"
#include "flood_watch.hpp"
#include "page_doors.hpp"
#include "page_script.hpp"
#include "storage_watch.hpp"
#include "random_hex.hpp"
#include "quorlin/chromium/child.hpp"
#include "quorlin/chromium/devtools.hpp"
#include "quorlin/chromium/engine.hpp"
#include "quorlin/chromium/jpeg.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qrl::cdp {

using nlohmann::json;

// A page whose console lines pass either bound within one second floods:
// its renderer is ended (Chromium queues what it cannot hand on without
// limit, and its browser process is soon too busy to answer other views).
constexpr std::size_t kConsoleFloodLines = 1000;
constexpr std::size_t kConsoleFloodBytes = std::size_t{1} << 20;
// A renderer the watch ended is told as such to the views whose page it held
// when their crash comes within this long.
constexpr auto kWatchTellLimit = std::chrono::milliseconds(30000);

class ChromiumEngine;

// The Tracing.start parameters of a brief trace of one category, its events
// sent as they come: its buffer holds `buffer_kb` and stops once full, so
// that what a page does meanwhile (its addresses among it, which can be
// large) is bounded and the trace's first events stay.
inline json BriefTrace(std::string_view category, int buffer_kb) {
  return {{"traceConfig",
           {{"includedCategories", json::array({category})},
            {"excludedCategories", json::array({"*"})},
            {"recordMode", "recordUntilFull"},
            {"traceBufferSizeInKb", buffer_kb}}},
          {"transferMode", "ReportEvents"}};
}

// One view: a page target and its flat session.
class ChromiumView final : public View, public std::enable_shared_from_this<ChromiumView> {
public:
  ChromiumView(ChromiumEngine* engine, UiTaskRunner* ui, std::shared_ptr<ViewEvents> events, ViewSettings settings,
               std::size_t call_limit, std::size_t share)
      : engine_(engine), ui_(ui), events_(std::move(events)), settings_(std::move(settings)),
        bridge_calls_(call_limit), engine_calls_(call_limit), share_(share) {}

  // View
  void Close(bool force) override;
  void WasResized() override { ApplyMetrics(true); }
  void NotifyScreenInfoChanged() override { ApplyMetrics(true); }
  void WasHidden(bool hidden) override;
  void SetFocus(bool focused) override {
    focused_ = focused;
    Send("Emulation.setFocusEmulationEnabled", {{"enabled", focused}});
  }
  // Zoom as a browser zooms: CSS pixels grow by the factor, the pixel size stays.
  void SetZoomLevel(double level) override {
    const double zoom = std::isfinite(level) ? std::clamp(std::pow(1.2, level), 0.25, 5.0) : 1.0;
    if (zoom == zoom_) return;
    zoom_ = zoom;
    ApplyMetrics(true);
  }
  std::string MainFrameUrl() const override { return url_; }
  bool IsLoading() const override { return loading_; }
  bool CanGoBack() const override { return history_index_ > 0; }
  bool CanGoForward() const override {
    return history_index_ >= 0 && history_index_ + 1 < static_cast<int>(history_ids_.size());
  }
  void LoadUrl(const std::string& url) override;
  void Reload() override {
    WhenSettled([this] { WhenResponsive([this] { SendDocumentCommand("Page.reload", json::object()); }); });
  }
  void StopLoad() override {
    WhenResponsive([this] {
      StopAwaiting(awaits_);  // no document comes
      Send("Page.stopLoading", json::object());
    });
  }
  void GoBack() override { GoTo(history_index_ - 1); }
  void GoForward() override { GoTo(history_index_ + 1); }
  void ExecuteJavaScript(const std::string& code, const std::string& scriptUrl, std::int32_t) override {
    std::string source = code;
    if (!scriptUrl.empty()) source += "\n//# sourceURL=" + scriptUrl;
    Send("Runtime.evaluate", {{"expression", source}});
  }
  void DeliverToPage(const std::string& text) override;
  void EvaluateInPage(std::int32_t requestId, const std::string& script, EvaluateCallback done) override;
  void SendMouseMoveEvent(const MouseEvent& event, bool mouseLeave) override;
  void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouseUp,
                           std::int32_t clickCount) override;
  void SendMouseWheelEvent(const MouseEvent& event, std::int32_t deltaX, std::int32_t deltaY) override;
  void SendKeyEvent(const KeyEvent& event) override;
  void ImeSetComposition(const std::string& text, std::uint32_t selectionStart, std::uint32_t selectionEnd) override {
    composition_ = text;
    SendInput("Input.imeSetComposition", {{"text", text}, {"selectionStart", selectionStart}, {"selectionEnd", selectionEnd}});
  }
  void ImeCommitText(const std::string& text) override {
    composition_.clear();
    SendInput("Input.insertText", {{"text", text}});
  }
  void ImeFinishComposingText(bool) override {
    if (!composition_.empty()) SendInput("Input.insertText", {{"text", std::exchange(composition_, {})}});
  }
  void ImeCancelComposition() override {
    composition_.clear();
    SendInput("Input.imeSetComposition", {{"text", ""}, {"selectionStart", 0}, {"selectionEnd", 0}});
  }
  void ExecuteEditCommand(EditCommand command) override;

  // The engine's side.
  void Begin();  // creates and attaches the target
  void OnEvent(const std::string& method, const json& params);
  void OnTargetEvent(const std::string& method, const json& params);
  void OnEngineLost();
  void FinishClose();  // OnBeforeClose, once
  // A screencast frame that was too large for the link (its head and tail).
  void OnOversizedFrame(const Oversized& message);
  // The page floods the console: its renderer is ended (once per renderer).
  void EndFloodingPage() {
    if (!alive() || !events_ || crashed_ || ended_hung_ || !navigated_) return;
    ended_hung_ = true;
    events_->OnEngineNotice("warning", "The page wrote more than " + std::to_string(kConsoleFloodLines) +
                                           " console lines (or " + std::to_string(kConsoleFloodBytes >> 20) +
                                           " MiB of them) within 1 s: its renderer was ended");
    Send("Page.crash", json::object());
  }
  void TellDropped(std::size_t count) {
    if (alive() && events_)
      events_->OnEngineNotice("warning", "Dropped " + std::to_string(count) +
                                             " of the page's console lines: the host fell behind the page");
  }
  // A tab Chromium opened of itself on the game's input to this view (a
  // click with a modifier or the middle button) was closed unopened.
  void TellNewTab(const std::string& url) {
    if (alive() && events_) events_->OnPopupRequested(PageUrl(url), WindowDisposition::kNewBackgroundTab, true);
  }
  // A download of the page's was refused.
  void TellRefusedDownload(const std::string& name, const std::string& url) {
    if (alive() && events_)
      events_->OnEngineNotice("warning", "Refused the page's download of \"" + name + "\" from " + url +
                                             ": a page downloads nothing");
  }
  // What the sites of the profile stored was cleared past its bound (page_doors.hpp).
  void TellStorageCleared(const std::string& text) {
    if (alive() && events_) events_->OnEngineNotice("warning", text);
  }
  const std::string& target() const { return target_; }
  const std::string& session() const { return session_; }
  // The view's share of the file server (its own port there).
  std::size_t share() const { return share_; }
  bool finished() const { return finished_; }
  // Whether the page's frames are to be traced now (its renderers, for the
  // watch): once a second, and soon after its frames changed.
  bool TraceDue(std::chrono::steady_clock::time_point now) const;
  std::chrono::steady_clock::time_point traced_at() const { return traced_at_; }
  // Traces the page's frames once (one trace at a time in a browser), and
  // tells the watch which renderers they run in; `done` runs once it is
  // over, also when it was refused or cut short.
  void TraceFrames(std::function<void()> done);

private:
  // False when nothing was sent (the view has no session): no reply comes then.
  bool Send(std::string_view method, const json& params, ReplyHandler on_reply = {});
  // Input goes out in order, never while a still is out (see held_input_).
  void SendInput(std::string_view method, json params);
  void DispatchInput(const std::string& method, const json& params);
  void InputAnswered(std::uint64_t period, const std::string& method, const Reply& reply);
  void ReleaseHeldInput();
  // After a still: input waits until the page has drawn twice more.
  void Settle();
  // The input sent is taken as answered: a still may be taken.
  void ForgetInputOut();
  void Setup();
  // `ready` runs once the page script is in place for the session's next
  // documents (its reply is back).
  void SetupSession(std::function<void()> ready = {});
  void WhenSettled(std::function<void()> action);
  // `again`: the navigation is carried out once more, its page having been
  // ended before its document came (AwaitDocument).
  void Navigate(const std::string& url, bool again = false);
  // A reload or history command, watched until its document comes.
  void SendDocumentCommand(const std::string& method, const json& params, bool again = false);
  // Runs `action` once the page has answered a probe (a renderer that runs
  // no script takes no navigation). A page that answers nothing for
  // kHungLimit is ended as a renderer that is gone, and what waited goes to
  // the renderer that follows.
  void WhenResponsive(std::function<void()> action);
  void Responded();
  void EndHungPage();
  // The probe's deadline: kHungLimit of the time the browser answered and
  // no dialog of the page's was open.
  void ProbeDeadline(std::uint64_t probe);
  // Every view's page is probed now and then (also with no command
  // waiting): one that answers nothing for kHungLimit is ended.
  void IdleProbe();
  void TraceOver(std::uint64_t serial, bool complete);
  // Watches the page from a document command until the next document comes
  // (or one within the document): its renderer goes on running the page
  // that is left until then, and a page that spins as it is left (in its
  // pagehide, unload, beforeunload or visibilitychange handler) holds the
  // new document up for good. The page is probed all along, and one that
  // answers nothing for kHungLimit is ended (as WhenResponsive does); `redo`
  // (the command, once more) goes to the next renderer when the page's
  // renderer ends first. Returns the watch's number.
  std::uint64_t AwaitDocument(std::function<void()> redo);
  void AwaitTick();
  void StopAwaiting(std::uint64_t serial) {
    if (serial == awaits_) awaiting_ = false;
  }
  void ExpectErrorPage();
  void ErrorPageArrived();
  void Reattach(std::function<void()> then = {});
  void ApplyMetrics(bool restart_screencast);
  void SendMetrics(bool restart_screencast);
  void StartScreencast(int attempt = 0);
  void OnFrame(const json& params);
  void TakeStill(std::uint64_t frame, int attempt = 0);
  void StillBack(std::uint64_t serial);
  void Paint(const BgraImage& image, bool exact);
  void RefreshHistory(std::function<void()> then = {});
  void AskHistory(int attempt);
  void GoTo(int index);
  void NavigateForPage(const std::string& served, int attempt);
  void OnPageMessage(std::string payload);
  void OnBridgePayload(const std::string& payload);
  // Gives the page's world its bridge when its document has none (a view
  // still on its first, empty document), then runs `then` (with whether a
  // bridge is there now).
  void EnsureBridge(std::function<void(bool)> then);
  void OnBridgeKey(const std::string& key);
  void FetchPair();
  void ResumeBridgeWaiters();
  void FailEvaluations(EvaluateOutcome::Kind kind, const std::string& message);
  void ReleaseBridge() {
    pair_object_.clear();
    context_id_ = 0;
    bridge_missing_ = false;
    bridge_calls_.Reset();
    carrying_.reset();
    early_calls_.clear();
    // What was taken and not told yet is told to the next pair: a renewed
    // session meets the same bridge again, and a new bridge counts no more
    // as taken than it sent.
    bridge_telling_ = false;
  }
  // Tells the document's bridge how many of its calls were taken since it
  // was last told, one telling at a time.
  void TellBridgeTaken();
  std::string PageUrl(const std::string& url) const;
  // View units per CSS pixel as shown: zoomed out, a page is larger in CSS
  // pixels, held to what Chromium paints (a page past it ends its GPU
  // process, and every view with it).
  double Zoom() const {
    return std::max({zoom_, static_cast<double>(view_rect_.width) / kMaxCssSide,
                     static_cast<double>(view_rect_.height) / kMaxCssSide});
  }
  bool alive() const { return engine_ && !finished_ && !closing_; }
  // A see-through background: frames must keep their alpha.
  bool transparent() const { return (settings_.backgroundColor >> 24) != 0xFF; }

  ChromiumEngine* engine_;  // cleared once the view has closed: the engine may be gone then
  UiTaskRunner* ui_;        // outlives the engine
  std::shared_ptr<ViewEvents> events_;
  ViewSettings settings_;
  std::string target_;
  std::string session_;
  bool closing_ = false;
  bool finished_ = false;
  bool hidden_ = false;
  bool crashed_ = false;
  std::uint64_t crashes_ = 0;  // renderer ends told so far
  bool probing_ = false;       // a probe of the page is out
  std::uint64_t probes_ = 0;
  bool ended_hung_ = false;    // the engine ended the renderer: it stopped answering
  std::chrono::steady_clock::time_point probe_sent_at_{};
  std::chrono::milliseconds probe_stall_{0};  // the browser's stall when it was sent (ChromiumEngine::BrowserStalled)
  bool dialog_open_ = false;  // a dialog of the page's waits for the game's answer
  // The trace of the page's frames (TraceFrames).
  std::uint64_t traces_ = 0;
  std::function<void()> trace_done_;  // while one is out
  json trace_frames_;
  std::size_t trace_events_ = 0;
  std::chrono::steady_clock::time_point traced_at_{};
  bool frames_changed_ = true;
  std::vector<std::function<void()>> after_probe_;
  bool focused_ = true;
  bool reattaching_ = false;
  bool error_page_pending_ = false;
  bool showing_error_page_ = false;  // the main frame shows the error page of a failed load
  std::uint64_t navigation_requests_ = 0;  // navigations the view asked for
  std::uint64_t documents_ = 0;            // main-frame documents committed
  std::uint64_t error_pages_ = 0;
  std::vector<std::function<void()>> after_reattach_;
  std::set<std::string> renewed_;  // sessions this view left for new ones
  std::vector<std::function<void()>> waiting_;  // document commands held meanwhile
  // The watch of the last document command (AwaitDocument).
  std::uint64_t awaits_ = 0;
  bool awaiting_ = false;
  std::uint64_t await_documents_ = 0;  // documents_ when it began
  std::uint64_t await_crashes_ = 0;    // crashes_ when it began
  std::function<void()> await_redo_;
  std::uint64_t await_ended_ = 0;  // the watch whose page was ended to be carried out again
  bool await_ticking_ = false;  // its turns are under way (AwaitTick)
  std::uint64_t await_probes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> await_probe_out_;  // since when its probe is out

  // Document state.
  std::string url_;
  bool loading_ = false;
  int history_index_ = -1;
  std::vector<int> history_ids_;
  int history_base_ = 0;
  bool history_checked_ = false;
  // One history request is out at a time; those asked for meanwhile are
  // answered by one more, asked once it is back (a page that navigates
  // within its document all the time would have every one of its
  // histories, each with every entry's address, written and read).
  bool history_out_ = false;
  bool history_again_ = false;
  // The document's history was too large for the link (its entries'
  // addresses): it is not asked for again within the document.
  bool history_too_large_ = false;
  std::vector<std::function<void()>> after_history_;  // what waits for their answers
  std::int32_t http_status_ = 0;
  std::map<std::string, std::string> document_urls_;  // document requests under way, by loader
  std::set<std::string> failed_loaders_;              // loads whose failure was told
  std::string document_loader_;

  // Page bridge.
  std::int64_t context_id_ = 0;
  std::string context_unique_;
  bool context_initial_ = false;  // the target's first, empty document: no page script ran there
  bool navigated_ = false;        // a document of ours was asked for
  bool injected_ = false;         // the page script was put into the initial document
  // The key the document told, with the document it belongs to (a renewed
  // session meets the same document again, whose script does not run twice).
  std::string key_;
  std::string key_unique_;
  bool bridge_missing_ = false;  // the document's pair could not be had: it goes without
  std::string pair_object_;
  CallAssembler bridge_calls_{0};
  std::shared_ptr<const void> carrying_;  // while a page's message comes in pieces (ChromiumEngine::Carrying)
  CallAssembler engine_calls_{0};
  std::vector<std::string> early_calls_;  // calls of a document whose bridge is not known yet
  std::uint64_t bridge_untold_ = 0;  // calls taken that the bridge was not told of yet
  bool bridge_telling_ = false;      // a telling is on its way
  std::vector<std::function<void(bool)>> bridge_waiters_;  // wait for the next document's bridge
  std::uint64_t bridge_wait_round_ = 0;
  std::string bridge_context_;  // the document whose bridge was told ready
  std::int64_t next_evaluation_ = 0;
  struct PendingEvaluation {
    EvaluateCallback done;
    std::shared_ptr<const void> moving;  // its value is on its way until it is answered
  };
  std::map<std::int64_t, PendingEvaluation> evaluations_;
  std::string composition_;

  // Painting.
  Rect view_rect_{0, 0, 1, 1};
  double scale_ = 1.0;
  double zoom_ = 1.0;  // view units per CSS pixel
  int pixel_width_ = 1;
  int pixel_height_ = 1;
  std::uint64_t frames_ = 0;
  // Chromium sets the page's metrics aside while it takes a still and puts
  // back, once the still is taken, the ones it had when the still was asked
  // for: metrics sent meanwhile would be undone. So one still is out at a
  // time, new metrics wait for it, and the stills asked meanwhile come as one
  // after it (0 when any of them was to be taken in any case).
  bool still_out_ = false;
  std::uint64_t stills_ = 0;  // stills asked for so far
  std::optional<std::uint64_t> still_next_;
  bool metrics_held_ = false;
  bool restart_held_ = false;  // and the held metrics restart the screencast
  // Input and stills take turns. Chromium hit-tests input against the
  // metrics it sets aside for a still (at scale 2 a click landed at half its
  // place and missed its field): input sent just before the still and not
  // yet answered, input that comes while the still is taken, and input that
  // comes right after, before the page has drawn with its own metrics again
  // (the still's answer comes before that). So input waits here, in order,
  // while a still is out and until the page has drawn twice after it
  // (kSettleLimit at most), and a still waits until the input sent before it
  // has been answered (or kStillLimit has passed).
  std::deque<std::pair<std::string, json>> held_input_;
  bool settling_ = false;
  std::uint64_t settles_ = 0;
  std::int64_t engine_context_id_ = 0;  // the engine's world in the document
  std::uint64_t input_out_ = 0;     // input commands sent and not answered yet
  std::uint64_t input_period_ = 0;  // of the input out; answers of a period given up count no more
  std::uint64_t input_watched_ = 0;  // the period whose answers a deadline waits for
  std::string input_refused_;       // the last refusal told (told again once input is taken)
  // While a heavy frame is due (the last one was, or the view is large and
  // none came yet): taken from the ack to the next frame, at most
  // kFrameGraceLimit.
  std::shared_ptr<const void> framing_;
  std::uint64_t framing_serial_ = 0;
  void ExpectFrame(bool heavy);
  bool dropping_frames_ = false;  // the last frame was too large for the link (and that was told)
  // A document's address for a program of the system is told (page_doors.cpp),
  // at most once a second; those in between are counted.
  void TellSystemAddress(const std::string& url);
  // A document address of the game's that no view loads is refused, and told (page_doors.cpp).
  bool RefuseAddress(const std::string& url);
  std::chrono::steady_clock::time_point system_told_at_{};
  std::uint64_t system_untold_ = 0;
  std::vector<std::uint8_t> jpeg_;
  std::vector<std::uint8_t> scaled_;
  std::size_t share_ = 0;
};

class ChromiumEngine final : public Engine {
public:
  explicit ChromiumEngine(ChromiumEngineOptions options) : options_(std::move(options)) {}
  ~ChromiumEngine() override { Stop(); }

  EngineStart Start(const EngineSettings& settings, UiTaskRunner& ui, EngineEvents& events) override;
  bool CreateView(const ViewSettings& settings, std::shared_ptr<ViewEvents> events) override;
  void Stop() override;

  // For the views.
  std::int64_t Send(std::string_view method, const json& params, const std::string& session,
                    ReplyHandler on_reply) {
    if (!link_) {
      if (on_reply) Post([on_reply] { on_reply(Reply{false, nullptr, "the engine has stopped", true}); });
      return 0;
    }
    return link_->Send(method, params, session, std::move(on_reply));
  }
  void Post(std::function<void()> task) {
    if (ui_) ui_->PostTask(std::move(task));
  }
  void PostDelayed(std::function<void()> task, std::chrono::milliseconds delay) {
    if (ui_) ui_->PostDelayedTask(std::move(task), delay);
  }
  void Register(const std::shared_ptr<ChromiumView>& view) {
    by_target_[view->target()] = view;
    if (!view->session().empty()) by_session_[view->session()] = view;
    MapFrame(view->target(), view->share());  // the main frame's id is the target's
  }
  // A view's target: its reply comes through `on_reply`, and the targets
  // held meanwhile are decided after it.
  void CreateTarget(ReplyHandler on_reply);
  // The game loaded `url` into a view (createView, loadUrl): its site is one
  // of the game's own.
  void GameLoaded(const std::string& url);
  // The game's click or key went to the view (sent, or answered).
  void InputTo(const std::shared_ptr<ChromiumView>& view) {
    last_input_view_ = view;
    last_input_at_ = std::chrono::steady_clock::now();
  }
  // Requests of a view's frames are answered on its share of the file server.
  void MapFrame(const std::string& frame, std::size_t share) {
    std::lock_guard lock(shares_mutex_);
    frame_shares_[frame] = share;
  }
  void Unregister(const std::string& session) { by_session_.erase(session); }
  // What the watch knows of a view's page (see ViewShare): the renderers its
  // last trace found, and since when its probe is out.
  void ShareOf(const ChromiumView* view, std::vector<pid_t> renderers, std::size_t remote_frames) {
    const bool own = OwnPage(view->MainFrameUrl());
    std::lock_guard lock(view_watch_mutex_);
    auto& watched = view_watch_[reinterpret_cast<std::uintptr_t>(view)];
    watched.renderers = std::move(renderers);
    watched.remote_frames = remote_frames;
    watched.own = own;
  }
  void ProbeOf(const ChromiumView* view, std::optional<std::chrono::steady_clock::time_point> out) {
    std::lock_guard lock(view_watch_mutex_);
    view_watch_[reinterpret_cast<std::uintptr_t>(view)].probe_out = out;
  }
  // How long the browser has answered nothing, summed since the start (a
  // page's probe waits for the browser too).
  std::chrono::milliseconds BrowserStalled() const { return std::chrono::milliseconds(browser_stalled_->load()); }
  // Chromium's GPU process while the watch finds it busy (FloodWatch::busy_gpu), 0 otherwise.
  pid_t BusyGpu() const { return gpu_busy_->load(); }
  // Ends the GPU process if it is busy (Chromium starts a new one; the
  // pages' WebGL contexts are given back, page_script.cpp).
  void EndBusyGpu() const;
  bool OwnPage(const std::string& url) const;  // a document of one of the game's own sites
  // The view's page is the game's own and only waits for a busy GPU process
  // (its renderer idles), which another page may hold: it is not ended for
  // not answering meanwhile.
  bool SparedForGpu(const ChromiumView* view) {
    if (BusyGpu() == 0 || !OwnPage(view->MainFrameUrl())) return false;
    std::lock_guard lock(view_watch_mutex_);
    const auto it = view_watch_.find(reinterpret_cast<std::uintptr_t>(view));
    return it != view_watch_.end() && !it->second.renderers.empty() &&
           std::find(gpu_waiters_.begin(), gpu_waiters_.end(), it->second.renderers.front()) != gpu_waiters_.end();
  }
  // A view's page was ended: the other views of its renderer are told why
  // as their end comes (WatchEnded).
  void NoteEnded(WatchVerdict verdict) {
    watch_ended_ = std::move(verdict);
    watch_ended_at_ = std::chrono::steady_clock::now();
  }
  void Forget(ChromiumView* view) {
    {
      std::lock_guard lock(shares_mutex_);
      std::erase_if(frame_shares_, [&](const auto& entry) { return entry.second == view->share(); });
    }
    {
      std::lock_guard lock(view_watch_mutex_);
      view_watch_.erase(reinterpret_cast<std::uintptr_t>(view));
    }
    for (auto it = views_.begin(); it != views_.end(); ++it)
      if (it->get() == view) {
        by_target_.erase(view->target());
        by_session_.erase(view->session());
        views_.erase(it);
        return;
      }
  }
  bool lost() const { return lost_; }
  const PageScripts& page_scripts() const { return page_scripts_; }
  const std::string& engine_binding() const { return engine_binding_; }
  const std::string& engine_world() const { return engine_world_; }
  const std::string& bridge_binding() const { return settings_.bridgeBindingName; }
  // The function that, called on a document's window with its key, gives
  // its dispatch/taken pair. It reads only the window's own property that
  // the page script defined before the page ran (fixed, and no getter).
  std::string pair_function() const {
    return "function (key) { \"use strict\"; return this[" + json(pair_name_).dump() + "](key); }";
  }
  const std::string& scheme() const { return settings_.localScheme; }
  void ServeLocal(const std::string& session, const json& params);
  // A value the game asked for (an evaluation's answer) is on its way while
  // the token lives: the watch takes the browser's silence meanwhile as the
  // work of carrying it, for a while (kMoveStallLimit).
  std::shared_ptr<const void> Moving() { return Counted(moving_); }
  // A page's message is coming in pieces while the token lives: the watch
  // takes the browser's silence as the work of carrying them, for a while,
  // also while the page's renderer goes on making the pieces.
  std::shared_ptr<const void> Carrying() { return Counted(carrying_); }
  // A heavy screencast frame is on its way while the token lives: the watch
  // takes the browser's silence meanwhile as the frame's work, for a while.
  std::shared_ptr<const void> Framing() { return Counted(framing_); }
  // Why the watch ended a renderer, while a crash it caused may still be told.
  std::optional<WatchVerdict> WatchEnded() const {
    if (watch_ended_.why.empty() || std::chrono::steady_clock::now() - watch_ended_at_ > kWatchTellLimit)
      return std::nullopt;
    return watch_ended_;
  }

private:
  void OnEvent(const std::string& method, const json& params, const std::string& session);
  void OnLinkClosed(const std::string& why);
  void ServeLoop();
  void WatchLoop();
  // The views' pages take turns at tracing their frames (TraceFrames).
  void TraceTurn();
  bool tracing_ = false;
  std::chrono::milliseconds stall_seen_{0};  // BrowserStalled at the last turn
  // A light memory dump of Chromium's processes, in the traces' turn, while
  // the GPU process nears its bound: which renderers hold GPU contexts
  // and how much their contexts hold (the watch's gpu_clients).
  void DumpGpuClients();
  void DumpOver(std::uint64_t serial, bool complete);
  void OnDumpEvents(const json& events);
  std::uint64_t dumps_ = 0;
  bool dumping_ = false;
  std::chrono::steady_clock::time_point dumped_at_{};
  std::map<pid_t, std::uint64_t> dump_clients_;  // by renderer: what its contexts hold
  std::size_t dump_events_ = 0;
  void Answer(const std::string& session, const json& params);
  void Fulfil(const std::string& session, const std::string& request_id, const std::string& page_url,
              LocalResponse response);

  ChromiumEngineOptions options_;
  EngineSettings settings_;
  UiTaskRunner* ui_ = nullptr;
  EngineEvents* events_ = nullptr;
  ChromiumChild child_;
  std::unique_ptr<DevToolsLink> link_;
  bool lost_ = false;
  bool stopped_ = false;
  PageScripts page_scripts_;
  std::string engine_binding_ = "__qrlEngine" + RandomHex(16);
  std::string engine_world_ = "quorlin-" + RandomHex(16);
  std::string pair_name_ = "__qrlBridge" + RandomHex(16);
  FileServer files_;
  // Pages' new windows, by their sessions: each is closed once its first
  // request has been failed (or when it has made none for a while).
  struct NewWindow {
    std::string target;
    bool closing = false;
    // A tab with no opener, opened on the game's input to this view: told
    // to it with the address of its first request (Chromium tells such a
    // tab to no page).
    std::weak_ptr<ChromiumView> clicked;
    bool told = false;
  };
  std::map<std::string, NewWindow> new_windows_;
  void HoldNewWindow(const std::string& session, const std::string& target, std::weak_ptr<ChromiumView> clicked);
  void CloseNewWindow(const std::string& session);
  void TellNewTab(NewWindow& window, const std::string& url);
  // Page targets held before they run whose maker is not known yet: the
  // views' own targets are told (attached) before the answer to their
  // createTarget, so a target no view has is decided once no createTarget
  // is out.
  struct UndecidedTarget {
    std::string session;
    std::string target;
    std::weak_ptr<ChromiumView> clicked;
    std::vector<json> paused;  // its documents' requests, held at the browser meanwhile
  };
  // The targets of pages' new windows, until they are gone: their documents'
  // requests, held at the browser, are failed.
  std::set<std::string> new_window_targets_;
  // A document's request held at the browser (every frame's, also those of
  // a tab that Chromium starts loading before the engine is told of it).
  void PausedAtBrowser(const json& params);
  void PassAtBrowser(const json& params);
  // Fails a new window's request (held by `paused_session`, the browser's or
  // the window's own) and closes the window once it is failed.
  void FailNewWindowRequest(const std::string& session, const std::string& paused_session, const json& params);
  std::vector<UndecidedTarget> undecided_;
  int creating_ = 0;  // createTarget commands out
  void DecideTargets();
  // The view the game last gave a click or key to, and when it was sent or
  // answered: a tab Chromium opens by itself comes from there.
  std::weak_ptr<ChromiumView> last_input_view_;
  std::chrono::steady_clock::time_point last_input_at_;
  std::weak_ptr<ChromiumView> RecentInputView() const;
  // Tells a refused download (Browser.downloadWillBegin) to the view of its frame.
  void TellRefusedDownload(const json& params);
  std::shared_ptr<ChromiumView> ViewOfFrame(const std::string& frame);
  // Held by the engine's delayed tasks, which do nothing once it has gone.
  std::shared_ptr<bool> lifetime_ = std::make_shared<bool>(true);
  // The sites whose documents loaded, each with its room, given before its
  // first document goes on (AdmitSite), and the watch of the profile's size
  // that sets the rooms again and, past its bound,
  // clears the sites that hold the most (storage_watch.cpp; it starts with
  // the first site). Chromium takes the rooms a session set back when the
  // session ends, so they are set through a target of the engine's own.
  void AdmitSite(const std::string& url, std::function<void()> go);
  bool Spared(const std::string& site) const;  // one of the game's own (never cleared)
  std::vector<HeldSite> HeldSites() const;  // in the order of sites_
  std::uint64_t StoragePool(const std::vector<HeldSite>& sites) const;
  // What the pool has free for a new site that is not one of the game's own.
  std::uint64_t OthersFree(std::chrono::steady_clock::time_point now) const;
  void StorageSession(const std::string& session);
  void Measured(std::uint64_t bytes);
  void AskHeld(std::function<void(const std::vector<std::string>&)> then);
  void SetRooms();
  void TrimStorage(std::uint64_t over);
  std::map<std::string, SiteRoom> sites_;
  std::set<std::string> game_sites_;  // of the game's own documents (createView, loadUrl)
  static constexpr const char* kNoStorageTarget = "-";
  std::string storage_target_;  // kNoStorageTarget when it could not be made
  std::string storage_session_;
  std::vector<std::function<void()>> storage_waiting_;  // sites' documents held until it is there
  std::uint64_t measured_ = 0;  // what the profile took when last measured
  bool trimming_ = false;
  bool setting_rooms_ = false;
  std::unique_ptr<StorageWatch> storage_watch_;
  std::set<std::string> loopback_granted_;  // served origins allowed to read from the file server
  std::vector<std::shared_ptr<ChromiumView>> views_;
  std::map<std::string, std::weak_ptr<ChromiumView>> by_target_;
  std::map<std::string, std::weak_ptr<ChromiumView>> by_session_;
  // The file server's share of each view's frames (read by the serving thread).
  std::mutex shares_mutex_;
  std::map<std::string, std::size_t> frame_shares_;

  // Local folder requests are answered on a thread of their own, so that
  // reading files never holds up the UI thread.
  std::mutex serve_mutex_;
  std::condition_variable serve_cv_;
  std::deque<std::pair<std::string, json>> serve_queue_;
  bool serve_stop_ = false;
  std::thread server_;

  // The browser process and its renderers are watched on a thread of their own.
  std::mutex watch_mutex_;
  std::condition_variable watch_cv_;
  bool watch_stop_ = false;
  std::thread watch_;
  // Values on their way (read by the watching thread; shared with the tokens,
  // which may outlive the engine in a task never run).
  std::shared_ptr<std::atomic<int>> moving_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> carrying_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> framing_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<std::int64_t>> browser_stalled_ = std::make_shared<std::atomic<std::int64_t>>(0);
  // What the watch knows of each view's page, by the view (read by the watching thread).
  struct ViewWatch {
    std::vector<pid_t> renderers;
    std::size_t remote_frames = 0;
    std::optional<std::chrono::steady_clock::time_point> probe_out;
    bool own = false;  // the game's own page (OwnPage)
  };
  std::mutex view_watch_mutex_;
  std::map<std::uintptr_t, ViewWatch> view_watch_;
  std::vector<pid_t> gpu_clients_;  // the last dump's, the largest first
  std::vector<pid_t> gpu_waiters_;  // FloodWatch::gpu_waiters
  std::shared_ptr<std::atomic<bool>> gpu_near_ = std::make_shared<std::atomic<bool>>(false);  // of its bound
  std::shared_ptr<std::atomic<pid_t>> gpu_busy_ = std::make_shared<std::atomic<pid_t>>(0);
  // A token that counts in `count` while it lives.
  static std::shared_ptr<const void> Counted(const std::shared_ptr<std::atomic<int>>& count) {
    struct Token {
      explicit Token(std::shared_ptr<std::atomic<int>> counted) : count(std::move(counted)) { ++*count; }
      Token(const Token&) = delete;
      Token& operator=(const Token&) = delete;
      ~Token() { --*count; }
      std::shared_ptr<std::atomic<int>> count;
    };
    return std::make_shared<const Token>(count);
  }
  WatchVerdict watch_ended_;  // UI thread
  std::chrono::steady_clock::time_point watch_ended_at_;
};

}  // namespace qrl::cdp
