/*
 * Holds the fixed choices of the interface, which are the devices to add, export formats, distance
 * units and log groups, and puts device cards in display order. Menus and the wizard draw on one
 * preset table, filtered by group and by whether trackballs are supported. For the card order,
 * each key is split into kind and id, the kind gives the group and rank, and the id settles the
 * order within a kind. The log functions work on a filter the caller owns.
 */
#include "brivane/ui/lists.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "brivane/config/root.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/ui/helpers.hpp"

namespace brivane::ui {
namespace {

bool all_digits(std::string_view s) {
  // all_of is true for an empty range, so emptiness is tested separately; otherwise an empty id
  // would count as number 0.
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// "7", "+7" and "007" all give 7, so such ids are told apart by their text, which order_key keeps
// as well. An id with other characters gives nothing.
std::optional<std::uint64_t> card_number(std::string_view id) {
  if (id.starts_with('+')) id.remove_prefix(1);
  if (!all_digits(id)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : id) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. 18446744073709551615
    // still passes; with a last digit of 6 the limit drops by one and the id is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;  // only longer ids can get here
    value = value * 10 + digit;
  }
  return value;
}

// Pairs a preset with its menu: 1 for launch monitors, 2 for cameras, 3 for game software.
struct Preset {
  int group;
  AddPreset preset;
};

// One table for the add menus and the wizard.
const std::array<Preset, 11> kPresets{{
    {1, {"FlightScope Mevo / Mevo+ / Xi", std::nullopt, "Mevo", "mevo", "Mevo WiFi", "192.168.2.1:5100"}},
    {1, {std::nullopt, std::nullopt, "R10", "r10", "Garmin R10", ""}},
    {1, {std::nullopt, std::nullopt, "Square Golf Omni", "square", "Square Golf Omni", ""}},
    {1, {std::nullopt, std::nullopt, "ExPutt", "exputt", "ExPutt", ""}},
    {1, {std::nullopt, std::nullopt, "Trackball", "trackball", "Trackball", ""}},
    {1,
     {std::nullopt,
      "For other launch monitor software that sends its shots over GSPro Open Connect: point it at brivane. "
      "brivane binds port 921, so to run GSPro on the same host, move it to 922 with OpenAPIUseAltPort.",
      "Open Connect Server", "openconnect_server", "Open Connect Server", "0.0.0.0:921"}},
    {2, {std::nullopt, std::nullopt, "Camera", "camera", "Camera", ""}},
    {3, {std::nullopt, std::nullopt, "GSPro (Open Connect)", "openconnect_client", "Open Connect", "127.0.0.1:921"}},
    {3,
     {std::nullopt, "Uses the same Open Connect connection as GSPro, so only one of the two can be checked.",
      "Pureplay (Open Connect)", "openconnect_client", "Open Connect", "127.0.0.1:921"}},
    {3, {std::nullopt, std::nullopt, "Muni Golf (Open Connect)", "openconnect_client", "Muni Golf", "127.0.0.1:9210"}},
    {3,
     {std::nullopt, std::nullopt, "Pureplay Accessory", "pureplay_accessory", "Pureplay Accessory", "127.0.0.1:9770",
      true, true}},
}};

// Copies the presets without their group, at the same index, so that presets can hand them out as
// one span.
std::array<AddPreset, 11> preset_values() {
  std::array<AddPreset, 11> out;
  for (std::size_t i = 0; i < kPresets.size(); ++i) out[i] = kPresets[i].preset;
  return out;
}
// Must stay below kPresets: objects in one file are initialized from top to bottom, and this copy
// reads that table.
const std::array<AddPreset, 11> kPresetValues = preset_values();

// Reads the group from kPresets and returns pointers into kPresetValues, which last as long as the
// program, in table order.
template <typename Keep>
std::vector<const AddPreset*> presets_where(int group, Keep keep) {
  std::vector<const AddPreset*> out;
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    if (kPresets[i].group == group && keep(kPresetValues[i])) out.push_back(&kPresetValues[i]);
  }
  return out;
}

constexpr std::array<ExportEntry, 2> kExports{{
    {"JSONL",
     "Every shot this session (the last 1000), including shots the device sent no data for, with the raw device "
     "frames behind each one. Contains no serial numbers, addresses or network names.",
     "jsonl"},
    {"CSV", "Decoded shots, one row each. No raw frames.", "csv"},
}};

constexpr std::array<UnitChoice, 5> kUnits{{
    {"in", "inches"}, {"ft", "feet"}, {"yd", "yards"}, {"m", "meters"}, {"cm", "centimeters"}}};

constexpr std::array<std::string_view, 8> kMonitorKinds{"shot.trigger", "shot.launch",   "shot.flight", "shot.club",
                                                        "shot.impact",  "shot.finished", "shot",        "bus.actor"};
constexpr std::array<std::string_view, 11> kGameKinds{
    "golfer.turn", "golfer.select", "golfer.profile", "practice.block", "practice.new_block", "game.round",
    "game.ball",   "game.stroke",   "game.scores",    "game.aim",       "clear_shot_history"};
constexpr std::array<std::string_view, 4> kCameraKinds{"shot_video", "shot_video_removed", "shot_pose", "shot_swing"};
constexpr std::array<std::string_view, 5> kSystemKinds{"card_status", "bus.sync", "bus.reply", "config_outcome",
                                                       "card_keys"};
constexpr std::array<std::string_view, 3> kAlertKinds{"alert_error", "alert_warn", "alert_critical"};
constexpr std::array<LogGroup, 5> kLogGroups{{
    {"Launch Monitor", kMonitorKinds},
    {"Game", kGameKinds},
    {"Camera", kCameraKinds},
    {"System", kSystemKinds},
    {"Alert", kAlertKinds},
}};

}  // namespace

// --- Card groups and card order ---------------------------------------------------

CardGroup group_of(std::string_view kind) {
  // Kinds not named here, such as "random_club" or one added later, land in Software; a new launch
  // monitor has to be added to the list below.
  if (kind == "webserver") return CardGroup::General;
  constexpr std::array<std::string_view, 7> monitors{"r10",       "mevo",         "square",            "exputt",
                                                     "trackball", "mock_monitor", "openconnect_server"};
  if (std::ranges::find(monitors, kind) != monitors.end()) return CardGroup::LaunchMonitors;
  if (kind == "camera") return CardGroup::Cameras;
  return CardGroup::Software;
}

// Splits at the first dot only: "mevo.1" gives "mevo" and "1", and a text without a dot is all
// kind with an empty id. Both parts are views into the text passed in.
std::pair<std::string_view, std::string_view> split_actor_id(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

// The rank is the kind's place in the list, and a kind not listed gets 13, one past the end, so
// its name is kept to tell such kinds apart. An id that isn't a number has number 0 like the id
// "0"; numeric_last separates the two.
OrderKey order_key(std::string_view kind, std::string_view id) {
  constexpr std::array<std::string_view, 13> ranked{
      "webserver", "mevo",   "r10",      "square",   "exputt",             "trackball",  "mock_monitor",
      "openconnect_server", "camera", "openconnect_client", "pureplay", "pureplay_accessory", "random_club"};
  OrderKey key;
  key.rank = static_cast<std::uint8_t>(std::ranges::find(ranked, kind) - ranked.begin());
  key.kind = std::string(kind);
  auto number = card_number(id);
  key.numeric_last = !number;
  key.number = number.value_or(0);
  key.id = std::string(id);
  return key;
}

// Listed entries go in first so that their section names survive; a repeated key is dropped, and
// cards missing from the list are added without a section name. The sort is stable, so cards with
// equal keys keep that order.
std::vector<OrderedCard> device_card_order(const std::vector<OrderedCard>& entries, const Cards& cards) {
  std::vector<OrderedCard> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& e : entries) {
    if (seen.insert(e.key).second) out.push_back(e);
  }
  for (const auto& [key, row] : cards) {
    if (seen.insert(key).second) out.push_back(OrderedCard{key, {}});
  }
  auto key_of = [](const OrderedCard& c) {
    auto [kind, id] = split_actor_id(c.key);
    return std::pair{group_of(kind), order_key(kind, id)};
  };
  std::ranges::stable_sort(out, [&](const OrderedCard& a, const OrderedCard& b) { return key_of(a) < key_of(b); });
  return out;
}

// --- Presets to add ----------------------------------------------------------------

bool AddPreset::same_connection(const AddPreset& other) const {
  return label != other.label && kind == other.kind && !address.empty() && address == other.address;
}

std::span<const AddPreset> presets() { return kPresetValues; }

std::vector<const AddPreset*> offered(int group, bool trackball_supported) {
  return presets_where(group, [&](const AddPreset& p) { return trackball_supported || p.kind != "trackball"; });
}

// Group 3 presets marked as wizard monitors are listed after the launch monitors of group 1 and
// left out of group 3, so the wizard offers each of them once. Groups other than 1 and 3 have no
// options here.
std::vector<const AddPreset*> welcome_options(int group, bool trackball_supported) {
  if (group == 1) {
    auto out = presets_where(
        1, [&](const AddPreset& p) { return p.in_wizard && (trackball_supported || p.kind != "trackball"); });
    auto monitors = presets_where(3, [](const AddPreset& p) { return p.in_wizard && p.wizard_monitor; });
    out.insert(out.end(), monitors.begin(), monitors.end());
    return out;
  }
  if (group == 3) return presets_where(3, [](const AddPreset& p) { return p.in_wizard && !p.wizard_monitor; });
  return {};
}

// --- Menus and texts -----------------------------------------------------------

std::span<const ExportEntry> export_entries() { return kExports; }

std::span<const UnitChoice> distance_units() { return kUnits; }

// Marks a change even if the same unit is picked again, and never clears the flag, so one flag can
// serve several fields.
void pick_unit(std::string& current, bool& changed, const UnitChoice& choice) {
  current = std::string(choice.word);
  changed = true;
}

std::span<const LogGroup> log_groups() { return kLogGroups; }

// A kind the filter doesn't know counts as shown, so a group is unticked only when the filter
// hides at least one of its kinds.
bool group_ticked(const LogFilter& filter, const LogGroup& group) {
  return std::ranges::none_of(group.kinds, [&](std::string_view kind) {
    auto it = filter.find(std::string(kind));
    return it != filter.end() && !it->second;
  });
}

// Changes only kinds already in the filter. Adding the others would make rows appear in
// group_rows.
void set_group(LogFilter& filter, const LogGroup& group, bool shown) {
  for (std::string_view kind : group.kinds) {
    if (auto it = filter.find(std::string(kind)); it != filter.end()) it->second = shown;
  }
}

// The rows follow the order of the group's table, not that of the filter.
std::vector<std::string_view> group_rows(const LogFilter& filter, const LogGroup& group) {
  std::vector<std::string_view> out;
  for (std::string_view kind : group.kinds) {
    if (filter.contains(std::string(kind))) out.push_back(kind);
  }
  return out;
}

std::string removal_title(std::string_view name) { return "Remove \"" + std::string(name) + "\"?"; }

std::string replay_title(std::uint32_t shot_number) {
  return "Replay \u00b7 Shot #" + std::to_string(shot_number);
}

// Lines an error text up with its field: 96 on narrow screens, otherwise 140 or, in form rows, 45%
// of the row if that is more. A row of 400 gives 180, one of 300 stays at 140, and the spacing is
// added to either.
float field_error_indent(bool narrow, bool in_form_rows, float row_width, float item_spacing) {
  float base = 96;
  if (!narrow) base = in_form_rows ? std::max(140.0f, row_width * 0.45f) : 140.0f;
  // Rounds to the nearest 1/32, so 188.3 becomes 188.3125, a value a float holds exactly.
  return std::round((base + item_spacing) * 32.0f) / 32.0f;
}

}  // namespace brivane::ui
