/*
 * Carries one shot's card from its creation to its tiles. due collects cameras from clips with a
 * swing and returns the fetches to send; reply stores the answers, matched by generation and
 * camera; ready and last_shot_tiles then read them. Grades are fetched only once a report is
 * there, and again when the grades key changes. The remaining functions map signs and keys to
 * direction words.
 */
#include "brivane/ui/shots/last_shot.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <type_traits>

#include "skelder/types.hpp"

namespace brivane::ui {

LastShot LastShot::make(const ShotRow& row, std::uint64_t generation) {
  LastShot card;
  card.shot_id = row.shot_id;
  card.title = "Last shot \u00B7 #" + std::to_string(row.shot_number);
  if (row.club_selected) card.title += " \u00B7 " + skelder::types::to_string(*row.club_selected);
  card.generation = generation;
  return card;
}

std::vector<LastShot::Fetch> LastShot::due(std::span<const records::ShotVideo> clips,
                                           const std::optional<std::string>& grades_key) {
  for (const auto& clip : clips) {
    if (!clip.swing) continue;
    if (std::ranges::none_of(cameras, [&](const Camera& c) { return c.name == clip.camera; })) {
      cameras.push_back(Camera{.name = clip.camera});
    }
  }
  std::vector<Fetch> out;
  for (auto& c : cameras) {
    // requested and grades_key are updated when the fetch is handed out, not when its answer
    // arrives, so the caller must send each one. A second call with the same key does not repeat
    // it.
    if (!c.requested) {
      c.requested = true;
      out.push_back(Fetch{FetchKind::Swing, c.name});
    } else if (c.report && c.grades_key != grades_key) {
      c.grades_key = grades_key;
      out.push_back(Fetch{FetchKind::Grades, c.name});
    }
  }
  return out;
}

bool LastShot::reply(const net::ReplayReply& r) {
  return std::visit(
      [this](const auto& reply) {
        using T = std::decay_t<decltype(reply)>;
        if constexpr (std::is_same_v<T, net::ClipSwing> || std::is_same_v<T, net::ClipGrades>) {
          // A reply for another generation is refused, which leaves the caller free to offer it
          // elsewhere.
          if (reply.tag != generation) return false;
          auto it = std::ranges::find(cameras, reply.camera, &Camera::name);
          if (it == cameras.end()) return true;  // consumed, not ours to keep
          if constexpr (std::is_same_v<T, net::ClipSwing>) {
            // An empty reply leaves no report, and the camera then neither counts as ready nor
            // gets a grades fetch.
            it->report = reply.swing ? std::make_shared<const records::SwingReportFile>(*reply.swing) : nullptr;
          } else {
            it->grades = reply.grades ? std::make_shared<const records::BodyGrades>(*reply.grades) : nullptr;
          }
          return true;
        } else {
          return false;
        }
      },
      r);
}

bool LastShot::ready() const {
  return std::ranges::any_of(cameras, [](const Camera& c) {
    // Report and grades must come from the same camera, and the report needs a tempo.
    return c.grades && c.report && shots::usable_report(*c.report);
  });
}

namespace shots {

bool usable_report(const records::SwingReportFile& report) { return report.tempo.has_value(); }

std::optional<std::uint64_t> sampling_time(const records::SwingReportFile& report) {
  if (!report.events.top) return std::nullopt;
  return report.events.top->t_ns;
}

LastShotTiles last_shot_tiles(const LastShot& card, records::ReferenceKind reference, bool imperial) {
  std::vector<cameras::Swing> used;
  for (const auto& c : card.cameras) {
    if (!c.report || !usable_report(*c.report)) continue;
    // The entries borrow the report and grades by raw pointer, so the card must not change until
    // the tiles are built.
    used.push_back(
        cameras::Swing{c.report.get(), sampling_time(*c.report), c.grades ? c.grades->reference(reference) : nullptr});
  }
  LastShotTiles out;
  out.tempo = cameras::tempo_values(used);
  // The body values of the cameras pane without the hip depth.
  out.metrics = cameras::frame_tiles(used, imperial);
  // Keeps the first five tiles, which relies on the order in which frame_tiles returns them.
  out.metrics.resize(5);
  return out;
}

// The shown card is tried before the pending one. The pointer reaches into the strip and is valid
// only while that card stays in place.
LastShot* LiveStrip::find_mut(std::uint64_t generation) {
  if (shown && shown->generation == generation) return &*shown;
  if (pending && pending->generation == generation) return &*pending;
  return nullptr;
}

namespace {
std::optional<std::string> by_sign(double v, const char* below, const char* above) {
  // Zero and NaN have no direction, so they get no word.
  if (std::isnan(v) || v == 0) return std::nullopt;
  return std::string(v < 0 ? below : above);
}
}  // namespace

std::optional<std::string> ball(double value) { return by_sign(value, "Back", "Toward ball"); }
std::optional<std::string> rise(double value) { return by_sign(value, "Down", "Up"); }
std::optional<std::string> target(double value) { return by_sign(value, "Away", "Toward"); }

std::optional<std::string> direction(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kWords{{
      {"up", "Up"},
      {"down", "Down"},
      {"away", "Away"},
      {"toward", "Toward"},
      {"toward_ball", "Toward ball"},
      {"back", "Back"},
      {"more", "More"},
      {"less", "Less"},
      {"open", "Open"},
      {"closed", "Closed"},
  }};
  for (const auto& [k, word] : kWords) {
    if (k == key) return std::string(word);
  }
  // An unknown key gives no word rather than the raw key.
  return std::nullopt;
}

}  // namespace shots
}  // namespace brivane::ui
