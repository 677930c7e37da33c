/*
 * Builds bus actor, reply and golfer records from a few given values, leaving the other fields at
 * their defaults, and answers membership questions about an actor's roles and blockers.
 */
#include "skelder/kinds.hpp"

#include <algorithm>

namespace skelder::kinds {

BusActor BusActor::make(std::string name, double heartbeat_s) {
  BusActor a;
  a.name = std::move(name);
  a.heartbeat = heartbeat_s;
  return a;
}

// Callable only on an rvalue, so calls chain straight from `make(...)` or need a std::move. The
// role is appended without a check for duplicates.
BusActor BusActor::with_role(std::string_view role) && {
  roles.emplace_back(role);
  return std::move(*this);
}

BusActor BusActor::with_namespace(std::string_view ns) && {
  namespaces.emplace_back(ns);
  return std::move(*this);
}

BusActor BusActor::with_device(DeviceInfo d) && {
  device = std::move(d);
  return std::move(*this);
}

bool BusActor::has_role(std::string_view role) const { return std::ranges::find(roles, role) != roles.end(); }

bool BusActor::has_blocker(std::string_view blocker) const {
  return std::ranges::find(blockers, blocker) != blockers.end();
}

BusReply BusReply::success(std::string to, std::string_view command, std::string ref) {
  BusReply r;
  r.to = std::move(to);
  r.command = std::string(command);
  r.ref = std::move(ref);
  r.ok = true;
  return r;
}

GolferProfile GolferProfile::make(GolferId id, std::string name) {
  GolferProfile p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

}  // namespace skelder::kinds
