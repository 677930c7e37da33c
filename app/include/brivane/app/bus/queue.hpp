#pragma once
// The bus queue: one bounded broadcast ring of shared messages
// (brivane/app/bus/broadcast.hpp holds the ring itself).
//
// - Any number of sending ends (`QueueSender`, copyable) and receiving ends
//   (`QueueReceiver`, move-only, made from a sending end), usable from any
//   thread. All of them see the messages in one common order.
// - A receiving end gets every message put after it was made, and none put
//   before. Every reader holds the same immutable message; nothing is copied
//   per reader.
// - Putting never waits. The ring keeps the newest `capacity` messages; when
//   it is full the oldest is overwritten whether or not everyone read it.
//   Peers' messages count what they hold, and the ring also lets go of its
//   oldest messages while the newest peers' messages together hold more
//   than `kBusBytes`; while it holds any, it lets go of what every
//   receiving end has read. Putting fails only when no receiving end
//   exists, and the message is then dropped.
// - A receiving end whose unread messages were overwritten skips to the
//   oldest message still held; that read carries the number lost.
// - A receiving end may take only some kinds of message (bus/interest.hpp);
//   the others pass it by without waking it.
// - A read reports closed once every sending end is gone and nothing unread
//   remains.
//
// Reading: `try_recv` never waits, `recv_for` waits on the calling thread,
// and `async_recv` (defined in bus/async.hpp) completes on a Boost.Asio
// executor. A receiving end is read by one thread or task at a time.

#include <cstddef>
#include <utility>

#include "brivane/app/bus/broadcast.hpp"
#include "brivane/app/bus/interest.hpp"
#include "brivane/app/bus/message.hpp"

namespace brivane::bus {

// The room of the hub's bus.
inline constexpr std::size_t kBusCapacity = 1024;
// What peers' messages on the hub's bus may hold together: some 60 of the
// longest a peer may send (64 KiB, counted as what it may hold once read),
// more than half a second of a flood of 100 a second, where the readers read
// every few milliseconds and so let go of each message almost at once. One
// fourth of the 32 MiB that peers' messages may hold in the hub in all: the
// bus, the dashboard feed and the texts the two socket endpoints keep of
// them have 8 MiB each.
inline constexpr std::size_t kBusBytes = 8 * 1024 * 1024;

using QueueRead = BroadcastRead<BusMsg>;
using QueueSender = BroadcastSender<BusMsg>;
using QueueReceiver = BroadcastReceiver<BusMsg>;
using QueueWakeups = BroadcastWakeups<BusMsg>;
// Holds the calling thread's bus wake-ups until a batch of puts is done.
using QueueHold = BroadcastHold<BusMsg>;
// Wakes the bus's readers that wait in recv_for.
using QueueWaker = BroadcastWaker<BusMsg>;

// A peer's message weighs what it holds; the hub's own weigh nothing.
template <>
struct BroadcastBytes<BusMsg> {
  static std::size_t of(const BusMsg& msg) {
    const auto* skp = msg.as_skp();
    return skp != nullptr ? skp->bytes : 0;
  }
};

// A peer's message comes from its connection (its id and 1); the hub's own
// come from the hub (0).
template <>
struct BroadcastSource<BusMsg> {
  static std::uint64_t of(const BusMsg& msg) {
    const auto* skp = msg.as_skp();
    return skp != nullptr && skp->peer ? *skp->peer + 1 : 0;
  }
};

// A new queue with room for `capacity` messages (at least 1) and for peers'
// messages that hold `bytes` together, its first sending end and its first
// receiving end.
inline std::pair<QueueSender, QueueReceiver> make_queue(std::size_t capacity = kBusCapacity,
                                                        std::size_t bytes = kBusBytes) {
  return make_broadcast<BusMsg>(capacity, bytes);
}

// Built once, in queue.cpp.
extern template class BroadcastSender<BusMsg>;
extern template class BroadcastReceiver<BusMsg>;
extern template class BroadcastWakeups<BusMsg>;

}  // namespace brivane::bus
