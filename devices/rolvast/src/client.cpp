/*
 * Turns input samples into a queue of client events and hands out at most one per poll. A poll
 * serves the queue first, then announces readiness once, and after that either retries a lost
 * input or reads samples into the segmenter, whose outputs drain translates into events. A lost
 * input becomes an event and is retried by later polls, while other read errors go straight to the
 * caller.
 */
#include "rolvast/client.hpp"

#include <algorithm>
#include <utility>

#include "util.hpp"

namespace rolvast {

using util::add_saturating;

Client::Client(InputBox input, const config::DetectorConfig& detector, const config::Tuning& tuning)
    : segmenter_(detector, tuning.full_power_speed), tuning_(tuning), detector_(detector), input_(std::move(input)) {}

Client Client::with_tuning(InputBox input, const config::DetectorConfig& detector, const config::Tuning& tuning) {
  return Client(std::move(input), detector, tuning);
}

std::expected<void, Error> Client::set_detector_config(const config::DetectorConfig& detector) {
  segmenter_.set_detector_config(detector);
  // Must be compared before detector_ is overwritten, or a change of grab would go unnoticed.
  const bool grab_changed = detector.grab != detector_.grab;
  detector_ = detector;
  if (grab_changed) return input_->set_grab(detector.grab);
  return {};
}

std::optional<client::Event> Client::take() {
  if (queue_.empty()) return std::nullopt;
  client::Event e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

std::expected<std::optional<client::Event>, Error> Client::poll() {
  if (!queue_.empty()) return take();
  if (!started_) {
    started_ = true;
    return client::Event{client::Ready{}};
  }
  if (disconnected_) {
    const std::uint64_t now = input_->now_us();
    if (now >= next_attempt_us_) {
      if (input_->reconnect()) {
        disconnected_ = false;
        queue_.emplace_back(client::Ready{});
      } else {
        // The wait doubles after a failed attempt until it reaches kMaxRetryUs: a first wait of w
        // is followed by 2w, then 4w.
        backoff_us_ = std::min(backoff_us_ * 2, client::kMaxRetryUs);
        next_attempt_us_ = add_saturating(now, backoff_us_);
      }
    }
    return take();
  }

  segmenter_.set_full_power_speed(tuning_.full_power_speed);
  // The cap on reads keeps a fast input from holding the caller in one poll; what is left is read
  // next time.
  for (std::size_t i = 0; i < client::kMaxReads; ++i) {
    auto got = input_->try_recv();
    if (!got) {
      if (!got.error().is<Error::Disconnected>()) return std::unexpected(std::move(got.error()));
      // Reset and drain come before the Disconnected event is queued, so a swing cut short is
      // reported ahead of the disconnect.
      segmenter_.reset(CancelReason::Disconnected);
      drain(std::nullopt);
      queue_.emplace_back(client::Disconnected{});
      disconnected_ = true;
      backoff_us_ = client::kFirstRetryUs;
      next_attempt_us_ = add_saturating(input_->now_us(), client::kFirstRetryUs);
      return take();
    }
    if (!*got) break;
    const Sample s = **got;
    drain(segmenter_.push(s, s.t_us));
  }
  segmenter_.tick(input_->now_us());
  drain(std::nullopt);
  return take();
}

// Takes the output that push returned, or nullopt to start from next_output, and loops until the
// segmenter has nothing more.
void Client::drain(std::optional<Output> first) {
  std::optional<Output> out = std::move(first);
  if (!out) out = segmenter_.next_output();
  while (out) {
    if (auto* b = std::get_if<segment::Backswing>(&*out)) {
      queue_.emplace_back(client::Backswing{b->angle_deg, b->length_in});
    } else if (auto* c = std::get_if<segment::Canceled>(&*out)) {
      queue_.emplace_back(client::Canceled{c->reason});
    } else if (auto* s = std::get_if<segment::Swing>(&*out)) {
      const Measurement& m = s->measurement;
      // The warning is queued ahead of its shot. A count of 1 raises none, yet the shot still
      // carries the number.
      if (m.saturated > 1) queue_.emplace_back(client::Saturated{m.saturated});
      ++swings_;
      client::Shot shot;
      shot.delivery = mapping::delivery(m, club_, hand_, tuning_);
      shot.launch = mapping::launch_for(shot.delivery, club_, nominal_smash_, smash_slope_);
      shot.power = mapping::power(m, tuning_);
      shot.samples = std::move(s->samples);
      shot.measurement = m;
      shot.saturated = m.saturated;
      shot.swing_number = swings_;
      shot.hand = hand_;
      shot.club = club_;
      queue_.emplace_back(std::move(shot));
    }
    out = segmenter_.next_output();
  }
}

}  // namespace rolvast
