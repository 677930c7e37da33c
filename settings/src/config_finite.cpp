// Refusing numbers that are no finite number (inf, -inf, nan) when the
// settings are read. The JSON form of the settings cannot hold them (it
// writes null there, which no number field reads), so a document holding one
// would be shown but could never be posted back or saved whole. Each such
// number is refused with the message of the check that judges its key, or
// with "must be a finite number" where no check gives it a range.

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

}  // namespace

std::optional<DocumentError> non_finite_error(const BufferedValue& root, const BrivaneConfig& read, Road road) {
  std::vector<PathStep> path;
  Found found;
  if (!find_first(root, path, found, not_finite)) return std::nullopt;
  const std::optional<TextPosition> first_place = found.position;
  // Only a number the settings keep matters (one under an unknown key is
  // dropped at the next save): the written JSON form holds null there.
  auto written = parse_json(read.serialize_json());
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

}  // namespace brivane::config
