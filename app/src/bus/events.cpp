/*
 * Defines the out-of-line members of the event types; a `ConfigCommand` moves its action behind a
 * shared pointer to const, so copies of the command share one action.
 */
#include "brivane/app/bus/events.hpp"

#include <utility>

#include "brivane/config/actions.hpp"

namespace brivane::bus::events {

ConfigCommand::ConfigCommand(std::optional<std::string> request_id, config::ConfigAction action,
                             std::optional<std::uint64_t> version)
    : request_id(std::move(request_id)),
      action(std::make_shared<const config::ConfigAction>(std::move(action))),
      version(version) {}

}  // namespace brivane::bus::events

namespace brivane::bus {

LocalEvent::LocalEvent(const LocalEvent&) = default;
// Being noexcept, the move is what a growing `std::vector` uses instead of copying.
LocalEvent::LocalEvent(LocalEvent&&) noexcept = default;
LocalEvent& LocalEvent::operator=(const LocalEvent&) = default;
LocalEvent& LocalEvent::operator=(LocalEvent&&) noexcept = default;
LocalEvent::~LocalEvent() = default;

}  // namespace brivane::bus
