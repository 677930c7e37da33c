/*
 * Delegates scanning and connecting to CentralTransport and rewraps its transport or error in this
 * namespace's types.
 */
#include "dunmere/ble.hpp"

namespace dunmere::ble {

std::expected<BleTransport, BleError> BleTransport::auto_connect_with(const CentralFactory& factory,
                                                                      const StopFn& stop,
                                                                      const std::function<void(std::string)>& status,
                                                                      const Timing& timing) {
  auto t = central::CentralTransport::auto_connect_with(factory, stop, status, timing);
  if (!t) return std::unexpected(BleError(t.error()));
  return BleTransport(std::move(*t));
}

// With an empty stop function the attempt can't be canceled by the caller, and without a status
// function its progress texts are dropped.
std::expected<BleTransport, BleError> BleTransport::auto_connect(const CentralFactory& factory, const Timing& timing) {
  return auto_connect_with(factory, StopFn{}, {}, timing);
}

}  // namespace dunmere::ble
