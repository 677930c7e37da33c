#include "brivane/ui/helpers.hpp"
#include "brivane/ui/settings/cards.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "brivane/testing/log_capture.hpp"

namespace brivane::ui {
namespace {

using records::ShotData;
using skelder::message::SkpMessage;
using skelder::message::StateKey;
using skelder::message::StateKind;

skelder::types::GolferId gid(std::string_view text) { return *skelder::types::GolferId::from_str(text); }

void add_profile(States& states, std::string actor, std::string_view id, std::string name) {
  auto profile = skelder::kinds::GolferProfile::make(gid(id), std::move(name));
  states[StateKey{StateKind::GolferProfile, actor, std::string(id)}] = SkpMessage::make(actor, profile);
}

TEST(GolferName, RulesInOrder) {
  config::BrivaneConfig saved;
  config::GolferRecord first, blank;
  first.identifiers = {"brivane.ann"};
  first.name = "Ann";
  blank.identifiers = {"brivane.bob"};
  blank.name = "   ";
  saved.golfers = {first, blank};

  States states;
  add_profile(states, "hub", "brivane.bob", "Bobby");
  add_profile(states, "hub", "game.carl", "Carl");
  add_profile(states, "hub", "game.dee", " ");
  NameMap shot_names{{"game.dee", "Dee from a shot"}, {"game.eve", "  "}};

  EXPECT_EQ(golfer_name(&saved, states, shot_names, "brivane.ann"), "Ann");
  // The settings rule wins over a non-blank profile name.
  EXPECT_EQ(golfer_name(&saved, states, shot_names, "brivane.bob"), "Golfer 2");
  EXPECT_EQ(golfer_name(nullptr, states, shot_names, "brivane.bob"), "Bobby");
  EXPECT_EQ(golfer_name(&saved, states, shot_names, "game.carl"), "Carl");
  EXPECT_EQ(golfer_name(&saved, states, shot_names, "game.dee"), "Dee from a shot");
  EXPECT_EQ(golfer_name(&saved, states, shot_names, "game.eve"), "game.eve");
  EXPECT_EQ(golfer_name(&saved, states, shot_names, "brivane.zed"), "Unknown golfer");
}

TEST(RemoteNames, OnlyOtherHubsActorsAndTheFirstNameStays) {
  NameMap remote, actor_cards{{"mevo-1", "mevo.0"}};
  ShotData own;
  own.from = "mevo-1";
  own.from_name = "Mevo";
  keep_remote_name(remote, actor_cards, own);
  EXPECT_TRUE(remote.empty());

  ShotData other = own;
  other.from = "far-1";
  other.from_name = "Far radar";
  keep_remote_name(remote, actor_cards, other);
  other.from_name = "Renamed";
  keep_remote_name(remote, actor_cards, other);
  EXPECT_EQ(remote, (NameMap{{"far-1", "Far radar"}}));

  EXPECT_FALSE(shot_golfer_name(other));
  other.golfer_name = "Gina";
  EXPECT_FALSE(shot_golfer_name(other));
  other.turn = skelder::kinds::GolferTurn{};
  other.turn->golfer = gid("game.gina");
  EXPECT_EQ(shot_golfer_name(other), (std::pair<std::string, std::string>{"game.gina", "Gina"}));
}

CardEntry entry(ActorStatus status, std::string name = "", records::StatusRows rows = {}) {
  CardEntry e = CardEntry::rebased(ActorStatusResponse::make(std::move(name), status), 0);
  e.row.telemetry = std::move(rows);
  return e;
}

TEST(Simulator, OnlyConnectedOutputCardsCount) {
  Cards cards{{"pureplay_accessory.0", entry(ActorStatus::Connected)},
              {"openconnect_client.0", entry(ActorStatus::Disconnected)}};
  EXPECT_FALSE(simulator_connected(cards));
  cards["pureplay.0"] = entry(ActorStatus::Connected);
  EXPECT_TRUE(simulator_connected(cards));
}

TEST(Battery, PercentTexts) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> want;
  } cases[] = {{"+50", 50}, {"  7 ", 7}, {"100", 100}, {"0", 0},        {"101", std::nullopt},
               {"-5", std::nullopt}, {"5%", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
               {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(battery_percent(c.text), c.want) << c.text;
}

TEST(Battery, ReadingsInCardOrderWithNameFallbacks) {
  Cards cards;
  cards["a.0"] = entry(ActorStatus::Connected, "", {{"battery_pct", "15"}});
  cards["b.0"] = entry(ActorStatus::Connected, "Bravo", {{"battery_pct", " +7"}});
  cards["c.0"] = entry(ActorStatus::Connected, "", {{"battery_pct", "80"}});
  cards["off.0"] = entry(ActorStatus::Connected, "", {{"battery_pct", "5"}});
  cards["off.0"].turned_off = true;
  cards["lost.0"] = entry(ActorStatus::Disconnected, "", {{"battery_pct", "5"}});
  cards["bad.0"] = entry(ActorStatus::Connected, "", {{"battery_pct", "101"}});
  std::vector<OrderedCard> order{{"c.0", ""},    {"b.0", "B section"}, {"a.0", "A section"}, {"off.0", ""},
                                 {"lost.0", ""}, {"bad.0", ""},        {"missing.0", ""}};
  auto got = batteries(cards, order);
  std::vector<Battery> want{{"c.0", "c.0", 80}, {"b.0", "Bravo", 7}, {"a.0", "A section", 15}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(lowest_tooltip(got), "Bravo 7%");

  auto remote_card = [](std::string id, std::string name, std::string pct, ActorStatus status) {
    RemoteCard r;
    r.id = std::move(id);
    r.status = entry(status, std::move(name), {{"battery_pct", std::move(pct)}});
    return r;
  };
  auto remote = remote_batteries({remote_card("x1", "Far", "12", ActorStatus::Connected),
                                  remote_card("x2", "Gone", "12", ActorStatus::Disconnected),
                                  remote_card("x3", "Odd", "5%", ActorStatus::Connected)});
  EXPECT_EQ(remote, (std::vector<Battery>{{"remote:x1", "Far", 12}}));
}

TEST(Battery, LowestTooltip) {
  EXPECT_FALSE(lowest_tooltip({}));
  EXPECT_EQ(lowest_tooltip({{"a", "A", 30}, {"b", "B", 30}}), "A 30%");
}

TEST(ExtractTime, Examples) {
  EXPECT_EQ(extract_time("2025-01-02T10:20:30.5Z"), "10:20:30.5");
  EXPECT_EQ(extract_time("10:20"), "10:20");
  EXPECT_EQ(extract_time("2025-01-02T"), "");
  EXPECT_EQ(extract_time("aTbTcZZ"), "bTc");
}

TEST(CardEntry, RebaseOnTheLocalClock) {
  auto row = ActorStatusResponse::make("R10", ActorStatus::Disconnected);
  row.state = ConnectionState::Reconnecting;
  row.red_for_ms = 0;
  auto e = CardEntry::rebased(row, 1000);
  EXPECT_FALSE(e.alert_at);
  EXPECT_TRUE(e.ever_connected);
  EXPECT_FALSE(e.turned_off);

  row.red_for_ms = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(CardEntry::rebased(row, 1000).alert_at, std::numeric_limits<std::uint64_t>::max());

  row.state = ConnectionState::Disabled;
  e = CardEntry::rebased(row, 1000);
  EXPECT_TRUE(e.turned_off);
  EXPECT_FALSE(e.alert_at);
  EXPECT_FALSE(e.ever_connected);

  row.state = ConnectionState::Connecting;
  EXPECT_FALSE(CardEntry::rebased(row, 0).ever_connected);
  row.status = ActorStatus::Connected;
  EXPECT_TRUE(CardEntry::rebased(row, 0).ever_connected);
}

TEST(NextAlert, SmallestDeadlineAhead) {
  Cards cards;
  auto lost = [](std::uint64_t at) {
    CardEntry e = entry(ActorStatus::Disconnected);
    e.ever_connected = true;
    e.alert_at = at;
    return e;
  };
  cards["a"] = lost(5000);
  cards["b"] = lost(3000);
  cards["never"] = lost(1500);
  cards["never"].ever_connected = false;
  cards["off"] = lost(1500);
  cards["off"].turned_off = true;
  cards["up"] = lost(1500);
  cards["up"].last_status = ActorStatus::Connected;
  EXPECT_EQ(next_alert_change(cards, 1000), 2000u);
  EXPECT_FALSE(next_alert_change(cards, 5000));
}

TEST(Reconnect, RestartBeforeOrAfterTheReply) {
  Reconnects r;
  r.requested("a");
  r.started("a");  // restart first
  r.reply("a", {true, true, ""}, 100);
  EXPECT_TRUE(r.pending.empty() && r.since.empty() && r.seen.empty());

  r.requested("b");
  r.reply("b", {true, true, ""}, 100);
  EXPECT_EQ(r.since.at("b"), 100u);
  r.started("b");
  EXPECT_TRUE(r.pending.empty() && r.since.empty());

  r.started("stranger");
  EXPECT_TRUE(r.seen.empty());

  r.requested("c");
  r.reply("c", {true, false, ""}, 100);
  EXPECT_TRUE(r.pending.empty());
  EXPECT_TRUE(r.errors.empty());
}

TEST(Reconnect, ErrorsAreLoggedAndKept) {
  brivane::testing::LogCapture log(kNetLog);
  Reconnects r;
  r.requested("r10.0");
  r.reply("r10.0", {false, false, "409 Conflict"}, 0);
  EXPECT_TRUE(log.contains("reconnect r10.0: 409 Conflict"));
  EXPECT_EQ(r.errors.at("r10.0"), "409 Conflict");
  EXPECT_TRUE(r.pending.empty());
}

TEST(Reconnect, TimeOutUnlessTheCardHasItsOwnError) {
  Cards cards;
  cards["quiet"] = entry(ActorStatus::Disconnected, "", {{"error", "none"}});
  cards["broken"] = entry(ActorStatus::Disconnected, "", {{"error", "no radio"}});
  Reconnects r;
  for (const char* k : {"quiet", "broken", "norow"}) {
    r.requested(k);
    r.reply(k, {true, true, ""}, 1000);
  }
  r.time_out(cards, 60'999);
  EXPECT_EQ(r.since.size(), 3u);
  r.time_out(cards, 500);  // a clock behind the acceptance keeps it
  EXPECT_EQ(r.since.size(), 3u);
  r.time_out(cards, 61'000);
  EXPECT_TRUE(r.pending.empty() && r.since.empty());
  EXPECT_EQ(r.errors, (std::map<std::string, std::string>{{"norow", "the reconnect has not finished"},
                                                          {"quiet", "the reconnect has not finished"}}));
}

}  // namespace
}  // namespace brivane::ui
