#pragma once
// Cuts a stream of relative motion samples into swings: a pull towards the
// golfer (the backswing, positive y), an optional rest at the top, and a push
// away (the forward swing). Reports the backswing while it grows, one
// measured swing when the push is over, and a cancellation when a movement
// does not become a swing.
//
// Coordinates are raw device counts (x right, y down); times are microseconds
// of the input's own clock. Every speed and length threshold is a share of the
// full power speed, so that one setting rescales them all.
//
// One segmenter belongs to one client and is used from one thread.

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "rolvast/config.hpp"
#include "rolvast/sample.hpp"

namespace rolvast {

// Why a movement did not become a swing.
enum class CancelReason : std::uint8_t { Timeout, CoilTimeout, Short, Dribble, Disconnected };

// "Timeout", "CoilTimeout", ...
std::string_view debug_name(CancelReason reason);

// What the segmenter measured of one swing.
struct Measurement {
  double back_angle_deg = 0;  // backswing line: 0 straight back, positive to the golfer's left
  double back_in = 0;         // backswing length, at most full cock, inches
  double cock = 0;            // backswing length as a share of full cock, at most 1
  double fwd_angle_deg = 0;   // push direction: 0 straight away, positive to the right
  double speed_ips = 0;       // the push's peak speed, inches per second
  double along_in = 0;        // the push's travel along the backswing line, inches
  double swing_ms = 0;        // backswing start to swing end
  double top_ms = 0;          // backswing end to the push's top
  std::uint32_t saturated = 0;  // saturated reports of the push, when a run of 2 or more

  bool operator==(const Measurement&) const = default;
};

namespace segment {

// Progress of a backswing.
struct Backswing {
  double angle_deg = 0;
  double length_in = 0;
  bool operator==(const Backswing&) const = default;
};

// A finished swing with its samples from the first of its backswing on.
struct Swing {
  std::vector<Sample> samples;
  Measurement measurement;
  bool operator==(const Swing&) const = default;
};

struct Canceled {
  CancelReason reason = CancelReason::Timeout;
  bool operator==(const Canceled&) const = default;
};

}  // namespace segment

using Output = std::variant<segment::Backswing, segment::Swing, segment::Canceled>;

class Segmenter {
 public:
  // Starts idle.
  Segmenter(const config::DetectorConfig& detector, double full_power_speed);

  // Recompute the limits; the state is kept.
  void set_detector_config(const config::DetectorConfig& detector);
  // Recompute the limits when the speed changed by more than 2^-52 in/s.
  void set_full_power_speed(double full_power_speed);

  // Feed one sample; `now_us` is the clock time (the sample's time for a
  // live input). Gives the oldest queued output.
  std::optional<Output> push(const Sample& sample, std::uint64_t now_us);
  // Advance the time-based transitions.
  void tick(std::uint64_t now_us);
  // tick, then the oldest queued output.
  std::optional<Output> poll(std::uint64_t now_us);
  std::optional<Output> next_output();
  // Cancel a swing in progress with `reason` and forget all motion.
  void reset(CancelReason reason);

  // Whether no swing is in progress and the last one has settled.
  bool is_idle() const { return std::holds_alternative<Idle>(state_); }

 private:
  struct Limits {
    double cpi = 1;
    double full_power_rate = 0;  // counts per second
    double full_stroke = 0;      // counts
    double start_speed = 0;
    double stop_speed = 0;
    double swing_speed = 0;
    double back_min = 0;
    double full_cock = 0;
    double fwd_min = 0;
    std::uint64_t speed_window_us = 1000;
    std::uint64_t gap_us = 0;
    std::uint64_t stop_us = 0;
    std::uint64_t fwd_window_us = 0;
    std::uint64_t settle_us = 0;
    std::uint64_t back_max_us = 0;
    std::uint64_t coil_wait_us = 0;
    std::uint64_t cooldown_max_us = 0;
    double pull_cone = 0;
    std::int64_t report_limit = 1;
  };

  struct Vec {
    std::int64_t x = 0;
    std::int64_t y = 0;
    Vec& operator+=(Vec o) {
      x += o.x;
      y += o.y;
      return *this;
    }
  };

  struct WindowSample {
    std::uint64_t t = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool continuation = false;
  };

  struct BackRecord {
    Vec disp;
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // last sample that moved along the backswing
    Vec counter;            // motion against the backswing since `end`
    std::optional<std::uint64_t> counter_t;
    std::optional<std::uint64_t> slow_since;
    std::uint64_t last_sample = 0;
    std::uint64_t last_report = 0;
  };

  struct Fwd {
    std::optional<std::uint64_t> slow_since;
    std::optional<Vec> presat;  // displacement before the first run of saturated reports
    std::uint64_t back_end = 0;
    std::uint64_t top = 0;
    Vec disp;
    double peak = 0;
    std::uint64_t peak_t = 0;
    Vec run_start;
    std::uint32_t run = 0;
    std::uint32_t longest_run = 0;
    std::uint32_t saturated = 0;

    void add(std::int32_t dx, std::int32_t dy, std::int64_t report_limit);
  };

  struct Idle {};
  struct Back {
    BackRecord back;
  };
  struct Coiled {
    BackRecord back;
    std::optional<Fwd> attempt;
    bool reported = false;
  };
  struct Forward {
    BackRecord back;
    Fwd fwd;
  };
  struct Cooldown {
    std::uint64_t end = 0;
    std::optional<std::uint64_t> quiet_since;
  };
  using State = std::variant<Idle, Back, Coiled, Forward, Cooldown>;

  struct Pull {
    Vec disp;
    std::uint64_t start = 0;
  };

  void compute_limits();
  void on_sample(std::uint64_t t, std::int32_t dx, std::int32_t dy);
  std::optional<Pull> pull_in_window(std::uint64_t t) const;
  bool try_pull(std::uint64_t t);
  void finish(std::uint64_t t, const BackRecord& back, const Fwd& fwd);
  void cancel_to_idle(CancelReason reason);
  void report_backswing(const BackRecord& back);
  double window_speed(std::uint64_t t, std::uint64_t later_than, bool only_later) const;
  double push_speed(std::uint64_t t, std::uint64_t back_end) const {
    return window_speed(t, back_end, true);
  }
  double along_counts(Vec push, Vec back) const;

  config::DetectorConfig detector_;
  double full_power_speed_;
  Limits lim_;

  std::optional<std::uint64_t> last_sample_;
  std::uint64_t last_tick_ = 0;
  std::deque<WindowSample> window_;
  std::vector<Sample> swing_samples_;
  std::deque<Output> out_;
  State state_;
};

}  // namespace rolvast
