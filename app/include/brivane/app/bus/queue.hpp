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
//   Putting fails only when no receiving end exists, and the message is then
//   dropped.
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

using QueueRead = BroadcastRead<BusMsg>;
using QueueSender = BroadcastSender<BusMsg>;
using QueueReceiver = BroadcastReceiver<BusMsg>;
using QueueWakeups = BroadcastWakeups<BusMsg>;

// A new queue with room for `capacity` messages (at least 1), its first
// sending end and its first receiving end.
inline std::pair<QueueSender, QueueReceiver> make_queue(std::size_t capacity = kBusCapacity) {
  return make_broadcast<BusMsg>(capacity);
}

// Built once, in queue.cpp.
extern template class BroadcastSender<BusMsg>;
extern template class BroadcastReceiver<BusMsg>;
extern template class BroadcastWakeups<BusMsg>;

}  // namespace brivane::bus
