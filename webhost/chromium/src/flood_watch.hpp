#pragma once
// Watches Chromium's browser process and its renderers from outside (the
// system's process table), so that one page that floods the browser with
// work ends alone and the other views and the host go on.

#include "page_doors.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qrl::cdp {

// The browser process is stalled once a probe of it has gone unanswered for
// kStallLimit of the time the host had read all it wrote while it ran at
// least kBrowserBusyShare of one core over the last kWatchWindow, or for
// kStallLimit outright while it ran kBrowserJammedShare (the host may be
// slow to read a large message, but then the browser is not that busy);
// the renderer that did the most work from a window before the stall on (at
// least kBusyShare of a core over a window) is ended. At most kWatchHistory
// of a stall is looked back on. While a value the game asked for is on its
// way (Chromium serialises an evaluation's answer on the browser's main
// thread, a 64 MiB one for most of a second on a quiet machine), the
// browser's silence is taken as that work up to kMoveStallLimit, for at
// most kMoveGrace of stall past kStallLimit within any kMoveGraceWindow: a
// game that always has an evaluation out (as one that polls a page does)
// leaves a page that floods the browser no more than that. A stall through
// which a renderer goes on running kBusyShare of a core has no grace: a
// value's renderer has handed the value over to the browser by then, a
// page that floods the browser goes on. A page's message that comes in
// pieces has the same grace, from the same budget, also while a renderer
// goes on working: its renderer makes the pieces as the browser carries
// them. While a heavy screencast frame is on its way (a large view whose
// page paints all the time: Chromium reads, encodes and writes the frame,
// 85 MB as text for a transparent 4096x4096 one of noise, as its renderer
// goes on painting), the silence is taken as the frame's up to
// kMoveStallLimit, outside the budget: the page only paints, and the frame
// ends its stall. A stall that began while such a frame was on its way
// keeps that grace once the frame's token has gone (a frame may be due
// for longer than its view holds the token on a loaded machine).
inline constexpr auto kStallLimit = std::chrono::milliseconds(1000);
inline constexpr auto kMoveStallLimit = std::chrono::milliseconds(10000);
inline constexpr auto kMoveGrace = std::chrono::milliseconds(10000);
inline constexpr auto kMoveGraceWindow = std::chrono::milliseconds(60000);
inline constexpr double kBusyShare = 0.3;
inline constexpr double kBrowserBusyShare = 0.5;
inline constexpr double kBrowserJammedShare = 0.9;
inline constexpr auto kWatchWindow = std::chrono::milliseconds(1000);
inline constexpr auto kWatchHistory = std::chrono::milliseconds(10000);
// Past this much memory the browser process is over its bound whatever it answers.
inline constexpr std::uint64_t kBrowserMemoryLimit = std::uint64_t{2} << 30;
// After a renderer is ended, the browser is given this long to catch up
// before another one is.
inline constexpr auto kEndGrace = std::chrono::milliseconds(3000);

struct ProcessTimes {
  pid_t pid = 0;
  std::uint64_t cpu_ticks = 0;  // user and system time, in clock ticks
  std::uint64_t memory = 0;     // resident bytes
  std::uint64_t shared = 0;     // of them, pages of files and shared memory (which other processes map too)
};

// A page whose probe has gone unanswered for kGpuHungLimit while Chromium's
// GPU process ran kGpuBusyShare of a core and the page's own renderer less
// than kBusyShare (it waits for the GPU: WebGL draws in the GPU process,
// and a slow shader holds every view's frames up meanwhile) is ended,
// sooner than one that only does not yield (kHungLimit). A page that
// paints a lot answers its probes between frames; one whose own script
// spins runs its renderer. Every page that waits for the GPU looks the same
// from outside (the GPU process tells no client of the draw it runs), so
// the game's own pages are never ended for it, and of the other pages
// that wait, the one that has waited longest is ended first, one at a
// time, each end given kEndGrace to free the GPU for those that only wait.
// Its end ends the GPU process too (WatchVerdict::gpu).
inline constexpr auto kGpuHungLimit = std::chrono::milliseconds(4000);
inline constexpr double kGpuBusyShare = 0.8;

// What the watch knows of a view's page: the renderers of its frames (as its
// last trace told them, its main frame's first), how many of its frames run
// in a renderer other than their parent's, how long its probe has gone
// unanswered, and whether it is one of the game's own (of the local scheme
// or of a site the game's own commands loaded).
struct ViewShare {
  std::uint64_t view = 0;
  std::vector<pid_t> renderers;
  std::size_t remote_frames = 0;
  std::chrono::milliseconds unanswered{0};
  bool own = false;
};

struct WatchSample {
  std::chrono::steady_clock::time_point at;
  // How long the probe out has gone unanswered while the host had read all
  // that came (0: none out), and how long outright.
  std::chrono::milliseconds browser_silent{0};
  std::chrono::milliseconds browser_unanswered{0};
  std::uint64_t browser_memory = 0;             // resident bytes
  std::uint64_t browser_ticks = 0;
  std::vector<ProcessTimes> renderers;
  bool moving = false;    // a value the game asked for is on its way from a page
  bool carrying = false;  // a page's message is coming in pieces
  bool framing = false;   // a heavy screencast frame is on its way
  ProcessTimes gpu{};     // Chromium's GPU process (pid 0: none)
  std::vector<ViewShare> views{};
  // The renderers that hold GPU contexts, the one whose contexts hold the
  // most first, as Chromium's last memory dump told them.
  std::vector<pid_t> gpu_clients{};
};

struct WatchVerdict {
  pid_t renderer = 0;  // the renderer to end
  std::string why;     // said to the views whose page it held
  bool out_of_memory = false;  // the renderer itself (or its view) grew past its bound
  // A view's page ended as a whole: the renderers of its frames that no
  // other view uses, ended with its main frame's (`renderer`).
  std::uint64_t view = 0;
  std::vector<pid_t> others{};
  // Chromium's GPU process, ended with a page that holds it (the draw it runs
  // for the page goes on after the page's renderer has ended, and every
  // view's frames wait for it; Chromium starts a new one): 0, none.
  pid_t gpu = 0;
};

// Decides from the samples, in order, which renderer to end: the busiest
// one once the browser is stalled or over its memory bound, and any one
// past kRendererMemoryLimit (page_doors.hpp) whatever the browser does
// (once, and without the wait of kEndGrace); and which view's page to end
// as a whole: one whose renderers hold more than kViewMemoryLimit together
// (each renderer's own pages: those of files and shared memory are counted
// by every process that maps them), one with more than kViewFrameLimit
// frames in renderers of their own, and one that waits for a busy GPU
// process without answering (kGpuHungLimit). A renderer several views use
// counts for each of them; ending a page ends the renderers only it uses
// and its main frame's. Past kGpuMemoryLimit the GPU process holds too
// much for its clients (Chromium counts no texture to a client, but frees
// a client's when its renderer ends): the renderers that hold GPU contexts
// are ended, the likeliest first, one at a time, until it is back under.
class FloodWatch {
public:
  explicit FloodWatch(long ticks_per_second) : ticks_per_second_(ticks_per_second) {}
  std::optional<WatchVerdict> Observe(WatchSample sample);
  // The GPU process, if it ran kBusyShare of a core or more over the last
  // kGpuHungLimit of samples (0: not, or not known yet): less than
  // kGpuBusyShare on a loaded machine, where it still runs a page's draws
  // for seconds after the page's renderer has ended.
  pid_t busy_gpu() const { return busy_gpu_; }
  // While it is, the renderers that ran less than kBusyShare of a core over
  // that time (a renderer that started meanwhile counts from its start).
  const std::vector<pid_t>& gpu_waiters() const { return gpu_waiters_; }

private:
  long ticks_per_second_;
  pid_t busy_gpu_ = 0;
  std::vector<pid_t> gpu_waiters_;
  std::deque<WatchSample> window_;
  std::optional<std::chrono::steady_clock::time_point> ended_at_;
  // Renderers ended for their memory within kEndGrace (they may still be
  // listed, their memory not yet given back, while they end).
  std::deque<std::pair<pid_t, std::chrono::steady_clock::time_point>> memory_ended_;
  // Views whose page was ended within kEndGrace (their renderers may still be listed).
  std::deque<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> views_ended_;
  // When a page was last ended for the GPU.
  std::optional<std::chrono::steady_clock::time_point> gpu_hung_ended_at_;
  std::optional<WatchVerdict> JudgeViews(const WatchSample& last);
  std::optional<WatchVerdict> JudgeGpu(const WatchSample& last);
  // GPU clients ended (one at a time, each given kEndGrace to free what it held).
  std::vector<pid_t> gpu_ended_;
  std::optional<std::chrono::steady_clock::time_point> gpu_ended_at_;
  // The stretches of stall past kStallLimit that were taken as a value's
  // work, within the last kMoveGraceWindow: (when each ended, how long).
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::duration>> graced_;
};

// The browser process's sample as the process table tells it: its memory,
// its CPU time and each renderer of its process group with its CPU time and
// memory (Chromium's helpers say their role on their command line).
WatchSample SampleProcesses(pid_t browser, std::chrono::steady_clock::time_point at,
                            std::chrono::milliseconds browser_silent, std::chrono::milliseconds browser_unanswered,
                            const std::string& proc_root = "/proc");

}  // namespace qrl::cdp
