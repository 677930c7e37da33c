/*
 * Connects the game's link to the views, on the UI thread. Frames from the game are posted there
 * and go through DispatchCommand, which acts on them or hands them to a view. Events return
 * through SendEvent, which replaces oversized ones and puts those a page can send in floods into a
 * lane that may drop them; drops are counted per view and reported later. Shutdown closes the
 * views, waits a limited time for them, and calls the quit function once. Start needs a controller
 * owned by a shared_ptr, as its callbacks hold it weakly.
 */
#include "quorlin/controller.hpp"

#include <cmath>
#include <malloc.h>

#include "quorlin/bridge.hpp"
#include "quorlin/local_scheme.hpp"
#include "quorlin/view_client.hpp"

namespace qrl {

HostController::HostController(HostOptions options, Engine& engine, UiTaskRunner& ui, LocalHostTable& localHosts,
                               std::function<void()> quit, std::string engineVersion)
    : options_(std::move(options)),
      engine_(engine),
      ui_(ui),
      localHosts_(localHosts),
      quit_(std::move(quit)),
      engineVersion_(std::move(engineVersion)) {}

HostController::~HostController() { Stop(); }

bool HostController::Start() {
  // The link's threads and the watchdog only post. They hold the controller
  // weakly and the task takes it on the UI thread, so the controller is
  // never released on any of those threads.
  std::weak_ptr<HostController> weak = weak_from_this();
  UiTaskRunner* ui = &ui_;
  auto room = [ui, weak] {
    ui->PostTask([weak] {
      if (auto self = weak.lock()) self->ReportDroppedEvents();
    });
  };
  if (!link_.Connect(options_.port, room)) return false;
  Json hello = MakeEvent("hello");
  hello["token"] = options_.token;
  hello["protocolVersion"] = kHelloProtocolVersion;
  hello["cefVersion"] = engineVersion_;
  // Sent before the reader starts, so the game gets the token and protocol version ahead of the
  // answer to any command.
  SendEvent(hello);

  link_.StartReader(
      [ui, weak](std::string text) {
        ui->PostTask([weak, text = std::move(text)] {
          if (auto self = weak.lock()) self->DispatchCommand(text);
        });
      },
      [ui, weak](ReadEnd) {
        // The reason for the end is ignored: once reading stops no further command can arrive, so
        // the host shuts down in either case.
        ui->PostTask([weak] {
          if (auto self = weak.lock()) self->BeginShutdown();
        });
      },
      // A command over the bound is refused; the link stays.
      [ui, weak](std::uint32_t bytes) {
        ui->PostTask([weak, bytes] {
          if (auto self = weak.lock())
            self->SendLog("warning", "Ignored a command of " + std::to_string(bytes) + " bytes, over the " +
                                         std::to_string(kMaxFramePayload >> 20) + " MiB message limit");
        });
      });
  if (options_.parentPid > 0)
    parentWatch_.Start(options_.parentPid, [ui, weak] {
      ui->PostTask([weak] {
        if (auto self = weak.lock()) self->BeginShutdown();
      });
    });
  return true;
}

namespace {

// What a page sends of itself in any number waits in the link's bulk lane
// (dropped past its bound); of the states among it only the newest of each
// view waits. Everything else, evaluation results among it, goes in order
// ahead of them.
enum class EventWeight { kInOrder, kDroppable, kState };

// A type not listed here, even an empty one, goes in order, so a new event type cannot be dropped
// unless it is added to a list.
EventWeight WeightOf(std::string_view type) {
  if (type == "message" || type == "console" || type == "newWindowRequested") return EventWeight::kDroppable;
  if (type == "titleChanged" || type == "cursorChanged" || type == "textInputState" || type == "imeCompositionBounds")
    return EventWeight::kState;
  return EventWeight::kInOrder;
}

}  // namespace

void HostController::SendEvent(const Json& event) {
  std::string text = ToJson(event);
  // The weight below still goes by the original type: an oversized page message becomes a log
  // line, yet it waits in the bulk lane and can be dropped there.
  if (text.size() > kMaxFramePayload) text = ToJson(OversizedEventReplacement(event, text.size()));
  const std::string type = FieldString(event, "type");
  const EventWeight weight = WeightOf(type);
  if (weight == EventWeight::kInOrder) {
    link_.SendFrame(std::move(text));
    return;
  }
  const std::int32_t viewId = FieldInt(event, "viewId", 0);
  // The key joins type and view, such as "titleChanged 3", so a newer title of view 3 replaces
  // only a waiting title of that view. An empty key is for events that must each be kept.
  std::string mergeKey = weight == EventWeight::kState ? type + " " + std::to_string(viewId) : std::string();
  if (link_.SendFrame(std::move(text), FrameLane::kBulk, std::move(mergeKey)) == SendResult::kDropped) {
    auto& dropped = droppedEvents_[viewId];
    dropped.counts[type] += 1;
    dropped.navigation = FieldInt(event, "navigation", 0);
  }
}

void HostController::ReportDroppedEvents() {
  // At most one report a second while a flood goes on.
  const auto now = std::chrono::steady_clock::now();
  // A report that comes too early is put off, not lost: 300 ms after the last one, a task is set
  // for 700 ms later, and calls until then find the flag set. During shutdown the limit does not
  // apply.
  if (!shuttingDown_ && now - lastDropReport_ < kDropReportEvery) {
    if (!dropReportPending_) {
      dropReportPending_ = true;
      auto self = shared_from_this();
      ui_.PostDelayedTask(
          [self] {
            // Cleared before the call, so that the call can set a new delay if it comes too early,
            // which cutting the delay to whole milliseconds makes possible.
            self->dropReportPending_ = false;
            self->ReportDroppedEvents();
          },
          std::chrono::duration_cast<std::chrono::milliseconds>(kDropReportEvery - (now - lastDropReport_)));
    }
    return;
  }
  // Returns before lastDropReport_ is set, so a call with nothing to tell does not delay the next
  // real report.
  if (droppedEvents_.empty()) return;
  lastDropReport_ = now;
  auto dropped = std::move(droppedEvents_);
  // A moved-from map holds unspecified contents; clearing it makes sure that counting starts again
  // from nothing.
  droppedEvents_.clear();
  for (const auto& [viewId, drops] : dropped) {
    std::size_t total = 0;
    std::string kinds;
    for (const auto& [type, count] : drops.counts) {
      total += count;
      kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + type;
    }
    // Drops without a viewId were counted under 0, so their report names neither a view nor a
    // navigation.
    Json event = viewId >= 1 ? MakeEvent("log", viewId) : MakeEvent("log");
    if (viewId >= 1) event["navigation"] = drops.navigation;
    event["level"] = "warning";
    event["message"] = "Dropped " + std::to_string(total) + " page events (" + kinds + ") while more than " +
                       std::to_string(GameLink::kBulkBound >> 20) + " MiB of them waited for the game to read";
    link_.SendFrame(ToJson(event));
  }
  // What the backlog took goes back to the system.
  ::malloc_trim(0);
}

// An evaluation still needs its answer, so its replacement keeps viewId, navigation and requestId
// and reports failure. Other types become a log warning with the type and size.
Json OversizedEventReplacement(const Json& event, std::size_t jsonBytes) {
  std::string type = FieldString(event, "type");
  if (type == "evaluateResult") {
    Json replacement = MakeEvent("evaluateResult", FieldInt(event, "viewId", 0));
    replacement["navigation"] = FieldInt(event, "navigation", 0);
    replacement["requestId"] = FieldInt(event, "requestId", 0);
    replacement["ok"] = false;
    replacement["error"] = std::string(kResultTooLargeText);
    return replacement;
  }
  Json replacement = MakeEvent("log");
  std::int32_t viewId = FieldInt(event, "viewId", 0);
  if (viewId >= 1) {
    replacement["viewId"] = viewId;
    replacement["navigation"] = FieldInt(event, "navigation", 0);
  }
  replacement["level"] = "warning";
  replacement["message"] = "Dropped a " + type + " event of " + std::to_string(jsonBytes) +
                           " bytes, over the 64 MiB message limit";
  return replacement;
}

void HostController::SendLog(std::string_view level, std::string_view message) {
  Json event = MakeEvent("log");
  event["level"] = std::string(level);
  event["message"] = std::string(message);
  SendEvent(event);
}

void HostController::DispatchCommand(const std::string& text) {
  auto command = ParseCommand(text);
  if (!command) {
    SendLog("warning", "Ignoring malformed command");
    return;
  }
  std::string type = FieldString(*command, "type");
  if (type == "shutdown") {
    BeginShutdown();
    return;
  }
  // Once shutdown has begun, well-formed commands are dropped without an answer, so no new view
  // can join those being closed.
  if (shuttingDown_) return;
  if (type == "mapLocalHost") {
    std::string directory = FieldString(*command, "directory");
    std::string host = FieldString(*command, "host");
    localHosts_.Map(host, directory);
    return;
  }
  if (type == "createView") {
    CreateView(*command);
    return;
  }
  // A missing viewId reads as 0, which CreateView never accepts, so it ends in the refusal. A
  // closing view that still has its browser is not Gone and still gets commands.
  auto view = FindView(FieldInt(*command, "viewId", 0));
  if (!view || view->Gone()) {
    RefuseForUnknownView(type, *command);
    return;
  }
  if (type == "destroyView")
    view->CloseView();
  else
    view->HandleViewCommand(type, *command);
}

// A command for a view that does not exist (or has closed) is answered:
// an evaluation with its failure, anything else with a log warning.
void HostController::RefuseForUnknownView(const std::string& type, const Json& command) {
  const auto sent = command.find("viewId");
  const std::string name = sent == command.end() ? std::string("(none given)") : ToJson(*sent);
  if (type == "evaluateJavaScript") {
    Json event = MakeEvent("evaluateResult");
    // Echoed as it was sent rather than read with FieldInt, so the answer matches the request even
    // when the id is not a number.
    event["viewId"] = sent == command.end() ? Json(0) : *sent;
    const auto request = command.find("requestId");
    event["requestId"] = request == command.end() ? Json(0) : *request;
    event["ok"] = false;
    event["error"] = "quorlin: there is no view " + name;
    SendEvent(event);
    return;
  }
  SendLog("warning", type + " ignored: there is no view " + name);
}

void HostController::CreateView(const Json& command) {
  std::int32_t id = FieldInt(command, "viewId", 0);
  // Unlike the refusals below, this one sends no viewClosed: the id may belong to an open view,
  // and the event would wrongly report that view as closed.
  if (id < 1 || views_.contains(id)) {
    SendLog("warning", "createView needs a new positive viewId");
    return;
  }
  if (views_.size() >= kMaxViews) {
    SendLog("error", "createView for view " + std::to_string(id) + " refused: at most " +
                         std::to_string(kMaxViews) + " views are open at a time");
    SendEvent(MakeEvent("viewClosed", id));
    return;
  }
  ViewParams params;
  params.width = FieldInt(command, "width", 1280);
  params.height = FieldInt(command, "height", 720);
  params.scale = FieldDouble(command, "scale", 1.0);
  params.transparent = FieldBool(command, "transparent", true);
  double color = FieldDouble(command, "backgroundColor", 4294967295.0);
  // Converting a double outside the 64-bit range is undefined, so huge values become 0, as does
  // NaN, for which the comparison is false. The casts below keep the low 32 bits: -1 gives
  // 0xFFFFFFFF.
  std::int64_t color64 = std::fabs(color) < 9.2e18 ? static_cast<std::int64_t>(color) : 0;
  params.backgroundColor = static_cast<std::uint32_t>(static_cast<std::uint64_t>(color64));
  params.frameRate = FieldInt(command, "frameRate", 60);
  params.url = FieldString(command, "url");
  if (auto refusal = CssSizeRefusal(params.width, params.height, params.scale); !refusal.empty()) {
    SendLog("error", "createView for view " + std::to_string(id) + " refused: " + refusal);
    SendEvent(MakeEvent("viewClosed", id));
    return;
  }

  auto view = std::make_shared<ViewClient>(id, params, this, ui_);
  if (view->CreateViewBrowser(engine_)) {
    views_[id] = view;
    return;
  }
  // Cut off before it is released, so the failure is reported only here and not a second time by
  // the view.
  view->DetachController();
  SendLog("error", "Could not create the browser target for view " + std::to_string(id));
  SendEvent(MakeEvent("viewClosed", id));
}

void HostController::RequestQuit() {
  if (quitRequested_) return;
  quitRequested_ = true;
  if (quit_) quit_();
}

void HostController::BeginShutdown() {
  if (shuttingDown_) return;
  // Set before the views close, so a nested call returns at once and the tasks of OnViewClosed
  // know that the last view has to end the host.
  shuttingDown_ = true;
  // Copies: a view may call back while it closes.
  auto views = views_;
  for (auto& [id, view] : views) view->CloseView();
  if (views_.empty()) RequestQuit();
  auto self = shared_from_this();
  // Limits the wait for views that do not report their close. If the quit was already requested,
  // the late call does nothing.
  ui_.PostDelayedTask([self] { self->RequestQuit(); }, kShutdownLimit);
}

// Erasing can destroy the view, so it is left to a later task; a view that calls this from its own
// method would otherwise return into a destroyed object.
void HostController::OnViewClosed(std::int32_t viewId) {
  auto self = shared_from_this();
  ui_.PostTask([self, viewId] {
    self->views_.erase(viewId);
    if (self->shuttingDown_ && self->views_.empty()) self->RequestQuit();
  });
}

std::string HostController::SurfacePath(std::int32_t viewId, std::int32_t n) const {
  return options_.surfaceDir + "/view-" + std::to_string(viewId) + "-" + std::to_string(n) + ".frame";
}

void HostController::OnEngineLost(const std::string& reason) {
  SendLog("error", "The browser engine ended: " + reason);
  BeginShutdown();
}

std::shared_ptr<ViewClient> HostController::FindView(std::int32_t viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second;
}

void HostController::Stop() {
  parentWatch_.Stop();
  // Comes before Close because a report still needs the link.
  ReportDroppedEvents();
  link_.Close();
  // Someone else may still hold a view when the map lets go of it, so each loses its pointer to
  // the controller first.
  for (auto& [id, view] : views_) view->DetachController();
  views_.clear();
}

}  // namespace qrl
