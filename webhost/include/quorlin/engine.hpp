#pragma once

// The browser engine as the host sees it: a small abstract interface that
// the host's own layers (game link, controller, views, surfaces, input,
// local folder scheme, page bridge) are written against. One implementation
// drives a Chromium child process; tests use a fake.
//
// Threads. The host runs one event loop, its UI thread (`UiTaskRunner`).
// Every `View` operation and `Engine::CreateView` is called on it, and every
// `ViewEvents` / `EngineEvents` callback must be delivered on it (an engine
// posts them through the runner it was started with). The one exception is
// `EngineSettings::localRequests`, which the engine may call on any thread
// (the handler locks what it shares).
//
// URLs crossing this interface are in the page's own form: a page of the
// local folder scheme is "app://<host>/<path>". An engine that serves that
// scheme under another address translates both ways, so the host never sees
// the other form.
//
// Texts are UTF-8. Coordinates are in view units (device-independent
// pixels) unless a comment says pixels.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qrl {

struct HostOptions;

// ---------------------------------------------------------------- threads

class UiTaskRunner {
 public:
  virtual ~UiTaskRunner() = default;
  // Thread-safe. Runs the task later on the UI thread, in posting order.
  // Tasks still queued when the loop has ended are destroyed unrun.
  virtual void PostTask(std::function<void()> task) = 0;
  virtual void PostDelayedTask(std::function<void()> task, std::chrono::milliseconds delay) = 0;
  virtual bool OnUiThread() const = 0;
};

// ------------------------------------------------------------- basic values

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ScreenInfo {
  float deviceScaleFactor = 1.0f;
  std::int32_t depth = 24;
  std::int32_t depthPerComponent = 8;
  Rect rect;           // view units
  Rect availableRect;  // view units
};

// Event flags of input events, as bits. The values follow the common
// browser-engine layout so they can be handed on unchanged.
namespace event_flags {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kShiftDown = 1u << 1;          // 0x2
inline constexpr std::uint32_t kControlDown = 1u << 2;        // 0x4
inline constexpr std::uint32_t kAltDown = 1u << 3;            // 0x8
inline constexpr std::uint32_t kLeftMouseButton = 1u << 4;    // 0x10
inline constexpr std::uint32_t kMiddleMouseButton = 1u << 5;  // 0x20
inline constexpr std::uint32_t kRightMouseButton = 1u << 6;   // 0x40
inline constexpr std::uint32_t kCommandDown = 1u << 7;        // 0x80
inline constexpr std::uint32_t kIsKeyPad = 1u << 9;           // 0x200
inline constexpr std::uint32_t kIsLeft = 1u << 10;            // 0x400
inline constexpr std::uint32_t kIsRight = 1u << 11;           // 0x800
inline constexpr std::uint32_t kIsRepeat = 1u << 13;          // 0x2000
}  // namespace event_flags

// The largest view, in pixels on each side. The host holds every view
// within it, and an engine never allocates for a larger frame.
inline constexpr std::int32_t kMaxViewSide = 8192;
// The largest view side in CSS pixels (its pixels divided by its scale):
// Chromium paints no larger page, and one of 32768 ends its GPU process.
inline constexpr std::int32_t kMaxCssSide = 16383;

struct MouseEvent {
  std::int32_t x = 0;  // view units
  std::int32_t y = 0;
  std::uint32_t modifiers = 0;  // event_flags
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

enum class MouseButton { kLeft = 0, kMiddle = 1, kRight = 2 };

enum class KeyEventType { kRawKeyDown = 0, kKeyDown = 1, kKeyUp = 2, kChar = 3 };

struct KeyEvent {
  KeyEventType type = KeyEventType::kRawKeyDown;
  std::uint32_t modifiers = 0;      // event_flags
  std::int32_t windowsKeyCode = 0;  // Windows virtual-key code (a UTF-16 unit for kChar)
  std::int32_t nativeKeyCode = 0;   // Windows scan code, E0-prefixed keys carry 0xE0 in the second byte
  bool isSystemKey = false;
  char16_t character = 0;
  char16_t unmodifiedCharacter = 0;
  bool focusOnEditableField = false;
  // The DOM code ("KeyA", "Enter") the event was made from, empty when
  // none; for engines that name keys by code rather than by key code.
  std::string domCode;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class EditCommand { kUndo, kRedo, kCut, kCopy, kPaste, kDelete, kSelectAll };

enum class PaintElement { kView, kPopup };

// Cursor kinds, numbered as the host's cursor table reads them.
enum class CursorType : std::int32_t {
  kPointer = 0, kCross = 1, kHand = 2, kIBeam = 3, kWait = 4, kHelp = 5,
  kEastResize = 6, kNorthResize = 7, kNorthEastResize = 8, kNorthWestResize = 9,
  kSouthResize = 10, kSouthEastResize = 11, kSouthWestResize = 12, kWestResize = 13,
  kNorthSouthResize = 14, kEastWestResize = 15, kNorthEastSouthWestResize = 16,
  kNorthWestSouthEastResize = 17, kColumnResize = 18, kRowResize = 19,
  // 20 to 28: panning kinds, all shown as the default cursor
  kMove = 29, kVerticalText = 30, kCell = 31, kContextMenu = 32, kAlias = 33,
  kProgress = 34, kNoDrop = 35, kCopy = 36, kNone = 37, kNotAllowed = 38,
  kZoomIn = 39, kZoomOut = 40, kGrab = 41, kGrabbing = 42,
  // 43 and above: custom and drag kinds, shown as the default cursor
};

// Console severities, numbered as the host's level table reads them.
enum class ConsoleSeverity : std::int32_t {
  kDefault = 0, kVerbose = 1, kInfo = 2, kWarning = 3, kError = 4, kFatal = 5,
};

enum class TerminationStatus : std::int32_t {
  kAbnormal = 0, kKilled = 1, kCrashed = 2, kOutOfMemory = 3, kLaunchFailed = 4,
  kIntegrityFailure = 5,
};

enum class JsDialogKind { kAlert, kConfirm, kPrompt };

// What a page produced that was too large to carry to the host.
enum class PageOutput {
  kBridgeCall,  // a text of the bridge's page-to-host function
  kTitle,       // the document's title
};

enum class WindowDisposition { kUnknown, kCurrentTab, kNewForegroundTab, kNewBackgroundTab, kNewPopup, kNewWindow };

// Network error codes of load errors follow Chromium's net error numbers.
inline constexpr std::int32_t kLoadErrorAborted = -3;

// The focused element of a document, as the page reports it.
struct FocusedNode {
  bool editable = false;
  bool password = false;
  bool readOnly = false;
  std::string inputMode;
  // Element bounds in pixels (view units times the scale); all 0 outside
  // the main frame.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// ------------------------------------------------------------------ views

// How an evaluation started by `View::EvaluateInPage` went: with kValue the
// engine settled the value (awaited a promise) and serialised it itself, and
// message holds its JSON text; every other kind is a failure.
struct EvaluateOutcome {
  enum class Kind {
    kValue,            // the settled value; message holds its JSON text
    kNoScriptContext,  // the main frame has no bridge
    kThrew,            // the script threw, did not compile or its promise was rejected; message holds the text
    kFailed,           // the evaluation failed without an exception
    kTooLarge,         // the value was too large to be carried to the host
    kUnserialisable,   // the value has no JSON text; message says why
    kPageGone,         // the document went away (navigated, closed, its renderer ended) before the answer
    kTimedOut,         // no answer within kEvaluationSeconds
  };
  Kind kind = Kind::kFailed;
  std::string message;
};
// Every evaluation is answered within this many seconds.
inline constexpr int kEvaluationSeconds = 60;
using EvaluateCallback = std::function<void(const EvaluateOutcome&)>;

// One web view, handed to `ViewEvents::OnAfterCreated`. Every call is made
// on the UI thread; after `ViewEvents::OnBeforeClose` every call is a no-op.
class View {
 public:
  virtual ~View() = default;

  // Starts closing; with force no before-unload handler runs. The close
  // ends with `ViewEvents::OnBeforeClose`, also when the engine is gone.
  virtual void Close(bool force) = 0;

  // The engine asks `ViewEvents::GetViewRect` again and repaints.
  virtual void WasResized() = 0;
  // The engine asks `ViewEvents::GetScreenInfo` again.
  virtual void NotifyScreenInfoChanged() = 0;
  virtual void WasHidden(bool hidden) = 0;
  virtual void SetFocus(bool focused) = 0;
  // 0.0 is the default zoom; each step of 1.0 is a factor of 1.2.
  virtual void SetZoomLevel(double level) = 0;

  // Document state, kept by the engine from its own events.
  virtual std::string MainFrameUrl() const = 0;
  virtual bool IsLoading() const = 0;
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;

  virtual void LoadUrl(const std::string& url) = 0;  // main frame
  virtual void Reload() = 0;
  virtual void StopLoad() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;

  // Runs script in the main frame; no result.
  virtual void ExecuteJavaScript(const std::string& code, const std::string& scriptUrl,
                                 std::int32_t startLine) = 0;

  // Page bridge: hands text to the bridge's dispatch function in the main
  // frame; dropped when the frame has no bridge.
  virtual void DeliverToPage(const std::string& text) = 0;
  // Page bridge: evaluates script in the main frame's bridge context (script
  // URL "quorlin://evaluate.js", line 1) and settles its value. `done` is
  // called once, on the UI thread.
  virtual void EvaluateInPage(std::int32_t requestId, const std::string& script,
                              EvaluateCallback done) = 0;

  // Input, already translated into engine events.
  virtual void SendMouseMoveEvent(const MouseEvent& event, bool mouseLeave) = 0;
  virtual void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouseUp,
                                   std::int32_t clickCount) = 0;
  // Deltas in wheel units, 120 per notch.
  virtual void SendMouseWheelEvent(const MouseEvent& event, std::int32_t deltaX,
                                   std::int32_t deltaY) = 0;
  virtual void SendKeyEvent(const KeyEvent& event) = 0;

  // IME. Selection offsets are UTF-16 units of the text. The composition is
  // underlined whole (thin, solid, colour 0); no replacement range.
  virtual void ImeSetComposition(const std::string& text, std::uint32_t selectionStart,
                                 std::uint32_t selectionEnd) = 0;
  virtual void ImeCommitText(const std::string& text) = 0;
  virtual void ImeFinishComposingText(bool keepSelection) = 0;
  virtual void ImeCancelComposition() = 0;

  // On the focused frame, or the main frame when no frame has focus.
  virtual void ExecuteEditCommand(EditCommand command) = 0;
};

// What the host tells the engine about a view it creates. Its size and
// scale the engine asks of `ViewEvents::GetViewRect` and `GetScreenInfo`
// (before its first paint and after WasResized / NotifyScreenInfoChanged).
struct ViewSettings {
  std::int32_t frameRate = 60;                // 1..240
  std::uint32_t backgroundColor = 0;          // ARGB; 0 is fully transparent
  std::string url;                            // first document, never empty
};

// The view's side: the engine calls these on the UI thread. Load, address
// and bridge events concern the main frame only; the engine drops those of
// sub-frames. The engine holds its reference until OnBeforeClose returned.
class ViewEvents {
 public:
  virtual ~ViewEvents() = default;

  // Life span.
  virtual void OnAfterCreated(std::shared_ptr<View> view) = 0;
  virtual void OnBeforeClose() = 0;

  // Size questions.
  virtual Rect GetViewRect() = 0;
  virtual ScreenInfo GetScreenInfo() = 0;

  // Painting: `bgra` holds width x height pixels, 4 bytes each in the order
  // blue, green, red, alpha, rows from the top without padding; it is valid
  // during the call only. width and height are in pixels.
  virtual void OnPaint(PaintElement element, const std::vector<Rect>& dirtyRects,
                       const void* bgra, std::int32_t width, std::int32_t height) = 0;
  // The page's popup widget (an open select list), when the engine paints
  // it apart from the view.
  virtual void OnPopupShow(bool show) = 0;
  virtual void OnPopupSize(const Rect& rect) = 0;

  // Loading (main frame).
  // A main-frame navigation to url is about to begin; it always proceeds.
  virtual void OnBeforeBrowse(const std::string& url) = 0;
  virtual void OnLoadStart(const std::string& url) = 0;
  virtual void OnLoadEnd(const std::string& url, std::int32_t httpStatus) = 0;
  virtual void OnLoadError(std::int32_t errorCode, const std::string& errorText,
                           const std::string& failedUrl) = 0;
  virtual void OnLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward) = 0;

  // Display.
  virtual void OnAddressChange(const std::string& url) = 0;
  virtual void OnTitleChange(const std::string& title) = 0;
  virtual void OnCursorChange(CursorType type) = 0;
  virtual void OnConsoleMessage(ConsoleSeverity severity, const std::string& message,
                                const std::string& source, std::int32_t line) = 0;

  // Dialogs and popups; the host never lets them block the page. File
  // choosers are cancelled and context menus never shown by the engine
  // itself.
  // `reply(accept, userInput)` answers the dialog; it may be called at once.
  virtual void OnJsDialog(JsDialogKind kind, const std::string& originUrl,
                          const std::string& message, const std::string& defaultPrompt,
                          std::function<void(bool accept, const std::string& userInput)> reply) = 0;
  virtual void OnBeforeUnloadDialog(const std::string& message, bool isReload,
                                    std::function<void(bool accept, const std::string& userInput)> reply) = 0;
  // The page asked for a new window; the engine opens none.
  virtual void OnPopupRequested(const std::string& targetUrl, WindowDisposition disposition,
                                bool userGesture) = 0;

  // A key event the page did not consume. The host names the key by
  // `domCode` when it is set (a code of its key table), else by
  // `nativeKeyCode`.
  virtual void OnUnhandledKeyEvent(const KeyEvent& event) = 0;
  // Character bounds of the open composition, view units.
  virtual void OnImeCompositionRangeChanged(const std::vector<Rect>& characterBounds) = 0;
  virtual void OnFocusedNodeChanged(const FocusedNode& node) = 0;

  virtual void OnRenderProcessTerminated(TerminationStatus status) = 0;
  // Something the engine did or could not do for the view that the game
  // should hear of ("warning" or "error" and an English message).
  virtual void OnEngineNotice(const std::string& level, const std::string& message) = 0;

  // Page bridge. OnBridgeReady: the main frame's new document has its
  // bridge (once per document). OnBridgeCall: the bridge called its
  // page-to-host function with this text (see `EngineSettings`).
  virtual void OnBridgeReady(const std::string& url) = 0;
  virtual void OnBridgeCall(const std::string& payload) = 0;
  // The page produced a text of `bytes` bytes (UTF-8), over
  // `EngineSettings::bridgeCallLimit`: it was not carried. `head` is its
  // beginning (a bridge call's first characters; empty for a title).
  virtual void OnPageOutputTooLarge(PageOutput what, const std::string& head, std::size_t bytes) = 0;
};

// ------------------------------------------------------------ local scheme

// A request of the local folder scheme, in its app:// form.
struct LocalRequest {
  std::string url;  // "app://<host>/<path>[?query]", path still percent-encoded
  std::string method;
};

struct LocalResponse {
  std::int32_t status = 200;
  std::string statusText;
  std::string mimeType;
  std::string charset;  // empty: none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is this file's content instead, read by the engine
  // in pieces as it sends it (`bodySize` bytes).
  std::filesystem::path bodyFile;
  std::uint64_t bodySize = 0;
};

using LocalRequestHandler = std::function<LocalResponse(const LocalRequest&)>;

// ------------------------------------------------------------------ engine

struct EngineSettings {
  std::string logFile;        // the engine's own log
  std::string rootCachePath;  // profile folder; one running engine per folder
  std::string cachePath;      // as passed, empty when not
  std::int32_t remoteDebuggingPort = 0;  // 0: off
  // Command-line switches for the engine, in order; an empty value means a
  // switch without value. Switches the engine does not know are passed on
  // where it has them and dropped otherwise.
  std::vector<std::pair<std::string, std::string>> switches;
  // The scheme served by `localRequests` ("app"); standard, secure,
  // CORS- and fetch-enabled.
  std::string localScheme = "app";
  LocalRequestHandler localRequests;
  // Page bridge. `bridgeScript` is the text of one function expression
  // taking the page-to-host function; the engine evaluates it in the main
  // world of every new main-frame document (script URL
  // "quorlin://bridge.js", line 1) before the page's own scripts, calls it
  // with a function that, called with one string, reaches
  // `ViewEvents::OnBridgeCall`, and keeps the members `dispatch` and
  // `settle` of the object it returns. The engine installs that function
  // under `bridgeBindingName` when the engine can only offer a global; the
  // script takes it and deletes the global.
  std::string bridgeScript;
  std::string bridgeBindingName = "quorlinNativeSend";
  // The largest text (UTF-8 bytes) the page side carries to the host; a
  // longer one is reported with `ViewEvents::OnPageOutputTooLarge`.
  std::size_t bridgeCallLimit = std::size_t{64} << 20;
  // Names resolve to nothing, so pages reach loopback addresses only (for
  // tests; a game's pages come from anywhere).
  bool loopbackOnly = false;
};

// Engine-wide events, on the UI thread.
class EngineEvents {
 public:
  virtual ~EngineEvents() = default;
  // Another host was started with this profile folder; the engine ignored it.
  virtual void OnSecondHostIgnored() = 0;
  // The engine as a whole is gone (its process ended); no view will paint
  // again. Views still end with OnBeforeClose when closed.
  virtual void OnEngineLost(const std::string& reason) = 0;
};

struct EngineStart {
  enum class Result { kStarted, kProfileInUse, kFailed };
  Result result = Result::kFailed;
  std::int32_t exitCode = 0;  // for kFailed: the engine's exit code, may be 0
  std::string message;        // for kFailed: what went wrong, English
  std::string version;        // for kStarted: the engine's version text, for the game's hello
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Called once on the UI thread before its loop runs. Blocks until the
  // engine is ready or failed. `ui` and `events` outlive the engine's Stop.
  virtual EngineStart Start(const EngineSettings& settings, UiTaskRunner& ui,
                            EngineEvents& events) = 0;

  // Asks for a new view; its first document is settings.url. Answers
  // whether the engine accepted; the view then arrives through
  // events->OnAfterCreated (or, when it cannot be made after all, the
  // engine calls OnBeforeClose without OnAfterCreated).
  virtual bool CreateView(const ViewSettings& settings, std::shared_ptr<ViewEvents> events) = 0;

  // After the UI loop has ended: closes what is left and ends the engine.
  virtual void Stop() = 0;
};

// The program's one engine. Its definition lives in the engine's own
// library; a build without one gives an engine whose Start fails with a
// clear message.
std::unique_ptr<Engine> MakeEngine(const HostOptions& options);

}  // namespace qrl
