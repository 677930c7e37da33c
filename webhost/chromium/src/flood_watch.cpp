#include "flood_watch.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qrl::cdp {
namespace {

std::string Percent(double share) { return std::to_string(static_cast<int>(share * 100 + 0.5)) + "%"; }

std::string Seconds(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

// The fields of /proc/PID/stat after the command name (which may hold spaces and parentheses).
std::vector<std::string> StatFields(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The resident bytes /proc/PID/statm tells (its 2nd field) and those of
// them shared (its 3rd), 0 for a process that has gone.
std::pair<std::uint64_t, std::uint64_t> ResidentBytes(const std::filesystem::path& path) {
  std::ifstream statm(path);
  std::uint64_t size = 0, resident = 0, shared = 0;
  if (!(statm >> size >> resident >> shared)) return {0, 0};
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return {resident * page, shared * page};
}

std::string MiB(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::uint64_t Ticks(const std::vector<std::string>& fields) {
  // utime and stime are the 14th and 15th fields of the whole line.
  if (fields.size() < 13) return 0;
  return std::stoull(fields[11]) + std::stoull(fields[12]);
}

}  // namespace

std::optional<WatchVerdict> FloodWatch::Observe(WatchSample sample) {
  const auto now = sample.at;
  window_.push_back(std::move(sample));
  const auto& last = window_.back();
  // A stalled browser's renderers are measured from a window before it
  // stalled on: the page that floods it is often held up itself once it
  // has (its renderer waits for the browser), so its work shows before.
  const auto since = now - std::min(std::max(last.browser_silent, last.browser_unanswered), kWatchHistory) - kWatchWindow;
  // Keep the newest sample at or before `since` (or kGpuHungLimit back, for
  // JudgeViews, when that is earlier), and all after it.
  const auto kept = std::min(since, now - kGpuHungLimit);
  while (window_.size() > 2 && window_[1].at <= kept) window_.pop_front();
  {
    // The GPU process's share from the oldest sample kept (kGpuHungLimit back or more).
    const auto& old = window_.front();
    const double seconds = std::chrono::duration<double>(now - old.at).count();
    const bool busy = now - old.at >= kGpuHungLimit && old.gpu.pid == last.gpu.pid && last.gpu.cpu_ticks > old.gpu.cpu_ticks &&
                      static_cast<double>(last.gpu.cpu_ticks - old.gpu.cpu_ticks) / static_cast<double>(ticks_per_second_) /
                              seconds >= kBusyShare;
    busy_gpu_ = busy ? last.gpu.pid : 0;
    // The renderers that ran less than kBusyShare meanwhile (they may only wait for it).
    gpu_waiters_.clear();
    for (const auto& renderer : busy ? last.renderers : std::vector<ProcessTimes>{}) {
      std::uint64_t before = renderer.cpu_ticks;
      for (const auto& r : old.renderers)
        if (r.pid == renderer.pid) before = r.cpu_ticks;
      if (static_cast<double>(renderer.cpu_ticks - std::min(before, renderer.cpu_ticks)) /
              static_cast<double>(ticks_per_second_) / seconds < kBusyShare)
        gpu_waiters_.push_back(renderer.pid);
    }
  }
  // The stall's window: from the newest sample at or before `since` on.
  std::size_t from = 0;
  while (from + 2 < window_.size() && window_[from + 1].at <= since) ++from;
  // The most any renderer ran, as a share of a core, from `from` to now.
  auto renderers_share = [&](const WatchSample& from) {
    const double seconds = std::chrono::duration<double>(now - from.at).count();
    double most = 0;
    for (const auto& renderer : last.renderers) {
      std::uint64_t before = 0;
      for (const auto& old : from.renderers)
        if (old.pid == renderer.pid) before = old.cpu_ticks;
      if (seconds > 0 && renderer.cpu_ticks > before)
        most = std::max(most, static_cast<double>(renderer.cpu_ticks - before) / static_cast<double>(ticks_per_second_) /
                                  seconds);
    }
    return most;
  };
  // A renderer over its own memory bound is ended whatever else goes on.
  while (!memory_ended_.empty() && now - memory_ended_.front().second >= kEndGrace) memory_ended_.pop_front();
  for (const auto& renderer : last.renderers) {
    if (renderer.memory <= kRendererMemoryLimit ||
        std::any_of(memory_ended_.begin(), memory_ended_.end(), [&](const auto& e) { return e.first == renderer.pid; }))
      continue;
    memory_ended_.emplace_back(renderer.pid, now);
    return WatchVerdict{renderer.pid,
                        "This page's renderer grew past its bound of " + std::to_string(kRendererMemoryLimit >> 20) +
                            " MiB (" + std::to_string(renderer.memory >> 20) + " MiB): the renderer was ended",
                        true};
  }
  if (auto verdict = JudgeViews(last)) return verdict;
  if (auto verdict = JudgeGpu(last)) return verdict;
  if (ended_at_ && now - *ended_at_ < kEndGrace) return std::nullopt;
  // A value or a message on its way has the browser's silence past
  // kStallLimit taken as its work while the grace of the last
  // kMoveGraceWindow lasts.
  while (!graced_.empty() && now - graced_.front().first > kMoveGraceWindow) graced_.pop_front();
  std::chrono::steady_clock::duration graced{0};
  for (const auto& stretch : graced_) graced += stretch.second;
  const bool stalled_outright = last.browser_silent >= kStallLimit || last.browser_unanswered >= kStallLimit;
  // A page's renderer that goes on working while the browser is stalled
  // floods it; a value's renderer has handed the value over by then.
  const auto stall = std::max(last.browser_silent, last.browser_unanswered);
  // The stall's first sample (the last one holds it).
  std::size_t start = window_.size() - 1;
  for (std::size_t i = 0; i < window_.size(); ++i)
    if (now - window_[i].at <= stall) {
      start = i;
      break;
    }
  const bool worked_through = renderers_share(window_[start]) >= kBusyShare;
  // A heavy frame that was on its way as the browser fell silent (from the
  // sample before the stall's first on) keeps the stall graced after its
  // token has gone: the view lets a frame's token go a while after its ack,
  // and on a loaded machine the frame can take longer.
  const bool framing =
      last.framing || (stall > std::chrono::milliseconds(0) &&
                       std::any_of(window_.begin() + static_cast<std::ptrdiff_t>(start > 0 ? start - 1 : 0),
                                   window_.end(), [](const WatchSample& s) { return s.framing; }));
  const bool budgeted = graced < kMoveGrace && ((last.moving && !worked_through) || last.carrying);
  if (budgeted && !framing && stalled_outright && window_.size() >= 2)
    graced_.emplace_back(now, now - window_[window_.size() - 2].at);
  const bool graceful = budgeted || framing;
  const auto limit = graceful ? kMoveStallLimit : kStallLimit;
  const bool stalled = last.browser_silent >= limit || last.browser_unanswered >= limit;
  const bool heavy = last.browser_memory > kBrowserMemoryLimit;
  if (!stalled && !heavy) return std::nullopt;
  const auto& first = window_[from];
  auto seconds_between = [](const WatchSample& a, const WatchSample& b) {
    return std::chrono::duration<double>(b.at - a.at).count();
  };
  const double span = seconds_between(first, last);
  if (span < 0.5 * std::chrono::duration<double>(kWatchWindow).count()) return std::nullopt;
  auto share = [&](std::uint64_t from, std::uint64_t to, double seconds) {
    return to > from ? static_cast<double>(to - from) / static_cast<double>(ticks_per_second_) / seconds : 0.0;
  };
  // The renderer that did the most work over the span, and its share of a
  // core over the window in which it did it (at most the span).
  const ProcessTimes* busiest = nullptr;
  std::uint64_t busiest_ticks = 0;
  for (const auto& renderer : last.renderers) {
    // A renderer that started within the span counts all its time.
    std::uint64_t before = 0;
    for (const auto& old : first.renderers)
      if (old.pid == renderer.pid) before = old.cpu_ticks;
    const auto used = renderer.cpu_ticks > before ? renderer.cpu_ticks - before : 0;
    if (!busiest || used > busiest_ticks) {
      busiest = &renderer;
      busiest_ticks = used;
    }
  }
  if (!busiest) return std::nullopt;
  const double window = std::min(span, std::chrono::duration<double>(kWatchWindow).count());
  const double busiest_share = share(0, busiest_ticks, window);
  // The browser's own share over the last window.
  const WatchSample* recent = &first;
  for (const auto& s : window_)
    if (now - s.at >= kWatchWindow) recent = &s;
  const double browser_share = share(recent->browser_ticks, last.browser_ticks, seconds_between(*recent, last));
  std::string why;
  if (heavy) {
    why = "Chromium's browser process grew past its bound of " + std::to_string(kBrowserMemoryLimit >> 20) +
          " MiB (" + std::to_string(last.browser_memory >> 20) + " MiB) while this page's renderer was the busiest (" +
          Percent(busiest_share) + " of a core): the renderer was ended";
  } else {
    // A browser that is slow only because the machine is busy is not working for a page.
    const bool jammed = (last.browser_silent >= limit && browser_share >= kBrowserBusyShare) ||
                        (last.browser_unanswered >= limit && browser_share >= kBrowserJammedShare);
    if (!jammed || busiest_share < kBusyShare) return std::nullopt;
    why = "Chromium's browser process answered nothing for " +
          Seconds(std::max(last.browser_silent, last.browser_unanswered)) + " while it was busy (" +
          Percent(browser_share) + " of a core) and this page's renderer the busiest (" + Percent(busiest_share) +
          " of a core before): the page floods the browser with work, and its renderer was ended";
  }
  ended_at_ = now;
  return WatchVerdict{busiest->pid, std::move(why)};
}

std::optional<WatchVerdict> FloodWatch::JudgeViews(const WatchSample& last) {
  const auto now = last.at;
  while (!views_ended_.empty() && now - views_ended_.front().second >= kEndGrace) views_ended_.pop_front();
  auto renderer = [&](pid_t pid) -> const ProcessTimes* {
    for (const auto& r : last.renderers)
      if (r.pid == pid) return &r;
    return nullptr;
  };
  // The sample at or just before `at` (the oldest one kept when none is).
  auto sample_at = [&](std::chrono::steady_clock::time_point at) -> const WatchSample& {
    const WatchSample* found = &window_.front();
    for (const auto& s : window_)
      if (s.at <= at) found = &s;
    return *found;
  };
  auto share = [&](std::uint64_t from, std::uint64_t to, const WatchSample& since) {
    const double seconds = std::chrono::duration<double>(now - since.at).count();
    return seconds > 0 && to > from ? static_cast<double>(to - from) / static_cast<double>(ticks_per_second_) / seconds
                                    : 0.0;
  };
  // Ends the view's page as a whole: its main frame's renderer, and those of
  // its frames no other view uses.
  auto end_page = [&](const ViewShare& view, std::string why, bool out_of_memory) {
    WatchVerdict verdict{view.renderers.front(), std::move(why), out_of_memory, view.view, {}};
    for (std::size_t i = 1; i < view.renderers.size(); ++i) {
      const auto pid = view.renderers[i];
      const bool shared = std::any_of(last.views.begin(), last.views.end(), [&](const ViewShare& other) {
        return other.view != view.view && std::find(other.renderers.begin(), other.renderers.end(), pid) != other.renderers.end();
      });
      if (!shared && pid != verdict.renderer) verdict.others.push_back(pid);
    }
    views_ended_.emplace_back(view.view, now);
    return verdict;
  };
  // Of the pages that wait for a busy GPU process, the one that has waited longest.
  const ViewShare* waiting = nullptr;
  double waiting_gpu = 0;
  for (const auto& view : last.views) {
    if (view.renderers.empty() || !renderer(view.renderers.front()) ||
        std::any_of(views_ended_.begin(), views_ended_.end(), [&](const auto& e) { return e.first == view.view; }))
      continue;
    std::uint64_t held = 0;
    for (const auto pid : view.renderers)
      if (const auto* r = renderer(pid)) held += r->memory > r->shared ? r->memory - r->shared : 0;
    if (held > kViewMemoryLimit)
      return end_page(view,
                      "This page's renderers (" + std::to_string(view.renderers.size()) +
                          ", for its frames) grew past their bound of " + MiB(kViewMemoryLimit) + " together (" +
                          MiB(held) + "): the renderer was ended",
                      true);
    if (view.remote_frames > kViewFrameLimit)
      return end_page(view,
                      "This page has " + std::to_string(view.remote_frames) +
                          " frames in renderers of their own, past its bound of " + std::to_string(kViewFrameLimit) +
                          ": the renderer was ended",
                      false);
    if (view.own || view.unanswered < kGpuHungLimit || last.gpu.pid == 0) continue;
    // Over the last kGpuHungLimit: the GPU process busy, the page's own renderer not.
    const auto& since = sample_at(now - kGpuHungLimit);
    if (now - since.at < kGpuHungLimit || since.gpu.pid != last.gpu.pid) continue;
    const double gpu = share(since.gpu.cpu_ticks, last.gpu.cpu_ticks, since);
    std::uint64_t before = 0;
    for (const auto& r : since.renderers)
      if (r.pid == view.renderers.front()) before = r.cpu_ticks;
    const double own = share(before, renderer(view.renderers.front())->cpu_ticks, since);
    if (gpu < kGpuBusyShare || own >= kBusyShare) continue;
    if (!waiting || view.unanswered > waiting->unanswered) {
      waiting = &view;
      waiting_gpu = gpu;
    }
  }
  if (!waiting || (gpu_hung_ended_at_ && now - *gpu_hung_ended_at_ < kEndGrace)) return std::nullopt;
  gpu_hung_ended_at_ = now;
  auto verdict = end_page(*waiting,
                          "The page answered nothing for " + Seconds(waiting->unanswered) +
                              " while Chromium's GPU process drew for it (" + Percent(waiting_gpu) +
                              " of a core; its script does not yield): its renderer was ended",
                          false);
  verdict.gpu = last.gpu.pid;
  return verdict;
}

std::optional<WatchVerdict> FloodWatch::JudgeGpu(const WatchSample& last) {
  if (last.gpu.memory <= kGpuMemoryLimit) {
    gpu_ended_.clear();
    return std::nullopt;
  }
  if (gpu_ended_at_ && last.at - *gpu_ended_at_ < kEndGrace) return std::nullopt;
  for (const auto pid : last.gpu_clients) {
    if (std::find(gpu_ended_.begin(), gpu_ended_.end(), pid) != gpu_ended_.end() ||
        std::none_of(last.renderers.begin(), last.renderers.end(), [&](const ProcessTimes& r) { return r.pid == pid; }))
      continue;
    gpu_ended_.push_back(pid);
    gpu_ended_at_ = last.at;
    return WatchVerdict{pid,
                        "Chromium's GPU process grew past its bound of " + MiB(kGpuMemoryLimit) + " (" +
                            MiB(last.gpu.memory) + ") with this page's GPU contexts the largest: the renderer was ended",
                        true};
  }
  return std::nullopt;
}

WatchSample SampleProcesses(pid_t browser, std::chrono::steady_clock::time_point at,
                            std::chrono::milliseconds browser_silent, std::chrono::milliseconds browser_unanswered,
                            const std::string& proc_root) {
  WatchSample sample;
  sample.at = at;
  sample.browser_silent = browser_silent;
  sample.browser_unanswered = browser_unanswered;
  const auto root = std::filesystem::path(proc_root);
  try {
    sample.browser_ticks = Ticks(StatFields((root / std::to_string(browser) / "stat").string()));
    sample.browser_memory = ResidentBytes(root / std::to_string(browser) / "statm").first;
  } catch (const std::exception&) {
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    try {
      const auto fields = StatFields((entry.path() / "stat").string());
      // The process group is the 5th field of the line; the browser leads its own.
      if (fields.size() < 13 || fields[0] == "Z" || std::stol(fields[2]) != browser) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (pid == browser) continue;
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      const bool gpu = args.find("--type=gpu-process") != std::string::npos;
      if (!gpu && args.find("--type=renderer") == std::string::npos) continue;
      const auto [resident, shared] = ResidentBytes(entry.path() / "statm");
      (gpu ? sample.gpu : sample.renderers.emplace_back()) = {pid, Ticks(fields), resident, shared};
    } catch (const std::exception&) {
      // A process that ended while it was read.
    }
  }
  return sample;
}

}  // namespace qrl::cdp
