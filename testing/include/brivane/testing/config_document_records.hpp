/*
 * Supplies plain structs and the tables by which the config code reads and writes them. Defaults
 * live in the structs; the tables further down pair key names with pointers to members and say how
 * a missing key is read and when a value is left out on writing. Enums get an EnumInfo, records
 * without embedded settings a RecordInfo, and cards that embed a driver a SectionInfo. A test
 * passes text to read_as, which parses it and fills the record, and can turn the outcome into a
 * string with message_of. A new member therefore needs a line in its table as well, or documents
 * cannot reach it.
 */
#pragma once
// Small settings records for the document reading and writing tests: a
// section with enumerated values and a length, card sections that embed
// driver settings (named and open), a web-server-like record with a
// required key, and a root that holds them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "brivane/config/document.hpp"
#include "brivane/config/golfer.hpp"
#include "brivane/record_alias.hpp"
#include "skelder/config.hpp"
#include "skelder/mock_config.hpp"
#include "skelder/types.hpp"
#include "skelder/units.hpp"

namespace doc_test {

using skelder::types::Club;
using skelder::units::Distance;

// The values count up from 0 because the texts in EnumInfo are paired with them by position: On is
// 1 and stands for "on". Reordering one list without the other would swap meanings without a
// compile error.
enum class Tone : std::uint8_t { Off, On, Force };
enum class Ground : std::uint8_t { Fairway, Green, FirmGreen };
enum class Shots : std::uint8_t { Auto, FromPureplay, FromBrivane };

struct Sim {
  Tone mode = Tone::On;
  // Distance compares its unit too, so a Sim at 0ft and one at 0m are not equal.
  Distance altitude = Distance::Feet(0.0);
  double temperature_c = 15.0;
  Ground surface = Ground::Fairway;
  bool auto_chip = false;
  std::optional<std::string> actor_id;
  bool operator==(const Sim&) const = default;
};

// Driver settings with an optional address only.
struct Link {
  std::optional<std::string> address;
  static Link example() { return {}; }
  bool operator==(const Link&) const = default;
};

// Driver settings with a second name for one key and a nested table.
struct Square {
  std::optional<std::string> address;
  // A plain string, not a Club, so the type itself does not hold it to the known club codes.
  std::string club = "7I";
  bool advanced_spin = true;
  bool discard_non_putting_zero_spin = true;
  std::map<std::string, double> dot_bottom_to_face_center_mm;
  static Square example() { return {}; }
  bool operator==(const Square&) const = default;
};

// Pad's defaulted comparison needs the one here; without it Pad's operator would be deleted.
struct Tuning {
  double gain = 1.0;
  bool operator==(const Tuning&) const = default;
};

// Driver settings read in the open form.
struct Pad {
  std::optional<std::string> device;
  std::uint32_t cpi = 800;
  Tuning tuning;
  static Pad example() { return {}; }
  bool operator==(const Pad&) const = default;
};

struct Monitor {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  std::optional<double> impact_lead_s;
  // The real driver settings of the mock, unlike the small local structs in the other cards, so a
  // change to MockConfig reaches the tests that use this card.
  skelder::mock::MockConfig driver;
  bool operator==(const Monitor&) const = default;
};

struct Client {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  Link driver;
  std::optional<std::string> full_monitor;
  // The default is not empty, so an empty list means something else than a missing key: the first
  // clears the clubs, the second leaves these three. That is why the table writes the list in
  // every case; if an empty one were left out, reading it back would restore the wedges.
  std::vector<Club> chipping_clubs{Club::GapWedge, Club::SandWedge, Club::LobWedge};
  std::vector<Club> putting_clubs{Club::Putter};
  Shots shots = Shots::Auto;
  bool operator==(const Client&) const = default;
};

struct SquareCard {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  std::optional<double> impact_lead_s;
  Square driver;
  bool operator==(const SquareCard&) const = default;
};

struct Ball {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  Pad driver;
  bool operator==(const Ball&) const = default;
};

// Neither member has a default worth keeping: a missing name reads as empty, while a missing bind
// is an error, as its Req entry says.
struct Web {
  std::string name;
  std::string bind;
  bool operator==(const Web&) const = default;
};

// Golfers form a list, while the cards are held in a KindMap for each kind.
struct Root {
  Sim simulation;
  std::vector<brivane::config::GolferRecord> golfers;
  brivane::config::KindMap<Web> webserver;
  brivane::config::KindMap<Monitor> mock_monitor;
  brivane::config::KindMap<Client> openconnect_client;
  brivane::config::KindMap<SquareCard> square;
  brivane::config::KindMap<Ball> trackball;
  std::optional<brivane::config::PlayerSection> player;
  bool operator==(const Root&) const = default;
};

}  // namespace doc_test

namespace skelder::json {

// The name given to the codecs need not be that of the C++ type: Tone goes by "SimMode" here, and
// Ground and Shots also have names of their own.
template <>
struct EnumInfo<doc_test::Tone> {
  static constexpr std::string_view name = "SimMode";
  static constexpr std::array<std::string_view, 3> texts{"off", "on", "force"};
};
template <>
struct EnumInfo<doc_test::Ground> {
  static constexpr std::string_view name = "SimSurface";
  static constexpr std::array<std::string_view, 3> texts{"fairway", "green", "firm_green"};
};
template <>
struct EnumInfo<doc_test::Shots> {
  static constexpr std::string_view name = "PureplayShots";
  static constexpr std::array<std::string_view, 3> texts{"auto", "from_pureplay", "from_brivane"};
};

// mode starts at On, which is not the zero value of its enum, so its entry points to the member
// whose default counts. auto_chip starts at false, the value a bool has anyway, and the plain
// OmitDefault is enough.
template <>
struct RecordInfo<doc_test::Sim> {
  using T = doc_test::Sim;
  static constexpr std::string_view name = "SimulationSection";
  static constexpr auto fields = field_list(
      field<Def, OmitIfDefaultOf<&T::mode>>("mode", &T::mode),
      field<Def, OmitIfDefaultOf<&T::altitude>>("altitude", &T::altitude),
      field<Def, OmitIfDefaultOf<&T::temperature_c>>("temperature_c", &T::temperature_c),
      field<Def, OmitIfDefaultOf<&T::surface>>("surface", &T::surface),
      field<Def, OmitDefault>("auto_chip", &T::auto_chip),
      field<Opt, OmitNone>("actor_id", &T::actor_id)
  );
};

template <>
struct RecordInfo<doc_test::Link> {
  using T = doc_test::Link;
  static constexpr std::string_view name = "Link";
  static constexpr auto fields = field_list(field<Opt, OmitNone>("address", &T::address));
};

// The last entry takes two spellings, "center" and "centre", into one member. An empty map is left
// out on writing.
template <>
struct RecordInfo<doc_test::Square> {
  using T = doc_test::Square;
  static constexpr std::string_view name = "Square";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &T::address),
      field<Def, OmitIfDefaultOf<&T::club>>("club", &T::club),
      field<Def, OmitIfDefaultOf<&T::advanced_spin>>("advanced_spin", &T::advanced_spin),
      field<Def, OmitIfDefaultOf<&T::discard_non_putting_zero_spin>>("discard_non_putting_zero_spin",
                                                                     &T::discard_non_putting_zero_spin),
      brivane::codecs::aliased<Def, OmitEmpty>("dot_bottom_to_face_center_mm", "dot_bottom_to_face_centre_mm",
                                               &T::dot_bottom_to_face_center_mm)
  );
};

template <>
struct RecordInfo<doc_test::Tuning> {
  using T = doc_test::Tuning;
  static constexpr std::string_view name = "Tuning";
  static constexpr auto fields = field_list(field<Def, OmitIfDefaultOf<&T::gain>>("gain", &T::gain));
};

// tuning is compared as a whole: with gain at 1.0 it equals the default and its key is left out,
// while a gain of 2.0 brings back both the nested table and the key in it.
template <>
struct RecordInfo<doc_test::Pad> {
  using T = doc_test::Pad;
  static constexpr std::string_view name = "Pad";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("device", &T::device),
      field<Def, OmitIfDefaultOf<&T::cpi>>("cpi", &T::cpi),
      field<Def, OmitIfDefaultOf<&T::tuning>>("tuning", &T::tuning)
  );
};

template <>
struct RecordInfo<doc_test::Web> {
  using T = doc_test::Web;
  static constexpr std::string_view name = "WebserverSection";
  static constexpr auto fields = field_list(
      field<Def, Always>("name", &T::name),
      field<Req, Always>("bind", &T::bind)
  );
};

// simulation is written even when all its values are defaults, whereas empty lists and maps and an
// unset player leave no key behind.
template <>
struct RecordInfo<doc_test::Root> {
  using T = doc_test::Root;
  static constexpr std::string_view name = "BrivaneConfig";
  static constexpr auto fields = field_list(
      field<Def, Always>("simulation", &T::simulation),
      field<Def, OmitEmpty>("golfers", &T::golfers),
      field<Def, OmitEmpty>("webserver", &T::webserver),
      field<Def, OmitEmpty>("mock_monitor", &T::mock_monitor),
      field<Def, OmitEmpty>("openconnect_client", &T::openconnect_client),
      field<Def, OmitEmpty>("square", &T::square),
      field<Def, OmitEmpty>("trackball", &T::trackball),
      field<Opt, OmitNone>("player", &T::player)
  );
};

}  // namespace skelder::json

namespace brivane::config {

namespace sj = skelder::json;

// embedded takes a member pointer but no key, so the driver's keys stand beside the card's own. A
// driver key named "name" or "enabled" would therefore clash with the card.
template <>
struct SectionInfo<doc_test::Monitor> {
  using T = doc_test::Monitor;
  static constexpr std::string_view name = "MockMonitorSection";
  static constexpr auto fields = field_list(
      sj::field<sj::Def, sj::Always>("name", &T::name),
      sj::field<sj::Def, sj::OmitIfDefaultOf<&T::enabled>>("enabled", &T::enabled),
      sj::field<sj::Opt, sj::OmitNone>("actor_id", &T::actor_id),
      sj::field<sj::Opt, sj::OmitNone>("impact_lead_s", &T::impact_lead_s),
      embedded(&T::driver)
  );
};

// The embedded driver stands in the middle of this list, with card fields after it; in the other
// cards it comes last. full_monitor is the one optional field here marked NullNone instead of
// OmitNone.
template <>
struct SectionInfo<doc_test::Client> {
  using T = doc_test::Client;
  static constexpr std::string_view name = "OpenConnectClientSection";
  static constexpr auto fields = field_list(
      sj::field<sj::Def, sj::Always>("name", &T::name),
      sj::field<sj::Def, sj::OmitIfDefaultOf<&T::enabled>>("enabled", &T::enabled),
      sj::field<sj::Opt, sj::OmitNone>("actor_id", &T::actor_id),
      embedded(&T::driver),
      sj::field<sj::Opt, sj::NullNone>("full_monitor", &T::full_monitor),
      sj::field<sj::Def, sj::Always>("chipping_clubs", &T::chipping_clubs),
      sj::field<sj::Def, sj::Always>("putting_clubs", &T::putting_clubs),
      sj::field<sj::Def, sj::OmitIfDefaultOf<&T::shots>>("shots", &T::shots)
  );
};

// Square brings its two-spelling key along, so this card covers such a key inside embedded
// settings.
template <>
struct SectionInfo<doc_test::SquareCard> {
  using T = doc_test::SquareCard;
  static constexpr std::string_view name = "SquareSection";
  static constexpr auto fields = field_list(
      sj::field<sj::Def, sj::Always>("name", &T::name),
      sj::field<sj::Def, sj::OmitIfDefaultOf<&T::enabled>>("enabled", &T::enabled),
      sj::field<sj::Opt, sj::OmitNone>("actor_id", &T::actor_id),
      sj::field<sj::Opt, sj::OmitNone>("impact_lead_s", &T::impact_lead_s),
      embedded(&T::driver)
  );
};

// The open form is chosen here, at the card's entry, and not in the table of Pad, so the same
// driver type could be embedded in the default form elsewhere.
template <>
struct SectionInfo<doc_test::Ball> {
  using T = doc_test::Ball;
  static constexpr std::string_view name = "TrackballTable";
  static constexpr auto fields = field_list(
      sj::field<sj::Def, sj::Always>("name", &T::name),
      sj::field<sj::Def, sj::OmitIfDefaultOf<&T::enabled>>("enabled", &T::enabled),
      sj::field<sj::Opt, sj::OmitNone>("actor_id", &T::actor_id),
      embedded<EmbeddedForm::Open>(&T::driver)
  );
};

}  // namespace brivane::config

namespace doc_test {

namespace bc = brivane::config;

// Parses `text` as the road's source (TOML or JSON) and reads it as T.
template <class T>
bc::DocResult<T> read_as(bc::Road road, std::string_view text) {
  // The two TOML roads are named and whatever remains is parsed as JSON, so a further TOML road
  // has to be added to this test.
  auto doc = road == bc::Road::TomlDirect || road == bc::Road::TomlCollected ? bc::parse_toml(text) : bc::parse_json(text);
  // A parse error leaves by the same result type as a reading error, so a caller need not tell the
  // two steps apart.
  if (!doc) return std::unexpected(std::move(doc.error()));
  // The road goes along because the two TOML roads share a parser and can differ no earlier than
  // in the reading.
  return bc::read_document<T>(*doc, road);
}

// The error's message, or "ok".
template <class T>
std::string message_of(const bc::DocResult<T>& r) {
  // The result is tested first because error() must not be called on one that holds a value.
  // Comparing this string with "ok" makes a failing test print the message itself.
  return r ? std::string("ok") : r.error().message;
}

}  // namespace doc_test
