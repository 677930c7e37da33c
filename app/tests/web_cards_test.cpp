/*
 * Tests the table of card rows as statuses arrive, as cards are turned off and on, and as they are
 * renamed. Times are passed in as milliseconds, so the ten minutes of an alert need no waiting.
 * actor_statuses() builds what is served from the table, the separate names and the time of the
 * read, and leaves the rows as they are.
 */
#include "brivane/app/actors/web/cards.hpp"

#include <gtest/gtest.h>

namespace {

using brivane::actors::web::actor_statuses;
using brivane::actors::web::CardNames;
using brivane::actors::web::CardTable;
using brivane::actors::web::follow_disabled;
using brivane::actors::web::new_actor;
using brivane::records::ActorStatus;
using brivane::records::ConnectionState;

TEST(WebCards, ALostConnectionStaysAnAlertForTenMinutesAsServed) {
  CardTable table{{"mevo.0", new_actor("Mevo")}};
  const CardNames names{{"mevo.0", "Mevo"}};
  // A reference into the table, so each observe() below changes the row that is served.
  auto& row = table.at("mevo.0");
  EXPECT_EQ(row.state, ConnectionState::Connecting);

  row.observe(ActorStatus::Connected, 0);
  // The loss at 1000 sets the end of the alert at 601000. A read at 61000 has 540000 left, and
  // reads from 601000 on get 0.
  row.observe(ActorStatus::Disconnected, 1000);
  struct Read {
    std::uint64_t now;
    std::uint64_t red_for_ms;
  } reads[] = {{1000, 600000}, {61000, 540000}, {601000, 0}, {700000, 0}};
  for (const auto& r : reads) {
    const auto served = actor_statuses(table, names, r.now).at("mevo.0");
    EXPECT_EQ(served.state, ConnectionState::Reconnecting) << r.now;
    EXPECT_EQ(served.red_for_ms, r.red_for_ms) << r.now;
  }
  // Serving changes nothing in the table itself.
  EXPECT_EQ(table.at("mevo.0").red_for_ms, 600000u);

  // A further loss keeps the deadline; a new connection and loss restart it.
  row.observe(ActorStatus::Reconnecting, 2000);
  // The end is still 601000, which leaves 599000 at 2000; a restarted alert would give 600000.
  EXPECT_EQ(actor_statuses(table, names, 2000).at("mevo.0").red_for_ms, 599000u);
  row.observe(ActorStatus::Connected, 3000);
  row.observe(ActorStatus::Disconnected, 4000);
  EXPECT_EQ(actor_statuses(table, names, 4000).at("mevo.0").red_for_ms, 600000u);
  // Starting again begins a new history.
  row.observe(ActorStatus::Starting, 5000);
  const auto restarted = actor_statuses(table, names, 5000).at("mevo.0");
  EXPECT_EQ(restarted.state, ConnectionState::Connecting);
  EXPECT_EQ(restarted.red_for_ms, 0u);
}

TEST(WebCards, TurnedOffCardsAreMarkedOnceAndComeBackFresh) {
  CardTable table{{"mevo.0", new_actor("Mevo")}, {"r10.0", new_actor("R10")}};
  // Gives the row a status and telemetry that turning the card off has to clear.
  table.at("mevo.0").apply_status(ActorStatus::Connected, {{"device_info", "Mevo+"}}, 0);
  CardNames names{{"mevo.0", "Mevo"}, {"r10.0", "R10"}, {"camera.0", "Cam"}};

  // camera.0 has a name but no row yet, and is reported as newly off all the same.
  auto newly = follow_disabled(table, names, {"mevo.0", "camera.0"});
  // Sorted because the test does not depend on the order of the result.
  std::sort(newly.begin(), newly.end());
  EXPECT_EQ(newly, (std::vector<std::string>{"camera.0", "mevo.0"}));
  const auto& off = table.at("mevo.0");
  EXPECT_EQ(off.state, ConnectionState::Disabled);
  EXPECT_EQ(off.status, ActorStatus::Disconnected);
  EXPECT_TRUE(off.telemetry.empty());
  EXPECT_TRUE(follow_disabled(table, names, {"mevo.0", "camera.0"}).empty());

  // A disabled card stays disabled whatever it reports, until turned on.
  table.at("mevo.0").observe(ActorStatus::Disconnected, 10);
  EXPECT_EQ(table.at("mevo.0").state, ConnectionState::Disabled);
  // Leaving mevo.0 out of the set turns it on again. The result lists only cards newly turned off,
  // so it is empty.
  EXPECT_TRUE(follow_disabled(table, names, {"camera.0"}).empty());
  EXPECT_EQ(table.at("mevo.0").state, ConnectionState::Connecting);
  EXPECT_FALSE(table.contains("r10.1"));

  // A rename shows on the next read, without any event.
  names["r10.0"] = "Garage R10";
  EXPECT_EQ(actor_statuses(table, names, 0).at("r10.0").name, "Garage R10");
  // The row keeps the name it was made with; only the served copy takes the new one.
  EXPECT_EQ(table.at("r10.0").name, "R10");
}

}  // namespace
