/*
 * Builds the shared service in one allocation, passing its constructor a `Token` and moving in the
 * settings, host, body tracking and lister.
 */
#include "brivane/cameras/cameras.hpp"

namespace brivane::cameras {

std::shared_ptr<Cameras> Cameras::create(Settings settings, std::shared_ptr<const Host> host,
                                         std::shared_ptr<BodyTracking> body_tracking, Frames::Lister lister) {
  return std::make_shared<Cameras>(Token{}, std::move(settings), std::move(host), std::move(body_tracking),
                                   std::move(lister));
}

}  // namespace brivane::cameras
