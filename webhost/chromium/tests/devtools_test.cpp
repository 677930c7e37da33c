/*
 * Feeds the pipe's message splitter and a live DevToolsLink with bytes and checks what comes out.
 * The link tests hold one end of a socket pair as the browser's side and write NUL-ended messages
 * to it by hand. The link posts its callbacks to a queue, and nothing in it runs until the test
 * thread drains it with RunUntil, so a test can let the owner fall behind or close the link before
 * a callback runs. Messages and tasks keep their order, so many tests write a last, harmless
 * message and wait for it before they compare everything that came earlier.
 */
#include "quorlin/chromium/devtools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <map>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace qrl::cdp {
namespace {

TEST(MessageSplitter, SplitsAtNulAcrossChunksAndSkipsOversizedMessages) {
  // The limit is 8 bytes, so that a short literal can sit exactly at it or pass it.
  MessageSplitter splitter(8);
  std::vector<std::string> out;
  std::vector<Oversized> skipped;
  // The lengths are given by hand because a literal taken as a C string would end at its first
  // NUL. These 11 bytes are a message of 4, a NUL, "{}", a NUL and the first 3 bytes of a third
  // message.
  splitter.Feed(std::string_view("{\"a\"\0{}\0{\"b", 11), out, skipped);
  // The first NUL ends the third message, and the second one, with nothing before it, yields an
  // empty message that is handed out like the others.
  splitter.Feed(std::string_view("\"}\0\0", 4), out, skipped);
  EXPECT_EQ(out, (std::vector<std::string>{"{\"a\"", "{}", "{\"b\"}", ""}));
  EXPECT_EQ(splitter.pending(), 0u);

  // Exactly the limit passes; one byte more is skipped up to its end, across
  // chunks, and what follows is read as usual.
  out.clear();
  // 8 bytes, a NUL, then 8 bytes of the next message: that one is just at the limit when the chunk
  // ends, and is known to be too long only with the next chunk.
  splitter.Feed(std::string_view("12345678\0{\"id\":7,", 17), out, skipped);
  splitter.Feed("\"result\":\"long\"", out, skipped);
  splitter.Feed(std::string_view("}\0{}\0", 5), out, skipped);
  EXPECT_EQ(out, (std::vector<std::string>{"12345678", "{}"}));
  ASSERT_EQ(skipped.size(), 1u);
  // 8 + 15 + 1 bytes over the three chunks; the NUL that ends the message is not counted.
  EXPECT_EQ(skipped[0].size, 24u);
  EXPECT_EQ(skipped[0].head.substr(0, 8), "{\"id\":7,");
  // A message shorter than kOversizedHeadBytes is whole in its tail, though its first 8 bytes were
  // already taken in before it passed the limit.
  EXPECT_EQ(skipped[0].tail, "{\"id\":7,\"result\":\"long\"}");
  EXPECT_EQ(ReplyId(skipped[0].head), 7);
  // Of a longer one, the first and the last kOversizedHeadBytes, however it comes.
  std::string text;
  for (int i = 0; i < 700; ++i) text.push_back(static_cast<char>('a' + i % 26));
  // The pieces run from single bytes to the whole text at once, so the head and the tail are each
  // put together from many chunks, from a few, and cut from one.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{300}, text.size()}) {
    SCOPED_TRACE(piece);
    skipped.clear();
    for (std::size_t at = 0; at < text.size(); at += piece) splitter.Feed(std::string_view(text).substr(at, piece), out, skipped);
    splitter.Feed(std::string_view("\0", 1), out, skipped);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].size, text.size());
    EXPECT_EQ(skipped[0].head, text.substr(0, kOversizedHeadBytes));
    // The 700 bytes must stay at least kOversizedHeadBytes long, or this subtraction wraps around
    // and substr throws. The alphabet's repetition every 26 bytes makes a tail that is shifted by
    // a few bytes differ.
    EXPECT_EQ(skipped[0].tail, text.substr(text.size() - kOversizedHeadBytes));
  }
  // An id inside the params is no reply's id: an event that carries one must give 0, or it would
  // be taken for the answer to command 3.
  EXPECT_EQ(ReplyId(R"({"method":"Page.x","params":{"id":3}})"), 0);
  // The params can hold a sessionId of their own, ahead of the message's; the outer one counts.
  EXPECT_EQ(SessionOf(R"({"method":"x","params":{"sessionId":"P"},"sessionId":"S1"})"), "S1");
  EXPECT_EQ(SessionOf(R"({"method":"x","params":{}})"), "");
}

// The owner's thread: a queue that the test drains.
struct TaskQueue {
  // Guards `tasks` alone, which the link's reader thread fills while the test thread takes from
  // it.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  Poster poster() {
    // The poster keeps a pointer to this queue, so the queue has to outlive each link that was
    // given it.
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
      cv.notify_all();
    };
  }
  // Runs tasks until `done` holds or two seconds pass.
  bool RunUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // `done` is called without the mutex held, so it may lock it itself, and is asked again after
    // each single task: tasks behind the one that made it true stay in the queue.
    while (!done()) {
      std::unique_lock lock(mutex);
      // The time limit counts only while the queue is empty; tasks that are there are run even
      // past it.
      if (!cv.wait_until(lock, until, [&] { return !tasks.empty(); })) return false;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      // Unlocked before the task runs, so that the reader can go on posting and the task may post
      // too.
      lock.unlock();
      task();
    }
    return true;
  }
};

struct Peer {  // Chromium's side of the pipe
  int fd;
  // Blocks until a NUL or the end of the stream. It reads byte by byte so that nothing of the next
  // command is taken along, which lets two calls in a row return two commands.
  std::string Read() {
    std::string text;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\0') text.push_back(c);
    return text;
  }
  void Write(std::string_view text) {
    std::string framed(text);
    framed.push_back('\0');
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_EQ(::write(fd, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
  }
};

class DevToolsLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    peer.fd = pair[1];
    // One socket serves the link as both its reading and its writing end. Messages to it are
    // limited to 100 bytes here, which every message a test wants delivered must keep to.
    link = std::make_unique<DevToolsLink>(
        pair[0], pair[0], queue.poster(),
        [this](const std::string& method, const nlohmann::json& params, const std::string& session) {
          // As the engine reads members: a member of another type throws.
          (void)params.value("frameId", std::string());
          events.push_back(method + "|" + params.dump() + "|" + session);
        },
        [this](const std::string& why) { closed_why = why; }, 100);
  }
  // The link goes first: its callbacks write to `events` and `closed_why`, which are declared
  // after it and would otherwise be destroyed before it, and the peer's closing then finds no link
  // to report it.
  void TearDown() override {
    link.reset();
    ::close(peer.fd);
  }
  TaskQueue queue;
  Peer peer{-1};
  std::unique_ptr<DevToolsLink> link;
  std::vector<std::string> events;
  // Stays empty until the link tells of its end, so a test can tell "never told" from an empty
  // reason.
  std::optional<std::string> closed_why;
};

TEST_F(DevToolsLinkTest, RepliesFindTheirCommandsEventsCarryTheirSessionAndOddMessagesAreDropped) {
  std::vector<std::string> replies;
  bool ended_early = false;
  auto record = [&](const Reply& r) {
    // Gathers over all replies, since a refused command must not look like one lost with the link.
    ended_early |= r.link_ended;
    replies.push_back(r.ok ? r.result->dump() : "error:" + r.error);
  };
  const auto first = link->Send("Target.createTarget", {{"url", "about:blank"}}, {}, record);
  const auto second = link->Send("Page.enable", nlohmann::json::object(), "S1", record);
  ASSERT_NE(first, second);
  // Both commands are taken off the socket in the order they were sent, before anything is
  // answered.
  auto a = nlohmann::json::parse(peer.Read());
  auto b = nlohmann::json::parse(peer.Read());
  EXPECT_EQ(a["method"], "Target.createTarget");
  EXPECT_FALSE(a.contains("sessionId"));
  EXPECT_EQ(b["sessionId"], "S1");
  EXPECT_EQ(b["params"], nlohmann::json::object());

  // Answered out of order, with an event between them and a stray reply.
  peer.Write(nlohmann::json{{"id", second}, {"error", {{"code", -32000}, {"message", "no"}}}}.dump());
  // The frameId is a number where the fixture's handler reads a string, so the handler throws
  // before it records the event.
  peer.Write(R"({"method":"Page.frameNavigated","params":{"frameId":5}})");  // not the protocol's types
  peer.Write(R"({"method":"Page.frameNavigated","params":[1]})");
  peer.Write(R"({"method":7})");
  peer.Write("not json");
  peer.Write(R"({"method":"Page.loadEventFired","params":{"t":1},"sessionId":"S1"})");
  // No command has this id, so the reply must reach no callback.
  peer.Write(R"({"id":999,"result":{}})");
  peer.Write(nlohmann::json{{"id", first}, {"result", {{"targetId", "T"}}}}.dump());
  // The first command's answer was written last, so once both replies are in, all the odd messages
  // between them have been dealt with too.
  ASSERT_TRUE(queue.RunUntil([&] { return replies.size() == 2; }));
  EXPECT_EQ(replies, (std::vector<std::string>{"error:no", R"({"targetId":"T"})"}));
  EXPECT_FALSE(ended_early);
  // Params that are no object read as none; the handler that threw lost only its own message.
  EXPECT_EQ(events, (std::vector<std::string>{"Page.frameNavigated|{}|", R"(Page.loadEventFired|{"t":1}|S1)"}));
  EXPECT_FALSE(closed_why);
}

TEST_F(DevToolsLinkTest, AnOversizedMessageFailsOnlyTheCommandItAnswersAndTheLinkGoesOn) {
  std::optional<Reply> big, small;
  const auto id = link->Send("Runtime.evaluate", {{"expression", "1"}}, "S", [&](const Reply& r) { big = r; });
  // Takes the command off the socket; its text does not matter here.
  peer.Read();
  peer.Write(R"({"id":)" + std::to_string(id) + R"(,"result":{"value":")" + std::string(200, 'a') + "\"}}");
  // Over the limit as well, but with no id to fail a command by, and nobody has yet asked to be
  // told of such events.
  peer.Write(R"({"method":"x","params":{"v":")" + std::string(200, 'b') + "\"}}");  // an event: dropped
  peer.Write(R"({"method":"y"})");
  ASSERT_TRUE(queue.RunUntil([&] { return big.has_value() && events.size() == 1; }));
  EXPECT_FALSE(big->ok);
  EXPECT_TRUE(big->too_large);
  EXPECT_FALSE(big->link_ended);
  EXPECT_NE(big->error.find("exceeds 100 bytes"), std::string::npos) << big->error;
  EXPECT_EQ(events, (std::vector<std::string>{"y|{}|"}));
  // The end of the long message was found, so the same link carries the next command and its
  // answer.
  EXPECT_FALSE(link->closed());
  const auto next = link->Send("Page.reload", {}, "S", [&](const Reply& r) { small = r; });
  peer.Read();
  peer.Write(R"({"id":)" + std::to_string(next) + R"(,"result":{}})");
  ASSERT_TRUE(queue.RunUntil([&] { return small.has_value(); }));
  EXPECT_TRUE(small->ok);
  // Once asked for, an oversized event is told to the owner by its head and tail.
  std::vector<Oversized> told;
  link->TellOversizedEvents([&](const Oversized& message) { told.push_back(message); });
  peer.Write(R"({"method":"Page.screencastFrame","params":{"data":")" + std::string(300, 'c') +
             R"(","sessionId":3},"sessionId":"S2"})");
  peer.Write(R"({"method":"z"})");
  ASSERT_TRUE(queue.RunUntil([&] { return told.size() == 1 && events.size() == 2; }));
  EXPECT_TRUE(told[0].head.starts_with(R"({"method":"Page.screencastFrame","params":{"data":"ccc)")) << told[0].head;
  EXPECT_TRUE(told[0].tail.ends_with(R"(ccc","sessionId":3},"sessionId":"S2"})")) << told[0].tail;
  // The tail starts in the middle of the data and holds two sessionIds: the frame's own number 3
  // and the message's "S2". Only the outer one names the session.
  EXPECT_EQ(SessionOf(told[0].tail), "S2");
  // 51 bytes before the data, 300 of data and 34 after it.
  EXPECT_EQ(told[0].size, 385u);
  EXPECT_EQ(events.back(), "z|{}|");
  EXPECT_FALSE(closed_why);
}

TEST_F(DevToolsLinkTest, LoneSurrogatesBecomeReplacementCharactersAndAnUnreadableReplyFailsItsCommand) {
  // Two commands are open at once, so that the unreadable answer can be seen to fail its own and
  // leave the other alone.
  std::optional<Reply> value, unreadable;
  const auto first = link->Send("Runtime.evaluate", {}, "S", [&](const Reply& r) { value = r; });
  const auto second = link->Send("Runtime.evaluate", {}, "S", [&](const Reply& r) { unreadable = r; });
  peer.Read();
  peer.Read();
  // Chromium escapes every UTF-16 unit past ASCII, lone surrogates included.
  peer.Write(R"({"method":"Runtime.bindingCalled","params":{"payload":"a\ud800b\udc00c\ud83d\ude00\\ud800"}})");
  peer.Write(R"({"id":)" + std::to_string(first) + R"(,"result":{"value":"\udbff"}})");
  // "tru" is no JSON value, so the message cannot be parsed as a whole, yet its id has to be found
  // for the right command to fail.
  peer.Write(R"({"id":)" + std::to_string(second) + R"(,"result":{"value":tru}})");
  ASSERT_TRUE(queue.RunUntil([&] { return value && unreadable && events.size() == 1; }));
  // A pair stays, and so does an escaped backslash before a u.
  EXPECT_EQ(events[0], "Runtime.bindingCalled|" +
                           nlohmann::json({{"payload", "a\uFFFDb\uFFFDc\U0001F600\\ud800"}}).dump() + "|");
  ASSERT_TRUE(value->ok);
  EXPECT_EQ((*value->result)["value"], "\uFFFD");
  EXPECT_FALSE(unreadable->ok);
  EXPECT_FALSE(unreadable->link_ended);
  EXPECT_EQ(unreadable->error, "Chromium's answer could not be read");
}

TEST_F(DevToolsLinkTest, WhileTheOwnerFallsBehindDroppableEventsAreDroppedAndCountedBySession) {
  std::vector<std::map<std::string, std::size_t>> reports;
  EventShedding shedding;
  // Asked with the message's raw text, not with parsed JSON, so the prefix matches only while
  // "method" is the first member.
  shedding.droppable = [](std::string_view text) { return text.starts_with(R"({"method":"flood")"); };
  shedding.on_dropped = [&](const std::map<std::string, std::size_t>& counts) { reports.push_back(counts); };
  link->ShedEvents(shedding);
  // Nothing runs on the owner's thread meanwhile.
  constexpr std::size_t kSent = kEventBacklog + 500;
  for (std::size_t i = 0; i < kSent; ++i) peer.Write(R"({"method":"flood","sessionId":"S"})");
  peer.Write(R"({"method":"kept","sessionId":"S"})");
  // Until the reader has read all: the events it kept, its report and "kept".
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(queue.mutex);
      // The size is read under the lock because the reader is still posting. Draining the queue
      // here instead would let the owner catch up, and fewer events would be dropped.
      if (queue.tasks.size() >= kEventBacklog + 2 || std::chrono::steady_clock::now() > until) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(queue.RunUntil([&] { return !reports.empty() && !events.empty() && events.back() == "kept|{}|S"; }));
  EXPECT_EQ(events.size(), kEventBacklog + 1);
  EXPECT_EQ(events.back(), "kept|{}|S") << "what may not be dropped still comes, in order";
  // One report for the whole run of losses: kEventBacklog + 500 were sent and kEventBacklog kept,
  // which leaves 500 for session S.
  EXPECT_EQ(reports, (std::vector<std::map<std::string, std::size_t>>{{{"S", 500}}}));
  // Caught up: nothing more is dropped.
  peer.Write(R"({"method":"flood","sessionId":"S"})");
  ASSERT_TRUE(queue.RunUntil([&] { return events.size() == kEventBacklog + 2; }));
}

TEST_F(DevToolsLinkTest, ASessionPastItsFloodBoundLosesTheRestOfItsDroppableEventsAndIsToldOnce) {
  std::vector<std::string> floods;
  auto flood = [](int n, const char* session) {
    return R"({"method":"flood","params":{"n":)" + std::to_string(n) + R"(},"sessionId":")" + session + "\"}";
  };
  auto seen = [](int n, const char* session) {
    return "flood|" + nlohmann::json({{"n", n}}).dump() + "|" + session;
  };
  EventShedding by_count;
  by_count.droppable = [](std::string_view text) { return text.starts_with(R"({"method":"flood")"); };
  // Ignored messages reach no handler, and do not count towards the bound: B sends one of these
  // and still gets all three of its flood events through.
  by_count.ignored = [](std::string_view text) { return text.starts_with(R"({"method":"noise")"); };
  by_count.flood_events = 3;
  by_count.flood_window = std::chrono::hours(1);  // the whole test is one window
  by_count.on_flood = [&](const std::string& session) { floods.push_back(session); };
  link->ShedEvents(by_count);
  // With a bound of 3, events 0 to 2 pass and 3 to 5 are lost; the three losses are told as one
  // flood.
  for (int n = 0; n < 6; ++n) peer.Write(flood(n, "A"));
  peer.Write(R"({"method":"noise","sessionId":"B"})");
  peer.Write(R"({"method":"kept","sessionId":"A"})");
  // Exactly the bound, which is still allowed, and counted apart from A's events.
  for (int n = 0; n < 3; ++n) peer.Write(flood(n, "B"));
  peer.Write(R"({"method":"last"})");
  ASSERT_TRUE(queue.RunUntil([&] { return !events.empty() && events.back() == "last|{}|"; }));
  // Only the session past its bound loses its events, and only those that may be dropped.
  EXPECT_EQ(events, (std::vector<std::string>{seen(0, "A"), seen(1, "A"), seen(2, "A"), "kept|{}|A", seen(0, "B"),
                                              seen(1, "B"), seen(2, "B"), "last|{}|"}));
  // Waited for apart from "last", so the test does not depend on which of the two is told first.
  ASSERT_TRUE(queue.RunUntil([&] { return !floods.empty(); }));
  EXPECT_EQ(floods, (std::vector<std::string>{"A"}));

  // A bound of bytes: two of these (51 bytes each) fit within 110 bytes, the third does not.
  auto by_bytes = by_count;
  // Zero switches the bound by count off, so only the bytes count: 51 + 51 = 102 fit within 110,
  // and the third event would make 153.
  by_bytes.flood_events = 0;
  by_bytes.flood_bytes = 110;
  // Takes the place of the earlier settings on the running link. Each part of the test uses
  // sessions of its own, so what A and B have used up does not matter.
  link->ShedEvents(by_bytes);
  events.clear();
  for (int n = 0; n < 3; ++n) peer.Write(flood(n, "C"));
  peer.Write(R"({"method":"last"})");
  ASSERT_TRUE(queue.RunUntil([&] { return !events.empty() && events.back() == "last|{}|" && floods.size() == 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{seen(0, "C"), seen(1, "C"), "last|{}|"}));
  EXPECT_EQ(floods, (std::vector<std::string>{"A", "C"}));

  // Windows of the events' own time, however fast they are read: more than 3
  // within 1000 ms flood, spread wider they do not.
  auto by_clock = by_count;
  by_clock.flood_window = std::chrono::milliseconds(1000);
  by_clock.flood_clock = [](std::string_view text) -> std::optional<double> {
    const auto at = text.find("\"t\":");
    if (at == std::string_view::npos) return std::nullopt;
    // Takes up to 8 characters after the key, and stod stops at the first that belongs to no
    // number: "7000},\"s" reads as 7000, in the milliseconds that flood_window is compared with.
    return std::stod(std::string(text.substr(at + 4, 8)));
  };
  link->ShedEvents(by_clock);
  events.clear();
  auto timed = [](int n, int t, const char* session) {
    return R"({"method":"flood","params":{"n":)" + std::to_string(n) + R"(,"t":)" + std::to_string(t) +
           R"(},"sessionId":")" + session + "\"}";
  };
  // No 1000 ms of these hold more than 3 events, so all four pass although they are read at nearly
  // the same moment.
  for (int n = 0; n < 4; ++n) peer.Write(timed(n, 500 * n, "D"));        // 0, 500, 1000, 1500 ms
  for (int n = 0; n < 5; ++n) peer.Write(timed(n, 7000 + 10 * n, "E"));  // within 50 ms
  peer.Write(R"({"method":"last"})");
  ASSERT_TRUE(queue.RunUntil([&] { return !events.empty() && events.back() == "last|{}|" && floods.size() == 3; }));
  // All 4 of D, the first 3 of E's 5, and "last".
  EXPECT_EQ(events.size(), 4u + 3u + 1u);
  EXPECT_EQ(floods, (std::vector<std::string>{"A", "C", "E"}));
}

TEST_F(DevToolsLinkTest, AProbesAnswerIsTakenOnTheReaderThreadAndNotHandedOn) {
  // Atomic because the probe's callback sets it on the reader's thread while this thread polls it.
  std::atomic<bool> answered{false};
  const auto id = link->Probe("Browser.getVersion", [&] { answered = true; });
  auto sent = nlohmann::json::parse(peer.Read());
  EXPECT_EQ(sent["method"], "Browser.getVersion");
  EXPECT_EQ(sent["id"], id);
  // Nothing runs on the owner's thread meanwhile.
  peer.Write(R"({"id":)" + std::to_string(id) + R"(,"result":{"product":"Chromium"}})");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answered && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(answered);
  {
    std::lock_guard lock(queue.mutex);
    // The answer was taken without a task for the owner, so a probe is answered even while the
    // owner's thread is busy.
    EXPECT_TRUE(queue.tasks.empty());
  }
  // The same id again is no probe's any more: an answer of nobody's, dropped.
  peer.Write(R"({"id":)" + std::to_string(id) + R"(,"result":{}})");
  peer.Write(R"({"method":"after"})");
  // "after" was written behind the second answer, so its arrival shows that the answer was passed
  // over without harm to the link.
  ASSERT_TRUE(queue.RunUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"after|{}|"}));
}

// The reader waits for Chromium only between messages: an answer that has
// not come while part of a message has is behind the rest of it.
TEST_F(DevToolsLinkTest, TheReaderWaitsForChromiumOnlyBetweenMessages) {
  auto becomes = [&](bool waiting) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The reader's state changes on its own thread, so it is polled, for 10 s at the most, and
    // then looked at once more after a pause to catch a state that was only passed through.
    while (link->reader_waiting() != waiting && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // and stays so
    return link->reader_waiting() == waiting;
  };
  EXPECT_TRUE(becomes(true));
  // A message kept in part, then one skipped in part (past the limit of 100).
  for (const std::string& part : {std::string(R"({"method":"kept","params":{"x":")"), std::string(150, 'y')}) {
    // Written directly, since Peer::Write would add the NUL that ends the message.
    ASSERT_EQ(::write(peer.fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    EXPECT_TRUE(becomes(false)) << part.size();
    // The first part, 32 bytes, needs its JSON closed; the second, 150 bytes, is skipped whatever
    // it holds and needs only its NUL. The NUL is built by count because the literal "\0" would
    // make an empty string.
    const std::string end = std::string(part.size() < 100 ? R"("}})" : "") + std::string(1, '\0');
    ASSERT_EQ(::write(peer.fd, end.data(), end.size()), static_cast<ssize_t>(end.size()));
    EXPECT_TRUE(becomes(true)) << part.size();
  }
  ASSERT_TRUE(queue.RunUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, (std::vector<std::string>{R"(kept|{"x":""}|)"}));
}

TEST_F(DevToolsLinkTest, ThePeerClosingIsReportedOnceAndOwnCloseIsQuiet) {
  // This command is never answered: the end of the link must answer it, or its sender would wait
  // for good.
  std::optional<Reply> reply;
  link->Send("Browser.getVersion", {}, {}, [&](const Reply& r) { reply = r; });
  ::shutdown(peer.fd, SHUT_WR);
  ASSERT_TRUE(queue.RunUntil([&] { return reply && closed_why; }));
  EXPECT_EQ(*closed_why, "Chromium closed the DevTools pipe");
  EXPECT_FALSE(reply->ok);
  EXPECT_TRUE(reply->link_ended);
}

TEST(DevToolsLinkWrites, APeerThatStopsReadingEndsTheLinkInsteadOfBlocking) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  TaskQueue queue;
  std::optional<std::string> closed_why;
  std::optional<Reply> reply;
  // Declared after the queue and the variables its callbacks write to, so it is destroyed before
  // them. It takes the large kMaxMessageBytes in place of the fixture's 100.
  DevToolsLink link(pair[0], pair[0], queue.poster(), {}, [&](const std::string& why) { closed_why = why; },
                    kMaxMessageBytes, 200);
  // Far more than the socket buffer takes, and nobody reads: Send returns.
  link.Send("Runtime.evaluate", {{"expression", std::string(4 << 20, 'x')}}, "S", [&](const Reply& r) { reply = r; });
  // Both the open command and the owner are told through the queue, so neither callback runs
  // inside Send.
  ASSERT_TRUE(queue.RunUntil([&] { return reply && closed_why; }));
  EXPECT_FALSE(reply->ok);
  EXPECT_NE(closed_why->find("stopped reading"), std::string::npos) << *closed_why;
  EXPECT_TRUE(link.closed());
  ::close(pair[1]);
}

TEST_F(DevToolsLinkTest, CloseDropsCallbacksThatHaveNotRunYet) {
  peer.Write(R"({"method":"Page.frameNavigated","params":{}})");
  // Give the reader time to post the event, then close before it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // From here on a task the reader has posted may still be in the queue, but the link it was
  // posted for is gone.
  link.reset();
  // Runs what is left, so that a late callback would show up in `events`. The condition locks the
  // mutex itself, which works because RunUntil does not hold it while asking.
  queue.RunUntil([&] { std::lock_guard l(queue.mutex); return queue.tasks.empty(); });
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(closed_why);
}

}  // namespace
}  // namespace qrl::cdp
