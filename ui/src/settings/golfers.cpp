/*
 * Keeps an editable list of golfers, with heights as text in centimeters or inches, and the game
 * profiles linked to them. reload fills the forms from records; add, remove_selected, link and
 * unlink change them and set edited; to_records turns them back, or gives nothing if a height is
 * invalid. rebased_golfers merges such a list with one that changed separately from the same base.
 * The profile functions at the end gather ids from live states and from a golfer list.
 */
#include "brivane/ui/settings/golfers.hpp"

#include <algorithm>
#include <cmath>

#include "brivane/config/rules_golfers.hpp"
#include "brivane/ui/golfers.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "skelder/message.hpp"

namespace brivane::ui::settings {
namespace {

constexpr double kCmPerInch = 2.54;

double round_tenth(double v) { return std::round(v * 10) / 10; }

bool blank(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

// --- Height ---------------------------------------------------------------------

std::string HeightField::written(double cm, bool inches) {
  return format_distance_value(round_tenth(inches ? cm / kCmPerInch : cm));
}

HeightField HeightField::make(std::optional<double> cm, bool inches) {
  return HeightField{cm, cm ? written(*cm, inches) : std::string(), inches};
}

// 180 cm is written as 70.9 inches, which would read back as 180.1, hence the comparison with the
// loaded text first. Blank text means no height, a different result from text that isn't a number.
HeightReading HeightField::cm() const {
  // A text still showing the loaded height gives it back exactly.
  if (loaded_cm && text == written(*loaded_cm, inches)) return HeightReading::height(*loaded_cm);
  if (blank(text)) return HeightReading::none();
  const std::optional<double> v = read_decimal(text);
  if (!v || !std::isfinite(*v)) return HeightReading::invalid();
  return HeightReading::height(round_tenth(inches ? *v * kCmPerInch : *v));
}

HeightReading HeightField::valid_cm() const {
  const HeightReading r = cm();
  if (r.kind == HeightReading::Kind::Height && !config::rules::height_valid(r.cm)) return HeightReading::invalid();
  return r;
}

// The text has to be read in the old unit before the flag flips. Going through cm() and not
// valid_cm() means a height out of range is still converted; blank or unreadable text stays as it
// is.
void HeightField::set_inches(bool on) {
  if (inches == on) return;
  const HeightReading r = cm();
  if (r.kind == HeightReading::Kind::Height) text = written(r.cm, on);
  inches = on;
}

// --- One golfer -----------------------------------------------------------------

GolferForm GolferForm::make(const config::GolferRecord& record, bool inches) {
  return GolferForm{record, HeightField::make(record.height, inches)};
}

bool GolferForm::has_own_id() const { return record.own_id().has_value(); }

// An empty height field clears the stored height, while an invalid one gives no record at all. The
// rest of the record passes through as the form holds it.
std::optional<config::GolferRecord> GolferForm::to_record() const {
  const HeightReading h = height.valid_cm();
  if (h.kind == HeightReading::Kind::Invalid) return std::nullopt;
  config::GolferRecord r = record;
  r.height = h.kind == HeightReading::Kind::Height ? std::optional<double>(h.cm) : std::nullopt;
  return r;
}

void GolferForm::toggle_club(config::Club club) {
  auto& bag = record.bag;
  if (std::ranges::find(bag, club) != bag.end()) {
    std::erase(bag, club);
    return;
  }
  bag.push_back(club);
  std::ranges::stable_sort(bag);
}

// --- The list -------------------------------------------------------------------

void GolfersForm::reload(const std::vector<config::GolferRecord>& records, config::UnitSystem units) {
  inches = units == config::UnitSystem::Imperial;
  // The golfer shown stays shown when the list around it changed.
  const auto shown = selected < forms.size() ? forms[selected].record.own_id() : std::nullopt;
  forms.clear();
  for (const auto& r : records) forms.push_back(GolferForm::make(r, inches));
  loaded = records;
  // Applies when the shown golfer has no id or is gone from the list: the old position is kept
  // within bounds, so 4 in a list of 3 becomes 2.
  selected = forms.empty() ? 0 : std::min(selected, forms.size() - 1);
  if (shown) {
    const auto at = std::ranges::find_if(records, [&](const config::GolferRecord& r) { return r.own_id() == shown; });
    if (at != records.end()) selected = static_cast<std::size_t>(at - records.begin());
  }
  edited = false;
  scroll_to_selected = false;
}

GolferForm* GolfersForm::selected_form() { return selected < forms.size() ? &forms[selected] : nullptr; }
const GolferForm* GolfersForm::selected_form() const {
  return selected < forms.size() ? &forms[selected] : nullptr;
}

// Counting starts after the list's size and skips names in use: with Golfer 1 and Golfer 3
// present, 3 is tried first and the new one is Golfer 4.
void GolfersForm::add() {
  std::size_t n = forms.size() + 1;
  const auto taken = [this](const std::string& name) {
    return std::ranges::any_of(forms, [&](const GolferForm& g) { return g.record.name == name; });
  };
  while (taken("Golfer " + std::to_string(n))) ++n;
  config::GolferRecord record;
  record.name = "Golfer " + std::to_string(n);
  forms.push_back(GolferForm::make(record, inches));
  selected = forms.size() - 1;
  edited = true;
  scroll_to_selected = true;
}

void GolfersForm::remove_selected() {
  if (selected >= forms.size()) return;
  forms.erase(forms.begin() + static_cast<std::ptrdiff_t>(selected));
  selected = forms.empty() ? 0 : std::min(selected, forms.size() - 1);
  edited = true;
  scroll_to_selected = true;
}

void GolfersForm::link(std::string_view id) {
  GolferForm* g = selected_form();
  if (g == nullptr) return;
  g->record.identifiers.emplace_back(id);
  edited = true;
}

void GolfersForm::unlink(std::string_view id) {
  GolferForm* g = selected_form();
  if (g == nullptr) return;
  std::erase(g->record.identifiers, id);
  edited = true;
}

// Looks at the forms and not the loaded records, so a link made or removed since the last reload
// already counts, whichever golfer has it.
std::vector<GameProfile> GolfersForm::linkable(const std::vector<GameProfile>& profiles) const {
  std::vector<GameProfile> out;
  for (const auto& p : profiles) {
    const bool held = std::ranges::any_of(forms, [&](const GolferForm& g) { return config::rules::is(g.record, p.id); });
    if (!held) out.push_back(p);
  }
  return out;
}

// The list keeps the unit too, so that add gives new golfers the same one. edited is left alone,
// as only the display changes.
void GolfersForm::set_inches(bool on) {
  inches = on;
  for (auto& g : forms) g.height.set_inches(on);
}

std::optional<std::vector<config::GolferRecord>> GolfersForm::to_records() const {
  std::vector<config::GolferRecord> out;
  out.reserve(forms.size());
  for (const auto& f : forms) {
    auto r = f.to_record();
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return out;
}

// One invalid height brings back the whole loaded list, dropping the other golfers' edits too.
std::vector<config::GolferRecord> GolfersForm::to_records_or_loaded() const {
  if (auto r = to_records()) return std::move(*r);
  return loaded;
}

// Starts from theirs and applies what mine changed since base. With base A, B, mine A2, B and
// theirs A, B2, C, the result is A2, B2, C. Whole records are replaced, so if both sides changed
// one golfer, mine wins.
std::vector<config::GolferRecord> rebased_golfers(const std::vector<config::GolferRecord>& base,
                                                  const std::vector<config::GolferRecord>& mine,
                                                  const std::vector<config::GolferRecord>& theirs) {
  const auto same = [](const config::GolferRecord& a) {
    // Ids decide as soon as either side has one; only two records without ids are compared by
    // content. An edited record without an id therefore counts as the old one removed and a new
    // one added.
    return [&a, id = a.own_id()](const config::GolferRecord& b) { return id || b.own_id() ? id == b.own_id() : a == b; };
  };
  std::vector<config::GolferRecord> out = theirs;
  for (const auto& b : base) {
    if (std::ranges::none_of(mine, same(b))) std::erase_if(out, same(b));
  }
  for (const auto& m : mine) {
    const auto was = std::ranges::find_if(base, same(m));
    if (was != base.end() && *was == m) continue;
    const auto at = std::ranges::find_if(out, same(m));
    if (at != out.end()) {
      *at = m;
    } else {
      // Also reached when theirs removed a golfer that mine edited, which brings the golfer back.
      out.push_back(m);
    }
  }
  return out;
}

// --- Names and game profiles ------------------------------------------------------

std::string shown_name(const GolferForm& golfer, std::size_t index) {
  if (!blank(golfer.record.name)) return golfer.record.name;
  return "Golfer " + std::to_string(index + 1);
}

// Only the first dot splits the id, so g.4.2 leaves 4.2. That remainder is shown when the name is
// blank or just repeats the id.
std::string game_id_label(std::string_view id, std::string_view name) {
  const auto dot = id.find('.');
  if (dot == std::string_view::npos) return std::string(id);
  const std::string game = game_name(id).value_or("");
  const std::string_view shown = !blank(name) && name != id ? name : id.substr(dot + 1);
  return game + ": " + std::string(shown);
}

std::string GameProfile::label() const { return game_id_label(id, name); }

namespace {

void sort_unique(std::vector<GameProfile>& profiles) {
  // unique only drops neighbours, so equal ids must be brought together first. Stable sorting
  // keeps the first profile met for each id.
  std::ranges::stable_sort(profiles, {}, &GameProfile::id);
  const auto dup = std::ranges::unique(profiles, {}, &GameProfile::id);
  profiles.erase(dup.begin(), dup.end());
}

}  // namespace

std::vector<GameProfile> game_profiles(const States& states) {
  std::vector<GameProfile> out;
  for (const auto& [key, msg] : states) {
    if (key.kind != skelder::message::StateKind::GolferProfile) continue;
    const auto* p = msg.body.get_if<skelder::kinds::GolferProfile>();
    if (p == nullptr) continue;
    std::string id = p->id.text();
    if (config::rules::is_own_golfer_id(id)) continue;
    out.push_back(GameProfile{std::move(id), p->name});
  }
  sort_unique(out);
  return out;
}

std::vector<GameProfile> with_seen(std::vector<GameProfile> profiles, const GolferList& list) {
  const auto add = [&profiles](const std::string& id, const std::string& name) {
    if (id.find('.') == std::string::npos || config::rules::is_own_golfer_id(id)) return;
    // Checks the growing list, so the earlier source wins: given profiles, then known, then past.
    if (std::ranges::any_of(profiles, [&](const GameProfile& p) { return p.id == id; })) return;
    profiles.push_back(GameProfile{id, name});
  };
  for (const auto& g : list.known) add(g.id, g.name);
  for (const auto& g : list.past) {
    if (g.id) add(*g.id, g.name);
  }
  std::ranges::stable_sort(profiles, {}, &GameProfile::id);
  return profiles;
}

}  // namespace brivane::ui::settings
