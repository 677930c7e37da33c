/*
 * Connects one browser view with the controller. JSON commands come in through HandleViewCommand,
 * wait in a queue until the engine delivers the browser, and are then turned into engine calls;
 * engine callbacks go out as JSON events. Navigation numbers in nav_ tie events to the load
 * command they belong to, including commands that end up keeping the old document. Painted frames
 * go to a shared surface, with a popup drawn over a saved view frame. Engine calls may close the
 * view, so browser_ is tested again after several of them.
 */
#include "quorlin/view_client.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <utility>

#include "quorlin/bridge.hpp"
#include "quorlin/controller.hpp"
#include "quorlin/input.hpp"

namespace qrl {
namespace {

// How long ResendIfDropped waits before it looks whether a requested load has begun after all.
constexpr std::chrono::milliseconds kResendDelay{150};

// UTF-8 to UTF-16; ill-formed bytes become U+FFFD.
std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t extra = 0;
    if (c < 0x80) { cp = c; }
    else if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else { out.push_back(0xFFFD); ++i; continue; }
    // Tested before the loop reads text[i + k], so a sequence cut off at the end of the text does
    // not run past it.
    bool ok = text.size() - i > extra;
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Moves on by one byte, not by the whole sequence, so E2 82 followed by "A" gives two U+FFFD
      // and then "A".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace

// NaN, infinity, zero and negative values become 1.0, the rest is held between 0.25 and 8. The
// result is used as a divisor, so it must not be zero.
double ClampScale(double scale) {
  if (!std::isfinite(scale) || scale <= 0) return 1.0;
  return std::clamp(scale, 0.25, 8.0);
}

// Switches on the number, so a value without an entry, such as 20, still gives a name.
std::string_view CursorName(CursorType type) {
  switch (static_cast<std::int32_t>(type)) {
    case 1: return "crosshair";
    case 2: return "pointer";
    case 3: return "text";
    case 4: return "wait";
    case 5: return "help";
    case 6: return "e-resize";
    case 7: return "n-resize";
    case 8: return "ne-resize";
    case 9: return "nw-resize";
    case 10: return "s-resize";
    case 11: return "se-resize";
    case 12: return "sw-resize";
    case 13: return "w-resize";
    case 14: return "ns-resize";
    case 15: return "ew-resize";
    case 16: return "nesw-resize";
    case 17: return "nwse-resize";
    case 18: return "col-resize";
    case 19: return "row-resize";
    case 29: return "move";
    case 30: return "vertical-text";
    case 31: return "cell";
    case 32: return "context-menu";
    case 33: return "alias";
    case 34: return "progress";
    case 35: return "no-drop";
    case 36: return "copy";
    case 37: return "none";
    case 38: return "not-allowed";
    case 39: return "zoom-in";
    case 40: return "zoom-out";
    case 41: return "grab";
    case 42: return "grabbing";
    default: return "default";
  }
}

// 4 and 5 are both reported as errors; values without a case, 2 among them, become "info".
std::string_view ConsoleLevel(ConsoleSeverity severity) {
  switch (static_cast<std::int32_t>(severity)) {
    case 1: return "debug";
    case 3: return "warning";
    case 4:
    case 5: return "error";
    default: return "info";
  }
}

std::string_view TerminationReason(TerminationStatus status) {
  switch (static_cast<std::int32_t>(status)) {
    case 1: return "killed";
    case 2: return "crashed";
    case 3: return "outOfMemory";
    case 4: return "launchFailed";
    case 5: return "integrityFailure";
    default: return "abnormal";
  }
}

std::int32_t ClampViewSide(std::int32_t pixels) { return std::clamp(pixels, 1, kMaxViewSide); }

// Returns empty text when the size is acceptable, otherwise the reason. Pixels are clamped first,
// as the view itself would do, and then divided: 1000 pixels at scale 0.25 are 4000 CSS pixels, so
// a small scale can be refused where a larger one passes.
std::string CssSizeRefusal(std::int32_t width, std::int32_t height, double scale) {
  const double held = ClampScale(scale);
  // As the view's rectangle is made (GetViewRect).
  const auto css = [&](std::int32_t pixels) { return std::ceil(ClampViewSide(pixels) / held); };
  if (css(width) <= kMaxCssSide && css(height) <= kMaxCssSide) return {};
  std::ostringstream text;
  text << ClampViewSide(width) << "x" << ClampViewSide(height) << " pixels at scale " << held << " are "
       << static_cast<std::int64_t>(css(width)) << "x" << static_cast<std::int64_t>(css(height))
       << " CSS pixels; a view is at most " << kMaxCssSide << " CSS pixels on a side (pixels divided by scale)";
  return text.str();
}

ViewClient::ViewClient(std::int32_t viewId, const ViewParams& params, HostController* controller, UiTaskRunner& ui)
    : viewId_(viewId),
      width_(ClampViewSide(params.width)),
      height_(ClampViewSide(params.height)),
      scale_(ClampScale(params.scale)),
      transparent_(params.transparent),
      backgroundColor_(params.backgroundColor),
      frameRate_(params.frameRate),
      startUrl_(params.url),
      controller_(controller),
      ui_(ui) {
  // Only sizes that are too large are reported; one below 1 is raised to 1 without a word.
  if (params.width > kMaxViewSide || params.height > kMaxViewSide)
    WarnSizeClamped("createView", params.width, params.height);
}

// Prints width_ and height_ as the result, so the clamped size must be stored before this is
// called.
void ViewClient::WarnSizeClamped(std::string_view command, std::int32_t width, std::int32_t height) {
  SendViewLog("warning", std::string(command) + " asked for " + std::to_string(width) + "x" + std::to_string(height) +
                             " pixels; a view is at most " + std::to_string(kMaxViewSide) + "x" +
                             std::to_string(kMaxViewSide) + ", so it is " + std::to_string(width_) + "x" +
                             std::to_string(height_));
}

ViewClient::~ViewClient() = default;  // an open surface is unmapped and deleted

// ------------------------------------------------------------ event senders

void ViewClient::SendViewEvent(Json event) {
  if (!controller_) return;
  // Stamped with the newest command's number. SendDocumentEvent uses the number of the document
  // that is actually showing, which lags behind while a load is pending.
  if (event.contains("viewId")) event["navigation"] = nav_.navigation;
  controller_->SendEvent(event);
}

void ViewClient::SendDocumentEvent(Json event) {
  if (!controller_) return;
  event["navigation"] = nav_.documentNavigation;
  controller_->SendEvent(event);
}

void ViewClient::SendViewLog(std::string_view level, std::string_view message) {
  Json event = MakeEvent("log", viewId_);
  event["level"] = std::string(level);
  event["message"] = std::string(message);
  SendViewEvent(std::move(event));
}

// ---------------------------------------------------------------- life span

bool ViewClient::CreateViewBrowser(Engine& engine) {
  // Must not run from the constructor: shared_from_this needs a shared_ptr that already owns the
  // object.
  ViewSettings settings;
  settings.frameRate = std::clamp(frameRate_, 1, 240);
  // An opaque view gets full alpha whatever the colour says: 0x00336699 becomes 0xFF336699.
  settings.backgroundColor = transparent_ ? 0u : (backgroundColor_ | 0xFF000000u);
  settings.url = startUrl_.empty() ? std::string("about:blank") : startUrl_;
  // Entered before CreateView, so a load event raised during that call already finds its entry.
  nav_.pending.push_back({1, settings.url, false});
  return engine.CreateView(settings, shared_from_this());
}

void ViewClient::OnAfterCreated(std::shared_ptr<View> view) {
  browser_ = std::move(view);
  SendViewEvent(MakeEvent("viewCreated", viewId_));
  // CloseView came before the browser did. The close is posted instead of called inside this
  // callback, and the captured self keeps the client alive until it has run.
  if (closing_) {
    auto self = shared_from_this();
    ui_.PostTask([self] {
      if (self->browser_) self->browser_->Close(true);
    });
    return;
  }
  // The queue is taken over and emptied first, so evaluations dispatched below are not answered a
  // second time by FailQueuedEvaluations.
  auto queued = std::move(queuedCommands_);
  queuedCommands_.clear();
  for (auto it = queued.begin(); it != queued.end(); ++it) {
    if (!browser_) {
      // The browser went while the queue ran: what is left never runs.
      queuedCommands_.assign(std::make_move_iterator(it), std::make_move_iterator(queued.end()));
      FailQueuedEvaluations();
      break;
    }
    DispatchViewCommand(it->first, it->second);
  }
}

void ViewClient::CloseView() {
  // Set before anything else: without a browser, HandleViewCommand now drops commands, and
  // OnAfterCreated closes a browser that arrives late.
  closing_ = true;
  if (browser_)
    browser_->Close(true);
  else
    FailQueuedEvaluations();  // the commands queued for the browser never run
}

void ViewClient::OnBeforeClose() {
  browser_.reset();
  // Unmaps and deletes the surface file before viewClosed is sent.
  surface_.reset();
  FailQueuedEvaluations();  // a browser that never came
  if (controller_) {
    SendViewEvent(MakeEvent("viewClosed", viewId_));
    // Comes last; nothing of this object is used after the controller has been told.
    controller_->OnViewClosed(viewId_);
  }
}

// ----------------------------------------------------------------- commands

void ViewClient::HandleViewCommand(const std::string& type, const Json& command) {
  // With a browser the command runs at once, before one arrives it is queued in order, and once
  // closing has begun without one it is dropped.
  if (browser_)
    DispatchViewCommand(type, command);
  else if (!closing_)
    queuedCommands_.emplace_back(type, command);
}

// Command coordinates are in pixels and the engine's in CSS pixels: x 300 at scale 2 becomes 150.
// Held buttons come from buttonsDown_, not from the command, with index 0 for left, 1 for middle
// and 2 for right.
MouseEvent ViewClient::MakeMouseEvent(const Json& command) const {
  MouseEvent event;
  event.x = RoundHalfAway(FieldDouble(command, "x", 0) / scale_);
  event.y = RoundHalfAway(FieldDouble(command, "y", 0) / scale_);
  event.modifiers = ModifierFlags(FieldInt(command, "modifiers", 0));
  if (buttonsDown_[0]) event.modifiers |= event_flags::kLeftMouseButton;
  if (buttonsDown_[1]) event.modifiers |= event_flags::kMiddleMouseButton;
  if (buttonsDown_[2]) event.modifiers |= event_flags::kRightMouseButton;
  return event;
}

void ViewClient::Resize(const Json& command) {
  if (!browser_) return;
  // A field that is missing keeps its present value, so a command may change the scale alone.
  double scale = FieldDouble(command, "scale", scale_);
  std::int32_t height = FieldInt(command, "height", height_);
  std::int32_t width = FieldInt(command, "width", width_);
  // Decided before a member changes, so a refused resize leaves size and scale as they were.
  if (auto refusal = CssSizeRefusal(width, height, scale); !refusal.empty()) {
    std::ostringstream stays;
    stays << "resize refused: " << refusal << "; the view stays " << width_ << "x" << height_ << " at scale " << scale_;
    SendViewLog("error", stays.str());
    return;
  }
  double newScale = ClampScale(scale);
  bool scaleChanged = newScale != scale_;
  scale_ = newScale;
  width_ = ClampViewSide(width);
  height_ = ClampViewSide(height);
  if (width > kMaxViewSide || height > kMaxViewSide) WarnSizeClamped("resize", width, height);
  if (scaleChanged) browser_->NotifyScreenInfoChanged();
  // Tested again because the notification above may have closed the view.
  if (browser_) browser_->WasResized();
}

// Needs a browser; both callers make sure of one. Load commands are tried first, and a type that
// matches no branch is ignored.
void ViewClient::DispatchViewCommand(const std::string& type, const Json& command) {
  if (LoadDocument(type, command)) return;
  auto hold = browser_;  // the view stays while a call closes it
  View& host = *hold;
  if (type == "mouseMove") {
    host.SendMouseMoveEvent(MakeMouseEvent(command), FieldBool(command, "leave", false));
  } else if (type == "mouseDown" || type == "mouseUp") {
    OnMouseButtonCommand(command, type == "mouseUp");
  } else if (type == "mouseWheel") {
    OnMouseWheelCommand(command);
  } else if (type == "keyDown" || type == "keyUp") {
    OnKeyCommand(command, type == "keyUp");
  } else if (type == "char") {
    OnCharCommand(command);
  } else if (type == "imeSetComposition") {
    OnImeSetComposition(command);
  } else if (type == "imeCommit") {
    host.ImeCommitText(FieldString(command, "text"));
    // composing_ mirrors whether the page holds unfinished input text. OnKeyCommand and
    // OnCharCommand choose their path by it, so each way of ending a composition has to clear it.
    composing_ = false;
  } else if (type == "imeFinish") {
    host.ImeFinishComposingText(FieldBool(command, "keepSelection", false));
    composing_ = false;
  } else if (type == "imeCancel") {
    host.ImeCancelComposition();
    composing_ = false;
  } else if (type == "editCommand") {
    OnEditCommand(FieldString(command, "command"));
  } else if (type == "resize") {
    Resize(command);
  } else if (type == "stop") {
    host.StopLoad();
  } else if (type == "setVisible") {
    host.WasHidden(!FieldBool(command, "visible", true));
  } else if (type == "setFocus") {
    host.SetFocus(FieldBool(command, "focused", true));
  } else if (type == "setZoom") {
    host.SetZoomLevel(FieldDouble(command, "zoomLevel", 0.0));
  } else if (type == "postMessage") {
    host.DeliverToPage(FieldString(command, "data"));
  } else if (type == "executeJavaScript") {
    host.ExecuteJavaScript(FieldString(command, "code"), host.MainFrameUrl(), 0);
  } else if (type == "evaluateJavaScript") {
    Evaluate(host, command);
  }
}

// Reads the id of an evaluation and records it as awaiting an answer. A missing id counts as 0;
// after a refusal nullopt tells the caller that the error has already been sent.
std::optional<std::int32_t> ViewClient::TakeEvaluation(const Json& command) {
  // The game matches the answer by the id it sent: an id the answer could
  // not carry unchanged is refused, with the id as it came.
  std::int32_t requestId = 0;
  if (auto sent = command.find("requestId"); sent != command.end()) {
    const bool fits = (sent->is_number_integer() && sent->get<std::int64_t>() >= INT32_MIN &&
                       sent->get<std::int64_t>() <= INT32_MAX) ||
                      (sent->is_number_unsigned() && sent->get<std::uint64_t>() <= INT32_MAX);
    if (!fits) {
      Json event = MakeEvent("evaluateResult", viewId_);
      event["requestId"] = *sent;
      event["ok"] = false;
      event["error"] = "quorlin: requestId must be an integer from -2147483648 to 2147483647";
      SendViewEvent(std::move(event));
      return std::nullopt;
    }
    requestId = static_cast<std::int32_t>(sent->get<std::int64_t>());
  }
  // AnswerEvaluation answers only ids found here, so this has to happen before the script is
  // started.
  evaluating_.insert(requestId);
  return requestId;
}

void ViewClient::FailQueuedEvaluations() {
  // The exchange empties the member before the loop, so a nested call finds nothing left to
  // answer. Queued commands of other types vanish without an event.
  for (auto& [type, command] : std::exchange(queuedCommands_, {}))
    if (type == "evaluateJavaScript")
      if (auto requestId = TakeEvaluation(command))
        AnswerEvaluation(*requestId, false,
                         EvaluateFailureText(EvaluateOutcome{EvaluateOutcome::Kind::kPageGone, {}}));
}

void ViewClient::Evaluate(View& host, const Json& command) {
  const auto taken = TakeEvaluation(command);
  if (!taken) return;
  const std::int32_t requestId = *taken;
  // The answer may arrive after the view is gone. A weak pointer lets the callback notice that and
  // does not keep the client alive for a slow script.
  std::weak_ptr<ViewClient> weak = weak_from_this();
  host.EvaluateInPage(requestId, FieldString(command, "code"), [weak, requestId](const EvaluateOutcome& outcome) {
    auto self = weak.lock();
    if (!self) return;
    if (outcome.kind == EvaluateOutcome::Kind::kValue) {
      self->AnswerEvaluation(requestId, true, outcome.message);
    } else {
      self->AnswerEvaluation(requestId, false, EvaluateFailureText(outcome));
    }
  });
}

void ViewClient::AnswerEvaluation(std::int32_t requestId, bool ok, const std::string& text) {
  // One answer for each request: none for a request that is not out.
  auto out = evaluating_.find(requestId);
  if (out == evaluating_.end()) return;
  // Removed before the event is sent, so a second answer arriving for the same request is dropped.
  evaluating_.erase(out);
  Json event = MakeEvent("evaluateResult", viewId_);
  event["requestId"] = requestId;
  event["ok"] = ok;
  // On success the text goes out under "json", on failure under "error", so a receiver finds one
  // of the two.
  event[ok ? "json" : "error"] = text;
  SendViewEvent(std::move(event));
}

// ------------------------------------------------------------------ loading

bool ViewClient::LoadDocument(const std::string& type, const Json& command) {
  // Holds the browser through the calls below, which may reset browser_. The return value says
  // whether the type was a load command, not whether a load began.
  auto hold = browser_;
  View& host = *hold;
  bool ok = false;
  std::string url;
  if (type == "loadUrl") {
    url = FieldString(command, "url");
    ok = !url.empty();
  } else if (type == "loadHtml") {
    std::string html = FieldString(command, "html");
    if (auto dataUrl = BuildHtmlDataUrl(html)) {
      url = std::move(*dataUrl);
      ok = true;
    } else {
      // An oversized document leaves ok false and goes on as a refused navigation, which still
      // uses up a number.
      SendViewLog("warning", HtmlTooLargeMessage(HtmlDataUrlLength(html.size())));
    }
  } else if (type == "reload") {
    ok = !host.MainFrameUrl().empty();
  } else if (type == "goBack") {
    ok = host.CanGoBack();
  } else if (type == "goForward") {
    ok = host.CanGoForward();
  } else {
    return false;
  }
  // Entered before the engine is called, so callbacks raised inside the call can find it. The URL
  // is empty for reload, back, forward and refused loads, and an empty last URL matches whichever
  // load starts next.
  nav_.pending.push_back({nav_.navigation + 1, ok ? url : std::string(), false});
  if (ok) {
    if (type == "reload") host.Reload();
    else if (type == "goBack") host.GoBack();
    else if (type == "goForward") host.GoForward();
    else host.LoadUrl(url);
  }
  // Raised after the engine call, so view events sent from inside it still carry the earlier
  // number.
  nav_.navigation += 1;
  // A refused command starts nothing, so its number is settled here with the document that stays.
  // While another load is running this is left to the loading-state callback.
  if (!ok && browser_ && !browser_->IsLoading()) ReportDocumentKept();
  return true;
}

void ViewClient::ReportDocumentKept() {
  // Settles the number before the event is built, so document events from here on carry the newest
  // one.
  nav_.SettleKept();
  Json event = MakeEvent("documentKept", viewId_);
  event["url"] = browser_ ? browser_->MainFrameUrl() : std::string();
  SendViewEvent(std::move(event));
}

// Settles a navigation that brings no new document, such as a jump to a fragment. The check is
// posted, so a load start that is still on its way can clear the pending list first.
void ViewClient::KeepDocumentWhenIdle(bool compareByUrl) {
  if (nav_.pending.empty()) return;
  auto self = shared_from_this();
  std::int32_t remembered = nav_.navigation;
  ui_.PostTask([self, remembered, compareByUrl] {
    auto& nav = self->nav_;
    // A newer command, a running load or an emptied list means the question has been answered
    // elsewhere.
    if (!self->browser_ || nav.pending.empty() || nav.navigation != remembered || self->browser_->IsLoading()) return;
    const auto& last = nav.pending.back();
    // After an address change the pending URL must equal the page's present one. After loading has
    // stopped it is enough that the navigation had started or has no URL.
    if (compareByUrl) {
      if (last.url.empty() || UrlEquals(last.url, self->browser_->MainFrameUrl())) self->ReportDocumentKept();
    } else if (last.started || last.url.empty()) {
      self->ReportDocumentKept();
    }
  });
}

// For a load the engine went idle on without ever starting it: after a delay it is sent once more.
void ViewClient::ResendIfDropped() {
  auto self = shared_from_this();
  std::int32_t remembered = nav_.navigation;
  ui_.PostDelayedTask(
      [self, remembered] {
        auto& nav = self->nav_;
        if (!self->browser_ || nav.pending.empty() || nav.navigation != remembered || self->browser_->IsLoading())
          return;
        // A copy, not a reference, because ReportDocumentKept clears the list and LoadUrl may lead
        // back into code that changes it.
        const auto last = nav.pending.back();
        if (last.started || last.url.empty()) return;
        // Each navigation is resent once. If the second try is dropped as well, the old document
        // is reported as kept.
        if (last.number == nav.resentNavigation) {
          self->ReportDocumentKept();
          return;
        }
        nav.resentNavigation = last.number;
        self->browser_->LoadUrl(last.url);
      },
      kResendDelay);
}

// Marks the newest entry as started, which later makes OnLoadingStateChange wait for an outcome
// instead of sending the load again.
void ViewClient::OnBeforeBrowse(const std::string& url) { nav_.MarkStarted(url); }

void ViewClient::OnLoadStart(const std::string& url) {
  // A composition belongs to the old document. Left set, the flag would hold back key presses in
  // the new one.
  composing_ = false;
  // Has to precede the event below, which is stamped with documentNavigation.
  nav_.documentNavigation = nav_.MatchLoadStart(url);
  Json event = MakeEvent("loadStarted", viewId_);
  event["url"] = url;
  SendDocumentEvent(std::move(event));
}

void ViewClient::OnLoadEnd(const std::string& url, std::int32_t httpStatus) {
  Json event = MakeEvent("loadFinished", viewId_);
  event["url"] = url;
  event["httpStatus"] = httpStatus;
  SendDocumentEvent(std::move(event));
}

void ViewClient::OnLoadError(std::int32_t errorCode, const std::string& errorText, const std::string& failedUrl) {
  // An aborted load is not reported as a failure, and its pending entry stays for
  // OnLoadingStateChange to settle.
  if (errorCode == kLoadErrorAborted) return;
  nav_.SettleOnFailure();
  Json event = MakeEvent("loadFailed", viewId_);
  event["url"] = failedUrl;
  event["errorCode"] = errorCode;
  event["errorText"] = errorText;
  SendViewEvent(std::move(event));
}

void ViewClient::OnLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward) {
  Json event = MakeEvent("loadingState", viewId_);
  event["isLoading"] = isLoading;
  event["canGoBack"] = canGoBack;
  event["canGoForward"] = canGoForward;
  SendViewEvent(std::move(event));
  // Loading has ended with a command still unmatched: either its navigation led to no document or
  // the engine dropped it. The started flag tells which.
  if (isLoading || nav_.pending.empty()) return;
  const auto& last = nav_.pending.back();
  if (last.started || last.url.empty())
    KeepDocumentWhenIdle(false);
  else
    ResendIfDropped();
}

void ViewClient::OnAddressChange(const std::string& url) {
  Json event = MakeEvent("urlChanged", viewId_);
  event["url"] = url;
  SendViewEvent(std::move(event));
  // A change of address within the document comes without a load start, so the pending command is
  // settled by comparing URLs.
  KeepDocumentWhenIdle(true);
}

void ViewClient::OnTitleChange(const std::string& title) {
  Json event = MakeEvent("titleChanged", viewId_);
  event["title"] = title;
  SendViewEvent(std::move(event));
}

// ---------------------------------------------------------- display, policy

void ViewClient::OnCursorChange(CursorType type) {
  Json event = MakeEvent("cursorChanged", viewId_);
  event["cursor"] = std::string(CursorName(type));
  SendViewEvent(std::move(event));
}

void ViewClient::OnConsoleMessage(ConsoleSeverity severity, const std::string& message, const std::string& source,
                                  std::int32_t line) {
  Json event = MakeEvent("console", viewId_);
  event["level"] = std::string(ConsoleLevel(severity));
  event["message"] = message;
  event["source"] = source;
  event["line"] = line;
  SendViewEvent(std::move(event));
}

void ViewClient::OnJsDialog(JsDialogKind, const std::string& originUrl, const std::string& message,
                            const std::string&, std::function<void(bool, const std::string&)> reply) {
  Json event = MakeEvent("console", viewId_);
  event["level"] = "warning";
  event["message"] = "JavaScript dialog suppressed: " + message;
  event["source"] = originUrl;
  event["line"] = 0;
  SendViewEvent(std::move(event));
  // Suppressed: the page gets what a dismissed dialog gives.
  if (reply) reply(false, std::string());
}

void ViewClient::OnBeforeUnloadDialog(const std::string&, bool, std::function<void(bool, const std::string&)> reply) {
  // Answers yes at once, so a page cannot hold up a navigation or a close with its question.
  if (reply) reply(true, std::string());
}

// The request is passed on as an event; no window is opened here.
void ViewClient::OnPopupRequested(const std::string& targetUrl, WindowDisposition, bool userGesture) {
  Json event = MakeEvent("newWindowRequested", viewId_);
  event["url"] = targetUrl;
  event["userGesture"] = userGesture;
  SendViewEvent(std::move(event));
}

void ViewClient::OnUnhandledKeyEvent(const KeyEvent& keyEvent) {
  // Key-up and character events are skipped, so one key press is not reported several times.
  if (keyEvent.type != KeyEventType::kRawKeyDown) return;
  // Engines that know the key's DOM code name it; others give the scan code.
  const DomCodeRow* row = keyEvent.domCode.empty() ? FindDomCodeByScanCode(keyEvent.nativeKeyCode)
                                                   : FindDomCode(keyEvent.domCode);
  Json event = MakeEvent("keyUnhandled", viewId_);
  // A key missing from the table is still reported, with an empty code.
  event["code"] = row ? std::string(row->code) : std::string();
  event["modifiers"] = ModifierBits(keyEvent.modifiers);
  event["inEditable"] = keyEvent.focusOnEditableField;
  SendViewEvent(std::move(event));
}

void ViewClient::OnImeCompositionRangeChanged(const std::vector<Rect>& characterBounds) {
  if (characterBounds.empty()) return;
  // The last character's rectangle stands for the whole composition. Its numbers go out as the
  // engine gave them, without a division by scale_.
  const Rect& last = characterBounds.back();
  Json event = MakeEvent("imeCompositionBounds", viewId_);
  event["x"] = static_cast<double>(last.x);
  event["y"] = static_cast<double>(last.y);
  event["width"] = static_cast<double>(last.width);
  event["height"] = static_cast<double>(last.height);
  SendViewEvent(std::move(event));
}

void ViewClient::OnEngineNotice(const std::string& level, const std::string& message) {
  SendViewLog(level, message);
}

void ViewClient::OnRenderProcessTerminated(TerminationStatus status) {
  Json event = MakeEvent("renderProcessGone", viewId_);
  event["reason"] = std::string(TerminationReason(status));
  SendViewEvent(std::move(event));
}

// ------------------------------------------------------------------- bridge

void ViewClient::OnBridgeReady(const std::string& url) {
  Json event = MakeEvent("bridgeReady", viewId_);
  event["url"] = url;
  SendDocumentEvent(std::move(event));
}

// The payload decodes to a page message, a focus report or a count of dropped messages. Other
// results are ignored.
void ViewClient::OnBridgeCall(const std::string& payload) {
  BridgeCall call = DecodeBridgeCall(payload);
  if (auto* message = std::get_if<BridgeMessage>(&call)) {
    Json event = MakeEvent("message", viewId_);
    event["data"] = message->data;
    SendViewEvent(std::move(event));
  } else if (auto* node = std::get_if<FocusedNode>(&call)) {
    SendTextInputState(*node);
  } else if (auto* dropped = std::get_if<BridgeDropped>(&call)) {
    SendViewLog("warning", "Dropped " + std::to_string(dropped->count) +
                               " of the page's messages: it sent them faster than the host took them");
  }
}

void ViewClient::OnFocusedNodeChanged(const FocusedNode& node) { SendTextInputState(node); }

void ViewClient::OnPageOutputTooLarge(PageOutput what, const std::string& head, std::size_t bytes) {
  if (!controller_) return;
  // The event the text would have become, without the text: what the link
  // sends for an event over its limit is sent for it.
  std::string type = "titleChanged";
  std::string field = "title";
  std::size_t wrapping = 10;  // bytes around the text the event carries as well: ["title", and ]
  if (what == PageOutput::kBridgeCall) {
    // A bridge call begins ["<kind>",
    const auto end = head.find('"', 2);
    if (!head.starts_with("[\"") || end == std::string::npos) return;
    type = head.substr(2, end - 2);
    field = "data";
    // For ["message","hi"] the quote is found at index 9, so the type is "message" and the
    // wrapping is 12: the 11 characters before the text and the closing bracket.
    wrapping = end + 3;  // ["<kind>", and the closing ]
  }
  Json event = MakeEvent(type, viewId_);
  event["navigation"] = nav_.navigation;
  // Other kinds of call have no event that would carry the text, so nothing is sent for them.
  if (type != "message" && type != "titleChanged") return;
  event[field] = "";
  // Less the two quotes of the empty string, because the byte count added below already includes
  // the text's own quotes.
  const std::size_t empty = ToJson(event).size() - 2;
  // The comparison keeps the unsigned subtraction from wrapping round when bytes is smaller than
  // the wrapping.
  controller_->SendEvent(OversizedEventReplacement(event, empty + (bytes > wrapping ? bytes - wrapping : 0)));
}

// ----------------------------------------------------------------- painting

Rect ViewClient::GetViewRect() {
  Rect rect;
  // Rounded up so that the CSS area covers every pixel: 1001 pixels at scale 2 give 501.
  // CssSizeRefusal has to round the same way.
  rect.width = std::max(1, static_cast<std::int32_t>(std::ceil(width_ / scale_)));
  rect.height = std::max(1, static_cast<std::int32_t>(std::ceil(height_ / scale_)));
  return rect;
}

// The view is presented as a screen of its own size, so the page sees no area beyond itself.
ScreenInfo ViewClient::GetScreenInfo() {
  ScreenInfo info;
  info.deviceScaleFactor = static_cast<float>(scale_);
  info.depth = 24;
  info.depthPerComponent = 8;
  info.rect = GetViewRect();
  info.availableRect = info.rect;
  return info;
}

bool ViewClient::EnsureSurface() {
  // Compared with the size last painted, not the size asked for, as the engine may still deliver
  // frames of the old size after a resize.
  if (surface_ && surface_->Width() == paintedWidth_ && surface_->Height() == paintedHeight_) return true;
  // A size that failed is not tried again until another size is painted; otherwise each frame
  // would repeat the attempt and its error.
  if (!controller_ || (paintedWidth_ == failedWidth_ && paintedHeight_ == failedHeight_)) return false;
  surface_.reset();
  surfaceCount_ += 1;
  std::string path = controller_->SurfacePath(viewId_, surfaceCount_);
  surface_ = SurfaceFile::Create(path, paintedWidth_, paintedHeight_);
  if (surface_) {
    failedWidth_ = 0;
    failedHeight_ = 0;
    // Sent before the first frame is published, so the receiver can open the file in time.
    Json event = MakeEvent("surface", viewId_);
    event["path"] = path;
    event["width"] = surface_->Width();
    event["height"] = surface_->Height();
    SendViewEvent(std::move(event));
    return true;
  }
  failedWidth_ = paintedWidth_;
  failedHeight_ = paintedHeight_;
  SendViewLog("error", "Could not create a " + std::to_string(paintedWidth_) + "x" + std::to_string(paintedHeight_) +
                           " frame surface");
  return false;
}

// The frame must have the size held in paintedWidth_ and paintedHeight_, since FrameBytes() bytes
// are read from it.
void ViewClient::WriteFrame(const std::uint8_t* frame) {
  if (!EnsureSurface()) return;
  std::uint8_t* target = surface_->WriteBuffer();
  const std::int32_t width = surface_->Width();
  const std::int32_t height = surface_->Height();
  std::memcpy(target, frame, surface_->FrameBytes());
  if (popupVisible_ && !popupPixels_.empty()) {
    // The popup rectangle is in CSS pixels and the surface in device pixels: x 50 at scale 2
    // starts at column 100.
    std::int32_t px = RoundHalfAway(popupRect_.x * scale_);
    std::int32_t py = RoundHalfAway(popupRect_.y * scale_);
    // A popup reaching over the left edge loses its first columns. With px at -10 and a width of
    // 100, copying starts at source column 10 and target column 0 and is at most 90 long; the
    // right edge limits it through width - targetColumn.
    std::int64_t sourceColumn = std::max<std::int64_t>(0, -std::int64_t(px));
    std::int64_t targetColumn = std::max<std::int64_t>(0, px);
    std::int64_t rowLength = std::min<std::int64_t>(popupWidth_ - sourceColumn, width - targetColumn);
    if (popupHeight_ > 0 && rowLength > 0) {
      for (std::int32_t i = 0; i < popupHeight_; ++i) {
        std::int64_t y = std::int64_t(py) + i;
        if (y < 0 || y >= height) continue;
        std::memcpy(target + (y * width + targetColumn) * 4,
                    popupPixels_.data() + (std::int64_t(i) * popupWidth_ + sourceColumn) * 4,
                    static_cast<std::size_t>(rowLength) * 4);
      }
    }
  }
  // Published after the popup is drawn, so a reader is not pointed at a frame that lacks it.
  surface_->Publish();
}

// Saves the last published frame as the popup-free view. That holds only before a popup has been
// drawn into it, so it is called when the popup appears and before its first pixels are written,
// and an existing copy is kept.
void ViewClient::CaptureViewPixels() {
  if (!viewPixels_.empty() || !surface_ || surface_->Width() != paintedWidth_ ||
      surface_->Height() != paintedHeight_ || surface_->Published() == 0)
    return;
  const std::uint8_t* last = surface_->LastPublished();
  viewPixels_.assign(last, last + surface_->FrameBytes());
}

void ViewClient::OnPaint(PaintElement element, const std::vector<Rect>&, const void* bgra, std::int32_t width,
                         std::int32_t height) {
  if (!bgra || width <= 0 || height <= 0) return;
  const auto* pixels = static_cast<const std::uint8_t*>(bgra);
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
  if (element == PaintElement::kView) {
    paintedWidth_ = width;
    paintedHeight_ = height;
    // Without a popup the engine's pixels go straight to the surface. With one, a copy is kept so
    // that the view can be composed again when the popup alone repaints.
    if (!popupVisible_) {
      viewPixels_.clear();
      WriteFrame(pixels);
    } else {
      viewPixels_.assign(pixels, pixels + bytes);
      WriteFrame(viewPixels_.data());
    }
    return;
  }
  popupPixels_.assign(pixels, pixels + bytes);
  popupWidth_ = width;
  popupHeight_ = height;
  CaptureViewPixels();
  // If no view frame exists yet the popup waits and is drawn with the next view paint.
  if (!viewPixels_.empty()) WriteFrame(viewPixels_.data());
}

void ViewClient::OnPopupShow(bool show) {
  if (show) {
    popupVisible_ = true;
    CaptureViewPixels();
    return;
  }
  // Cleared before WriteFrame, so the saved view is written without the popup. The copy is
  // released after that.
  popupVisible_ = false;
  popupPixels_.clear();
  popupRect_ = Rect{};
  if (!viewPixels_.empty()) WriteFrame(viewPixels_.data());
  viewPixels_.clear();
}

void ViewClient::OnPopupSize(const Rect& rect) { popupRect_ = rect; }

// -------------------------------------------------------------------- input

void ViewClient::OnMouseButtonCommand(const Json& command, bool up) {
  if (!browser_) return;
  std::int32_t button = FieldInt(command, "button", 0);
  // Button numbers other than 1 and 2 count as the left button.
  MouseButton type = button == 1 ? MouseButton::kMiddle : button == 2 ? MouseButton::kRight : MouseButton::kLeft;
  std::size_t index = static_cast<std::size_t>(type);
  // Set before the event is built on a press and cleared after it on a release, so both events
  // carry the button's own flag.
  if (!up) buttonsDown_[index] = true;
  MouseEvent event = MakeMouseEvent(command);
  if (up) buttonsDown_[index] = false;
  std::int32_t clickCount = std::clamp(FieldInt(command, "clickCount", 1), 1, 3);
  browser_->SendMouseClickEvent(event, type, up, clickCount);
}

void ViewClient::OnMouseWheelCommand(const Json& command) {
  if (!browser_) return;
  double deltaY = FieldDouble(command, "deltaY", 0);
  double deltaX = FieldDouble(command, "deltaX", 0);
  browser_->SendMouseWheelEvent(MakeMouseEvent(command), WheelTicks(deltaX, true), WheelTicks(deltaY, false));
}

void ViewClient::OnKeyCommand(const Json& command, bool up) {
  if (!browser_) return;
  std::string code = FieldString(command, "code");
  std::int32_t modifiers = FieldInt(command, "modifiers", 0);
  const DomCodeRow* row = FindDomCode(code);
  // A code missing from the table is dropped, as there are no key numbers to send for it.
  if (!row) return;
  // During a composition new presses are held back. A release still goes through if the page saw
  // the press, or the key would stay down for the page.
  if (composing_) {
    if (!up) return;
    if (!pressedCodes_.contains(code)) return;
  }
  if (up)
    pressedCodes_.erase(code);
  else
    pressedCodes_.insert(code);

  KeyEvent event;
  event.type = up ? KeyEventType::kKeyUp : KeyEventType::kRawKeyDown;
  event.modifiers = ModifierFlags(modifiers);
  if (row->keypad) event.modifiers |= event_flags::kIsKeyPad;
  if (row->location == KeyLocation::kLeft) event.modifiers |= event_flags::kIsLeft;
  if (row->location == KeyLocation::kRight) event.modifiers |= event_flags::kIsRight;
  if (FieldBool(command, "repeat", false)) event.modifiers |= event_flags::kIsRepeat;
  event.windowsKeyCode = row->windowsKeyCode;
  event.nativeKeyCode = row->scanCode;
  event.isSystemKey = (modifiers & 4) && !(modifiers & 2);
  event.domCode = std::string(row->code);
  browser_->SendKeyEvent(event);

  // The raw key press alone carries no character, so Enter is followed by a character event with a
  // carriage return. The browser is tested again since the first event may have closed the view.
  if (!up && browser_ && (row->code == "Enter" || row->code == "NumpadEnter")) {
    KeyEvent enter = event;
    enter.type = KeyEventType::kChar;
    enter.windowsKeyCode = 13;
    enter.character = 13;
    enter.unmodifiedCharacter = 13;
    browser_->SendKeyEvent(enter);
  }
}

void ViewClient::OnCharCommand(const Json& command) {
  if (!browser_) return;
  std::string text = FieldString(command, "text");
  std::u16string units = ToUtf16(text);
  if (units.empty()) return;
  // A single UTF-16 unit that is no surrogate goes as a key event. Longer text, emoji made of two
  // units and text ending a composition are committed as input text.
  if (!composing_ && units.size() == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) {
    std::int32_t modifiers = FieldInt(command, "modifiers", 0);
    // Both bits are taken out so that a character typed with AltGr is not mistaken for a keyboard
    // shortcut.
    if ((modifiers & 2) && (modifiers & 4)) modifiers &= ~(2 | 4);  // AltGr
    KeyEvent event;
    event.type = KeyEventType::kChar;
    event.windowsKeyCode = units[0];
    event.character = units[0];
    event.unmodifiedCharacter = units[0];
    const DomCodeRow* row = FindDomCode(FieldString(command, "code"));
    event.nativeKeyCode = row ? row->scanCode : 0;
    if (row) event.domCode = std::string(row->code);
    event.modifiers = ModifierFlags(modifiers);
    browser_->SendKeyEvent(event);
    return;
  }
  browser_->ImeCommitText(text);
  composing_ = false;
}

void ViewClient::OnImeSetComposition(const Json& command) {
  if (!browser_) return;
  std::string text = FieldString(command, "text");
  // Selection offsets count UTF-16 units: "a" followed by U+1F600 has length 3.
  auto length = static_cast<std::int32_t>(ToUtf16(text).size());
  // Setting an empty composition is treated as cancelling it.
  if (length == 0) {
    browser_->ImeCancelComposition();
    composing_ = false;
    return;
  }
  std::int32_t start = std::clamp(FieldInt(command, "selectionStart", length), 0, length);
  // The end is held at or after the start: with length 3, a start of 5 becomes 3 and an end of 1
  // becomes 3 as well.
  std::int32_t end = std::clamp(FieldInt(command, "selectionEnd", length), start, length);
  browser_->ImeSetComposition(text, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
  composing_ = true;
}

void ViewClient::OnEditCommand(const std::string& text) {
  if (!browser_) return;
  static const std::pair<std::string_view, EditCommand> kCommands[] = {
      {"undo", EditCommand::kUndo}, {"redo", EditCommand::kRedo},     {"cut", EditCommand::kCut},
      {"copy", EditCommand::kCopy}, {"paste", EditCommand::kPaste},   {"delete", EditCommand::kDelete},
      {"selectAll", EditCommand::kSelectAll},
  };
  // A name not in the table does nothing.
  for (const auto& [name, command] : kCommands)
    if (name == text) {
      browser_->ExecuteEditCommand(command);
      return;
    }
}

void ViewClient::SendTextInputState(const FocusedNode& node) {
  // Focus has left editable content in the middle of a composition. Finishing it ends the input in
  // the page, and clearing the flag lets key presses through again.
  if (!node.editable && composing_) {
    if (browser_) browser_->ImeFinishComposingText(false);
    composing_ = false;
  }
  Json event = MakeEvent("textInputState", viewId_);
  event["editable"] = node.editable;
  event["password"] = node.password;
  event["readOnly"] = node.readOnly;
  event["inputMode"] = node.inputMode;
  // Divided by the scale, as mouse positions are: 300 at scale 2 is sent as 150.
  event["x"] = node.x / scale_;
  event["y"] = node.y / scale_;
  event["width"] = node.width / scale_;
  event["height"] = node.height / scale_;
  SendViewEvent(std::move(event));
}

}  // namespace qrl
