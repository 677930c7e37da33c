#pragma once
// The hub's camera service: the one place where camera code finds the
// settings view, the host, the clip store, the frame slots and body tracking.

#include <memory>

#include "brivane/cameras/body.hpp"
#include "brivane/cameras/clips.hpp"
#include "brivane/cameras/frames.hpp"
#include "brivane/cameras/settings.hpp"

namespace brivane::cameras {

namespace pose {
class Models;
}

class Cameras {
  struct Token {};

 public:
  // Without a model manager, one on the default models folder that
  // downloads over HTTPS.
  static std::shared_ptr<Cameras> create(Settings settings, std::shared_ptr<const Host> host,
                                         std::shared_ptr<BodyTracking> body_tracking,
                                         Frames::Lister lister = &harlen::camera::list,
                                         std::shared_ptr<pose::Models> models = nullptr);

  Cameras(Token, Settings settings, std::shared_ptr<const Host> host, std::shared_ptr<BodyTracking> body,
          Frames::Lister lister, std::shared_ptr<pose::Models> models)
      : body_(std::move(body)),
        models_(std::move(models)),
        settings_(std::move(settings)),
        host_(std::move(host)),
        frames_(std::move(lister)) {}

  Turn turn() const { return host_->turn(); }
  const Settings& settings() const { return settings_; }
  const Host& host() const { return *host_; }
  ClipStore& clips() { return clips_; }
  const ClipStore& clips() const { return clips_; }
  Frames& frames() { return frames_; }
  BodyTracking& body_tracking() { return *body_; }
  // The body-tracking model files, their download and the loaded networks.
  pose::Models& models() { return *models_; }

 private:
  std::shared_ptr<BodyTracking> body_;
  std::shared_ptr<pose::Models> models_;
  Settings settings_;
  std::shared_ptr<const Host> host_;
  ClipStore clips_;
  Frames frames_;
};

}  // namespace brivane::cameras
