#include "chromium_engine.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <signal.h>
#include <unistd.h>

namespace qrl::cdp {

constexpr auto kStartTimeout = std::chrono::seconds(30);
// How long a page's new window that has asked for nothing is left before it is closed.
constexpr auto kNewWindowQuiet = std::chrono::seconds(2);
// What a page's new window runs before anything of its own: its sockets
// refuse (the blocked addresses hold for its requests, not for sockets).
constexpr const char* kNewWindowSockets =
    "for (const name of ['WebSocket', 'WebTransport']) Object.defineProperty(window, name, { value: function () {"
    " throw new DOMException('a new window opens no socket', 'SecurityError'); } });";
// A tab Chromium opens by itself within this long of the game's click or key
// to a view (sent or answered) is told to that view.
constexpr auto kInputTabLimit = std::chrono::seconds(1);
// The browser process is watched (its answers, memory and CPU, and its
// renderers') this often.
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);
// A probe of the browser out this long counts as its stall (BrowserStalled).
constexpr auto kBrowserStallCount = std::chrono::milliseconds(500);
// The views' pages are looked at for a trace of their frames this often.
constexpr auto kTraceTurn = std::chrono::milliseconds(100);
// While the GPU process nears its bound (three quarters of it), its clients
// are asked for this often (so that the watch knows them as it passes the
// bound, and the renderers ended meanwhile gave theirs back), and a dump
// not over within kDumpLimit is cut short. Of what it brings back, at most
// kDumpEventLimit events are read (a dump of each process).
constexpr auto kDumpPeriod = std::chrono::milliseconds(2000);
constexpr auto kDumpLimit = std::chrono::milliseconds(5000);
constexpr std::size_t kDumpEventLimit = 4096;
constexpr int kDumpBufferKb = 8192;

EngineStart ChromiumEngine::Start(const EngineSettings& settings, UiTaskRunner& ui, EngineEvents& events) {
  settings_ = settings;
  events_ = &events;
  if (settings_.localScheme.empty()) settings_.localScheme = "app";
  if (settings_.bridgeBindingName.empty()) settings_.bridgeBindingName = "quorlinNativeSend";
  PageScriptNames names{settings_.bridgeBindingName, engine_binding_, pair_name_, settings_.localScheme,
                             std::string(kServedDomain)};
  page_scripts_ = MakePageScripts(names, settings_.bridgeScript, settings_.bridgeCallLimit);

  std::error_code ec;
  if (settings_.rootCachePath.empty())
    return {EngineStart::Result::kFailed, 1, "no profile folder for the engine", {}};
  std::filesystem::create_directories(settings_.rootCachePath, ec);
  if (!settings_.logFile.empty()) {
    auto parent = std::filesystem::path(settings_.logFile).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  }

  ChildOptions child;
  child.program = options_.program;
  child.user_data_dir = settings_.rootCachePath;
  child.log_file = settings_.logFile;
  child.loopback_only = settings_.loopbackOnly;
  child.shut_doors = true;
  std::string disable_features;
  for (const auto& [name, value] : settings_.switches) {
    if (name == "disable-features") {
      disable_features = value;
      continue;
    }
    // Profile and pipe are the engine's own.
    if (name == "user-data-dir" || name == "remote-debugging-pipe" || name == "headless") continue;
    child.extra_switches.push_back("--" + name + (value.empty() ? "" : "=" + value));
  }
  if (!disable_features.empty()) {
    // Chromium reads the last one; keep the engine's own features off as well.
    child.extra_switches.push_back("--disable-features=" + disable_features + "," + std::string(kDisabledFeatures));
  }
  // The disk cache stays in the profile (left to itself, headless Chromium
  // puts it under the player's $HOME/.cache).
  child.extra_switches.push_back("--disk-cache-dir=" + settings_.rootCachePath);
  if (settings_.remoteDebuggingPort > 0)
    child.extra_switches.push_back("--remote-debugging-port=" + std::to_string(settings_.remoteDebuggingPort));

  auto started = ChromiumChild::Start(child);
  if (!started) return {EngineStart::Result::kFailed, 1, started.error(), {}};
  child_ = std::move(*started);

  // Until the engine is ready the link's callbacks run here, in Start.
  struct StartQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool started = false;
  };
  auto queue = std::make_shared<StartQueue>();
  UiTaskRunner* runner = &ui;
  Poster poster = [queue, runner](std::function<void()> task) {
    std::unique_lock lock(queue->mutex);
    if (queue->started) {
      lock.unlock();
      runner->PostTask(std::move(task));
      return;
    }
    queue->tasks.push_back(std::move(task));
    queue->cv.notify_all();
  };
  const int read_fd = child_.TakeReadFd();
  const int write_fd = child_.TakeWriteFd();
  link_ = std::make_unique<DevToolsLink>(
      read_fd, write_fd, poster,
      [this](const std::string& method, const json& params, const std::string& session) {
        OnEvent(method, params, session);
      },
      [this](const std::string& why) { OnLinkClosed(why); });

  std::optional<Reply> version;
  bool closed_early = false;
  std::string closed_why;
  link_->Send("Browser.getVersion", json::object(), {}, [&](const Reply& r) { version = r; });
  const auto until = std::chrono::steady_clock::now() + kStartTimeout;
  {
    std::unique_lock lock(queue->mutex);
    while (!version) {
      if (queue->tasks.empty()) {
        if (queue->cv.wait_until(lock, until) == std::cv_status::timeout && queue->tasks.empty()) break;
        continue;
      }
      auto task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
      lock.unlock();
      if (link_->closed() && !closed_early) {
        closed_early = true;
      }
      task();
      lock.lock();
    }
    if (!version || !version->ok) closed_early = true;
    if (!closed_early) {
      ui_ = &ui;
      queue->started = true;
      for (auto& task : queue->tasks) ui.PostTask(std::move(task));
      queue->tasks.clear();
    }
  }
  if (closed_early) {
    closed_why = version ? version->error : "Chromium did not answer within 30 s";
    link_->Close();
    link_.reset();
    const int code = child_.Wait(3000);
    child_.Terminate(500);
    if (code == kProfileInUseExit) return {EngineStart::Result::kProfileInUse, code, "the profile is in use", {}};
    return {EngineStart::Result::kFailed, code < 0 ? 1 : code, "Chromium did not start: " + closed_why, {}};
  }

  // A page that floods the console faster than the host takes it loses
  // what is over the link's bound, and its view hears of it. (The bridge
  // holds its messages back by itself; each one it sends counts.)
  link_->ShedEvents(
      {[](std::string_view text) {
         // As Chromium writes them, its members in the protocol's order.
         return text.starts_with(R"({"method":"Runtime.consoleAPICalled",)");
       },
       [this](const std::map<std::string, std::size_t>& by_session) {
         for (const auto& [session, count] : by_session)
           if (auto it = by_session_.find(session); it != by_session_.end())
             if (auto view = it->second.lock()) view->TellDropped(count);
       },
       // The host has no use for a target's new titles and addresses (a page
       // that changes them all the time would have them all read).
       [](std::string_view text) { return text.starts_with(R"({"method":"Target.targetInfoChanged",)"); },
       kConsoleFloodLines, kConsoleFloodBytes, std::chrono::milliseconds(1000),
       [this](const std::string& session) {
         if (auto it = by_session_.find(session); it != by_session_.end())
           if (auto view = it->second.lock()) view->EndFloodingPage();
       },
       // When the page wrote the line, as Chromium tells it (the only member
       // of that name outside the page's texts, where its quotes would be
       // escaped).
       [](std::string_view text) -> std::optional<double> {
         constexpr std::string_view kMember = R"("timestamp":)";
         const auto at = text.rfind(kMember);
         if (at == std::string_view::npos) return std::nullopt;
         const auto digits = text.substr(at + kMember.size(), 32);
         double ms = 0;
         if (std::sscanf(std::string(digits).c_str(), "%lf", &ms) != 1) return std::nullopt;
         return ms;
       }});
  // A screencast frame too large for the link is acked all the same (the
  // screencast sends no other frame until it is), and its view hears of it.
  link_->TellOversizedEvents([this](const Oversized& message) {
    if (!message.head.starts_with(R"({"method":"Page.screencastFrame",)")) return;
    if (auto it = by_session_.find(std::string(SessionOf(message.tail))); it != by_session_.end())
      if (auto view = it->second.lock()) view->OnOversizedFrame(message);
  });
  server_ = std::thread([this] { ServeLoop(); });
  watch_ = std::thread([this] { WatchLoop(); });
  PostDelayed([this, alive = std::weak_ptr<bool>(lifetime_)] {
    if (alive.lock()) TraceTurn();
  }, kTraceTurn);
  // A page never writes to the player's disk: every download is refused
  // (before any page loads), and told to its view (OnEvent).
  link_->Send("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"eventsEnabled", true}}, {}, {});
  RefusePermissions(*link_);
  // The views' targets' ends and crashes are told.
  link_->Send("Target.setDiscoverTargets", {{"discover", true}}, {}, {});
  // Every new page target is held before it runs (and before its first
  // document is asked for): a page's new window (window.open, a link or form
  // with a target of its own) is closed from there without fetching
  // anything; the views' own targets go on (OnEvent).
  link_->Send("Target.setAutoAttach",
              {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true},
               {"filter", json::array({{{"type", "page"}}})}},
              {}, {});
  // Requests for the local folder scheme's names, from any page, are answered here
  // (at the browser, so that they never depend on a page's session).
  // Every frame's document requests are held here as well: Chromium starts
  // loading a tab it opens by itself (a link clicked with a modifier or the
  // middle button) before the engine can hold that tab's requests, and
  // those of a page's new window are failed (PausedAtBrowser).
  link_->Send("Fetch.enable",
              {{"patterns", json::array({{{"urlPattern", "http://*." + std::string(kServedDomain) + "/*"},
                                          {"requestStage", "Request"}},
                                         {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}})}},
              {}, {});
  // The sites' rooms are set through a target of the engine's own, which
  // lives as long as the engine does (AdmitSite).
  CreateTarget([this](const Reply& r) {
    storage_target_ = r.ok ? r.result->value("targetId", std::string()) : std::string();
    if (storage_target_.empty()) {
      storage_target_ = kNoStorageTarget;
      StorageSession({});
    }
  });
  EngineStart ready{EngineStart::Result::kStarted, 0, {}, {}};
  ready.version = version->result->value("product", std::string("Chromium"));
  return ready;
}

bool ChromiumEngine::CreateView(const ViewSettings& settings, std::shared_ptr<ViewEvents> events) {
  if (!link_ || lost_ || stopped_ || !events) return false;
  // The lowest share no open view has; past one for each view there can be,
  // the last (also that of requests of no view's frame).
  std::size_t share = 0;
  while (share + 1 < FileServer::kShares &&
         std::any_of(views_.begin(), views_.end(), [&](const auto& v) { return v->share() == share; }))
    ++share;
  auto view = std::make_shared<ChromiumView>(this, ui_, std::move(events), settings, settings_.bridgeCallLimit, share);
  views_.push_back(view);
  view->Begin();
  return true;
}

void ChromiumEngine::OnEvent(const std::string& method, const json& params, const std::string& session) {
  if (method == "Fetch.requestPaused") {
    if (new_windows_.contains(session)) {
      FailNewWindowRequest(session, session, params);
      return;
    }
    if (session.empty()) {
      PausedAtBrowser(params);
      return;
    }
    ServeLocal(session, params);
    return;
  }
  if (!session.empty()) {
    auto it = by_session_.find(session);
    if (it == by_session_.end()) return;
    if (auto view = it->second.lock()) view->OnEvent(method, params);
    return;
  }
  if (method == "Browser.downloadWillBegin") {
    TellRefusedDownload(params);
    return;
  }
  if (method == "Tracing.dataCollected") {
    if (dumping_) OnDumpEvents(params.value("value", json::array()));
    return;
  }
  if (method == "Tracing.tracingComplete") {
    DumpOver(dumps_, true);
    return;
  }
  if (method == "Target.attachedToTarget") {
    const auto& info = params.value("targetInfo", json::object());
    const auto id = info.value("targetId", std::string());
    const auto attached = params.value("sessionId", std::string());
    if (id == storage_target_) {
      StorageSession(attached);
    } else if (by_target_.contains(id) || !params.value("waitingForDebugger", false)) {
      // A view's target goes on, and so do those that were there before the
      // engine held new ones (Chromium's first tab). (The session Chromium
      // attached stays, unused, until its target goes.)
      if (params.value("waitingForDebugger", false))
        link_->Send("Runtime.runIfWaitingForDebugger", json::object(), attached, {});
    } else if (info.contains("openerId")) {
      // A page's new window (ours never have an opener); Page.windowOpen
      // tells it to the view.
      HoldNewWindow(attached, id, {});
    } else {
      // A tab Chromium opened of itself (a link clicked with a modifier or
      // the middle button, by the game or by the page's script), or a
      // view's own target whose createTarget is still out.
      undecided_.push_back(UndecidedTarget{attached, id, RecentInputView(), {}});
      DecideTargets();
    }
    return;
  }
  if (method == "Target.detachedFromTarget") new_windows_.erase(params.value("sessionId", std::string()));
  if (method == "Target.targetDestroyed") new_window_targets_.erase(params.value("targetId", std::string()));
  if (method == "Target.targetCrashed" || method == "Target.targetDestroyed" || method == "Target.detachedFromTarget" ||
      method == "Target.targetInfoChanged") {
    std::string id = params.value("targetId", std::string());
    if (id.empty() && params.contains("targetInfo")) id = params["targetInfo"].value("targetId", std::string());
    if (id.empty() && method == "Target.detachedFromTarget") {
      auto it = by_session_.find(params.value("sessionId", std::string()));
      if (it != by_session_.end())
        if (auto view = it->second.lock()) id = view->target();
    }
    auto it = by_target_.find(id);
    if (it == by_target_.end()) return;
    if (auto view = it->second.lock()) view->OnTargetEvent(method, params);
  }
}

void ChromiumEngine::TellRefusedDownload(const json& params) {
  const auto view = ViewOfFrame(params.value("frameId", std::string()));
  if (!view) return;  // a new window's, closed in any case
  view->TellRefusedDownload(ShownAddress(params.value("suggestedFilename", std::string())),
                            ShownAddress(ToPageUrl(params.value("url", std::string()), settings_.localScheme)));
}

std::shared_ptr<ChromiumView> ChromiumEngine::ViewOfFrame(const std::string& frame) {
  std::optional<std::size_t> share;
  {
    std::lock_guard lock(shares_mutex_);
    if (auto it = frame_shares_.find(frame); it != frame_shares_.end()) share = it->second;
  }
  if (!share) return nullptr;
  for (const auto& view : views_)
    if (view->share() == *share) return view;
  return nullptr;
}

void ChromiumEngine::PausedAtBrowser(const json& params) {
  const auto frame = params.value("frameId", std::string());
  for (const auto& [session, window] : new_windows_)
    if (window.target == frame) {
      FailNewWindowRequest(session, {}, params);
      return;
    }
  if (new_window_targets_.contains(frame)) {  // closing, or closed
    Send("Fetch.failRequest", {{"requestId", params.value("requestId", std::string())}, {"errorReason", "BlockedByClient"}},
         {}, {});
    return;
  }
  for (auto& held : undecided_)
    if (held.target == frame) {
      held.paused.push_back(params);
      return;
    }
  PassAtBrowser(params);
}

void ChromiumEngine::PassAtBrowser(const json& params) {
  const auto url = params.value("request", json::object()).value("url", std::string());
  AdmitSite(url, [this, params, url] {
    if (ToPageUrl(url, settings_.localScheme).starts_with(settings_.localScheme + "://")) {
      ServeLocal({}, params);
      return;
    }
    Send("Fetch.continueRequest", {{"requestId", params.value("requestId", std::string())}}, {}, {});
  });
}

void ChromiumEngine::FailNewWindowRequest(const std::string& session, const std::string& paused_session,
                                          const json& params) {
  auto it = new_windows_.find(session);
  if (it != new_windows_.end())
    TellNewTab(it->second, params.value("request", json::object()).value("url", std::string()));
  // A new window's request is failed before it leaves, and the window
  // closed only then: the close ends the window's session, and with it the
  // holding of requests, before the window and its navigation have gone (a
  // request held then, or not yet made, would go out).
  Send("Fetch.failRequest", {{"requestId", params.value("requestId", std::string())}, {"errorReason", "BlockedByClient"}},
       paused_session, [this, session](const Reply&) { CloseNewWindow(session); });
}

void ChromiumEngine::CreateTarget(ReplyHandler on_reply) {
  ++creating_;
  Send("Target.createTarget", {{"url", "about:blank"}}, {}, [this, on_reply = std::move(on_reply)](const Reply& r) {
    --creating_;
    on_reply(r);  // registers the view's target
    DecideTargets();
  });
}

void ChromiumEngine::DecideTargets() {
  auto undecided = std::exchange(undecided_, {});
  for (auto& held : undecided) {
    if (held.target == storage_target_) {
      StorageSession(held.session);
    } else if (by_target_.contains(held.target)) {
      Send("Runtime.runIfWaitingForDebugger", json::object(), held.session, {});
      for (const auto& paused : held.paused) PassAtBrowser(paused);
    } else if (creating_ == 0) {
      HoldNewWindow(held.session, held.target, std::move(held.clicked));
      for (const auto& paused : held.paused) FailNewWindowRequest(held.session, {}, paused);
    } else {
      undecided_.push_back(std::move(held));
    }
  }
}

std::weak_ptr<ChromiumView> ChromiumEngine::RecentInputView() const {
  if (std::chrono::steady_clock::now() - last_input_at_ > kInputTabLimit) return {};
  return last_input_view_;
}

void ChromiumEngine::HoldNewWindow(const std::string& session, const std::string& target,
                                   std::weak_ptr<ChromiumView> clicked) {
  if (!link_) return;
  // A page's new window or tab is closed without fetching anything. It is
  // let run once all its requests are held (a window opened with access to
  // its opener shares the opener's renderer, which waits as long as it
  // does); its first request is failed and the window closed (OnEvent).
  // One that asks for nothing (a blank window) is closed after a while.
  new_windows_[session] = NewWindow{target, false, std::move(clicked), false};
  new_window_targets_.insert(target);
  // A blank window's first document makes its requests (its opener's
  // script through it) on its opener's connections, which the window's
  // interception does not hold: its renderer blocks them, and its sockets
  // refuse (now, and in its later documents as they start).
  Send("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}}, session, {});
  Send("Network.setBlockedURLs", {{"urls", json::array({"*"})}}, session, {});
  Send("Runtime.evaluate", {{"expression", kNewWindowSockets}}, session, {});
  Send("Page.addScriptToEvaluateOnNewDocument", {{"source", kNewWindowSockets}}, session, {});
  Send("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}}, session, [this, session](const Reply& r) {
    if (!r.ok) {
      CloseNewWindow(session);
      return;
    }
    Send("Runtime.runIfWaitingForDebugger", json::object(), session, {});
    PostDelayed(
        [this, session, alive = std::weak_ptr<bool>(lifetime_)] {
          if (alive.lock()) CloseNewWindow(session);
        },
        kNewWindowQuiet);
  });
}

void ChromiumEngine::TellNewTab(NewWindow& window, const std::string& url) {
  if (window.told) return;
  window.told = true;
  if (auto view = window.clicked.lock()) view->TellNewTab(url);
}

void ChromiumEngine::CloseNewWindow(const std::string& session) {
  auto it = new_windows_.find(session);
  if (it == new_windows_.end() || it->second.closing || !link_) return;
  it->second.closing = true;
  TellNewTab(it->second, "about:blank");  // it asked for nothing
  Send("Target.closeTarget", {{"targetId", it->second.target}}, {}, {});
}

void ChromiumEngine::OnLinkClosed(const std::string& why) {
  if (lost_ || stopped_) return;
  lost_ = true;
  const int code = child_.Wait(0);
  std::string reason = "Chromium ended: " + why;
  if (code >= 0) reason += " (exit status " + std::to_string(code) + ")";
  auto views = views_;
  for (auto& view : views) view->OnEngineLost();
  if (events_) events_->OnEngineLost(reason);
}

void ChromiumEngine::WatchLoop() {
  using Clock = std::chrono::steady_clock;
  FloodWatch watch(::sysconf(_SC_CLK_TCK));
  const pid_t browser = child_.pid();
  // A probe the browser process answers on its main thread, as it does
  // every view's commands; its answer is taken as soon as it is read.
  std::optional<Clock::time_point> probe_out;
  std::chrono::milliseconds silent{0};  // of the probe out, while the host waited for Chromium
  auto last = Clock::now();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::unique_lock lock(watch_mutex_);
  while (!watch_stop_) {
    lock.unlock();
    const auto now = Clock::now();
    if (probe_out && answered->load()) probe_out.reset();
    if (!probe_out && !link_->closed()) {
      answered = std::make_shared<std::atomic<bool>>(false);
      if (link_->Probe("Browser.getVersion", [answered] { answered->store(true); }) != 0) {
        probe_out = now;
        silent = std::chrono::milliseconds(0);
      }
    } else if (probe_out && link_->reader_waiting()) {
      // Silent only while the host has read all there is: a probe whose
      // answer waits behind a large message the host still reads is no
      // sign of a busy browser.
      silent += std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
    }
    const auto unanswered = probe_out ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *probe_out)
                                      : std::chrono::milliseconds(0);
    if (unanswered >= kBrowserStallCount)
      *browser_stalled_ += std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
    last = now;
    auto sample = SampleProcesses(browser, now, probe_out ? silent : std::chrono::milliseconds(0), unanswered);
    sample.moving = moving_->load() > 0;
    sample.carrying = carrying_->load() > 0;
    sample.framing = framing_->load() > 0;
    {
      std::lock_guard views(view_watch_mutex_);
      sample.gpu_clients = gpu_clients_;
      for (const auto& [view, watched] : view_watch_)
        sample.views.push_back(
            {view, watched.renderers, watched.remote_frames,
             watched.probe_out ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *watched.probe_out)
                               : std::chrono::milliseconds(0),
             watched.own});
    }
    gpu_near_->store(sample.gpu.memory > kGpuMemoryLimit / 4 * 3);
    auto verdict = watch.Observe(std::move(sample));
    gpu_busy_->store(watch.busy_gpu());
    {
      std::lock_guard views(view_watch_mutex_);
      gpu_waiters_ = watch.gpu_waiters();
    }
    if (verdict) {
      // Still one of Chromium's own (the number is not someone else's by now).
      bool ended = false;
      for (const auto pid : verdict->others)
        if (::getpgid(pid) == browser) ::kill(pid, SIGKILL);
      if (::getpgid(verdict->renderer) == browser && ::kill(verdict->renderer, SIGKILL) == 0) ended = true;
      if (ended && verdict->gpu > 0 && ::getpgid(verdict->gpu) == browser) ::kill(verdict->gpu, SIGKILL);
      if (ended) Post([this, ended = std::move(*verdict)] { NoteEnded(ended); });
    }
    lock.lock();
    watch_cv_.wait_for(lock, kWatchPeriod, [this] { return watch_stop_; });
  }
}

void ChromiumEngine::EndBusyGpu() const {
  if (const pid_t gpu = BusyGpu(); gpu > 0 && ::getpgid(gpu) == child_.pid()) ::kill(gpu, SIGKILL);
}

void ChromiumEngine::TraceTurn() {
  if (stopped_ || lost_) return;
  // No trace while the browser answers nothing: it would only add to its work.
  const auto stalled = BrowserStalled();
  const bool answering = stalled == std::exchange(stall_seen_, stalled);
  if (!answering || tracing_) {
    // The next turn.
  } else if (gpu_near_->load() && std::chrono::steady_clock::now() - dumped_at_ >= kDumpPeriod) {
    DumpGpuClients();
  } else {
    // The page whose trace is due longest.
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<ChromiumView> next;
    for (const auto& view : views_)
      if (view->TraceDue(now) && (!next || view->traced_at() < next->traced_at())) next = view;
    if (next) {
      tracing_ = true;
      next->TraceFrames([this, alive = std::weak_ptr<bool>(lifetime_)] {
        if (alive.lock()) tracing_ = false;
      });
    }
  }
  PostDelayed([this, alive = std::weak_ptr<bool>(lifetime_)] {
    if (alive.lock()) TraceTurn();
  }, kTraceTurn);
}

void ChromiumEngine::DumpGpuClients() {
  const auto serial = ++dumps_;
  tracing_ = dumping_ = true;
  dumped_at_ = std::chrono::steady_clock::now();
  dump_clients_.clear();
  dump_events_ = 0;
  auto over = [this, serial, alive = std::weak_ptr<bool>(lifetime_)](const Reply& r) {
    if (!r.ok && alive.lock()) DumpOver(serial, false);
  };
  // On the browser's session: the dump is of every process.
  auto config = BriefTrace("disabled-by-default-memory-infra", kDumpBufferKb);
  config["traceConfig"]["memoryDumpConfig"] = {{"triggers", json::array()}};
  Send("Tracing.start", config, {}, [this, serial, over, alive = std::weak_ptr<bool>(lifetime_)](const Reply& r) {
         if (!alive.lock()) return;
         if (!r.ok) return DumpOver(serial, false);  // refused: a trace of a page's still runs
         Send("Tracing.requestMemoryDump", {{"deterministic", false}, {"levelOfDetail", "light"}}, {},
              [this, serial, over, alive](const Reply&) {
                if (alive.lock() && serial == dumps_ && dumping_) Send("Tracing.end", json::object(), {}, over);
              });
       });
  PostDelayed(
      [this, serial, alive = std::weak_ptr<bool>(lifetime_)] {
        if (!alive.lock() || serial != dumps_ || !dumping_) return;
        Send("Tracing.end", json::object(), {}, {});
        DumpOver(serial, false);
      },
      kDumpLimit);
}

void ChromiumEngine::OnDumpEvents(const json& events) {
  for (const auto& event : events) {
    if (++dump_events_ > kDumpEventLimit) return;
    if (event.value("ph", std::string()) != "v") continue;
    const auto& allocators =
        event.value("args", json::object()).value("dumps", json::object()).value("allocators", json::object());
    if (!allocators.is_object()) continue;
    // A renderer's contexts: its WebGL contexts and what its GPU clients'
    // command, transfer and mapped memory hold.
    bool contexts = false;
    std::uint64_t held = 0;
    for (const auto& [name, dump] : allocators.items()) {
      const bool webgl = name.starts_with("webgl/context_");
      if (!webgl && !name.starts_with("gpu/")) continue;
      contexts = contexts || webgl;
      const auto size = dump.value("attrs", json::object()).value("size", json::object()).value("value", std::string());
      if (name.find('/', webgl ? 6 : 4) == std::string::npos) held += std::strtoull(size.c_str(), nullptr, 16);
    }
    if (contexts) dump_clients_[static_cast<pid_t>(event.value("pid", 0))] += held + 1;
  }
}

void ChromiumEngine::DumpOver(std::uint64_t serial, bool complete) {
  if (serial != dumps_ || !dumping_) return;
  dumping_ = tracing_ = false;
  if (!complete) return;
  std::vector<std::pair<std::uint64_t, pid_t>> ranked;
  for (const auto& [pid, held] : dump_clients_) ranked.emplace_back(held, pid);
  std::sort(ranked.rbegin(), ranked.rend());
  std::lock_guard lock(view_watch_mutex_);
  gpu_clients_.clear();
  for (const auto& [held, pid] : ranked) gpu_clients_.push_back(pid);
}

void ChromiumEngine::Stop() {
  if (stopped_) return;
  stopped_ = true;
  {
    std::lock_guard lock(serve_mutex_);
    serve_stop_ = true;
  }
  serve_cv_.notify_all();
  if (server_.joinable()) server_.join();
  {
    std::lock_guard lock(watch_mutex_);
    watch_stop_ = true;
  }
  watch_cv_.notify_all();
  if (watch_.joinable()) watch_.join();
  storage_watch_.reset();
  files_.Stop();
  if (link_ && !link_->closed()) link_->Send("Browser.close", json::object(), {}, {});
  // Chromium ends by itself after Browser.close; the group is ended for sure.
  if (child_.pid() > 0) {
    child_.Wait(1500);
    child_.Terminate(500);
  }
  if (link_) link_->Close();
  auto views = views_;
  for (auto& view : views) view->FinishClose();
  views_.clear();
  by_target_.clear();
  by_session_.clear();
  link_.reset();
  ui_ = nullptr;
}

}  // namespace qrl::cdp

namespace qrl {

std::unique_ptr<Engine> MakeChromiumEngine(const ChromiumEngineOptions& options) {
  return std::make_unique<cdp::ChromiumEngine>(options);
}

}  // namespace qrl
