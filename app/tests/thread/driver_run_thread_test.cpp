// The mock monitor card on its own thread, started, renamed and stopped the
// way the hub's supervisor does it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/start.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"
#include "brivane/testing/files.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using brivane::state::SystemState;

constexpr const char* kCard = "mock_monitor.0";
// Written into the settings file as the card's actor_id, so the test knows beforehand which sender
// to look for in the messages.
constexpr const char* kCardId = "00000000000000a1";

// Whether a thread of this process carries the name (as the system keeps it).
bool has_thread_named(const std::string& name) {
  // With the error code given, a folder that cannot be opened yields an empty loop and the answer
  // false, not an exception.
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    // The kernel ends comm with a newline, which must go before the names can compare equal.
    auto comm = brivane::testing::read_text(task.path() / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return true;
  }
  return false;
}

// Reads until a message satisfies `pred`, with a generous limit.
template <class P>
MsgPtr read_until(BusReceiver& rx, P&& pred) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The short wait lets the deadline be checked again on a silent bus. Messages that fail `pred`
    // are dropped for good, so successive calls must ask for events in the order they are sent.
    auto got = rx.recv_for(20ms);
    if (got.is_msg() && pred(got.msg)) return got.msg;
  }
  return nullptr;
}

// Null for another kind of message, another sender or another body. The result points into the
// message, so use it only while `m` is held.
const skelder::kinds::BusActor* announcement(const MsgPtr& m) {
  const auto* skp = m->as_skp();
  return skp != nullptr && skp->msg.from == kCardId ? skp->msg.body.get_if<skelder::kinds::BusActor>() : nullptr;
}

TEST(MockMonitorCard, RunsRenamesLiveAndStopsUnderTheRegistry) {
  brivane::testing::TempDir dir("brivane-runner-thread");
  brivane::testing::write_text(dir / "config.toml", std::string(R"(
[mock_monitor.0]
name = "Range mock"
actor_id = ")") + kCardId + "\"\n");
  auto state = SystemState::create(dir / "config.toml").first;
  auto [queue, first] = brivane::bus::make_queue();
  // Subscribed before the card starts, so that its first status is not missed.
  BusReceiver watch(queue.subscribe(), nullptr);

  const auto section = state->config().snapshot()->mock_monitor.at("0");
  brivane::actors::start_actor(kCard, brivane::actors::make_mock_monitor_actor(section), state, queue);

  ASSERT_TRUE(read_until(watch, [](const MsgPtr& m) {
    const auto* local = m->as_local();
    const auto* st = local ? local->event.get_if<LocalEvent::CardStatus>() : nullptr;
    return st != nullptr && st->status == brivane::records::ActorStatus::Connected;
  }));
  // "device:" and "mock_mon" make 7 + 8 = 15 characters, the most Linux keeps of a thread name.
  EXPECT_TRUE(has_thread_named("device:mock_mon"));

  // Renames taken live while the card runs; the last one is announced.
  const BusSender tx(kCard, queue, nullptr);
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(state->config().update([i](auto& c) { c.mock_monitor.at("0").name = "Bay " + std::to_string(i); }));
    // Expects a present false; an empty optional would fail too.
    EXPECT_EQ(state->reconfigure_actor(kCard, state, tx), std::optional<bool>(false));
  }
  // Announcements of earlier names, such as "Bay 7", are read and skipped here.
  EXPECT_TRUE(read_until(watch, [](const MsgPtr& m) {
    const auto* a = announcement(m);
    return a != nullptr && a->name == "Bay 20";
  }));

  const auto wait = state->stop_actor(kCard);
  ASSERT_TRUE(wait);
  // The wait returned by the stop request, plus 10 s of slack for a slow machine.
  EXPECT_EQ(state->wait_for_exit(kCard, std::chrono::steady_clock::now() + *wait + 10s),
            brivane::state::ExitWait::Exited);
  EXPECT_TRUE(read_until(watch, [](const MsgPtr& m) {
    const auto* skp = m->as_skp();
    return skp != nullptr && skp->msg.from == kCardId && skp->msg.body.is<skelder::message::StateRemoval>();
  }));
  // Checked only after the exit was confirmed, since a thread still stopping would keep its name
  // listed.
  EXPECT_FALSE(has_thread_named("device:mock_mon"));
}

}  // namespace
