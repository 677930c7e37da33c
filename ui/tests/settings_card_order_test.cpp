/*
 * Checks the order in which device cards are listed. group_of puts a kind into a group, order_key
 * ranks kind and id, and device_card_order uses both configured entries and live cards to build
 * one list without duplicates.
 */
#include "brivane/ui/settings/card_order.hpp"

#include <gtest/gtest.h>

#include "brivane/ui/helpers.hpp"

namespace brivane::ui {
namespace {

TEST(CardOrder, GroupsAndKeys) {
  const std::pair<std::string_view, CardGroup> groups[] = {
      {"webserver", CardGroup::General},      {"mock_monitor", CardGroup::LaunchMonitors},
      {"openconnect_server", CardGroup::LaunchMonitors}, {"camera", CardGroup::Cameras},
      {"pureplay", CardGroup::Software},      {"Mevo", CardGroup::Software},
      {"whatever", CardGroup::Software}};
  for (const auto& [kind, group] : groups) EXPECT_EQ(group_of(kind), group) << kind;

  // Only the first dot separates kind from id, so an id may contain dots itself.
  EXPECT_EQ(split_actor_id("mevo.0.x"), (std::pair<std::string_view, std::string_view>{"mevo", "0.x"}));
  EXPECT_EQ(split_actor_id("plain"), (std::pair<std::string_view, std::string_view>{"plain", ""}));

  // Numeric ids first, by value; "+7" is 7; 20 digits that fit 64 bits count.
  const std::string_view ids[] = {"b", "10", "", "+", "-1", "2", "+7", "18446744073709551615",
                                  "18446744073709551616", "a1", "02"};
  std::vector<std::string_view> sorted(std::begin(ids), std::end(ids));
  // "02" and "2" have equal values, and "02" comes first although the input has it later, so the
  // key breaks the tie by text. 18446744073709551616 is one past the 64-bit maximum and sorts
  // among the texts.
  std::ranges::stable_sort(sorted, {}, [](std::string_view id) { return order_key("mevo", id); });
  EXPECT_EQ(sorted, (std::vector<std::string_view>{"02", "2", "+7", "10", "18446744073709551615", "", "+", "-1",
                                                   "18446744073709551616", "a1", "b"}));
  // The kind outranks the id, so webserver 9 precedes mevo 0. random_club goes before "aaa"
  // against the alphabet, while the unknown kinds follow it.
  EXPECT_LT(order_key("webserver", "9"), order_key("mevo", "0"));
  EXPECT_LT(order_key("random_club", "0"), order_key("aaa", "0"));
  EXPECT_LT(order_key("aaa", "0"), order_key("zzz", "0"));
}

// The first entry for a key wins, so mevo.10 keeps "Mevo B" and "again" is lost. A card without an
// entry gets an empty name but still sorts with its kind: mevo.x follows the numeric ids.
TEST(CardOrder, EntriesThenRowsWithoutEntriesThenGrouped) {
  const std::vector<OrderedCard> entries{
      {"openconnect_client.0", "GSPro"}, {"mevo.10", "Mevo B"}, {"camera.0", "Cam"},
      {"mevo.2", "Mevo A"}, {"mevo.10", "again"}};
  Cards cards;
  for (const char* key : {"zeta.1", "alpha.1", "mevo.2", "webserver.0", "mevo.x"}) cards[key] = CardEntry{};
  auto order = device_card_order(entries, cards);
  std::vector<std::string> keys, names;
  for (const auto& c : order) {
    keys.push_back(c.key);
    names.push_back(c.section_name);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"webserver.0", "mevo.2", "mevo.10", "mevo.x", "camera.0",
                                            "openconnect_client.0", "alpha.1", "zeta.1"}));
  EXPECT_EQ(names, (std::vector<std::string>{"", "Mevo A", "Mevo B", "", "Cam", "GSPro", "", ""}));
}

}  // namespace
}  // namespace brivane::ui
