#pragma once
// Golfer identity rules over the settings' `golfers` list: each record's own
// golfer id (one in the hub's namespace, "brivane.<uuid>"), identifiers held
// by two records, the golfer key that every identifier of a golfer maps to,
// the golfer to start with, the checks of names, identifiers and heights, and
// the body facts in effect.
//
// When the hub loads the settings and after every change it calls
// dedupe_golfer_ids, then fill_golfer_ids, so that a record that lost its own
// id gets a fresh one in the same pass. Before a posted document is saved it
// asks golfer_error, golfer_identity_error and duplicate_golfer_id, in this
// order, and refuses the document with the first answer.
//
// Identifiers compare byte for byte: no trimming, no case folding. A lookup
// gives the first matching record in list order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/config/root.hpp"

namespace brivane::config::rules {

// The height limits, in centimetres, both included.
inline constexpr double kMinHeightCm = 100.0;
inline constexpr double kMaxHeightCm = 250.0;

// Whether the text is an own golfer id: before its first point exactly
// "brivane", after it at least one byte ("brivane.a.b" is one).
bool is_own_golfer_id(std::string_view identifier);

// The record's first identifier that is an own golfer id, as a view into the
// record; none when no identifier is one.
std::optional<std::string_view> own_id(const GolferRecord& golfer);

// Whether one of the record's identifiers is exactly the text.
bool is(const GolferRecord& golfer, std::string_view identifier);

// Whether a height lies within the limits; never for NaN or the infinities.
bool height_valid(double height_cm);

// "height <height> is outside 100 to 250 cm" when a height is given and is
// not valid; none otherwise.
std::optional<std::string> error(const GolferRecord& golfer);
std::optional<std::string> error(const PlayerSection& facts);

// The facts with the height only when it is valid.
PlayerSection in_effect(const PlayerSection& facts);

// The record's body facts: its valid height or none, its sex or male.
PlayerSection facts(const GolferRecord& golfer);

// The first record that holds the identifier; null when none does. The
// pointer is into `c.golfers`.
const GolferRecord* golfer_of(const BrivaneConfig& c, std::string_view identifier);

// The golfer key of an identifier: the own id of the first record that holds
// it when that record has one; else the identifier itself. None for none.
std::optional<std::string> golfer_key(const BrivaneConfig& c, std::optional<std::string_view> identifier);

// The record the hub starts with: the first record holding
// `selected_golfer` (the first record when it is not set or no record holds
// it), but only when that record has an own id; null otherwise or without
// records.
const GolferRecord* start_golfer(const BrivaneConfig& c);

// Puts "brivane.<uuid>" (a fresh random version-4 UUID, lower case) in front
// of the identifiers of every record without an own id. True when any record
// got one.
bool fill_golfer_ids(BrivaneConfig& c);

// Gives new golfer records the own ids that the saved records at the same
// places had: the record at place i of `golfers` that has no own id gets the
// own id of the saved record at place i, put first among its identifiers,
// when that saved record has one, both names are equal once white space is
// trimmed from their ends, and no record of `golfers` holds that id yet
// (records given an id earlier in the walk included). Records past the end of
// `saved` are left as they are.
void keep_saved_ids(const std::vector<GolferRecord>& saved, std::vector<GolferRecord>& golfers);

// One identifier held by two golfer records, with their names as stored.
struct DuplicateGolferId {
  std::string id;
  std::string first_golfer;   // the earlier record in list order
  std::string second_golfer;  // the later record

  // "'<id>' is in two golfers: <first_golfer> and <second_golfer>".
  std::string to_string() const;

  bool operator==(const DuplicateGolferId&) const = default;
};

// Removes from every record the identifiers that an earlier record holds
// (reported, in the order met) and those repeated within the record itself
// (not reported). The identifiers that stay keep their order.
std::vector<DuplicateGolferId> dedupe_golfer_ids(BrivaneConfig& c);

// The first duplicate that dedupe_golfer_ids would report; changes nothing.
std::optional<DuplicateGolferId> duplicate_golfer_id(const BrivaneConfig& c);

// The first record, counting from 1, whose name is blank ("golfer <n> has no
// name") or that holds an identifier that is no golfer id ("golfer <name>:
// '<identifier>' is not a golfer id"); none when every record passes.
std::optional<std::string> golfer_identity_error(const BrivaneConfig& c);

// "golfer <name>: <height message>" for the first record whose height is not
// valid; none when every record passes.
std::optional<std::string> golfer_error(const BrivaneConfig& c);

}  // namespace brivane::config::rules
