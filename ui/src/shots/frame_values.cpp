/*
 * Turns swing metrics and tempo into display text. Four of the metrics show a magnitude plus a
 * direction word in place of a sign, and tempo is averaged over the swings that have one. Both
 * paths format their numbers through fixed.
 */
#include "brivane/ui/shots/frame_values.hpp"

#include <cmath>
#include <cstdio>

#include "brivane/ui/shots/last_shot.hpp"
#include "brivane/ui/shots/values.hpp"

namespace brivane::ui::shots {

std::string fixed(double value, int decimals) {
  std::string text = fmt_num(value, decimals, false);
  // Drops the minus from a text that holds only zeros, so "-0.0" reads "0.0" while "-0.1" keeps
  // its sign.
  if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

namespace {

std::string metric_text(const std::string& unit, double value, std::optional<double> cm, bool imperial) {
  if (unit == "degrees") return fixed(value, 0) + "\u00B0";
  if (unit == "torso") {
    // Without a centimetre value the torso share is shown as a percentage: 0.12 reads "12% torso".
    if (!cm) return fixed(value * 100, 0) + "% torso";
    return imperial ? fixed(*cm / 2.54, 1) + " in" : fixed(*cm, 1) + " cm";
  }
  return fixed(value, 2);
}

}  // namespace

Shown metric_shown(const std::string& id, const std::string& unit, double value, std::optional<double> cm,
                   bool imperial) {
  std::optional<std::string> (*word_of)(double) = nullptr;
  if (id == "hip_sway" || id == "head_lateral") word_of = &target;
  if (id == "head_vertical") word_of = &rise;
  if (id == "early_extension") word_of = &ball;
  if (word_of == nullptr) return Shown{.text = metric_text(unit, value, cm, imperial)};
  if (cm) cm = std::abs(*cm);
  Shown out{.text = metric_text(unit, std::abs(value), cm, imperial)};
  // The word comes from the signed value, and only when the text has a nonzero digit, so a value
  // rounded to 0.0 claims no direction. A hip_sway of -0.03 with cm -1.27 reads "0.5 in" and
  // "Away" in imperial.
  if (out.text.find_first_of("123456789") != std::string::npos) out.word = word_of(value);
  return out;
}

std::vector<FrameValue> tempo_values(std::span<const Swing> swings) {
  std::uint64_t back = 0, down = 0, n = 0;
  double ratio = 0;
  for (const auto& s : swings) {
    if (s.report == nullptr || !s.report->tempo) continue;
    back += s.report->tempo->backswing_ns;
    down += s.report->tempo->downswing_ns;
    ratio = s.report->tempo->ratio;
    ++n;
  }
  std::vector<FrameValue> out{
      FrameValue{.text = kNoValue, .key = "tempo_ratio", .label = "Tempo"},
      FrameValue{.text = kNoValue, .key = "backswing", .label = "Backswing"},
      FrameValue{.text = kNoValue, .key = "downswing_time", .label = "Downswing"},
  };
  if (n == 0) return out;
  if (n > 1) {
    // Adding n / 2 rounds the integer mean to the nearest. The ratio then comes from the two
    // means: backswings of 750 and 850 ms with downswings of 250 and 270 ms give 800 / 260, shown
    // as "3.1 : 1".
    back = (back + n / 2) / n;
    down = (down + n / 2) / n;
    // A zero mean cannot be divided by, so the placeholders stay.
    if (down == 0) return out;
    ratio = static_cast<double>(back) / static_cast<double>(down);
  }
  out[0].text = fixed(ratio, 1) + " : 1";
  out[1].text = fixed(std::round(static_cast<double>(back) / 1e6), 0) + " ms";
  out[2].text = fixed(std::round(static_cast<double>(down) / 1e6), 0) + " ms";
  return out;
}

}  // namespace brivane::ui::shots
