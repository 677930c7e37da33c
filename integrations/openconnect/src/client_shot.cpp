/*
 * Flattens a completed shot into the record used by the limit check and the mapper, with a flight
 * only when own_flight() supplies one.
 */
#include "openconnect/client/shot.hpp"

namespace brivane::openconnect::client::shot {

OutputShot output_shot(const skelder::accumulator::CompletedShot& shot, std::string_view source) {
  OutputShot out;
  out.launch = shot.launch_for_flight();
  if (const auto* own = shot.own_flight()) out.flight = own->flight;
  out.club = shot.club;
  out.impact = shot.impact;
  out.source = std::string(source);
  out.key = shot.key;
  out.shot_number = shot.key.shot_number;
  return out;
}

}  // namespace brivane::openconnect::client::shot
