#include "morvel/config.hpp"

#include <cmath>

#include "brivane/loose.hpp"
#include "skelder/textfmt.hpp"

namespace morvel::config {

namespace {

ConfigError address_error(std::string_view stored) {
  return ConfigError::of_field("address", "must be an IP address and port, e.g. " + std::string(kDefaultAddress) +
                                              " (got " + skelder::textfmt::quoted(stored) + ")");
}

// A length that is finite and not negative (-0 counts as 0).
bool is_length(const std::optional<Distance>& d) { return !d || (std::isfinite(d->value) && d->value >= 0); }

// Clamps a finite or infinite value into [0, max] and drops its fraction;
// NaN gives 0.
template <class U>
U clamp_down(double v, U max) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(max)) return max;
  return static_cast<U>(v);
}

}  // namespace

Config Config::example() {
  Config c;
  c.address = std::string(kDefaultAddress);
  c.ball_type = 1;
  c.tee_height = Distance::Inches(1.5);
  c.range = Distance::Feet(8);
  c.surface_height = Distance::Inches(0);
  c.track_pct = 80;
  return c;
}

std::expected<skelder::net::SocketAddr, ConfigError> Config::socket_addr() const {
  const std::string_view stored = address ? std::string_view(*address) : kDefaultAddress;
  if (auto addr = skelder::net::SocketAddr::parse(brivane::records::trim_white(stored))) return *addr;
  return std::unexpected(address_error(stored));
}

std::expected<void, ConfigError> Config::validate() const {
  if (auto addr = socket_addr(); !addr) return std::unexpected(std::move(addr.error()));
  if (ball_type && *ball_type > 1) return std::unexpected(ConfigError::of_field("ball_type", "must be 0 or 1"));
  // NaN fails both comparisons.
  if (track_pct && !(*track_pct >= 0 && *track_pct <= 100)) {
    return std::unexpected(ConfigError::of_field("track_pct", "must be 0 to 100"));
  }
  const std::pair<const char*, const std::optional<Distance>*> lengths[] = {
      {"tee_height", &tee_height}, {"range", &range}, {"surface_height", &surface_height}};
  for (const auto& [key, value] : lengths) {
    if (!is_length(*value)) return std::unexpected(ConfigError::of_field(key, "must be a distance of 0 or more"));
  }
  return {};
}

bool Config::restart_needed(const Config& next) const {
  Config a = *this;
  a.spin_source = next.spin_source;
  return !(a == next);
}

void Config::serialize(skelder::json::Writer& w) const { skelder::json::Codec<Config>::write_members(w, *this); }

double Config::track_fraction() const { return track_pct ? *track_pct / 100 : 0.8; }

double Config::tee_height_m() const { return tee_height ? tee_height->as_meters() : 1.5 * 0.0254; }

std::uint16_t Config::range_mm() const {
  const double mm = range ? range->as_millimeters() : 8 * 304.8;
  return clamp_down<std::uint16_t>(mm, 65535);
}

std::uint8_t Config::height_mm() const {
  // Through inches on purpose: 1 cm gives 9, not 10.
  const double inches = surface_height ? surface_height->as_inches() : 0;
  return clamp_down<std::uint8_t>(std::floor(inches * 25.4), 255);
}

std::uint8_t Config::full_mode_byte() const {
  return environment == FlightScopeEnvironment::Outdoor ? 8 : 9;
}

std::uint8_t Config::mevo_mode_byte(Mode mode) const {
  switch (mode) {
    case Mode::Chipping: return 5;
    case Mode::Putting: return 3;
    case Mode::Full: break;
  }
  return full_mode_byte();
}

std::uint8_t Config::xi_mode_byte(Mode mode) const { return mode == Mode::Full ? full_mode_byte() : 9; }

bool Config::changes_wire(bool is_xi, Mode in_force, Mode next) const {
  if (!is_xi) return in_force != next;
  return xi_mode_byte(in_force) != xi_mode_byte(next) || xi_short_game(in_force) != xi_short_game(next);
}

}  // namespace morvel::config
