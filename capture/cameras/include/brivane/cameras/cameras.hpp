#pragma once
// The hub's camera service: the one place where camera code finds the
// settings view, the host, the clip store, the frame slots and body tracking.

#include <memory>

#include "brivane/cameras/body.hpp"
#include "brivane/cameras/clips.hpp"
#include "brivane/cameras/frames.hpp"
#include "brivane/cameras/settings.hpp"

namespace brivane::cameras {

class Cameras {
  struct Token {};

 public:
  static std::shared_ptr<Cameras> create(Settings settings, std::shared_ptr<const Host> host,
                                         std::shared_ptr<BodyTracking> body_tracking,
                                         Frames::Lister lister = &harlen::camera::list);

  Cameras(Token, Settings settings, std::shared_ptr<const Host> host, std::shared_ptr<BodyTracking> body,
          Frames::Lister lister)
      : body_(std::move(body)), settings_(std::move(settings)), host_(std::move(host)), frames_(std::move(lister)) {}

  Turn turn() const { return host_->turn(); }
  const Settings& settings() const { return settings_; }
  const Host& host() const { return *host_; }
  ClipStore& clips() { return clips_; }
  const ClipStore& clips() const { return clips_; }
  Frames& frames() { return frames_; }
  BodyTracking& body_tracking() { return *body_; }

 private:
  std::shared_ptr<BodyTracking> body_;
  Settings settings_;
  std::shared_ptr<const Host> host_;
  ClipStore clips_;
  Frames frames_;
};

}  // namespace brivane::cameras
