#pragma once
// What every card section that runs a driver offers: its driver's settings
// as the section holds them, the settings handed to the driver, and the
// checks of those settings with errors that name the card.
//
// A section kind declares itself by specializing `DeviceSection<S>`:
//
//   template <> struct DeviceSection<MevoSection> {
//     using Driver = morvel::config::Config;
//     static const Driver& held(const MevoSection& s) { return s.driver; }
//     // optional: static Driver driver_settings(const MevoSection&);
//   };
//
// Without a `driver_settings` of its own the driver is handed a copy of the
// held record.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "brivane/address.hpp"
#include "brivane/config/document.hpp"
#include "skelder/codec.hpp"
#include "skelder/config.hpp"

namespace brivane::config {

template <class S>
struct DeviceSection;

template <class S>
concept DeviceSectioned = requires(const S& s) {
  typename DeviceSection<S>::Driver;
  { DeviceSection<S>::held(s) } -> std::same_as<const typename DeviceSection<S>::Driver&>;
};

template <DeviceSectioned S>
using driver_of = typename DeviceSection<S>::Driver;

// A new driver settings record for the section's driver; the section is
// left as it is.
template <DeviceSectioned S>
driver_of<S> driver_settings(const S& section) {
  if constexpr (requires { DeviceSection<S>::driver_settings(section); }) {
    return DeviceSection<S>::driver_settings(section);
  } else {
    return DeviceSection<S>::held(section);
  }
}

// None when the held driver settings pass their check, else the label, ": "
// and the check's error ("mock_monitor.0: shot_interval_s: must be 0 to
// 86400").
template <DeviceSectioned S>
std::optional<std::string> driver_error(const S& section, std::string_view label) {
  auto ok = skelder::config::validate(DeviceSection<S>::held(section));
  if (ok) return std::nullopt;
  return std::string(label) + ": " + ok.error().to_string();
}

// As driver_error, except that a section whose held driver settings did not
// change against `previous` passes unchecked: equal field by field, or with
// the same JSON form (so NaN against NaN counts as unchanged).
template <DeviceSectioned S>
std::optional<std::string> changed_driver_error(const S& section, std::type_identity_t<const S*> previous,
                                                std::string_view label) {
  if (previous) {
    const auto& now = DeviceSection<S>::held(section);
    const auto& before = DeviceSection<S>::held(*previous);
    if (now == before) return std::nullopt;
    if (skelder::json::to_json(now) == skelder::json::to_json(before)) return std::nullopt;
  }
  return driver_error(section, label);
}

// The first error among one kind's sections (disabled ones included), ids
// visited in index_order; each is labelled "<kind>.<id>". With `previous`
// (the same kind's map in the settings in force) only sections that are new
// or changed against the section of the same id are checked.
template <DeviceSectioned S>
std::optional<std::string> first_driver_error(std::string_view kind, const KindMap<S>& sections,
                                              std::type_identity_t<const KindMap<S>*> previous = nullptr) {
  std::vector<const typename KindMap<S>::value_type*> entries;
  entries.reserve(sections.size());
  for (const auto& entry : sections) entries.push_back(&entry);
  std::ranges::stable_sort(entries, [](const auto* a, const auto* b) { return records::index_order(a->first, b->first) < 0; });
  for (const auto* entry : entries) {
    const std::string label = std::string(kind) + "." + entry->first;
    std::optional<std::string> error;
    if (previous) {
      const auto it = previous->find(entry->first);
      error = changed_driver_error(entry->second, it == previous->end() ? nullptr : &it->second, label);
    } else {
      error = driver_error(entry->second, label);
    }
    if (error) return error;
  }
  return std::nullopt;
}

// The same over whole settings documents, naming the kind's map:
//   first_driver_error(settings, &previous, &BrivaneConfig::mevo, "mevo")
template <class Settings, DeviceSectioned S>
std::optional<std::string> first_driver_error(const Settings& settings, const Settings* previous,
                                              KindMap<S> Settings::*kind_map, std::string_view kind) {
  return first_driver_error(kind, settings.*kind_map, previous ? &(previous->*kind_map) : nullptr);
}

// Writes one kind's map as a member of the object being written: the kind
// key, then an object with one member per section id ({} when empty).
template <class S>
void write_kind_json(skelder::json::Writer& w, std::string_view kind, const KindMap<S>& sections) {
  w.key(kind);
  skelder::json::Codec<KindMap<S>>::write(w, sections);
}

}  // namespace brivane::config
