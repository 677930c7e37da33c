/*
 * Checks the framed socket link between host and game, first on plain bytes, then with a GameLink
 * against a test server, then through a whole HostController. A test opens the server, connects to
 * its port and accepts before it expects frames. The controller acts on what arrives when the test
 * runs its EventLoop, which is why the waits alternate RunUntilIdle with short reads or sleeps up
 * to a deadline. The last tests cover the watch on the parent process, which also ends in the
 * controller's quit callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

  // The third header still promises three bytes but two follow, so the end is a short payload and
  // not a clean close. The empty second frame counts as a frame, which is why two are left.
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
  // The length is little-endian: 01 00 00 04 is 0x04000001, or 67,108,865, one more than 64 MiB.
  got.clear();
  EXPECT_EQ(ReadFramesFromBytes(over + "payload", collect), ReadEnd::kOversized);
  EXPECT_TRUE(got.empty());
}

TEST(Frames, SendFrameRefusesPayloadsOverTheLimitAndUnconnectedLinks) {
  GameLink link;
  EXPECT_EQ(link.SendFrame("{}"), SendResult::kRefused) << "not connected";
  // Valid ports fit 16 bits. Cut to 16 bits, 70000 would turn into 4464 and reach some other port,
  // so the range has to be checked first.
  EXPECT_EQ(ConnectLoopback(0), -1);
  EXPECT_EQ(ConnectLoopback(70000), -1);
  testing::GameServer game;
  ASSERT_TRUE(link.Connect(game.Port()));
  EXPECT_EQ(link.SendFrame(std::string(kMaxFramePayload + 1, 'x')), SendResult::kRefused);
}

// The game reads nothing at first: bulk frames wait within their bound (the
// rest are dropped), a state's newest frame takes the place of the one
// waiting, and in-order frames go ahead of the bulk ones.
TEST(GameLinkWriter, InOrderFramesGoAheadOfBoundedBulkOnesAndStatesKeepTheirNewest) {
  testing::GameServer game;
  GameLink link;
  std::atomic<int> rooms{0};
  ASSERT_TRUE(link.Connect(game.Port(), [&] { ++rooms; }));
  ASSERT_TRUE(game.Accept());
  int queued = 0, dropped = 0;
  // 1024 frames of 64 KiB make 64 MiB, enough to fill the sockets and the bound. The index in
  // front of the b's identifies a frame on arrival.
  for (int i = 0; i < 1024; ++i) {
    const auto result = link.SendFrame(std::to_string(i) + std::string(64 << 10, 'b'), FrameLane::kBulk);
    (result == SendResult::kDropped ? dropped : queued) += 1;
  }
  EXPECT_GT(dropped, 0);
  // The check allows one frame past the bound: at most 4 digits and 65,536 bytes, which is under
  // 65 KiB.
  EXPECT_LE(link.BulkBytes(), GameLink::kBulkBound + (65 << 10));
  // The third argument is a key. Both titles share it, so the second takes over the first one's
  // waiting entry instead of adding one.
  EXPECT_EQ(link.SendFrame("title 1", FrameLane::kBulk, "title 7"), SendResult::kQueued) << "states are never dropped";
  EXPECT_EQ(link.SendFrame("title 2", FrameLane::kBulk, "title 7"), SendResult::kQueued);
  EXPECT_EQ(link.SendFrame("answer"), SendResult::kQueued);

  std::vector<std::string> got;
  // Title 2 was the last bulk entry, so reading ends there; two seconds of silence end it as well.
  // Long frames are cut to their index, "17bbb" to "17".
  while (auto frame = game.ReadFrame(2s)) {
    got.push_back(frame->size() > 16 ? frame->substr(0, frame->find('b')) : *frame);
    if (got.back() == "title 2") break;
  }
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.size(), static_cast<std::size_t>(queued) + 2) << "each queued bulk frame, the answer and one title";
  const auto answer = std::find(got.begin(), got.end(), "answer");
  ASSERT_NE(answer, got.end());
  // Had the answer waited its turn, it would sit just before the title, at end() - 2. Anything
  // earlier means a bulk frame came after it.
  EXPECT_LT(answer, got.end() - 2) << "the answer overtook bulk frames still waiting";
  EXPECT_EQ(std::count(got.begin(), got.end(), "title 1"), 0);
  EXPECT_EQ(got.back(), "title 2");
  // Compared as numbers, since "10" sorts before "9" as text. The range stops at the answer
  // because std::stoi throws on a word. Drops leave gaps but no disorder.
  EXPECT_TRUE(std::is_sorted(got.begin(), answer, [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); }));
  EXPECT_EQ(rooms.load(), 1) << "room again after the drops";
  link.Close();
}

TEST(GameLinkWriter, AGameThatStopsReadingLosesTheLinkAfterTheWriteDeadline) {
  testing::GameServer game;
  GameLink link(300ms);
  ASSERT_TRUE(link.Connect(game.Port()));
  ASSERT_TRUE(game.Accept());
  std::atomic<bool> ended{false};
  link.StartReader([](std::string) {}, [&](ReadEnd) { ended = true; });
  // Unread 1 MiB frames soon fill the socket, after which the 300 ms write deadline can run out.
  // The ten seconds just bound the test if the link fails to end.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!ended && std::chrono::steady_clock::now() < until) {
    link.SendFrame(std::string(1 << 20, 'x'));  // never read
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ended) << "reading ends with the link";
  EXPECT_EQ(link.SendFrame("{}"), SendResult::kRefused);
  EXPECT_FALSE(link.Connected());
  const auto started = std::chrono::steady_clock::now();
  link.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - started, GameLink::kCloseFlush + 1s);
}

TEST(GameLinkWriter, CloseWritesWhatWaitsFirst) {
  testing::GameServer game;
  GameLink link;
  ASSERT_TRUE(link.Connect(game.Port()));
  ASSERT_TRUE(game.Accept());
  for (const char* frame : {"one", "two", "three"}) link.SendFrame(frame);
  // The game starts reading after Close has returned, so Close itself has to get the three frames
  // into the socket.
  link.Close();
  std::vector<std::string> got;
  while (auto frame = game.ReadFrame(1s)) got.push_back(*frame);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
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
  // quits is a plain int, so the callback that raises it has to run inside RunUntilIdle, on this
  // thread.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    loop.RunUntilIdle();
    if (quits > 0) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(HostFixture, CommandsArriveOverTheSocketInOrder) {
  // The same id twice makes the second command a refusal, and the empty frame between them has to
  // be reported first.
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

// A command over the bound is read past and refused with a warning; the
// commands after it are carried out.
TEST_F(HostFixture, AnOversizedCommandIsRefusedAndTheLinkStays) {
  std::string frame("\x01\x00\x00\x04", 4);  // 67,108,865
  // The whole body must follow, since the link skips as many bytes as the header says before it
  // looks for the next frame.
  frame.append(67'108'865, '{');
  ASSERT_TRUE(game.SendRaw(frame));
  ASSERT_TRUE(game.SendCommand(Json::parse(R"({"type":"createView","viewId":0})")));
  auto deadline = std::chrono::steady_clock::now() + 20s;
  std::vector<std::string> logs;
  while (logs.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    loop.RunUntilIdle();
    while (auto text = game.ReadFrame(20ms)) {
      auto event = Json::parse(*text);
      if (event["type"] == "log") logs.push_back(event["message"]);
    }
  }
  EXPECT_EQ(logs, (std::vector<std::string>{"Ignored a command of 67108865 bytes, over the 64 MiB message limit",
                                            "createView needs a new positive viewId"}));
  EXPECT_FALSE(controller->ShuttingDown());
}

TEST_F(HostFixture, TheGameClosingItsEndShutsDownAndLaterClosesChangeNothing) {
  MakeView(1);
  // The fake view records Close but holds back OnBeforeClose, which keeps the shutdown waiting
  // until the test sends it.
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
  // _exit skips the exit handlers and stream flushes the child inherited, so buffered test output
  // is not written twice.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status;
  ::waitpid(child, &status, 0);  // ended and reaped: no such process any more
  EXPECT_FALSE(ParentAlive(child));
  EXPECT_TRUE(ParentAlive(::getpid()));
  // For an ordinary user, signalling process 1 fails with EPERM, whereas a missing process gives
  // ESRCH.
  EXPECT_TRUE(ParentAlive(1)) << "a process we may not signal still counts as alive";

  pid_t zombie = ::fork();
  if (zombie == 0) _exit(0);
  ASSERT_GT(zombie, 0);
  // Until it has ended, left unreaped (WNOWAIT).
  siginfo_t info{};
  // A zombie keeps its pid and still accepts signal 0, so a signal check alone would call it
  // alive.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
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
  // The watched process is whichever pid the options name. A child of the test serves, because the
  // test can kill and reap it.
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
