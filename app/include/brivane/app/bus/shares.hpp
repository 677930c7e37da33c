#pragma once
// The shares of the bus that outside sources get: every `/skp` connection
// and every dashboard socket puts what it sends on the bus through a share
// of its own, and reads its socket on only while its share has room.
//
// What counts is what the bus's pacing readers (the web server's state
// updater, which keeps the shots and what the dashboards are told, and the
// system actor: `BusReceiver::pace`) have not read yet of each
// source's messages. All outside sources together may have `ShareBounds`
// of it, and each of those that have some unread gets an equal part of
// that: so one source, or many, can never put more on the bus than its
// readers take, and a source that sends a little (a launch monitor's shot)
// always finds room beside one that floods. A source past its share waits
// (its socket is not read meanwhile, so the peer's own sends wait in its
// connection). However many sources wait, a run of waits is told in two
// lines: a warning that names the first when it begins, and one with the
// count of waits and sources once none began for 5 s. A pacing reader that has
// read nothing for a second holds no source up longer than that: each
// may then put one message a second.
//
// Log lines go to the target "brivane::bus".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "brivane/app/bus/message.hpp"
#include "brivane/app/bus/queue.hpp"
#include "skelder/source_queue.hpp"

namespace brivane::bus {

// What the outside sources together may have on the bus that its pacing
// readers have not read: a quarter of its room in messages (what a
// practice command and the blocks it moves take with it still fits
// several times) and half its bound of peers' bytes.
struct ShareBounds {
  std::size_t messages = kBusCapacity / 4;
  std::size_t bytes = kBusBytes / 2;
};

// The longest a source waits for room while the pacing readers read
// nothing.
inline constexpr std::chrono::seconds kLongestShareWait{1};

class Shares : public std::enable_shared_from_this<Shares> {
 public:
  using Clock = std::chrono::steady_clock;
  class Source;

  // Made shared: every source holds the shares it was made by.
  static std::shared_ptr<Shares> make(QueueSender bus, ShareBounds bounds = {});
  Shares(const Shares&) = delete;
  Shares& operator=(const Shares&) = delete;

  // A new source; `name` names it in its warning ("the dashboard socket
  // ui.0000abcd:").
  std::shared_ptr<Source> join(std::string name);

  // What the outside sources have on the bus now that the pacing readers
  // have not read: messages and their bytes.
  std::pair<std::size_t, std::size_t> unread();

 private:
  Shares(QueueSender bus, ShareBounds bounds) : bus_(std::move(bus)), bounds_(bounds) {}

  struct Account {
    std::string name;
    std::size_t messages = 0;  // unread by the pacing readers
    std::size_t bytes = 0;
    std::optional<Clock::time_point> waiting;  // since when room was refused
  };
  struct Put {
    std::uint64_t seq;
    std::shared_ptr<Account> account;
    std::size_t bytes;
  };

  // Lets go of the puts the pacing readers have read; under the mutex.
  void trim();
  bool room(Account& account, Clock::time_point now);
  void put(const std::shared_ptr<Account>& account, MsgPtr msg);

  QueueSender bus_;
  const ShareBounds bounds_;
  std::mutex mutex_;
  std::deque<Put> puts_;  // in the bus's order
  std::size_t bytes_ = 0;
  std::size_t holders_ = 0;  // accounts with messages unread
  skelder::source_queue::QuietRun waits_{std::chrono::seconds(5)};  // the sources made to wait
};

// One source's share. Used by the source's own strand or thread.
class Shares::Source {
 public:
  // Whether the source may put its next message now: while it has nothing
  // unread, when the sources together are within their bounds; else while
  // it has less unread than its part of them too. The first refusal of a
  // run of them, of any source, is warned of.
  bool room() { return shares_->room(*account_, Clock::now()); }
  bool room_at(Clock::time_point now) { return shares_->room(*account_, now); }

  // Puts the message on the bus, counted against the share (room or not).
  void put(MsgPtr msg) { shares_->put(account_, std::move(msg)); }

  // What this source has on the bus that the pacing readers have not read.
  std::pair<std::size_t, std::size_t> unread();

 private:
  friend class Shares;
  Source(std::shared_ptr<Shares> shares, std::shared_ptr<Account> account)
      : shares_(std::move(shares)), account_(std::move(account)) {}

  std::shared_ptr<Shares> shares_;
  std::shared_ptr<Account> account_;
};

}  // namespace brivane::bus
