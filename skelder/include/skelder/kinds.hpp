/*
 * Defines the plain structs that travel over the bus as JSON and, for each of them, the table that
 * ties its members to JSON keys. The structs hold no reading or writing code: a RecordInfo
 * specialisation in skelder::json lists one field entry per member, with its key, its member
 * pointer and the policies for reading and writing it, and an EnumInfo specialisation lists an
 * enum's texts. Records nest, so GameScores holds PlayerScore values, which hold HoleScore values,
 * and each level has its own table. A new member therefore means a change in two places, the
 * struct and its field list, and a new enumerator needs a text at the same position.
 */
#pragma once
// The payload records of the bus message kinds.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skelder/lenient.hpp"
#include "skelder/types.hpp"

namespace skelder::kinds {

using lenient::Change;
using types::Club;
using types::ClubData;
using types::FaceImpact;
using types::FlightResult;
using types::GolferId;
using types::Handedness;
using types::Launch;
using types::Mode;
using types::Position;
using types::ShotKey;
using units::Distance;

// Every BusActor starts with this text in skp, so a change here changes what a newly built actor
// announces.
inline constexpr std::string_view kProtocolVersion = "0.3.0";

// --- Bus control ------------------------------------------------------------------

struct DeviceInfo {
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<std::string> firmware;
  // An enum from types, held as an optional so that an unknown source differs from every known
  // one.
  std::optional<types::Source> source;
  // The type itself admits up to 255; the bound of 100 is applied on reading, by Percent. Code
  // that fills this member directly has to keep to the range itself.
  std::optional<std::uint8_t> battery_pct;  // 0 to 100
  bool operator==(const DeviceInfo&) const = default;
};

// An actor's announcement of itself; its latest one is the actor's state.
struct BusActor {
  std::string name;
  // Brace initialisation is needed here: std::string converts from a string_view only explicitly,
  // so "= kProtocolVersion" would not compile.
  std::string skp{kProtocolVersion};
  // As a double it takes part in the defaulted comparison, so an actor whose heartbeat is NaN is
  // unequal even to its own copy.
  double heartbeat = 0;  // seconds
  std::vector<std::string> roles;
  std::vector<std::string> namespaces;
  std::vector<std::string> blockers;  // empty: ready
  std::optional<DeviceInfo> device;
  // The optional keeps "no telemetry" apart from an empty map, and the two compare unequal. The
  // map holds its keys in ascending order, whatever the order of insertion.
  std::optional<std::map<std::string, std::string>> telemetry;
  std::vector<std::string> flagged;

  // Starts a chain such as BusActor::make("a", 5.0).with_role("r").with_namespace("n"), where 5.0
  // is in seconds.
  static BusActor make(std::string name, double heartbeat_s);
  // The with_ methods are callable on an rvalue only and return the actor by value. They chain
  // directly on make's result; a named actor has to be passed through std::move, and the result
  // has to be kept, because the named one may be left moved-from.
  BusActor with_role(std::string_view role) &&;
  BusActor with_namespace(std::string_view ns) &&;
  BusActor with_device(DeviceInfo device) &&;
  bool has_role(std::string_view role) const;
  bool has_blocker(std::string_view blocker) const;
  bool operator==(const BusActor&) const = default;
};

// Asks every actor to publish its state again.
struct BusSync {
  // With no members to compare, any two BusSync values are equal.
  bool operator==(const BusSync&) const = default;
};

// The order matters: EnumInfo<kinds::ReplyError> lists its texts by position, so BadRequest stands
// beside "bad_request" and Unsupported, the fourth, beside "unsupported".
enum class ReplyError : std::uint8_t { BadRequest, NotAllowed, NotReady, Unsupported };

// The answer to one command. The sender finds its own command again by ref, since several commands
// of the same kind may be open at once. A default-built reply has ok false and no error, so a
// refusal needs its reason filled in separately.
struct BusReply {
  std::string to;       // the command sender's actor id
  std::string command;  // the kind answered, such as "golfer.select"
  std::string ref;      // echoed from the command
  bool ok = false;
  // Nothing in the struct ties this to ok; whoever builds the reply keeps the two consistent.
  std::optional<ReplyError> error;
  std::vector<std::string> blockers;
  std::optional<std::string> message;

  // A reply that the command was carried out.
  static BusReply success(std::string to, std::string_view command, std::string ref);
  bool operator==(const BusReply&) const = default;
};

// Severity starts as Warn, so code that builds an alert without setting it sends a warning.
struct BusAlert {
  types::Severity severity = types::Severity::Warn;
  std::string message;
  bool operator==(const BusAlert&) const = default;
};

// --- Shots ----------------------------------------------------------------------

struct ShotTrigger {
  ShotKey key;
  // Optional, so a missing time stays distinct from 0, which would be the epoch itself.
  std::optional<std::uint64_t> timestamp;  // wall clock, ms since the epoch
  bool operator==(const ShotTrigger&) const = default;
};

// Launch, club, impact and flight data of a shot are separate records, each with the ShotKey of
// the shot it belongs to. A receiver has to join them by key, and a shot may lack some of them.
struct ShotLaunch {
  ShotKey key;
  Launch launch;
  bool operator==(const ShotLaunch&) const = default;
};

struct ShotClub {
  ShotKey key;
  ClubData club;
  bool operator==(const ShotClub&) const = default;
};

struct ShotImpact {
  ShotKey key;
  FaceImpact impact;
  bool operator==(const ShotImpact&) const = default;
};

struct ShotFlight {
  ShotKey key;
  FlightResult flight;
  bool operator==(const ShotFlight&) const = default;
};

// Carries the key alone: the record's arrival is the whole message, and the measured data is in
// the other shot records.
struct ShotFinished {
  ShotKey key;
  bool operator==(const ShotFinished&) const = default;
};

// --- Golfers and practice -------------------------------------------------------

struct GolferProfile {
  // A default-built profile holds the empty placeholder id, which is not a well-formed golfer id.
  // Assign a real one, from GolferId::from_str or GolferId::make, before the profile is used.
  GolferId id;
  std::string name;
  std::optional<Handedness> handedness;
  std::vector<Club> bag;
  std::optional<types::Sex> sex;
  std::optional<Distance> height;

  // Takes a finished GolferId, so checking the id's text, and handling InvalidGolferId, is done by
  // the caller beforehand.
  static GolferProfile make(GolferId id, std::string name);
  bool operator==(const GolferProfile&) const = default;
};

// A state rather than a command, so it has no ref and uses plain optionals where GolferSelect uses
// Change for golfer and club.
struct GolferTurn {
  std::optional<GolferId> golfer;
  std::optional<Club> club;
  std::optional<Handedness> handedness;
  std::optional<Mode> mode;
  bool operator==(const GolferTurn&) const = default;
};

struct GolferSelect {
  std::string ref;
  // A Change and not an optional, as is club below; handedness and mode are plain optionals. The
  // field list has to match: Change members go with LChange and WChange, optionals with LOpt and
  // OmitNone.
  Change<GolferId> golfer;
  Change<Club> club;
  std::optional<Handedness> handedness;
  std::optional<Mode> mode;
  bool operator==(const GolferSelect&) const = default;
};

struct PracticeBlock {
  std::string id;
  // Empty when the block belongs to no golfer. Prefer this to a present but empty GolferId, which
  // is only a placeholder.
  std::optional<GolferId> golfer;
  std::optional<Club> club;
  std::uint32_t number = 0;
  std::uint32_t session = 0;
  std::uint64_t started_at = 0;
  bool operator==(const PracticeBlock&) const = default;
};

struct PracticeNewBlock {
  std::string ref;
  Change<GolferId> golfer;
  // False unless asked for, so a command that leaves the key out asks for a block without asking
  // for a session.
  bool new_session = false;
  bool operator==(const PracticeNewBlock&) const = default;
};

// --- Game round and scores --------------------------------------------------------

enum class RoundStatus : std::uint8_t { Loading, Playing, Paused, Ended };
// Kept apart from RoundStatus::Ended: GameRound holds both, and no code here makes one follow from
// the other.
enum class EndReason : std::uint8_t { Completed, Abandoned };
// Texts are matched by position in EnumInfo<kinds::MatchResult>; insert a new result at the same
// place in both.
enum class MatchResult : std::uint8_t { Won, Lost, Halved };

// Every member is optional, so a Course can be present and yet say nothing. Test the member
// needed, not just GameRound::course.
struct Course {
  std::optional<std::string> name;
  std::optional<std::uint32_t> holes;
  std::optional<std::uint32_t> par;
  bool operator==(const Course&) const = default;
};

// Only number has a plain value; its default of 0 is what a Hole holds until it is filled in.
struct Hole {
  std::uint32_t number = 0;
  std::optional<std::uint32_t> par;
  std::optional<std::uint32_t> stroke_index;
  std::optional<Distance> length;
  std::optional<Position> pin;
  bool operator==(const Hole&) const = default;
};

struct RoundPlayer {
  GolferId golfer;
  std::string name;
  std::optional<std::uint32_t> team;
  // An absent handicap is not a handicap of 0.0: has_value() tells them apart, while value_or(0.0)
  // would merge them.
  std::optional<double> handicap;
  bool local = false;
  bool operator==(const RoundPlayer&) const = default;
};

struct GameRound {
  std::string id;
  RoundStatus status = RoundStatus::Loading;
  std::optional<EndReason> end_reason;
  std::optional<Course> course;
  std::optional<std::string> scoring;
  std::vector<RoundPlayer> players;
  // Names a golfer by id; the matching entry in players has to be looked up by its golfer member,
  // and no code here guarantees that there is one.
  std::optional<GolferId> up;
  std::optional<Hole> hole;
  bool operator==(const GameRound&) const = default;
};

struct HoleScore {
  std::uint32_t number = 0;
  std::optional<std::uint32_t> strokes;
  std::optional<std::uint32_t> putts;
  // Signed, unlike strokes, because a score can be under par: 3 strokes on a par 4 give -1.
  std::optional<std::int32_t> to_par;
  std::optional<std::int32_t> net_to_par;
  std::optional<std::int32_t> points;
  std::optional<MatchResult> result;
  // Three states, as for final below: yes, no and not known. A test such as "if (score.holed_out)"
  // asks only whether a value is present and is true for a stored false; compare with true or use
  // value_or(false).
  std::optional<bool> holed_out;
  // "final" is a keyword only in certain places in C++, so it is a legal member name and can match
  // its JSON key.
  std::optional<bool> final;
  bool operator==(const HoleScore&) const = default;
};

struct PlayerScore {
  GolferId golfer;
  std::optional<std::uint32_t> strokes;
  std::optional<std::int32_t> to_par;
  std::optional<std::int32_t> net_to_par;
  std::optional<std::int32_t> points;
  std::optional<std::uint32_t> rank;
  // One entry per hole, each identified by its own number rather than by its index in the list.
  std::vector<HoleScore> holes;
  bool operator==(const PlayerScore&) const = default;
};

struct GameScores {
  std::string round;
  std::vector<PlayerScore> players;
  bool operator==(const GameScores&) const = default;
};

// --- Game ball, stroke and aim ----------------------------------------------------

enum class StrokeOutcome : std::uint8_t {
  InPlay, Green, Holed, OutOfBounds, Water, Lost, Unplayable, PenaltyOnly, Gimme, AutoPutt,
};
// Nudge comes first and is also GameAim's starting action, so a default-built aim is a nudge
// without degrees or target.
enum class AimAction : std::uint8_t { Nudge, Set, Reset };

// The slopes are optional doubles: 0.0 means level, empty means unknown, and a NaN makes the
// record unequal to its own copy.
struct Lie {
  std::optional<std::string> surface;
  std::optional<double> slope_up_down;
  std::optional<double> slope_left_right;
  bool operator==(const Lie&) const = default;
};

struct GameBall {
  GolferId golfer;
  std::uint32_t hole = 0;
  std::uint32_t stroke_number = 0;
  // An optional list, unlike BusActor::roles or GolferProfile::bag: an empty list, with no command
  // allowed, differs from an absent one, which says nothing about commands. Its field entry uses
  // Opt and OmitNone to match.
  std::optional<std::vector<std::string>> allowed_commands;
  std::optional<Lie> lie;
  std::optional<Position> position;
  Change<Position> aim;
  std::optional<Distance> distance_to_hole;
  std::optional<std::string> decision;
  bool operator==(const GameBall&) const = default;
};

// One stroke of a golfer on a hole. Golfer, hole and stroke number place it in the round,
// stroke_id names it, and the optional members hold whatever is known about how it flew and where
// it started and ended.
struct GameStroke {
  std::string stroke_id;
  // Optional because a stroke need not come from a shot; outcomes such as PenaltyOnly and AutoPutt
  // exist as well.
  std::optional<std::string> shot_id;
  std::optional<std::string> replaces;
  GolferId golfer;
  std::uint32_t hole = 0;
  std::uint32_t stroke_number = 0;
  std::optional<Launch> flown;
  std::optional<FlightResult> flight;
  StrokeOutcome outcome = StrokeOutcome::InPlay;
  // Optional bool: test the value, not only its presence, since a stored false also makes the
  // optional itself true.
  std::optional<bool> putt;
  std::uint32_t penalty_strokes = 0;
  std::optional<Lie> lie;
  std::optional<Position> start_position;
  std::optional<Position> end_position;
  std::optional<Distance> start_distance_to_hole;
  std::optional<Distance> end_distance_to_hole;
  bool operator==(const GameStroke&) const = default;
};

// The struct accepts any mix of action, degrees and target, so a receiver has to check that the
// member its action needs is present.
struct GameAim {
  std::string ref;
  AimAction action = AimAction::Nudge;
  std::optional<double> degrees;
  std::optional<Position> target;
  bool operator==(const GameAim&) const = default;
};

}  // namespace skelder::kinds

// --- Reading and writing ------------------------------------------------------------

namespace skelder::json {

// A battery level: a byte no larger than 100.
struct Percent {
  // Reads an ordinary byte first, so a wrong type or a number outside the byte range fails with
  // that codec's own error, and *r is looked at only on success. 100 passes; 101 gives an invalid
  // value error that names "integer `101`" and "a percentage". std::to_string promotes the byte to
  // int, so the message shows digits and not a character.
  static Result<std::uint8_t> read(const Value& v) {
    auto r = Codec<std::uint8_t>::read(v);
    if (r && *r > 100) return std::unexpected(invalid_value("integer `" + std::to_string(*r) + "`", "a percentage"));
    return r;
  }
  // Goes through a generic value and so through the overload above, which keeps the limit in one
  // place for both kinds of input.
  static Result<std::uint8_t> read(TextIn& in) { return read_text_via_value<Percent>(in); }
  // Writes the byte as it is; the range is checked on reading only.
  static void write(Writer& w, std::uint8_t v) { w.uinteger(v); }
};

// Texts stand in the order of the enumerators, one each, as in the EnumInfo tables below. The
// array size is written out, so raise it with a new text: too many texts fail to compile, but too
// few leave empty ones at the end without an error.
template <>
struct EnumInfo<kinds::ReplyError> {
  static constexpr std::string_view name = "ReplyError";
  static constexpr std::array<std::string_view, 4> texts{"bad_request", "not_allowed", "not_ready", "unsupported"};
};
template <>
struct EnumInfo<kinds::RoundStatus> {
  static constexpr std::string_view name = "RoundStatus";
  static constexpr std::array<std::string_view, 4> texts{"loading", "playing", "paused", "ended"};
};
template <>
struct EnumInfo<kinds::EndReason> {
  static constexpr std::string_view name = "EndReason";
  static constexpr std::array<std::string_view, 2> texts{"completed", "abandoned"};
};
template <>
struct EnumInfo<kinds::MatchResult> {
  static constexpr std::string_view name = "MatchResult";
  static constexpr std::array<std::string_view, 3> texts{"won", "lost", "halved"};
};
// The longest table, ten texts from InPlay to AutoPutt. A swap of two of them would still compile
// but would pair outcomes with the wrong words.
template <>
struct EnumInfo<kinds::StrokeOutcome> {
  static constexpr std::string_view name = "StrokeOutcome";
  static constexpr std::array<std::string_view, 10> texts{"in_play", "green", "holed",        "out_of_bounds", "water",
                                                          "lost",    "unplayable", "penalty_only", "gimme", "auto_putt"};
};
template <>
struct EnumInfo<kinds::AimAction> {
  static constexpr std::string_view name = "AimAction";
  static constexpr std::array<std::string_view, 3> texts{"nudge", "set", "reset"};
};

using lenient::LChange;
using lenient::LList;
using lenient::LMap;
using lenient::LOpt;
using lenient::WChange;

// The key is a literal separate from the member name, so renaming a member leaves the JSON
// unchanged, while editing a key changes the format for every other actor. Battery_pct is the one
// field that names a codec of its own, Percent, because its C++ type alone would not carry the
// limit.
template <>
struct RecordInfo<kinds::DeviceInfo> {
  using T = kinds::DeviceInfo;
  static constexpr std::string_view name = "DeviceInfo";
  static constexpr auto fields = field_list(
      field<LOpt, OmitNone>("manufacturer", &T::manufacturer),
      field<LOpt, OmitNone>("model", &T::model),
      field<LOpt, OmitNone>("firmware", &T::firmware),
      field<LOpt, OmitNone>("source", &T::source),
      field<LOpt, OmitNone, Percent>("battery_pct", &T::battery_pct)
  );
};

// Blockers is Req and Always, unlike the lists roles and namespaces, because an empty list has a
// meaning here: the actor is ready.
template <>
struct RecordInfo<kinds::BusActor> {
  using T = kinds::BusActor;
  static constexpr std::string_view name = "BusActor";
  static constexpr auto fields = field_list(
      field<Req, Always>("name", &T::name),
      field<Req, Always>("skp", &T::skp),
      field<Req, Always>("heartbeat", &T::heartbeat),
      field<Def, OmitEmpty>("roles", &T::roles),
      field<Def, OmitEmpty>("namespaces", &T::namespaces),
      field<Req, Always>("blockers", &T::blockers),
      field<LOpt, OmitNone>("device", &T::device),
      field<LMap, OmitNone>("telemetry", &T::telemetry),
      field<LList, OmitEmpty>("flagged", &T::flagged)
  );
};

// The empty list is still needed, so that the record has a table like the others.
template <>
struct RecordInfo<kinds::BusSync> {
  static constexpr std::string_view name = "BusSync";
  static constexpr auto fields = field_list();
};

// Error goes through the lenient LOpt, while message uses plain Opt.
template <>
struct RecordInfo<kinds::BusReply> {
  using T = kinds::BusReply;
  static constexpr std::string_view name = "BusReply";
  static constexpr auto fields = field_list(
      field<Req, Always>("to", &T::to),
      field<Req, Always>("command", &T::command),
      field<Req, Always>("ref", &T::ref),
      field<Req, Always>("ok", &T::ok),
      field<LOpt, OmitNone>("error", &T::error),
      field<Def, OmitEmpty>("blockers", &T::blockers),
      field<Opt, OmitNone>("message", &T::message)
  );
};

template <>
struct RecordInfo<kinds::BusAlert> {
  using T = kinds::BusAlert;
  static constexpr std::string_view name = "BusAlert";
  static constexpr auto fields = field_list(
      field<Req, Always>("severity", &T::severity),
      field<Req, Always>("message", &T::message)
  );
};

template <>
struct RecordInfo<kinds::ShotTrigger> {
  using T = kinds::ShotTrigger;
  static constexpr std::string_view name = "ShotTrigger";
  static constexpr auto fields = field_list(
      field<Req, Always>("key", &T::key),
      field<LOpt, OmitNone>("timestamp", &T::timestamp)
  );
};

template <>
struct RecordInfo<kinds::ShotLaunch> {
  using T = kinds::ShotLaunch;
  static constexpr std::string_view name = "ShotLaunch";
  static constexpr auto fields = field_list(
      field<Req, Always>("key", &T::key),
      field<Req, Always>("launch", &T::launch)
  );
};

template <>
struct RecordInfo<kinds::ShotClub> {
  using T = kinds::ShotClub;
  static constexpr std::string_view name = "ShotClub";
  static constexpr auto fields = field_list(
      field<Req, Always>("key", &T::key),
      field<Req, Always>("club", &T::club)
  );
};

template <>
struct RecordInfo<kinds::ShotImpact> {
  using T = kinds::ShotImpact;
  static constexpr std::string_view name = "ShotImpact";
  static constexpr auto fields = field_list(
      field<Req, Always>("key", &T::key),
      field<Req, Always>("impact", &T::impact)
  );
};

template <>
struct RecordInfo<kinds::ShotFlight> {
  using T = kinds::ShotFlight;
  static constexpr std::string_view name = "ShotFlight";
  static constexpr auto fields = field_list(
      field<Req, Always>("key", &T::key),
      field<Req, Always>("flight", &T::flight)
  );
};

template <>
struct RecordInfo<kinds::ShotFinished> {
  using T = kinds::ShotFinished;
  static constexpr std::string_view name = "ShotFinished";
  static constexpr auto fields = field_list(
      field<Req, Always>("key", &T::key)
  );
};

template <>
struct RecordInfo<kinds::GolferProfile> {
  using T = kinds::GolferProfile;
  static constexpr std::string_view name = "GolferProfile";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &T::id),
      field<Req, Always>("name", &T::name),
      field<LOpt, OmitNone>("handedness", &T::handedness),
      field<LList, OmitEmpty>("bag", &T::bag),
      field<LOpt, OmitNone>("sex", &T::sex),
      field<Opt, OmitNone>("height", &T::height)
  );
};

// Golfer and club use NullNone where handedness and mode use OmitNone, so the two pairs look
// different in the JSON when empty. Keep that difference when adding a field.
template <>
struct RecordInfo<kinds::GolferTurn> {
  using T = kinds::GolferTurn;
  static constexpr std::string_view name = "GolferTurn";
  static constexpr auto fields = field_list(
      field<LOpt, NullNone>("golfer", &T::golfer),
      field<LOpt, NullNone>("club", &T::club),
      field<LOpt, OmitNone>("handedness", &T::handedness),
      field<LOpt, OmitNone>("mode", &T::mode)
  );
};

template <>
struct RecordInfo<kinds::GolferSelect> {
  using T = kinds::GolferSelect;
  static constexpr std::string_view name = "GolferSelect";
  static constexpr auto fields = field_list(
      field<Req, Always>("ref", &T::ref),
      field<LChange, WChange>("golfer", &T::golfer),
      field<LChange, WChange>("club", &T::club),
      field<LOpt, OmitNone>("handedness", &T::handedness),
      field<LOpt, OmitNone>("mode", &T::mode)
  );
};

template <>
struct RecordInfo<kinds::PracticeBlock> {
  using T = kinds::PracticeBlock;
  static constexpr std::string_view name = "PracticeBlock";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &T::id),
      field<LOpt, NullNone>("golfer", &T::golfer),
      field<LOpt, NullNone>("club", &T::club),
      field<Req, Always>("number", &T::number),
      field<Req, Always>("session", &T::session),
      field<Req, Always>("started_at", &T::started_at)
  );
};

// OmitDefault suits new_session because its default, false, means the same as a missing key.
template <>
struct RecordInfo<kinds::PracticeNewBlock> {
  using T = kinds::PracticeNewBlock;
  static constexpr std::string_view name = "PracticeNewBlock";
  static constexpr auto fields = field_list(
      field<Req, Always>("ref", &T::ref),
      field<LChange, WChange>("golfer", &T::golfer),
      field<Def, OmitDefault>("new_session", &T::new_session)
  );
};

template <>
struct RecordInfo<kinds::Course> {
  using T = kinds::Course;
  static constexpr std::string_view name = "Course";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("name", &T::name),
      field<Opt, OmitNone>("holes", &T::holes),
      field<Opt, OmitNone>("par", &T::par)
  );
};

template <>
struct RecordInfo<kinds::Hole> {
  using T = kinds::Hole;
  static constexpr std::string_view name = "Hole";
  static constexpr auto fields = field_list(
      field<Req, Always>("number", &T::number),
      field<Opt, OmitNone>("par", &T::par),
      field<Opt, OmitNone>("stroke_index", &T::stroke_index),
      field<Opt, OmitNone>("length", &T::length),
      field<Opt, OmitNone>("pin", &T::pin)
  );
};

template <>
struct RecordInfo<kinds::RoundPlayer> {
  using T = kinds::RoundPlayer;
  static constexpr std::string_view name = "RoundPlayer";
  static constexpr auto fields = field_list(
      field<Req, Always>("golfer", &T::golfer),
      field<Req, Always>("name", &T::name),
      field<Opt, OmitNone>("team", &T::team),
      field<Opt, OmitNone>("handicap", &T::handicap),
      field<Req, Always>("local", &T::local)
  );
};

// Up and hole use NullNone, unlike the other optionals here, which use OmitNone.
template <>
struct RecordInfo<kinds::GameRound> {
  using T = kinds::GameRound;
  static constexpr std::string_view name = "GameRound";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &T::id),
      field<Req, Always>("status", &T::status),
      field<LOpt, OmitNone>("end_reason", &T::end_reason),
      field<Opt, OmitNone>("course", &T::course),
      field<Opt, OmitNone>("scoring", &T::scoring),
      field<Req, Always>("players", &T::players),
      field<LOpt, NullNone>("up", &T::up),
      field<Opt, NullNone>("hole", &T::hole)
  );
};

// Result, the only enum in this record, goes through LOpt; the other optionals use Opt.
template <>
struct RecordInfo<kinds::HoleScore> {
  using T = kinds::HoleScore;
  static constexpr std::string_view name = "HoleScore";
  static constexpr auto fields = field_list(
      field<Req, Always>("number", &T::number),
      field<Opt, OmitNone>("strokes", &T::strokes),
      field<Opt, OmitNone>("putts", &T::putts),
      field<Opt, OmitNone>("to_par", &T::to_par),
      field<Opt, OmitNone>("net_to_par", &T::net_to_par),
      field<Opt, OmitNone>("points", &T::points),
      field<LOpt, OmitNone>("result", &T::result),
      field<Opt, OmitNone>("holed_out", &T::holed_out),
      field<Opt, OmitNone>("final", &T::final)
  );
};

template <>
struct RecordInfo<kinds::PlayerScore> {
  using T = kinds::PlayerScore;
  static constexpr std::string_view name = "PlayerScore";
  static constexpr auto fields = field_list(
      field<Req, Always>("golfer", &T::golfer),
      field<Opt, OmitNone>("strokes", &T::strokes),
      field<Opt, OmitNone>("to_par", &T::to_par),
      field<Opt, OmitNone>("net_to_par", &T::net_to_par),
      field<Opt, OmitNone>("points", &T::points),
      field<Opt, OmitNone>("rank", &T::rank),
      field<Def, OmitEmpty>("holes", &T::holes)
  );
};

template <>
struct RecordInfo<kinds::GameScores> {
  using T = kinds::GameScores;
  static constexpr std::string_view name = "GameScores";
  static constexpr auto fields = field_list(
      field<Req, Always>("round", &T::round),
      field<Req, Always>("players", &T::players)
  );
};

template <>
struct RecordInfo<kinds::Lie> {
  using T = kinds::Lie;
  static constexpr std::string_view name = "Lie";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("surface", &T::surface),
      field<Opt, OmitNone>("slope_up_down", &T::slope_up_down),
      field<Opt, OmitNone>("slope_left_right", &T::slope_left_right)
  );
};

template <>
struct RecordInfo<kinds::GameBall> {
  using T = kinds::GameBall;
  static constexpr std::string_view name = "GameBall";
  static constexpr auto fields = field_list(
      field<Req, Always>("golfer", &T::golfer),
      field<Req, Always>("hole", &T::hole),
      field<Req, Always>("stroke_number", &T::stroke_number),
      field<Opt, OmitNone>("allowed_commands", &T::allowed_commands),
      field<Opt, OmitNone>("lie", &T::lie),
      field<Opt, OmitNone>("position", &T::position),
      field<LChange, WChange>("aim", &T::aim),
      field<Opt, OmitNone>("distance_to_hole", &T::distance_to_hole),
      field<Opt, OmitNone>("decision", &T::decision)
  );
};

// Outcome is Req although the struct starts it as InPlay: that default serves C++ code and is not
// meant to stand in for a missing key. Penalty_strokes is Def and OmitDefault instead, as 0 is a
// true answer for a stroke without penalty.
template <>
struct RecordInfo<kinds::GameStroke> {
  using T = kinds::GameStroke;
  static constexpr std::string_view name = "GameStroke";
  static constexpr auto fields = field_list(
      field<Req, Always>("stroke_id", &T::stroke_id),
      field<Opt, OmitNone>("shot_id", &T::shot_id),
      field<Opt, OmitNone>("replaces", &T::replaces),
      field<Req, Always>("golfer", &T::golfer),
      field<Req, Always>("hole", &T::hole),
      field<Req, Always>("stroke_number", &T::stroke_number),
      field<Opt, OmitNone>("flown", &T::flown),
      field<Opt, OmitNone>("flight", &T::flight),
      field<Req, Always>("outcome", &T::outcome),
      field<Opt, OmitNone>("putt", &T::putt),
      field<Def, OmitDefault>("penalty_strokes", &T::penalty_strokes),
      field<Opt, OmitNone>("lie", &T::lie),
      field<Opt, OmitNone>("start_position", &T::start_position),
      field<Opt, OmitNone>("end_position", &T::end_position),
      field<Opt, OmitNone>("start_distance_to_hole", &T::start_distance_to_hole),
      field<Opt, OmitNone>("end_distance_to_hole", &T::end_distance_to_hole)
  );
};

template <>
struct RecordInfo<kinds::GameAim> {
  using T = kinds::GameAim;
  static constexpr std::string_view name = "GameAim";
  static constexpr auto fields = field_list(
      field<Req, Always>("ref", &T::ref),
      field<Req, Always>("action", &T::action),
      field<Opt, OmitNone>("degrees", &T::degrees),
      field<Opt, OmitNone>("target", &T::target)
  );
};

}  // namespace skelder::json
