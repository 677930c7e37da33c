/*
 * Decides which sources, such as stats, cameras and impact, fill a row of card slots. An update
 * fits the slots to the sources on offer and to the number of places while keeping what is already
 * there, so the row doesn't reshuffle when a camera comes or goes. A click moves one slot on to a
 * source that is not yet shown. Both work on the same slots, so a choice made by clicking carries
 * into the next update.
 */
#include "brivane/ui/shots/card_row.hpp"

#include <algorithm>

namespace brivane::ui {
namespace {

bool holds(const std::vector<CardSource>& list, const CardSource& s) {
  return std::ranges::find(list, s) != list.end();
}
bool is_impact(const CardSource& s) { return std::holds_alternative<ImpactSource>(s); }

// Cuts `list` to `n - 1` sources and puts the impact panel last.
void impact_last(std::vector<CardSource>& list, std::size_t n) {
  // n must be at least 1, since n - 1 is unsigned. With n = 3, stats, camera A and camera B become
  // stats, camera A and impact.
  std::erase_if(list, is_impact);
  if (list.size() > n - 1) list.resize(n - 1);
  list.emplace_back(ImpactSource{});
}

}  // namespace

std::vector<CardSource> CardRow::sources(const std::vector<std::string>& cameras, bool impact) {
  std::vector<CardSource> out;
  out.emplace_back(StatsSource{});
  for (const auto& c : cameras) out.emplace_back(CameraSource{c});
  if (impact) out.emplace_back(ImpactSource{});
  return out;
}

void CardRow::update(const std::vector<CardSource>& sources, std::size_t n) {
  if (sources.empty()) {
    slots.clear();
    return;
  }
  const std::vector<CardSource> old = slots;
  std::vector<CardSource> fresh;
  const bool has_impact = holds(sources, CardSource{ImpactSource{}});
  // The impact panel is forced into the last slot until it has been placed once, or when the row
  // was empty. After that its position follows the slots, so a click can move it.
  const bool pin = has_impact && (old.empty() || !impact_placed);
  if (n > 0) {
    bool add_impact = false;
    for (std::size_t i = 0; i < old.size(); ++i) {
      const CardSource& s = old[i];
      if (holds(fresh, s)) continue;
      if (holds(sources, s)) {
        fresh.push_back(s);
        continue;
      }
      // Not among the old slots from here on.
      auto later = [&](const CardSource& q) { return std::find(old.begin() + i, old.end(), q) != old.end(); };
      // A vanished source is replaced in its own position. Sources that appear in a later old slot
      // are skipped, as they would otherwise jump forward.
      auto q = std::ranges::find_if(sources, [&](const CardSource& c) {
        return !is_impact(c) && !holds(fresh, c) && !later(c);
      });
      if (q != sources.end()) {
        fresh.push_back(*q);
      } else if (has_impact && !holds(fresh, CardSource{ImpactSource{}}) && !later(CardSource{ImpactSource{}})) {
        // Noted and added after the loop, so that the impact panel lands behind the kept cards.
        add_impact = true;
      }
    }
    if (add_impact && !holds(fresh, CardSource{ImpactSource{}})) fresh.emplace_back(ImpactSource{});
    if (fresh.size() > n) {
      if (holds(fresh, CardSource{ImpactSource{}})) {
        impact_last(fresh, n);
      } else {
        fresh.resize(n);
      }
    }
    if (pin) impact_last(fresh, n);
    while (fresh.size() < n) {
      auto p = std::ranges::find_if(sources, [&](const CardSource& c) { return !holds(fresh, c); });
      if (p == sources.end()) break;
      // A filler goes in front of an impact panel at the end, which keeps that panel last.
      if (!is_impact(*p) && !fresh.empty() && is_impact(fresh.back())) {
        fresh.insert(fresh.end() - 1, *p);
      } else {
        fresh.push_back(*p);
      }
    }
  }
  slots = std::move(fresh);
  if (has_impact && !slots.empty()) impact_placed = true;
}

// Steps cyclically through the sources. With stats, A, B and impact on offer and stats and A
// shown, clicking A gives B, then impact, then A again. If every source is already shown, nothing
// changes.
void CardRow::click(const std::vector<CardSource>& sources, std::size_t k) {
  const std::size_t m = sources.size();
  if (k >= slots.size() || m == 0) return;
  const auto at = std::ranges::find(sources, slots[k]);
  const std::size_t c = at == sources.end() ? 0 : static_cast<std::size_t>(at - sources.begin());
  for (std::size_t i = 1; i < m; ++i) {
    const CardSource& candidate = sources[(c + i) % m];
    if (!holds(slots, candidate)) {
      slots[k] = candidate;
      return;
    }
  }
}

}  // namespace brivane::ui
