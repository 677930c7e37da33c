/*
 * Limits how much outside sources may have unread on the bus, in total and each for itself. room()
 * decides whether a source may send now, put() charges the message to its account and records it
 * in puts_, and trim() takes the charge back once the bus's paced position has moved past it.
 * Accounts, totals and puts_ change together under mutex_, so the sums stay equal to the records
 * still listed.
 */
#include "brivane/app/bus/shares.hpp"

#include <algorithm>

#include "brivane/app/bus.hpp"
#include "skelder/log.hpp"

namespace brivane::bus {

std::shared_ptr<Shares> Shares::make(QueueSender bus, ShareBounds bounds) {
  return std::shared_ptr<Shares>(new Shares(std::move(bus), bounds));
}

// shared_from_this() needs an object already held by a shared_ptr, which make() sees to.
std::shared_ptr<Shares::Source> Shares::join(std::string name) {
  auto account = std::make_shared<Account>();
  account->name = std::move(name);
  return std::shared_ptr<Source>(new Source(shared_from_this(), std::move(account)));
}

std::pair<std::size_t, std::size_t> Shares::unread() {
  std::lock_guard lock(mutex_);
  trim();
  return {puts_.size(), bytes_};
}

void Shares::trim() {
  const std::uint64_t paced = bus_.paced();
  // Records stand in sequence order, so the first one not yet passed ends the walk: at paced 7,
  // puts 5 and 6 go and 7 stays. The caller holds mutex_.
  while (!puts_.empty() && puts_.front().seq < paced) {
    Put& put = puts_.front();
    Account& account = *put.account;
    account.messages -= 1;
    account.bytes -= put.bytes;
    if (account.messages == 0) holders_ -= 1;
    bytes_ -= put.bytes;
    puts_.pop_front();
  }
}

bool Shares::room(Account& account, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  trim();
  if (const auto run = waits_.end_if_quiet(now)) {
    skelder::log::get(kLogTarget)
        ->warn("bus: no source waited for its share of the bus for 5 s; waited: {}", run->text("time(s)"));
  }
  bool room = puts_.size() < bounds_.messages && bytes_ < bounds_.bytes;
  if (room && account.messages > 0) {
    // An equal part for each source with something unread, and room left
    // for one more that comes.
    const std::size_t parts = holders_ + 1;
    // With a bound of 90 messages and two holders, parts is 3: a source with 29 unread gets room,
    // one with 30 does not. A source with nothing unread skips this test and needs only the totals
    // to have room.
    room = account.messages < std::max<std::size_t>(1, bounds_.messages / parts) && account.bytes < bounds_.bytes / parts;
  }
  if (room) {
    account.waiting.reset();
    return true;
  }
  if (account.waiting) {
    if (now - *account.waiting < kLongestShareWait) return false;
    // The readers have read nothing of it for that long: one message goes.
    account.waiting = now;
    return true;
  }
  account.waiting = now;
  if (waits_.lose(account.name, now)) {
    skelder::log::get(kLogTarget)
        ->warn("bus: {} sends more than its share of the bus (at most {} messages or {} bytes of all outside "
               "sources together that the hub has not read yet); reading it no faster than the hub reads; until "
               "no source waits for 5 s, sources that do are counted, not told one by one",
               account.name, bounds_.messages, bounds_.bytes);
  }
  return false;
}

void Shares::put(const std::shared_ptr<Account>& account, MsgPtr msg) {
  const std::size_t bytes = msg ? BroadcastBytes<BusMsg>::of(*msg) : 0;
  // The puts take their places in the bus's order under the lock; their
  // readers are woken once it is let go.
  QueueHold hold;
  std::lock_guard lock(mutex_);
  const auto seq = bus_.put_numbered(std::move(msg), bytes);
  // Without a number the message is charged to nobody.
  if (!seq) return;
  if (account->messages == 0) holders_ += 1;
  account->messages += 1;
  account->bytes += bytes;
  bytes_ += bytes;
  puts_.push_back(Put{*seq, account, bytes});
}

std::pair<std::size_t, std::size_t> Shares::Source::unread() {
  std::lock_guard lock(shares_->mutex_);
  shares_->trim();
  return {account_->messages, account_->bytes};
}

}  // namespace brivane::bus
