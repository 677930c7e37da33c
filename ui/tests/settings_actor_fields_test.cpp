// The checks, menus, routing and club chips of a card's settings rows, and
// the entries a card added from the add menus starts with.

#include "brivane/ui/settings/actor_fields.hpp"

#include <gtest/gtest.h>

#include "brivane/ui/settings/units.hpp"

#include "brivane/config/root.hpp"
#include "brivane/ui/settings/cards.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/settings/sections.hpp"

namespace brivane::ui::testing {
namespace {

using namespace settings;
using enum skelder::types::Club;

// Each check takes a field's raw text and returns nullopt when it passes, or the message to show
// when it does not. They are called through one function pointer type, so a check needs exactly
// this signature to get a row in the table.
TEST(SettingsActorFields, InlineChecksAndTheirMessages) {
  using Check = std::optional<std::string_view> (*)(std::string_view);
  struct Case {
    const char* what;
    Check check;
    const char* text;
    std::optional<std::string_view> error;
  };
  // Blank text is judged differently by each check: three spaces pass as a name but an empty one
  // fails, and a bind address may be empty but not a single space. The BLE and spin checks
  // tolerate spaces around a value. An output address must be a literal IP with a port, so
  // "localhost:921" fails, and IPv6 needs its brackets: "[::1]:921" passes, "::1:921" does not.
  const Case cases[] = {
      {"name", name_error, "", kNameRequired},
      {"name", name_error, "   ", std::nullopt},
      {"output", output_address_error, "", kInvalidAddress},
      {"output", output_address_error, "127.0.0.1:921", std::nullopt},
      {"output", output_address_error, " 127.0.0.1:921", kInvalidAddress},
      {"output", output_address_error, "127.0.0.1:99999", kInvalidAddress},
      {"output", output_address_error, "localhost:921", kInvalidAddress},
      {"output", output_address_error, "[::1]:921", std::nullopt},
      {"output", output_address_error, "::1:921", kInvalidAddress},
      {"bind", bind_address_error, "", std::nullopt},
      {"bind", bind_address_error, "0.0.0.0:921", std::nullopt},
      {"bind", bind_address_error, "0.0.0.0:70000", kInvalidBindAddress},
      {"bind", bind_address_error, " ", kInvalidBindAddress},
      {"accessory", accessory_address_error, "", std::nullopt},
      {"accessory", accessory_address_error, "127.0.0.1", kInvalidAddress},
      {"ble", ble_address_error, "   ", std::nullopt},
      {"ble", ble_address_error, " SquareGolf(CD01) ", std::nullopt},
      {"ble", ble_address_error, "Square", kInvalidBleAddress},
      {"spin", launch_only_spin_error, "", std::nullopt},
      {"spin", launch_only_spin_error, "0", std::nullopt},
      {"spin", launch_only_spin_error, " 1000 ", std::nullopt},
      {"spin", launch_only_spin_error, "1000.5", kLaunchOnlySpinRange},
      {"spin", launch_only_spin_error, "-1", kLaunchOnlySpinRange},
      {"spin", launch_only_spin_error, "lots", kLaunchOnlySpinRange},
      {"spin", launch_only_spin_error, "inf", kLaunchOnlySpinRange},
  };
  // EXPECT keeps the loop going after a mismatch, so one run reports each failing row. The quotes
  // in the message make blank texts visible.
  for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.error) << c.what << " '" << c.text << "'";

  // Face-impact texts: blank or a finite number of 0 or more.
  for (const char* ok : {"", " ", "0", "12.5"}) EXPECT_TRUE(is_valid_impact_mm(ok)) << ok;
  // Reading as a number is not enough here: "inf" and "nan" are refused besides the negative
  // value.
  for (const char* bad : {"-1", "inf", "nan", "mm"}) EXPECT_FALSE(is_valid_impact_mm(bad)) << bad;
}

// The ball type menu lists its items in the reverse of the stored values: stored 1 sits at item 0
// and stored 0 at item 1. ball_type_item and ball_type_of_item have to stay inverses, or picking
// the item already shown would change the setting.
TEST(SettingsActorFields, MenusMapTheirItemsToTheStoredValues) {
  EXPECT_EQ(ball_type_item(1), 0u);  // RCT first
  EXPECT_EQ(ball_type_item(0), 1u);
  EXPECT_EQ(ball_type_of_item(0), 1);
  EXPECT_EQ(ball_type_of_item(1), 0);
  EXPECT_EQ(item_of(2, kSpinSourceItems.size()), 2u);
  // A stored value past the end of the menu gives no item instead of an index that would read
  // beyond the list.
  EXPECT_EQ(item_of(3, kSpinSourceItems.size()), std::nullopt);
  // ASSERT stops the test here when the size is off, because front(), back() and [1] below are
  // undefined on an empty list.
  ASSERT_EQ(calibrated_clubs().size(), 18u);
  EXPECT_EQ(calibrated_clubs().front(), Driver);
  EXPECT_EQ(calibrated_clubs()[1], Wood3);
  EXPECT_EQ(calibrated_clubs().back(), LobWedge);
}

// A choice pairs a monitor's card key with its display name. "Any" takes item 0 and stands for the
// empty key, so the choices are shifted by one: the R10 is choices[1] but menu item 2.
TEST(SettingsActorFields, RoutingMenusShowAnyAChoiceOrAMissingMonitor) {
  const RoutingChoices choices{{"brivane.mevo.0", "Range Mevo"}, {"brivane.r10.0", "R10"}};
  EXPECT_EQ(routing_shown("", choices), "Any");
  EXPECT_EQ(routing_shown("brivane.r10.0", choices), "R10");
  EXPECT_EQ(routing_shown("brivane.gone", choices), "Missing monitor");
  EXPECT_EQ(routing_items({}), std::vector<std::string>{"Any"});
  EXPECT_EQ(routing_current("brivane.r10.0", choices), 2u);
  // A key without a matching choice selects no item, so the menu does not pass off "Any" or
  // another monitor as the saved one.
  EXPECT_EQ(routing_current("brivane.gone", choices), std::nullopt);

  SoftwareEntry e;
  // Item 1 maps back to choices[0], and its key is what gets stored, not the name. Only the field
  // of the given mode is written, which the empty full_monitor below confirms.
  pick_routing(e, RoutingMode::Chipping, 1, choices);
  EXPECT_EQ(e.chipping_monitor, "brivane.mevo.0");
  EXPECT_TRUE(e.edited);
  EXPECT_EQ(e.full_monitor, "");
  // Lowered by hand so that the check after the next pick proves that pick raised the flag, not
  // the earlier one.
  e.edited = false;
  pick_routing(e, RoutingMode::Chipping, 0, choices);  // "Any" empties it
  EXPECT_EQ(e.chipping_monitor, "");
  EXPECT_TRUE(e.edited);
  EXPECT_EQ(routing_word(RoutingMode::Putting), "putting");
  EXPECT_EQ(routing_label(RoutingMode::Full), "Full Monitor:");
}

// click_chip toggles a club in one row: a club that is not there is appended and taken out of the
// other row, and one that is there is removed. A clicked club therefore never ends up in both
// rows.
TEST(SettingsActorFields, AClubChipMovesTheClubBetweenTheRowsOrTakesItOut) {
  SoftwareEntry e;
  e.chipping_clubs = {GapWedge, Iron9};  // 9I is not offered and stays
  click_chip(e, ClubRow::Putting, GapWedge);
  EXPECT_EQ(e.chipping_clubs, std::vector{Iron9});
  EXPECT_EQ(e.putting_clubs, std::vector{GapWedge});
  EXPECT_TRUE(e.edited);
  EXPECT_TRUE(chip_selected(e, ClubRow::Putting, GapWedge));
  // The second click only removes. GapWedge does not return to the chipping row it came from.
  click_chip(e, ClubRow::Putting, GapWedge);
  EXPECT_TRUE(e.putting_clubs.empty());
  EXPECT_EQ(e.chipping_clubs, std::vector{Iron9});
  // A list keeps the order clubs were added in.
  click_chip(e, ClubRow::Chipping, LobWedge);
  click_chip(e, ClubRow::Chipping, PitchingWedge);
  // Iron9 is still at the front, untouched by the clicks. It is dropped later, when
  // apply_actor_to_config writes the lists.
  EXPECT_EQ(e.chipping_clubs, (std::vector{Iron9, LobWedge, PitchingWedge}));
  EXPECT_EQ(offered_clubs(ClubRow::Putting).size(), 1u);
  EXPECT_EQ(offered_clubs(ClubRow::Chipping).size(), 4u);
}

TEST(SettingsActorFields, NewEntriesFromTheAddMenus) {
  // The first three are real kinds that cannot be added this way, the last is unknown. They all
  // give an empty optional, so a caller has to test the result before using it.
  for (const char* kind : {"mock_monitor", "webserver", "random_club", "nothing"}) {
    EXPECT_FALSE(new_actor_entry(kind, "1", "X", "")) << kind;
  }
  for (const char* kind : {"mevo", "r10", "square", "exputt", "camera", "trackball", "openconnect_server",
                           "pureplay_accessory"}) {
    // Adds the kind to each failure message of the loop body, which would otherwise not tell which
    // kind broke.
    SCOPED_TRACE(kind);
    const auto entry = new_actor_entry(kind, "3", "My card", "");
    // The next line dereferences the entry, so a missing one must end the test. Kinds later in the
    // list are then not run.
    ASSERT_TRUE(entry && entry->device());
    const DeviceFormEntry& d = *entry->device();
    // The key joins kind and id with a dot, such as "mevo.3", the form that split_actor_id takes
    // apart again.
    EXPECT_EQ(entry->card_key(), std::string(kind) + ".3");
    EXPECT_EQ(d.name, "My card");
    EXPECT_EQ(d.address, "");
    // The form keeps numbers as text with the unit in a field of its own, and these defaults are
    // filled in for kinds such as camera too. std::tie accepts the literals because string
    // literals are lvalues.
    EXPECT_EQ(std::tie(d.tee_height, d.tee_height_unit, d.range, d.range_unit, d.surface_height,
                       d.surface_height_unit),
              std::tie("1.5", "inches", "8", "feet", "0", "inches"));
    EXPECT_EQ(d.track_pct, "80");
    EXPECT_EQ(d.launch_only_spin, "100");
    EXPECT_EQ(d.impact_lead_s, "");
    EXPECT_EQ(d.aim_offset_deg, "");
    // Only a Mevo starts with stored value 1, which is the RCT item at the top of the menu.
    EXPECT_EQ(d.ball_type, std::string_view(kind) == "mevo" ? 1 : 0);
    EXPECT_TRUE(d.discard_non_putting_zero_spin);
    EXPECT_FALSE(d.use_estimated);
    EXPECT_TRUE(d.dot_bottom_mm.empty());
    EXPECT_EQ(d.camera, CameraFields{});
    // The trackball settings are optional and present on this one kind, so code that reads them
    // has to check first.
    EXPECT_EQ(d.trackball.has_value(), std::string_view(kind) == "trackball");
    EXPECT_TRUE(d.enabled);
    // Adding a card counts as an edit before the user has touched a field.
    EXPECT_TRUE(d.edited);
  }
  const auto client = new_actor_entry("openconnect_client", "0", "Open Connect", "127.0.0.1:921");
  ASSERT_TRUE(client && client->software());
  EXPECT_EQ(client->software()->address, "127.0.0.1:921");
  // The client starts with three of the four clubs the chipping row offers, while Pureplay below
  // starts with both lists empty.
  EXPECT_EQ(client->software()->chipping_clubs, (std::vector{GapWedge, SandWedge, LobWedge}));
  EXPECT_EQ(client->software()->putting_clubs, std::vector{Putter});
  EXPECT_EQ(client->software()->full_monitor, "");
  EXPECT_TRUE(client->edited());
  const auto pureplay = new_actor_entry("pureplay", "0", "Pureplay", "127.0.0.1:9760");
  ASSERT_TRUE(pureplay && pureplay->software());
  EXPECT_TRUE(pureplay->software()->chipping_clubs.empty());
  EXPECT_TRUE(pureplay->software()->putting_clubs.empty());
}

// Entries sort by name first, which puts Alpha ahead. The three cards named "Same" then go by type
// label, and the two Mevo cards by id as text: "10" comes before "2" because '1' sorts before '2'.
// order_key differs, as it compares numeric ids by value.
TEST(SettingsActorFields, EntriesNamedAlikeAreListedByTypeLabelThenIdAsText) {
  auto doc = config::BrivaneConfig::from_toml(
      "[r10.0]\nname = \"Same\"\n[mevo.2]\nname = \"Same\"\n[mevo.10]\nname = \"Same\"\n"
      "[exputt.0]\nname = \"Alpha\"\n");
  ASSERT_TRUE(doc) << doc.error().to_string();
  SettingsForm form;
  form.load_from(*doc);
  std::vector<std::string> keys;
  for (const auto& e : form.entries) keys.push_back(e.card_key());
  EXPECT_EQ(keys, (std::vector<std::string>{"exputt.0", "mevo.10", "mevo.2", "r10.0"}));

  // A kind outside the tables is its own label, without a tooltip.
  const ActorFormEntry odd = DeviceFormEntry::blank("0", "gizmo");
  EXPECT_EQ(odd.type_label(), "gizmo");
  EXPECT_EQ(kind_tooltip(true, "gizmo"), "");
  // A software kind looked up as a device is missing too.
  EXPECT_EQ(kind_label(true, "openconnect_client"), "openconnect_client");
  // The first argument chooses the table, true for device kinds and false for software kinds. With
  // the wrong flag a known kind falls back to its raw name, as in the check above.
  EXPECT_EQ(kind_label(false, "openconnect_client"), "Open Connect Client");
}

// A unit has a short label and a full word, and pick_unit stores the word. Index 4 is "cm", so
// current becomes "centimeters"; the pinned order is what makes that index meaningful.
TEST(DistanceUnits, ListedAndPicked) {
  std::vector<std::string> units;
  for (const auto& u : distance_units()) units.push_back(std::string(u.label) + "=" + std::string(u.word));
  EXPECT_EQ(units, (std::vector<std::string>{"in=inches", "ft=feet", "yd=yards", "m=meters", "cm=centimeters"}));
  std::string current = "feet";
  bool changed = false;
  pick_unit(current, changed, distance_units()[4]);
  EXPECT_EQ(current, "centimeters");
  EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace brivane::ui::testing
