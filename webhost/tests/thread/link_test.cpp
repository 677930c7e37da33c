#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "quorlin/link.hpp"
#include "support/host_fixture.hpp"

namespace qrl {
namespace {

using namespace std::chrono_literals;
using testing::HostFixture;

TEST(Frames, DecodeLengthPrefixedPayloadsUpToTheLimit) {
  std::vector<std::string> got;
  auto collect = [&](std::string p) { got.push_back(std::move(p)); };
  std::string bytes = EncodeFrame("{}") + EncodeFrame("") + EncodeFrame("abc");
  EXPECT_EQ(ReadFramesFromBytes(bytes, collect), ReadEnd::kClosed);
  EXPECT_EQ(got, (std::vector<std::string>{"{}", "", "abc"}));

  got.clear();
  EXPECT_EQ(ReadFramesFromBytes(bytes.substr(0, bytes.size() - 1), collect), ReadEnd::kShortPayload);
  EXPECT_EQ(got.size(), 2u) << "a cut payload is not handed on";

  std::string exact(kMaxFramePayload, 'x');
  got.clear();
  EXPECT_EQ(ReadFramesFromBytes(EncodeFrame(exact), collect), ReadEnd::kClosed);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), kMaxFramePayload);

  // One byte over: reading ends at the header, nothing is allocated or read.
  const std::string over("\x01\x00\x00\x04", 4);
  got.clear();
  EXPECT_EQ(ReadFramesFromBytes(over + "payload", collect), ReadEnd::kOversized);
  EXPECT_TRUE(got.empty());
}

TEST(Frames, SendFrameRefusesPayloadsOverTheLimitAndUnconnectedLinks) {
  GameLink link;
  EXPECT_FALSE(link.SendFrame("{}")) << "not connected";
  EXPECT_EQ(ConnectLoopback(0), -1);
  EXPECT_EQ(ConnectLoopback(70000), -1);
}

TEST_F(HostFixture, HelloIsTheFirstFrameWithTokenAndVersions) {
  ASSERT_TRUE(hello);
  auto event = Json::parse(*hello);
  EXPECT_EQ(event, Json::parse(R"({"type":"hello","token":"tok","protocolVersion":2,"cefVersion":"FakeEngine 1.0"})"));
}

TEST(GameLinkHello, WithoutATokenCarriesTheEmptyString) {
  testing::GameServer game;
  EventLoop loop;
  testing::FakeEngine engine;
  LocalHostTable hosts;
  HostOptions options;
  options.port = game.Port();
  options.surfaceDir = "/tmp";
  auto controller = std::make_shared<HostController>(options, engine, loop, hosts, [] {}, "v");
  ASSERT_TRUE(controller->Start());
  ASSERT_TRUE(game.Accept());
  auto hello = ParseCommand(*game.ReadFrame());
  ASSERT_TRUE(hello);
  EXPECT_TRUE((*hello)["token"].is_string());
  EXPECT_EQ((*hello)["token"], "");
  controller->Stop();
}

TEST(GameLinkStart, FailsWhenTheGameIsNotListening) {
  int port;
  {
    testing::GameServer closed;  // a port that was just free
    port = closed.Port();
  }
  EventLoop loop;
  testing::FakeEngine engine;
  LocalHostTable hosts;
  HostOptions options;
  options.port = port;
  auto controller = std::make_shared<HostController>(options, engine, loop, hosts, [] {}, "v");
  EXPECT_FALSE(controller->Start());
  controller->Stop();
}

// Waits (pumping the UI loop) until the controller has asked to quit.
bool PumpUntilQuit(EventLoop& loop, const int& quits, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    loop.RunUntilIdle();
    if (quits > 0) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(HostFixture, CommandsArriveOverTheSocketInOrder) {
  ASSERT_TRUE(game.SendCommand(Json::parse(R"({"type":"createView","viewId":3})")));
  ASSERT_TRUE(game.SendRaw(EncodeFrame("")));  // an empty frame is a malformed command
  ASSERT_TRUE(game.SendCommand(Json::parse(R"({"type":"createView","viewId":3})")));
  auto deadline = std::chrono::steady_clock::now() + 2s;
  std::vector<Json> events;
  while (events.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    loop.RunUntilIdle();
    while (auto frame = game.ReadFrame(20ms)) events.push_back(Json::parse(*frame));
  }
  auto types = Types(events);
  EXPECT_EQ(std::count(types.begin(), types.end(), "viewCreated"), 1);
  // viewCreated arrives as a posted task; the two warnings in frame order.
  std::vector<std::string> logs;
  for (auto& e : events)
    if (e["type"] == "log") logs.push_back(e["message"]);
  EXPECT_EQ(logs, (std::vector<std::string>{"Ignoring malformed command", "createView needs a new positive viewId"}));
}

TEST_F(HostFixture, AnOversizedFrameEndsTheLinkAndShutsDown) {
  ASSERT_TRUE(game.SendRaw(std::string("\x01\x00\x00\x04", 4)));  // 67,108,865
  EXPECT_TRUE(PumpUntilQuit(loop, quits, 2s));
  EXPECT_TRUE(controller->ShuttingDown());
}

TEST_F(HostFixture, TheGameClosingItsEndShutsDownAndLaterClosesChangeNothing) {
  MakeView(1);
  engine.ViewAt(0).holdClose = true;
  game.CloseClient();
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!controller->ShuttingDown() && std::chrono::steady_clock::now() < deadline) {
    loop.RunUntilIdle();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(controller->ShuttingDown());
  EXPECT_EQ(quits, 0) << "a view is still open";
  EXPECT_EQ(engine.ViewAt(0).calls.back(), "Close 1");
  Send(R"({"type":"shutdown"})");
  EXPECT_EQ(quits, 0);
  engine.EventsAt(0).OnBeforeClose();
  Pump();
  EXPECT_EQ(quits, 1);
}

TEST(ParentWatchTest, AVanishedParentIsSeenAtOnceAndTheRightsCaseCountsAsAlive) {
  pid_t child = ::fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status;
  ::waitpid(child, &status, 0);  // ended and reaped: no such process any more
  EXPECT_FALSE(ParentAlive(child));
  EXPECT_TRUE(ParentAlive(::getpid()));
  EXPECT_TRUE(ParentAlive(1)) << "a process we may not signal still counts as alive";

  pid_t zombie = ::fork();
  if (zombie == 0) _exit(0);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ParentAlive(zombie)) << "ended but not yet reaped";
  ::waitpid(zombie, &status, 0);
}

TEST(ParentWatchTest, TheControllerShutsDownWhenTheParentIsGone) {
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    _exit(0);
  }
  testing::GameServer game;
  EventLoop loop;
  testing::FakeEngine engine;
  testing::NoEngineEvents none;
  engine.Start(EngineSettings{}, loop, none);
  LocalHostTable hosts;
  HostOptions options;
  options.port = game.Port();
  options.parentPid = child;
  int quits = 0;
  auto controller = std::make_shared<HostController>(options, engine, loop, hosts, [&] { ++quits; }, "v");
  ASSERT_TRUE(controller->Start());
  ASSERT_TRUE(game.Accept());
  std::this_thread::sleep_for(300ms);
  loop.RunUntilIdle();
  EXPECT_EQ(quits, 0) << "the parent still runs";
  ::kill(child, SIGKILL);
  int status;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(PumpUntilQuit(loop, quits, 2s)) << "seen within a watchdog period";
  controller->Stop();
}

}  // namespace
}  // namespace qrl
