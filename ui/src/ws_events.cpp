// The socket events' queue, shared by the native and the browser client.

#include "brivane/ui/ws.hpp"

namespace brivane::ui::net {

void WsEvents::push(WsEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::optional<WsEvent> WsEvents::take() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  WsEvent e = std::move(events_.front());
  events_.pop_front();
  return e;
}

WsReceiver WsReceiver::preloaded(std::vector<WsEvent> events) {
  auto queue = std::make_shared<WsEvents>();
  for (auto& e : events) queue->push(std::move(e));
  return WsReceiver(std::move(queue));
}

}  // namespace brivane::ui::net
