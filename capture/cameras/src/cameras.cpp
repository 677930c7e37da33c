#include "brivane/cameras/cameras.hpp"

#include "brivane/cameras/pose/models.hpp"

namespace brivane::cameras {

std::shared_ptr<Cameras> Cameras::create(Settings settings, std::shared_ptr<const Host> host,
                                         std::shared_ptr<BodyTracking> body_tracking, Frames::Lister lister,
                                         std::shared_ptr<pose::Models> models) {
  if (!body_tracking) body_tracking = std::make_shared<BodyTracking>();
  if (!models) models = std::make_shared<pose::Models>(pose::default_dir(), pose::official_source());
  return std::make_shared<Cameras>(Token{}, std::move(settings), std::move(host), std::move(body_tracking),
                                   std::move(lister), std::move(models));
}

}  // namespace brivane::cameras
