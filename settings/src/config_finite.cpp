// Refusing values that the settings cannot hold when they are read: numbers
// that are no finite number (inf, -inf, nan) in a JSON document, and texts
// longer than their limit. JSON holds no such number (its reader refuses
// 1e999); one that reaches a document read from JSON is refused with the
// message of the check that judges its key, or with "must be a finite
// number" where no check gives it a range. (A settings
// file may hold them: there they are judged by their checks like any value
// out of range.) A text beyond its limit
// would be carried into every status reply, announcement and page; it is
// refused with the limit. So is a section id beyond the limit of texts, and
// a list, or a kind's cards, beyond its bound: each costs the hub threads,
// memory or time on every save, start and status reply.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/config/camera.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/impact_lead.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/rules_checks.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/config/sections_common.hpp"
#include "brivane/address.hpp"
#include "config_finite.hpp"

namespace brivane::config {

namespace {

struct Found {
  std::vector<PathStep> path;
  std::optional<TextPosition> position;
};

bool not_finite(const BufferedValue& v) {
  const double* d = std::get_if<double>(&v.data);
  return d && !std::isfinite(*d);
}

// The first value in document order for which `wanted` holds.
template <class F>
bool find_first(const BufferedValue& v, std::vector<PathStep>& path, Found& out, const F& wanted) {
  if (wanted(v)) {
    out = Found{path, v.position};
    return true;
  }
  if (v.is_table()) {
    for (const BufferedEntry& e : v.table()) {
      path.push_back(PathStep::of_key(e.key));
      if (find_first(e.value, path, out, wanted)) return true;
      path.pop_back();
    }
  } else if (v.is_sequence()) {
    const auto& items = v.sequence();
    for (std::size_t i = 0; i < items.size(); ++i) {
      path.push_back(PathStep::of_index(i));
      if (find_first(items[i], path, out, wanted)) return true;
      path.pop_back();
    }
  }
  return false;
}

// The value at the key path, or null.
const BufferedValue* at_path(const BufferedValue& root, const std::vector<PathStep>& path) {
  const BufferedValue* v = &root;
  for (const PathStep& step : path) {
    if (step.index) {
      if (!v->is_sequence() || *step.index >= v->sequence().size()) return nullptr;
      v = &v->sequence()[*step.index];
    } else {
      if (!v->is_table()) return nullptr;
      v = v->find(step.key);
      if (!v) return nullptr;
    }
  }
  return v;
}

// A check's message without the card key it starts with ("mevo.0: "): the
// error's key path names the card.
std::optional<std::string> without_label(std::optional<std::string> text, std::string_view label) {
  if (!text) return text;
  const std::string prefix = std::string(label) + ": ";
  if (text->starts_with(prefix)) text->erase(0, prefix.size());
  return text;
}

// The driver settings' own check, when its failure is about this key.
template <class S>
std::optional<std::string> driver_check(const KindMap<S>& sections, const std::string& id, std::string_view key) {
  const auto it = sections.find(id);
  if (it == sections.end()) return std::nullopt;
  auto ok = skelder::config::validate(DeviceSection<S>::held(it->second));
  if (ok || !ok.error().field || *ok.error().field != key) return std::nullopt;
  return ok.error().to_string();
}

// The message of the check that judges the value at this path of the read
// document, when one judges it and it fails.
std::optional<std::string> check_message(const BrivaneConfig& c, const std::vector<PathStep>& path) {
  if (path.empty() || path[0].index) return std::nullopt;
  const std::string& kind = path[0].key;

  if (kind == "golfers" && path.size() == 3 && path[1].index && path[2].key == "height") {
    if (*path[1].index < c.golfers.size()) return rules::error(c.golfers[*path[1].index]);
    return std::nullopt;
  }
  if (kind == "simulation" && path.size() == 2 && path[1].key == "temperature_c") {
    return c.simulation.environment_error();
  }
  if (kind == "body_tracking" && path.size() == 2 && (path[1].key == "min_score" || path[1].key == "smoothing")) {
    auto text = c.body_tracking.error();
    if (text && text->starts_with(path[1].key + " ")) return text;
    return std::nullopt;
  }

  // Card sections: kind, id, then the key inside the section.
  if (path.size() < 3 || path[1].index) return std::nullopt;
  const std::string& id = path[1].key;
  const std::string label = kind + "." + id;
  std::string key;
  for (std::size_t i = 2; i < path.size(); ++i) {
    if (path[i].index) return std::nullopt;
    if (!key.empty()) key += ".";
    key += path[i].key;
  }

  if (key == "impact_lead_s") {
    for (const auto& row : rules::launch_monitor_leads(c)) {
      if (row.kind == kind && row.id == id) return without_label(impact_lead::impact_lead_error(label, row.impact_lead_s), label);
    }
    return std::nullopt;
  }
  if (kind == "mevo" && key == "launch_only_spin") {
    const auto it = c.mevo.find(id);
    if (it == c.mevo.end()) return std::nullopt;
    return without_label(devices::launch_only_spin_error(id, it->second), label);
  }
  if (kind == "camera") {
    const auto it = c.camera.find(id);
    if (it == c.camera.end()) return std::nullopt;
    const CameraSection& s = it->second;
    if (key == "latency_s") return without_label(latency_error(label, s.latency_s), label);
    if (key == "yaw_deg") return without_label(yaw_error(label, s.yaw_deg), label);
    if (key == "pitch_deg") return without_label(pitch_error(label, s.pitch_deg), label);
    return std::nullopt;
  }
  if (kind == "mevo") return driver_check(c.mevo, id, key);
  if (kind == "mock_monitor") return driver_check(c.mock_monitor, id, key);
  if (kind == "r10") return driver_check(c.r10, id, key);
  if (kind == "square") return driver_check(c.square, id, key);
  if (kind == "exputt") return driver_check(c.exputt, id, key);
  if (kind == "trackball") return driver_check(c.trackball, id, key);
  return std::nullopt;
}

// A text of the written form longer than its limit, and where it is.
struct LongText {
  std::vector<PathStep> path;
  std::size_t limit = 0;
};

// The key that gives the text at the end of the path its limit: its own, or
// the list's for a list item.
std::string_view limit_key(const std::vector<PathStep>& path) {
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!it->index) return it->key;
  }
  return {};
}

bool first_long_text(const BufferedValue& v, std::vector<PathStep>& path, LongText& out) {
  if (v.is_string()) {
    const std::string& text = v.string();
    // No limit is below the shortest, and a character is at least a byte.
    if (text.size() <= rules::kNameMaxChars) return false;
    const std::size_t limit = rules::text_limit(limit_key(path));
    if (rules::text_chars(text) <= limit) return false;
    out = LongText{path, limit};
    return true;
  }
  if (v.is_table()) {
    for (const BufferedEntry& e : v.table()) {
      path.push_back(PathStep::of_key(e.key));
      if (first_long_text(e.value, path, out)) return true;
      path.pop_back();
    }
  } else if (v.is_sequence()) {
    const auto& items = v.sequence();
    for (std::size_t i = 0; i < items.size(); ++i) {
      path.push_back(PathStep::of_index(i));
      if (first_long_text(items[i], path, out)) return true;
      path.pop_back();
    }
  }
  return false;
}

// Whether any text of the value is longer than the shortest limit in bytes:
// the cheap look before the written form is made.
bool any_long_bytes(const BufferedValue& v) {
  if (v.is_string()) return v.string().size() > rules::kNameMaxChars;
  if (v.is_table()) {
    for (const BufferedEntry& e : v.table()) {
      if (any_long_bytes(e.value)) return true;
    }
  } else if (v.is_sequence()) {
    for (const auto& item : v.sequence()) {
      if (any_long_bytes(item)) return true;
    }
  }
  return false;
}

std::optional<LongText> long_text_of(const BrivaneConfig& settings) {
  auto written = parse_json(settings.serialize_json(), kAnyValues);
  if (!written) return std::nullopt;
  std::vector<PathStep> path;
  LongText found;
  if (!first_long_text(*written, path, found)) return std::nullopt;
  return found;
}

// The root keys that hold a map of card sections by id.
bool is_card_kind(std::string_view key) {
  if (key == "webserver") return true;
  return std::ranges::find(records::kSwitchableKinds, key) != std::end(records::kSwitchableKinds);
}

// A count beyond its bound in the written form, where it is and what the
// refusal says ("mock_monitor: at most 32 cards of one kind").
struct Overflow {
  std::vector<PathStep> path;  // to the first value beyond the bound
  std::string message;
};

std::string label_of(const std::string& head, const std::vector<PathStep>& rest) {
  DocumentError field;
  field.path = rest;
  const std::string text = field.path_text();
  if (head.empty()) return text;
  return text.empty() ? head : head + ": " + text;
}

// The first list under `v` with more items than its bound: every list of a
// card section, a golfer or a general section holds at most kListItemsMax.
bool first_long_list(const BufferedValue& v, std::vector<PathStep>& path, std::size_t from, const std::string& head,
                     Overflow& out) {
  if (v.is_sequence()) {
    const auto& items = v.sequence();
    if (items.size() > rules::kListItemsMax) {
      const std::vector<PathStep> rest(path.begin() + static_cast<std::ptrdiff_t>(from), path.end());
      out.path = path;
      out.path.push_back(PathStep::of_index(rules::kListItemsMax));
      out.message = label_of(head, rest) + ": at most " + std::to_string(rules::kListItemsMax) + " items";
      return true;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      path.push_back(PathStep::of_index(i));
      if (first_long_list(items[i], path, from, head, out)) return true;
      path.pop_back();
    }
  } else if (v.is_table()) {
    for (const BufferedEntry& e : v.table()) {
      path.push_back(PathStep::of_key(e.key));
      if (first_long_list(e.value, path, from, head, out)) return true;
      path.pop_back();
    }
  }
  return false;
}

// The ids of a kind's sections in the written form of `doc`.
const BufferedValue::Table* sections_of(const BufferedValue& doc, std::string_view kind) {
  const BufferedValue* v = doc.find(kind);
  return v && v->is_table() ? &v->table() : nullptr;
}

// The first count of the written form `written` beyond its bound. With
// `current` (the written form of the settings in force), `written` holds only
// what a save changes: a kind's cards are then those of both.
std::optional<Overflow> first_overflow(const BufferedValue& written, const BufferedValue* current) {
  if (!written.is_table()) return std::nullopt;
  const auto at_most = [](std::size_t n) { return ": at most " + std::to_string(n); };
  // Section ids, the cards of each kind, the cards in all.
  std::size_t cards = 0;
  for (const BufferedEntry& kind : written.table()) {
    if (!is_card_kind(kind.key) || !kind.value.is_table()) continue;
    // The sections in index order of their ids, as the cards are listed.
    std::vector<const BufferedEntry*> sections;
    sections.reserve(kind.value.table().size());
    for (const BufferedEntry& section : kind.value.table()) sections.push_back(&section);
    std::ranges::stable_sort(sections, records::IndexLess{},
                             [](const BufferedEntry* e) -> std::string_view { return e->key; });
    for (const BufferedEntry* section : sections) {
      if (section->key.size() > rules::kTextMaxChars && rules::text_chars(section->key) > rules::kTextMaxChars) {
        return Overflow{{PathStep::of_key(kind.key), PathStep::of_key(section->key)},
                        kind.key + ": section id: " + rules::too_long_message(rules::kTextMaxChars)};
      }
    }
    std::size_t count = sections.size();
    if (const auto* held = current ? sections_of(*current, kind.key) : nullptr) {
      for (const BufferedEntry& section : *held) {
        if (!kind.value.find(section.key)) ++count;
      }
    }
    // The path to the section at this place of the kind (the last one
    // written when the kind's cards in force come first).
    const auto section_at = [&](std::size_t place) {
      std::vector<PathStep> to{PathStep::of_key(kind.key)};
      if (!sections.empty()) to.push_back(PathStep::of_key(sections[std::min(place, sections.size() - 1)]->key));
      return to;
    };
    if (count > rules::kCardsOfKindMax) {
      return Overflow{section_at(rules::kCardsOfKindMax), kind.key + at_most(rules::kCardsOfKindMax) + " cards of one kind"};
    }
    if (cards + count > rules::kCardsMax) {
      return Overflow{section_at(rules::kCardsMax - cards), "cards" + at_most(rules::kCardsMax) + " in all"};
    }
    cards += count;
  }
  if (current && current->is_table()) {
    // The kinds the save does not write keep their cards.
    for (const BufferedEntry& kind : current->table()) {
      if (!is_card_kind(kind.key) || !kind.value.is_table() || written.find(kind.key)) continue;
      cards += kind.value.table().size();
    }
    if (cards > rules::kCardsMax) return Overflow{{}, "cards" + at_most(rules::kCardsMax) + " in all"};
  }
  // Golfers, then every other list.
  if (const BufferedValue* golfers = written.find("golfers"); golfers && golfers->is_sequence()) {
    if (golfers->sequence().size() > rules::kGolfersMax) {
      return Overflow{{PathStep::of_key("golfers"), PathStep::of_index(rules::kGolfersMax)},
                      "golfers" + at_most(rules::kGolfersMax) + " golfers"};
    }
  }
  Overflow out;
  std::vector<PathStep> path;
  for (const BufferedEntry& e : written.table()) {
    path.assign({PathStep::of_key(e.key)});
    if (is_card_kind(e.key) && e.value.is_table()) {
      for (const BufferedEntry& section : e.value.table()) {
        path.push_back(PathStep::of_key(section.key));
        if (first_long_list(section.value, path, 2, e.key + "." + section.key, out)) return out;
        path.pop_back();
      }
    } else if (e.key == "golfers" && e.value.is_sequence()) {
      const auto& golfers = e.value.sequence();
      for (std::size_t i = 0; i < golfers.size(); ++i) {
        path.push_back(PathStep::of_index(i));
        if (first_long_list(golfers[i], path, 2, "golfers[" + std::to_string(i) + "]", out)) return out;
        path.pop_back();
      }
    } else if (first_long_list(e.value, path, 1, e.key, out)) {
      return out;
    }
  }
  return std::nullopt;
}

std::optional<Overflow> overflow_of(const BrivaneConfig& settings, const BrivaneConfig* current) {
  auto written = parse_json(settings.serialize_json(), kAnyValues);
  if (!written) return std::nullopt;
  if (!current) return first_overflow(*written, nullptr);
  auto held = parse_json(current->serialize_json(), kAnyValues);
  return first_overflow(*written, held ? &*held : nullptr);
}

}  // namespace

std::optional<DocumentError> count_error(const BufferedValue& root, const BrivaneConfig& read, Road road) {
  auto found = overflow_of(read, nullptr);
  if (!found) return std::nullopt;
  DocumentError error;
  error.message = std::move(found->message);
  if (tracks_place(road)) {
    // The place of the first value beyond the bound, or of the nearest
    // value above it that the text holds as written.
    for (std::size_t n = found->path.size(); n > 0 && !error.position; --n) {
      const std::vector<PathStep> up(found->path.begin(), found->path.begin() + static_cast<std::ptrdiff_t>(n));
      if (const BufferedValue* source = at_path(root, up)) error.position = source->position;
    }
    error.path = std::move(found->path);
  }
  return error;
}

std::optional<DocumentError> non_finite_error(const BufferedValue& root, const BrivaneConfig& read, Road road) {
  std::vector<PathStep> path;
  Found found;
  if (!find_first(root, path, found, not_finite)) return std::nullopt;
  const std::optional<TextPosition> first_place = found.position;
  // Only a number the settings keep matters (one under an unknown key is
  // dropped at the next save): the written JSON form holds null there.
  auto written = parse_json(read.serialize_json(), kAnyValues);
  if (!written) return std::nullopt;
  path.clear();
  found = Found{};
  if (!find_first(*written, path, found, [](const BufferedValue& v) { return v.is_unit(); })) return std::nullopt;
  if (found.path.empty()) return std::nullopt;
  // Its place in the text read, where the key path leads to it there; a
  // value carried over from an older key (`player.height`) is shown at the
  // first such number of the text.
  const BufferedValue* source = at_path(root, found.path);
  found.position = source && not_finite(*source) ? source->position : first_place;
  DocumentError error;
  const PathStep& last = found.path.back();
  error.message = check_message(read, found.path)
                      .value_or((last.index ? std::string("value") : last.key) + ": must be a finite number");
  if (tracks_place(road)) {
    error.position = found.position;
    error.path = std::move(found.path);
  } else if (found.path.size() > 1) {
    // Without key paths the message names the table the key is in.
    DocumentError table;
    table.path.assign(found.path.begin(), found.path.end() - 1);
    error.message = table.path_text() + ": " + error.message;
  }
  return error;
}

std::optional<DocumentError> long_text_error(const BufferedValue& root, const BrivaneConfig& read, Road road) {
  if (!any_long_bytes(root)) return std::nullopt;
  auto found = long_text_of(read);
  if (!found || found->path.empty()) return std::nullopt;
  DocumentError error;
  const PathStep& last = found->path.back();
  error.message = (last.index ? std::string("value") : last.key) + ": " + rules::too_long_message(found->limit);
  if (tracks_place(road)) {
    const BufferedValue* source = at_path(root, found->path);
    if (source) error.position = source->position;
    error.path = std::move(found->path);
  } else if (found->path.size() > 1) {
    DocumentError table;
    table.path.assign(found->path.begin(), found->path.end() - 1);
    error.message = table.path_text() + ": " + error.message;
  }
  return error;
}

namespace rules {

std::size_t text_limit(std::string_view key) {
  if (key == "name" || key == "camera_name") return kNameMaxChars;
  if (key == "address" || key == "bind" || key == "allowed_hosts" || key == "allowed_origins") return kAddressMaxChars;
  if (key == "clip_dir" || key == "camera" || key == "device") return kPathMaxChars;
  return kTextMaxChars;
}

std::size_t text_chars(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string too_long_message(std::size_t limit) {
  return "must be at most " + std::to_string(limit) + " characters long";
}

std::optional<std::string> count_error(const BrivaneConfig& written, const BrivaneConfig* current) {
  auto found = overflow_of(written, current);
  if (!found) return std::nullopt;
  return std::move(found->message);
}

std::optional<std::string> long_text_error(const BrivaneConfig& settings) {
  auto found = long_text_of(settings);
  if (!found || found->path.empty()) return std::nullopt;
  const auto& path = found->path;
  // The card key ("mock_monitor.0"), a list item's place ("golfers[1]") or
  // the root table names the text's place, the rest of the path its field.
  std::size_t head = 0;
  std::string label;
  if (path.size() >= 2 && !path[0].index) {
    label = path[0].key;
    head = 1;
    if (path[1].index) {
      label += "[" + std::to_string(*path[1].index) + "]";
      head = 2;
    } else if (is_card_kind(path[0].key) && path.size() >= 3) {
      label += "." + path[1].key;
      head = 2;
    }
  }
  DocumentError field;
  field.path.assign(path.begin() + static_cast<std::ptrdiff_t>(head), path.end());
  std::string text = field.path_text() + ": " + too_long_message(found->limit);
  if (!label.empty()) text = label + ": " + text;
  return text;
}

}  // namespace rules

}  // namespace brivane::config
