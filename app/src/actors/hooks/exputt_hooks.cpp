/*
 * Rewords the not-found alert in place and turns a find request from the local bus into a driver
 * action request, keeping no state between calls.
 */
#include "brivane/app/actors/hooks/exputt_hooks.hpp"

#include <string>
#include <variant>

#include "skelder/kinds.hpp"

namespace brivane::actors {

void reword_exputt_alert(skelder::message::SkpBody& body) {
  auto* alert = std::get_if<skelder::kinds::BusAlert>(&body.variant());
  if (alert != nullptr && alert->message == kExPuttNotFound) alert->message = std::string(kExPuttNotFoundOnCard);
}

std::optional<skelder::driver::ActionRequest> ExPuttHooks::action(const bus::BusMsg& message, std::string_view card) {
  const auto* local = message.as_local();
  if (local == nullptr) return std::nullopt;
  const auto* find = local->event.get_if<bus::LocalEvent::FindMat>();
  // The card named in the request must match, so a request for another card yields no action here.
  if (find == nullptr || find->card != card) return std::nullopt;
  return skelder::driver::ActionRequest{std::string(kFindMatAction), skelder::json::Value()};
}

}  // namespace brivane::actors
