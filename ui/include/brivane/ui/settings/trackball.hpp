#pragma once
// The editable copy of a trackball card's driver settings. Every number is
// held as the text of its box, so that a half-typed value never disturbs the
// saved settings until it reads as a number; the settings the form was made
// from are kept whole, and a box still showing the text the form gave it
// gives back that saved value exactly.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rolvast/config.hpp"

namespace brivane::ui::settings {

// One number box of the form: its settings key, its row's texts, what it
// accepts and how its value is taken out of and put into driver settings.
struct TrackballField {
  std::string_view key;    // "cpi", "tuning.angle_gain", "thresholds.gap_ms", ...
  std::string_view label;  // "CPI:"
  std::string_view unit;   // "counts/in"; empty: none
  std::string_view help;
  bool whole = false;  // whole numbers only, from `low` to `high`
  double low = 0;
  double high = 0;
  double (*read)(const rolvast::config::Config&) = nullptr;
  void (*write)(rolvast::config::Config&, double) = nullptr;
};

// Every number box in the form's order: cpi, report_limit, the ten tuning
// fields, then the fifteen swing-detection thresholds.
std::span<const TrackballField> trackball_fields();
// The box of that key; null for a key that names none.
const TrackballField* trackball_field(std::string_view key);
// The field's value in the default settings, and that value as the form
// writes it (the box's hint).
double trackball_default(const TrackballField& field);
std::string trackball_default_text(const TrackballField& field);

// The starting clubs, in the driver's club order ("DR" to "PT"); the text of
// an index, empty when it names none.
std::span<const std::string_view> trackball_clubs();
std::string_view trackball_club_text(std::uint8_t index);
// "Arcade" (0) and "Physical" (1).
std::span<const std::string_view> trackball_curves();

class TrackballForm {
 public:
  // The form of a default trackball section's settings.
  TrackballForm();
  // The form of these settings: every number in its shortest round-trip form.
  explicit TrackballForm(const rolvast::config::Config& settings);

  // The Device box: the settings' device text, empty when they name none.
  std::string device_text;
  // Each number box's text by field key.
  std::map<std::string, std::string, std::less<>> texts;
  std::uint8_t curve = 0;       // 0 Arcade, 1 Physical
  bool mirror = false;          // mirror the strokes for a left-handed player
  std::uint8_t start_club = 8;  // index into the starting clubs: 7I

  // The settings the form was made from.
  const rolvast::config::Config& base() const { return base_; }

  // The text of the field's box; empty when it has none.
  std::string_view typed(const TrackballField& field) const;
  // The field's value for a box text: the field's default for an empty (or
  // blank) text, else the number; "not a number" or, for a whole-number
  // field, "not a whole number".
  static std::expected<double, std::string> value(const TrackballField& field, std::string_view text);
  // "<key>: <error>" for the first box, in the form's order, whose text
  // does not read; none when every box reads.
  std::optional<std::string> unparsable() const;
  // The driver settings the form gives: the saved ones with every changed
  // box, the device and the three choices put in; a box that does not read
  // keeps its saved value.
  rolvast::config::Config config() const;

  bool operator==(const TrackballForm&) const = default;

 private:
  rolvast::config::Config base_;
};

}  // namespace brivane::ui::settings
