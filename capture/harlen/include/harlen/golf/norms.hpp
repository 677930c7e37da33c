#pragma once
// Norm bands: for one measure at one swing position, a center and a standard
// deviation for a club class, a sex and a reference group, with what a value
// below or above the band tends to mean. One table is built into the
// program.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/loose.hpp"
#include "harlen/error.hpp"
#include "harlen/golf/metrics.hpp"
#include "skelder/types.hpp"

namespace harlen::golf {

using brivane::records::ClubClass;
using skelder::types::Sex;

enum class TempoMeasure : std::uint8_t { tempo_ratio, downswing_time };
using Measure = std::variant<MetricId, TempoMeasure>;

enum class Position : std::uint8_t { address, arm_parallel_back, top, arm_parallel_down, impact, finish, swing };
enum class Reference : std::uint8_t { tour, amateur, personal };
enum class NormUnit : std::uint8_t { degrees, inches, ratio, seconds };
enum class SdSource : std::uint8_t { published, proxy };
enum class Confidence : std::uint8_t { low, medium, high };
enum class Direction : std::uint8_t { open, closed, toward, away, up, down, toward_ball, back, more, less };

std::string_view to_text(Position p);
std::string_view to_text(Reference r);
std::string_view to_text(NormUnit u);
std::string_view to_text(Direction d);
std::string_view to_text(TempoMeasure t);
std::string_view measure_name(const Measure& m);
// The swing position of a metric position.
Position position_of(SwingPosition p);

// The unit every band of the measure is in.
NormUnit norm_unit(const Measure& m);

struct Range {
  double center = 0.0;
  double sd = 0.0;
  bool operator==(const Range&) const = default;
};

struct Miss {
  Direction direction = Direction::more;
  std::string tends_to;
  bool operator==(const Miss&) const = default;
};

struct Band {
  Measure metric = MetricId::hip_sway;
  Position position = Position::address;
  std::optional<ClubClass> club;  // none: any club
  std::optional<Sex> sex;         // none: either sex
  Reference reference = Reference::tour;
  double center = 0.0;
  double sd = 0.0;
  NormUnit unit = NormUnit::inches;
  std::optional<double> shape_offset;
  std::optional<Range> fade;
  std::optional<Range> draw;
  SdSource sd_source = SdSource::proxy;
  Confidence confidence = Confidence::medium;
  std::vector<std::string> sources;
  std::optional<Miss> low;
  std::optional<Miss> high;
  bool grade = true;
  std::string note;

  // The reason the band is unusable, or none.
  std::optional<std::string> check() const;
  // The fade and draw bands of a shape-linked band.
  std::pair<std::optional<Range>, std::optional<Range>> sub_bands() const;
  bool operator==(const Band&) const = default;
};

struct BandKey {
  Measure measure = MetricId::hip_sway;
  Position position = Position::address;
  Reference reference = Reference::tour;
  std::optional<ClubClass> club;
  Sex sex = Sex::Male;
};

struct BandHit {
  const Band* band = nullptr;
  bool club_fallback = false;
  bool sex_fallback = false;
};

struct GradeInput;
struct GradeContext;
struct Grade;
struct SwingReport;
struct Tempo;

struct Norms {
  std::uint32_t version = 1;
  std::string revision;
  std::map<std::string, std::string> sources;
  std::vector<Band> bands;
  std::size_t skipped = 0;  // bands naming what this program does not know

  // Parsed on the first call; the same table (or error) ever after.
  static const std::expected<Norms, Error>& builtin();
  static std::expected<Norms, Error> from_json(std::string_view text);

  std::optional<BandHit> band(const BandKey& key) const;

  std::optional<Grade> grade_input(const GradeInput& in, const GradeContext& ctx) const;
  std::optional<Grade> grade(const Metric& metric, Position position, const GradeContext& ctx) const;
  std::optional<Grade> grade_value(MetricId id, Position position, double value, std::optional<Unit> unit,
                                   std::optional<double> cm, float confidence, const GradeContext& ctx) const;
  std::vector<Grade> grade_report(const SwingReport& report, const GradeContext& ctx) const;
  std::vector<Grade> grade_tempo(const Tempo& tempo, const GradeContext& ctx) const;
};

namespace detail {
extern const std::string_view kBuiltinNorms;
}

}  // namespace harlen::golf
