#include "chromium_engine.hpp"
#include "protocol_values.hpp"

#include <nlohmann/json.hpp>

namespace qrl::cdp {

// Every evaluation is answered by then.
constexpr auto kEvaluationLimit = std::chrono::milliseconds(std::int64_t{kEvaluationSeconds} * 1000);

void ChromiumView::DeliverToPage(const std::string& text) {
  if (pair_object_.empty()) return;
  Send("Runtime.callFunctionOn", {{"objectId", pair_object_},
                                  {"functionDeclaration", "function (t) { this.dispatch(t); }"},
                                  {"arguments", json::array({{{"value", text}}})}});
}

void ChromiumView::OnBridgeKey(const std::string& key) {
  // Told once per document by its page script, before the page runs.
  if (key_unique_ == context_unique_ && !key_.empty()) return;
  if (key.size() != 64 || key.find_first_not_of("0123456789abcdef") != std::string::npos) return;
  key_ = key;
  key_unique_ = context_unique_;
  FetchPair();
}

void ChromiumView::FetchPair() {
  if (context_id_ == 0 || bridge_missing_ || key_.empty() || key_unique_ != context_unique_) return;
  auto self = shared_from_this();
  const auto id = context_id_;
  // Called on the document's window (the receiver no page can replace).
  Send("Runtime.callFunctionOn",
       {{"executionContextId", id},
        {"functionDeclaration", engine_->pair_function()},
        {"arguments", json::array({{{"value", key_}}})},
        {"silent", true}},
       [self, id](const Reply& r) {
         if (r.link_ended || !self->alive() || self->context_id_ != id || !self->events_) return;
         const auto& value = r.ok ? r.result->value("result", json::object()) : json::object();
         // Only the bridge's own object is taken: no exception, no error object.
         if (r.ok && !r.result->contains("exceptionDetails") && value.value("type", std::string()) == "object" &&
             !value.contains("subtype") && value.contains("objectId") && value["objectId"].is_string()) {
           self->pair_object_ = value["objectId"].get<std::string>();
           // A renewed session meets the same document again: told once.
           if (std::exchange(self->bridge_context_, self->context_unique_) != self->context_unique_)
             self->events_->OnBridgeReady(self->url_);
           auto early = std::move(self->early_calls_);
           self->early_calls_.clear();
           for (auto& call : early)
             if (self->events_ && self->context_id_ == id) self->events_->OnBridgeCall(call);
           self->TellBridgeTaken();
         } else {
           self->bridge_missing_ = true;
           self->early_calls_.clear();
           const std::string why = r.ok ? "it gave " + value.value("type", std::string("nothing")) : r.error;
           // Told unless the document went away meanwhile (its context is gone then).
           const auto unique = self->context_unique_;
           self->ui_->PostDelayedTask(
               [self, unique, why] {
                 if (self->alive() && self->events_ && self->context_unique_ == unique && self->bridge_missing_)
                   self->events_->OnEngineNotice("error", "The page's bridge could not be found (" + why +
                                                              "): this document has no bridge");
               },
               std::chrono::milliseconds(250));
         }
         self->ResumeBridgeWaiters();
       });
}

void ChromiumView::ResumeBridgeWaiters() {
  ++bridge_wait_round_;
  auto waiters = std::move(bridge_waiters_);
  bridge_waiters_.clear();
  for (auto& w : waiters) EnsureBridge(std::move(w));
}

void ChromiumView::EnsureBridge(std::function<void(bool)> then) {
  if (!alive() || crashed_) return then(false);
  if (!pair_object_.empty()) return then(true);
  if (bridge_missing_) return then(false);
  if (context_id_ != 0 && context_initial_ && !injected_ && key_unique_ != context_unique_) {
    // The target's first, empty document was there before the page script
    // was registered; no page has run in it, so it gets the script now.
    injected_ = true;
    Send("Runtime.evaluate", {{"expression", engine_->page_scripts().page_world}, {"contextId", context_id_}});
  }
  // The document's key (or a new document) is on its way; one that never
  // comes ends the wait.
  bridge_waiters_.push_back(std::move(then));
  auto self = shared_from_this();
  const auto round = ++bridge_wait_round_;
  ui_->PostDelayedTask(
      [self, round] {
        if (round != self->bridge_wait_round_) return;
        auto waiters = std::move(self->bridge_waiters_);
        self->bridge_waiters_.clear();
        for (auto& w : waiters) w(!self->pair_object_.empty() && self->alive());
      },
      std::chrono::seconds(3));
}

void ChromiumView::OnBridgePayload(const std::string& payload) {
  if (payload.starts_with('#')) return OnBridgeKey(payload.substr(1));
  if (bridge_missing_) return;
  // Only the document's own bridge knows its key; the binding alone carries nothing.
  if (key_.empty() || key_unique_ != context_unique_ || payload.size() < key_.size() ||
      payload.compare(0, key_.size(), key_) != 0)
    return;
  auto call = bridge_calls_.Take(std::string_view(payload).substr(key_.size()));
  if (!bridge_calls_.partial())
    carrying_.reset();
  else if (!carrying_ && engine_)
    carrying_ = engine_->Carrying();
  if (!call) return;
  // The bridge holds back the page's messages while many of its calls are
  // on their way: Chromium queues what it carries without a bound, and an
  // evaluation's answer would wait behind all of it.
  ++bridge_untold_;
  TellBridgeTaken();
  if (call->too_large) {
    events_->OnPageOutputTooLarge(PageOutput::kBridgeCall, call->text, call->too_large);
  } else if (pair_object_.empty()) {
    // The page spoke before the engine learnt of its bridge: it is told
    // once the bridge is known, after "ready".
    if (early_calls_.size() < 1024) early_calls_.push_back(std::move(call->text));
  } else {
    events_->OnBridgeCall(call->text);
  }
}

void ChromiumView::TellBridgeTaken() {
  if (bridge_telling_ || bridge_untold_ == 0 || pair_object_.empty() || !alive() || crashed_) return;
  bridge_telling_ = true;
  const auto count = std::exchange(bridge_untold_, 0);
  auto self = shared_from_this();
  const auto pair = pair_object_;
  Send("Runtime.callFunctionOn",
       {{"objectId", pair},
        {"functionDeclaration", "function (n) { this.taken(n); }"},
        {"arguments", json::array({{{"value", count}}})}},
       [self, pair](const Reply& r) {
         if (r.link_ended || self->pair_object_ != pair) return;
         self->bridge_telling_ = false;
         self->TellBridgeTaken();
       });
}

void ChromiumView::EvaluateInPage(std::int32_t requestId, const std::string& script, EvaluateCallback done) {
  if (!done) return;
  if (pair_object_.empty() && alive() && !crashed_) {
    auto self = shared_from_this();
    EnsureBridge([self, requestId, script, done](bool ready) {
      if (ready) return self->EvaluateInPage(requestId, script, done);
      // A view that closed while its document's bridge was awaited: its page went away.
      done(EvaluateOutcome{self->alive() ? EvaluateOutcome::Kind::kNoScriptContext : EvaluateOutcome::Kind::kPageGone,
                           {}});
    });
    return;
  }
  if (!alive() || pair_object_.empty() || crashed_) {
    const auto kind = EvaluateOutcome::Kind::kNoScriptContext;
    ui_->PostTask([done, kind] { done(EvaluateOutcome{kind, {}}); });
    return;
  }
  auto self = shared_from_this();
  const auto key = ++next_evaluation_;
  evaluations_[key] = {std::move(done), engine_->Moving()};
  // Each evaluation holds its value (and an exception's objects) in a group
  // of its own until it is answered.
  const std::string group = "qrl-evaluate-" + std::to_string(key);
  auto finish = [self, key, group](EvaluateOutcome outcome) {
    auto it = self->evaluations_.find(key);
    if (it == self->evaluations_.end()) return;
    auto callback = std::move(it->second.done);
    self->evaluations_.erase(it);
    self->Send("Runtime.releaseObjectGroup", {{"objectGroup", group}});
    callback(outcome);
  };
  // Every evaluation is answered by its deadline; a page that does not
  // answer a probe either then is ended as one that hangs.
  ui_->PostDelayedTask(
      [weak = weak_from_this(), key, group] {
        auto view = weak.lock();
        if (!view || !view->evaluations_.contains(key)) return;
        auto callback = std::move(view->evaluations_[key].done);
        view->evaluations_.erase(key);
        view->Send("Runtime.releaseObjectGroup", {{"objectGroup", group}});
        callback(EvaluateOutcome{EvaluateOutcome::Kind::kTimedOut, {}});
        if (view->alive()) view->WhenResponsive([] {});
      },
      kEvaluationLimit);
  // The value is settled and serialised by the protocol itself: a native
  // promise is awaited by the engine (no `then` or `constructor` of the
  // page's is looked up) and the settled value is copied out by the engine
  // (no `toJSON` of the page's is called). A thenable that is no promise is
  // taken as the value it is.
  const auto context = context_id_;
  auto take = [self, finish, context](const Reply& r) {
    if (r.too_large) return finish(EvaluateOutcome{EvaluateOutcome::Kind::kTooLarge, {}});
    if (!r.ok) {
      // The document went while its promise was awaited, or its value has no copy.
      const bool gone = self->context_id_ != context || r.error.find("navigated or closed") != std::string::npos ||
                        r.error.find("context was destroyed") != std::string::npos;
      return finish(EvaluateOutcome{gone ? EvaluateOutcome::Kind::kPageGone : EvaluateOutcome::Kind::kUnserialisable,
                                    gone ? std::string() : r.error});
    }
    if (auto details = r.result->find("exceptionDetails"); details != r.result->end())
      return finish(EvaluateOutcome{EvaluateOutcome::Kind::kThrew, ExceptionText(*details)});
    finish(SettledValue(r.result->value("result", json::object())));
  };
  Send("Runtime.evaluate",
       {{"expression", script + "\n//# sourceURL=quorlin://evaluate.js"}, {"contextId", context},
        {"objectGroup", group}, {"returnByValue", false}},
       [self, finish, take, context](const Reply& r) {
         if (r.too_large) return finish(EvaluateOutcome{EvaluateOutcome::Kind::kTooLarge, {}});
         if (!r.ok) {
           // The context went before the script ran: the page went away.
           return finish(EvaluateOutcome{self->context_id_ == context ? EvaluateOutcome::Kind::kFailed
                                                                      : EvaluateOutcome::Kind::kPageGone,
                                         {}});
         }
         if (auto details = r.result->find("exceptionDetails"); details != r.result->end())
           return finish(EvaluateOutcome{EvaluateOutcome::Kind::kThrew, ExceptionText(*details)});
         const auto& value = r.result->value("result", json::object());
         const auto type = value.value("type", std::string());
         if (!value.contains("objectId") || !value["objectId"].is_string() || type == "function")
           return finish(SettledValue(value));
         const auto id = value["objectId"].get<std::string>();
         if (value.value("subtype", std::string()) == "promise") {
           self->Send("Runtime.awaitPromise", {{"promiseObjectId", id}, {"returnByValue", true}}, take);
           return;
         }
         self->Send("Runtime.callFunctionOn",
                    {{"objectId", id}, {"functionDeclaration", "function () { \"use strict\"; return this; }"},
                     {"returnByValue", true}, {"silent", true}},
                    take);
       });
}

void ChromiumView::FailEvaluations(EvaluateOutcome::Kind kind, const std::string& message) {
  auto pending = std::move(evaluations_);
  evaluations_.clear();
  for (auto& [key, evaluation] : pending) evaluation.done(EvaluateOutcome{kind, message});
}

}  // namespace qrl::cdp
