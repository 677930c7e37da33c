#include "brivane/app/bus/message.hpp"

#include <utility>

namespace brivane::bus {

BusMsg BusMsg::local(std::string_view card, LocalEvent event) {
  return BusMsg{Local{std::string(card), std::move(event)}};
}

BusMsg BusMsg::local(std::string&& card, LocalEvent event) {
  return BusMsg{Local{std::move(card), std::move(event)}};
}

BusMsg BusMsg::local(const char* card, LocalEvent event) { return local(std::string_view(card), std::move(event)); }

BusMsg BusMsg::own(SkpMessage msg, std::optional<std::string> cause) {
  return BusMsg{Skp{std::nullopt, std::move(msg), std::move(cause)}};
}

BusMsg BusMsg::from_peer(PeerId peer, SkpMessage msg) { return BusMsg{Skp{peer, std::move(msg), std::nullopt}}; }

std::optional<CausedTurn> BusMsg::turn_of(std::string_view actor) const {
  const Skp* skp = as_skp();
  if (skp == nullptr || skp->msg.from != actor) {
    return std::nullopt;
  }
  const auto* turn = skp->msg.body.get_if<skelder::kinds::GolferTurn>();
  if (turn == nullptr) {
    return std::nullopt;
  }
  return CausedTurn{*turn, skp->cause};
}

}  // namespace brivane::bus
