/*
 * Supplies the output cards' starting values, their addresses, and two answers worked out at run
 * time: the play mode for a club and the number of a sent shot. A new section changes only its
 * name and its address or bind text; its other fields keep their initial values. The address is
 * held as text and turned into a socket address only when sim_addr asks for it.
 */
#include <algorithm>
#include <limits>

#include "brivane/config/outputs.hpp"
#include "skelder/json.hpp"

namespace brivane::config::outputs {

namespace {

bool listed(const std::vector<Club>& clubs, Club club) { return std::ranges::find(clubs, club) != clubs.end(); }

// The closing dot is part of the match: "pureplay_accessory.0" passes, while "pureplay.0" and a
// bare "pureplay_accessory" do not.
constexpr std::string_view kAccessoryPrefix = "pureplay_accessory.";

}  // namespace

std::vector<Club> default_chipping_clubs() { return {Club::GapWedge, Club::SandWedge, Club::LobWedge}; }
std::vector<Club> default_putting_clubs() { return {Club::Putter}; }

OpenConnectServerSection OpenConnectServerSection::new_section() {
  OpenConnectServerSection s;
  s.name = "Open Connect Server";
  s.driver.bind = std::string(brivane::openconnect::server::kDefaultBind);
  return s;
}

OpenConnectClientSection OpenConnectClientSection::new_section() {
  OpenConnectClientSection s;
  s.name = "GSPro";
  s.driver.address = std::string(brivane::openconnect::client::kDefaultAddress);
  return s;
}

// None when both lists are empty; one filled list is enough to get a mode, and an unknown club
// then counts as Full. Putting is looked up first, so a club in both lists gives Putting.
std::optional<Mode> OpenConnectClientSection::club_mode(std::optional<Club> club) const {
  if (chipping_clubs.empty() && putting_clubs.empty()) return std::nullopt;
  if (!club) return Mode::Full;
  if (listed(putting_clubs, *club)) return Mode::Putting;
  if (listed(chipping_clubs, *club)) return Mode::Chipping;
  return Mode::Full;
}

PureplaySection PureplaySection::new_section() {
  PureplaySection s;
  s.name = "Pureplay";
  s.driver.address = std::string(brivane::pureplay::connect::kDefaultAddress);
  return s;
}

PureplayAccessorySection PureplayAccessorySection::new_section() {
  PureplayAccessorySection s;
  s.name = "Pureplay Accessory";
  s.driver.address = std::string(brivane::pureplay::accessory::kDefaultAddress);
  return s;
}

bool names_accessory_card(std::string_view card_key_or_choice) { return card_key_or_choice.starts_with(kAccessoryPrefix); }

// An address that does not parse gives none; the parse error is dropped here.
std::optional<skelder::net::SocketAddr> OutputSection<PureplaySection>::sim_addr(const PureplaySection& s) {
  auto a = s.driver.addr();
  if (!a) return std::nullopt;
  return *a;
}

std::optional<skelder::net::SocketAddr> OutputSection<OpenConnectClientSection>::sim_addr(const OpenConnectClientSection& s) {
  auto a = s.driver.addr();
  if (!a) return std::nullopt;
  return *a;
}

// Takes the number from the frame's own JSON and falls back to the caller's count when the text
// does not parse, is no object, or has no unsigned whole ShotNumber, so -1, 2.5 and "7" all give
// count.
std::uint32_t OutputSection<OpenConnectClientSection>::shot_number(const skelder::types::RawFrame& frame,
                                                                   std::uint32_t count) {
  const std::string_view text(reinterpret_cast<const char*>(frame.data.data()), frame.data.size());
  // JSON white space only after the message; the parser allows no more.
  auto v = skelder::json::parse(text);
  if (!v || !v->is_object()) return count;
  const auto it = v->find("ShotNumber");
  if (it == v->end() || !it->is_number_unsigned()) return count;
  const auto n = it->get<std::uint64_t>();
  // Checked before narrowing: 4294967296 would otherwise wrap to 0.
  if (n > std::numeric_limits<std::uint32_t>::max()) return count;
  return static_cast<std::uint32_t>(n);
}

// The server's card shows the address it binds to; the other three show the one they connect to,
// as typed and unparsed.
std::optional<std::string> card_address(const OpenConnectServerSection& s) { return s.driver.bind; }
std::optional<std::string> card_address(const OpenConnectClientSection& s) { return s.driver.address; }
std::optional<std::string> card_address(const PureplaySection& s) { return s.driver.address; }
std::optional<std::string> card_address(const PureplayAccessorySection& s) { return s.driver.address; }

}  // namespace brivane::config::outputs

namespace brivane::config {

template struct ReadInOneUnit<outputs::OpenConnectServerSection>;
template struct ReadInOneUnit<outputs::OpenConnectClientSection>;
template struct ReadInOneUnit<outputs::PureplaySection>;
template struct ReadInOneUnit<outputs::PureplayAccessorySection>;

}  // namespace brivane::config
