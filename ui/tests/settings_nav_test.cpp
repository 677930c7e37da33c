/*
 * Checks the plain data behind the settings navigation and the device cards. Item keys are sorted
 * into five sections, the remembered selection is resolved against those sections, and labels,
 * dots, badges and guide pages are derived from a card's key, form entry and status row. Programs
 * on the bus take another route: their announcements are stored in States, from which conflicts
 * and remote_cards build texts and RemoteCard values, and remote cards then appear in the same
 * sections and labels.
 */
#include "brivane/ui/settings/nav.hpp"

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/settings/cards.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/sections.hpp"
#include "skelder/message.hpp"

namespace brivane::ui {
namespace {

using Kind = SettingsItem::Kind;
namespace kinds = skelder::kinds;

std::vector<std::string> keys(const NavSection& s) {
  std::vector<std::string> out;
  for (const auto& item : s.items) out.push_back(item.key());
  return out;
}

RemoteCard remote(std::string id, CardGroup group, std::string name = "Sim") {
  RemoteCard r;
  r.id = std::move(id);
  r.group = group;
  r.status.row.name = std::move(name);
  return r;
}

TEST(SettingsNav, KeysAndSectionsOfItems) {
  EXPECT_EQ(SettingsItem::golfer_item(2).key(), "golfer.2");
  EXPECT_EQ(SettingsItem::card_item("mevo.0").key(), "mevo.0");
  // Keys must survive the trip through from_key unchanged. Fixed pages, golfers, devices and
  // remote cards share one key space and are told apart by the text alone.
  for (const std::string key : {"global", "simulation", "replay", "body_tracking", "golfer.3", "mevo.0", "remote:x"}) {
    EXPECT_EQ(SettingsItem::from_key(key).key(), key);
  }
  EXPECT_EQ(SettingsItem::from_key("golfer.3"), SettingsItem::golfer_item(3));
  EXPECT_NE(SettingsItem::card_item("mevo.0"), SettingsItem::card_item("mevo.1"));

  const std::pair<std::string_view, SettingsSection> cases[] = {
      {"webserver.0", SettingsSection::General},          {"openconnect_server.0", SettingsSection::LaunchMonitors},
      {"mock_monitor.1", SettingsSection::LaunchMonitors}, {"trackball.0", SettingsSection::LaunchMonitors},
      {"camera.3", SettingsSection::Cameras},              {"camera", SettingsSection::Cameras},
      {"openconnect_client.0", SettingsSection::Software}, {"pureplay_accessory.0", SettingsSection::Software},
      {"random_club.0", SettingsSection::Software},        {"foo.1", SettingsSection::Software},
  };
  // The kind is the text before the dot, or the whole key if there is no dot, as with camera. An
  // unknown kind such as foo lands in Software instead of being dropped.
  for (const auto& [key, section] : cases) EXPECT_EQ(of_actor(key), section) << key;
}

TEST(SettingsNav, SectionsListTheFixedPagesOnlyOnceLoaded) {
  const std::vector<OrderedCard> order{{"webserver.0", ""}, {"mevo.2", ""}, {"camera.0", ""}, {"pureplay.0", ""}};
  const std::vector<RemoteCard> remotes{remote("gspro", CardGroup::Software), remote("hub2", CardGroup::LaunchMonitors)};

  // Two golfers are passed in, yet until loading is done neither they nor the fixed pages are
  // listed. The five sections exist from the start, and remote cards follow the local ones of
  // their group.
  const SettingsSections before = settings_sections(false, 2, order, remotes);
  ASSERT_EQ(before.size(), 5u);
  EXPECT_EQ(keys(before[0]), (std::vector<std::string>{"webserver.0"}));
  EXPECT_EQ(keys(before[1]), (std::vector<std::string>{"mevo.2", "remote:hub2"}));
  EXPECT_EQ(keys(before[2]), (std::vector<std::string>{"pureplay.0", "remote:gspro"}));
  EXPECT_EQ(keys(before[3]), (std::vector<std::string>{"camera.0"}));
  EXPECT_TRUE(before[4].items.empty());

  const SettingsSections after = settings_sections(true, 2, order, remotes);
  // General places its card between two fixed pages, with global first and simulation last.
  // Cameras puts its fixed pages after the cards.
  EXPECT_EQ(keys(after[0]), (std::vector<std::string>{"global", "webserver.0", "simulation"}));
  EXPECT_EQ(keys(after[3]), (std::vector<std::string>{"camera.0", "replay", "body_tracking"}));
  EXPECT_EQ(keys(after[4]), (std::vector<std::string>{"golfer.0", "golfer.1"}));
  EXPECT_EQ(after[4].section, SettingsSection::Golfers);
}

TEST(SettingsNav, SelectionFallsBackAndComesBack) {
  const std::vector<OrderedCard> order{{"mevo.0", ""}, {"r10.1", ""}};
  const SettingsSections sections = settings_sections(true, 0, order, {});
  const auto r10 = SettingsItem::card_item("r10.1");
  // r10.1 is second in its section, so getting it back shows that the remembered item wins over
  // the first entry while it is still listed.
  EXPECT_EQ(selected_item(sections, SettingsSection::LaunchMonitors, r10, false, 0), r10);
  // A removed card falls back to the section's first entry.
  EXPECT_EQ(selected_item(sections, SettingsSection::LaunchMonitors, SettingsItem::card_item("r10.9"), false, 0),
            SettingsItem::card_item("mevo.0"));
  EXPECT_EQ(selected_item(sections, SettingsSection::LaunchMonitors, std::nullopt, false, 0),
            SettingsItem::card_item("mevo.0"));
  // An entry of another section does not count.
  EXPECT_EQ(selected_item(sections, SettingsSection::General, r10, false, 0), SettingsItem::of(Kind::Global));
  EXPECT_FALSE(selected_item(sections, SettingsSection::Software, std::nullopt, false, 0));
  // The golfers page stays open after its last golfer was removed.
  EXPECT_FALSE(selected_item(sections, SettingsSection::Golfers, std::nullopt, false, 0));
  // With the flag set the page gets an item although there are no golfers, so this item does not
  // promise that golfer 0 exists.
  EXPECT_EQ(selected_item(sections, SettingsSection::Golfers, std::nullopt, true, 0), SettingsItem::golfer_item(0));
}

TEST(SettingsNav, LabelsAndDots) {
  Cards cards;
  cards["mevo.0"].row.name = "";
  cards["r10.1"].row.name = "";
  cards["square.0"].row.name = "Omni";
  auto mevo = settings::new_actor_entry("mevo", "0", "My Mevo");
  ASSERT_TRUE(mevo);
  const std::vector<settings::ActorFormEntry> entries{*mevo};
  const std::vector<RemoteCard> remotes{remote("gspro", CardGroup::Software, "GSPro")};
  // Device labels fall through three sources: the row's name, the form entry's name, then the key.
  // The mevo row is blank and takes My Mevo from its entry, r10.1 has no entry and shows its key,
  // and square.0 has a row name. A blank golfer name becomes Golfer and its index plus one.
  auto label = [&](const SettingsItem& item) { return item_label(item, cards, remotes, entries, {"  ", "Ann"}); };
  EXPECT_EQ(label(SettingsItem::card_item("mevo.0")), "My Mevo");
  EXPECT_EQ(label(SettingsItem::card_item("r10.1")), "r10.1");
  EXPECT_EQ(label(SettingsItem::card_item("square.0")), "Omni");
  EXPECT_EQ(label(SettingsItem::card_item("remote:gspro")), "GSPro");
  EXPECT_EQ(label(SettingsItem::golfer_item(0)), "Golfer 1");
  EXPECT_EQ(label(SettingsItem::golfer_item(1)), "Ann");
  EXPECT_EQ(label(SettingsItem::of(Kind::BodyTracking)), "Body tracking");

  // A card that lost its connection is red until its alert deadline, then amber.
  CardEntry lost;
  lost.last_status = ActorStatus::Reconnecting;
  lost.ever_connected = true;
  lost.alert_at = 600'000;
  EXPECT_EQ(dot_colour(&lost, false, 300'000), kLostColour);
  EXPECT_EQ(dot_colour(&lost, false, 660'000), kConnectingColour);
  EXPECT_EQ(badge_text(lost), "RECONNECTING");
  // The second argument overrides the status: with it set, the same lost card shows the off colour
  // although its deadline is still ahead. A null entry has a colour of its own.
  EXPECT_EQ(dot_colour(&lost, true, 300'000), kOffColour);
  EXPECT_EQ(dot_colour(nullptr, false, 0), kNoRowColour);
  CardEntry fresh;
  fresh.last_status = ActorStatus::Starting;
  EXPECT_EQ(status_colour(&fresh, 0), kConnectingColour);
  EXPECT_EQ(badge_text(fresh), "CONNECTING");
  fresh.last_status = ActorStatus::Connected;
  EXPECT_EQ(status_colour(&fresh, 0), kConnectedColour);
  // In the badge, turned_off outranks the last status, which is still Connected here.
  fresh.turned_off = true;
  EXPECT_EQ(badge_text(fresh), "DISABLED");
}

// --- Remote cards and conflicts ----------------------------------------------------

void announce(States& states, const std::string& from, kinds::BusActor actor) {
  // The key comes from the message itself and has to exist, since it is dereferenced below. A
  // later message with the same key replaces the stored one.
  skelder::message::SkpMessage m = skelder::message::SkpMessage::make(from, skelder::message::SkpBody(std::move(actor)));
  states.insert_or_assign(*m.state_key(), std::move(m));
}

TEST(RemoteCards, ConflictsNameTheSharedRolesAndNamespaces) {
  States states;
  announce(states, "sim.a", kinds::BusActor::make("GSPro", 2).with_role("game").with_namespace("gspro"));
  announce(states, "sim.b", kinds::BusActor::make("Other", 2).with_role("game").with_namespace("gspro"));
  announce(states, "hub.c", kinds::BusActor::make("Hub C", 2).with_role("launch_monitor").with_role("practice"));
  announce(states, "hub.d", kinds::BusActor::make("Hub D", 2).with_role("launch_monitor").with_role("practice").with_role("game"));
  // An actor is compared with the others in order of actor id, and each clash adds one sentence.
  // For sim.a that is hub.d first, sharing the game role, then sim.b, sharing the role and the
  // gspro namespace. hub.c and hub.d share launch_monitor as well, but only practice is named.
  const Conflicts c = conflicts(states);
  EXPECT_EQ(c.at("sim.a"),
            "Another program also runs a game: Hub D; "
            "Another program also runs a game and issues \"gspro\" golfer ids: Other");
  EXPECT_EQ(c.at("hub.c"), "Another program also runs practice blocks: Hub D");
  EXPECT_EQ(c.at("hub.d"),
            "Another program also runs practice blocks: Hub C; Another program also runs a game: GSPro; "
            "Another program also runs a game: Other");
  // Sharing only a role without a phrase is no conflict.
  States lm;
  announce(lm, "a", kinds::BusActor::make("A", 2).with_role("launch_monitor"));
  announce(lm, "b", kinds::BusActor::make("B", 2).with_role("launch_monitor"));
  EXPECT_TRUE(conflicts(lm).empty());
}

TEST(RemoteCards, OwnActorsAreLeftOutAndRowsCarryReadinessAndDevice) {
  States states;
  auto with_device = kinds::BusActor::make("Radar", 2).with_role("launch_monitor");
  with_device.blockers = {"not_armed", "no_ball"};
  with_device.device = kinds::DeviceInfo{std::nullopt, std::string("Mevo+"), std::nullopt, std::nullopt, std::nullopt};
  announce(states, "far.1", with_device);
  announce(states, "brivane.hub", kinds::BusActor::make("brivane", 2).with_role("session"));
  announce(states, "brivane.mevo", kinds::BusActor::make("Mevo", 2).with_role("launch_monitor"));
  announce(states, "gspro", kinds::BusActor::make("GSPro", 2).with_role("game"));
  // Local actors are recognised in two ways: the hub by the id passed in, its devices by this map
  // from actor id to card key. That leaves far.1 and gspro.
  const NameMap own{{"brivane.mevo", "mevo.0"}};
  const std::vector<RemoteCard> cards = remote_cards(states, "brivane.hub", own, {{"gspro", "clash"}});
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].key(), "remote:far.1");
  EXPECT_EQ(cards[0].group, CardGroup::LaunchMonitors);
  // Blockers are joined into the ready text, while an actor without blockers reads true. The
  // device text holds just the one device field that is set.
  EXPECT_EQ(cards[0].status.row.telemetry.at("ready"), "not_armed, no_ball");
  EXPECT_EQ(cards[0].status.row.telemetry.at("device_info"), "Mevo+");
  EXPECT_EQ(cards[0].status.row.status, ActorStatus::Connected);
  EXPECT_EQ(cards[1].key(), "remote:gspro");
  EXPECT_EQ(cards[1].group, CardGroup::Software);
  EXPECT_EQ(cards[1].status.row.telemetry.at("ready"), "true");
  EXPECT_EQ(cards[1].status.row.error(), "clash");
  // A conflict appears as the row's error and leaves the status alone, so the colour is still the
  // connected one.
  EXPECT_EQ(status_colour(&cards[1].status, 0), kConnectedColour);
}

TEST(RemoteCards, RoutingChoicesLeaveOutCamerasAccessoriesAndRemoteGames) {
  config::BrivaneConfig doc = config::BrivaneConfig::default_document();
  std::vector<settings::ActorFormEntry> entries;
  for (const auto* kind : {"mevo", "camera", "pureplay_accessory", "openconnect_client"}) {
    auto entry = *settings::new_actor_entry(kind, "0", std::string("My ") + kind);
    // Storing the entry creates its section under id 0 in the document, which the at() calls below
    // rely on.
    settings::apply_actor_to_config(doc, entry);
    entries.push_back(entry);
  }
  // Only cards with an actor id are offered.
  EXPECT_TRUE(routing_monitors(entries, &doc).empty());
  doc.mevo.at("0").actor_id = "brivane.mevo.0";
  doc.pureplay_accessory.at("0").actor_id = "brivane.pp.0";
  // The entries are the same as for the empty result above, so the ids come from the document at
  // the time of the call. The accessory has an id as well and is still not offered.
  EXPECT_EQ(routing_monitors(entries, &doc), (MonitorNames{{"brivane.mevo.0", "My mevo"}}));
  EXPECT_TRUE(routing_monitors(entries, nullptr).empty());

  States states;
  announce(states, "hub.b", kinds::BusActor::make("Hub B", 2).with_role("launch_monitor"));
  announce(states, "sim.c", kinds::BusActor::make("Sim C", 2).with_role("launch_monitor").with_role("game"));
  announce(states, "app.d", kinds::BusActor::make("App D", 2));
  const auto remotes = remote_cards(states, "", {}, {});
  // hub.b alone qualifies: sim.c is a launch monitor but also a game, and app.d has announced no
  // role.
  EXPECT_EQ(remote_monitors(remotes, states), (MonitorNames{{"hub.b", "Hub B"}}));
}

// --- Device card texts --------------------------------------------------------------

TEST(DeviceCardTexts, TitlesLabelsAndFlags) {
  auto mevo = *settings::new_actor_entry("mevo", "0", "mevo");
  CardEntry row;
  row.row.name = "Range Mevo";
  // New entries are edited: their own name first.
  EXPECT_EQ(card_title(&mevo, &row, "mevo.0"), "mevo");
  // Title and type label are compared without regard to case or outer blanks.
  EXPECT_FALSE(shown_type_label(&mevo, "  MEVO "));  // the label would repeat the title
  mevo.set_edited(false);
  // Once the entry is no longer edited the row's name comes first, then the entry's name if the
  // row is blank, then the key if there is no entry either.
  EXPECT_EQ(card_title(&mevo, &row, "mevo.0"), "Range Mevo");
  EXPECT_EQ(shown_type_label(&mevo, "Range Mevo"), "Mevo");
  EXPECT_EQ(card_title(nullptr, nullptr, "remote:x"), "remote:x");
  row.row.name.clear();
  EXPECT_EQ(card_title(&mevo, &row, "mevo.0"), "mevo");
  EXPECT_EQ(card_title(nullptr, &row, "mevo.0"), "mevo.0");
  EXPECT_FALSE(shown_type_label(nullptr, "x"));

  EXPECT_EQ(type_tooltip(mevo), "FlightScope Mevo / Mevo+ / Xi — connects via WiFi (TCP)");
  auto odd = settings::ActorFormEntry(settings::DeviceFormEntry::blank("1", "foo"));
  EXPECT_EQ(odd.type_label(), "foo");
  EXPECT_EQ(type_tooltip(odd), "");
  // A kind of the other form's table is missing too.
  auto web_as_device = settings::ActorFormEntry(settings::DeviceFormEntry::blank("0", "webserver"));
  EXPECT_EQ(web_as_device.type_label(), "webserver");

  struct Case {
    std::string_view key;
    bool entry, remote;
    CardFlags want;
  };
  const Case cases[] = {
      {"webserver.0", true, false, {false, false, false, false}},
      {"camera.0", true, false, {true, false, false, false}},
      {"exputt.0", true, false, {true, true, false, true}},
      {"pureplay_accessory.0", true, false, {true, true, true, false}},
      {"mevo.0", false, false, {false, true, false, false}},
      {"remote:hub", false, true, {false, false, false, false}},
  };
  // The flags depend on the kind and on whether a form entry exists. mevo.0 without an entry can
  // be reconnected but not removed, while the web server has an entry and still cannot be removed.
  // Forgetting a pairing goes with the accessory, finding the mat with exputt, and the remote card
  // gets none of the four.
  for (const auto& c : cases) {
    const CardFlags f = card_flags(c.key, c.entry, c.remote);
    EXPECT_EQ(std::tie(f.removable, f.reconnectable, f.forget_pairing, f.find_mat),
              std::tie(c.want.removable, c.want.reconnectable, c.want.forget_pairing, c.want.find_mat))
        << c.key;
  }
  EXPECT_EQ(error_row("refused", "clash"), "refused; clash");
  EXPECT_EQ(error_row(std::nullopt, "clash"), "clash");
  EXPECT_FALSE(error_row(std::nullopt, std::nullopt));
}

TEST(DeviceCardTexts, GuidePages) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"mevo.2", "devices/flightscope.md"}, {"remote:abc", "devices/remote.md"}, {"replay", "devices/cameras.md"},
      {"body_tracking", "devices/cameras.md"}, {"global", "general.md"}, {"simulation", "general.md"},
      {"golfers", "golfers.md"}, {"foo.1", std::nullopt},
  };
  // A device's page follows from its kind, so the number in mevo.2 plays no part. An unknown kind
  // has no page rather than a general one.
  for (const auto& [key, page] : cases) EXPECT_EQ(guide_page(key), page) << key;
}

TEST(RemovalTitle, QuotesTheName) { EXPECT_EQ(settings::removal_title("Mevo WiFi"), "Remove \"Mevo WiFi\"?"); }

}  // namespace
}  // namespace brivane::ui
