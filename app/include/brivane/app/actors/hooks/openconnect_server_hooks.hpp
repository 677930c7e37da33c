#pragma once
// The Open Connect server card's hooks: the server names a client it refuses
// by the id the client announced, in double quotes; when that client is one
// of this hub's own cards (its Open Connect client card, say), the alert
// names the card as the user knows it.

#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/actors/driver/hooks.hpp"
#include "skelder/message.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::config::outputs {
struct OpenConnectServerSection;
}

namespace brivane::actors {

// The message with every double-quoted actor id of one of the hub's cards
// put as the card's name: the quoted text is the one between the message's
// first and second double quote (all after the first when there is no
// second); the name is the card's configured one unless that is blank, else
// the card key. None when nothing is to be replaced.
std::optional<std::string> name_refused_client(std::string_view message, const state::SystemState& state);

struct OpenConnectServerHooks : driver::HookDefaults {
  static constexpr bus::Interest kReads = bus::Interest::none();

  // Rewrites an alert that quotes one of the hub's cards; never suppresses
  // a body.
  bool on_skp(skelder::message::SkpBody& body, driver::HookCtx<config::outputs::OpenConnectServerSection>& ctx);
};

}  // namespace brivane::actors
