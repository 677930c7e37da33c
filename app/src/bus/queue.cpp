#include "brivane/app/bus/queue.hpp"

namespace brivane::bus {

template class BroadcastSender<BusMsg>;
template class BroadcastReceiver<BusMsg>;

}  // namespace brivane::bus
