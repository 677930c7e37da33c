/*
 * Makes up a chip shot of a wanted length and publishes it on the bus like a shot from a launch
 * monitor. send() has solve_speed() search for the ball speed by simulating shots, builds the
 * launch from it, and then puts out the announcement, trigger, launch, modelled flight, raw frames
 * and finish in that order. The simulation section is read once per shot, so the search and the
 * model work from the same settings.
 */
#include "brivane/app/sim/autochip.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "brivane/app/bus/message.hpp"
#include "brivane/app/sim/model.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/export.hpp"
#include "ovitra/aero.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/trajectory.hpp"
#include "sim/log.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::sim::autochip {

namespace {

namespace kinds = skelder::kinds;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::types::Launch;
using skelder::types::ShotKey;
using skelder::units::Velocity;

constexpr std::string_view kNoDevice = "auto-chip has no device";
constexpr std::string_view kNoTransport = "none";

ovitra::Surface surface_of(config::SimSurface s) {
  switch (s) {
    case config::SimSurface::Fairway: return ovitra::Surface::fairway();
    case config::SimSurface::Green: return ovitra::Surface::green();
    case config::SimSurface::FirmGreen: return ovitra::Surface::firm_green();
  }
  // Reached only by a value outside the enumerators, which plays as fairway.
  return ovitra::Surface::fairway();
}

// Shot ids: random version-4 UUIDs, shared by every chip of the process.
const skelder::driver::util::ShotIds& shot_ids() {
  // Built on first use; the language makes that safe when several threads arrive at once.
  static const skelder::driver::util::ShotIds ids = skelder::driver::util::ShotIds::make();
  return ids;
}

// A bus-protocol message of the auto-chip actor, with no cause, put straight
// on the queue; a bus without readers drops it.
void put_own(const bus::QueueSender& queue, const std::string& actor, SkpBody body) {
  (void)queue.put(std::make_shared<const bus::BusMsg>(bus::BusMsg::own(SkpMessage::make(actor, std::move(body)))));
}

void put_local(const bus::QueueSender& queue, bus::LocalEvent event) {
  (void)queue.put(std::make_shared<const bus::BusMsg>(bus::BusMsg::local(kAutoChipCard, std::move(event))));
}

kinds::BusActor announcement() {
  kinds::DeviceInfo device;
  device.source = skelder::types::Source::Virtual;
  return kinds::BusActor::make(std::string(kAutoChipName), 2).with_role("launch_monitor").with_device(device);
}

}  // namespace

std::string SolveError::message() const {
  switch (kind) {
    case Kind::NotPositive: return "distance must be positive";
    case Kind::Unreachable: return "no ball speed gives that distance";
    case Kind::Environment: {
      std::string text = "simulation environment invalid: ";
      text += environment;
      return text;
    }
  }
  return {};
}

// Converting NaN or an out-of-range double to an integer is undefined behaviour, so NaN becomes 0
// and values beyond the int32 range stop at its ends before the cast.
std::int32_t chip_backspin(double speed_mph) {
  const double rpm = std::round(kBackspinPerMph * speed_mph);
  if (std::isnan(rpm)) return 0;
  if (rpm >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rpm <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rpm);
}

Launch chip_launch(double speed_mph) {
  Launch launch;
  launch.launch_speed = Velocity::MilesPerHour(speed_mph);
  launch.launch_azimuth = 0.0;
  launch.launch_elevation = kChipElevation;
  launch.backspin_rpm = chip_backspin(speed_mph);
  launch.sidespin_rpm = 0;
  return launch;
}

// Uses the same elevation and backspin rule as chip_launch(), so the speed found belongs to the
// launch that is sent. No value means the ball did not come to rest or the total is not finite;
// solve_speed() counts that as falling short.
std::optional<double> simulated_total_m(double speed_mph, const config::SimulationSection& section) {
  const ovitra::LaunchParams params{speed_mph, kChipElevation, 0, static_cast<double>(chip_backspin(speed_mph)), 0};
  const double density = air_density(section.altitude.as_meters(), section.temperature_c);
  const ovitra::ShotResult shot = ovitra::simulate_shot(params, ovitra::Tour(density), surface_of(section.surface));
  if (shot.ground.end != ovitra::GroundEnd::AtRest || !std::isfinite(shot.total)) return std::nullopt;
  return shot.total;
}

std::expected<double, SolveError> solve_speed(const config::SimulationSection& section, double wanted_m) {
  if (auto error = section.environment_error()) {
    return std::unexpected(SolveError{SolveError::Kind::Environment, std::move(*error)});
  }
  // Written as a negation so that NaN is refused too.
  if (!(wanted_m > 0)) return std::unexpected(SolveError{SolveError::Kind::NotPositive, {}});
  const double wanted = wanted_m;
  const auto reaches = [&](double mph) {
    const auto total = simulated_total_m(mph, section);
    return total && *total >= wanted;
  };
  // A distance shorter than the slowest chip gets the slowest chip, not an error.
  if (reaches(kSlowestMph)) return kSlowestMph;
  if (!reaches(kFastestMph)) return std::unexpected(SolveError{SolveError::Kind::Unreachable, {}});
  double lo = kSlowestMph;
  double hi = kFastestMph;
  // Throughout, lo falls short and hi reaches the distance; each step keeps the half between them.
  // With lo 10 and hi 20, a mid of 15 that reaches leaves 10 to 15. The search relies on longer
  // shots needing more speed, and the midpoint returned lies within half the tolerance of both
  // ends.
  while (hi - lo > kSpeedTolerance) {
    const double mid = (lo + hi) / 2;
    if (reaches(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return (lo + hi) / 2;
}

std::expected<Chip, SolveError> send(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& bus,
                                     std::uint32_t yards, std::atomic<std::uint32_t>& counter) {
  const std::string actor = state->auto_chip_id();
  state->sources().register_source(actor, state::SourceKind::AutoChip);

  const config::SimulationSection section = state->config().simulation();
  const auto speed = solve_speed(section, yards * kYardM);
  // A failure, such as NotPositive for 0 yards, leaves before a shot number is used or a message
  // is put; only the source registration above remains.
  if (!speed) return std::unexpected(speed.error());

  const Launch launch = chip_launch(*speed);
  ShotKey key;
  // fetch_add returns the old value, so a counter at 4 gives shot 5, and concurrent calls get
  // different numbers. Relaxed order is enough because the counter guards no other data.
  key.shot_number = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  key.shot_id = shot_ids().next_key().shot_id;

  log()->info("auto-chip shot #{}: {}yd ball={:.2f}mph VLA={:.1f} backspin={}rpm", key.shot_number, yards, *speed,
              kChipElevation, *launch.backspin_rpm);

  // Repeated for each shot, ahead of the messages that carry its key.
  put_own(bus, actor, announcement());
  put_own(bus, actor, kinds::ShotTrigger{key, std::nullopt});
  put_own(bus, actor, kinds::ShotLaunch{key, launch});

  // Without a modelled result the flight messages are left out, but the shot still gets its raw
  // frames and its finish.
  if (auto modeled = model(section, launch, std::nullopt, skelder::types::Mode::Chipping, kAutoChipModel)) {
    std::string line = "  ";
    line += log_line(*modeled);
    log()->info("{}", line);
    // The path and the flight are moved out, so the log line has to be made first.
    if (modeled->path) put_local(bus, bus::LocalEvent::ShotFlightPath{key, std::move(*modeled->path)});
    if (modeled->flight) put_own(bus, actor, kinds::ShotFlight{key, std::move(*modeled->flight)});
  }

  // There are no frames to show, so the record carries the reason instead.
  records::ShotRaw raw;
  raw.transport = std::string(kNoTransport);
  raw.unavailable = std::string(kNoDevice);
  put_local(bus, bus::LocalEvent::ShotRawFrames{key, {}, std::move(raw)});
  put_own(bus, actor, kinds::ShotFinished{key});
  return Chip{std::move(key), launch};
}

}  // namespace brivane::sim::autochip
