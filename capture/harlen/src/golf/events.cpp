#include "harlen/golf/events.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace harlen::golf {

std::string_view to_text(ImpactSource s) {
  switch (s) {
    case ImpactSource::given: return "given";
    case ImpactSource::refined: return "refined";
    case ImpactSource::estimated: return "estimated";
  }
  return "estimated";
}

std::optional<ImpactSource> impact_source_from_text(std::string_view s) {
  if (s == "given") return ImpactSource::given;
  if (s == "refined") return ImpactSource::refined;
  if (s == "estimated") return ImpactSource::estimated;
  return std::nullopt;
}

std::optional<Tempo> Tempo::from_events(const SwingEvents& e) {
  if (!e.takeaway || !e.top || !e.impact || !(e.top->confidence > 0.0f)) return std::nullopt;
  if (!(e.top->t_ns > e.takeaway->t_ns) || !(e.impact->t_ns > e.top->t_ns)) return std::nullopt;
  Tempo t;
  t.backswing_ns = e.top->t_ns - e.takeaway->t_ns;
  t.downswing_ns = e.impact->t_ns - e.top->t_ns;
  t.ratio = static_cast<double>(t.backswing_ns) / static_cast<double>(t.downswing_ns);
  return t;
}

double timing_factor(double b) {
  if (b < 0.12) return std::clamp((b - 0.06) / 0.06, 0.0, 1.0);
  if (b <= 0.7) return 1.0;
  return std::clamp((1.0 - b) / (1.0 - 0.7), 0.0, 1.0);
}

namespace {

std::uint64_t round_ns(double t_s) {
  const double ns = std::round(t_s * 1e9);
  if (!(ns > 0.0)) return 0;
  return static_cast<std::uint64_t>(ns);
}

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// The hand path of one detection call.
class Hands {
 public:
  explicit Hands(const Frames& f) : f_(f), n_(f.bodies.size()) {
    hand_.reserve(n_);
    time_.reserve(n_);
    std::vector<double> torsos;
    for (std::size_t i = 0; i < n_; ++i) {
      hand_.push_back(f.bodies[i].hands());
      time_.push_back(static_cast<double>(f.t_ns[i]) * 1e-9);
      if (auto t = f.bodies[i].torso()) torsos.push_back(*t);
    }
    if (!torsos.empty()) {
      std::sort(torsos.begin(), torsos.end());
      scale_ = torsos[torsos.size() / 2];
    }
    if (!scale_) return;
    for (std::size_t i = 0; i < n_; ++i) {
      if (auto s = speed(i)) peak_ = std::max(peak_, *s);
    }
  }

  bool has_torso() const { return scale_.has_value(); }
  std::size_t count() const { return n_; }
  double scale() const { return *scale_; }
  double peak() const { return peak_; }
  double time(std::size_t i) const { return time_[i]; }
  const std::optional<Point>& hand(std::size_t i) const { return hand_[i]; }
  double y(std::size_t i) const { return hand_[i]->y; }

  float wrist_score(std::size_t i) const {
    const Body& b = f_.bodies[i];
    return (b.scores[kp::left_wrist] + b.scores[kp::right_wrist]) / 2.0f;
  }

  std::pair<std::size_t, std::size_t> window(std::size_t i) const {
    std::size_t lo = 0;
    if (i >= 2) {
      for (std::size_t k = i; k-- > 0;) {
        if (time_[k] <= time_[i] - 0.025) {
          lo = k;
          break;
        }
      }
    }
    std::size_t hi = n_ - 1;
    for (std::size_t k = i + 1; k < n_; ++k) {
      if (time_[k] >= time_[i] + 0.025) {
        hi = k;
        break;
      }
    }
    return {lo, hi};
  }

  std::optional<double> speed(std::size_t i) const {
    if (!scale_) return std::nullopt;
    auto [lo, hi] = window(i);
    if (!hand_[lo] || !hand_[hi]) return std::nullopt;
    const double dt = time_[hi] - time_[lo];
    if (!(dt > 0.0)) return std::nullopt;
    return distance(*hand_[lo], *hand_[hi]) / dt / *scale_;
  }

  std::optional<double> descent(std::size_t i) const {
    if (!scale_) return std::nullopt;
    auto [lo, hi] = window(i);
    if (!hand_[lo] || !hand_[hi]) return std::nullopt;
    const double dt = time_[hi] - time_[lo];
    if (!(dt > 0.0)) return std::nullopt;
    return (hand_[hi]->y - hand_[lo]->y) / dt / *scale_;
  }

  std::uint64_t refine(std::size_t i) const {
    if (i > 0 && i + 1 < n_ && hand_[i - 1] && hand_[i] && hand_[i + 1]) {
      const double a = y(i - 1), b = y(i), c = y(i + 1);
      const double curv = a - 2 * b + c;
      if (std::abs(curv) >= 1e-9 && (b - c) * (b - a) >= 0) {
        const double offset = std::clamp((a - c) * 0.5 / curv, -0.5, 0.5);
        return round_ns(time_[i] + offset * (time_[i + 1] - time_[i - 1]) / 2.0);
      }
    }
    return f_.t_ns[i];
  }

  std::size_t nearest(std::uint64_t t) const { return nearest_index(f_.t_ns, t); }

  // The highest hand point walking back from `from` (inclusive), ending where
  // the hands lie more than 0.3 torso scales below the highest so far.
  std::optional<std::size_t> walk_to_top(std::size_t from) const {
    std::optional<std::size_t> best;
    for (std::size_t k = from + 1; k-- > 0;) {
      if (!hand_[k]) continue;
      if (!best) {
        best = k;
        continue;
      }
      if (y(k) > y(*best) + 0.3 * *scale_) break;
      if (y(k) < y(*best)) best = k;
    }
    return best;
  }

  std::optional<std::pair<std::size_t, std::uint64_t>> downswing_onset(std::size_t start, std::size_t end) const {
    std::optional<std::size_t> peak;
    double peak_v = 0.0;
    for (std::size_t k = start; k <= end && k < n_; ++k) {
      auto d = descent(k);
      if (!d) continue;
      if (!peak || *d >= peak_v) {
        peak = k;
        peak_v = *d;
      }
    }
    if (!peak || !(peak_v > 0.0)) return std::nullopt;
    const double threshold = 0.1 * peak_v;
    std::optional<std::size_t> found;
    for (std::size_t k = *peak + 1; k-- > start;) {
      auto d = descent(k);
      if (d && *d < threshold) {
        found = k;
        break;
      }
    }
    if (!found) return std::nullopt;
    const std::size_t k = *found;
    double t = static_cast<double>(f_.t_ns[k]);
    if (k < *peak && k + 1 < n_) {
      auto dk = descent(k);
      auto dn = descent(k + 1);
      if (dn && *dn > *dk) {
        const double frac = (threshold - *dk) / (*dn - *dk);
        t = (time_[k] + frac * (time_[k + 1] - time_[k])) * 1e9;
      }
    }
    const std::uint64_t onset = std::max<std::uint64_t>(round_ns(t * 1e-9), refine(start));
    const std::size_t frame = std::clamp(nearest(onset), start, end);
    return std::pair{frame, onset};
  }

  std::optional<double> swing_through(std::size_t i) const {
    if (!(i > 0 && i + 1 < n_) || !hand_[i - 1] || !hand_[i] || !hand_[i + 1]) return std::nullopt;
    if (!(y(i - 1) <= y(i) && y(i) >= y(i + 1))) return std::nullopt;
    auto o = walk_to_top(i - 1);
    if (!o) return std::nullopt;
    auto onset = downswing_onset(*o, i);
    const double v = onset ? static_cast<double>(onset->second) * 1e-9 : time_[*o];
    const double b = time_[i] - v;
    const double end = time_[i] + std::min(2 * b, 0.6);
    std::optional<double> high;
    for (std::size_t k = i + 1; k < n_ && time_[k] <= end; ++k) {
      if (!hand_[k]) continue;
      high = high ? std::min(*high, y(k)) : y(k);
    }
    if (!high) return std::nullopt;
    const double rise = std::clamp(std::min(y(i) - y(*o), y(i) - *high) / *scale_, 0.0, 1.0);
    double fast = 0.0;
    for (std::size_t k = *o; k <= i; ++k) {
      if (auto s = speed(k)) fast = std::max(fast, *s);
    }
    const double speed_factor = peak_ > 0.0 ? std::min(fast / (peak_ / 2.0), 1.0) : 0.0;
    const double timing = std::max(timing_factor(b), 0.25);
    return rise * speed_factor * timing;
  }

  SwingEvent impact_event(std::size_t i, double strength) const {
    const std::uint64_t t = round_ns(static_cast<double>(refine(i)) * 1e-9 + 0.025);
    float low = 1.0f;
    for (std::size_t k = (i == 0 ? 0 : i - 1); k <= i + 1 && k < n_; ++k) low = std::min(low, wrist_score(k));
    return {t, nearest(t), clamp01(strength * low)};
  }

  std::optional<SwingEvent> arm_parallel(std::size_t start, std::size_t end, bool rising) const {
    const std::size_t last = std::min(end, n_ - 1);
    struct Sample {
      std::size_t frame;
      double h;
      double conf;
    };
    std::optional<Sample> prev;
    std::optional<SwingEvent> found;
    for (std::size_t k = start; k <= last && start <= last; ++k) {
      const Body& b = f_.bodies[k];
      std::optional<Point> wrist = b.point(kp::left_wrist);
      double ws = b.score(kp::left_wrist);
      if (!wrist) {
        wrist = b.point(kp::right_wrist);
        ws = b.score(kp::right_wrist) * 0.5;
      }
      if (!wrist) continue;
      std::optional<Point> shoulder = b.point(kp::left_shoulder);
      double ss = b.score(kp::left_shoulder);
      if (!shoulder) {
        shoulder = b.points[kp::neck];
        ss = b.scores[kp::neck] * 0.5;
      }
      if (!shoulder) continue;
      Sample cur{k, shoulder->y - wrist->y, (ws + ss) / 2.0};
      if (prev) {
        const bool crossed = rising ? (prev->h < 0 && cur.h >= 0) : (prev->h >= 0 && cur.h < 0);
        if (crossed) {
          const double frac = std::clamp(-prev->h / (cur.h - prev->h), 0.0, 1.0);
          const std::uint64_t t = round_ns(time_[prev->frame] + frac * (time_[cur.frame] - time_[prev->frame]));
          const std::size_t frame = std::clamp(nearest(t), prev->frame, cur.frame);
          const double conf =
              std::min(std::abs(cur.h - prev->h) / (0.02 * *scale_), 1.0) * ((prev->conf + cur.conf) / 2.0);
          found = SwingEvent{t, frame, clamp01(conf)};
          if (!rising) return found;
        }
      }
      prev = cur;
    }
    return found;
  }

 private:
  const Frames& f_;
  std::size_t n_;
  std::vector<std::optional<Point>> hand_;
  std::vector<double> time_;
  std::optional<double> scale_;
  double peak_ = 0.0;
};

}  // namespace

SwingEvents detect(const Frames& frames, const ImpactHint& hint) {
  SwingEvents ev;
  const std::size_t n = std::min(frames.bodies.size(), frames.t_ns.size());
  Frames view{std::vector<std::uint64_t>(frames.t_ns.begin(), frames.t_ns.begin() + static_cast<std::ptrdiff_t>(n)),
              std::vector<Body>(frames.bodies.begin(), frames.bodies.begin() + static_cast<std::ptrdiff_t>(n))};
  const auto* time_hint = std::get_if<ImpactHint::Time>(&hint.hint);
  const auto* event_hint = std::get_if<ImpactHint::Event>(&hint.hint);
  if (time_hint) ev.impact_source = ImpactSource::given;
  if (event_hint) {
    ev.impact_source = event_hint->source;
    ev.impact = event_hint->impact;
  }
  if (n == 0) return ev;
  Hands h(view);
  if (time_hint) ev.impact = SwingEvent{time_hint->t_ns, h.nearest(time_hint->t_ns), 0.5f};
  if (!h.has_torso() || n < 3) return ev;

  std::size_t r = 0;
  if (event_hint) {
    if (event_hint->source == ImpactSource::given || !event_hint->impact) return ev;
    r = event_hint->impact->frame;
    if (r >= n) return ev;
  } else if (time_hint) {
    const double t = static_cast<double>(time_hint->t_ns) * 1e-9;
    const std::size_t f = ev.impact->frame;
    if (std::abs(h.time(f) - t) > 0.3) return ev;
    std::size_t first = f, last = f;
    while (first > 0 && std::abs(h.time(first - 1) - t) <= 0.3) --first;
    while (last + 1 < n && std::abs(h.time(last + 1) - t) <= 0.3) ++last;
    auto low_point = [&](std::size_t k) {
      return k > 0 && k + 1 < n && h.hand(k - 1) && h.hand(k) && h.hand(k + 1) && h.y(k - 1) <= h.y(k) &&
             h.y(k) >= h.y(k + 1);
    };
    std::vector<std::size_t> cands;
    for (std::size_t k = first; k <= last; ++k) {
      if (k == 0 || k + 1 >= n) continue;
      if (low_point(k)) cands.push_back(k);
    }
    if (low_point(last) && std::find(cands.begin(), cands.end(), last) == cands.end()) cands.push_back(last);
    {
      std::size_t k = first;
      while (k > 0 && h.hand(k) && h.hand(k - 1) && h.y(k - 1) > h.y(k)) --k;
      cands.push_back(k);
      k = last;
      while (k + 1 < n && h.hand(k) && h.hand(k + 1) && h.y(k + 1) > h.y(k)) ++k;
      cands.push_back(k);
    }
    std::optional<std::size_t> best;
    double best_w = 0.0, best_s = 0.0;
    for (std::size_t k : cands) {
      auto s = h.swing_through(k);
      if (!s) continue;
      const double d = std::min(std::abs(h.time(k) - t) / 0.3, 1.0);
      const double w = *s * (1.0 - 0.5 * d * d);
      if (!best || w > best_w) {
        best = k;
        best_w = w;
        best_s = *s;
      }
    }
    if (!best || !(best_s >= 0.2)) return ev;
    ev.impact = h.impact_event(*best, best_s);
    ev.impact_source = ImpactSource::refined;
    r = *best;
  } else {
    std::optional<std::size_t> best;
    double best_s = 0.0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
      auto s = h.swing_through(k);
      if (s && (!best || *s > best_s)) {
        best = k;
        best_s = *s;
      }
    }
    if (!best) return ev;
    ev.impact = h.impact_event(*best, best_s);
    r = *best;
  }

  // The bottom of the hands' path before impact.
  std::size_t b = r;
  while (b > 0 && std::abs(h.time(r) - h.time(b - 1)) <= 0.3 && h.hand(b) && h.hand(b - 1) && h.y(b - 1) > h.y(b)) --b;

  std::optional<std::size_t> top_frame;
  std::uint64_t top_t = 0;
  if (b > 0) {
    if (auto x = h.walk_to_top(b - 1)) {
      if (auto onset = h.downswing_onset(*x, b)) {
        top_frame = onset->first;
        top_t = onset->second;
      } else if (h.hand(*x)) {
        std::size_t k = *x;
        for (std::size_t j = *x; j <= b; ++j) {
          if (h.hand(j) && h.y(j) <= h.y(*x) + 0.03 * h.scale()) k = j;
        }
        top_frame = k;
        top_t = h.refine(k);
      }
    }
  }

  if (top_frame) {
    const std::size_t top = *top_frame;
    // Address and takeaway.
    if (top > 0 && h.hand(top)) {
      std::optional<std::size_t> ref;
      double factor = 0.0;
      for (std::size_t cand = top; cand-- > 0;) {
        if (!h.hand(cand) || !(h.y(cand) > h.y(top) + 0.5 * h.scale())) continue;
        bool ok = true, reached = false;
        for (std::size_t k = cand; k-- > 0;) {
          if (!h.hand(k) || distance(*h.hand(k), *h.hand(cand)) > 0.03 * h.scale()) {
            ok = false;
            break;
          }
          if (h.time(k) <= h.time(cand) - 0.2) {
            reached = true;
            break;
          }
        }
        if (!ok) continue;
        if (reached) {
          factor = 1.0;
        } else {
          if (cand <= 1) continue;
          factor = 0.5 + 0.5 * (h.time(cand) - h.time(0)) / 0.2;
        }
        ref = cand;
        break;
      }
      if (ref) {
        std::size_t w = 0;
        for (std::size_t k = *ref + 1; k-- > 0;) {
          if (h.time(k) <= h.time(*ref) - 0.2) {
            w = k;
            break;
          }
        }
        double sx = 0, sy = 0;
        int count = 0;
        for (std::size_t k = w; k <= *ref; ++k) {
          if (!h.hand(k)) continue;
          sx += h.hand(k)->x;
          sy += h.hand(k)->y;
          ++count;
        }
        const Point mean{sx / count, sy / count};
        for (std::size_t a = top; a-- > w;) {
          if (h.hand(a) && distance(*h.hand(a), mean) < 0.015 * h.scale()) {
            ev.address = SwingEvent{view.t_ns[a], a, clamp01(h.wrist_score(a) * factor)};
            ev.takeaway = SwingEvent{view.t_ns[a + 1], a + 1, clamp01(factor * h.wrist_score(a + 1))};
            break;
          }
        }
      }
    }
    // Top confidence.
    double rise = 0.0;
    const std::size_t from = ev.address ? ev.address->frame : r;
    if (h.hand(from) && h.hand(top)) rise = std::clamp((h.y(from) - h.y(top)) / h.scale(), 0.0, 1.0);
    float low = 1.0f;
    for (std::size_t k = (top == 0 ? 0 : top - 1); k <= top + 1 && k < n; ++k) low = std::min(low, h.wrist_score(k));
    const double down =
        ev.impact ? (static_cast<double>(ev.impact->t_ns) - static_cast<double>(top_t)) * 1e-9 : 0.0;
    ev.top = SwingEvent{top_t, top, clamp01(rise * low * timing_factor(down))};
    if (top > 0) {
      ev.arm_parallel_back = h.arm_parallel(ev.takeaway ? ev.takeaway->frame : 0, top - 1, true);
      ev.arm_parallel_down = h.arm_parallel(top + 1, std::max(ev.impact ? ev.impact->frame : r, r), false);
    }
  }

  // Finish.
  const std::size_t s = std::max(ev.impact ? ev.impact->frame : r, r);
  auto raised = [&](std::size_t k) {
    const Body& body = view.bodies[k];
    auto sh = body.shoulders();
    auto hp = body.pelvis();
    return h.hand(k) && sh && hp && h.y(k) < (sh->y + hp->y) / 2.0;
  };
  std::optional<std::size_t> j;
  for (std::size_t k = s + 1; k < n; ++k) {
    if (raised(k)) {
      j = k;
      break;
    }
  }
  if (j) {
    std::size_t run_end = *j;
    while (run_end + 1 < n && raised(run_end + 1)) ++run_end;
    std::size_t m = *j;
    for (std::size_t k = *j; k <= run_end; ++k) {
      if (h.y(k) < h.y(m)) m = k;
    }
    double peak = 0.0;
    for (std::size_t k = top_frame ? *top_frame : r; k < *j; ++k) {
      if (auto sp = h.speed(k)) peak = std::max(peak, *sp);
    }
    std::optional<std::size_t> fin;
    for (std::size_t k = m; k <= run_end; ++k) {
      auto sp = h.speed(k);
      if (sp && *sp < 0.03 * peak) {
        fin = k;
        break;
      }
    }
    if (fin) {
      std::size_t e = n - 1;
      for (std::size_t k = *fin; k < n; ++k) {
        auto sp = h.speed(k);
        if (!sp || !(*sp < 0.06 * peak)) {
          e = k;
          break;
        }
      }
      ev.finish = SwingEvent{view.t_ns[*fin], *fin,
                             clamp01(std::min((h.time(e) - h.time(*fin)) / 0.3, 1.0) * h.wrist_score(*fin))};
    } else {
      ev.finish = SwingEvent{view.t_ns[m], m, clamp01(0.5 * h.wrist_score(m))};
    }
  }
  return ev;
}

}  // namespace harlen::golf
