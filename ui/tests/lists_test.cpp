/*
 * Checks the data behind the lists and menus: the order of device cards, the presets in the add
 * and welcome menus, the export and unit entries, the log filter's groups and a few title and
 * layout helpers. The card tests build up from splitting an id and finding its group to ordering a
 * full list. The preset tests compare presets through pointers, while the filter tests edit a map
 * of kinds in place.
 */
#include "brivane/ui/lists.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "brivane/config/root.hpp"
#include "brivane/ui/helpers.hpp"
#include "skelder/message.hpp"

namespace brivane::ui {
namespace {

// The views are read through the pointers into the presets, not into the list, so a temporary list
// may be passed as long as the presets live on.
std::vector<std::string_view> labels(const std::vector<const AddPreset*>& list) {
  std::vector<std::string_view> out;
  for (const auto* p : list) out.push_back(p->label);
  return out;
}

using Labels = std::vector<std::string_view>;

TEST(CardOrder, GroupsAndKeys) {
  const std::pair<std::string_view, CardGroup> groups[] = {
      {"webserver", CardGroup::General},      {"mock_monitor", CardGroup::LaunchMonitors},
      {"openconnect_server", CardGroup::LaunchMonitors}, {"camera", CardGroup::Cameras},
      {"pureplay", CardGroup::Software},      {"Mevo", CardGroup::Software},
      {"whatever", CardGroup::Software}};
  // Matching is by exact case: "Mevo" is not the mevo kind and lands in Software, like the unknown
  // "whatever".
  for (const auto& [kind, group] : groups) EXPECT_EQ(group_of(kind), group) << kind;

  // The split is at the first dot; later dots stay in the id, and without a dot the id is empty.
  EXPECT_EQ(split_actor_id("mevo.0.x"), (std::pair<std::string_view, std::string_view>{"mevo", "0.x"}));
  EXPECT_EQ(split_actor_id("plain"), (std::pair<std::string_view, std::string_view>{"plain", ""}));

  // Numeric ids first, by value; "+7" is 7; 20 digits that fit 64 bits count.
  const std::string_view ids[] = {"b", "10", "", "+", "-1", "2", "+7", "18446744073709551615",
                                  "18446744073709551616", "a1", "02"};
  std::vector<std::string_view> sorted(std::begin(ids), std::end(ids));
  // "2" and "02" have the same value, and a stable sort alone would keep "2" first as in the
  // input; "02" wins because the key goes on to compare the text. 18446744073709551616 is 2^64,
  // one too large for 64 bits, so it sorts as text between "-1" and "a1".
  std::ranges::stable_sort(sorted, {}, [](std::string_view id) { return order_key("mevo", id); });
  EXPECT_EQ(sorted, (std::vector<std::string_view>{"02", "2", "+7", "10", "18446744073709551615", "", "+", "-1",
                                                   "18446744073709551616", "a1", "b"}));
  // Kind outweighs id, so webserver 9 precedes mevo 0. random_club comes before aaa against the
  // alphabet, while the unknown kinds aaa and zzz follow it.
  EXPECT_LT(order_key("webserver", "9"), order_key("mevo", "0"));
  EXPECT_LT(order_key("random_club", "0"), order_key("aaa", "0"));
  EXPECT_LT(order_key("aaa", "0"), order_key("zzz", "0"));
}

TEST(CardOrder, EntriesThenRowsWithoutEntriesThenGrouped) {
  const std::vector<OrderedCard> entries{
      {"openconnect_client.0", "GSPro"}, {"mevo.10", "Mevo B"}, {"camera.0", "Cam"},
      {"mevo.2", "Mevo A"}, {"mevo.10", "again"}};
  Cards cards;
  for (const char* key : {"zeta.1", "alpha.1", "mevo.2", "webserver.0", "mevo.x"}) cards[key] = CardEntry{};
  // mevo.10 is in the entries twice but appears once, under its first name. Entries such as
  // camera.0 are listed without a row, and rows such as mevo.x without an entry get an empty name.
  // Ids compare as numbers, so mevo.2 comes before mevo.10.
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

TEST(Presets, AddMenus) {
  EXPECT_EQ(labels(offered(1, true)), (Labels{"Mevo", "R10", "Square Golf Omni", "ExPutt", "Trackball",
                                              "Open Connect Server"}));
  EXPECT_EQ(labels(offered(1, false)), (Labels{"Mevo", "R10", "Square Golf Omni", "ExPutt", "Open Connect Server"}));
  EXPECT_EQ(labels(offered(2, false)), (Labels{"Camera"}));
  EXPECT_EQ(labels(offered(3, false)), (Labels{"GSPro (Open Connect)", "Pureplay (Open Connect)",
                                               "Muni Golf (Open Connect)", "Pureplay Accessory"}));
  EXPECT_TRUE(offered(0, true).empty());
  EXPECT_TRUE(offered(4, true).empty());

  // The reference outlives the temporary vector because it is bound to the preset pointed at, not
  // to a vector element.
  const AddPreset& mevo = *offered(1, true)[0];
  EXPECT_EQ(mevo.kind, "mevo");
  EXPECT_EQ(mevo.name, "Mevo WiFi");
  EXPECT_EQ(mevo.connection(), "192.168.2.1:5100");
  EXPECT_EQ(mevo.title(), "FlightScope Mevo / Mevo+ / Xi");
  EXPECT_EQ(offered(1, true)[1]->title(), "R10");
  // The add menus account for the whole list: 6 launch monitors, 1 camera and 4 software presets
  // make 11, so with the flag on no preset is left out or offered twice.
  EXPECT_EQ(presets().size(), 11u);
}

TEST(Presets, WelcomeOptions) {
  // Unlike the add menu, the welcome step puts Pureplay Accessory with the launch monitors, and it
  // is then absent from the software step.
  EXPECT_EQ(labels(welcome_options(1, true)), (Labels{"Mevo", "R10", "Square Golf Omni", "ExPutt", "Trackball",
                                                      "Open Connect Server", "Pureplay Accessory"}));
  EXPECT_EQ(labels(welcome_options(1, false)), (Labels{"Mevo", "R10", "Square Golf Omni", "ExPutt",
                                                       "Open Connect Server", "Pureplay Accessory"}));
  EXPECT_EQ(labels(welcome_options(3, true)), (Labels{"GSPro (Open Connect)", "Pureplay (Open Connect)",
                                                      "Muni Golf (Open Connect)"}));
  EXPECT_TRUE(welcome_options(2, true).empty());
}

TEST(Presets, SameConnection) {
  auto software = offered(3, true);
  const AddPreset &gspro = *software[0], &pureplay = *software[1], &muni = *software[2];
  EXPECT_TRUE(gspro.same_connection(pureplay));
  EXPECT_TRUE(pureplay.same_connection(gspro));
  EXPECT_FALSE(gspro.same_connection(gspro));
  EXPECT_FALSE(gspro.same_connection(muni));
  // Two presets without an address never share one.
  auto monitors = offered(1, true);
  AddPreset r10_again = *monitors[1];
  // A preset does not share with itself, so the copy gets a new label; otherwise the result could
  // be false for that reason instead of the absent address.
  r10_again.label = "R10 again";
  EXPECT_FALSE(monitors[1]->same_connection(r10_again));
  // Same address, other kind.
  AddPreset server = *monitors[5];
  server.address = gspro.address;
  EXPECT_FALSE(server.same_connection(gspro));
}

TEST(Menus, ExportAndUnits) {
  auto exports = export_entries();
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[0].label, "JSONL");
  EXPECT_EQ(exports[0].format, "jsonl");
  EXPECT_EQ(exports[1].label, "CSV");
  EXPECT_EQ(exports[1].hover, "Decoded shots, one row each. No raw frames.");

  std::vector<std::string> units;
  for (const auto& u : distance_units()) units.push_back(std::string(u.label) + "=" + std::string(u.word));
  EXPECT_EQ(units, (std::vector<std::string>{"in=inches", "ft=feet", "yd=yards", "m=meters", "cm=centimeters"}));
  std::string current = "feet";
  bool changed = false;
  // The long word is stored, not the label shown: "cm" becomes "centimeters".
  pick_unit(current, changed, distance_units()[4]);
  EXPECT_EQ(current, "centimeters");
  EXPECT_TRUE(changed);
}

const LogGroup& group_named(std::string_view name) {
  for (const auto& g : log_groups()) {
    if (g.name == name) return g;
  }
  throw std::runtime_error("no group");
}

TEST(LogFilter, GroupsCoverTheThirtyOneKinds) {
  std::set<std::string_view> kinds;
  std::size_t total = 0;
  std::vector<std::string_view> names;
  for (const auto& g : log_groups()) {
    names.push_back(g.name);
    total += g.kinds.size();
    kinds.insert(g.kinds.begin(), g.kinds.end());
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"Launch Monitor", "Game", "Camera", "System", "Alert"}));
  EXPECT_EQ(total, 31u);
  // The sum counts a kind once per group and the set counts it once overall; both being 31 means
  // that no kind is in two groups.
  EXPECT_EQ(kinds.size(), 31u);
}

TEST(LogFilter, TicksAndToggles) {
  const LogGroup& camera = group_named("Camera");
  LogFilter filter{{"shot_video", false}, {"shot_video_removed", false}, {"shot_pose", false}, {"shot_swing", false}};
  EXPECT_FALSE(group_ticked(filter, camera));
  set_group(filter, camera, true);
  EXPECT_TRUE(group_ticked(filter, camera));
  EXPECT_EQ(std::ranges::count_if(filter, [](const auto& kv) { return kv.second; }), 4);

  // A kind the filter lacks counts as shown, gets no row and stays missing.
  const LogGroup& system = group_named("System");
  LogFilter partial{{"card_status", true}, {"bus.reply", true}};
  EXPECT_TRUE(group_ticked(partial, system));
  EXPECT_EQ(group_rows(partial, system), (std::vector<std::string_view>{"card_status", "bus.reply"}));
  set_group(partial, system, false);
  EXPECT_EQ(partial, (LogFilter{{"card_status", false}, {"bus.reply", false}}));
  // One kind switched off is enough to untick the group, even with the other one on.
  partial["card_status"] = true;
  EXPECT_FALSE(group_ticked(partial, system));
}

TEST(Menus, HeadersAndErrorIndent) {
  EXPECT_EQ(removal_title("Mevo WiFi"), "Remove \"Mevo WiFi\"?");
  EXPECT_EQ(replay_title(12), "Replay \u00b7 Shot #12");

  // The figures fit a width plus the gap of 8: 96 + 8 = 104 and 140 + 8 = 148. From the third call
  // on they fit 0.45 of the given width, but at least 140: 200 gives 90, raised to 140, and 401
  // gives 180.45 + 8 = 188.45. In the last call 180 + 7.01 = 187.01 becomes 187, again in steps of
  // 1/32.
  EXPECT_FLOAT_EQ(field_error_indent(true, true, 1000, 8), 104);
  EXPECT_FLOAT_EQ(field_error_indent(false, false, 1000, 8), 148);
  EXPECT_FLOAT_EQ(field_error_indent(false, true, 200, 8), 148);
  EXPECT_FLOAT_EQ(field_error_indent(false, true, 401, 8), 188.4375f);  // 188.45 to 1/32
  EXPECT_FLOAT_EQ(field_error_indent(false, true, 400, 7.01f), 187);
}

}  // namespace
}  // namespace brivane::ui
