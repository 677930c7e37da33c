#pragma once
// The ExPutt card's hooks: the dashboard's request to find the mat becomes
// the session's mat search, and the driver's "not found" alert points at the
// card's address field instead of the driver setting.

#include <optional>
#include <string_view>

#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/bus.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/message.hpp"

namespace brivane::actors {

// The name of the session action that starts a mat search.
inline constexpr std::string_view kFindMatAction = "find_mat";

// The driver's alert when discovery finds no ExPutt, and the card's wording
// of it.
inline constexpr std::string_view kExPuttNotFound =
    "ExPutt not found on this network. If it is on another network, or a firewall blocks discovery, enter its IP "
    "address in the driver's address setting.";
inline constexpr std::string_view kExPuttNotFoundOnCard =
    "ExPutt not found on this network. If it is on another network, or a firewall blocks discovery, enter its IP "
    "address on the device card.";

// Rewords the driver's not-found alert; any other body stays as it is.
void reword_exputt_alert(skelder::message::SkpBody& body);

struct ExPuttHooks : driver::HookDefaults {
  static constexpr bus::Interest kReads = bus::Interest::local<bus::LocalEvent::FindMat>();

  // The mat search, for a FindMat event naming this card.
  std::optional<skelder::driver::ActionRequest> action(const bus::BusMsg& message, std::string_view card);

  // Rewords the not-found alert; never suppresses a body.
  template <class Section>
  bool on_skp(skelder::message::SkpBody& body, driver::HookCtx<Section>& /*ctx*/) {
    reword_exputt_alert(body);
    return false;
  }
};

}  // namespace brivane::actors
