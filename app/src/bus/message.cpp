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
  return BusMsg{Skp{std::nullopt, std::move(msg), std::move(cause), 0}};
}

BusMsg BusMsg::from_peer(PeerId peer, SkpMessage msg, std::size_t bytes) {
  return BusMsg{Skp{peer, std::move(msg), std::nullopt, bytes}};
}

std::string BusMsg::origin(const Skp& skp) { return skp.peer ? "peer " + std::to_string(*skp.peer) : std::string(); }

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

namespace {

// The message itself, its shared block and its sender's id.
constexpr std::size_t kPerMessage = 1024;
// One value of any kind: a parsed value and the tree node or array slot it
// sits in, a record's field, or a short text's own block.
constexpr std::size_t kPerValue = 160;

}  // namespace

std::size_t peer_message_bytes(std::string_view text) {
  // Every value but the outermost follows a '[', a ',' or a ':' outside
  // the texts; counting those counts the values.
  std::size_t values = 1;
  bool in_text = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == ',' || c == ':') {
      ++values;
    }
  }
  return kPerMessage + 2 * text.size() + kPerValue * values;
}

}  // namespace brivane::bus
