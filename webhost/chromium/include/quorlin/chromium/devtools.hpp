#pragma once
// The DevTools protocol link to one Chromium child: NUL-delimited JSON
// messages over two pipes, command ids with their replies, flat sessions.

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qrl::cdp {

// The largest message the link takes whole from Chromium (64 MiB). A longer
// one is skipped without being kept: the command it answers fails, an event
// is dropped (and told to the owner that asks, DevToolsLink::TellOversizedEvents),
// and the link goes on.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;

// A message that was skipped: its first bytes (enough to name the command it
// answers or the event's method), its last bytes (an event's last members
// and its session) and its whole length.
struct Oversized {
  std::string head;
  std::string tail;
  std::size_t size = 0;
};
inline constexpr std::size_t kOversizedHeadBytes = 256;

// The command id a reply begins with (Chromium writes "id" first), 0 when
// the text does not begin as a reply.
std::int64_t ReplyId(std::string_view head);
// The session a message ends with (Chromium writes "sessionId" last), empty
// when it names none.
std::string_view SessionOf(std::string_view text);

// Splits a byte stream into NUL-terminated messages. A message that grows
// beyond the limit before its NUL is skipped up to its NUL.
class MessageSplitter {
public:
  explicit MessageSplitter(std::size_t limit = kMaxMessageBytes) : limit_(limit) {}

  // Appends bytes; every message completed by them goes to `out`, in order,
  // and every skipped one to `skipped`.
  void Feed(std::string_view bytes, std::vector<std::string>& out, std::vector<Oversized>& skipped);
  std::size_t pending() const { return partial_.size(); }
  // Part of a message has come (kept or being skipped) and its end not yet.
  bool inside() const { return skipping_ || !partial_.empty(); }

private:
  std::size_t limit_;
  std::string partial_;
  bool skipping_ = false;
  Oversized skipped_;
};

// A command's outcome: the "result" object, or the protocol's error text.
struct Reply {
  bool ok = false;
  std::shared_ptr<const nlohmann::json> result;  // the "result" member when ok
  std::string error;                             // the "error" message otherwise
  bool link_ended = false;  // no answer came: the link ended first (error says why)
  bool too_large = false;   // the answer was longer than the link takes
};

using ReplyHandler = std::function<void(const Reply&)>;
// An event: method, its "params" and the session it came from (empty for the
// browser's own session).
using EventHandler =
    std::function<void(const std::string& method, const nlohmann::json& params, const std::string& session)>;
// Runs a task on the thread that owns the engine's objects.
using Poster = std::function<void(std::function<void()>)>;

// Events that wait for the owner's thread are bounded: while more than
// kEventBacklog of them (or kEventBacklogBytes of their text) wait, an event
// whose text `droppable` accepts (on the reader thread, before the text is
// read as JSON, so that a flood costs the reader next to nothing) is
// dropped, and `on_dropped` is posted behind the events that wait with the
// number dropped in each session since it last ran.
inline constexpr std::size_t kEventBacklog = 2048;
inline constexpr std::size_t kEventBacklogBytes = std::size_t{16} << 20;
//
// A session whose droppable events pass `flood_events` events or
// `flood_bytes` bytes within one `flood_window` floods: the rest of them in
// that window are dropped unread, whatever the backlog, and `on_flood` is
// posted once for each window in which the session floods (a bound of 0 is
// none). The window is of the time `flood_clock` reads from an event's text
// (in milliseconds; when it reads none, or is not set, of the time the
// event is read), so that a reader slowed down by a busy machine sees a
// flood as dense as it was made. Events that `ignored` accepts are of no use
// to the owner and are always dropped unread.
struct EventShedding {
  std::function<bool(std::string_view text)> droppable;
  std::function<void(const std::map<std::string, std::size_t>& by_session)> on_dropped;
  std::function<bool(std::string_view text)> ignored;
  std::size_t flood_events = 0;
  std::size_t flood_bytes = 0;
  std::chrono::milliseconds flood_window{1000};
  std::function<void(const std::string& session)> on_flood;
  std::function<std::optional<double>(std::string_view text)> flood_clock;
};

// The link over two descriptors: it writes commands to `write_fd` and a
// reader thread reads messages from `read_fd`. Replies, events and the end of
// the link are handed to the poster, so they run on the owner's thread; the
// link never calls back on its reader thread. Sending may happen from any
// thread. The link owns both descriptors.
class DevToolsLink {
public:
  // A message that Chromium does not take within `write_timeout_ms` ends
  // the link (a hung child never holds up the owner's thread for long).
  DevToolsLink(int read_fd, int write_fd, Poster post, EventHandler on_event,
               std::function<void(const std::string& why)> on_closed,
               std::size_t limit = kMaxMessageBytes, int write_timeout_ms = 5000);
  ~DevToolsLink();
  DevToolsLink(const DevToolsLink&) = delete;
  DevToolsLink& operator=(const DevToolsLink&) = delete;

  // Sends a command and returns its id (0 when the link is closed; the
  // handler is then called, posted, with an error). A command sent without a
  // handler gets no callback: its reply is read and dropped.
  std::int64_t Send(std::string_view method, const nlohmann::json& params, std::string_view session = {},
                    ReplyHandler on_reply = {});

  // What may be dropped while the owner falls behind (nothing until set).
  void ShedEvents(EventShedding shedding);
  // An event too large to take is handed to `on_oversized` (posted, as its
  // head and tail) instead of being dropped unseen: an event Chromium waits
  // to have answered (a screencast frame's ack) can be answered. Until set,
  // such events are dropped.
  void TellOversizedEvents(std::function<void(const Oversized& message)> on_oversized);

  // Sends a command whose answer is only waited for: `on_answer` runs on the
  // reader thread as soon as the answer is read (unread, and not when the
  // link ends first), so it tells how long Chromium takes to answer however
  // busy the owner's thread is. It must be quick and must not call the link.
  std::int64_t Probe(std::string_view method, std::function<void()> on_answer);
  // Whether the reader has read all that Chromium wrote, up to the end of a
  // message, and waits for more (a probe's answer that has not come then is
  // not one the reader is still busy getting to, nor one behind the rest of
  // a message Chromium is still writing).
  bool reader_waiting() const { return reader_waiting_; }

  // Ends the link: no more sends, the reader stops, pending replies fail with
  // "the DevTools link is closed". Safe to call more than once and from the
  // owner's thread.
  void Close();
  bool closed() const;

private:
  void ReadLoop();
  void Write(const nlohmann::json& message);  // a whole message, or the link ends
  void Dispatch(std::string text);
  bool Shed(std::string_view text);  // dropped while the owner falls behind
  bool Floods(const std::shared_ptr<const EventShedding>& shedding, std::string_view text);
  void Skip(const Oversized& message);
  void FailPending(const std::string& why);
  void Abort(const std::string& why);

  int read_fd_;
  int write_fd_;
  int wake_[2] = {-1, -1};
  Poster post_;
  EventHandler on_event_;
  std::function<void(const std::string&)> on_closed_;
  std::size_t limit_;
  int write_timeout_ms_;

  std::shared_ptr<bool> alive_;  // posted callbacks run only while it holds true
  struct Backlog {
    std::atomic<std::size_t> events{0};
    std::atomic<std::size_t> bytes{0};
  };
  std::shared_ptr<Backlog> backlog_ = std::make_shared<Backlog>();
  std::shared_ptr<const EventShedding> shedding_;  // under mutex_
  std::function<void(const Oversized&)> on_oversized_;  // under mutex_
  std::map<std::string, std::size_t> dropped_;      // under mutex_
  bool drop_report_posted_ = false;                 // under mutex_
  std::mutex write_mutex_;       // one whole message at a time
  mutable std::mutex mutex_;     // guards the fields below
  bool closed_ = false;
  std::string abort_why_;  // why the link ended from the sending side
  std::int64_t next_id_ = 0;
  std::map<std::int64_t, ReplyHandler> pending_;
  std::map<std::int64_t, std::function<void()>> probes_;
  std::atomic<bool> reader_waiting_{false};
  // Each session's droppable events in its current window (reader thread only).
  struct FloodCount {
    double start = 0;  // milliseconds
    std::size_t events = 0;
    std::size_t bytes = 0;
    bool flooding = false;
  };
  std::map<std::string, FloodCount, std::less<>> flood_counts_;
  std::thread reader_;
};

}  // namespace qrl::cdp
