#pragma once
// The processors on the radar's internal bus. The client itself is `App`;
// the radar answers from `Pi` (camera), `Avr` (radar control) and `Dsp`
// (signal processing).

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvel {

enum class BusAddr : std::uint8_t {
  App = 0x10,
  Pi = 0x12,
  Avr = 0x30,
  Dsp = 0x40,
};

// The address a header byte names; nothing for any other byte.
constexpr std::optional<BusAddr> bus_addr_from_byte(std::uint8_t byte) {
  switch (byte) {
    case 0x10: return BusAddr::App;
    case 0x12: return BusAddr::Pi;
    case 0x30: return BusAddr::Avr;
    case 0x40: return BusAddr::Dsp;
    default: return std::nullopt;
  }
}

constexpr std::uint8_t to_byte(BusAddr addr) { return static_cast<std::uint8_t>(addr); }

// "APP", "PI", "AVR", "DSP": how frames and processors are named in logs.
constexpr std::string_view to_text(BusAddr addr) {
  switch (addr) {
    case BusAddr::App: return "APP";
    case BusAddr::Pi: return "PI";
    case BusAddr::Avr: return "AVR";
    case BusAddr::Dsp: return "DSP";
  }
  return "?";
}

}  // namespace morvel
