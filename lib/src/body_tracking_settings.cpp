/*
 * Turns raw body-tracking settings into a section and judges its values. finish fills gaps without
 * checking ranges; error then describes the first bad value, while in_effect replaces each bad one
 * with its default. Both use the same three range checks, so they agree on what is valid.
 */
#include <cmath>

#include "brivane/config/body_tracking.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::config {

namespace {

constexpr BodyTrackingSection kDefaults{};

bool min_score_valid(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

// Zero is accepted separately as the off setting; other values must lie within the limits, ends
// included.
bool smoothing_valid(double v) {
  return v == 0.0 || (std::isfinite(v) && v >= kSmoothingMinHz && v <= kSmoothingMaxHz);
}

bool detect_every_valid(std::uint32_t v) { return v >= 1 && v <= kDetectEveryMax; }

}  // namespace

bool BodyTrackingSection::is_default() const {
  return mode == kDefaults.mode && model == kDefaults.model && min_score == kDefaults.min_score &&
         smoothing == kDefaults.smoothing && detect_every == kDefaults.detect_every &&
         show_skeleton == kDefaults.show_skeleton;
}

std::optional<std::string> BodyTrackingSection::error() const {
  using skelder::textfmt::format_plain;
  if (!min_score_valid(min_score)) return "min_score " + format_plain(min_score) + " is outside 0 to 1";
  if (!smoothing_valid(smoothing)) {
    return "smoothing " + format_plain(smoothing) + " is neither 0 (off) nor " + format_plain(kSmoothingMinHz) +
           " to " + format_plain(kSmoothingMaxHz) + " Hz";
  }
  if (!detect_every_valid(detect_every)) {
    return "detect_every " + std::to_string(detect_every) + " is outside 1 to " + std::to_string(kDetectEveryMax);
  }
  return std::nullopt;
}

BodyTrackingSection BodyTrackingSection::in_effect() const {
  BodyTrackingSection out = *this;
  if (!min_score_valid(min_score)) out.min_score = kDefaults.min_score;
  if (!smoothing_valid(smoothing)) out.smoothing = kDefaults.smoothing;
  if (!detect_every_valid(detect_every)) out.detect_every = kDefaults.detect_every;
  // The height is cleared whatever its value, unlike the fields above, which survive when valid.
  out.golfer_height.reset();
  return out;
}

BodyTrackingSection BodyTrackingRaw::finish() && {
  BodyTrackingSection s;
  // An explicit mode wins over enabled. With no mode, enabled set to true means Historical, and
  // false or absent means Off.
  s.mode = mode ? *mode : (enabled.value_or(false) ? BodyTrackingMode::Historical : BodyTrackingMode::Off);
  s.model = model;
  s.min_score = min_score.value_or(kDefaults.min_score);
  s.smoothing = smoothing.value_or(kDefaults.smoothing);
  s.detect_every = detect_every;
  s.show_skeleton = show_skeleton;
  s.golfer_height = golfer_height;
  return s;
}

}  // namespace brivane::config
