#pragma once
// The hub's camera service: the one place where camera code finds the
// settings view, the host, the clip store, the frame slots and body tracking.

#include <memory>
#include <string_view>

#include "brivane/cameras/body.hpp"
#include "brivane/cameras/clips.hpp"
#include "brivane/cameras/frames.hpp"
#include "brivane/cameras/settings.hpp"

namespace brivane::cameras {

namespace pose {
class Models;
}

// What asking for a clip's tracking came to: its keypoints are there
// already, it is queued (now, or it was waiting or being tracked), body
// tracking is off, or the shot has no finished clip from that camera.
enum class Requested { Done, Queued, Off, NoClip };

class Cameras : public std::enable_shared_from_this<Cameras> {
  struct Token {};

 public:
  // `body_tracking` must be given.
  static std::shared_ptr<Cameras> create(Settings settings, std::shared_ptr<const Host> host,
                                         std::shared_ptr<BodyTracking> body_tracking,
                                         Frames::Lister lister = &harlen::camera::list);

  Cameras(Token, Settings settings, std::shared_ptr<const Host> host, std::shared_ptr<BodyTracking> body,
          Frames::Lister lister)
      : body_(std::move(body)),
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
  pose::Models& models() { return body_->models(); }

  // Asks for the tracking of one camera's clip of a shot now, ahead of the
  // recorded clips; with `force` its earlier results are deleted first.
  Requested request(std::string_view shot_id, std::string_view card, bool force, Events events);

 private:
  std::shared_ptr<BodyTracking> body_;
  Settings settings_;
  std::shared_ptr<const Host> host_;
  ClipStore clips_;
  Frames frames_;
};

}  // namespace brivane::cameras
