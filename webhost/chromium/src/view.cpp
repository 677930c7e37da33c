#include "chromium_engine.hpp"
#include "protocol_values.hpp"
#include "quorlin/json.hpp"

#include <nlohmann/json.hpp>

namespace qrl::cdp {

constexpr auto kCloseTimeout = std::chrono::milliseconds(1500);
// A page's frames are traced this often, and this soon after they changed.
constexpr auto kTracePeriod = std::chrono::milliseconds(1000);
constexpr auto kTraceSoon = std::chrono::milliseconds(200);
// A trace not over within this long is cut short (its view tries again at its next turn).
constexpr auto kTraceLimit = std::chrono::milliseconds(2000);
// Of what a trace brings back, at most this many events are looked at: the
// trace of a moment, in one category, with the frames' list near its start.
constexpr std::size_t kTraceEventLimit = 4096;
constexpr int kTraceBufferKb = 1024;

bool ChromiumView::Send(std::string_view method, const json& params, ReplyHandler on_reply) {
  if (!engine_ || finished_ || session_.empty()) return false;
  engine_->Send(method, params, session_, std::move(on_reply));
  return true;
}

void ChromiumView::Reattach(std::function<void()> then) {
  if (then) after_reattach_.push_back(std::move(then));
  if (reattaching_ || !alive() || target_.empty()) return;
  reattaching_ = true;
  auto self = shared_from_this();
  renewed_.insert(session_);
  engine_->Send("Target.detachFromTarget", {{"sessionId", session_}}, {}, {});
  engine_->Unregister(session_);
  engine_->Send("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}}, {}, [self](const Reply& a) {
    self->reattaching_ = false;
    auto then = std::move(self->after_reattach_);
    self->after_reattach_.clear();
    if (!a.ok || !self->alive()) return;
    self->session_ = a.result->value("sessionId", std::string());
    self->engine_->Register(self);
    // The old session's stills undo nothing on this one, and its input is
    // answered there if at all.
    self->still_out_ = false;
    ++self->stills_;
    self->metrics_held_ = self->restart_held_ = false;
    self->input_out_ = 0;
    ++self->input_period_;
    self->settling_ = false;
    self->ApplyMetrics(true);
    self->ReleaseHeldInput();
    // What waited for the new session (a navigation among it) goes once its
    // documents get the page script.
    self->SetupSession([self, then = std::move(then)] {
      for (auto& action : then) action();
    });
  });
}

std::string ChromiumView::PageUrl(const std::string& url) const {
  return engine_ ? ToPageUrl(url, engine_->scheme()) : url;
}

void ChromiumView::Begin() {
  auto self = shared_from_this();
  engine_->CreateTarget([self](const Reply& r) {
    if (self->finished_) return;
    if (!r.ok || !r.result->contains("targetId")) {
      self->FinishClose();
      return;
    }
    self->target_ = r.result->value("targetId", std::string());
    self->engine_->Register(self);
    if (self->closing_) {  // closed before it existed
      self->engine_->Send("Target.closeTarget", {{"targetId", self->target_}}, {}, {});
      self->FinishClose();
      return;
    }
    self->engine_->Send("Target.attachToTarget", {{"targetId", self->target_}, {"flatten", true}}, {},
                        [self](const Reply& a) {
                          if (self->finished_) return;
                          if (!a.ok) {
                            self->FinishClose();
                            return;
                          }
                          self->session_ = a.result->value("sessionId", std::string());
                          self->engine_->Register(self);
                          self->Setup();
                        });
  });
}

void ChromiumView::Setup() {
  auto self = shared_from_this();
  // The first document is asked for only once the page script is in place:
  // a navigation that Chromium takes up before the script's registration
  // is through can commit a document without the bridge (seen on a busy
  // machine, where the page's own script then found no `quorlin`).
  SetupSession([self] {
    self->LoadUrl(self->settings_.url.empty() ? std::string("about:blank") : self->settings_.url);
    // The host's commands queued meanwhile go out after the first document's.
    if (self->events_) self->events_->OnAfterCreated(self);
  });
  ApplyMetrics(false);
  StartScreencast();
  IdleProbe();
}

bool ChromiumView::TraceDue(std::chrono::steady_clock::time_point now) const {
  return alive() && navigated_ && !crashed_ && !session_.empty() && !trace_done_ &&
         now - traced_at_ >= (frames_changed_ ? kTraceSoon : kTracePeriod);
}

void ChromiumView::TraceFrames(std::function<void()> done) {
  const auto serial = ++traces_;
  trace_done_ = std::move(done);
  trace_frames_ = nullptr;
  trace_events_ = 0;
  traced_at_ = std::chrono::steady_clock::now();
  frames_changed_ = false;
  auto self = shared_from_this();
  // The page's own session: the browser's first event of the trace lists
  // the frames of this page alone, each with its renderer's pid.
  const auto config = BriefTrace("disabled-by-default-devtools.timeline", kTraceBufferKb);
  if (!Send("Tracing.start", config, [self, serial](const Reply& r) {
        if (!r.ok) return self->TraceOver(serial, false);  // refused: another trace runs
        self->Send("Tracing.end", json::object(), [self, serial](const Reply& r) {
          if (!r.ok) self->TraceOver(serial, false);
        });
      }))
    return TraceOver(serial, false);
  ui_->PostDelayedTask(
      [self, serial] {
        if (serial != self->traces_ || !self->trace_done_) return;
        self->Send("Tracing.end", json::object());
        self->TraceOver(serial, false);
      },
      kTraceLimit);
}

void ChromiumView::TraceOver(std::uint64_t serial, bool complete) {
  if (serial != traces_ || !trace_done_) return;
  if (complete && trace_frames_.is_array() && engine_ && !crashed_) {
    std::map<std::string, pid_t> pid_of;
    pid_t main = 0;
    for (const auto& frame : trace_frames_) {
      const auto pid = static_cast<pid_t>(frame.value("processId", 0));
      pid_of[frame.value("frame", std::string())] = pid;
      if (frame.value("frame", std::string()) == target_ || (!main && frame.value("isOutermostMainFrame", false)))
        main = pid;
    }
    std::vector<pid_t> renderers;
    if (main) renderers.push_back(main);
    std::size_t remote = 0;
    for (const auto& frame : trace_frames_) {
      const auto pid = static_cast<pid_t>(frame.value("processId", 0));
      if (pid <= 0) continue;
      if (std::find(renderers.begin(), renderers.end(), pid) == renderers.end()) renderers.push_back(pid);
      const auto parent = frame.value("parent", std::string());
      if (parent.empty()) continue;
      const auto it = pid_of.find(parent);
      if (pid != (it != pid_of.end() ? it->second : main)) ++remote;
    }
    if (main) engine_->ShareOf(this, std::move(renderers), remote);
  } else {
    frames_changed_ = true;  // soon again
  }
  trace_frames_ = nullptr;
  if (auto done = std::exchange(trace_done_, {})) done();
}

// What each session of the view's target is given.
void ChromiumView::SetupSession(std::function<void()> ready) {
  Send("Page.enable", json::object());
  Send("Runtime.enable", json::object());
  Send("Inspector.enable", json::object());
  Send("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}});
  // The host's pages have no use for service workers: none answers a
  // request of the view's (and none is kept from one run to the next, Start).
  Send("Network.setBypassServiceWorker", {{"bypass", true}});
  // The engine's own script and its binding live in a world of their own.
  Send("Runtime.addBinding", {{"name", engine_->engine_binding()}, {"executionContextName", engine_->engine_world()}});
  Send("Runtime.addBinding", {{"name", engine_->bridge_binding()}});
  Send("Page.addScriptToEvaluateOnNewDocument",
       {{"source", engine_->page_scripts().engine_world}, {"worldName", engine_->engine_world()}});
  Send("Page.addScriptToEvaluateOnNewDocument", {{"source", engine_->page_scripts().page_world}},
       [self = shared_from_this(), ready = std::move(ready)](const Reply& r) {
         if (ready && !r.link_ended && self->engine_ && !self->finished_) ready();
       });
  Send("Page.setInterceptFileChooserDialog", {{"enabled", true}});
  Send("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  const auto colour = settings_.backgroundColor;
  Send("Emulation.setDefaultBackgroundColorOverride",
       {{"color",
         {{"r", (colour >> 16) & 0xFF}, {"g", (colour >> 8) & 0xFF}, {"b", colour & 0xFF},
          {"a", ((colour >> 24) & 0xFF) / 255.0}}}});
  if (!focused_) Send("Emulation.setFocusEmulationEnabled", {{"enabled", false}});
  if (hidden_) Send("Page.stopScreencast", json::object());
}

void ChromiumView::Close(bool force) {
  if (closing_ || finished_) return;
  closing_ = true;
  FailEvaluations(EvaluateOutcome::Kind::kPageGone, {});
  if (!engine_ || engine_->lost()) {
    auto self = shared_from_this();
    ui_->PostTask([self] { self->FinishClose(); });
    return;
  }
  if (target_.empty()) return;  // Begin closes it once the target exists
  auto self = shared_from_this();
  if (force)
    engine_->Send("Target.closeTarget", {{"targetId", target_}}, {}, {});
  else
    engine_->Send("Page.close", json::object(), session_, {});
  // Closing ends with the target's destruction; a target that does not go
  // in time (a page that holds on in its unload handler) is closed for sure.
  engine_->PostDelayed(
      [self] {
        if (self->finished_) return;
        if (self->engine_ && !self->engine_->lost())
          self->engine_->Send("Target.closeTarget", {{"targetId", self->target_}}, {}, {});
        self->FinishClose();
      },
      kCloseTimeout);
}

void ChromiumView::FinishClose() {
  if (finished_) return;
  finished_ = true;
  FailEvaluations(EvaluateOutcome::Kind::kPageGone, {});
  // What waited for the page goes now: a wait for the bridge is told there
  // is none, the rest is let go (these hold the view itself, which would
  // otherwise never be freed).
  for (auto& w : std::exchange(bridge_waiters_, {})) w(false);
  carrying_.reset();
  framing_.reset();
  if (auto done = std::exchange(trace_done_, {})) done();
  const auto held = std::make_tuple(std::exchange(after_probe_, {}), std::exchange(after_reattach_, {}),
                                    std::exchange(waiting_, {}), std::exchange(after_history_, {}),
                                    std::exchange(await_redo_, {}));
  auto events = events_;
  auto* engine = std::exchange(engine_, nullptr);
  if (events) events->OnBeforeClose();
  events_.reset();
  if (engine) engine->Forget(this);  // may release this object: nothing after it
}

void ChromiumView::OnEngineLost() {
  FailEvaluations(EvaluateOutcome::Kind::kFailed, {});
  ReleaseBridge();
  if (closing_) {
    auto self = shared_from_this();
    ui_->PostTask([self] { self->FinishClose(); });
  }
}

void ChromiumView::OnTargetEvent(const std::string& method, const json& params) {
  if (finished_) return;
  if (method == "Target.detachedFromTarget") {
    // A session the view left for a new one, or the one Chromium attached on
    // its own when the target began (see the engine's Start), says nothing
    // of the view's end.
    const auto session = params.value("sessionId", std::string());
    if (renewed_.contains(session) || (!session.empty() && session != session_)) return;
  }
  if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
    // Closed by the host, or by the page itself (window.close): either way the view has closed.
    FinishClose();
    return;
  }
  if (method == "Target.targetCrashed") {
    if (crashed_ || closing_) return;
    crashed_ = true;
    ++crashes_;
    loading_ = false;
    FailEvaluations(EvaluateOutcome::Kind::kPageGone, {});
    ReleaseBridge();
    dialog_open_ = false;
    frames_changed_ = true;
    if (engine_) engine_->ShareOf(this, {}, 0);  // its next renderer is traced anew
    // A renderer the watch ended: the views whose page it held are told why
    // (one that grew past its memory bound as out of memory).
    bool out_of_memory = false;
    if (!ended_hung_ && engine_)
      if (auto watched = engine_->WatchEnded(); watched && events_) {
        events_->OnEngineNotice("warning", watched->why);
        ended_hung_ = true;
        out_of_memory = watched->out_of_memory;
      }
    const bool ended = std::exchange(ended_hung_, false);
    const auto status = out_of_memory ? TerminationStatus::kOutOfMemory
                        : ended       ? TerminationStatus::kKilled
                                      : CrashStatus(params.value("status", std::string()));
    if (events_) events_->OnRenderProcessTerminated(status);
    // Document commands that waited for the page go to its next renderer.
    if (probing_) Responded();
  }
}

void ChromiumView::OnPageMessage(std::string payload) {
  ReplaceLoneSurrogateEscapes(payload);  // the page's texts, written by its JSON.stringify
  auto message = json::parse(payload, nullptr, false);
  if (!message.is_array() || message.size() != 2 || !message[0].is_string() || !events_) return;
  const auto kind = message[0].get<std::string>();
  const auto& value = message[1];
  auto int_at = [&](std::size_t i) { return value.size() > i && value[i].is_number() ? value[i].get<std::int32_t>() : 0; };
  if (kind == "title" && value.is_string()) {
    events_->OnTitleChange(value.get<std::string>());
  } else if (kind == "cursor" && value.is_string()) {
    events_->OnCursorChange(CursorFromCss(value.get<std::string>()));
  } else if (kind == "key" && value.is_array() && value.size() == 3 && value[0].is_string()) {
    KeyEvent key;
    key.type = KeyEventType::kRawKeyDown;
    key.domCode = value[0].get<std::string>();
    key.modifiers = HostFlags(int_at(1));
    key.focusOnEditableField = value[2].is_boolean() && value[2].get<bool>();
    events_->OnUnhandledKeyEvent(key);
  } else if (kind == "ime" && value.is_array() && value.size() == 4) {
    // The page measures in CSS pixels; view units differ by the zoom.
    auto unit = [&](std::size_t i) { return static_cast<std::int32_t>(std::lround(int_at(i) * Zoom())); };
    events_->OnImeCompositionRangeChanged({Rect{unit(0), unit(1), unit(2), unit(3)}});
  }
}

void ChromiumView::OnEvent(const std::string& method, const json& params) {
  if (finished_ || !events_) return;
  const bool main = params.value("frameId", std::string()) == target_;
  if (method == "Page.screencastFrame") {
    OnFrame(params);
  } else if (method == "Tracing.dataCollected") {
    if (!trace_done_) return;
    for (const auto& event : params.value("value", json::array())) {
      if (++trace_events_ > kTraceEventLimit) break;
      if (trace_frames_.is_null() && event.value("name", std::string()) == "TracingStartedInBrowser")
        trace_frames_ = event.value("args", json::object()).value("data", json::object()).value("frames", json::array());
    }
  } else if (method == "Tracing.tracingComplete") {
    TraceOver(traces_, true);
  } else if (method == "Page.frameDetached") {
    frames_changed_ = true;
  } else if (method == "Page.javascriptDialogClosed") {
    dialog_open_ = false;
    if (probing_ && engine_) {  // the probe waited for the dialog: its time counts from now
      probe_sent_at_ = std::chrono::steady_clock::now();
      probe_stall_ = engine_->BrowserStalled();
      engine_->ProbeOf(this, probe_sent_at_);
    }
  } else if (method == "Page.frameStartedNavigating") {
    if (main && params.value("navigationType", std::string()) != "sameDocument")
      events_->OnBeforeBrowse(PageUrl(params.value("url", std::string())));
  } else if (method == "Page.frameStartedLoading") {
    if (main && !loading_) {
      loading_ = true;
      events_->OnLoadingStateChange(true, CanGoBack(), CanGoForward());
    }
  } else if (method == "Page.frameStoppedLoading") {
    if (main && loading_) {
      auto self = shared_from_this();
      RefreshHistory([self] {
        if (!self->loading_ || !self->events_) return;
        self->loading_ = false;
        self->events_->OnLoadingStateChange(false, self->CanGoBack(), self->CanGoForward());
      });
    }
  } else if (method == "Page.frameNavigated") {
    frames_changed_ = true;
    const auto& frame = params.value("frame", json::object());
    if (frame.contains("parentId") || frame.value("id", std::string()) != target_) return;
    if (crashed_) {  // a new renderer: the screencast starts again
      crashed_ = false;
      if (!hidden_) StartScreencast();
    }
    ++documents_;
    history_too_large_ = false;
    // Chromium can leave a still it was asked for while the page was between
    // documents unanswered for good: the metrics and input it holds go out.
    if (still_out_) StillBack(++stills_);
    showing_error_page_ = frame.contains("unreachableUrl");
    if (showing_error_page_) {  // the error page of a failed load
      auto self = shared_from_this();
      ui_->PostTask([self] { self->ErrorPageArrived(); });
      return;
    }
    url_ = PageUrl(frame.value("url", std::string()) + frame.value("urlFragment", std::string()));
    if (frame.value("loaderId", std::string()) != document_loader_) http_status_ = 0;
    events_->OnAddressChange(url_);
    events_->OnLoadStart(url_);
    RefreshHistory();
  } else if (method == "Page.navigatedWithinDocument") {
    // (Those of a renderer that was ended come late, and are of no document.)
    if (!main || crashed_ || ended_hung_) return;
    StopAwaiting(awaits_);  // a document command's, or the page's own: no new document comes
    url_ = PageUrl(params.value("url", std::string()));
    if (history_too_large_) return events_->OnAddressChange(url_);
    auto self = shared_from_this();
    RefreshHistory([self] {
      if (self->events_) self->events_->OnAddressChange(self->url_);
    });
  } else if (method == "Page.loadEventFired") {
    // The error page of a failed load is no document of the game's: the
    // failure was told.
    if (showing_error_page_) return;
    // Told once the history is read again: a game that goes back at the
    // load's end must find it possible, and the history read when the page
    // said it navigated may not hold the new entry yet (the browser learns
    // of a page's own navigation after the page).
    auto self = shared_from_this();
    RefreshHistory([self, url = url_, status = http_status_ ? http_status_ : 200] {
      if (self->events_) self->events_->OnLoadEnd(url, status);
    });
  } else if (method == "Network.requestWillBeSent") {
    if (params.value("type", std::string()) == "Document")
      if (const auto url = params.value("request", json::object()).value("url", std::string());
          ForSystemHandler(url, engine_->scheme()))
        TellSystemAddress(url);
    // The main frame's documents, also those the page navigates to itself.
    if (main && params.value("type", std::string()) == "Document" &&
        params.value("requestId", std::string()) == params.value("loaderId", std::string()))
      document_urls_[params.value("requestId", std::string())] =
          PageUrl(params.value("request", json::object()).value("url", std::string()));
  } else if (method == "Network.loadingFailed") {
    const auto id = params.value("requestId", std::string());
    auto it = document_urls_.find(id);
    if (it == document_urls_.end()) return;
    const auto failed_url = it->second;
    document_urls_.erase(it);
    auto error = params.value("errorText", std::string());
    if (params.value("canceled", false) || error.empty()) error = "net::ERR_ABORTED";
    if (error != "net::ERR_ABORTED") ExpectErrorPage();
    if (!failed_loaders_.insert(id).second) return;  // the navigation's answer told it
    events_->OnLoadError(NetErrorCode(error), error, failed_url);
  } else if (method == "Network.loadingFinished") {
    document_urls_.erase(params.value("requestId", std::string()));
  } else if (method == "Network.responseReceived") {
    if (main && params.value("type", std::string()) == "Document" &&
        params.value("requestId", std::string()) == params.value("loaderId", std::string())) {
      document_loader_ = params.value("loaderId", std::string());
      http_status_ = params.value("response", json::object()).value("status", 0);
    }
  } else if (method == "Page.javascriptDialogOpening") {
    // The page waits for the game's answer: that is no page that does not yield.
    dialog_open_ = true;
    if (engine_) engine_->ProbeOf(this, std::nullopt);
    const auto type = params.value("type", std::string());
    auto self = shared_from_this();
    auto reply = [self](bool accept, const std::string& input) {
      self->Send("Page.handleJavaScriptDialog", {{"accept", accept}, {"promptText", input}});
    };
    if (type == "beforeunload") {
      events_->OnBeforeUnloadDialog(params.value("message", std::string()), false, reply);
    } else {
      const auto kind = type == "confirm" ? JsDialogKind::kConfirm : type == "prompt" ? JsDialogKind::kPrompt : JsDialogKind::kAlert;
      events_->OnJsDialog(kind, PageUrl(params.value("url", std::string())), params.value("message", std::string()),
                          params.value("defaultPrompt", std::string()), reply);
    }
  } else if (method == "Page.windowOpen") {
    const bool features = !params.value("windowFeatures", json::array()).empty();
    events_->OnPopupRequested(PageUrl(params.value("url", std::string())),
                              features ? WindowDisposition::kNewPopup : WindowDisposition::kNewForegroundTab,
                              params.value("userGesture", false));
  } else if (method == "Page.fileChooserOpened") {
    // File dialogs are never shown: the chooser is left unanswered, which cancels it.
  } else if (method == "Runtime.consoleAPICalled") {
    const auto type = params.value("type", std::string());
    ConsoleSeverity severity = ConsoleSeverity::kInfo;
    if (type == "debug") severity = ConsoleSeverity::kVerbose;
    else if (type == "warning") severity = ConsoleSeverity::kWarning;
    else if (type == "error" || type == "assert") severity = ConsoleSeverity::kError;
    std::string message;
    for (const auto& arg : params.value("args", json::array())) {
      if (!message.empty()) message += " ";
      if (arg.contains("value")) message += arg["value"].is_string() ? arg["value"].get<std::string>() : arg["value"].dump();
      else if (arg.contains("unserializableValue")) message += arg["unserializableValue"].get<std::string>();
      else message += arg.value("description", arg.value("type", std::string()));
    }
    std::string source;
    std::int32_t line = 0;
    const auto& frames = params.value("stackTrace", json::object()).value("callFrames", json::array());
    if (!frames.empty()) {
      source = PageUrl(frames[0].value("url", std::string()));
      line = frames[0].value("lineNumber", 0) + 1;
    }
    events_->OnConsoleMessage(severity, message, source, line);
  } else if (method == "Runtime.exceptionThrown") {
    const auto& details = params.value("exceptionDetails", json::object());
    std::string message = details.value("text", std::string());
    if (details.contains("exception")) message = details["exception"].value("description", message);
    events_->OnConsoleMessage(ConsoleSeverity::kError, message, PageUrl(details.value("url", std::string())),
                              details.value("lineNumber", 0) + 1);
  } else if (method == "Runtime.bindingCalled") {
    const auto name = params.value("name", std::string());
    const auto payload = params.value("payload", std::string());
    if (name == engine_->engine_binding()) {  // exists only in the engine's world
      if (auto call = engine_calls_.Take(payload)) {
        if (call->too_large) {
          if (call->text.starts_with("[\"title\"")) events_->OnPageOutputTooLarge(PageOutput::kTitle, {}, call->too_large);
        } else {
          OnPageMessage(call->text);
        }
      }
    } else if (name == engine_->bridge_binding() && context_id_ != 0 &&
               params.value("executionContextId", std::int64_t{0}) == context_id_) {
      OnBridgePayload(payload);
    }
  } else if (method == "Runtime.executionContextCreated") {
    const auto& context = params.value("context", json::object());
    const auto& aux = context.value("auxData", json::object());
    if (aux.value("frameId", std::string()) != target_) return;
    const auto id = context.value("id", std::int64_t{0});
    if (!aux.value("isDefault", false)) {
      if (context.value("name", std::string()) == engine_->engine_world()) engine_context_id_ = id;
      return;
    }
    ReleaseBridge();
    context_id_ = id;
    context_unique_ = context.value("uniqueId", std::to_string(id));
    context_initial_ = !navigated_;
    // Chromium's own error page of a failed load (told before its context):
    // no bridge, and it tells nothing.
    if (showing_error_page_) bridge_missing_ = true;
    FetchPair();  // with the key it told before, when this is a document met again
  } else if (method == "Page.frameAttached") {
    frames_changed_ = true;
    engine_->MapFrame(params.value("frameId", std::string()), share_);
  } else if (method == "Page.frameRequestedNavigation") {
    // The page went to an address of the local folder scheme itself, which
    // Chromium cannot load: it goes to the served address instead.
    const auto url = params.value("url", std::string());
    const auto served = ToServedUrl(url, engine_->scheme());
    if (main && served != url && params.value("disposition", std::string("currentTab")) == "currentTab")
      NavigateForPage(served, 0);
  } else if (method == "Runtime.executionContextDestroyed") {
    if (params.value("executionContextId", std::int64_t{0}) == engine_context_id_) engine_context_id_ = 0;
    if (params.value("executionContextId", std::int64_t{0}) != context_id_) return;
    ReleaseBridge();
    FailEvaluations(EvaluateOutcome::Kind::kPageGone, {});
  } else if (method == "Runtime.executionContextsCleared") {
    engine_context_id_ = 0;
    ReleaseBridge();
    FailEvaluations(EvaluateOutcome::Kind::kPageGone, {});
  } else if (method == "Inspector.targetCrashed") {
    // The browser's own report, which says how the renderer ended, follows
    // closely; this one stands in when it does not come.
    auto self = shared_from_this();
    const auto told = crashes_;
    ui_->PostDelayedTask(
        [self, told] {
          if (self->crashes_ == told) self->OnTargetEvent("Target.targetCrashed", {{"status", "crashed"}});
        },
        std::chrono::milliseconds(50));
  }
}

}  // namespace qrl::cdp
