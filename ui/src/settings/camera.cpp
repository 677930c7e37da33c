/*
 * Supplies the texts, choices and checks for a camera's settings rows. A saved camera id is looked
 * up in the last fetched camera list, and the result decides the name shown, the modes offered and
 * the errors listed. A camera missing from that list keeps its saved name and mode. The number
 * checks pass the text to a parser and turn an invalid result into a message with the allowed
 * range.
 */
#include "brivane/ui/settings/camera.hpp"

#include <algorithm>

#include "brivane/clips.hpp"
#include "brivane/config/camera.hpp"
#include "brivane/config/impact_lead.hpp"
#include "brivane/ui/pages.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/text.hpp"

namespace brivane::ui::settings {
namespace {

// The rows' limits, as the camera and impact-lead checks hold them.
constexpr double kLatencyMaxS = 10;
constexpr double kAngleMaxDeg = 30;

// The limits given here just fill in the message; whether the value is out of range was decided by
// the parser that produced it. They must agree with the parser's own limits or the text will
// mislead.
std::optional<std::string> range_error(FieldValue value, double low, double high) {
  if (value.kind != FieldValue::Kind::Invalid) return std::nullopt;
  return "Must be a number, " + shortest_number(low) + " to " + shortest_number(high);
}

}  // namespace

// Returns nullptr both before a list has arrived and when the id is not in it. The pointer refers
// into the list, so it is good only until that list is changed or replaced.
const records::CameraListEntry* matched_camera(const CameraList& cameras, std::string_view camera) {
  if (!cameras.list) return nullptr;
  for (const auto& c : cameras.list->cameras) {
    if (c.id == camera) return &c;
  }
  return nullptr;
}

// Prefers the name from the current list, then the name saved with the settings, then the bare id.
// The last two are marked as not connected.
std::string camera_shown(const CameraFields& fields, const CameraList& cameras) {
  if (const auto* c = matched_camera(cameras, fields.camera)) return c->name;
  if (fields.camera_name) return *fields.camera_name + " (not connected)";
  if (!fields.camera.empty()) return fields.camera + " (not connected)";
  return "Pick a camera";
}

std::string camera_item_text(const records::CameraListEntry& camera, std::string_view card_key) {
  // A camera held by the card being edited gets no note, since its own use is no conflict.
  if (camera.in_use_by && *camera.in_use_by != card_key) return camera.name + " (in use by " + *camera.in_use_by + ")";
  return camera.name;
}

// Returns false and changes nothing when the same camera is picked again, so the caller can tell a
// real change.
bool pick_camera(CameraFields& fields, const records::CameraListEntry& camera) {
  if (camera.id == fields.camera) return false;
  fields.camera = camera.id;
  fields.camera_name = camera.name;
  // A mode the new camera does not list cannot carry over, so it falls back to auto.
  if (std::ranges::find(camera.modes, fields.mode) == camera.modes.end()) fields.mode = "auto";
  return true;
}

std::string_view empty_camera_list_text(const CameraList& cameras) {
  return cameras.fetching ? "Looking for cameras…" : "No cameras found";
}

// Collects all the problems instead of stopping at the first: a failed list fetch, no camera
// picked, and the matched camera's own error can appear together.
std::vector<std::string> camera_errors(const CameraFields& fields, const CameraList& cameras) {
  std::vector<std::string> errors;
  if (cameras.error) errors.push_back("Camera list: " + *cameras.error);
  if (trim(fields.camera).empty()) errors.emplace_back("Pick a camera");
  if (const auto* c = matched_camera(cameras, fields.camera); c != nullptr && c->error) errors.push_back(*c->error);
  return errors;
}

std::span<const std::string> rotation_texts() {
  static const std::array<std::string, 4> texts{"0°", "90°", "180°", "270°"};
  return texts;
}

// The result is an index into kRotations, so the rotation texts must keep the same order for a
// segment to carry the right label. A value not in kRotations selects no segment.
std::optional<int> rotation_segment(std::uint16_t rotation_deg) {
  const auto found = std::ranges::find(kRotations, rotation_deg);
  if (found == kRotations.end()) return std::nullopt;
  return static_cast<int>(found - kRotations.begin());
}

std::optional<std::string_view> rotation_error(std::uint16_t rotation_deg) {
  if (config::rotation_valid(rotation_deg)) return std::nullopt;
  return "0°, 90°, 180° or 270°";
}

std::span<const std::string_view> position_texts() {
  static constexpr std::array<std::string_view, 4> texts{"Target Line", "Golfer Front", "Golfer Back", "Overhead"};
  return texts;
}

std::string_view position_text(std::uint8_t position) {
  const auto texts = position_texts();
  // Positions 0 to 3 have a text; a higher value gives an empty view instead of reading past the
  // array.
  return position < texts.size() ? texts[position] : std::string_view{};
}

std::string mode_display(std::string_view mode) {
  if (mode == "auto") return "Auto";
  std::string shown;
  // The multiplication sign takes two bytes in UTF-8 and the spaced @ takes three, so a mode such
  // as 1920x1080@60 grows by 3 bytes to 1920×1080 @ 60 and fits without another allocation.
  shown.reserve(mode.size() + 4);
  for (char c : mode) {
    if (c == 'x') {
      shown += "×";
    } else if (c == '@') {
      shown += " @ ";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Lists auto first, then the current mode if the camera does not offer it, then the camera's
// modes. With no matched camera and mode 1280x720@30 the result is auto and 1280x720@30, so the
// saved choice can still be shown as selected.
std::vector<std::string> mode_choices(std::string_view mode, const records::CameraListEntry* matched) {
  std::vector<std::string> choices{"auto"};
  const bool listed = matched != nullptr && std::ranges::find(matched->modes, mode) != matched->modes.end();
  if (mode != "auto" && !listed) choices.emplace_back(mode);
  if (matched != nullptr) choices.insert(choices.end(), matched->modes.begin(), matched->modes.end());
  return choices;
}

std::optional<std::string_view> mode_error(std::string_view mode) {
  if (video_mode_valid(mode)) return std::nullopt;
  return "Auto or WIDTHxHEIGHT@FPS";
}

std::optional<std::string> latency_error(std::string_view text) {
  return range_error(latency_value(text), 0, kLatencyMaxS);
}

std::optional<std::string> angle_error(std::string_view text) {
  return range_error(angle_value(text), -kAngleMaxDeg, kAngleMaxDeg);
}

std::optional<std::string> impact_lead_error(std::string_view text) {
  return range_error(impact_lead_value(text), 0, config::impact_lead::kMaxImpactLeadS);
}

// A kind without a default lead gets no hint.
std::optional<std::string> impact_lead_hint(std::string_view kind) {
  const auto lead = config::impact_lead::impact_lead_default_s(kind);
  if (!lead) return std::nullopt;
  return format_distance_value(*lead);
}

}  // namespace brivane::ui::settings
