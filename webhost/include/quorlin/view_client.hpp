#pragma once

// One web view of the game: its settings and state, the engine's events
// for it turned into events for the game, and the game's commands for it.
// Everything runs on the UI thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorlin/engine.hpp"
#include "quorlin/json.hpp"
#include "quorlin/navigation.hpp"
#include "quorlin/surface.hpp"

namespace qrl {

class HostController;

struct ViewParams {
  std::int32_t width = 1280;
  std::int32_t height = 720;
  double scale = 1.0;
  bool transparent = true;
  std::uint32_t backgroundColor = 0xFFFFFFFFu;
  std::int32_t frameRate = 60;
  std::string url;
};

double ClampScale(double scale);
// A requested width or height held to 1..kMaxViewSide pixels.
std::int32_t ClampViewSide(std::int32_t pixels);
// Why a view of this size (held to kMaxViewSide) and scale (held by
// ClampScale) cannot be painted: a side past kMaxCssSide CSS pixels. Empty
// when it can.
std::string CssSizeRefusal(std::int32_t width, std::int32_t height, double scale);
// The CSS keyword of a cursor kind; "default" for the rest.
std::string_view CursorName(CursorType type);
std::string_view ConsoleLevel(ConsoleSeverity severity);
std::string_view TerminationReason(TerminationStatus status);

class ViewClient final : public ViewEvents, public std::enable_shared_from_this<ViewClient> {
 public:
  ViewClient(std::int32_t viewId, const ViewParams& params, HostController* controller, UiTaskRunner& ui);
  ~ViewClient() override;

  bool CreateViewBrowser(Engine& engine);
  void HandleViewCommand(const std::string& type, const Json& command);
  void CloseView();
  // The controller has stopped: nothing is sent or called back any more.
  void DetachController() { controller_ = nullptr; }

  std::int32_t ViewId() const { return viewId_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  double Scale() const { return scale_; }
  bool Closing() const { return closing_; }
  // Closed, or closing with nothing left to take commands.
  bool Gone() const { return closing_ && !browser_; }
  bool Composing() const { return composing_; }
  const NavigationTracker& Navigation() const { return nav_; }
  const SurfaceFile* Surface() const { return surface_.get(); }

  // ViewEvents
  void OnAfterCreated(std::shared_ptr<View> view) override;
  void OnBeforeClose() override;
  Rect GetViewRect() override;
  ScreenInfo GetScreenInfo() override;
  void OnPaint(PaintElement element, const std::vector<Rect>& dirtyRects, const void* bgra, std::int32_t width,
               std::int32_t height) override;
  void OnPopupShow(bool show) override;
  void OnPopupSize(const Rect& rect) override;
  void OnBeforeBrowse(const std::string& url) override;
  void OnLoadStart(const std::string& url) override;
  void OnLoadEnd(const std::string& url, std::int32_t httpStatus) override;
  void OnLoadError(std::int32_t errorCode, const std::string& errorText, const std::string& failedUrl) override;
  void OnLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward) override;
  void OnAddressChange(const std::string& url) override;
  void OnTitleChange(const std::string& title) override;
  void OnCursorChange(CursorType type) override;
  void OnConsoleMessage(ConsoleSeverity severity, const std::string& message, const std::string& source,
                        std::int32_t line) override;
  void OnJsDialog(JsDialogKind kind, const std::string& originUrl, const std::string& message,
                  const std::string& defaultPrompt,
                  std::function<void(bool, const std::string&)> reply) override;
  void OnBeforeUnloadDialog(const std::string& message, bool isReload,
                            std::function<void(bool, const std::string&)> reply) override;
  void OnPopupRequested(const std::string& targetUrl, WindowDisposition disposition, bool userGesture) override;
  void OnUnhandledKeyEvent(const KeyEvent& event) override;
  void OnImeCompositionRangeChanged(const std::vector<Rect>& characterBounds) override;
  void OnFocusedNodeChanged(const FocusedNode& node) override;
  void OnRenderProcessTerminated(TerminationStatus status) override;
  void OnEngineNotice(const std::string& level, const std::string& message) override;
  void OnBridgeReady(const std::string& url) override;
  void OnBridgeCall(const std::string& payload) override;
  void OnPageOutputTooLarge(PageOutput what, const std::string& head, std::size_t bytes) override;

 private:
  void SendViewEvent(Json event);
  void SendDocumentEvent(Json event);
  void SendViewLog(std::string_view level, std::string_view message);
  void WarnSizeClamped(std::string_view command, std::int32_t width, std::int32_t height);

  void DispatchViewCommand(const std::string& type, const Json& command);
  bool LoadDocument(const std::string& type, const Json& command);
  void Evaluate(View& host, const Json& command);
  // The id of an evaluation, now out; none when it was refused for an id
  // its answer could not carry unchanged.
  std::optional<std::int32_t> TakeEvaluation(const Json& command);
  // Queued evaluations whose view closes before they can run are answered as failed.
  void FailQueuedEvaluations();
  void AnswerEvaluation(std::int32_t requestId, bool ok, const std::string& text);
  void Resize(const Json& command);
  MouseEvent MakeMouseEvent(const Json& command) const;

  void ReportDocumentKept();
  void KeepDocumentWhenIdle(bool compareByUrl);
  void ResendIfDropped();

  bool EnsureSurface();
  void WriteFrame(const std::uint8_t* frame);
  void CaptureViewPixels();

  void OnMouseButtonCommand(const Json& command, bool up);
  void OnMouseWheelCommand(const Json& command);
  void OnKeyCommand(const Json& command, bool up);
  void OnCharCommand(const Json& command);
  void OnImeSetComposition(const Json& command);
  void OnEditCommand(const std::string& text);
  void SendTextInputState(const FocusedNode& node);

  std::int32_t viewId_;
  std::int32_t width_;
  std::int32_t height_;
  double scale_;
  bool transparent_;
  std::uint32_t backgroundColor_;
  std::int32_t frameRate_;
  std::string startUrl_;
  HostController* controller_;
  UiTaskRunner& ui_;
  std::shared_ptr<View> browser_;
  std::vector<std::pair<std::string, Json>> queuedCommands_;
  bool closing_ = false;
  NavigationTracker nav_;
  std::unique_ptr<SurfaceFile> surface_;
  std::int32_t surfaceCount_ = 0;
  std::int32_t failedWidth_ = 0;
  std::int32_t failedHeight_ = 0;
  std::vector<std::uint8_t> viewPixels_;
  std::int32_t paintedWidth_ = 0;
  std::int32_t paintedHeight_ = 0;
  bool popupVisible_ = false;
  Rect popupRect_;
  std::vector<std::uint8_t> popupPixels_;
  std::int32_t popupWidth_ = 0;
  std::int32_t popupHeight_ = 0;
  bool composing_ = false;
  std::set<std::string> pressedCodes_;
  std::array<bool, 3> buttonsDown_{};  // left, middle, right
  std::multiset<std::int32_t> evaluating_;  // request ids of the evaluations not answered yet
};

}  // namespace qrl
