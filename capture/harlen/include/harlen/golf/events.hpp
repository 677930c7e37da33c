#pragma once
// The swing's key moments read from the path of the hands, and its tempo.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "harlen/golf/smoothing.hpp"

namespace harlen::golf {

struct SwingEvent {
  std::uint64_t t_ns = 0;
  std::size_t frame = 0;
  float confidence = 0.0f;
  bool operator==(const SwingEvent&) const = default;
};

enum class ImpactSource : std::uint8_t { given, refined, estimated };
std::string_view to_text(ImpactSource s);
std::optional<ImpactSource> impact_source_from_text(std::string_view s);

struct SwingEvents {
  std::optional<SwingEvent> address;
  std::optional<SwingEvent> takeaway;
  std::optional<SwingEvent> arm_parallel_back;
  std::optional<SwingEvent> top;
  std::optional<SwingEvent> arm_parallel_down;
  std::optional<SwingEvent> impact;
  ImpactSource impact_source = ImpactSource::estimated;
  std::optional<SwingEvent> finish;
  bool operator==(const SwingEvents&) const = default;
};

// What is known of impact before detection.
struct ImpactHint {
  struct None {};
  struct Time {
    std::uint64_t t_ns = 0;
  };
  struct Event {
    std::optional<SwingEvent> impact;
    ImpactSource source = ImpactSource::estimated;
  };
  std::variant<None, Time, Event> hint = None{};
};

struct Tempo {
  std::uint64_t backswing_ns = 0;
  std::uint64_t downswing_ns = 0;
  double ratio = 0.0;
  static std::optional<Tempo> from_events(const SwingEvents& events);
  bool operator==(const Tempo&) const = default;
};

SwingEvents detect(const Frames& frames, const ImpactHint& hint);

// The timing factor of a downswing lasting `seconds`: 0 below 0.06 s, rising
// to 1 at 0.12 s, 1 up to 0.7 s, falling to 0 at 1 s.
double timing_factor(double seconds);

}  // namespace harlen::golf
