/*
 * Works out which golfer the screen shows, under what name, and whose rows the cards list.
 * known_golfers builds the choices from the saved settings, shown_golfer picks between the viewed
 * golfer and the one whose turn it is, and card_rows turns that answer into the rows to show. The
 * functions keep no state of their own; numbered_name remembers earlier ids in a list its caller
 * passes in.
 */
#include "brivane/ui/golfers.hpp"

#include <algorithm>

#include "brivane/config/root.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/loose.hpp"
#include "skelder/utf8.hpp"

namespace brivane::ui {

// No id stands for shots without a golfer, which can be viewed only while the past list has an
// entry without an id.
bool GolferList::viewable(const std::optional<std::string>& id) const {
  if (!id) return std::ranges::any_of(past, [](const PastGolfer& p) { return !p.id; });
  return std::ranges::any_of(known, [&](const KnownGolfer& k) { return k.id == *id; }) ||
         std::ranges::any_of(past, [&](const PastGolfer& p) { return p.id == id; });
}

std::vector<KnownGolfer> known_golfers(const config::BrivaneConfig& saved, const States& states,
                                       const NameMap& golfer_names) {
  std::vector<KnownGolfer> out;
  for (const auto& g : saved.golfers) {
    auto id = config::rules::own_id(g);
    if (!id) continue;
    out.push_back(KnownGolfer{std::string(*id), golfer_name(&saved, states, golfer_names, *id), false});
  }
  return out;
}

// Comparing optionals lets a missing id match the past entry without one, so that entry's name
// wins over "No golfer". name_of is called only with a real id.
std::string viewed_name(const GolferList& list, const std::optional<std::string>& viewed,
                        const std::function<std::string(std::string_view)>& name_of) {
  auto it = std::ranges::find_if(list.past, [&](const PastGolfer& p) { return p.id == viewed; });
  if (it != list.past.end()) return it->name;
  if (viewed) return name_of(*viewed);
  return "No golfer";
}

// The text must stay equal to the one golfer_name returns for an unknown id. Ids are numbered in
// the order they are first met: two unknown golfers become 1 and 2, and the first stays 1 when
// asked again, as long as the caller passes the same list.
std::string numbered_name(std::string name, std::string_view id, std::vector<std::string>& numbered) {
  if (name != "Unknown golfer") return name;
  auto it = std::ranges::find(numbered, id);
  std::size_t place = static_cast<std::size_t>(it - numbered.begin()) + 1;
  if (it == numbered.end()) numbered.emplace_back(id);
  return name + " " + std::to_string(place);
}

// The first character of the upper case of the first character: one
// character may upper-case to several ("ß" to "SS", "ŉ" to "ʼN").
std::optional<std::string> initial_of(std::string_view name) {
  const std::string_view t = records::trim_white(name);
  if (t.empty()) return std::nullopt;
  const auto first = skelder::utf8::decode(t, 0);
  // Not UTF-8: the byte stands for itself as a replacement character.
  const std::string upper = skelder::utf8::to_upper(first ? t.substr(0, first->len) : t.substr(0, 1));
  const auto initial = skelder::utf8::decode(upper, 0);
  return upper.substr(0, initial ? initial->len : upper.size());
}

// "pureplay.1" gives "Pureplay", another prefix is returned as it stands, and an id without a dot
// gives nothing.
std::optional<std::string> game_name(std::string_view id) {
  auto dot = id.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto ns = id.substr(0, dot);
  if (ns == "pureplay") return "Pureplay";
  return std::string(ns);
}

// The viewed golfer counts only with no pick pending, at least two known golfers and turns not
// followed; otherwise the turn decides.
ShownGolfer shown_golfer(bool pick_pending, std::size_t known_golfers, bool follow_turns,
                         const std::optional<std::string>& viewed, const std::optional<std::string>& turn_golfer) {
  if (!pick_pending && known_golfers >= 2 && !follow_turns) return {viewed, true};
  return {turn_golfer, false};
}

std::optional<std::string> up_key(const config::BrivaneConfig* saved, const std::optional<std::string>& turn_golfer) {
  if (!turn_golfer) return std::nullopt;
  if (saved == nullptr) return turn_golfer;
  return config::rules::golfer_key(*saved, std::string_view(*turn_golfer));
}

GolferRows card_rows(const ShownGolfer& shown, const std::optional<std::string>& viewed,
                     const std::optional<std::string>& up_key) {
  if (shown.viewed) return {viewed, up_key};
  return {up_key, std::nullopt};
}

}  // namespace brivane::ui
