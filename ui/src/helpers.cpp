/*
 * Turns saved settings, states and device cards into the names, battery readings and times the
 * interface shows, and follows reconnect requests until they finish, fail or time out. The lookups
 * only read what they are given. Reconnects holds state: a request is entered first, then the
 * server's reply and the device's start may come in either order, and time_out closes those that
 * never finish.
 */
#include "brivane/ui/helpers.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "brivane/config/rules_golfers.hpp"
#include "brivane/loose.hpp"
#include "brivane/ui/settings/cards.hpp"
#include "skelder/log.hpp"

namespace brivane::ui {
namespace {

using records::trim_white;
bool blank(std::string_view s) { return trim_white(s).empty(); }

bool starts_with_any(std::string_view key, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return key.starts_with(p); });
}

}  // namespace

// Sources are tried in order: saved settings, a golfer profile among the states, then
// golfer_names. A saved golfer with a blank name is called by position, so the second one becomes
// "Golfer 2", and the other sources are not asked.
std::string golfer_name(const config::BrivaneConfig* saved, const States& states, const NameMap& golfer_names,
                        std::string_view id) {
  if (saved != nullptr) {
    for (std::size_t i = 0; i < saved->golfers.size(); ++i) {
      const auto& g = saved->golfers[i];
      if (!config::rules::is(g, id)) continue;
      if (!blank(g.name)) return g.name;
      return "Golfer " + std::to_string(i + 1);
    }
  }
  for (const auto& [key, msg] : states) {
    if (key.kind != skelder::message::StateKind::GolferProfile) continue;
    const auto* p = msg.body.get_if<skelder::kinds::GolferProfile>();
    if (p == nullptr || p->id.text() != id) continue;
    if (!blank(p->name)) return p->name;
    // Only the first profile with this id counts; if its name is blank, the search goes on in
    // golfer_names.
    break;
  }
  if (auto it = golfer_names.find(std::string(id)); it != golfer_names.end() && !blank(it->second)) return it->second;
  if (config::rules::is_own_golfer_id(id)) return "Unknown golfer";
  return std::string(id);
}

// The first name heard from a sender stays, as try_emplace doesn't overwrite. Senders that have a
// card here are left out.
void keep_remote_name(NameMap& remote_names, const NameMap& actor_cards, const records::ShotData& shot) {
  if (!shot.from_name || actor_cards.contains(shot.from)) return;
  remote_names.try_emplace(shot.from, *shot.from_name);
}

// The enum value is the index, so the table must follow the order of Club, from 0 for the driver
// to 32 for the putter. A new club needs its name at the same place.
std::string_view club_name(std::optional<skelder::types::Club> club) {
  static constexpr std::array<std::string_view, 33> kNames{
      "Driver",   "Mini Driver", "2 Wood",   "3 Wood",   "4 Wood",   "5 Wood",         "6 Wood",    "7 Wood",
      "8 Wood",   "9 Wood",      "1 Hybrid", "2 Hybrid", "3 Hybrid", "4 Hybrid",       "5 Hybrid",  "6 Hybrid",
      "7 Hybrid", "8 Hybrid",    "9 Hybrid", "1 Iron",   "2 Iron",   "3 Iron",         "4 Iron",    "5 Iron",
      "6 Iron",   "7 Iron",      "8 Iron",   "9 Iron",   "Pitching Wedge", "Gap Wedge", "Sand Wedge", "Lob Wedge",
      "Putter"};
  if (!club) return "No club";
  return kNames[static_cast<std::size_t>(*club)];
}

std::optional<std::pair<std::string, std::string>> shot_golfer_name(const records::ShotData& shot) {
  if (!shot.golfer_name || !shot.turn || !shot.turn->golfer) return std::nullopt;
  return std::pair{shot.turn->golfer->text(), *shot.golfer_name};
}

// The dot in each prefix matters: without it, "pureplay" would also match the cards of
// "pureplay_accessory".
bool simulator_connected(const Cards& cards) {
  return std::ranges::any_of(cards, [](const auto& kv) {
    return starts_with_any(kv.first, {"openconnect_client.", "pureplay."}) &&
           kv.second.row.status == ActorStatus::Connected;
  });
}

ActorStatusResponse new_actor(std::string name) {
  return ActorStatusResponse::make(std::move(name), ActorStatus::Disconnected);
}

// Accepts a whole number from 0 to 100, with spaces around it and one leading plus: "+85" gives
// 85, while "85%", "-5", "101" and an empty text give nothing. A number too long for unsigned
// fails in from_chars.
std::optional<std::uint8_t> battery_percent(std::string_view text) {
  auto t = trim_white(text);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty() || !std::ranges::all_of(t, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc{} || end != t.data() + t.size() || value > 100) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Readings come in the order of the cards, one for each connected card that isn't turned off and
// has a readable percentage. The name falls back from the card's own to its section's and then to
// the key.
std::vector<Battery> batteries(const Cards& cards, const std::vector<OrderedCard>& order) {
  std::vector<Battery> out;
  for (const auto& card : order) {
    auto it = cards.find(card.key);
    if (it == cards.end()) continue;
    const CardEntry& e = it->second;
    if (e.turned_off || e.last_status != ActorStatus::Connected || e.row.telemetry.empty()) continue;
    auto row = e.row.telemetry.find("battery_pct");
    if (row == e.row.telemetry.end()) continue;
    auto pct = battery_percent(row->second);
    if (!pct) continue;
    std::string name = !e.row.name.empty() ? e.row.name : !card.section_name.empty() ? card.section_name : card.key;
    out.push_back(Battery{card.key, std::move(name), *pct});
  }
  return out;
}

std::vector<Battery> remote_batteries(const std::vector<RemoteCard>& remotes) {
  std::vector<Battery> out;
  for (const auto& r : remotes) {
    const CardEntry& e = r.status;
    if (e.last_status != ActorStatus::Connected) continue;
    auto row = e.row.telemetry.find("battery_pct");
    if (row == e.row.telemetry.end()) continue;
    if (auto pct = battery_percent(row->second)) out.push_back(Battery{r.key(), e.row.name, *pct});
  }
  return out;
}

namespace {
const Battery* lowest(const std::vector<Battery>& readings) {
  const Battery* low = nullptr;
  for (const auto& b : readings) {
    // The strict comparison keeps the first of several equal readings, so the tooltip follows the
    // card order on a tie.
    if (low == nullptr || b.percent < low->percent) low = &b;
  }
  return low;
}
}  // namespace

std::optional<std::string> lowest_tooltip(const std::vector<Battery>& readings) {
  const Battery* low = lowest(readings);
  if (low == nullptr) return std::nullopt;
  return low->name + " " + std::to_string(low->percent) + "%";
}

// "T12:30:00Z" gives "12:30:00"; a text without a T comes back unchanged.
std::string extract_time(std::string_view text) {
  auto t = text.find('T');
  if (t == std::string_view::npos) return std::string(text);
  auto rest = text.substr(t + 1);
  while (rest.ends_with('Z')) rest.remove_suffix(1);
  return std::string(rest);
}

// Returns the milliseconds left until the nearest alert time, not the time itself: an alert at
// 5000 seen at 4200 gives 800. Times already reached are skipped, so a result is never 0.
std::optional<std::uint64_t> next_alert_change(const Cards& cards, std::uint64_t now_ms) {
  std::optional<std::uint64_t> next;
  for (const auto& [key, e] : cards) {
    if (e.turned_off || e.last_status == ActorStatus::Connected || !e.ever_connected || !e.alert_at) continue;
    if (*e.alert_at <= now_ms) continue;
    std::uint64_t left = *e.alert_at - now_ms;
    if (!next || left < *next) next = left;
  }
  return next;
}

// Clears all progress of a request but leaves errors alone, which is why reply and time_out can
// record an error right after it.
void Reconnects::forget(const std::string& key) {
  pending.erase(key);
  since.erase(key);
  seen.erase(key);
}

void Reconnects::requested(const std::string& key) { pending.insert(key); }

// The reply and the start can overtake each other. Whichever comes first leaves a mark, since for
// the reply and seen for the start, and the second finds it and ends the request. A reply that
// nothing was started ends it at once.
void Reconnects::reply(const std::string& key, const ReconnectOutcome& outcome, std::uint64_t now_ms) {
  if (!outcome.accepted) {
    skelder::log::get(kNetLog)->warn("reconnect {}: {}", key, outcome.error);
    forget(key);
    errors[key] = outcome.error;
    return;
  }
  if (!outcome.started) {
    forget(key);
    return;
  }
  if (seen.contains(key)) {
    forget(key);
  } else {
    since[key] = now_ms;
  }
}

void Reconnects::started(const std::string& key) {
  // A start nobody asked for here must leave no mark, or a later request would seem finished as
  // soon as its reply came.
  if (!pending.contains(key)) return;
  if (since.contains(key)) {
    forget(key);
  } else {
    seen.insert(key);
  }
}

void Reconnects::time_out(const Cards& cards, std::uint64_t now_ms) {
  // Keys are gathered first because forget erases from since, which would invalidate the iterator
  // of the loop over it.
  std::vector<std::string> expired;
  for (const auto& [key, at] : since) {
    // A clock reading earlier than the stored time counts as age 0 instead of wrapping to a huge
    // unsigned value.
    std::uint64_t age = now_ms > at ? now_ms - at : 0;
    if (age >= kReconnectTimeoutMs) expired.push_back(key);
  }
  for (const auto& key : expired) {
    forget(key);
    auto it = cards.find(key);
    // An error the card reports itself says more than the general text, so it isn't covered up.
    bool own_error = it != cards.end() && it->second.row.error().has_value();
    if (!own_error) errors[key] = "the reconnect has not finished";
  }
}

}  // namespace brivane::ui
