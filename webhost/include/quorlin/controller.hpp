#pragma once

// The host controller: owns the game link and the views, takes the game's
// commands on the UI thread and runs the orderly shutdown.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "quorlin/engine.hpp"
#include "quorlin/host_options.hpp"
#include "quorlin/json.hpp"
#include "quorlin/link.hpp"

namespace qrl {

class LocalHostTable;
class ViewClient;

inline constexpr std::int32_t kHelloProtocolVersion = 2;
inline constexpr std::chrono::milliseconds kShutdownLimit{3000};
// The most views open at a time; a createView past it is refused.
inline constexpr std::size_t kMaxViews = 32;

class HostController : public std::enable_shared_from_this<HostController> {
 public:
  // `quit` ends the UI loop; it is called at most once.
  HostController(HostOptions options, Engine& engine, UiTaskRunner& ui, LocalHostTable& localHosts,
                 std::function<void()> quit, std::string engineVersion);
  virtual ~HostController();

  // Connects, says hello, starts the reader and the parent watchdog; false
  // when the game cannot be reached.
  bool Start();
  void DispatchCommand(const std::string& text);
  void SendLog(std::string_view level, std::string_view message);
  void BeginShutdown();
  // After the UI loop has ended.
  void Stop();

  // For the views.
  virtual void SendEvent(const Json& event);
  virtual void OnViewClosed(std::int32_t viewId);
  virtual std::string SurfacePath(std::int32_t viewId, std::int32_t n) const;

  // The engine as a whole has gone.
  void OnEngineLost(const std::string& reason);

  bool ShuttingDown() const { return shuttingDown_; }
  bool QuitRequested() const { return quitRequested_; }
  std::shared_ptr<ViewClient> FindView(std::int32_t viewId) const;
  std::size_t ViewCount() const { return views_.size(); }

 private:
  void CreateView(const Json& command);
  void RefuseForUnknownView(const std::string& type, const Json& command);
  void RequestQuit();
  // One "log" warning per view whose page events the link dropped.
  void ReportDroppedEvents();

  HostOptions options_;
  Engine& engine_;
  UiTaskRunner& ui_;
  LocalHostTable& localHosts_;
  std::function<void()> quit_;
  std::string engineVersion_;
  GameLink link_;
  ParentWatch parentWatch_;
  std::map<std::int32_t, std::shared_ptr<ViewClient>> views_;
  bool shuttingDown_ = false;
  bool quitRequested_ = false;
  struct DroppedEvents {
    std::map<std::string, std::size_t> counts;  // by event type
    std::int32_t navigation = 0;                // of the last one dropped
  };
  std::map<std::int32_t, DroppedEvents> droppedEvents_;  // by view id (0: none)
  static constexpr std::chrono::seconds kDropReportEvery{1};
  std::chrono::steady_clock::time_point lastDropReport_{};
  bool dropReportPending_ = false;
};

// The dropped-event replacement for events over the size limit.
Json OversizedEventReplacement(const Json& event, std::size_t jsonBytes);

}  // namespace qrl
