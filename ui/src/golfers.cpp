#include "brivane/ui/golfers.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "brivane/config/root.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/loose.hpp"

namespace brivane::ui {

bool GolferList::viewable(const std::optional<std::string>& id) const {
  if (!id) return std::ranges::any_of(past, [](const PastGolfer& p) { return !p.id; });
  return std::ranges::any_of(known, [&](const KnownGolfer& k) { return k.id == *id; }) ||
         std::ranges::any_of(past, [&](const PastGolfer& p) { return p.id == id; });
}

std::string viewed_name(const GolferList& list, const std::optional<std::string>& viewed,
                        const std::function<std::string(std::string_view)>& name_of) {
  auto it = std::ranges::find_if(list.past, [&](const PastGolfer& p) { return p.id == viewed; });
  if (it != list.past.end()) return it->name;
  if (viewed) return name_of(*viewed);
  return "No golfer";
}

std::string numbered_name(std::string name, std::string_view id, std::vector<std::string>& numbered) {
  if (name != "Unknown golfer") return name;
  auto it = std::ranges::find(numbered, id);
  std::size_t place = static_cast<std::size_t>(it - numbered.begin()) + 1;
  if (it == numbered.end()) numbered.emplace_back(id);
  return name + " " + std::to_string(place);
}

// ICU's full case mapping in the root locale: one character may upper-case
// to several ("ß" to "SS", "ŉ" to "ʼN"); the initial is the first of them.
std::optional<std::string> initial_of(std::string_view name) {
  const std::string_view t = records::trim_white(name);
  if (t.empty()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(t.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(t.size(), INT32_MAX));
  std::int32_t at = 0;
  UChar32 first = 0;
  U8_NEXT(bytes, at, length, first);
  if (first < 0) first = 0xFFFD;  // not UTF-8: stands for itself as a replacement character

  UChar source[2];
  std::int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, first);
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t upper_length = u_strToUpper(upper, 8, source, source_length, "", &status);
  UChar32 initial = first;
  if (U_SUCCESS(status) && upper_length > 0) {
    std::int32_t i = 0;
    U16_NEXT(upper, i, std::min<std::int32_t>(upper_length, 8), initial);
  }

  char out[4];
  std::int32_t out_length = 0;
  U8_APPEND_UNSAFE(out, out_length, initial);
  return std::string(out, static_cast<std::size_t>(out_length));
}

std::optional<std::string> game_name(std::string_view id) {
  auto dot = id.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto ns = id.substr(0, dot);
  if (ns == "pureplay") return "Pureplay";
  return std::string(ns);
}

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
