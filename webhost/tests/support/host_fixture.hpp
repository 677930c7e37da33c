/*
 * Puts the controller, the fake engine and the game's end of the link on one thread. Send hands a
 * command straight to the controller and runs the loop until it is idle, so commands skip the
 * socket; the answers do cross it and are read with Event or Drain. After firing an engine event
 * by hand, a test calls Pump for whatever the event posted.
 */
#pragma once

// A controller on a real loopback link to a test game, with the fake engine.

#include <gtest/gtest.h>

#include <brivane/testing/files.hpp>

#include "quorlin/controller.hpp"
#include "quorlin/event_loop.hpp"
#include "quorlin/local_scheme.hpp"
#include "quorlin/view_client.hpp"
#include "support/fake_engine.hpp"
#include "support/game_server.hpp"

namespace qrl::testing {

class NoEngineEvents final : public EngineEvents {
 public:
  void OnSecondHostIgnored() override {}
  void OnEngineLost(const std::string&) override {}
};

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before any view is created, because the fake posts to the loop it receives here.
    engine.Start(EngineSettings{}, loop, engineEvents);
    options.port = game.Port();
    options.token = "tok";
    options.surfaceDir = dir.path().string();
    // Quitting is only counted, so a test can go on after it.
    controller = std::make_shared<HostController>(options, engine, loop, hosts, [this] { ++quits; }, "FakeEngine 1.0");
    ASSERT_TRUE(controller->Start());
    ASSERT_TRUE(game.Accept());
    // Taken off the link here so that hello does not turn up in a test's first Drain.
    hello = game.ReadFrame();
  }
  void TearDown() override { controller->Stop(); }

  void Pump() {
    // A task may post another, so this repeats until a round runs none.
    while (loop.RunUntilIdle() > 0) {
    }
  }
  void Send(const Json& command) {
    controller->DispatchCommand(ToJson(command));
    Pump();
  }
  void Send(const char* json) { Send(Json::parse(json)); }
  void Send(const std::string& json) { Send(Json::parse(json)); }
  Json Event(std::string_view type) {
    // Earlier frames of other types are lost. On a time-out the test is marked failed and gets an
    // empty object, so it can carry on.
    auto event = game.WaitEvent(type, std::chrono::seconds(30));
    EXPECT_TRUE(event) << "no " << type << " event";
    return event.value_or(Json::object());
  }
  // Every frame that has arrived, as events.
  std::vector<Json> Drain() {
    // Ends after 50 ms without a frame, which is also what each check for silence costs.
    std::vector<Json> events;
    while (auto frame = game.ReadFrame(std::chrono::milliseconds(50))) events.push_back(Json::parse(*frame));
    return events;
  }
  static std::vector<std::string> Types(const std::vector<Json>& events) {
    std::vector<std::string> types;
    for (const auto& e : events) types.push_back(e.value("type", ""));
    return types;
  }
  // A created view whose browser exists; its events drained.
  FakeView& MakeView(std::int32_t id, std::string_view extra = "") {
    std::string command = R"({"type":"createView","viewId":)" + std::to_string(id) + std::string(extra) + "}";
    Send(command);
    Drain();
    // The Pump in Send has already run the creation task, so the view exists, provided
    // createAtOnce is left on.
    return engine.ViewAt(engine.created.size() - 1);
  }
  ViewClient& Client(std::int32_t id) { return *controller->FindView(id); }

  // Members are destroyed from last to first, so the fixture lets go of the controller before the
  // engine, loop, link and folder it works with.
  brivane::testing::TempDir dir{"quorlin"};
  GameServer game;
  EventLoop loop;
  FakeEngine engine;
  NoEngineEvents engineEvents;
  LocalHostTable hosts;
  HostOptions options;
  int quits = 0;
  std::shared_ptr<HostController> controller;
  std::optional<std::string> hello;
};

}  // namespace qrl::testing
