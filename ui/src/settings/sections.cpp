/*
 * Converts between the stored configuration and the entries that the settings forms edit, and
 * copies, reads or merges single card sections. with_map turns a kind's text into the matching map
 * of the document; on top of it, the entry_of overloads read a section into an entry and the build
 * overloads write an entry back. Section keys have the form kind, dot, id. new_actor_entry takes
 * the same reading path through a scratch document, while json_equal and rebased_json work on JSON
 * values alone.
 */
#include "brivane/ui/settings/sections.hpp"

#include <algorithm>

#include "brivane/config/impact_lead.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/rules_ids.hpp"
#include "brivane/loose.hpp"
#include "brivane/ui/text.hpp"
#include "skelder/codec.hpp"

namespace brivane::ui::settings {
namespace {

using config::BrivaneConfig;
using config::CameraSection;
using config::WebserverSection;
using namespace config::devices;
using namespace config::outputs;

// Counterpart of the value_or("") calls in entry_of: an empty field is stored as absent, not as an
// empty string.
std::optional<std::string> optional_text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Text that is not a valid lead is stored as unset; no error is reported from here.
std::optional<double> impact_lead(const std::string& text) {
  const auto v = impact_lead_value(text);
  if (v.kind != FieldValue::Kind::Valid) return std::nullopt;
  return v.value;
}

std::string number_or_empty(const std::optional<double>& v) { return v ? format_distance_value(*v) : std::string{}; }

// Splits at the first dot only, so "mevo.a.b" gives "mevo" and "a.b", and an id may itself contain
// dots. Both parts are views into key, which must outlive them.
std::optional<std::pair<std::string_view, std::string_view>> split(std::string_view key) {
  const auto dot = key.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::pair(key.substr(0, dot), key.substr(dot + 1));
}

// Runs `f` on the card map that the kind selects; false for any other kind.
template <class Doc, class F>
bool with_map(Doc& d, std::string_view kind, F&& f) {
  // The comma operator drops the result of f and yields true, so f may return void. Since the kind
  // is known only at run time, f is compiled for every map here and must be valid for each section
  // type.
  if (kind == "webserver") return f(d.webserver), true;
  if (kind == "mevo") return f(d.mevo), true;
  if (kind == "r10") return f(d.r10), true;
  if (kind == "square") return f(d.square), true;
  if (kind == "exputt") return f(d.exputt), true;
  if (kind == "trackball") return f(d.trackball), true;
  if (kind == "mock_monitor") return f(d.mock_monitor), true;
  if (kind == "openconnect_server") return f(d.openconnect_server), true;
  if (kind == "openconnect_client") return f(d.openconnect_client), true;
  if (kind == "pureplay") return f(d.pureplay), true;
  if (kind == "pureplay_accessory") return f(d.pureplay_accessory), true;
  if (kind == "random_club") return f(d.random_club), true;
  if (kind == "camera") return f(d.camera), true;
  return false;
}

// The order in which the kinds' sections become entries.
constexpr std::string_view kEntryOrder[] = {"mevo",   "square",  "r10",  "exputt", "trackball",
                                            "openconnect_server", "pureplay_accessory", "mock_monitor",
                                            "camera", "openconnect_client", "pureplay", "random_club",
                                            "webserver"};

// The clubs whose face-impact calibration the Square form shows.
bool calibrated_club(Club c) {
  using enum Club;
  switch (c) {
    case Driver: case Wood3: case Wood5: case Wood7: case Hybrid3: case Hybrid4: case Hybrid5: case Iron3:
    case Iron4: case Iron5: case Iron6: case Iron7: case Iron8: case Iron9: case PitchingWedge: case GapWedge:
    case SandWedge: case LobWedge:
      return true;
    default:
      return false;
  }
}

// Gets a JSON tree by writing the value as text and parsing that text again; a failed parse gives
// nullopt.
template <class T>
std::optional<skelder::json::Value> json_of(const T& value) {
  auto v = skelder::json::parse(skelder::json::to_json(value));
  if (!v) return std::nullopt;
  return std::move(*v);
}

// For configs that write themselves through a serialize method: the enclosing object is opened and
// closed here, around that call.
template <class T>
std::optional<skelder::json::Value> serialized(const T& config) {
  skelder::json::Writer w;
  w.begin_object();
  config.serialize(w);
  w.end_object();
  auto v = skelder::json::parse(w.str());
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Starts from a blank entry, so fields that the section does not supply keep their blank values.
// The requires test lets section types without impact_lead_s use this too.
template <class S>
DeviceFormEntry device_common(std::string_view kind, const std::string& id, const S& s) {
  auto e = DeviceFormEntry::blank(id, std::string(kind));
  e.name = s.name;
  e.enabled = s.enabled;
  if constexpr (requires { s.impact_lead_s; }) e.impact_lead_s = number_or_empty(s.impact_lead_s);
  return e;
}

ActorFormEntry entry_of(std::string_view kind, const std::string& id, const MevoSection& s) {
  auto e = device_common(kind, id, s);
  const auto& d = s.driver;
  e.saved_mevo = d;
  e.address = d.address.value_or("");
  // Splits a distance into number text and unit text for two form fields. An unset range, for
  // instance, is shown as 8 with the unit of feet.
  auto show = [](const std::optional<skelder::units::Distance>& v, skelder::units::Distance fallback,
                 std::string& text, std::string& unit) {
    const auto shown = v.value_or(fallback);
    text = format_distance_value(shown.value);
    unit = std::string(unit_name(shown.unit));
  };
  show(d.tee_height, skelder::units::Distance::Inches(1.5), e.tee_height, e.tee_height_unit);
  show(d.range, skelder::units::Distance::Feet(8), e.range, e.range_unit);
  show(d.surface_height, skelder::units::Distance::Inches(0), e.surface_height, e.surface_height_unit);
  e.track_pct = shortest_number(d.track_pct.value_or(80));
  e.launch_only_spin = format_distance_value(s.launch_only_spin);
  e.use_estimated = d.use_estimated.value_or(false);
  // Unset becomes 0 here, so in the form it looks the same as an enumerator whose value is 0.
  e.environment = d.environment ? static_cast<std::uint8_t>(*d.environment) : 0;
  e.camera_mode = d.camera_mode ? static_cast<std::uint8_t>(*d.camera_mode) : 0;
  e.spin_source = static_cast<std::uint8_t>(d.spin_source);
  e.ball_type = d.ball_type.value_or(1);
  e.saved_driver_json = serialized(d);
  return e;
}

ActorFormEntry entry_of(std::string_view kind, const std::string& id, const SquareSection& s) {
  auto e = device_common(kind, id, s);
  e.saved_square = s.driver;
  e.address = s.driver.address.value_or("");
  // Unknown club codes and clubs outside calibrated_club get no form field. Their values remain in
  // saved_square and saved_driver_json.
  for (const auto& [code, mm] : s.driver.dot_bottom_to_face_center_mm) {
    const auto club = records::ClubExt::from_code(code);
    if (club && calibrated_club(*club)) e.dot_bottom_mm[*club] = format_distance_value(mm);
  }
  e.discard_non_putting_zero_spin = s.driver.discard_non_putting_zero_spin;
  e.saved_driver_json = serialized(s.driver);
  return e;
}

// Unlike the Mevo range, an unset range stays empty here, with feet as the unit beside it. The
// address is cleared, as this kind reads none from its section.
ActorFormEntry entry_of(std::string_view kind, const std::string& id, const R10Section& s) {
  auto e = device_common(kind, id, s);
  e.range = s.driver.range ? format_distance_value(s.driver.range->value) : std::string{};
  e.range_unit = s.driver.range ? std::string(unit_name(s.driver.range->unit)) : "feet";
  e.aim_offset_deg = number_or_empty(s.driver.aim_offset_deg);
  e.address.clear();
  e.saved_driver_json = serialized(s.driver);
  return e;
}

ActorFormEntry entry_of(std::string_view kind, const std::string& id, const ExPuttSection& s) {
  auto e = device_common(kind, id, s);
  e.address = s.driver.address.value_or("");
  e.saved_driver_json = serialized(s.driver);
  return e;
}

ActorFormEntry entry_of(std::string_view kind, const std::string& id, const TrackballSection& s) {
  auto e = device_common(kind, id, s);
  e.trackball = TrackballForm(s.driver);
  e.saved_driver_json = serialized(s.driver);
  return e;
}

// The address field carries the driver's bind here, and the matching build writes it back to bind.
ActorFormEntry entry_of(std::string_view kind, const std::string& id, const OpenConnectServerSection& s) {
  auto e = device_common(kind, id, s);
  e.address = s.driver.bind.value_or("");
  return e;
}

ActorFormEntry entry_of(std::string_view kind, const std::string& id, const PureplayAccessorySection& s) {
  auto e = device_common(kind, id, s);
  e.address = s.driver.address.value_or("");
  e.shots = static_cast<std::uint8_t>(s.shots);
  return e;
}

// The form edits the driver config itself, so it is copied whole both here and in build.
ActorFormEntry entry_of(std::string_view kind, const std::string& id, const MockMonitorSection& s) {
  auto e = device_common(kind, id, s);
  e.mock = s.driver;
  e.saved_driver_json = json_of(s.driver);
  return e;
}

ActorFormEntry entry_of(std::string_view kind, const std::string& id, const CameraSection& s) {
  auto e = device_common(kind, id, s);
  e.camera.camera = s.camera;
  e.camera.mode = s.mode;
  e.camera.latency_s = number_or_empty(s.latency_s);
  e.camera.yaw_deg = number_or_empty(s.yaw_deg);
  e.camera.pitch_deg = number_or_empty(s.pitch_deg);
  e.camera.camera_name = s.camera_name;
  e.camera.rotation_deg = s.rotation_deg;
  e.camera.position = static_cast<std::uint8_t>(s.position);
  return e;
}

// The second requires test stands for a whole group of fields: a section type that has
// full_monitor must also have driver.address and the other two monitor fields, or this does not
// compile.
template <class S>
SoftwareEntry software_common(std::string_view kind, const std::string& id, const S& s) {
  SoftwareEntry e;
  e.id = id;
  e.kind = std::string(kind);
  e.name = s.name;
  if constexpr (requires { s.enabled; }) e.enabled = s.enabled;
  if constexpr (requires { s.full_monitor; }) {
    e.address = s.driver.address.value_or("");
    e.full_monitor = s.full_monitor.value_or("");
    e.chipping_monitor = s.chipping_monitor.value_or("");
    e.putting_monitor = s.putting_monitor.value_or("");
  }
  return e;
}

ActorFormEntry entry_of(std::string_view kind, const std::string& id, const OpenConnectClientSection& s) {
  auto e = software_common(kind, id, s);
  e.chipping_clubs = s.chipping_clubs;
  e.putting_clubs = s.putting_clubs;
  return e;
}
ActorFormEntry entry_of(std::string_view kind, const std::string& id, const PureplaySection& s) {
  return software_common(kind, id, s);
}
ActorFormEntry entry_of(std::string_view kind, const std::string& id, const RandomClubSection& s) {
  return software_common(kind, id, s);
}
// The entry reads as enabled whatever the section holds. bind is copied directly, without the
// unset state that other kinds' addresses have.
ActorFormEntry entry_of(std::string_view kind, const std::string& id, const WebserverSection& s) {
  auto e = software_common(kind, id, s);
  e.address = s.bind;
  e.enabled = true;
  return e;
}

// --- Sections from entries -------------------------------------------------------

template <class S>
void put_common(S& s, const std::string& name, bool enabled, const std::optional<std::string>& actor_id) {
  // Each requires test skips a field that the section type lacks, so one function serves every
  // kind.
  s.name = name;
  if constexpr (requires { s.enabled; }) s.enabled = enabled;
  if constexpr (requires { s.actor_id; }) s.actor_id = actor_id;
}

void build(MevoSection& s, const DeviceFormEntry& e) {
  const auto spin = read_decimal(trim(e.launch_only_spin));
  // Unreadable or out-of-range text falls back to the default spin instead of being refused.
  s.launch_only_spin = spin && MevoSection::launch_only_spin_valid(*spin) ? *spin : kLaunchOnlySpinDefault;
  s.impact_lead_s = impact_lead(e.impact_lead_s);
  s.driver = e.mevo_config();
}
void build(R10Section& s, const DeviceFormEntry& e) {
  s.impact_lead_s = impact_lead(e.impact_lead_s);
  s.driver = e.r10_config();
}
void build(SquareSection& s, const DeviceFormEntry& e) {
  s.impact_lead_s = impact_lead(e.impact_lead_s);
  s.driver = e.square_config();
}
void build(ExPuttSection& s, const DeviceFormEntry& e) {
  s.impact_lead_s = impact_lead(e.impact_lead_s);
  s.driver = e.exputt_config();
}
void build(TrackballSection& s, const DeviceFormEntry& e) { s.driver = e.trackball_config(); }
void build(MockMonitorSection& s, const DeviceFormEntry& e) {
  s.impact_lead_s = impact_lead(e.impact_lead_s);
  s.driver = e.mock;
}
void build(OpenConnectServerSection& s, const DeviceFormEntry& e) {
  s.impact_lead_s = impact_lead(e.impact_lead_s);
  s.driver.bind = optional_text(e.address);
}
void build(PureplayAccessorySection& s, const DeviceFormEntry& e) {
  s.impact_lead_s = impact_lead(e.impact_lead_s);
  s.driver.address = optional_text(e.address);
  // Limits the number before the cast, so an entry value of 7 is stored as 2.
  s.shots = static_cast<PureplayShots>(std::min<std::uint8_t>(e.shots, 2));
}
// Camera and mode are trimmed, but camera_name is stored exactly as the entry has it.
void build(CameraSection& s, const DeviceFormEntry& e) {
  const auto& c = e.camera;
  s.camera = std::string(trim(c.camera));
  s.mode = std::string(trim(c.mode));
  s.camera_name = c.camera_name;
  // The cap works as for the accessory's shots: a position above 3 is stored as 3.
  s.position = static_cast<config::CameraPosition>(std::min<std::uint8_t>(c.position, 3));
  s.rotation_deg = c.rotation_deg;
  // Latency and angles that do not parse as valid are stored as unset.
  auto valid = [](FieldValue v) -> std::optional<double> {
    if (v.kind != FieldValue::Kind::Valid) return std::nullopt;
    return v.value;
  };
  s.latency_s = valid(latency_value(c.latency_s));
  s.yaw_deg = valid(angle_value(c.yaw_deg));
  s.pitch_deg = valid(angle_value(c.pitch_deg));
}

void build(PureplaySection& s, const SoftwareEntry& e) {
  s.driver.address = optional_text(e.address);
  s.full_monitor = optional_text(e.full_monitor);
  s.chipping_monitor = optional_text(e.chipping_monitor);
  s.putting_monitor = optional_text(e.putting_monitor);
}
void build(OpenConnectClientSection& s, const SoftwareEntry& e) {
  s.driver.address = optional_text(e.address);
  s.full_monitor = optional_text(e.full_monitor);
  s.chipping_monitor = optional_text(e.chipping_monitor);
  s.putting_monitor = optional_text(e.putting_monitor);
  // The lists are emptied first so that the section ends up with the entry's clubs alone. Only the
  // four wedges pass for chipping and only the putter for putting: Iron9 and GapWedge in the
  // chipping list leave just GapWedge. Order and duplicates are kept.
  s.chipping_clubs.clear();
  for (Club c : e.chipping_clubs) {
    if (c == Club::PitchingWedge || c == Club::GapWedge || c == Club::SandWedge || c == Club::LobWedge) {
      s.chipping_clubs.push_back(c);
    }
  }
  s.putting_clubs.clear();
  for (Club c : e.putting_clubs) {
    if (c == Club::Putter) s.putting_clubs.push_back(c);
  }
}
// Has nothing to copy but must exist: without it kBuildable would be false for this section, and
// apply_actor_to_config would not store its name and enabled state.
void build(RandomClubSection&, const SoftwareEntry&) {}
void build(WebserverSection& s, const SoftwareEntry& e) { s.bind = e.address; }

// True when a build overload accepts this entry and section type together, such as DeviceFormEntry
// with MevoSection; SoftwareEntry with MevoSection gives false.
template <class E, class S>
constexpr bool kBuildable = requires(S& s, const E& e) { build(s, e); };

}  // namespace

// Entries are grouped by kind in kEntryOrder and follow the map's own order within a kind. A new
// kind has to be added to both with_map and kEntryOrder, or its sections produce no entries.
std::vector<ActorFormEntry> actor_entries(const BrivaneConfig& document) {
  std::vector<ActorFormEntry> out;
  for (std::string_view kind : kEntryOrder) {
    with_map(document, kind, [&](const auto& map) {
      for (const auto& [id, section] : map) out.push_back(entry_of(kind, id, section));
    });
  }
  return out;
}

// Replaces the whole section with one built from a fresh default, so a stored field that neither
// the entry nor the code below carries over returns to its default. The key is returned even if
// the kind is unknown and nothing was written.
std::string apply_actor_to_config(BrivaneConfig& document, const ActorFormEntry& entry) {
  std::string key = entry.card_key();
  // Looked up before the map changes, so that put_common can carry the actor's id into the
  // replacement section.
  const auto actor_id = config::rules::actor_of_card(document, key);
  with_map(document, entry.kind(), [&](auto& map) {
    using Section = typename std::remove_cvref_t<decltype(map)>::mapped_type;
    Section s{};
    if constexpr (std::is_same_v<Section, WebserverSection>) {
      // The form holds the name and the bind only: who else may use the
      // server stays as the document has it.
      if (auto old = map.find(entry.id()); old != map.end()) {
        s.allowed_hosts = old->second.allowed_hosts;
        s.allowed_origins = old->second.allowed_origins;
      }
    }
    std::visit(
        [&](const auto& e) {
          using E = std::remove_cvref_t<decltype(e)>;
          // visit compiles this lambda for every entry type and with_map for every section type,
          // so pairs without a build overload occur. The constexpr test removes the calls that
          // would not compile for them.
          if constexpr (kBuildable<E, Section>) {
            put_common(s, e.name, e.enabled, actor_id);
            build(s, e);
          }
        },
        entry.value);
    // insert_or_assign adds a new id and overwrites an existing one; a plain insert would leave
    // the old section in place.
    map.insert_or_assign(entry.id(), std::move(s));
  });
  return key;
}

// Gives nullopt for a key without a dot, an unknown kind, an id that is not in the map, or a
// section that does not convert to JSON.
std::optional<skelder::json::Value> section_json(const BrivaneConfig& document, std::string_view key) {
  const auto parts = split(key);
  if (!parts) return std::nullopt;
  std::optional<skelder::json::Value> out;
  with_map(document, parts->first, [&](const auto& map) {
    const auto it = map.find(std::string(parts->second));
    if (it != map.end()) out = json_of(it->second);
  });
  return out;
}

// Makes one section of target match source. If source is null or lacks the id, the section is
// erased from target; a key without a dot or with an unknown kind changes nothing.
void set_section(BrivaneConfig& target, const BrivaneConfig* source, std::string_view key) {
  const auto parts = split(key);
  if (!parts) return;
  const std::string id(parts->second);
  with_map(target, parts->first, [&](auto& map) {
    using Map = std::remove_cvref_t<decltype(map)>;
    const Map* from = nullptr;
    if (source) {
      with_map(*source, parts->first, [&](const auto& other) {
        // At run time both lookups use the same kind and so reach the same map type, but the
        // lambda is compiled for every map. Without the type test the assignment would not compile
        // for the others.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(other)>, Map>) from = &other;
      });
    }
    if (from) {
      if (const auto it = from->find(id); it != from->end()) {
        map.insert_or_assign(id, it->second);
        return;
      }
    }
    map.erase(id);
  });
}

// True only if the section was read and stored. The read comes before the insert, so JSON that
// does not fit the section type leaves target as it was.
bool set_section_json(BrivaneConfig& target, std::string_view key, const skelder::json::Value& section) {
  const auto parts = split(key);
  if (!parts) return false;
  bool put = false;
  with_map(target, parts->first, [&](auto& map) {
    using Section = typename std::remove_cvref_t<decltype(map)>::mapped_type;
    auto read = skelder::json::from_value<Section>(section);
    if (!read) return;
    map.insert_or_assign(std::string(parts->second), std::move(*read));
    put = true;
  });
  return put;
}

// Types must match before values are compared, so an unsigned 1 and a float 1.0 are different.
// Arrays compare in order; objects compare by key, whatever the order of their members.
bool json_equal(const skelder::json::Value& a, const skelder::json::Value& b) {
  using T = skelder::json::Value::value_t;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::null: return true;
    case T::boolean: return a.get<bool>() == b.get<bool>();
    case T::number_unsigned: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case T::number_integer: return a.get<std::int64_t>() == b.get<std::int64_t>();
    case T::number_float: return a.get<double>() == b.get<double>();
    case T::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case T::object: {
      // With equal sizes, finding each key of a in b is enough to show that b has no extra ones.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || !json_equal(it.value(), *other)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

// Three-way merge: applies the changes between base and mine on top of theirs, and mine wins where
// both changed the same value. With base {a:1, b:2}, mine {a:1, b:3} and theirs {a:5, b:2}, the
// result is {a:5, b:3}.
skelder::json::Value rebased_json(const skelder::json::Value& base, const skelder::json::Value& mine,
                                  const skelder::json::Value& theirs) {
  if (json_equal(base, mine)) return theirs;
  // Only objects merge key by key. A changed array or plain value is taken whole from mine, so
  // edits to different elements of one array are not combined.
  if (!base.is_object() || !mine.is_object() || !theirs.is_object()) return mine;
  skelder::json::Value out = theirs;
  const auto rebase_key = [&](const std::string& key) {
    const auto b = base.find(key);
    const auto m = mine.find(key);
    const bool in_base = b != base.end();
    const bool in_mine = m != mine.end();
    if (!in_base && !in_mine) return;
    // Mine did not touch this key, so out keeps what theirs has, including its absence if theirs
    // removed it.
    if (in_base && in_mine && json_equal(*b, *m)) return;
    if (!in_mine) {
      // A key that mine removed goes away even if theirs changed its value.
      out.erase(key);
    } else if (const auto t = theirs.find(key); in_base && t != theirs.end()) {
      // All three sides have the key, so the merge goes one level deeper and can keep changes from
      // both sides inside a nested object.
      out[key] = rebased_json(*b, *m, *t);
    } else {
      // Reached when mine added the key, or when mine changed a key that theirs removed. Either
      // way the value from mine goes in whole.
      out[key] = *m;
    }
  };
  // The loops walk base and mine while rebase_key writes only to out, so no iterator is
  // invalidated. The second loop takes just the keys new in mine, as the first has handled the
  // rest.
  for (auto it = base.begin(); it != base.end(); ++it) rebase_key(it.key());
  for (auto it = mine.begin(); it != mine.end(); ++it) {
    if (!base.contains(it.key())) rebase_key(it.key());
  }
  return out;
}

// Puts a default section into a scratch document, reads it back through entry_of, then sets the
// form fields to their starting values. The caller's document is not touched. An unknown kind
// gives nullopt, like the kinds refused below.
std::optional<ActorFormEntry> new_actor_entry(std::string_view kind, std::string_view id, std::string_view name,
                                              std::string_view address) {
  // The web server, the mock monitor and Random Club are never added from
  // the add menus.
  if (kind == "webserver" || kind == "mock_monitor" || kind == "random_club") return std::nullopt;
  BrivaneConfig scratch;
  const std::string sid(id);
  const bool known = with_map(scratch, kind, [&](auto& map) {
    using Section = typename std::remove_cvref_t<decltype(map)>::mapped_type;
    Section section = [] {
      // A section type's own new_section takes precedence over a plain default-constructed
      // section.
      if constexpr (requires { Section::new_section(); }) {
        return Section::new_section();
      } else if constexpr (std::is_same_v<Section, WebserverSection>) {
        return WebserverSection::default_section();
      } else {
        return Section{};
      }
    }();
    // An empty name or address leaves the section's default in place at this stage.
    if (!name.empty()) section.name = std::string(name);
    if (!address.empty()) {
      // Picks the field by what the section type has: driver.address, then driver.bind, then bind.
      // A type with none of them skips the address here, but the entry still receives it below.
      if constexpr (requires { section.driver.address; }) {
        section.driver.address = std::string(address);
      } else if constexpr (requires { section.driver.bind; }) {
        section.driver.bind = std::string(address);
      } else if constexpr (requires { section.bind; }) {
        section.bind = std::string(address);
      }
    }
    map.insert_or_assign(sid, std::move(section));
  });
  if (!known) return std::nullopt;
  std::optional<ActorFormEntry> out;
  // A second pass over the same kind, this time with a const map. at cannot throw, because the id
  // was inserted just above, and out is therefore set before it is dereferenced.
  with_map(scratch, kind, [&](const auto& map) { out = entry_of(kind, sid, map.at(sid)); });
  if (DeviceFormEntry* d = out->device()) {
    // Every new device shows the same installation values, whatever its kind.
    d->address = std::string(address);
    d->tee_height = "1.5";
    d->tee_height_unit = "inches";
    d->range = "8";
    d->range_unit = "feet";
    d->surface_height = "0";
    d->surface_height_unit = "inches";
    d->track_pct = "80";
    d->launch_only_spin = "100";
    d->impact_lead_s.clear();
    d->aim_offset_deg.clear();
    d->ball_type = kind == "mevo" ? 1 : 0;
    d->environment = 0;
    d->spin_source = 0;
    d->camera_mode = 0;
    d->shots = 0;
    d->use_estimated = false;
    d->discard_non_putting_zero_spin = true;
    d->dot_bottom_mm.clear();
    d->saved_square = quenby::config::Config{};
    d->camera = CameraFields{};
    // Only a trackball keeps the form that entry_of built from its driver.
    if (kind != "trackball") d->trackball.reset();
  } else if (SoftwareEntry* s = out->software()) {
    s->address = std::string(address);
    s->full_monitor.clear();
    s->chipping_monitor.clear();
    s->putting_monitor.clear();
    // Only openconnect_client starts with the default club lists; for other software kinds both
    // lists are emptied.
    if (kind == "openconnect_client") {
      s->chipping_clubs = config::outputs::default_chipping_clubs();
      s->putting_clubs = config::outputs::default_putting_clubs();
    } else {
      s->chipping_clubs.clear();
      s->putting_clubs.clear();
    }
  }
  // Applied last, to devices and software alike, so a new entry is enabled and marked as edited
  // whatever its section's defaults were.
  out->set_enabled(true);
  out->set_edited(true);
  return out;
}

}  // namespace brivane::ui::settings
