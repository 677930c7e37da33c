#pragma once
// The golfers page's model: one editable copy of every golfer record, the
// golfer shown, the height unit and the edit flags, with the height field's
// conversions between centimetres and inches and the game profiles a golfer
// can be linked to.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/config/golfer.hpp"
#include "brivane/config/units.hpp"
#include "brivane/ui/states.hpp"

namespace brivane::ui {
struct GolferList;
}

namespace brivane::ui::settings {

// A height text read: no height, a height in centimetres, or unreadable.
struct HeightReading {
  enum class Kind : std::uint8_t { None, Height, Invalid };
  Kind kind = Kind::None;
  double cm = 0;

  static HeightReading none() { return {}; }
  static HeightReading height(double cm) { return {Kind::Height, cm}; }
  static HeightReading invalid() { return {Kind::Invalid, 0}; }
  bool operator==(const HeightReading&) const = default;
};

struct HeightField {
  std::optional<double> loaded_cm;  // what the field was filled from
  std::string text;
  bool inches = false;

  static HeightField make(std::optional<double> cm, bool inches);
  // A height in the unit, to one decimal, without trailing zeros.
  static std::string written(double cm, bool inches);
  HeightReading cm() const;
  // `cm`, and invalid outside 100 to 250 cm.
  HeightReading valid_cm() const;
  // Rewrites a readable text in the other unit; an unreadable one stays.
  void set_inches(bool on);

  bool operator==(const HeightField&) const = default;
};

struct GolferForm {
  config::GolferRecord record;
  HeightField height;

  static GolferForm make(const config::GolferRecord& record, bool inches);
  static GolferForm make(const config::GolferRecord& record, config::UnitSystem units) {
    return make(record, units == config::UnitSystem::Imperial);
  }
  bool has_own_id() const;
  // The record with the height read; none when the height does not read or
  // lies outside 100 to 250 cm.
  std::optional<config::GolferRecord> to_record() const;
  // Adds a club missing from the bag (kept in bag order), or takes every
  // occurrence of one in it out.
  void toggle_club(config::Club club);

  bool operator==(const GolferForm&) const = default;
};

// A player of a game that a golfer can be linked to.
struct GameProfile {
  std::string id;  // "<game>.<player>"
  std::string name;
  std::string label() const;
  bool operator==(const GameProfile&) const = default;
};

struct GolfersForm {
  std::vector<GolferForm> forms;
  std::vector<config::GolferRecord> loaded;  // what the forms were loaded from
  std::size_t selected = 0;
  bool inches = true;
  bool edited = false;
  bool scroll_to_selected = false;

  void reload(const std::vector<config::GolferRecord>& records, config::UnitSystem units);
  // The selected golfer's form; null when `selected` names none.
  GolferForm* selected_form();
  const GolferForm* selected_form() const;
  // A new golfer "Golfer <n>", selected.
  void add();
  void remove_selected();
  void link(std::string_view id);
  void unlink(std::string_view id);
  // The profiles no golfer of the form holds, in order.
  std::vector<GameProfile> linkable(const std::vector<GameProfile>& profiles) const;
  void set_inches(bool on);
  // The records of every form, in order; none when any form does not convert.
  std::optional<std::vector<config::GolferRecord>> to_records() const;
  std::vector<config::GolferRecord> to_records_or_loaded() const;
};

// The golfers `theirs` with what `mine` changed of `base`, so that a save
// touches only the golfers this screen changed. A golfer is known by its own
// id, or by its whole record while it has none. A golfer of `base` that
// `mine` lacks is taken out; one `mine` changed replaces that golfer (or
// comes at the end when `theirs` no longer has it); a new one comes at the end.
std::vector<config::GolferRecord> rebased_golfers(const std::vector<config::GolferRecord>& base,
                                                  const std::vector<config::GolferRecord>& mine,
                                                  const std::vector<config::GolferRecord>& theirs);

// The golfer's name when it is not blank, else "Golfer <index + 1>".
std::string shown_name(const GolferForm& golfer, std::size_t index);
// "<game>: <name>" (the player's part of the id for a blank name or one
// equal to the id); an id without "." as it is.
std::string game_id_label(std::string_view id, std::string_view name);

// The golfer profiles of the state messages that are not the hub's own,
// one per id, sorted by id.
std::vector<GameProfile> game_profiles(const States& states);
// Adds the golfer list's golfers with a game id ("." in it, not the hub's
// own) not yet among the profiles; sorted by id.
std::vector<GameProfile> with_seen(std::vector<GameProfile> profiles, const GolferList& list);

}  // namespace brivane::ui::settings
