#include "quorlin/chromium/engine.hpp"

#include "file_server.hpp"
#include "flood_watch.hpp"
#include "page_script.hpp"
#include "random_hex.hpp"
#include "quorlin/chromium/child.hpp"
#include "quorlin/chromium/devtools.hpp"
#include "quorlin/chromium/jpeg.hpp"
#include "quorlin/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <signal.h>
#include <unistd.h>

namespace qrl {
namespace {

using nlohmann::json;
using cdp::Reply;

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::milliseconds(1500);
// A page that answers nothing for this long while a document command waits
// is ended (a script that never yields holds every navigation up).
constexpr auto kHungLimit = std::chrono::milliseconds(10000);
// Every evaluation is answered by then.
constexpr auto kEvaluationLimit = std::chrono::milliseconds(std::int64_t{kEvaluationSeconds} * 1000);
// A still not back by then is taken as lost: what waits for it goes on.
constexpr auto kStillLimit = std::chrono::milliseconds(15000);
// Input waits at most this long for the page to draw after a still.
constexpr auto kSettleLimit = std::chrono::milliseconds(1000);
// Files up to this size are answered in one DevTools message; larger ones
// go through the file server in pieces.
constexpr std::uint64_t kInlineFileBytes = std::uint64_t{4} << 20;
// A page whose console lines pass either bound within one second floods:
// its renderer is ended (Chromium queues what it cannot hand on without
// limit, and its browser process is soon too busy to answer other views).
constexpr std::size_t kConsoleFloodLines = 1000;
constexpr std::size_t kConsoleFloodBytes = std::size_t{1} << 20;
// The browser process is watched (its answers, memory and CPU, and its
// renderers') this often.
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);
// A renderer the watch ended is told as such to the views whose page it held
// when their crash comes within this long.
constexpr auto kWatchTellLimit = std::chrono::milliseconds(30000);

// Host event flags to the protocol's modifiers (Alt 1, Ctrl 2, Meta 4, Shift 8).
int CdpModifiers(std::uint32_t flags) {
  return ((flags & event_flags::kAltDown) ? 1 : 0) | ((flags & event_flags::kControlDown) ? 2 : 0) |
         ((flags & event_flags::kCommandDown) ? 4 : 0) | ((flags & event_flags::kShiftDown) ? 8 : 0);
}

int CdpButtons(std::uint32_t flags) {
  return ((flags & event_flags::kLeftMouseButton) ? 1 : 0) | ((flags & event_flags::kRightMouseButton) ? 2 : 0) |
         ((flags & event_flags::kMiddleMouseButton) ? 4 : 0);
}

std::uint32_t HostFlags(int bits) {  // the page script's bits: shift 1, control 2, alt 4, meta 8
  return ((bits & 1) ? event_flags::kShiftDown : 0) | ((bits & 2) ? event_flags::kControlDown : 0) |
         ((bits & 4) ? event_flags::kAltDown : 0) | ((bits & 8) ? event_flags::kCommandDown : 0);
}

std::string Utf8(char16_t c) {
  std::string out;
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return out;
}

// The DOM `key` of a key event made from a DOM code.
std::string KeyName(const std::string& code, bool shift) {
  static const std::map<std::string, std::string, std::less<>> named = {
      {"Enter", "Enter"}, {"NumpadEnter", "Enter"}, {"Tab", "Tab"}, {"Backspace", "Backspace"},
      {"Escape", "Escape"}, {"Delete", "Delete"}, {"Insert", "Insert"}, {"Home", "Home"}, {"End", "End"},
      {"PageUp", "PageUp"}, {"PageDown", "PageDown"}, {"ArrowUp", "ArrowUp"}, {"ArrowDown", "ArrowDown"},
      {"ArrowLeft", "ArrowLeft"}, {"ArrowRight", "ArrowRight"}, {"ShiftLeft", "Shift"}, {"ShiftRight", "Shift"},
      {"ControlLeft", "Control"}, {"ControlRight", "Control"}, {"AltLeft", "Alt"}, {"AltRight", "Alt"},
      {"MetaLeft", "Meta"}, {"MetaRight", "Meta"}, {"CapsLock", "CapsLock"}, {"ContextMenu", "ContextMenu"},
      {"NumLock", "NumLock"}, {"Space", " "}};
  if (auto it = named.find(code); it != named.end()) return it->second;
  if (code.size() == 4 && code.starts_with("Key"))
    return std::string(1, shift ? code[3] : static_cast<char>(code[3] - 'A' + 'a'));
  if (code.size() == 6 && code.starts_with("Digit")) return code.substr(5);
  if (code.size() >= 2 && code[0] == 'F' && std::isdigit(static_cast<unsigned char>(code[1]))) return code;
  return {};
}

// Chromium's net error number for the error texts navigations report.
std::int32_t NetErrorCode(const std::string& text) {
  static const std::map<std::string, std::int32_t, std::less<>> codes = {
      {"net::ERR_FAILED", -2}, {"net::ERR_ABORTED", -3}, {"net::ERR_INVALID_ARGUMENT", -4},
      {"net::ERR_FILE_NOT_FOUND", -6}, {"net::ERR_TIMED_OUT", -7}, {"net::ERR_ACCESS_DENIED", -10},
      {"net::ERR_BLOCKED_BY_CLIENT", -20}, {"net::ERR_BLOCKED_BY_RESPONSE", -27},
      {"net::ERR_CONNECTION_CLOSED", -100}, {"net::ERR_CONNECTION_RESET", -101},
      {"net::ERR_CONNECTION_REFUSED", -102}, {"net::ERR_CONNECTION_ABORTED", -103},
      {"net::ERR_CONNECTION_FAILED", -104}, {"net::ERR_NAME_NOT_RESOLVED", -105},
      {"net::ERR_INTERNET_DISCONNECTED", -106}, {"net::ERR_ADDRESS_INVALID", -108},
      {"net::ERR_ADDRESS_UNREACHABLE", -109}, {"net::ERR_CONNECTION_TIMED_OUT", -118},
      {"net::ERR_INVALID_URL", -300}, {"net::ERR_DISALLOWED_URL_SCHEME", -301},
      {"net::ERR_UNKNOWN_URL_SCHEME", -302}, {"net::ERR_TOO_MANY_REDIRECTS", -310},
      {"net::ERR_UNSAFE_REDIRECT", -311}, {"net::ERR_UNSAFE_PORT", -312},
      {"net::ERR_INVALID_RESPONSE", -320}, {"net::ERR_EMPTY_RESPONSE", -324},
      {"net::ERR_HTTP_RESPONSE_CODE_FAILURE", -379}};
  if (auto it = codes.find(text); it != codes.end()) return it->second;
  return -2;
}

TerminationStatus CrashStatus(const std::string& status) {
  if (status == "killed") return TerminationStatus::kKilled;
  if (status == "crashed") return TerminationStatus::kCrashed;
  if (status == "oom") return TerminationStatus::kOutOfMemory;
  if (status == "failed to launch") return TerminationStatus::kLaunchFailed;
  if (status == "integrity failure") return TerminationStatus::kIntegrityFailure;
  return TerminationStatus::kAbnormal;
}

CursorType CursorFromCss(const std::string& css) {
  static const std::map<std::string, CursorType, std::less<>> table = {
      {"crosshair", CursorType::kCross}, {"pointer", CursorType::kHand}, {"text", CursorType::kIBeam},
      {"wait", CursorType::kWait}, {"help", CursorType::kHelp}, {"e-resize", CursorType::kEastResize},
      {"n-resize", CursorType::kNorthResize}, {"ne-resize", CursorType::kNorthEastResize},
      {"nw-resize", CursorType::kNorthWestResize}, {"s-resize", CursorType::kSouthResize},
      {"se-resize", CursorType::kSouthEastResize}, {"sw-resize", CursorType::kSouthWestResize},
      {"w-resize", CursorType::kWestResize}, {"ns-resize", CursorType::kNorthSouthResize},
      {"ew-resize", CursorType::kEastWestResize}, {"nesw-resize", CursorType::kNorthEastSouthWestResize},
      {"nwse-resize", CursorType::kNorthWestSouthEastResize}, {"col-resize", CursorType::kColumnResize},
      {"row-resize", CursorType::kRowResize}, {"move", CursorType::kMove},
      {"vertical-text", CursorType::kVerticalText}, {"cell", CursorType::kCell},
      {"context-menu", CursorType::kContextMenu}, {"alias", CursorType::kAlias},
      {"progress", CursorType::kProgress}, {"no-drop", CursorType::kNoDrop}, {"copy", CursorType::kCopy},
      {"none", CursorType::kNone}, {"not-allowed", CursorType::kNotAllowed}, {"zoom-in", CursorType::kZoomIn},
      {"zoom-out", CursorType::kZoomOut}, {"grab", CursorType::kGrab}, {"grabbing", CursorType::kGrabbing}};
  // A list such as "url(x.png), pointer" ends with its keyword.
  auto keyword = css.substr(css.rfind(',') == std::string::npos ? 0 : css.rfind(',') + 1);
  keyword.erase(0, keyword.find_first_not_of(' '));
  if (auto it = table.find(keyword); it != table.end()) return it->second;
  return CursorType::kPointer;
}

std::string RandomName(const char* prefix) { return prefix + cdp::RandomHex(16); }

std::string Base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += "=";
  }
  return out;
}

// The text of an exception the protocol reports.
std::string ExceptionText(const json& details) {
  std::string message = details.value("text", std::string());
  if (details.contains("exception") && details["exception"].is_object()) {
    const auto& ex = details["exception"];
    if (ex.contains("description") && ex["description"].is_string()) return ex["description"].get<std::string>();
    if (ex.contains("value")) return ex["value"].is_string() ? ex["value"].get<std::string>() : ex["value"].dump();
  }
  return message;
}

// The JSON text of a value the protocol carried by value: what JSON would
// write for it (NaN and the infinities as null, -0 as 0, undefined, a
// function or a symbol as null); a BigInt has no JSON text.
EvaluateOutcome SettledValue(const json& value) {
  const auto type = value.value("type", std::string());
  if (type == "undefined" || type == "function" || type == "symbol") return {EvaluateOutcome::Kind::kValue, "null"};
  if (value.contains("unserializableValue")) {
    const auto text = value["unserializableValue"].is_string() ? value["unserializableValue"].get<std::string>() : "";
    if (type == "bigint" || text.ends_with('n'))
      return {EvaluateOutcome::Kind::kUnserialisable, "a BigInt " + text};
    return {EvaluateOutcome::Kind::kValue, text == "-0" ? "0" : "null"};
  }
  if (!value.contains("value")) return {EvaluateOutcome::Kind::kUnserialisable, "a " + type + " without a value"};
  return {EvaluateOutcome::Kind::kValue, value["value"].dump(-1, ' ', false, json::error_handler_t::replace)};
}

class ChromiumEngine;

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
    WhenSettled([this] {
      WhenResponsive([this] {
        ++navigation_requests_;
        Send("Page.reload", json::object());
      });
    });
  }
  void StopLoad() override {
    WhenResponsive([this] { Send("Page.stopLoading", json::object()); });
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
  const std::string& target() const { return target_; }
  const std::string& session() const { return session_; }
  // The view's share of the file server (its own port there).
  std::size_t share() const { return share_; }
  bool finished() const { return finished_; }

private:
  // False when nothing was sent (the view has no session): no reply comes then.
  bool Send(std::string_view method, const json& params, cdp::ReplyHandler on_reply = {});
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
  void Navigate(const std::string& url);
  // Runs `action` once the page has answered a probe (a renderer that runs
  // no script takes no navigation). A page that answers nothing for
  // kHungLimit is ended as a renderer that is gone, and what waited goes to
  // the renderer that follows.
  void WhenResponsive(std::function<void()> action);
  void Responded();
  void EndHungPage();
  void ExpectErrorPage();
  void ErrorPageArrived();
  void Reattach(std::function<void()> then = {});
  void ApplyMetrics(bool restart_screencast);
  void SendMetrics(bool restart_screencast);
  void StartScreencast(int attempt = 0);
  void OnFrame(const json& params);
  void TakeStill(std::uint64_t frame, int attempt = 0);
  void StillBack(std::uint64_t serial);
  void Paint(const cdp::BgraImage& image, bool exact);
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
  cdp::CallAssembler bridge_calls_{0};
  cdp::CallAssembler engine_calls_{0};
  std::vector<std::string> early_calls_;  // calls of a document whose bridge is not known yet
  std::uint64_t bridge_untold_ = 0;  // calls taken that the bridge was not told of yet
  bool bridge_telling_ = false;      // a telling is on its way
  std::vector<std::function<void(bool)>> bridge_waiters_;  // wait for the next document's bridge
  std::uint64_t bridge_wait_round_ = 0;
  std::string bridge_context_;  // the document whose bridge was told ready
  std::int64_t next_evaluation_ = 0;
  std::map<std::int64_t, EvaluateCallback> evaluations_;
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
                    cdp::ReplyHandler on_reply) {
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
  // Requests of a view's frames are answered on its share of the file server.
  void MapFrame(const std::string& frame, std::size_t share) {
    std::lock_guard lock(shares_mutex_);
    frame_shares_[frame] = share;
  }
  void Unregister(const std::string& session) { by_session_.erase(session); }
  void Forget(ChromiumView* view) {
    {
      std::lock_guard lock(shares_mutex_);
      std::erase_if(frame_shares_, [&](const auto& entry) { return entry.second == view->share(); });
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
  const cdp::PageScripts& page_scripts() const { return page_scripts_; }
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
  // Why the watch ended a renderer, while a crash it caused may still be told.
  std::optional<std::string> WatchEnded() const {
    if (watch_why_.empty() || std::chrono::steady_clock::now() - watch_ended_at_ > kWatchTellLimit) return std::nullopt;
    return watch_why_;
  }

private:
  void OnEvent(const std::string& method, const json& params, const std::string& session);
  void OnLinkClosed(const std::string& why);
  void ServeLoop();
  void WatchLoop();
  void Answer(const std::string& session, const json& params);
  void Fulfil(const std::string& session, const std::string& request_id, const std::string& page_url,
              LocalResponse response);

  ChromiumEngineOptions options_;
  EngineSettings settings_;
  UiTaskRunner* ui_ = nullptr;
  EngineEvents* events_ = nullptr;
  cdp::ChromiumChild child_;
  std::unique_ptr<cdp::DevToolsLink> link_;
  bool lost_ = false;
  bool stopped_ = false;
  cdp::PageScripts page_scripts_;
  std::string engine_binding_ = RandomName("__qrlEngine");
  std::string engine_world_ = RandomName("quorlin-");
  std::string pair_name_ = RandomName("__qrlBridge");
  cdp::FileServer files_;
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
  std::string watch_why_;  // UI thread
  std::chrono::steady_clock::time_point watch_ended_at_;
};

// ------------------------------------------------------------------ engine

EngineStart ChromiumEngine::Start(const EngineSettings& settings, UiTaskRunner& ui, EngineEvents& events) {
  settings_ = settings;
  events_ = &events;
  if (settings_.localScheme.empty()) settings_.localScheme = "app";
  if (settings_.bridgeBindingName.empty()) settings_.bridgeBindingName = "quorlinNativeSend";
  cdp::PageScriptNames names{settings_.bridgeBindingName, engine_binding_, pair_name_, settings_.localScheme,
                             std::string(cdp::kServedDomain)};
  page_scripts_ = cdp::MakePageScripts(names, settings_.bridgeScript, settings_.bridgeCallLimit);

  std::error_code ec;
  if (settings_.rootCachePath.empty())
    return {EngineStart::Result::kFailed, 1, "no profile folder for the engine", {}};
  std::filesystem::create_directories(settings_.rootCachePath, ec);
  if (!settings_.logFile.empty()) {
    auto parent = std::filesystem::path(settings_.logFile).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  }

  cdp::ChildOptions child;
  child.program = options_.program;
  child.user_data_dir = settings_.rootCachePath;
  child.log_file = settings_.logFile;
  child.loopback_only = settings_.loopbackOnly;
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
    child.extra_switches.push_back("--disable-features=" + disable_features +
                                   ",BackForwardCache,Translate,MediaRouter,OptimizationHints,HttpsUpgrades");
  }
  if (!settings_.cachePath.empty()) child.extra_switches.push_back("--disk-cache-dir=" + settings_.cachePath);
  if (settings_.remoteDebuggingPort > 0)
    child.extra_switches.push_back("--remote-debugging-port=" + std::to_string(settings_.remoteDebuggingPort));

  // Service workers registered in an earlier run are forgotten: none may
  // answer for a page of the game's.
  std::filesystem::remove_all(std::filesystem::path(settings_.rootCachePath) / "Default" / "Service Worker", ec);
  auto started = cdp::ChromiumChild::Start(child);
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
  cdp::Poster poster = [queue, runner](std::function<void()> task) {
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
  link_ = std::make_unique<cdp::DevToolsLink>(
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
    if (code == cdp::kProfileInUseExit) return {EngineStart::Result::kProfileInUse, code, "the profile is in use", {}};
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
  server_ = std::thread([this] { ServeLoop(); });
  watch_ = std::thread([this] { WatchLoop(); });
  // Targets opened by pages (window.open, links with a target) are found and closed.
  link_->Send("Target.setDiscoverTargets", {{"discover", true}}, {}, {});
  // Requests for the local folder scheme's names, from any page, are answered here
  // (at the browser, so that they never depend on a page's session).
  link_->Send("Fetch.enable",
              {{"patterns", json::array({{{"urlPattern", "http://*." + std::string(cdp::kServedDomain) + "/*"},
                                          {"requestStage", "Request"}}})}},
              {}, {});
  EngineStart ready{EngineStart::Result::kStarted, 0, {}, {}};
  ready.version = version->result->value("product", std::string("Chromium"));
  return ready;
}

bool ChromiumEngine::CreateView(const ViewSettings& settings, std::shared_ptr<ViewEvents> events) {
  if (!link_ || lost_ || stopped_ || !events) return false;
  // The lowest share no open view has; past one for each view there can be,
  // the last (also that of requests of no view's frame).
  std::size_t share = 0;
  while (share + 1 < cdp::FileServer::kShares &&
         std::any_of(views_.begin(), views_.end(), [&](const auto& v) { return v->share() == share; }))
    ++share;
  auto view = std::make_shared<ChromiumView>(this, ui_, std::move(events), settings, settings_.bridgeCallLimit, share);
  views_.push_back(view);
  view->Begin();
  return true;
}

void ChromiumEngine::OnEvent(const std::string& method, const json& params, const std::string& session) {
  if (method == "Fetch.requestPaused") {
    ServeLocal(session, params);
    return;
  }
  if (!session.empty()) {
    auto it = by_session_.find(session);
    if (it == by_session_.end()) return;
    if (auto view = it->second.lock()) view->OnEvent(method, params);
    return;
  }
  if (method == "Target.targetCreated") {
    const auto& info = params.value("targetInfo", json::object());
    const auto id = info.value("targetId", std::string());
    // A page's new window: ours never have an opener.
    if (info.value("type", std::string()) == "page" && info.contains("openerId") && !by_target_.contains(id))
      link_->Send("Target.closeTarget", {{"targetId", id}}, {}, {});
    return;
  }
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
  cdp::FloodWatch watch(::sysconf(_SC_CLK_TCK));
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
    last = now;
    const auto unanswered = probe_out ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *probe_out)
                                      : std::chrono::milliseconds(0);
    if (auto verdict = watch.Observe(
            cdp::SampleProcesses(browser, now, probe_out ? silent : std::chrono::milliseconds(0), unanswered))) {
      // Still one of Chromium's own (the number is not someone else's by now).
      if (::getpgid(verdict->renderer) == browser && ::kill(verdict->renderer, SIGKILL) == 0) {
        Post([this, why = std::move(verdict->why)] {
          watch_why_ = why;
          watch_ended_at_ = Clock::now();
        });
      }
    }
    lock.lock();
    watch_cv_.wait_for(lock, kWatchPeriod, [this] { return watch_stop_; });
  }
}

void ChromiumEngine::ServeLocal(const std::string& session, const json& params) {
  {
    std::lock_guard lock(serve_mutex_);
    serve_queue_.emplace_back(session, params);
  }
  serve_cv_.notify_one();
}

void ChromiumEngine::ServeLoop() {
  for (;;) {
    std::pair<std::string, json> item;
    {
      std::unique_lock lock(serve_mutex_);
      serve_cv_.wait(lock, [&] { return serve_stop_ || !serve_queue_.empty(); });
      if (serve_stop_) return;
      item = std::move(serve_queue_.front());
      serve_queue_.pop_front();
    }
    try {
      Answer(item.first, item.second);
    } catch (const json::exception&) {
      // Not a request as the protocol describes one: left unanswered.
    }
  }
}

void ChromiumEngine::Answer(const std::string& session, const json& params) {
  const auto request_id = params.value("requestId", std::string());
  const auto& request = params.value("request", json::object());
  const auto url = request.value("url", std::string());
  const auto page_url = cdp::ToPageUrl(url, settings_.localScheme);
  LocalResponse response;
  if (!settings_.localRequests || page_url.rfind(settings_.localScheme + "://", 0) != 0) {
    response = LocalResponse{404, "Not Found", "text/plain", {}, {}, "404 Not Found", {}, 0};
  } else {
    try {
      response = settings_.localRequests(LocalRequest{page_url, request.value("method", std::string("GET"))});
    } catch (...) {
      response = LocalResponse{500, "Internal Server Error", "text/plain", {}, {}, "500 Internal Server Error", {}, 0};
    }
  }
  if (!response.bodyFile.empty() && response.bodySize > kInlineFileBytes && files_.Start()) {
    // Too large for one answer: Chromium fetches it from the file server.
    cdp::FileAnswer file{response.status, response.statusText, {}, response.bodyFile, response.bodySize};
    if (!response.mimeType.empty())
      file.headers.emplace_back("Content-Type",
                                response.mimeType + (response.charset.empty() ? "" : "; charset=" + response.charset));
    for (const auto& header : response.headers) file.headers.push_back(header);
    std::size_t share = cdp::FileServer::kShares - 1;
    {
      std::lock_guard lock(shares_mutex_);
      if (auto it = frame_shares_.find(params.value("frameId", std::string())); it != frame_shares_.end())
        share = it->second;
    }
    const auto address = files_.Offer(std::move(file), share);
    // Pages of the served names may read from loopback (Chromium asks
    // before a page reaches a loopback address); asked once per name.
    const auto origin = url.substr(0, url.find('/', url.find("//") + 2));
    json go = {{"requestId", request_id}, {"url", address}};
    if (loopback_granted_.insert(origin).second && link_) {
      link_->Send("Browser.grantPermissions", {{"permissions", json::array({"loopbackNetwork"})}, {"origin", origin}}, {},
                  [this, session, go](const Reply&) {
                    if (link_) link_->Send("Fetch.continueRequest", go, session, {});
                  });
    } else if (link_) {
      link_->Send("Fetch.continueRequest", go, session, {});
    }
    return;
  }
  if (!response.bodyFile.empty()) {
    std::ifstream in(response.bodyFile, std::ios::binary);
    response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) response = LocalResponse{404, "Not Found", "text/plain", {}, {}, "404 Not Found", {}, 0};
  }
  Fulfil(session, request_id, page_url, std::move(response));
}

void ChromiumEngine::Fulfil(const std::string& session, const std::string& request_id, const std::string&,
                            LocalResponse response) {
  json headers = json::array();
  if (!response.mimeType.empty())
    headers.push_back({{"name", "Content-Type"},
                       {"value", response.mimeType + (response.charset.empty() ? "" : "; charset=" + response.charset)}});
  for (const auto& [name, value] : response.headers) {
    // Redirects inside the scheme must name the served address.
    const bool location = name.size() == 8 && (name[0] == 'L' || name[0] == 'l');
    headers.push_back({{"name", name}, {"value", location ? cdp::ToServedUrl(value, settings_.localScheme) : value}});
  }
  json fulfil = {{"requestId", request_id}, {"responseCode", response.status}, {"responseHeaders", headers},
                 {"body", Base64(response.body)}};
  if (!response.statusText.empty()) fulfil["responsePhrase"] = response.statusText;
  if (link_) link_->Send("Fetch.fulfillRequest", fulfil, session, {});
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

// -------------------------------------------------------------------- view

bool ChromiumView::Send(std::string_view method, const json& params, cdp::ReplyHandler on_reply) {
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
  return engine_ ? cdp::ToPageUrl(url, engine_->scheme()) : url;
}

void ChromiumView::Begin() {
  auto self = shared_from_this();
  engine_->Send("Target.createTarget", {{"url", "about:blank"}}, {}, [self](const Reply& r) {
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

void ChromiumView::ApplyMetrics(bool restart_screencast) {
  if (!alive() || !events_) return;
  const Rect rect = events_->GetViewRect();
  const ScreenInfo screen = events_->GetScreenInfo();
  view_rect_ = rect;
  view_rect_.width = std::max(1, rect.width);
  view_rect_.height = std::max(1, rect.height);
  scale_ = screen.deviceScaleFactor > 0 ? screen.deviceScaleFactor : 1.0;
  // Chromium sizes its device pixels by rounding up.
  // (Held to the largest view: frames are allocated at this size.)
  pixel_width_ = std::clamp(static_cast<int>(std::ceil(std::min<double>(view_rect_.width * scale_, kMaxViewSide) - 1e-4)),
                            1, kMaxViewSide);
  pixel_height_ = std::clamp(static_cast<int>(std::ceil(std::min<double>(view_rect_.height * scale_, kMaxViewSide) - 1e-4)),
                             1, kMaxViewSide);
  if (still_out_) {
    metrics_held_ = true;
    restart_held_ = restart_held_ || restart_screencast;
    return;
  }
  SendMetrics(restart_screencast);
}

void ChromiumView::SendMetrics(bool restart_screencast) {
  if (!alive()) return;
  const int css_width = std::max(1, static_cast<int>(std::lround(view_rect_.width / zoom_)));
  const int css_height = std::max(1, static_cast<int>(std::lround(view_rect_.height / zoom_)));
  Send("Emulation.setDeviceMetricsOverride",
       {{"width", css_width}, {"height", css_height}, {"deviceScaleFactor", scale_ * zoom_},
        {"mobile", false}, {"screenWidth", css_width}, {"screenHeight", css_height}});
  if (restart_screencast && !hidden_) {
    Send("Page.stopScreencast", json::object());
    StartScreencast();
    // The screencast waits for the page to change; the new size is shown at
    // once, and once more shortly after: the first still can be taken before
    // the page is laid out anew, and come after the screencast's new frame.
    TakeStill(0);
    auto self = shared_from_this();
    ui_->PostDelayedTask([self] { self->TakeStill(0); }, std::chrono::milliseconds(250));
  }
}

void ChromiumView::StartScreencast(int attempt) {
  if (hidden_ || !alive()) return;
  const int every = settings_.frameRate >= 45 ? 1 : std::max(1, 60 / std::max(1, settings_.frameRate));
  json params = transparent() ? json{{"format", "png"}, {"everyNthFrame", every}}
                              : json{{"format", "jpeg"}, {"quality", 90}, {"everyNthFrame", every}};
  auto self = shared_from_this();
  Send("Page.startScreencast", params, [self, attempt](const Reply& r) {
    // Refused while a new document commits: asked again shortly.
    if (!r.ok && attempt < 20 && self->alive())
      self->ui_->PostDelayedTask([self, attempt] { self->StartScreencast(attempt + 1); },
                                 std::chrono::milliseconds(100));
  });
}

void ChromiumView::WasHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (hidden) {
    Send("Page.stopScreencast", json::object());
  } else {
    StartScreencast();
    TakeStill(0);
  }
}

void ChromiumView::OnFrame(const json& params) {
  // Acknowledge at once so that Chromium sends the next frame while this one is drawn.
  Send("Page.screencastFrameAck", {{"sessionId", params.value("sessionId", 0)}});
  const auto* data = params.contains("data") && params["data"].is_string() ? &params["data"].get_ref<const std::string&>() : nullptr;
  if (!data || !cdp::DecodeBase64(*data, jpeg_)) return;
  auto image = transparent() ? cdp::DecodePng(jpeg_) : cdp::DecodeJpeg(jpeg_);
  if (!image) return;
  ++frames_;
  const bool exact = image->width == pixel_width_ && image->height == pixel_height_;
  Paint(*image, exact);
  if (!exact) {
    // Screencast frames at a scale other than 1 come in CSS pixels: the frame
    // is drawn scaled at once, and an exact still follows once the page rests.
    auto self = shared_from_this();
    const auto frame = frames_;
    engine_->PostDelayed([self, frame] { self->TakeStill(frame); }, std::chrono::milliseconds(120));
  }
}

// A still of the page in device pixels. For a frame number, only while no
// newer frame came; 0 takes one in any case.
void ChromiumView::TakeStill(std::uint64_t frame, int attempt) {
  if (!alive() || (frame != 0 && frame != frames_)) return;
  if (still_out_ || input_out_ > 0 || !held_input_.empty()) {  // (metrics are held only while a still is out)
    still_next_ = frame == 0 || still_next_ == std::uint64_t{0} ? 0 : frame;
    if (!still_out_ && input_out_ > 0 && std::exchange(input_watched_, input_period_) != input_period_) {
      // Input that is never answered holds no still for ever.
      ui_->PostDelayedTask([weak = weak_from_this(), period = input_period_] {
        auto view = weak.lock();
        if (view && view->input_out_ > 0 && view->input_period_ == period) view->ForgetInputOut();
      }, kStillLimit);
    }
    return;
  }
  auto self = shared_from_this();
  json still = transparent() ? json{{"format", "png"}, {"optimizeForSpeed", true}}
                             : json{{"format", "jpeg"}, {"quality", 95}, {"optimizeForSpeed", true}};
  const std::uint64_t serial = ++stills_;
  still_out_ = Send("Page.captureScreenshot", still,
       [self, frame, attempt, serial](const Reply& r) {
         const bool given_up = serial != self->stills_;  // (a still of a document that went)
         self->StillBack(serial);
         if (given_up) return;
         if (!r.ok && frame == 0 && attempt < 10 && self->alive()) {  // refused while a document commits
           self->ui_->PostDelayedTask([self, attempt] { self->TakeStill(0, attempt + 1); },
                                      std::chrono::milliseconds(100));
           return;
         }
         if (!r.ok || !self->alive() || (frame != 0 && frame != self->frames_)) return;
         std::vector<std::uint8_t> bytes;
         if (!cdp::DecodeBase64(r.result->value("data", std::string()), bytes)) return;
         auto image = self->transparent() ? cdp::DecodePng(bytes) : cdp::DecodeJpeg(bytes);
         if (!image) return;
         if (frame == 0) ++self->frames_;  // a newer still than any frame's pending one
         self->Paint(*image, image->width == self->pixel_width_ && image->height == self->pixel_height_);
       });
  if (still_out_)
    ui_->PostDelayedTask([weak = weak_from_this(), serial] {
      if (auto view = weak.lock()) view->StillBack(serial);
    }, kStillLimit);
}

// Still `serial` is back (or lost): the metrics and stills held for it go out.
void ChromiumView::StillBack(std::uint64_t serial) {
  if (serial != stills_ || !still_out_) return;
  still_out_ = false;
  if (std::exchange(metrics_held_, false)) SendMetrics(std::exchange(restart_held_, false));
  if (still_out_) {
    still_next_.reset();  // the still of the new metrics shows all that was asked for
    return;
  }
  Settle();
}

void ChromiumView::Settle() {
  settling_ = true;
  auto done = [weak = weak_from_this(), round = ++settles_] {
    auto view = weak.lock();
    if (!view || !view->settling_ || round != view->settles_) return;
    view->settling_ = false;
    view->ReleaseHeldInput();
  };
  // In the engine's own world, whose functions no page can replace.
  if (engine_context_id_ == 0 ||
      !Send("Runtime.evaluate",
            {{"expression", "new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)))"},
             {"contextId", engine_context_id_}, {"awaitPromise", true}, {"silent", true}},
            [done](const Reply&) { done(); }))
    return done();
  ui_->PostDelayedTask(done, kSettleLimit);
}

void ChromiumView::SendInput(std::string_view method, json params) {
  if (!alive()) return;
  if (still_out_ || settling_ || !held_input_.empty()) {
    held_input_.emplace_back(std::string(method), std::move(params));
    return;
  }
  DispatchInput(std::string(method), params);
}

void ChromiumView::DispatchInput(const std::string& method, const json& params) {
  if (input_out_ == 0) ++input_period_;
  const auto period = input_period_;
  auto self = shared_from_this();
  if (Send(method, params, [self, period, method](const Reply& r) { self->InputAnswered(period, method, r); }))
    ++input_out_;
}

void ChromiumView::InputAnswered(std::uint64_t period, const std::string& method, const Reply& reply) {
  // What Chromium refuses is told, once per reason while it goes on refusing.
  if (reply.ok) {
    input_refused_.clear();
  } else if (!reply.link_ended && alive() && events_ && reply.error != input_refused_) {
    input_refused_ = reply.error;
    events_->OnEngineNotice("warning", "Chromium refused an input event (" + method + "): " + reply.error);
  }
  if (period != input_period_ || input_out_ == 0) return;
  if (--input_out_ == 0 && !still_out_ && still_next_) TakeStill(*std::exchange(still_next_, std::nullopt));
}

void ChromiumView::ReleaseHeldInput() {
  if (still_out_ || settling_) return;
  auto held = std::exchange(held_input_, {});
  for (auto& [method, params] : held) {
    if (!alive()) return;
    DispatchInput(method, params);
  }
  // A still asked for meanwhile follows the input's answers.
  if (!still_out_ && still_next_) TakeStill(*std::exchange(still_next_, std::nullopt));
}

void ChromiumView::ForgetInputOut() {
  input_out_ = 0;
  ++input_period_;
  if (!still_out_ && still_next_) TakeStill(*std::exchange(still_next_, std::nullopt));
}

void ChromiumView::Paint(const cdp::BgraImage& image, bool exact) {
  if (!alive()) return;
  const std::vector<Rect> dirty = {Rect{0, 0, pixel_width_, pixel_height_}};
  if (exact) {
    events_->OnPaint(PaintElement::kView, dirty, image.pixels.data(), image.width, image.height);
    return;
  }
  cdp::ScaleBgra(image, pixel_width_, pixel_height_, scaled_);
  events_->OnPaint(PaintElement::kView, dirty, scaled_.data(), pixel_width_, pixel_height_);
}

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
  // A literal, in whatever the page's world is: any answer will do.
  Send("Runtime.evaluate", {{"expression", "0"}, {"silent", true}}, [self, probe](const Reply&) {
    if (self->probing_ && probe == self->probes_) self->Responded();
  });
  ui_->PostDelayedTask(
      [self, probe] {
        if (self->probing_ && probe == self->probes_ && self->alive()) self->EndHungPage();
      },
      kHungLimit);
}

void ChromiumView::Responded() {
  probing_ = false;
  ++probes_;
  auto actions = std::move(after_probe_);
  after_probe_.clear();
  for (auto& action : actions)
    if (alive()) action();
}

void ChromiumView::EndHungPage() {
  ended_hung_ = true;
  events_->OnEngineNotice("warning", "The page answered nothing for " + std::to_string(kHungLimit.count() / 1000) +
                                         " s (its script does not yield): its renderer was ended");
  // Crashed on the renderer's IO thread, which a busy script does not hold.
  Send("Page.crash", json::object());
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
  if (!alive()) return;
  auto self = shared_from_this();
  if (error_page_pending_) return WhenSettled([self, url] { self->LoadUrl(url); });
  WhenResponsive([self, url] { self->Navigate(url); });
}

void ChromiumView::Navigate(const std::string& url) {
  if (!alive()) return;
  auto self = shared_from_this();
  if (error_page_pending_) return WhenSettled([self, url] { self->LoadUrl(url); });
  const auto served = cdp::ToServedUrl(url, engine_->scheme());
  navigated_ = true;
  ++navigation_requests_;
  Send("Page.navigate", {{"url", served}}, [self, url](const Reply& r) {
    if (!self->alive() || r.link_ended) return;  // the engine's end is told apart
    if (!r.ok) {
      // Refused before any navigation (not a URL Chromium takes): the
      // document stays as it was, and no error page follows.
      self->events_->OnLoadError(NetErrorCode("net::ERR_INVALID_URL"), "net::ERR_INVALID_URL", url);
      return;
    }
    const std::string error = r.result->value("errorText", std::string());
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
    WhenResponsive([this, entry] {
      ++navigation_requests_;
      Send("Page.navigateToHistoryEntry", {{"entryId", entry}});
    });
  });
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
      done(EvaluateOutcome{EvaluateOutcome::Kind::kNoScriptContext, {}});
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
  evaluations_[key] = std::move(done);
  // Each evaluation holds its value (and an exception's objects) in a group
  // of its own until it is answered.
  const std::string group = "qrl-evaluate-" + std::to_string(key);
  auto finish = [self, key, group](EvaluateOutcome outcome) {
    auto it = self->evaluations_.find(key);
    if (it == self->evaluations_.end()) return;
    auto callback = std::move(it->second);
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
        auto callback = std::move(view->evaluations_[key]);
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
  for (auto& [key, callback] : pending) callback(EvaluateOutcome{kind, message});
}

void ChromiumView::SendMouseMoveEvent(const MouseEvent& event, bool mouseLeave) {
  const int buttons = CdpButtons(event.modifiers);
  const char* button = (buttons & 1) ? "left" : (buttons & 2) ? "right" : (buttons & 4) ? "middle" : "none";
  // The protocol has no leave event: the pointer moves off the page instead.
  SendInput("Input.dispatchMouseEvent", {{"type", "mouseMoved"},
                                    {"x", mouseLeave ? -1.0 : event.x / zoom_},
                                    {"y", mouseLeave ? -1.0 : event.y / zoom_},
                                    {"modifiers", CdpModifiers(event.modifiers)},
                                    {"buttons", buttons},
                                    {"button", button}});
}

void ChromiumView::SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouseUp,
                                       std::int32_t clickCount) {
  const char* name = button == MouseButton::kMiddle ? "middle" : button == MouseButton::kRight ? "right" : "left";
  int buttons = CdpButtons(event.modifiers);
  if (mouseUp) buttons &= ~(button == MouseButton::kMiddle ? 4 : button == MouseButton::kRight ? 2 : 1);
  SendInput("Input.dispatchMouseEvent", {{"type", mouseUp ? "mouseReleased" : "mousePressed"},
                                    {"x", event.x / zoom_},
                                    {"y", event.y / zoom_},
                                    {"modifiers", CdpModifiers(event.modifiers)},
                                    {"button", name},
                                    {"buttons", buttons},
                                    {"clickCount", clickCount}});
}

void ChromiumView::SendMouseWheelEvent(const MouseEvent& event, std::int32_t deltaX, std::int32_t deltaY) {
  // 120 units a notch, a notch being three steps of 100/3 pixels; the
  // protocol's deltas are pixels, positive towards the page's end.
  SendInput("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                    {"x", event.x / zoom_},
                                    {"y", event.y / zoom_},
                                    {"modifiers", CdpModifiers(event.modifiers)},
                                    {"deltaX", -deltaX * 100.0 / 120.0},
                                    {"deltaY", -deltaY * 100.0 / 120.0}});
}

void ChromiumView::SendKeyEvent(const KeyEvent& event) {
  json key = {{"modifiers", CdpModifiers(event.modifiers)}, {"windowsVirtualKeyCode", event.windowsKeyCode},
              {"nativeVirtualKeyCode", event.windowsKeyCode}, {"isSystemKey", event.isSystemKey}};
  if (!event.domCode.empty()) key["code"] = event.domCode;
  if (event.modifiers & event_flags::kIsRepeat) key["autoRepeat"] = true;
  if (event.modifiers & event_flags::kIsKeyPad) key["isKeypad"] = true, key["location"] = 3;
  else if (event.modifiers & event_flags::kIsLeft) key["location"] = 1;
  else if (event.modifiers & event_flags::kIsRight) key["location"] = 2;
  switch (event.type) {
    case KeyEventType::kChar: {
      const auto text = event.character == 13 ? std::string("\r") : Utf8(event.character);
      key["type"] = "char";
      key["text"] = text;
      key["unmodifiedText"] = event.unmodifiedCharacter ? Utf8(event.unmodifiedCharacter) : text;
      key["key"] = event.character == 13 ? "Enter" : text;
      break;
    }
    case KeyEventType::kKeyUp:
      key["type"] = "keyUp";
      key["key"] = KeyName(event.domCode, event.modifiers & event_flags::kShiftDown);
      break;
    default:
      key["type"] = "rawKeyDown";
      key["key"] = KeyName(event.domCode, event.modifiers & event_flags::kShiftDown);
      break;
  }
  SendInput("Input.dispatchKeyEvent", std::move(key));
}

void ChromiumView::ExecuteEditCommand(EditCommand command) {
  static const char* names[] = {"undo", "redo", "cut", "copy", "paste", "delete", "selectAll"};
  const auto* name = names[static_cast<int>(command)];
  SendInput("Input.dispatchKeyEvent", {{"type", "rawKeyDown"}, {"commands", json::array({name})}});
  SendInput("Input.dispatchKeyEvent", {{"type", "keyUp"}});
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
  const auto held = std::make_tuple(std::exchange(after_probe_, {}), std::exchange(after_reattach_, {}),
                                    std::exchange(waiting_, {}), std::exchange(after_history_, {}));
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
  if (method == "Target.detachedFromTarget" && renewed_.contains(params.value("sessionId", std::string()))) return;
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
    // A renderer the watch ended: the views whose page it held are told why.
    if (!ended_hung_ && engine_)
      if (auto why = engine_->WatchEnded(); why && events_) {
        events_->OnEngineNotice("warning", *why);
        ended_hung_ = true;
      }
    const auto status = std::exchange(ended_hung_, false) ? TerminationStatus::kKilled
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
    auto unit = [&](std::size_t i) { return static_cast<std::int32_t>(std::lround(int_at(i) * zoom_)); };
    events_->OnImeCompositionRangeChanged({Rect{unit(0), unit(1), unit(2), unit(3)}});
  }
}

void ChromiumView::OnEvent(const std::string& method, const json& params) {
  if (finished_ || !events_) return;
  const bool main = params.value("frameId", std::string()) == target_;
  if (method == "Page.screencastFrame") {
    OnFrame(params);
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
    engine_->MapFrame(params.value("frameId", std::string()), share_);
  } else if (method == "Page.frameRequestedNavigation") {
    // The page went to an address of the local folder scheme itself, which
    // Chromium cannot load: it goes to the served address instead.
    const auto url = params.value("url", std::string());
    const auto served = cdp::ToServedUrl(url, engine_->scheme());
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

}  // namespace

std::unique_ptr<Engine> MakeChromiumEngine(const ChromiumEngineOptions& options) {
  return std::make_unique<ChromiumEngine>(options);
}

}  // namespace qrl
