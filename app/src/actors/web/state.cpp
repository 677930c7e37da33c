#include "brivane/app/actors/web/state.hpp"

#include <limits>

#include <fmt/format.h>

#include "brivane/app/state/config_file.hpp"

namespace brivane::actors::web {

WebState::WebState(std::string card_key_, skelder::net::SocketAddr bind_,
                   std::shared_ptr<state::SystemState> system_, bus::QueueSender bus_, CardTable cards)
    : card_key(std::move(card_key_)),
      started(std::chrono::steady_clock::now()),
      bind(bind_),
      system(std::move(system_)),
      bus(std::move(bus_)),
      // The receiver made with the feed goes at once: each connection
      // subscribes its own.
      ui_tx(bus::make_broadcast<records::UiMessage>(kUiFeedCapacity).first),
      statuses(std::move(cards)),
      requests(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::uint64_t WebState::now_ms() const { return now_ms_at(std::chrono::steady_clock::now()); }

std::uint64_t WebState::now_ms_at(std::chrono::steady_clock::time_point now) const {
  if (now <= started) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool WebState::own_back(bus::PeerId peer) {
  std::lock_guard lock(own_back_mutex);
  return own_back_peers.insert(peer).second;
}

void WebState::link_closed(bus::PeerId peer) {
  std::lock_guard lock(own_back_mutex);
  own_back_peers.erase(peer);
}

bool WebState::relay_loop() const {
  std::lock_guard lock(own_back_mutex);
  return !own_back_peers.empty();
}

std::string web_ref() { return fmt::format("web-{:08x}", state::generate_id()); }

}  // namespace brivane::actors::web
