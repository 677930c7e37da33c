/*
 * Holds the fixed table of ready-made connections and returns selections from it by group number.
 * The AddPreset part of each row is copied into kPresetValues at the same index; presets spans
 * that array, while offered and welcome_options return pointers into it. The pointers stay valid
 * until the program ends, and callers must not delete them.
 */
#include "brivane/ui/settings/presets.hpp"

#include <array>

namespace brivane::ui {
namespace {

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

std::array<AddPreset, 11> preset_values() {
  std::array<AddPreset, 11> out;
  for (std::size_t i = 0; i < kPresets.size(); ++i) out[i] = kPresets[i].preset;
  return out;
}
// Must stay below kPresets: variables in one file are initialised in the order of their
// definitions, and this one is filled from that table.
const std::array<AddPreset, 11> kPresetValues = preset_values();

// Reads the group from kPresets and the preset from kPresetValues at the same index, so results
// keep the table's order.
template <typename Keep>
std::vector<const AddPreset*> presets_where(int group, Keep keep) {
  std::vector<const AddPreset*> out;
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    if (kPresets[i].group == group && keep(kPresetValues[i])) out.push_back(&kPresetValues[i]);
  }
  return out;
}

}  // namespace

bool AddPreset::same_connection(const AddPreset& other) const {
  return label != other.label && kind == other.kind && !address.empty() && address == other.address;
}

std::span<const AddPreset> presets() { return kPresetValues; }

std::vector<const AddPreset*> offered(int group, bool trackball_supported) {
  return presets_where(group, [&](const AddPreset& p) { return trackball_supported || p.kind != "trackball"; });
}

// Wizard presets of group 3 marked wizard_monitor are appended to group 1 and left out of group 3,
// so none appears twice. Groups other than 1 and 3 get an empty list.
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

}  // namespace brivane::ui
