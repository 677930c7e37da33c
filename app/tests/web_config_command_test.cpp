// Waiting for the outcome of a settings command: each way the wait can end.

#include <utility>

#include <future>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "brivane/app/actors/web/routes/config_command.hpp"
#include "web_fixture.hpp"

namespace {

using namespace std::chrono_literals;
namespace routes = brivane::actors::web::routes;
using brivane::bus::BusMsg;
using brivane::testing::WebFixture;
using routes::Outcome;
using routes::WaitEnd;
using Ended = std::pair<WaitEnd, std::optional<Outcome>>;

Ended wait(routes::PendingConfig pending, std::chrono::nanoseconds limit) {
  std::promise<Ended> got;
  // The outcome comes through a callback, and the promise turns it into a return value. The
  // callback has to run once: a second set_value would throw, and with none the get() below would
  // block the test for good. It holds got by reference, so this frame must stay until then.
  std::move(pending).wait(limit, [&](WaitEnd end, std::optional<Outcome> o) { got.set_value({end, std::move(o)}); });
  return got.get_future().get();
}

// With std::nullopt the outcome names no request at all.
BusMsg outcome(std::optional<std::string> request_id) {
  return BusMsg::local("system", brivane::bus::LocalEvent::ConfigOutcome{{"mock_monitor.0"}, {}, {}, request_id, std::nullopt});
}

TEST(PendingConfig, TheOutcomeOfItsOwnRequestAnswers) {
  WebFixture f;
  auto pending = routes::send_config_command(*f.web, brivane::config::action::SetShotGrouping{});
  f.web->bus.put(std::make_shared<const BusMsg>(outcome("someone-else")));
  f.web->bus.put(std::make_shared<const BusMsg>(outcome(std::nullopt)));
  f.web->bus.put(std::make_shared<const BusMsg>(outcome(pending.request_id())));
  // The messages are put on the bus before the wait begins, so pending must have been receiving
  // since the command was sent. The hour is far beyond what the test takes.
  EXPECT_EQ(wait(std::move(pending), 1h), Ended(WaitEnd::Answered, Outcome{{"mock_monitor.0"}, {}, std::nullopt}));
}

// A closed bus and a passed time limit are told apart by how the wait ended,
// not by how long it took.
TEST(PendingConfig, AClosedBusIsNotATimeout) {
  WebFixture f;
  {
    // A separate queue, so that the test can close it: drop takes the sender and destroys it
    // before the wait.
    auto [tx, rx] = brivane::bus::make_queue();
    routes::PendingConfig pending(f.web->executor, "0000abcd", std::move(rx));
    { auto drop = std::move(tx); }
    EXPECT_EQ(wait(std::move(pending), 1h), Ended(WaitEnd::Closed, std::nullopt));
  }
  // This bus stays open and no outcome is put on it, which leaves the time limit to end the wait.
  auto pending = routes::send_config_command(*f.web, brivane::config::action::SetShotGrouping{});
  EXPECT_EQ(wait(std::move(pending), 20ms), Ended(WaitEnd::TimedOut, std::nullopt));
}

}  // namespace
