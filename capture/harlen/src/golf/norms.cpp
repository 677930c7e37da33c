/*
 * Reads the table of norm bands from JSON, checks it and finds the band for a measurement.
 * from_json decodes the document with its bands still raw, skips and counts those using names this
 * program does not know, then decodes and checks the rest; one bad band fails the whole load.
 * builtin does this once for the embedded table. Norms::band searches from the closest match to
 * looser ones and reports which substitutions it made. The codec tables at the top tie enum values
 * and struct fields to their JSON names.
 */
#include "harlen/golf/norms.hpp"

#include <cmath>

#include "harlen/golf/grading.hpp"
#include "codec_names.hpp"
#include "skelder/codec.hpp"

namespace hg = harlen::golf;

namespace skelder::json {

// In these tables the place of a text is its enum value, so adding or moving an enumerator means
// changing both together.
template <>
struct EnumInfo<hg::TempoMeasure> {
  static constexpr std::string_view name = "TempoMeasure";
  static constexpr std::array<std::string_view, 2> texts{"tempo_ratio", "downswing_time"};
};
// The first six entries must keep the order of SwingPosition, because position_of and Norms::grade
// convert by number; "swing" comes last and has no counterpart there.
template <>
struct EnumInfo<hg::Position> {
  static constexpr std::string_view name = "Position";
  static constexpr std::array<std::string_view, 7> texts{"address", "arm_parallel_back", "top", "arm_parallel_down",
                                                         "impact",  "finish",            "swing"};
};
template <>
struct EnumInfo<hg::Reference> {
  static constexpr std::string_view name = "Reference";
  static constexpr std::array<std::string_view, 3> texts{"tour", "amateur", "personal"};
};
template <>
struct EnumInfo<hg::NormUnit> {
  static constexpr std::string_view name = "NormUnit";
  static constexpr std::array<std::string_view, 4> texts{"degrees", "inches", "ratio", "seconds"};
};
template <>
struct EnumInfo<hg::SdSource> {
  static constexpr std::string_view name = "SdSource";
  static constexpr std::array<std::string_view, 2> texts{"published", "proxy"};
};
template <>
struct EnumInfo<hg::Confidence> {
  static constexpr std::string_view name = "Confidence";
  static constexpr std::array<std::string_view, 3> texts{"low", "medium", "high"};
};
template <>
struct EnumInfo<hg::Direction> {
  static constexpr std::string_view name = "Direction";
  static constexpr std::array<std::string_view, 10> texts{"open", "closed",      "toward", "away", "up",
                                                          "down", "toward_ball", "back",   "more", "less"};
};


// A measure is named bare: a metric first, else a tempo measure.
struct MeasureCodec {
  static Result<hg::Measure> from_name(std::string_view s) {
    if (auto m = enum_from_text<hg::MetricId>(s)) return hg::Measure{*m};
    if (auto t = enum_from_text<hg::TempoMeasure>(s)) return hg::Measure{*t};
    return std::unexpected(custom_error("data did not match any variant of untagged enum Measure"));
  }
  // Accepts the bare name, and also an object whose single key is the name and whose value is
  // null, such as {"hip_turn": null}.
  static Result<hg::Measure> read(const Value& v) {
    if (v.is_string()) return from_name(v.get_ref<const std::string&>());
    if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return from_name(v.begin().key());
    return std::unexpected(custom_error("data did not match any variant of untagged enum Measure"));
  }
  // Goes through the same reader as a parsed value, so both inputs accept the same forms.
  static Result<hg::Measure> read(TextIn& in) { return read_text_via_value<MeasureCodec>(in); }
  static void write(Writer& w, const hg::Measure& m) { w.string(hg::measure_name(m)); }
};

template <>
struct RecordInfo<hg::Range> {
  using R = hg::Range;
  static constexpr std::string_view name = "Range";
  static constexpr auto fields = field_list(field<Req, Always>("center", &R::center), field<Req, Always>("sd", &R::sd));
};

template <>
struct RecordInfo<hg::Miss> {
  using R = hg::Miss;
  static constexpr std::string_view name = "Miss";
  static constexpr auto fields =
      field_list(field<Req, Always>("direction", &R::direction), field<Req, Always>("tends_to", &R::tends_to));
};

// known_names looks up several of these keys by their literal text, so a key renamed here has to
// be renamed there as well.
template <>
struct RecordInfo<hg::Band> {
  using R = hg::Band;
  static constexpr std::string_view name = "Band";
  static constexpr auto fields = field_list(
      field<Req, Always, MeasureCodec>("metric", &R::metric),
      field<Req, Always>("position", &R::position),
      field<Opt, NullNone>("club", &R::club),
      field<Opt, NullNone>("sex", &R::sex),
      field<Req, Always>("reference", &R::reference),
      field<Req, Always>("center", &R::center),
      field<Req, Always>("sd", &R::sd),
      field<Req, Always>("unit", &R::unit),
      field<Opt, OmitNone>("shape_offset", &R::shape_offset),
      field<Opt, OmitNone>("fade", &R::fade),
      field<Opt, OmitNone>("draw", &R::draw),
      field<Req, Always>("sd_source", &R::sd_source),
      field<Req, Always>("confidence", &R::confidence),
      field<Def, Always>("sources", &R::sources),
      field<Opt, OmitNone>("low", &R::low),
      field<Opt, OmitNone>("high", &R::high),
      field<Def, Always>("grade", &R::grade),
      field<Def, Always>("note", &R::note)
  );
};

}  // namespace skelder::json

namespace harlen::golf {

namespace json = skelder::json;

namespace {

struct NormsDoc {
  std::uint32_t version = 0;
  std::string revision;
  std::map<std::string, std::string> sources;
  // Kept undecoded so that from_json can set aside a band with unknown names before strict
  // decoding would reject the document.
  std::vector<json::Value> bands;
};

}  // namespace

}  // namespace harlen::golf

namespace skelder::json {
// The specialization has to be in this namespace and be seen before from_json decodes a NormsDoc,
// which is why the surrounding namespace is closed and reopened.
template <>
struct RecordInfo<hg::NormsDoc> {
  using R = hg::NormsDoc;
  static constexpr std::string_view name = "Norms";
  static constexpr auto fields = field_list(
      field<Req, Always>("version", &R::version),
      field<Def, Always>("revision", &R::revision),
      field<Def, Always>("sources", &R::sources),
      field<Def, Always>("bands", &R::bands)
  );
};
}  // namespace skelder::json

namespace harlen::golf {

namespace {

// Makes "ArmParallelBack" of "arm_parallel_back" for error messages. It expects a lower-case
// letter at the start and after each underscore, because the case change is plain character
// arithmetic.
std::string camel(std::string_view snake) {
  std::string out;
  bool up = true;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(c - 'a' + 'A') : c;
    up = false;
  }
  return out;
}

// Gives the form used in load errors, such as "Metric(HipTurn)".
std::string measure_debug(const Measure& m) {
  if (const auto* id = std::get_if<MetricId>(&m)) return "Metric(" + std::string(info(*id).debug) + ")";
  return std::get<TempoMeasure>(m) == TempoMeasure::tempo_ratio ? "Tempo(Ratio)" : "Tempo(Downswing)";
}

// Whether a value names a variant of E, as a string or as an object.
template <class E>
bool names_variant(const json::Value& v) {
  if (v.is_string()) return json::enum_from_text<E>(v.get_ref<const std::string&>()).has_value();
  // Only the key is looked at; what the object holds under it is left to the band reader.
  if (v.is_object() && v.size() == 1) return json::enum_from_text<E>(v.begin().key()).has_value();
  return false;
}

// Whether every enumerated name the band gives is one this program knows.
bool known_names(const json::Value& band) {
  if (!band.is_object()) return true;  // the band reader reports it
  // A missing or null entry counts as giving no name, so it does not cause a skip; if the field
  // was required, decoding the band reports it.
  auto present = [&](const json::Value& obj, const char* key) -> const json::Value* {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
  };
  if (auto* v = present(band, "metric")) {
    // A metric of the wrong JSON type also fails here, so such a band is skipped and not reported
    // as an error.
    if (!json::MeasureCodec::read(*v)) return false;
  }
  if (auto* v = present(band, "position"); v && !names_variant<Position>(*v)) return false;
  if (auto* v = present(band, "club"); v && !names_variant<ClubClass>(*v)) return false;
  if (auto* v = present(band, "sex"); v && !names_variant<Sex>(*v)) return false;
  if (auto* v = present(band, "reference"); v && !names_variant<Reference>(*v)) return false;
  if (auto* v = present(band, "unit"); v && !names_variant<NormUnit>(*v)) return false;
  for (const char* side : {"low", "high"}) {
    if (auto* m = present(band, side); m && m->is_object()) {
      if (auto* d = present(*m, "direction"); d && !names_variant<Direction>(*d)) return false;
    }
  }
  return true;
}

// The finite test also turns away infinity, which the comparison alone would let through.
bool positive(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

std::string_view to_text(Position p) { return json::to_text(p); }
std::string_view to_text(Reference r) { return json::to_text(r); }
std::string_view to_text(NormUnit u) { return json::to_text(u); }
std::string_view to_text(Direction d) { return json::to_text(d); }
std::string_view to_text(TempoMeasure t) { return json::to_text(t); }

std::string_view measure_name(const Measure& m) {
  if (const auto* id = std::get_if<MetricId>(&m)) return to_text(*id);
  return to_text(std::get<TempoMeasure>(m));
}

// Works by number, relying on Position starting with the six swing positions in the same order.
Position position_of(SwingPosition p) { return static_cast<Position>(static_cast<std::uint8_t>(p)); }

// Gives the unit a band must use. Metrics measured in torso lengths have bands in inches, which is
// why grading needs a body scale or a length in centimetres for them.
NormUnit norm_unit(const Measure& m) {
  if (const auto* t = std::get_if<TempoMeasure>(&m)) {
    return *t == TempoMeasure::tempo_ratio ? NormUnit::ratio : NormUnit::seconds;
  }
  switch (info(std::get<MetricId>(m)).unit) {
    case Unit::degrees: return NormUnit::degrees;
    case Unit::torso: return NormUnit::inches;
    case Unit::ratio: break;
  }
  return NormUnit::ratio;
}

// Returns the reason a band is unusable, or nothing when it is fine. from_json calls it while
// loading, and grade_input calls it again before dividing by the sds.
std::optional<std::string> Band::check() const {
  if (!std::isfinite(center)) return "center is not finite";
  if (!positive(sd)) return "sd is not positive";
  if (shape_offset && !std::isfinite(*shape_offset)) return "shape_offset is not finite";
  for (const auto& r : {fade, draw}) {
    if (r && (!std::isfinite(r->center) || !positive(r->sd))) return "a sub-band is not finite and positive";
  }
  if (unit != norm_unit(metric)) return "unit does not match the metric";
  return std::nullopt;
}

// Returns fade first, then draw. Without a shape_offset there are none, even if explicit ranges
// are set. Explicit ranges replace the derived pair entirely, so giving just one leaves the other
// empty. Otherwise centre 40, offset 3 and sd 5 give 43 and 37, both with sd 5; a negative offset
// swaps the two sides.
std::pair<std::optional<Range>, std::optional<Range>> Band::sub_bands() const {
  if (!shape_offset) return {};
  if (fade || draw) return {fade, draw};
  if (reference == Reference::personal) return {};
  return {Range{center + *shape_offset, sd}, Range{center - *shape_offset, sd}};
}

std::expected<Norms, Error> Norms::from_json(std::string_view text) {
  auto doc = json::from_text<NormsDoc>(text);
  if (!doc) return std::unexpected(Error::invalid_argument("norms: " + doc.error().to_string()));
  // Tested before the bands are looked at, since another version may give them a different
  // meaning.
  if (doc->version != 1) {
    return std::unexpected(
        Error::invalid_argument("norms version " + std::to_string(doc->version) + " (this crate reads 1)"));
  }
  Norms n;
  n.version = doc->version;
  n.revision = std::move(doc->revision);
  n.sources = std::move(doc->sources);
  for (const json::Value& v : doc->bands) {
    // This has to come before decoding: an unknown name means a band this program cannot use,
    // which is skipped and counted, whereas a known band with bad content is an error.
    if (!known_names(v)) {
      ++n.skipped;
      continue;
    }
    auto b = json::from_value<Band>(v);
    if (!b) return std::unexpected(Error::invalid_argument("norms: " + b.error().to_string()));
    if (auto why = b->check()) {
      // Names the measure and position, as in "norms: Metric(HipTurn) at Impact: sd is not
      // positive", so the faulty entry can be found.
      return std::unexpected(Error::invalid_argument("norms: " + measure_debug(b->metric) + " at " +
                                                     camel(to_text(b->position)) + ": " + *why));
    }
    n.bands.push_back(std::move(*b));
  }
  return n;
}

const std::expected<Norms, Error>& Norms::builtin() {
  // A local static is initialized once, even with several threads calling. A failure is kept as
  // well, so later calls return the same error without parsing again.
  static const std::expected<Norms, Error> table = [] {
    auto n = from_json(detail::kBuiltinNorms);
    if (!n) return std::expected<Norms, Error>(std::unexpect, Error::invalid_argument("built-in norms: " + n.error().message()));
    return n;
  }();
  return table;
}

// The hit points into bands, so it is valid only while this object lives and that vector is
// unchanged. If two bands match equally well, the earlier one wins.
std::optional<BandHit> Norms::band(const BandKey& key) const {
  struct Candidate {
    std::optional<ClubClass> club;
    bool fallback;
  };
  // Order is preference: the exact club, then bands without a club, then mid-iron bands in place
  // of wedge ones. Only the last counts as a fallback. A key with no club matches just the bands
  // that name none.
  std::vector<Candidate> clubs{{key.club, false}};
  if (key.club) clubs.push_back({std::nullopt, false});
  if (key.club == ClubClass::Wedge) clubs.push_back({ClubClass::MidIron, true});
  struct SexCandidate {
    std::optional<Sex> sex;
    bool fallback;
  };
  std::vector<SexCandidate> sexes{{key.sex, false}, {std::nullopt, false}};
  // Male bands stand in for missing female ones, with the flag set; there is no substitution the
  // other way.
  if (key.sex == Sex::Female) sexes.push_back({Sex::Male, true});
  // The club loop is outermost, so club outranks sex. For a female player with a wedge, a male
  // wedge band is chosen before a female band that names no club.
  for (const auto& c : clubs) {
    for (const auto& s : sexes) {
      for (const Band& b : bands) {
        if (b.metric == key.measure && b.position == key.position && b.reference == key.reference &&
            b.club == c.club && b.sex == s.sex) {
          return BandHit{&b, c.fallback, s.fallback};
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace harlen::golf
