#include "quenby/club.hpp"

#include <ostream>

#include "brivane/loose.hpp"

namespace quenby::club {

namespace {

using Bus = skelder::types::Club;

struct Code {
  std::string_view text;
  std::uint8_t number;
  std::uint8_t category;
};

constexpr std::array<Code, Club::kCount> kCodes{{
    {"Dr", 1, 0},  {"3w", 3, 1},  {"5w", 5, 1},  {"7w", 7, 1},  {"3h", 13, 1}, {"4h", 14, 1}, {"5h", 15, 1},
    {"3i", 3, 2},  {"4i", 4, 2},  {"5i", 5, 2},  {"6i", 6, 2},  {"7i", 7, 2},  {"8i", 8, 2},  {"9i", 9, 2},
    {"PW", 10, 2}, {"GW", 11, 2}, {"SW", 12, 2}, {"LW", 13, 2}, {"Pt", 1, 3},
}};

// The Omni club of every bus club, in bus order.
constexpr std::array<Club::Value, 33> kFromBus{
    Club::Dr, Club::Dr,                                                  // DR MD
    Club::W3, Club::W3, Club::W3, Club::W5, Club::W5,                    // 2W to 6W
    Club::W7, Club::W7, Club::W7,                                        // 7W to 9W
    Club::H3, Club::H3, Club::H3, Club::H4,                              // 1H to 4H
    Club::H5, Club::H5, Club::H5, Club::H5, Club::H5,                    // 5H to 9H
    Club::I3, Club::I3, Club::I3, Club::I4, Club::I5, Club::I6,          // 1I to 6I
    Club::I7, Club::I8, Club::I9,                                        // 7I to 9I
    Club::PW, Club::GW, Club::SW, Club::LW, Club::Pt,                    // PW GW SW LW PT
};

// The bus club whose code an Omni club carries, in Omni order.
constexpr std::array<Bus, Club::kCount> kOwnBus{
    Bus::Driver, Bus::Wood3,  Bus::Wood5,  Bus::Wood7,  Bus::Hybrid3,       Bus::Hybrid4,  Bus::Hybrid5,
    Bus::Iron3,  Bus::Iron4,  Bus::Iron5,  Bus::Iron6,  Bus::Iron7,         Bus::Iron8,    Bus::Iron9,
    Bus::PitchingWedge, Bus::GapWedge, Bus::SandWedge, Bus::LobWedge, Bus::Putter,
};

}  // namespace

std::string_view Club::text() const { return kCodes[index()].text; }
std::uint8_t Club::number() const { return kCodes[index()].number; }
std::uint8_t Club::category() const { return kCodes[index()].category; }

std::optional<Club> Club::from_code(std::uint8_t number, std::uint8_t category) {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kCodes[i].number == number && kCodes[i].category == category) return Club(static_cast<Value>(i));
  }
  return std::nullopt;
}

Club Club::from_bus(skelder::types::Club club) { return kFromBus[static_cast<std::size_t>(club)]; }

std::ostream& operator<<(std::ostream& os, Club club) { return os << club.text(); }

bool has_own_code(skelder::types::Club club) { return kOwnBus[Club::from_bus(club).index()] == club; }

std::string_view text(Handed hand) { return hand == Handed::Left ? "Left" : "Right"; }

std::optional<skelder::types::Club> parse_club(std::string_view text) {
  // The hub's shared loose club reading accepts exactly these forms.
  return brivane::records::ClubExt::from_code(text);
}

}  // namespace quenby::club
