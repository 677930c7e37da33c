/*
 * Plain value types paired with tables that tie their members to JSON keys. The structs come
 * first; the RecordInfo tables at the end name the key and the null rule of each member, and
 * skelder's Codec works from those tables. protocol.hpp reads the records through data_as and
 * payload, and the model then merges them into the state it keeps. An optional member lets the
 * model tell "not sent" from a real zero, false or empty list. A new member needs an entry in its
 * table as well as its declaration, or it stays at its default on reading.
 */
#pragma once
// The records that a Pureplay game sends over its Accessory API: the hello,
// the pairing notices, a response's error, the state snapshot and its parts,
// and one payload record per followed event.
//
// Every record is read leniently: no key is required, a key with a null value
// counts as missing, keys a record does not list are skipped whatever they
// hold, and a record given as a JSON array is read by position (more values
// than fields fail). A value of the wrong kind fails the whole record with
// the reader's message. Fields marked "defaults" read a missing key or a null
// as false, an empty list or an empty text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "skelder/codec.hpp"

namespace brivane::pureplay::accessory::protocol {

using skelder::json::Value;

// Three coordinates in metres, in the order received.
using Point = std::array<double, 3>;

// --- Handshake --------------------------------------------------------------

struct Capabilities {
  // Missing, null and [] all end up as an empty list here, and events_to_subscribe takes an empty
  // list to mean that all followed events are on offer.
  std::vector<std::string> events;    // defaults
  std::vector<std::string> commands;  // defaults
  bool operator==(const Capabilities&) const = default;
};

// Even an empty object reads as a Hello, so code that depends on a member has to test it. Absent
// capabilities stay distinct from capabilities with empty lists, and events_to_subscribe takes the
// optional itself.
struct Hello {
  std::optional<std::string> protocol;
  std::optional<std::uint64_t> version;
  std::optional<std::string> game;
  std::optional<std::string> game_version;
  std::optional<std::string> connection_id;
  std::optional<std::string> server_instance_id;
  std::optional<Capabilities> capabilities;
  bool operator==(const Hello&) const = default;
};

// PairingPending in protocol.hpp wraps this record to make it one of the Incoming alternatives.
struct Pending {
  // Whole seconds, unlike retry_after_ms in ResponseError, so the two need different chrono units.
  std::optional<std::uint64_t> expires_in_sec;
  bool operator==(const Pending&) const = default;
};

// Use debug_string to print this record. The defaulted comparison and the field table treat the
// token as an ordinary member, so JSON written from the record carries its real text.
struct Paired {
  std::optional<std::string> token;  // a pairing token: never shown
  std::optional<std::string> client_id;
  std::vector<std::string> scopes;  // defaults
  bool operator==(const Paired&) const = default;
  // Paired { token: "<redacted>", client_id: ..., scopes: [...] }; an absent
  // token shows as None.
  std::string debug_string() const;
};

// Whether a response failed is told by Response::ok and by the presence of Response::error, not by
// this code: an error object without a code reads with an empty one.
struct ResponseError {
  std::string code;  // defaults
  std::optional<std::string> message;
  // A bare count that needs its unit before it can become an Error delay, which is held in
  // nanoseconds: 1500 means 1.5 s through std::chrono::milliseconds, but 1.5 microseconds if taken
  // as nanoseconds. Absent is distinct from a sent 0.
  std::optional<std::uint64_t> retry_after_ms;
  std::vector<std::string> blockers;  // defaults
  bool operator==(const ResponseError&) const = default;
  // ResponseError { code: "x", message: Some("y"), retry_after_ms: None,
  // blockers: [] }
  std::string debug_string() const;
};

// --- Snapshot parts -----------------------------------------------------------

struct Session {
  // Round::match_id in the model is a plain string, so code that makes a round from this has to
  // decide what an absent id means first.
  std::optional<std::string> match_id;
  std::optional<std::string> scoring_model;
  // False covers both a sent false and a missing key. A snapshot without any session is a
  // different case: there Snapshot::session itself is empty.
  bool match_active = false;  // defaults
  bool paused = false;        // defaults
  bool operator==(const Session&) const = default;
};

// The course text travels under displayName here but under courseName in MatchStarted, so the two
// records need separate tables even where their members match.
struct Course {
  std::optional<std::string> display_name;
  std::optional<std::uint32_t> hole_count;
  std::optional<std::uint32_t> total_par;
  bool operator==(const Course&) const = default;
};

// Model::hole stores this very type, so a member added here also becomes part of the model's state
// and of its comparison. HoleStarted brings the same facts in another record, with the number
// under holeNumber.
struct Hole {
  std::optional<std::uint32_t> number;
  std::optional<std::uint32_t> par;
  std::optional<std::uint32_t> stroke_index;
  // Yards, while points and the distances ending in _m are in metres. One yard is 0.9144 m, so 400
  // yards are 365.76 m; kChipDistanceM is 30 yards converted the same way.
  std::optional<std::uint32_t> yards;
  // A malformed pin costs more than the pin: two coordinates instead of three fail the Hole, and
  // with it the Snapshot that contains it.
  std::optional<Point> pin;
  bool operator==(const Hole&) const = default;
};

// Two levels of absence meet here: a snapshot may have no turn at all, or a turn that names no
// shooter. The id has the same type as the model's PlayerId.
struct Turn {
  std::optional<std::int64_t> active_shooter_id;
  bool operator==(const Turn&) const = default;
};

// A shot_id that is present can still be an empty text here, whereas ShotUp in the model must
// never hold an empty one; the check belongs between the two.
struct SnapshotShot {
  std::optional<std::string> shot_id;
  std::optional<std::int64_t> player_id;
  std::optional<std::uint32_t> hole_number;
  std::optional<std::uint32_t> stroke_number;
  bool operator==(const SnapshotShot&) const = default;
};

// Carries no shot id of its own. The model's Recent list keeps these lies under a text key beside
// the record, so the key has to come from elsewhere, such as LieChanged::shot_id.
struct SnapshotLie {
  std::optional<std::string> surface;
  std::optional<double> slope_up_down_deg;
  std::optional<double> slope_left_right_deg;
  bool operator==(const SnapshotLie&) const = default;
};

// Test ready itself rather than the text of the blockers. An empty object reads as not ready with
// no blockers, and blockers_text then has nothing to join, which gives the same empty text as a
// ready shot.
struct Readiness {
  std::optional<std::string> shot_id;
  std::optional<std::int64_t> player_id;
  bool ready = false;                         // defaults
  bool controllable = false;                  // defaults
  std::vector<std::string> allowed_commands;  // defaults
  std::vector<std::string> blockers;          // defaults
  bool operator==(const Readiness&) const = default;
};

// --- Players --------------------------------------------------------------------

struct BagEntry {
  // Several entries may stand for one hub club; PlayerState::clubs reduces them to one each and
  // keeps the bag order.
  std::optional<std::string> club_id;
  std::optional<std::string> type;
  std::optional<std::string> name;
  bool operator==(const BagEntry&) const = default;
};

// Works as a partial update: PlayerState::merge overwrites just what the record carries. Null and
// a missing key both read as an empty optional, so the record alone can't say that a value was
// withdrawn; PlayerState::clear_nulls looks at the raw JSON for that.
struct Player {
  std::optional<std::int64_t> player_id;
  std::optional<std::string> profile_id;
  std::optional<std::string> name;
  std::optional<std::string> handedness;
  // PlayerState::is_local is a plain bool, so an absent value must leave the kept one alone; read
  // as false, it would turn a local player into a remote one on a partial update.
  std::optional<bool> is_local;  // absent stays absent
  std::optional<std::uint32_t> team_index;
  std::optional<double> handicap;
  std::optional<std::uint32_t> total_strokes;
  // Signed because a score under par is negative: 70 strokes against a par of 72 give -2. Stroke
  // counts can't go below zero and are unsigned.
  std::optional<std::int32_t> to_par;
  std::optional<std::string> club;
  std::optional<std::string> club_id;
  // An empty list is a bag without clubs and replaces the kept one; an absent bag leaves the kept
  // one as it is.
  std::optional<std::vector<BagEntry>> bag;  // absent stays absent
  std::optional<Point> ball;
  std::optional<Point> aim;
  // A single text, not a SnapshotLie with slopes; PlayerState has no member for it.
  std::optional<std::string> lie;
  std::optional<double> distance_to_hole_m;
  bool operator==(const Player&) const = default;
};

// One player's line in MatchEnded::standings. A missing rank or total leaves that member empty and
// doesn't fail the line.
struct Standing {
  std::optional<std::int64_t> player_id;
  std::optional<std::uint32_t> rank;
  std::optional<std::uint32_t> total_strokes;
  std::optional<std::int32_t> to_par;
  bool operator==(const Standing&) const = default;
};

// The parts are read as one unit, so a value of the wrong kind deep inside one player fails the
// whole snapshot. A part that is absent differs from a part that is present with nothing in it,
// except for players, where a missing list and an empty one look alike.
struct Snapshot {
  std::optional<Session> session;
  std::optional<Course> course;
  std::optional<Hole> hole;
  std::optional<SnapshotShot> shot;
  std::optional<SnapshotLie> lie;
  std::optional<Turn> turn;
  std::vector<Player> players;  // defaults
  std::optional<Readiness> readiness;
  bool operator==(const Snapshot&) const = default;
};

// --- Event payloads -------------------------------------------------------------

struct ContextInvalidated {
  // With absent or null event data, payload gives this record with both members empty and reports
  // no error. The same holds for the payloads below, so a handler can't take a successful read as
  // proof that an id was sent.
  std::optional<std::string> reason;
  std::optional<std::string> match_id;
  bool operator==(const ContextInvalidated&) const = default;
};

// The model's Round has members for these five values, though it calls the hole count
// course_holes.
struct MatchStarted {
  std::optional<std::string> match_id;
  std::optional<std::string> course_name;
  std::optional<std::uint32_t> hole_count;
  std::optional<std::uint32_t> total_par;
  std::optional<std::string> scoring_model;
  bool operator==(const MatchStarted&) const = default;
};

// The reason matches Round::end_reason in the model, and a missing standings list reads the same
// as an empty one.
struct MatchEnded {
  std::optional<std::string> match_id;
  std::optional<std::string> reason;
  std::vector<Standing> standings;  // defaults
  bool operator==(const MatchEnded&) const = default;
};

// Holds Hole's five values plus the match id, but is a separate type, so filling Model::hole from
// it takes a member-by-member copy with hole_number going to number.
struct HoleStarted {
  std::optional<std::string> match_id;
  std::optional<std::uint32_t> hole_number;
  std::optional<std::uint32_t> par;
  std::optional<std::uint32_t> stroke_index;
  std::optional<std::uint32_t> yards;
  std::optional<Point> pin;
  bool operator==(const HoleStarted&) const = default;
};

// Either id may be absent. Being optional, they leave all integers, 0 included, usable as player
// ids.
struct TurnChanged {
  std::optional<std::int64_t> previous_player_id;
  std::optional<std::int64_t> current_player_id;
  std::optional<std::uint32_t> hole_number;
  std::optional<std::string> reason;
  bool operator==(const TurnChanged&) const = default;
};

struct PlayerLeft {
  std::optional<std::int64_t> player_id;
  bool operator==(const PlayerLeft&) const = default;
};

// The outer player_id and the one inside current are read independently, and nothing here checks
// that they agree. Nulls inside current are lost on reading; the event's raw data still shows
// them.
struct PlayerChanged {
  std::optional<std::int64_t> player_id;
  std::optional<Player> current;
  std::optional<std::string> reason;
  bool operator==(const PlayerChanged&) const = default;
};

// The current and current_club_id pair has the types that Model::set_club takes, so an absent text
// can be passed on as absent.
struct ClubChanged {
  std::optional<std::int64_t> player_id;
  std::optional<std::string> shot_id;
  std::optional<std::string> previous;
  std::optional<std::string> current;
  std::optional<std::string> previous_club_id;
  std::optional<std::string> current_club_id;
  std::optional<std::string> reason;
  bool operator==(const ClubChanged&) const = default;
};

// An absent bag says nothing about the clubs, while [] says that there are none, as in Player.
struct BagChanged {
  std::optional<std::int64_t> player_id;
  std::optional<std::vector<BagEntry>> bag;  // absent stays absent
  bool operator==(const BagChanged&) const = default;
};

// May name the shot it replaces, which ShotReplayed does too. If both pairs go into a Recent list
// under the same key, the second insert replaces the first: "b" replacing "a" stays one entry,
// moved to the newest place.
struct ShotInitialized {
  std::optional<std::string> shot_id;
  std::optional<std::string> match_id;
  std::optional<std::int64_t> player_id;
  std::optional<std::uint32_t> hole_number;
  std::optional<std::uint32_t> stroke_number;
  std::optional<Point> ball_location;
  std::optional<std::string> club;
  std::optional<std::string> club_id;
  std::optional<double> distance_to_hole_m;
  std::optional<std::string> replaces_shot_id;
  bool operator==(const ShotInitialized&) const = default;
};

struct ShotLaunched {
  std::optional<std::string> shot_id;
  std::optional<std::int64_t> player_id;
  // A speed, so the Ms of its key stands for metres per second, whereas in retryAfterMs it means
  // milliseconds.
  std::optional<double> ball_speed_ms;
  std::optional<double> launch_angle_deg;
  std::optional<double> direction_deg;
  std::optional<double> back_spin_rpm;
  std::optional<double> side_spin_rpm;
  bool operator==(const ShotLaunched&) const = default;
};

struct ShotCompleted {
  std::optional<std::string> shot_id;
  std::optional<std::int64_t> player_id;
  std::optional<std::uint32_t> hole_number;
  std::optional<std::uint32_t> stroke_number;
  std::optional<std::string> outcome;
  std::optional<std::uint32_t> penalty_strokes;
  // Optional, unlike the defaulted flags of Readiness: an absent value means that the game didn't
  // say, not that the shot was no putt.
  std::optional<bool> is_putt;
  std::optional<double> carry_m;
  std::optional<double> total_m;
  std::optional<double> apex_m;
  // The start and end distances give the progress towards the hole: 150 and 12 make 138 m. That
  // need not equal total_m, since a shot can finish off the line to the hole.
  std::optional<double> start_dist_to_hole_m;
  std::optional<double> end_dist_to_hole_m;
  std::optional<Point> start;
  std::optional<Point> end;
  std::optional<std::string> lie;
  std::optional<std::uint32_t> hole_strokes;
  bool operator==(const ShotCompleted&) const = default;
};

struct ShotCancelled {
  std::optional<std::string> shot_id;
  std::optional<std::int64_t> player_id;
  std::optional<std::string> reason;
  bool operator==(const ShotCancelled&) const = default;
};

struct ShotReplayed {
  std::optional<std::string> shot_id;
  std::optional<std::string> replaces_shot_id;
  bool operator==(const ShotReplayed&) const = default;
};

// SnapshotLie's three values with the shot and player they belong to, laid flat in one object.
struct LieChanged {
  std::optional<std::string> shot_id;
  std::optional<std::int64_t> player_id;
  std::optional<std::string> surface;
  std::optional<double> slope_up_down_deg;
  std::optional<double> slope_left_right_deg;
  bool operator==(const LieChanged&) const = default;
};

// Splits over two levels of the model: the totals belong to the player's ScoreState, the rest to
// the HoleEntry under hole_number. The hole's strokes are unsigned here and signed in HoleEntry,
// so the copy converts.
struct ScoreUpdated {
  std::optional<std::string> match_id;
  std::optional<std::uint32_t> hole_number;
  std::optional<std::int64_t> player_id;
  std::optional<std::uint32_t> hole_strokes;
  std::optional<std::uint32_t> total_strokes;
  std::optional<std::int32_t> gross_to_par;
  std::optional<std::int32_t> net_to_par;
  std::optional<bool> holed_out;
  // A legal member name, because final is a keyword in C++ only in certain places, such as after a
  // class name.
  std::optional<bool> final;
  bool operator==(const ScoreUpdated&) const = default;
};

}  // namespace brivane::pureplay::accessory::protocol

namespace brivane::pureplay::accessory::club_out {

// The game's answer to a club command.
struct Reply {
  // The id may be missing from an answer, so it can't be relied on to tell whose club the answer
  // is about.
  std::optional<std::int64_t> player_id;
  std::optional<std::string> club;
  std::optional<std::string> club_id;
  bool operator==(const Reply&) const = default;
};

}  // namespace brivane::pureplay::accessory::club_out

// --- Field declarations ------------------------------------------------------------

namespace brivane::pureplay::accessory::detail {

using skelder::json::Result;
using skelder::json::TextIn;
using skelder::json::Value;

// A defaulted field that also reads null as its default.
struct NullDef {
  // Names the member's full type as the one to read, since a defaulted member has no optional
  // around it to take off.
  template <class M>
  using inner = M;
  // Lets the key be missing without an error.
  static constexpr bool required = false;
  // C is the codec that reads a plain value and M the member's type. On failure the member keeps
  // what it held, because it is assigned only after the codec has succeeded.
  template <class C, class M>
  static Result<void> from_value(const Value& v, M& out) {
    // Null has to be caught before the codec sees it, as a codec for a list or a bool expects a
    // value of that kind. With this, "scopes": null gives an empty list and "ready": null gives
    // false.
    if (v.is_null()) {
      // Assigns the type's own default, so a value that the member already held doesn't survive a
      // null.
      out = M{};
      return {};
    }
    auto r = C::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  }
  // Reads the value whole and hands it to from_value, so null and errors of kind follow one rule
  // for both text and parsed values. Malformed JSON ends it earlier, with the reader's error.
  template <class C, class M>
  static Result<void> from_text(TextIn& in, M& out) {
    auto v = in.read_value();
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value<C>(*v, out);
  }
};

}  // namespace brivane::pureplay::accessory::detail

namespace skelder::json {

// A point: exactly three numbers.
template <>
struct Codec<brivane::pureplay::accessory::protocol::Point> {
  using P = brivane::pureplay::accessory::protocol::Point;
  // Checks kind, length and then the coordinates in order, so the error describes the first thing
  // that is wrong.
  static Result<P> read(const Value& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a point of three numbers"));
    // Stricter than a record given as an array, which may be short: [1, 2] and [1, 2, 3, 4] both
    // fail here.
    if (v.size() != 3) return std::unexpected(invalid_length(v.size(), "a point of three numbers"));
    P p{};
    for (std::size_t i = 0; i < 3; ++i) {
      // A null coordinate isn't skipped as a null key would be: [1, null, 3] fails the point. Only
      // the kind is checked; game::position deals with coordinates that aren't finite.
      if (!v[i].is_number()) return std::unexpected(invalid_type(v[i], "f64"));
      p[i] = v[i].get<double>();
    }
    return p;
  }
  // Goes through the overload above, so both inputs obey the same checks.
  static Result<P> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  // Gives the same form that read accepts, an array of three numbers in their stored order.
  static void write(Writer& w, const P& p) {
    w.begin_array();
    for (double d : p) w.number(d);
    w.end_array();
  }
};

// Specialises RecordInfo for one struct. The alias T is what the two field macros below refer to,
// so they work only as arguments of this one. The name is made from TYPE alone: acc_ns and Hello
// give "Hello", without the namespace.
#define BRIVANE_ACC_RECORD(NS, TYPE, ...)                       \
  template <>                                                    \
  struct RecordInfo<NS::TYPE> {                                  \
    using T = NS::TYPE;                                          \
    static constexpr std::string_view name = #TYPE;              \
    static constexpr auto fields = field_list(__VA_ARGS__);      \
  };

// For members that are std::optional. BRIVANE_ACC_OPT("clubId", club_id) becomes field<Opt,
// OmitNone>("clubId", &T::club_id), which ties the camel-case key to the member.
#define BRIVANE_ACC_OPT(KEY, MEMBER) field<Opt, OmitNone>(KEY, &T::MEMBER)
// For plain members, which have no absent state that could be left out on writing; NullDef
// supplies the null rule on reading.
#define BRIVANE_ACC_DEF(KEY, MEMBER) field<brivane::pureplay::accessory::detail::NullDef, Always>(KEY, &T::MEMBER)

namespace acc_ns = brivane::pureplay::accessory::protocol;

// The order of the entries matters as well as their keys, because a record sent as an array is
// matched by position: [["turn.changed"], []] fills events, then commands. Put a new entry at the
// end, or the later positions shift. A specialisation must also stand before the first use that
// would instantiate it, so these tables belong in this header.
BRIVANE_ACC_RECORD(acc_ns, Capabilities, BRIVANE_ACC_DEF("events", events), BRIVANE_ACC_DEF("commands", commands))
BRIVANE_ACC_RECORD(acc_ns, Hello, BRIVANE_ACC_OPT("protocol", protocol), BRIVANE_ACC_OPT("version", version),
                   BRIVANE_ACC_OPT("game", game), BRIVANE_ACC_OPT("gameVersion", game_version),
                   BRIVANE_ACC_OPT("connectionId", connection_id),
                   BRIVANE_ACC_OPT("serverInstanceId", server_instance_id),
                   BRIVANE_ACC_OPT("capabilities", capabilities))
BRIVANE_ACC_RECORD(acc_ns, Pending, BRIVANE_ACC_OPT("expiresInSec", expires_in_sec))
BRIVANE_ACC_RECORD(acc_ns, Paired, BRIVANE_ACC_OPT("token", token), BRIVANE_ACC_OPT("clientId", client_id),
                   BRIVANE_ACC_DEF("scopes", scopes))
BRIVANE_ACC_RECORD(acc_ns, ResponseError, BRIVANE_ACC_DEF("code", code), BRIVANE_ACC_OPT("message", message),
                   BRIVANE_ACC_OPT("retryAfterMs", retry_after_ms), BRIVANE_ACC_DEF("blockers", blockers))
BRIVANE_ACC_RECORD(acc_ns, Session, BRIVANE_ACC_OPT("matchId", match_id),
                   BRIVANE_ACC_OPT("scoringModel", scoring_model), BRIVANE_ACC_DEF("matchActive", match_active),
                   BRIVANE_ACC_DEF("paused", paused))
BRIVANE_ACC_RECORD(acc_ns, Course, BRIVANE_ACC_OPT("displayName", display_name),
                   BRIVANE_ACC_OPT("holeCount", hole_count), BRIVANE_ACC_OPT("totalPar", total_par))
BRIVANE_ACC_RECORD(acc_ns, Hole, BRIVANE_ACC_OPT("number", number), BRIVANE_ACC_OPT("par", par),
                   BRIVANE_ACC_OPT("strokeIndex", stroke_index), BRIVANE_ACC_OPT("yards", yards),
                   BRIVANE_ACC_OPT("pin", pin))
BRIVANE_ACC_RECORD(acc_ns, Turn, BRIVANE_ACC_OPT("activeShooterId", active_shooter_id))
BRIVANE_ACC_RECORD(acc_ns, SnapshotShot, BRIVANE_ACC_OPT("shotId", shot_id), BRIVANE_ACC_OPT("playerId", player_id),
                   BRIVANE_ACC_OPT("holeNumber", hole_number), BRIVANE_ACC_OPT("strokeNumber", stroke_number))
BRIVANE_ACC_RECORD(acc_ns, SnapshotLie, BRIVANE_ACC_OPT("surface", surface),
                   BRIVANE_ACC_OPT("slopeUpDownDeg", slope_up_down_deg),
                   BRIVANE_ACC_OPT("slopeLeftRightDeg", slope_left_right_deg))
BRIVANE_ACC_RECORD(acc_ns, Readiness, BRIVANE_ACC_OPT("shotId", shot_id), BRIVANE_ACC_OPT("playerId", player_id),
                   BRIVANE_ACC_DEF("ready", ready), BRIVANE_ACC_DEF("controllable", controllable),
                   BRIVANE_ACC_DEF("allowedCommands", allowed_commands), BRIVANE_ACC_DEF("blockers", blockers))
BRIVANE_ACC_RECORD(acc_ns, BagEntry, BRIVANE_ACC_OPT("clubId", club_id), BRIVANE_ACC_OPT("type", type),
                   BRIVANE_ACC_OPT("name", name))
BRIVANE_ACC_RECORD(acc_ns, Player, BRIVANE_ACC_OPT("playerId", player_id), BRIVANE_ACC_OPT("profileId", profile_id),
                   BRIVANE_ACC_OPT("name", name), BRIVANE_ACC_OPT("handedness", handedness),
                   BRIVANE_ACC_OPT("isLocal", is_local), BRIVANE_ACC_OPT("teamIndex", team_index),
                   BRIVANE_ACC_OPT("handicap", handicap), BRIVANE_ACC_OPT("totalStrokes", total_strokes),
                   BRIVANE_ACC_OPT("toPar", to_par), BRIVANE_ACC_OPT("club", club),
                   BRIVANE_ACC_OPT("clubId", club_id), BRIVANE_ACC_OPT("bag", bag), BRIVANE_ACC_OPT("ball", ball),
                   BRIVANE_ACC_OPT("aim", aim), BRIVANE_ACC_OPT("lie", lie),
                   BRIVANE_ACC_OPT("distanceToHoleM", distance_to_hole_m))
BRIVANE_ACC_RECORD(acc_ns, Standing, BRIVANE_ACC_OPT("playerId", player_id), BRIVANE_ACC_OPT("rank", rank),
                   BRIVANE_ACC_OPT("totalStrokes", total_strokes), BRIVANE_ACC_OPT("toPar", to_par))
BRIVANE_ACC_RECORD(acc_ns, Snapshot, BRIVANE_ACC_OPT("session", session), BRIVANE_ACC_OPT("course", course),
                   BRIVANE_ACC_OPT("hole", hole), BRIVANE_ACC_OPT("shot", shot), BRIVANE_ACC_OPT("lie", lie),
                   BRIVANE_ACC_OPT("turn", turn), BRIVANE_ACC_DEF("players", players),
                   BRIVANE_ACC_OPT("readiness", readiness))
BRIVANE_ACC_RECORD(acc_ns, ContextInvalidated, BRIVANE_ACC_OPT("reason", reason), BRIVANE_ACC_OPT("matchId", match_id))
BRIVANE_ACC_RECORD(acc_ns, MatchStarted, BRIVANE_ACC_OPT("matchId", match_id),
                   BRIVANE_ACC_OPT("courseName", course_name), BRIVANE_ACC_OPT("holeCount", hole_count),
                   BRIVANE_ACC_OPT("totalPar", total_par), BRIVANE_ACC_OPT("scoringModel", scoring_model))
BRIVANE_ACC_RECORD(acc_ns, MatchEnded, BRIVANE_ACC_OPT("matchId", match_id), BRIVANE_ACC_OPT("reason", reason),
                   BRIVANE_ACC_DEF("standings", standings))
BRIVANE_ACC_RECORD(acc_ns, HoleStarted, BRIVANE_ACC_OPT("matchId", match_id),
                   BRIVANE_ACC_OPT("holeNumber", hole_number), BRIVANE_ACC_OPT("par", par),
                   BRIVANE_ACC_OPT("strokeIndex", stroke_index), BRIVANE_ACC_OPT("yards", yards),
                   BRIVANE_ACC_OPT("pin", pin))
BRIVANE_ACC_RECORD(acc_ns, TurnChanged, BRIVANE_ACC_OPT("previousPlayerId", previous_player_id),
                   BRIVANE_ACC_OPT("currentPlayerId", current_player_id),
                   BRIVANE_ACC_OPT("holeNumber", hole_number), BRIVANE_ACC_OPT("reason", reason))
BRIVANE_ACC_RECORD(acc_ns, PlayerLeft, BRIVANE_ACC_OPT("playerId", player_id))
BRIVANE_ACC_RECORD(acc_ns, PlayerChanged, BRIVANE_ACC_OPT("playerId", player_id), BRIVANE_ACC_OPT("current", current),
                   BRIVANE_ACC_OPT("reason", reason))
BRIVANE_ACC_RECORD(acc_ns, ClubChanged, BRIVANE_ACC_OPT("playerId", player_id), BRIVANE_ACC_OPT("shotId", shot_id),
                   BRIVANE_ACC_OPT("previous", previous), BRIVANE_ACC_OPT("current", current),
                   BRIVANE_ACC_OPT("previousClubId", previous_club_id),
                   BRIVANE_ACC_OPT("currentClubId", current_club_id), BRIVANE_ACC_OPT("reason", reason))
BRIVANE_ACC_RECORD(acc_ns, BagChanged, BRIVANE_ACC_OPT("playerId", player_id), BRIVANE_ACC_OPT("bag", bag))
BRIVANE_ACC_RECORD(acc_ns, ShotInitialized, BRIVANE_ACC_OPT("shotId", shot_id), BRIVANE_ACC_OPT("matchId", match_id),
                   BRIVANE_ACC_OPT("playerId", player_id), BRIVANE_ACC_OPT("holeNumber", hole_number),
                   BRIVANE_ACC_OPT("strokeNumber", stroke_number), BRIVANE_ACC_OPT("ballLocation", ball_location),
                   BRIVANE_ACC_OPT("club", club), BRIVANE_ACC_OPT("clubId", club_id),
                   BRIVANE_ACC_OPT("distanceToHoleM", distance_to_hole_m),
                   BRIVANE_ACC_OPT("replacesShotId", replaces_shot_id))
BRIVANE_ACC_RECORD(acc_ns, ShotLaunched, BRIVANE_ACC_OPT("shotId", shot_id), BRIVANE_ACC_OPT("playerId", player_id),
                   BRIVANE_ACC_OPT("ballSpeedMs", ball_speed_ms), BRIVANE_ACC_OPT("launchAngleDeg", launch_angle_deg),
                   BRIVANE_ACC_OPT("directionDeg", direction_deg), BRIVANE_ACC_OPT("backSpinRpm", back_spin_rpm),
                   BRIVANE_ACC_OPT("sideSpinRpm", side_spin_rpm))
BRIVANE_ACC_RECORD(acc_ns, ShotCompleted, BRIVANE_ACC_OPT("shotId", shot_id), BRIVANE_ACC_OPT("playerId", player_id),
                   BRIVANE_ACC_OPT("holeNumber", hole_number), BRIVANE_ACC_OPT("strokeNumber", stroke_number),
                   BRIVANE_ACC_OPT("outcome", outcome), BRIVANE_ACC_OPT("penaltyStrokes", penalty_strokes),
                   BRIVANE_ACC_OPT("isPutt", is_putt), BRIVANE_ACC_OPT("carryM", carry_m),
                   BRIVANE_ACC_OPT("totalM", total_m), BRIVANE_ACC_OPT("apexM", apex_m),
                   BRIVANE_ACC_OPT("startDistToHoleM", start_dist_to_hole_m),
                   BRIVANE_ACC_OPT("endDistToHoleM", end_dist_to_hole_m), BRIVANE_ACC_OPT("start", start),
                   BRIVANE_ACC_OPT("end", end), BRIVANE_ACC_OPT("lie", lie),
                   BRIVANE_ACC_OPT("holeStrokes", hole_strokes))
BRIVANE_ACC_RECORD(acc_ns, ShotCancelled, BRIVANE_ACC_OPT("shotId", shot_id), BRIVANE_ACC_OPT("playerId", player_id),
                   BRIVANE_ACC_OPT("reason", reason))
BRIVANE_ACC_RECORD(acc_ns, ShotReplayed, BRIVANE_ACC_OPT("shotId", shot_id),
                   BRIVANE_ACC_OPT("replacesShotId", replaces_shot_id))
BRIVANE_ACC_RECORD(acc_ns, LieChanged, BRIVANE_ACC_OPT("shotId", shot_id), BRIVANE_ACC_OPT("playerId", player_id),
                   BRIVANE_ACC_OPT("surface", surface), BRIVANE_ACC_OPT("slopeUpDownDeg", slope_up_down_deg),
                   BRIVANE_ACC_OPT("slopeLeftRightDeg", slope_left_right_deg))
BRIVANE_ACC_RECORD(acc_ns, ScoreUpdated, BRIVANE_ACC_OPT("matchId", match_id),
                   BRIVANE_ACC_OPT("holeNumber", hole_number), BRIVANE_ACC_OPT("playerId", player_id),
                   BRIVANE_ACC_OPT("holeStrokes", hole_strokes), BRIVANE_ACC_OPT("totalStrokes", total_strokes),
                   BRIVANE_ACC_OPT("grossToPar", gross_to_par), BRIVANE_ACC_OPT("netToPar", net_to_par),
                   BRIVANE_ACC_OPT("holedOut", holed_out), BRIVANE_ACC_OPT("final", final))

namespace acc_club_ns = brivane::pureplay::accessory::club_out;
// Reply lives in club_out and not in protocol, hence the second namespace alias; its key rules are
// those of the other optional fields.
BRIVANE_ACC_RECORD(acc_club_ns, Reply, BRIVANE_ACC_OPT("playerId", player_id), BRIVANE_ACC_OPT("club", club),
                   BRIVANE_ACC_OPT("clubId", club_id))

#undef BRIVANE_ACC_RECORD
#undef BRIVANE_ACC_OPT
#undef BRIVANE_ACC_DEF

}  // namespace skelder::json
