// Any bytes into the settings document reader: parsed as TOML, read as a
// small settings root on the direct and the collected road; whatever reads
// is written back as TOML and must read back the same. The same bytes go to
// the JSON collector too.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brivane/config/document.hpp"
#include "brivane/config/document_write.hpp"
#include "brivane/config/golfer.hpp"
#include "skelder/mock_config.hpp"
#include "skelder/units.hpp"

namespace {

// EnumInfo<Mode> lists its texts in this same order, so a new mode needs its text at the matching
// place there.
enum class Mode : std::uint8_t { Off, On, Force };

struct Air {
  Mode mode = Mode::On;
  skelder::units::Distance altitude = skelder::units::Distance::Feet(0);
  double temperature_c = 15.0;
  std::optional<std::string> actor_id;
};

// The driver settings are embedded in the field table without a key of their own, so a key added
// here must not clash with one of MockConfig's.
struct Card {
  std::string name;
  bool enabled = true;
  std::optional<std::string> actor_id;
  std::optional<double> impact_lead_s;
  skelder::mock::MockConfig driver;
};

struct Web {
  std::string name;
  std::string bind;
};

struct Root {
  Air simulation;
  std::vector<brivane::config::GolferRecord> golfers;
  std::map<std::string, Web> webserver;
  std::map<std::string, Card> mock_monitor;
  std::optional<brivane::config::PlayerSection> player;
};

}  // namespace

namespace skelder::json {

// These specialisations have to be seen before the entry point below instantiates
// read_document<Root>, so they stand between the types and their use.
template <>
struct EnumInfo<Mode> {
  static constexpr std::string_view name = "Mode";
  static constexpr std::array<std::string_view, 3> texts{"off", "on", "force"};
};
template <>
struct RecordInfo<Air> {
  static constexpr std::string_view name = "Air";
  // A mode equal to the member's initialiser is left out when written: On leaves no key and comes
  // back as On from the default, while Off is written as "off". Changing the initialiser therefore
  // changes what a missing key means.
  static constexpr auto fields = field_list(
      field<Def, OmitIfDefaultOf<&Air::mode>>("mode", &Air::mode),
      field<Def, Always>("altitude", &Air::altitude),
      field<Def, Always>("temperature_c", &Air::temperature_c),
      field<Opt, OmitNone>("actor_id", &Air::actor_id)
  );
};
// The name may be missing, but a webserver table without bind makes the whole root fail to read,
// which gives the fuzzer a refusal path inside a map entry.
template <>
struct RecordInfo<Web> {
  static constexpr std::string_view name = "Web";
  static constexpr auto fields = field_list(
      field<Def, Always>("name", &Web::name),
      field<Req, Always>("bind", &Web::bind)
  );
};
template <>
struct RecordInfo<Root> {
  static constexpr std::string_view name = "Root";
  static constexpr auto fields = field_list(
      field<Def, Always>("simulation", &Root::simulation),
      field<Def, OmitEmpty>("golfers", &Root::golfers),
      field<Def, OmitEmpty>("webserver", &Root::webserver),
      field<Def, OmitEmpty>("mock_monitor", &Root::mock_monitor),
      field<Opt, OmitNone>("player", &Root::player)
  );
};

}  // namespace skelder::json

// Card is described by SectionInfo instead of RecordInfo, as it embeds another section. The json
// names are spelled out in full because this specialisation lies in brivane::config, outside
// skelder::json.
template <>
struct brivane::config::SectionInfo<Card> {
  static constexpr std::string_view name = "Card";
  static constexpr auto fields = field_list(
      skelder::json::field<skelder::json::Def, skelder::json::Always>("name", &Card::name),
      skelder::json::field<skelder::json::Def, skelder::json::OmitIfDefaultOf<&Card::enabled>>("enabled", &Card::enabled),
      skelder::json::field<skelder::json::Opt, skelder::json::OmitNone>("actor_id", &Card::actor_id),
      skelder::json::field<skelder::json::Opt, skelder::json::OmitNone>("impact_lead_s", &Card::impact_lead_s),
      embedded(&Card::driver)
  );
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brivane::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The collected reading and the section indices run for their own sake, with results dropped;
  // the round trip below depends on the direct reading alone.
  if (auto doc = parse_toml(text)) {
    (void)read_document<Root>(*doc, Road::TomlCollected);
    (void)ClientSectionIndices::read(*doc);
    if (auto root = read_document<Root>(*doc, Road::TomlDirect)) {
      // What is written reads back: as JSON (NaN written as null on both
      // sides), the two readings agree.
      auto tree = to_toml(*root);
      // A root that was read must always be expressible as TOML, so a failure to build the tree
      // counts as a bug, not as a refusal.
      if (!tree) std::abort();
      // Going through text instead of reading the tree again puts the formatter and the parser
      // under test too.
      const std::string written = format_toml(*tree);
      auto back = read_toml<Root>(written);
      if (!back) std::abort();
      if (skelder::json::to_json(*back) != skelder::json::to_json(*root)) std::abort();
    }
  }
  (void)parse_json(text);
  return 0;
}
