#include "chromium_engine.hpp"
#include "protocol_values.hpp"

#include <nlohmann/json.hpp>

namespace qrl::cdp {

// A page that answers nothing for this long while a document command waits
// is ended (a script that never yields holds every navigation up).
constexpr auto kHungLimit = std::chrono::milliseconds(10000);
// How often the game's own page that waits for a busy GPU process is looked at again.
constexpr auto kGpuRecheck = std::chrono::milliseconds(1000);
// From a document command to its document, the page is probed again this
// long after each answer.
constexpr auto kAwaitProbePeriod = std::chrono::milliseconds(500);
// Every page is probed this long after its last answer, with no command waiting too.
constexpr auto kIdleProbePeriod = std::chrono::milliseconds(1000);

// A failed load's error page is still on its way in: a navigation sent
// meanwhile can leave the target's session behind its page (Chromium then
// holds the new document's request), so document commands wait for it.
void ChromiumView::WhenSettled(std::function<void()> action) {
  if (!error_page_pending_) {
    action();
    return;
  }
  waiting_.push_back(std::move(action));
}

void ChromiumView::WhenResponsive(std::function<void()> action) {
  // No renderer to wait for: the target's first, empty document, or one that has gone.
  if (!navigated_ || crashed_ || !alive()) return action();
  after_probe_.push_back(std::move(action));
  if (probing_) return;
  probing_ = true;
  const auto probe = ++probes_;
  auto self = shared_from_this();
  probe_sent_at_ = std::chrono::steady_clock::now();
  probe_stall_ = engine_->BrowserStalled();
  if (!dialog_open_) engine_->ProbeOf(this, probe_sent_at_);
  // A literal, in whatever the page's world is: any answer will do.
  Send("Runtime.evaluate", {{"expression", "0"}, {"silent", true}}, [self, probe](const Reply&) {
    if (self->probing_ && probe == self->probes_) self->Responded();
  });
  ui_->PostDelayedTask([self, probe] { self->ProbeDeadline(probe); }, kHungLimit);
}

void ChromiumView::ProbeDeadline(std::uint64_t probe) {
  if (!probing_ || probe != probes_ || !alive() || ended_hung_) return;  // (ended: its end is told)
  auto self = shared_from_this();
  // A page whose dialog waits for the game, or a probe that waited for the
  // browser, has its wait counted from there on.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - probe_sent_at_) -
                      (engine_->BrowserStalled() - probe_stall_);
  // The game's own page may only wait for a GPU process another page holds
  // (which is ended with that page): it is looked at again.
  const bool gpu = engine_->SparedForGpu(this);
  if (dialog_open_ || waited < kHungLimit || gpu) {
    const auto rest = dialog_open_ ? kHungLimit : gpu ? kGpuRecheck : kHungLimit - waited;
    ui_->PostDelayedTask([self, probe] { self->ProbeDeadline(probe); }, std::max(rest, std::chrono::milliseconds(100)));
    return;
  }
  EndHungPage();
}

void ChromiumView::IdleProbe() {
  if (!alive()) return;
  if (navigated_ && !crashed_ && !dialog_open_ && !probing_) WhenResponsive([] {});
  ui_->PostDelayedTask(
      [weak = weak_from_this()] {
        if (auto view = weak.lock()) view->IdleProbe();
      },
      kIdleProbePeriod);
}

void ChromiumView::Responded() {
  probing_ = false;
  ++probes_;
  if (engine_) engine_->ProbeOf(this, std::nullopt);
  auto actions = std::move(after_probe_);
  after_probe_.clear();
  for (auto& action : actions)
    if (alive()) action();
}

void ChromiumView::EndHungPage() {
  ended_hung_ = true;
  const std::string why = "The page answered nothing for " + std::to_string(kHungLimit.count() / 1000) +
                          " s (its script does not yield): its renderer was ended";
  events_->OnEngineNotice("warning", why);
  engine_->NoteEnded(WatchVerdict{0, why});  // the other views of its renderer are told as their end comes
  // A document command the page held up as it was left goes to the next
  // renderer (AwaitTick): its load, which ends with the renderer, is not
  // told as failed.
  if (awaiting_ && await_redo_) {
    await_ended_ = awaits_;
    for (const auto& [request, url] : document_urls_) failed_loaders_.insert(request);
  }
  // Chromium ends no page while a navigation of its waits (one held up in
  // the page's beforeunload handler): it is stopped first.
  Send("Page.stopLoading", json::object());
  // Crashed on the renderer's IO thread, which a busy script does not hold.
  Send("Page.crash", json::object());
  // The draws its script queued run on in a busy GPU process after its
  // renderer has ended, and every view's frames wait for them.
  engine_->EndBusyGpu();
  // The end is told (OnTargetEvent) and what waited goes then; should it not
  // be told, it goes anyway.
  auto self = shared_from_this();
  const auto probe = probes_;
  ui_->PostDelayedTask(
      [self, probe] {
        if (self->probing_ && probe == self->probes_) self->Responded();
      },
      std::chrono::seconds(3));
}

void ChromiumView::ExpectErrorPage() {
  if (error_page_pending_) return;
  error_page_pending_ = true;
  auto self = shared_from_this();
  const auto generation = ++error_pages_;
  // An error page that commits in a renderer of its own leaves the session
  // behind without a word: when it has not shown up on the session by then,
  // the session is renewed.
  ui_->PostDelayedTask(
      [self, generation] {
        if (!self->error_page_pending_ || generation != self->error_pages_ || !self->alive()) return;
        self->Reattach([self] { self->ErrorPageArrived(); });
      },
      std::chrono::milliseconds(300));
}

void ChromiumView::ErrorPageArrived() {
  if (!error_page_pending_) return;
  error_page_pending_ = false;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& action : waiting)
    if (alive()) action();
}

void ChromiumView::LoadUrl(const std::string& url) {
  if (!alive() || RefuseAddress(url)) return;
  engine_->GameLoaded(url);
  auto self = shared_from_this();
  if (error_page_pending_) return WhenSettled([self, url] { self->LoadUrl(url); });
  WhenResponsive([self, url] { self->Navigate(url); });
}

void ChromiumView::Navigate(const std::string& url, bool again) {
  if (!alive()) return;
  auto self = shared_from_this();
  if (error_page_pending_) return WhenSettled([self, url] { self->LoadUrl(url); });
  const auto served = ToServedUrl(url, engine_->scheme());
  navigated_ = true;
  ++navigation_requests_;
  const auto awaited = AwaitDocument(again ? std::function<void()>() : [weak = weak_from_this(), url] {
    if (auto view = weak.lock()) view->Navigate(url, true);
  });
  Send("Page.navigate", {{"url", served}}, [self, url, awaited](const Reply& r) {
    if (!self->alive() || r.link_ended) return;  // the engine's end is told apart
    if (awaited == self->await_ended_) return;    // carried out again
    if (!r.ok) {
      // Refused before any navigation (not a URL Chromium takes): the
      // document stays as it was, and no error page follows.
      self->StopAwaiting(awaited);
      self->events_->OnLoadError(NetErrorCode("net::ERR_INVALID_URL"), "net::ERR_INVALID_URL", url);
      return;
    }
    const std::string error = r.result->value("errorText", std::string());
    // A navigation within the document, or one that ends without a document
    // (a download, an answer without content): no document comes.
    if ((error.empty() && !r.result->contains("loaderId")) || error == "net::ERR_ABORTED") self->StopAwaiting(awaited);
    if (error.empty()) return;
    const auto loader = r.result->value("loaderId", std::string());
    if (error != "net::ERR_ABORTED") self->ExpectErrorPage();
    if (!loader.empty() && !self->failed_loaders_.insert(loader).second) return;  // told already
    self->events_->OnLoadError(NetErrorCode(error), error, url);
  });
}

// Chromium's own attempt at the app:// address, which it cannot load, can
// reach the browser after the served address was asked for, and then
// cancels it (the page's navigation is lost, its view shows no load at
// all): cancelled while nothing else was asked for and no other document
// came, the served address is asked for once more.
void ChromiumView::NavigateForPage(const std::string& served, int attempt) {
  const auto requests = ++navigation_requests_;
  const auto documents = documents_;
  Send("Page.navigate", {{"url", served}}, [self = shared_from_this(), served, attempt, requests, documents](const Reply& r) {
    if (!r.ok || !self->alive() || r.result->value("errorText", std::string()) != "net::ERR_ABORTED") return;
    if (attempt == 0 && requests == self->navigation_requests_ && documents == self->documents_)
      self->NavigateForPage(served, 1);
  });
}

void ChromiumView::GoTo(int index) {
  if (index < 0 || index >= static_cast<int>(history_ids_.size())) return;
  const int entry = history_ids_[static_cast<std::size_t>(index)];
  WhenSettled([this, entry] {
    WhenResponsive([this, entry] { SendDocumentCommand("Page.navigateToHistoryEntry", {{"entryId", entry}}); });
  });
}

void ChromiumView::SendDocumentCommand(const std::string& method, const json& params, bool again) {
  if (!alive()) return;
  ++navigation_requests_;
  // (The view holds its watch's `redo`, which holds the view only weakly.)
  AwaitDocument(again ? std::function<void()>() : [weak = weak_from_this(), method, params] {
    if (auto view = weak.lock()) view->SendDocumentCommand(method, params, true);
  });
  Send(method, params);
}

std::uint64_t ChromiumView::AwaitDocument(std::function<void()> redo) {
  const auto serial = ++awaits_;
  awaiting_ = true;
  await_documents_ = documents_;
  await_crashes_ = crashes_;
  await_redo_ = std::move(redo);
  if (!std::exchange(await_ticking_, true)) AwaitTick();
  return serial;
}

// The watch's turn, every kAwaitProbePeriod while it lasts. Its probe is one
// of its own, which ends the page only while the document has not come: a
// page whose script runs long once its document has come is no page held
// up as it is left.
void ChromiumView::AwaitTick() {
  if (!awaiting_ || !alive() || documents_ != await_documents_) {
    await_ticking_ = false;
    return;
  }
  if (crashes_ != await_crashes_) {
    // The page's renderer ended before the document came: the command goes
    // to the next one.
    awaiting_ = false;
    await_probe_out_.reset();
    if (auto redo = std::exchange(await_redo_, {})) redo();
  } else if (crashed_) {
    await_probe_out_.reset();  // no renderer to probe: the next one's document comes
  } else if (!await_probe_out_) {
    const auto probe = ++await_probes_;
    auto self = shared_from_this();
    if (Send("Runtime.evaluate", {{"expression", "0"}, {"silent", true}}, [self, probe](const Reply&) {
          if (probe == self->await_probes_) self->await_probe_out_.reset();
        }))
      await_probe_out_ = std::chrono::steady_clock::now();
  } else if (std::chrono::steady_clock::now() - *await_probe_out_ >= kHungLimit && !ended_hung_ &&
             !engine_->SparedForGpu(this)) {
    EndHungPage();
  }
  ui_->PostDelayedTask([self = shared_from_this()] { self->AwaitTick(); }, kAwaitProbePeriod);
}

// What waits for the history (`then`, a load's end) goes in order once
// every request of it is answered.
void ChromiumView::RefreshHistory(std::function<void()> then) {
  if (!engine_ || finished_ || session_.empty()) return;
  if (then) after_history_.push_back(std::move(then));
  if (history_out_) {
    history_again_ = true;
    return;
  }
  history_out_ = true;
  AskHistory(0);
}

void ChromiumView::AskHistory(int attempt) {
  auto self = shared_from_this();
  Send("Page.getNavigationHistory", json::object(), [self, attempt](const Reply& r) {
    if (!self->alive()) return;
    if (r.too_large) self->history_too_large_ = true;
    const auto& entries = r.ok ? r.result->value("entries", json::array()) : json::array();
    const int index = r.ok ? r.result->value("currentIndex", -1) : -1;
    // The browser learns of a page's own navigation after the page: a
    // history whose current entry is not yet the page's document is asked
    // for again, shortly.
    // (A request asked for meanwhile is asked anyway.)
    if (!self->history_again_ && index >= 0 && static_cast<std::size_t>(index) < entries.size() && attempt < 10 &&
        self->PageUrl(entries[static_cast<std::size_t>(index)].value("url", std::string())) != self->url_) {
      self->ui_->PostDelayedTask([self, attempt] { self->AskHistory(attempt + 1); }, std::chrono::milliseconds(20));
      return;
    }
    if (r.ok) {
      // The target's own blank page before the first document is no step back.
      if (!self->history_checked_ && !entries.empty()) {
        self->history_checked_ = true;
        self->history_base_ = index == 1 && entries[0].value("url", std::string()) == "about:blank" ? 1 : 0;
      }
      self->history_index_ = index - self->history_base_;
      self->history_ids_.clear();
      for (std::size_t i = static_cast<std::size_t>(self->history_base_); i < entries.size(); ++i)
        self->history_ids_.push_back(entries[i].value("id", 0));
    }
    if (std::exchange(self->history_again_, false) && !self->history_too_large_) {
      self->AskHistory(0);  // what waits, waits for the newer answer
      return;
    }
    self->history_out_ = false;
    {
      auto waiting = std::move(self->after_history_);
      self->after_history_.clear();
      for (auto& action : waiting)
        if (self->alive()) action();
    }
  });
}

}  // namespace qrl::cdp
