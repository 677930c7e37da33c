/*
 * Turns timed ball movements into backswing, swing and cancel outputs with a state machine over
 * Idle, Back, Coiled, Forward and Cooldown. push runs tick up to the sample's time, adds the
 * sample to window_ and hands it to on_sample: on_sample makes the changes that motion causes,
 * tick those that passing time causes. Both measure speed from window_. Outputs queue in out_, and
 * push and poll each return at most one, so a caller polls until nothing comes back. Replacing
 * state_ destroys the old state, so pointers into it are dead afterwards.
 */
#include "rolvast/segmenter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace rolvast {

namespace {

constexpr std::uint64_t kMotionWindowUs = 8000;     // the short look that tells a reversal
constexpr std::uint64_t kReportEveryUs = 20000;     // backswing progress reports
constexpr std::uint64_t kShortestKeptUs = 100000;   // the window keeps at least this long
constexpr double kSpeedEpsilon = 0x1p-52;           // full power speed changes below this are ignored

std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::uint64_t ms_to_us(std::uint32_t ms) { return static_cast<std::uint64_t>(ms) * 1000; }

// Whole microseconds, negative (and NaN) as 0, beyond the range as the largest value.
std::uint64_t seconds_to_us(double s) {
  const double us = s * 1e6;
  if (!(us > 0)) return 0;
  // The check must come before the cast, since casting a double beyond the range is undefined.
  // 2^64 is exact as a double.
  if (us >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(us);
}

double degrees(double rad) { return rad * 180.0 / std::numbers::pi; }

double length(double x, double y) { return std::hypot(x, y); }

}  // namespace

std::string_view debug_name(CancelReason reason) {
  switch (reason) {
    case CancelReason::Timeout: return "Timeout";
    case CancelReason::CoilTimeout: return "CoilTimeout";
    case CancelReason::Short: return "Short";
    case CancelReason::Dribble: return "Dribble";
    case CancelReason::Disconnected: return "Disconnected";
  }
  return "Timeout";
}

Segmenter::Segmenter(const config::DetectorConfig& detector, double full_power_speed)
    : detector_(detector), full_power_speed_(full_power_speed) {
  compute_limits();
}

void Segmenter::set_detector_config(const config::DetectorConfig& detector) {
  detector_ = detector;
  compute_limits();
}

void Segmenter::set_full_power_speed(double full_power_speed) {
  if (std::abs(full_power_speed - full_power_speed_) <= kSpeedEpsilon) return;
  full_power_speed_ = full_power_speed;
  compute_limits();
}

// Turns thresholds given as fractions into counts and microseconds. With cpi 400 and
// full_power_speed 50, the full rate is 20000 counts/s and a full stroke is 2000 counts, so a
// v_start of 0.08 means 1600 counts/s.
void Segmenter::compute_limits() {
  const auto& th = detector_.thresholds;
  Limits l;
  l.cpi = std::max(detector_.cpi, 1.0);
  l.full_power_rate = full_power_speed_ * l.cpi;
  l.full_stroke = 0.1 * l.full_power_rate;
  l.start_speed = th.v_start * l.full_power_rate;
  l.stop_speed = th.v_stop * l.full_power_rate;
  l.swing_speed = th.v_min_swing * l.full_power_rate;
  l.back_min = th.back_min * l.full_stroke;
  l.full_cock = th.full_cock * l.full_stroke;
  l.fwd_min = th.fwd_min * l.full_stroke;
  // window_speed divides by this, so a zero setting becomes 1 ms.
  l.speed_window_us = th.speed_window_ms == 0 ? 1000 : ms_to_us(th.speed_window_ms);
  l.gap_us = ms_to_us(th.gap_ms);
  l.stop_us = ms_to_us(th.dwell_min_ms);
  l.fwd_window_us = ms_to_us(th.fwd_window_ms);
  l.settle_us = ms_to_us(th.idle_settle_ms);
  l.back_max_us = seconds_to_us(th.back_max_s);
  l.coil_wait_us = seconds_to_us(th.coil_timeout_s);
  l.cooldown_max_us = seconds_to_us(th.cooldown_max_s);
  l.pull_cone = std::cos(th.pull_cone_deg * std::numbers::pi / 180.0);
  l.report_limit = std::max<std::int64_t>(detector_.report_limit, 1);
  lim_ = l;
}

// ---------------------------------------------------------------------------
// Speeds and directions

double Segmenter::window_speed(std::uint64_t t, std::uint64_t later_than, bool only_later) const {
  // Speed is the length of the summed vector, so movement to and fro cancels out. It is divided by
  // the whole window even when samples fill only part of it: 300 counts in a 30 ms window give
  // 10000 counts/s.
  const std::uint64_t from = sat_sub(t, lim_.speed_window_us);
  Vec sum;
  for (const auto& s : window_) {
    // A sample that does not continue the one before may hold counts gathered over an unknown
    // time, so it gives no speed.
    if (!s.continuation || s.t <= from || s.t > t) continue;
    if (only_later && s.t <= later_than) continue;
    sum += Vec{s.dx, s.dy};
  }
  const double seconds = static_cast<double>(lim_.speed_window_us) / 1e6;
  return length(static_cast<double>(sum.x), static_cast<double>(sum.y)) / seconds;
}

// Projects the push onto the line opposite to the pull: a pull of (0, 300) and a push of (30,
// -110) give 110, and a push along the pull is negative. Without a pull there is no direction, and
// the result is 0.
double Segmenter::along_counts(Vec push, Vec back) const {
  const double bx = static_cast<double>(back.x);
  const double by = static_cast<double>(back.y);
  const double len = length(bx, by);
  if (!(len > 0)) return 0;
  return -(static_cast<double>(push.x) * bx + static_cast<double>(push.y) * by) / len;
}

// The window must point towards positive y, inside the cone and faster than start_speed. At a 60
// degree cone the cosine is 0.5, so (30, 40) passes with 40 >= 25 while (40, 20) fails with 20 <
// 22.4.
std::optional<Segmenter::Pull> Segmenter::pull_in_window(std::uint64_t t) const {
  const std::uint64_t from = sat_sub(t, lim_.speed_window_us);
  Vec sum;
  for (const auto& s : window_) {
    if (s.t > from && s.t <= t) sum += Vec{s.dx, s.dy};
  }
  const double sx = static_cast<double>(sum.x);
  const double sy = static_cast<double>(sum.y);
  if (!(sy > 0)) return std::nullopt;
  if (!(sy >= length(sx, sy) * lim_.pull_cone)) return std::nullopt;
  if (!(window_speed(t, 0, false) > lim_.start_speed)) return std::nullopt;
  Pull pull;
  pull.start = t;
  for (const auto& s : window_) {
    if (s.t <= from || s.t > t) continue;
    if (static_cast<double>(s.dx) * sx + static_cast<double>(s.dy) * sy < 0) continue;
    pull.disp += Vec{s.dx, s.dy};
    pull.start = std::min(pull.start, s.t);
  }
  return pull;
}

// On failure nothing changes, so callers can go on with their state. On success the swing's
// samples are rebuilt from the window, which brings in those that came before the pull was
// recognised.
bool Segmenter::try_pull(std::uint64_t t) {
  const auto pull = pull_in_window(t);
  if (!pull) return false;
  swing_samples_.clear();
  for (const auto& s : window_) {
    if (s.t >= pull->start && s.t <= t) swing_samples_.push_back(Sample{s.t, s.dx, s.dy});
  }
  BackRecord back;
  back.disp = pull->disp;
  back.start = pull->start;
  back.end = t;
  back.last_sample = t;
  back.last_report = 0;
  state_ = Back{back};
  return true;
}

// ---------------------------------------------------------------------------
// Pushes

void Segmenter::Fwd::add(std::int32_t dx, std::int32_t dy, std::int64_t report_limit) {
  const bool saturated = std::abs(static_cast<std::int64_t>(dx)) >= report_limit ||
                         std::abs(static_cast<std::int64_t>(dy)) >= report_limit;
  if (!saturated) {
    run = 0;
  } else {
    if (run == 0) run_start = disp;
    ++run;
    ++this->saturated;
    longest_run = std::max(longest_run, run);
    // Two saturated reports in a row show that the direction is clipped, so the movement before
    // the first of them is kept; later runs do not replace it.
    if (run == 2 && !presat) presat = run_start;
  }
  disp += Vec{dx, dy};
}

// Callers pass copies, as the last line here replaces the state that held them.
void Segmenter::finish(std::uint64_t t, const BackRecord& back, const Fwd& fwd) {
  const double bx = static_cast<double>(back.disp.x);
  const double by = static_cast<double>(back.disp.y);
  const double back_len = length(bx, by);

  Measurement m;
  // Both angles share one sense: a pull of (-30, 300) and a push of (30, -300) lie on one line and
  // both give 5.7 degrees.
  m.back_angle_deg = degrees(std::atan2(-bx, by));
  m.back_in = (std::isnan(back_len) ? lim_.full_cock : std::min(back_len, lim_.full_cock)) / lim_.cpi;
  m.cock = lim_.full_cock > 0 ? std::min(back_len / lim_.full_cock, 1.0) : 1.0;
  Vec dir = fwd.disp;
  // Clipped reports bend the angle. With a push of (30, -364) whose part before saturation was
  // (30, -110), this gives 15.3 degrees instead of 4.7.
  if (fwd.presat && (fwd.presat->x != 0 || fwd.presat->y != 0)) dir = *fwd.presat;
  m.fwd_angle_deg =
      degrees(std::atan2(static_cast<double>(dir.x), -static_cast<double>(dir.y)));
  m.speed_ips = fwd.peak / lim_.cpi;
  m.along_in = along_counts(fwd.disp, back.disp) / lim_.cpi;
  m.swing_ms = static_cast<double>(sat_sub(t, back.start)) / 1000.0;
  m.top_ms = static_cast<double>(sat_sub(fwd.top, back.end)) / 1000.0;
  // A lone saturated report counts as none; once two came in a row, lone ones are counted as well.
  m.saturated = fwd.longest_run >= 2 ? fwd.saturated : 0;

  out_.push_back(segment::Swing{std::move(swing_samples_), m});
  swing_samples_ = {};
  state_ = Cooldown{t, std::nullopt};
}

void Segmenter::cancel_to_idle(CancelReason reason) {
  out_.push_back(segment::Canceled{reason});
  swing_samples_.clear();
  state_ = Idle{};
}

void Segmenter::report_backswing(const BackRecord& back) {
  const double bx = static_cast<double>(back.disp.x);
  const double by = static_cast<double>(back.disp.y);
  const double len = std::min(length(bx, by), lim_.full_cock);
  out_.push_back(segment::Backswing{degrees(std::atan2(-bx, by)), len / lim_.cpi});
}

// ---------------------------------------------------------------------------
// Samples

std::optional<Output> Segmenter::push(const Sample& sample, std::uint64_t now_us) {
  std::uint64_t t = sample.t_us;
  bool continuation = false;
  // Time must not run backwards: the first sample, and one stamped no later than the last, starts
  // a fresh window, the latter at the last sample's time.
  if (last_sample_ && t > *last_sample_) {
    // Deadlines that passed before this sample are settled first, in the state they belong to.
    tick(t);
    continuation = t - *last_sample_ <= lim_.gap_us;
    if (!continuation) window_.clear();
  } else {
    if (last_sample_) t = *last_sample_;
    tick(t);
    window_.clear();
  }
  window_.push_back(WindowSample{t, sample.dx, sample.dy, continuation});
  last_sample_ = t;
  if (!std::holds_alternative<Idle>(state_) && !std::holds_alternative<Cooldown>(state_)) {
    swing_samples_.push_back(Sample{t, sample.dx, sample.dy});
  }
  on_sample(t, sample.dx, sample.dy);
  tick(std::max(t, now_us));
  return next_output();
}

void Segmenter::on_sample(std::uint64_t t, std::int32_t dx, std::int32_t dy) {
  // The motion of the last 8 ms, which tells a reversal.
  Vec m8;
  // Summing keeps one stray sample from counting as a reversal: seven samples of +3 and one of -5
  // still add up to +16.
  const std::uint64_t from8 = sat_sub(t, kMotionWindowUs);
  for (const auto& s : window_) {
    if (s.t > from8 && s.t <= t) m8 += Vec{s.dx, s.dy};
  }
  const auto against = [](Vec a, Vec b) {
    return static_cast<double>(a.x) * static_cast<double>(b.x) +
               static_cast<double>(a.y) * static_cast<double>(b.y) <
           0;
  };
  const Vec here{dx, dy};

  if (std::holds_alternative<Idle>(state_) || std::holds_alternative<Cooldown>(state_)) {
    try_pull(t);
    return;
  }

  if (auto* st = std::get_if<Back>(&state_)) {
    BackRecord& back = st->back;
    if (against(m8, back.disp)) {
      const double len = length(static_cast<double>(back.disp.x), static_cast<double>(back.disp.y));
      if (len < lim_.back_min) {
        cancel_to_idle(CancelReason::Short);
        return;
      }
      // back.disp already holds the counter-movement, so it is taken out and moved to the push:
      // (0, 295) with a counter of (0, -5) becomes a pull of (0, 300) and a push starting at (0,
      // -5).
      BackRecord net = back;
      net.disp.x -= back.counter.x;
      net.disp.y -= back.counter.y;
      net.counter = {};
      net.counter_t.reset();
      Fwd fwd;
      fwd.back_end = back.end;
      fwd.top = back.counter_t.value_or(t);
      fwd.disp = back.counter;
      fwd.add(dx, dy, lim_.report_limit);
      const double speed = push_speed(t, fwd.back_end);
      fwd.peak = speed;
      fwd.peak_t = speed > 0 ? t : fwd.top;
      if (along_counts(fwd.disp, net.disp) >= lim_.fwd_min && speed >= lim_.swing_speed) {
        state_ = Forward{net, fwd};
      } else {
        state_ = Coiled{net, fwd, false};
      }
      return;
    }
    if (against(here, back.disp)) {
      // A single sample against the pull may be jitter or the start of the push. It is held in
      // counter until the 8 ms sum turns or a sample not against the pull clears it.
      back.counter += here;
      if (!back.counter_t) back.counter_t = t;
    } else {
      back.counter = {};
      back.counter_t.reset();
      back.end = t;
    }
    back.disp += here;
    back.last_sample = t;
    if (t >= back.last_report + kReportEveryUs) {
      report_backswing(back);
      back.last_report = t;
    }
    return;
  }

  if (auto* st = std::get_if<Coiled>(&state_)) {
    st->back.last_sample = t;  // any movement at the top restarts the wait
    if (against(m8, st->back.disp)) {
      if (!st->attempt) {
        Fwd fwd;
        fwd.top = t;
        fwd.back_end = st->back.end;
        fwd.peak_t = t;
        st->attempt = fwd;
      }
      Fwd& fwd = *st->attempt;
      fwd.add(dx, dy, lim_.report_limit);
      const double speed = push_speed(t, fwd.back_end);
      if (speed > fwd.peak) {
        fwd.peak = speed;
        fwd.peak_t = t;
      }
      if (along_counts(fwd.disp, st->back.disp) >= lim_.fwd_min && fwd.peak >= lim_.swing_speed) {
        state_ = Forward{st->back, fwd};
      }
      return;
    }
    // With no attempt, or after a reported stop, a new pull has to pass the full start test and
    // then replaces the old backswing; failing that, the sample still belongs to the attempt, if
    // there is one.
    if (!st->attempt || st->reported) {
      if (try_pull(t)) return;
      if (st->attempt) st->attempt->add(dx, dy, lim_.report_limit);
      return;
    }
    // The pull resumes before the backswing was reported as stopped.
    BackRecord back = st->back;
    // The attempt was only a wobble, so its counts return to the pull.
    back.disp += st->attempt->disp;
    back.disp += here;
    back.end = t;
    back.last_sample = t;
    back.slow_since.reset();
    state_ = Back{back};
    return;
  }

  if (auto* st = std::get_if<Forward>(&state_)) {
    Fwd& fwd = st->fwd;
    fwd.add(dx, dy, lim_.report_limit);
    const double speed = push_speed(t, fwd.back_end);
    if (speed > fwd.peak) {
      fwd.peak = speed;
      fwd.peak_t = t;
    }
    if (pull_in_window(t)) {
      const Forward done = *st;
      finish(t, done.back, done.fwd);
      try_pull(t);
    }
  }
}

// ---------------------------------------------------------------------------
// Time

void Segmenter::tick(std::uint64_t now_us) {
  const std::uint64_t t = now_us;
  if (t < last_tick_) return;
  last_tick_ = t;
  const std::uint64_t keep_from = sat_sub(t, std::max(lim_.speed_window_us, kShortestKeptUs));
  while (!window_.empty() && window_.front().t < keep_from) window_.pop_front();

  if (auto* st = std::get_if<Back>(&state_)) {
    BackRecord& back = st->back;
    if (sat_sub(t, back.start) > lim_.back_max_us) {
      cancel_to_idle(CancelReason::Timeout);
      return;
    }
    // Without new samples the old ones age out of the speed window, so a resting ball slows to 0
    // here although no sample tells it.
    if (window_speed(t, 0, false) < lim_.stop_speed) {
      if (!back.slow_since) back.slow_since = t;
      if (sat_sub(t, *back.slow_since) >= lim_.stop_us) {
        const double len =
            length(static_cast<double>(back.disp.x), static_cast<double>(back.disp.y));
        if (len < lim_.back_min) {
          cancel_to_idle(CancelReason::Short);
        } else {
          report_backswing(back);
          // Marked as reported because the line above just did so; a reversal enters Coiled
          // unreported.
          state_ = Coiled{back, std::nullopt, true};
        }
      }
    } else {
      back.slow_since.reset();
    }
    return;
  }

  if (auto* st = std::get_if<Coiled>(&state_)) {
    if (sat_sub(t, st->back.last_sample) >= lim_.coil_wait_us) {
      cancel_to_idle(CancelReason::CoilTimeout);
      return;
    }
    if (!st->attempt) return;
    Fwd& fwd = *st->attempt;
    const double speed = push_speed(t, fwd.back_end);
    if (speed > fwd.peak) {
      fwd.peak = speed;
      fwd.peak_t = t;
    }
    if (speed < lim_.stop_speed) {
      if (!fwd.slow_since) fwd.slow_since = t;
      if (sat_sub(t, *fwd.slow_since) >= lim_.stop_us) {
        // An attempt that never reached stop_speed is dropped without a cancel. The state stays
        // Coiled either way, ready for another push.
        if (fwd.peak >= lim_.stop_speed) out_.push_back(segment::Canceled{CancelReason::Dribble});
        if (!st->reported) {
          report_backswing(st->back);
          st->reported = true;
        }
        st->attempt.reset();
      }
    } else {
      fwd.slow_since.reset();
    }
    return;
  }

  if (auto* st = std::get_if<Forward>(&state_)) {
    Fwd& fwd = st->fwd;
    const double speed = push_speed(t, fwd.back_end);
    if (speed > fwd.peak) {
      fwd.peak = speed;
      fwd.peak_t = t;
    }
    // The push ends once the speed falls under half its peak, such as below 6000 after 12000
    // counts/s, or when the time since the top runs out.
    if ((speed < fwd.peak / 2 && t > fwd.peak_t) || sat_sub(t, fwd.top) >= lim_.fwd_window_us) {
      const Forward done = *st;
      finish(t, done.back, done.fwd);
    }
    return;
  }

  if (auto* st = std::get_if<Cooldown>(&state_)) {
    if (sat_sub(t, st->end) >= lim_.cooldown_max_us) {
      state_ = Idle{};
      return;
    }
    // Cooldown ends after settle_us of unbroken quiet, or by the limit above if the ball never
    // rests; a new pull in on_sample ends it sooner.
    if (window_speed(t, 0, false) < lim_.stop_speed) {
      if (!st->quiet_since) st->quiet_since = t;
      if (sat_sub(t, *st->quiet_since) >= lim_.settle_us) state_ = Idle{};
    } else {
      st->quiet_since.reset();
    }
  }
}

std::optional<Output> Segmenter::poll(std::uint64_t now_us) {
  tick(now_us);
  return next_output();
}

std::optional<Output> Segmenter::next_output() {
  if (out_.empty()) return std::nullopt;
  Output o = std::move(out_.front());
  out_.pop_front();
  return o;
}

// out_ is kept, so the cancel and earlier outputs can still be polled. A cancel is queued only if
// a swing was under way.
void Segmenter::reset(CancelReason reason) {
  if (std::holds_alternative<Back>(state_) || std::holds_alternative<Coiled>(state_) ||
      std::holds_alternative<Forward>(state_)) {
    out_.push_back(segment::Canceled{reason});
  }
  state_ = Idle{};
  window_.clear();
  swing_samples_.clear();
  last_sample_.reset();
}

}  // namespace rolvast
