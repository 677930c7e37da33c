/*
 * Carries JSON messages, each ended by a NUL byte, between the host and Chromium over a pair of
 * descriptors. Any thread may send: a command gets the next id, its handler is stored under that
 * id, and the text is written. One reader thread cuts the incoming bytes into messages, matches
 * answers to their handlers and turns the rest into events. Handlers run as tasks given to the
 * poster, except a probe's, which runs on the reader thread. A shared alive flag lets queued tasks
 * notice that the link has gone. Closing, a failed write and the end of the stream all stop the
 * reader, which then fails the commands still waiting.
 */
#include "quorlin/chromium/devtools.hpp"

#include "quorlin/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

namespace qrl::cdp {

void MessageSplitter::Feed(std::string_view bytes, std::vector<std::string>& out,
                           std::vector<Oversized>& skipped) {
  while (!bytes.empty()) {
    const auto nul = bytes.find('\0');
    const auto take = nul == std::string_view::npos ? bytes.size() : nul;
    // The limit counts the message without its NUL, and a message of exactly the limit passes.
    // With a limit of 10 and 8 bytes held, a piece of 2 is kept, while a piece of 3 makes 11 and
    // starts the skipping.
    if (!skipping_ && partial_.size() + take > limit_) {
      // From here on only the head, the tail and the count are kept.
      skipping_ = true;
      skipped_.head = partial_.substr(0, kOversizedHeadBytes);
      skipped_.tail = partial_.substr(partial_.size() - std::min(partial_.size(), kOversizedHeadBytes));
      skipped_.size = partial_.size();
      partial_.clear();
      partial_.shrink_to_fit();
    }
    if (skipping_) {
      const auto piece = bytes.substr(0, take);
      // The head may still be short, when little had been held before the limit was passed, so it
      // is filled up from the new piece.
      if (skipped_.head.size() < kOversizedHeadBytes)
        skipped_.head.append(piece.substr(0, kOversizedHeadBytes - skipped_.head.size()));
      // The tail holds the last kOversizedHeadBytes of what came so far.
      if (piece.size() >= kOversizedHeadBytes) {
        skipped_.tail.assign(piece.substr(piece.size() - kOversizedHeadBytes));
      } else {
        skipped_.tail.append(piece);
        if (skipped_.tail.size() > kOversizedHeadBytes) skipped_.tail.erase(0, skipped_.tail.size() - kOversizedHeadBytes);
      }
      skipped_.size += take;
    } else {
      partial_.append(bytes.substr(0, take));
    }
    // Without a NUL the whole input has been taken in, and the unfinished message waits in the
    // members for the next call.
    if (nul == std::string_view::npos) break;
    if (skipping_) {
      skipped.push_back(std::move(skipped_));
      skipped_ = {};
      skipping_ = false;
    } else {
      out.push_back(std::move(partial_));
      // A moved-from string has an unspecified value, so it is emptied before the next message is
      // appended to it.
      partial_.clear();
    }
    bytes.remove_prefix(nul + 1);
  }
}

// Reads the id without parsing, which also works on the cut head of an oversized message. The id
// must be the first member and be followed by a comma: {"id":17,"result":... gives 17, while an
// event, or {"id":17} alone, gives 0. Send counts from 1 if next_id_ starts at 0, so 0 can stand
// for no id.
std::int64_t ReplyId(std::string_view head) {
  constexpr std::string_view kStart = "{\"id\":";
  if (!head.starts_with(kStart)) return 0;
  std::int64_t id = 0;
  std::size_t i = kStart.size();
  // The bound is tested before each digit is added, so the largest product is about ten times
  // 2^53, which fits in 64 bits. A digit left over is not a comma, and the result is then 0.
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9' && id < (std::int64_t{1} << 53); ++i)
    id = id * 10 + (head[i] - '0');
  return i < head.size() && head[i] == ',' ? id : 0;
}

// Searches from the end and returns a view into the text, valid as long as the text is. A page's
// string can't pass for the key, because quotes inside JSON strings are escaped. Empty means no
// session was found.
std::string_view SessionOf(std::string_view text) {
  constexpr std::string_view kKey = "\"sessionId\":\"";
  const auto at = text.rfind(kKey);
  if (at == std::string_view::npos) return {};
  const auto from = at + kKey.size();
  const auto end = text.find('"', from);
  return end == std::string_view::npos ? std::string_view() : text.substr(from, end - from);
}

namespace {

const std::string kClosedText = "the DevTools link is closed";

// Runs a callback on a message from Chromium. A message whose members have
// other types than the protocol gives them is dropped, never thrown further.
template <typename F>
void Guarded(F&& call) {
  try {
    call();
  } catch (const nlohmann::json::exception&) {
  }
}

// Writes all of `data` within the time limit; false on an error, a closed
// peer or a peer that stopped reading.
bool WriteAll(int fd, std::string_view data, int timeout_ms) {
  // The deadline is fixed once for the whole message, so a peer that takes a few bytes at a time
  // does not extend it at each step.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // send works on sockets only; a pipe answers ENOTSOCK, and the same bytes then go through
    // write.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

DevToolsLink::DevToolsLink(int read_fd, int write_fd, Poster post, EventHandler on_event,
                           std::function<void(const std::string&)> on_closed, std::size_t limit,
                           int write_timeout_ms)
    : read_fd_(read_fd), write_fd_(write_fd), post_(std::move(post)), on_event_(std::move(on_event)),
      on_closed_(std::move(on_closed)), limit_(limit), write_timeout_ms_(write_timeout_ms) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  // The flag must exist before the reader starts, since the loop hands weak references to it to
  // the tasks it posts.
  alive_ = std::make_shared<bool>(true);
  reader_ = std::thread([this] { ReadLoop(); });
}

DevToolsLink::~DevToolsLink() {
  // Close may still post failures for waiting commands. Tasks look at the flag before they call a
  // handler, so those that have not run when it turns false do nothing.
  Close();
  *alive_ = false;
}

bool DevToolsLink::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Returns the command's id, or 0 on a closed link. Even then the handler is called through the
// poster and not from inside this call, so a caller need not expect it before Send returns.
std::int64_t DevToolsLink::Send(std::string_view method, const nlohmann::json& params, std::string_view session,
                                ReplyHandler on_reply) {
  nlohmann::json message = {{"method", method}, {"params", params.is_null() ? nlohmann::json::object() : params}};
  if (!session.empty()) message["sessionId"] = session;
  std::int64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      id = ++next_id_;
      // Stored before the message is written, because the answer can reach the reader thread
      // before Write returns.
      if (on_reply) pending_.emplace(id, std::move(on_reply));
    }
  }
  if (id == 0) {
    if (on_reply) {
      std::weak_ptr<bool> alive = alive_;
      post_([alive, handler = std::move(on_reply)] {
        if (auto a = alive.lock(); a && *a) Guarded([&] { handler(Reply{false, nullptr, kClosedText, true}); });
      });
    }
    return 0;
  }
  message["id"] = id;
  Write(message);
  return id;
}

void DevToolsLink::Write(const nlohmann::json& message) {
  // Invalid UTF-8 is replaced instead of throwing. Control characters come out escaped, so the NUL
  // added next is the only one in the text.
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\0');
  bool written;
  {
    // Held for the whole message, so that two threads' messages can't mix. It is not mutex_, so
    // the reader can go on matching answers while a write waits.
    std::lock_guard lock(write_mutex_);
    written = write_fd_ >= 0 && WriteAll(write_fd_, text, write_timeout_ms_);
  }
  // A message cut short leaves the stream unusable: the link ends.
  if (!written) Abort("could not write to Chromium (it stopped reading, or has gone)");
}

// The callback runs on the reader thread as soon as the answer's id is read, so it must be short
// and fit to run there. An error answer counts too. On a closed link the result is 0 and the
// callback is not kept; FailPending does not call probes either.
std::int64_t DevToolsLink::Probe(std::string_view method, std::function<void()> on_answer) {
  std::int64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    id = ++next_id_;
    probes_.emplace(id, std::move(on_answer));
  }
  Write({{"method", method}, {"params", nlohmann::json::object()}, {"id", id}});
  return id;
}

void DevToolsLink::ShedEvents(EventShedding shedding) {
  std::lock_guard lock(mutex_);
  // Replaced as a whole and not changed in place: the reader copies the pointer under the lock and
  // calls the functions without it, so an older set lives until its last user is done.
  shedding_ = std::make_shared<const EventShedding>(std::move(shedding));
}

void DevToolsLink::TellOversizedEvents(std::function<void(const Oversized&)> on_oversized) {
  std::lock_guard lock(mutex_);
  on_oversized_ = std::move(on_oversized);
}

// Marks the link closed and wakes the reader, which does the rest; the descriptors stay open until
// Close. The first reason is kept, and calls after it do nothing.
void DevToolsLink::Abort(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    abort_why_ = why;
  }
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  }
}

void DevToolsLink::FailPending(const std::string& why) {
  std::map<std::int64_t, ReplyHandler> failed;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock gives each handler to one caller only: when Close comes after the
    // reader has already failed them, it finds the map empty.
    failed.swap(pending_);
  }
  if (failed.empty()) return;
  std::weak_ptr<bool> alive = alive_;
  post_([alive, failed = std::move(failed), why] {
    for (auto& [id, handler] : failed) {
      // Looked at again before each handler, since the one before may have destroyed the link.
      if (auto a = alive.lock(); !a || !*a) return;
      Guarded([&] { handler(Reply{false, nullptr, why, true}); });
    }
  });
}

void DevToolsLink::Close() {
  {
    std::lock_guard lock(mutex_);
    // After Abort, or when the stream has ended, closed_ is already true but the reader has not
    // been joined and the descriptors are open, so closed_ alone is not enough to return.
    if (closed_ && !reader_.joinable()) return;
    closed_ = true;
  }
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  }
  // Called from another thread, this waits for the reader to end before the descriptors are
  // closed, so that it can't poll a number the system has since given to something else.
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  {
    std::lock_guard lock(write_mutex_);
    // One descriptor may serve both directions; it is then closed once, as the read end below.
    if (write_fd_ >= 0 && write_fd_ != read_fd_) ::close(write_fd_);
    write_fd_ = -1;
  }
  if (read_fd_ >= 0) ::close(read_fd_);
  read_fd_ = -1;
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  FailPending(kClosedText);
}

void DevToolsLink::ReadLoop() {
  MessageSplitter splitter(limit_);
  std::vector<char> buffer(1 << 16);
  std::vector<std::string> messages;
  std::vector<Oversized> skipped;
  std::string why;
  for (;;) {
    pollfd fds[2] = {{read_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // True only while the reader waits with no part of a message in hand, so that silence can be
    // told from a long message still arriving.
    reader_waiting_ = !splitter.inside();
    const int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    reader_waiting_ = false;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = "could not wait for Chromium";
      break;
    }
    // The wake byte is looked at before the data, so bytes still unread when the link is closed
    // are left.
    if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) {
      std::lock_guard lock(mutex_);
      why = abort_why_.empty() ? kClosedText : abort_why_;
      break;
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t got = ::read(read_fd_, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      why = "could not read from Chromium";
      break;
    }
    if (got == 0) {
      why = "Chromium closed the DevTools pipe";
      break;
    }
    messages.clear();
    skipped.clear();
    splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), messages, skipped);
    // Complete messages of one read are handled before its oversized ones, whatever their order in
    // the stream.
    for (auto& m : messages) Dispatch(std::move(m));
    for (const auto& s : skipped) Skip(s);
  }
  bool by_close;
  {
    std::lock_guard lock(mutex_);
    // Taken before closed_ is set below. A plain Close leaves abort_why_ empty and is not reported
    // to on_closed_; an Abort with a reason, a read error or the end of the stream is.
    by_close = closed_ && abort_why_.empty();
    closed_ = true;
  }
  FailPending(why);
  if (!by_close && on_closed_) {
    std::weak_ptr<bool> alive = alive_;
    post_([alive, handler = on_closed_, why] {
      if (auto a = alive.lock(); a && *a) handler(why);
    });
  }
}

void DevToolsLink::Skip(const Oversized& message) {
  // An event is told to the owner that asks, or dropped; an answer fails its
  // command, which then knows why.
  const auto id = ReplyId(message.head);
  std::weak_ptr<bool> alive = alive_;
  if (id == 0) {
    std::function<void(const Oversized&)> tell;
    {
      std::lock_guard lock(mutex_);
      tell = on_oversized_;
    }
    if (tell)
      post_([alive, tell = std::move(tell), message] {
        if (auto a = alive.lock(); a && *a) Guarded([&] { tell(message); });
      });
    return;
  }
  ReplyHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Taken out under the lock and posted outside it, so no other path can answer the same command
    // again.
    handler = std::move(it->second);
    pending_.erase(it);
  }
  Reply reply;
  reply.error = "a DevTools message exceeds " + std::to_string(limit_) + " bytes (" + std::to_string(message.size) +
                " bytes)";
  reply.too_large = true;
  post_([alive, handler = std::move(handler), reply = std::move(reply)] {
    if (auto a = alive.lock(); a && *a) Guarded([&] { handler(reply); });
  });
}

// Counts droppable events per session in windows of time and tells whether this one is over the
// bounds. A bound of 0 is off. The counts need no lock, as only the reader thread comes here.
bool DevToolsLink::Floods(const std::shared_ptr<const EventShedding>& shedding, std::string_view text) {
  if (shedding->flood_events == 0 && shedding->flood_bytes == 0) return false;
  const double arrived =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const double window = std::chrono::duration<double, std::milli>(shedding->flood_window).count();
  // The time the event itself tells is preferred to its arrival, so events that were held up and
  // arrive together are counted by when they were made.
  std::optional<double> told = shedding->flood_clock ? shedding->flood_clock(text) : std::nullopt;
  const double now = told.value_or(arrived);
  const auto session = SessionOf(text);
  auto it = flood_counts_.find(session);
  if (it == flood_counts_.end()) {
    // Sessions that have gone leave their counts behind: forgotten once there are many.
    if (flood_counts_.size() >= 64) flood_counts_.clear();
    it = flood_counts_.emplace(std::string(session), FloodCount{now}).first;
  }
  auto& count = it->second;
  // A new window, also when the clock goes back (another clock, or a page's new document).
  if (now - count.start >= window || now < count.start) count = FloodCount{now};
  count.events += 1;
  count.bytes += text.size();
  // Once over a bound, the rest of the window is dropped, and on_flood is told once per window and
  // not for each event.
  if (count.flooding) return true;
  if ((shedding->flood_events == 0 || count.events <= shedding->flood_events) &&
      (shedding->flood_bytes == 0 || count.bytes <= shedding->flood_bytes))
    return false;
  count.flooding = true;
  if (shedding->on_flood) {
    std::weak_ptr<bool> alive = alive_;
    post_([alive, shedding, session = std::string(session)] {
      if (auto a = alive.lock(); a && *a) Guarded([&] { shedding->on_flood(session); });
    });
  }
  return true;
}

// Works on the raw text, so a dropped event costs no parsing. Ignored events go uncounted; those
// not droppable pass however long the backlog is; the others are dropped in a flood or once either
// backlog bound is reached.
bool DevToolsLink::Shed(std::string_view text) {
  std::shared_ptr<const EventShedding> shedding;
  {
    std::lock_guard lock(mutex_);
    shedding = shedding_;
  }
  if (!shedding) return false;
  if (shedding->ignored && shedding->ignored(text)) return true;
  if (!shedding->droppable || !shedding->droppable(text)) return false;
  if (Floods(shedding, text)) return true;
  if (backlog_->events < kEventBacklog && backlog_->bytes < kEventBacklogBytes) return false;
  std::weak_ptr<bool> alive = alive_;
  // Held through post_ below, whose task takes mutex_ itself, so the poster must queue tasks and
  // not run them at once.
  std::lock_guard lock(mutex_);
  dropped_[std::string(SessionOf(text))] += 1;
  // One report is out at a time: later drops add to dropped_ until the task takes the counts and
  // clears the mark.
  if (!std::exchange(drop_report_posted_, true) && shedding->on_dropped) {
    // Behind the events that wait: it runs once the owner has caught up.
    post_([this, alive, shedding] {
      if (auto a = alive.lock(); !a || !*a) return;
      std::map<std::string, std::size_t> counts;
      {
        std::lock_guard lock(mutex_);
        counts.swap(dropped_);
        drop_report_posted_ = false;
      }
      Guarded([&] { shedding->on_dropped(counts); });
    });
  }
  return true;
}

void DevToolsLink::Dispatch(std::string text) {
  if (const auto id = ReplyId(std::string_view(text).substr(0, kOversizedHeadBytes)); id != 0) {
    std::function<void()> probe;
    {
      std::lock_guard lock(mutex_);
      if (auto it = probes_.find(id); it != probes_.end()) {
        probe = std::move(it->second);
        probes_.erase(it);
      }
    }
    if (probe) {
      Guarded([&] { probe(); });
      return;
    }
  }
  if (Shed(text)) return;
  // Texts of the page (its messages, titles, values) may hold lone
  // surrogates, which Chromium writes as escapes a strict reader refuses.
  ReplaceLoneSurrogateEscapes(text);
  // With exceptions off, a text that can't be parsed gives a discarded value, which is not an
  // object and so takes the branch below.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  std::weak_ptr<bool> alive = alive_;
  if (!parsed.is_object()) {
    // Still unreadable: a reply fails its command (the id comes first), anything else is dropped.
    const auto id = ReplyId(std::string_view(text).substr(0, kOversizedHeadBytes));
    ReplyHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = id == 0 ? pending_.end() : pending_.find(id);
      if (it == pending_.end()) return;
      handler = std::move(it->second);
      pending_.erase(it);
    }
    post_([alive, handler = std::move(handler)] {
      if (auto a = alive.lock(); a && *a)
        Guarded([&] { handler(Reply{false, nullptr, "Chromium's answer could not be read", false}); });
    });
    return;
  }
  if (auto id = parsed.find("id"); id != parsed.end() && id->is_number_integer()) {
    ReplyHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id->get<std::int64_t>());
      // No handler is stored for a command sent without one, so its answer ends here.
      if (it == pending_.end()) return;
      handler = std::move(it->second);
      pending_.erase(it);
    }
    Reply reply;
    if (auto error = parsed.find("error"); error != parsed.end()) {
      reply.error = error->is_object() && error->contains("message") && (*error)["message"].is_string()
                        ? (*error)["message"].get<std::string>()
                        : error->dump();
    } else {
      reply.ok = true;
      auto result = parsed.find("result");
      // Shared and constant, so copying the Reply does not copy the JSON.
      reply.result = std::make_shared<const nlohmann::json>(result != parsed.end() ? std::move(*result)
                                                                                   : nlohmann::json::object());
    }
    post_([alive, handler = std::move(handler), reply = std::move(reply)] {
      if (auto a = alive.lock(); a && *a) Guarded([&] { handler(reply); });
    });
    return;
  }
  auto method = parsed.find("method");
  if (method == parsed.end() || !method->is_string() || !on_event_) return;
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const std::size_t bytes = text.size();
  // Counted before posting, so that Shed sees the event as waiting from the moment it is queued.
  backlog_->events += 1;
  backlog_->bytes += bytes;
  auto shared = std::make_shared<nlohmann::json>(std::move(parsed));
  post_([alive, handler = on_event_, shared, backlog = backlog_, bytes] {
    // Taken off before the alive check, and through a shared pointer of the task's own, so the
    // count is right and the memory valid even when the link has gone.
    backlog->events -= 1;
    backlog->bytes -= bytes;
    if (auto a = alive.lock(); !a || !*a) return;
    const auto& m = *shared;
    auto params = m.find("params");
    auto session = m.find("sessionId");
    Guarded([&] {
      handler(m["method"].get<std::string>(), params != m.end() && params->is_object() ? *params : kEmpty,
              session != m.end() && session->is_string() ? session->get<std::string>() : std::string());
    });
  });
}

}  // namespace qrl::cdp
