/*
 * Instantiates the broadcast queue's sender, receiver and wakeups for BusMsg here.
 */
#include "brivane/app/bus/queue.hpp"

namespace brivane::bus {

template class BroadcastSender<BusMsg>;
template class BroadcastReceiver<BusMsg>;
template class BroadcastWakeups<BusMsg>;

}  // namespace brivane::bus
