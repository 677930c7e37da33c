/*
 * Looks up camera, replay and golfer settings in a configuration document and turns stored values
 * into ones that can be used directly. The Settings methods fetch a document through read() and
 * take what they need from it, while the free functions work on a document the caller already
 * holds. Stored durations pass through one clamp before they reach the recorder. Values go back to
 * callers as copies, so they stay valid when the document is replaced.
 */
#include "brivane/cameras/settings.hpp"

#include <cmath>

#include "brivane/config/impact_lead.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/rules_checks.hpp"
#include "brivane/config/rules_golfers.hpp"

namespace brivane::cameras {

namespace {
constexpr std::string_view kCameraPrefix = "camera.";
}

Settings Settings::fixed(BrivaneConfig doc) {
  auto shared = std::make_shared<const BrivaneConfig>(std::move(doc));
  // The function shares ownership of the document, so the document lives as long as the reader and
  // is the same at every call.
  return Settings([shared] { return shared; });
}

// "camera.0" is looked up under "0"; a card without the prefix gives null, as does an unknown key.
// The pointer leads into doc, so the caller must keep the document alive while using it.
const CameraSection* section_of(const BrivaneConfig& doc, std::string_view card) {
  if (!card.starts_with(kCameraPrefix)) return nullptr;
  auto key = std::string(card.substr(kCameraPrefix.size()));
  auto it = doc.camera.find(key);
  return it == doc.camera.end() ? nullptr : &it->second;
}

const ReplaySection& replay_of(const BrivaneConfig& doc) { return doc.replay; }

// "camera.0" gives "camera", and a card without a dot is returned whole. The result views the
// caller's characters and must not outlive them.
std::string_view kind_of(std::string_view card) {
  auto dot = card.find('.');
  return dot == std::string_view::npos ? card : card.substr(0, dot);
}

BodyTrackingSection Settings::body_tracking() const { return read()->body_tracking.in_effect(); }

ReplaySection Settings::replay() const { return read()->replay; }

std::optional<GolferFacts> Settings::golfer_facts(const std::optional<skelder::types::GolferId>& golfer) const {
  if (!golfer) return std::nullopt;
  // Held in a local because the record found below points into this document.
  auto doc = read();
  const auto* rec = config::rules::golfer_of(*doc, golfer->text());
  if (!rec) return std::nullopt;
  GolferFacts f;
  // A height that fails the check is left out, but the golfer's other facts are still returned.
  if (rec->height && config::rules::height_valid(*rec->height)) f.height_cm = rec->height;
  f.left_handed = rec->handed == skelder::types::Handedness::Left;
  return f;
}

double impact_lead_s_in(const BrivaneConfig& doc, std::string_view card, bool* found) {
  // `found` must not be null. It tells a lead of 0 from no lead at all, since both return 0.
  auto lead = config::impact_lead::impact_lead_in_effect_s(kind_of(card), config::rules::configured_impact_lead_s(doc, card));
  *found = lead.has_value();
  return lead.value_or(0);
}

std::optional<double> Settings::impact_lead_s(std::string_view card) const {
  bool found = false;
  double v = impact_lead_s_in(*read(), card, &found);
  if (!found) return std::nullopt;
  return v;
}

double longest_reach_s_in(const BrivaneConfig& doc) {
  double best = 0;
  for (const auto& row : config::rules::launch_monitor_leads(doc)) {
    auto lead = config::impact_lead::impact_lead_in_effect_s(row.kind, row.impact_lead_s);
    // Rows without a usable lead are skipped. The search starts at 0, so an empty list gives 0 and
    // a negative lead can't win.
    if (!lead || std::isnan(*lead)) continue;
    if (std::isnan(best) || *lead > best) best = *lead;
  }
  return best;
}

double Settings::longest_reach_s() const { return longest_reach_s_in(*read()); }

double Settings::camera_latency_s(std::string_view card) const {
  auto doc = read();
  const auto* s = section_of(*doc, card);
  return config::latency_in_effect_s(s ? s->latency_s : std::nullopt);
}

std::chrono::nanoseconds held_seconds(double s, double max) {
  // Has to come before the clamp, which would let NaN through. Infinity becomes 0 too, not the
  // maximum. With a maximum of 10, an input of 0.25 gives 250'000'000 ns, 12 gives 10 s and -1
  // gives 0.
  if (!std::isfinite(s)) s = 0;
  s = std::clamp(s, 0.0, max);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9)));
}

std::chrono::nanoseconds Settings::latency(std::string_view card) const { return held_seconds(camera_latency_s(card), 10); }

std::uint16_t Settings::camera_rotation(std::string_view card) const {
  auto doc = read();
  const auto* s = section_of(*doc, card);
  return s ? config::rotation_in_effect_deg(s->rotation_deg) : 0;
}

std::optional<CameraSection> Settings::camera_section(std::string_view card) const {
  auto doc = read();
  const auto* s = section_of(*doc, card);
  if (!s) return std::nullopt;
  return *s;
}

harlen::recorder::RecorderConfig recorder_config(double pre_roll_s, double post_roll_s, std::chrono::nanoseconds reach,
                                                 std::optional<double> fps) {
  using namespace std::chrono_literals;
  harlen::recorder::RecorderConfig c;
  c.fps = fps;
  c.pre_roll = held_seconds(pre_roll_s, 10);
  c.post_roll = held_seconds(post_roll_s, 10);
  c.join_window = 500ms;
  // Uses the clamped pre-roll, so it must follow that assignment. A reach of 1.4 s and a pre-roll
  // of 2 s give a buffer of 3.9 s.
  c.buffer = reach + c.pre_roll + 500ms;
  c.end_grace = 1s;
  c.buffer_bytes = 536'870'912;
  return c;
}

std::string display_name(const Settings& settings, std::string_view card) {
  auto doc = settings.read();
  const auto* s = section_of(*doc, card);
  if (s) {
    auto n = std::string_view(s->name);
    // A name made only of blanks counts as unset and the card is shown instead. Any other name is
    // returned unchanged, outer blanks included.
    auto first = n.find_first_not_of(" \t\r\n\f\v");
    if (first != std::string_view::npos) return s->name;
  }
  return std::string(card);
}

bool restart_needed(const CameraSection& old_section, const std::optional<CameraSection>& new_section) {
  // A removed section counts as a change. Edits to other fields, such as the name or the latency,
  // don't ask for a restart.
  if (!new_section) return true;
  return new_section->camera != old_section.camera || new_section->mode != old_section.mode;
}

}  // namespace brivane::cameras
