/*
 * Copies a completed shot into an OutputShot in two variants that share the same identity fields.
 * One takes the launch meant for flight plus the shot's own flight; the other takes the launch as
 * stored and leaves flight at its default.
 */
#include "pureplay/connect/shot.hpp"

namespace brivane::pureplay::connect::shot {

namespace {

OutputShot common(const skelder::accumulator::CompletedShot& shot, std::string_view source) {
  OutputShot out;
  out.club = shot.club;
  out.impact = shot.impact;
  out.source = std::string(source);
  out.key = shot.key;
  out.source_kind = shot.source;
  return out;
}

}  // namespace

OutputShot output_shot(const skelder::accumulator::CompletedShot& shot, std::string_view source) {
  OutputShot out = common(shot, source);
  out.launch = shot.launch_for_flight();
  // A shot without its own flight leaves out.flight unset.
  if (const auto* own = shot.own_flight()) out.flight = own->flight;
  return out;
}

OutputShot measured_shot(const skelder::accumulator::CompletedShot& shot, std::string_view source) {
  OutputShot out = common(shot, source);
  out.launch = shot.launch;
  return out;
}

}  // namespace brivane::pureplay::connect::shot
