#pragma once
// The actors of the device, simulator and camera cards, one maker per kind,
// each taking a copy of the card's settings section. A card kind whose
// driver is not part of this build has no maker yet. The driver cards'
// makers are defined beside the other kinds of their family in
// src/actors/driver/kinds/, the camera's with the camera actor.

#include <memory>

#include "brivane/app/actors/actor.hpp"

// The sections are only named here; a caller holds them complete
// (brivane/config/devices.hpp, outputs.hpp and camera.hpp).
namespace brivane::config {
struct CameraSection;
}  // namespace brivane::config

namespace brivane::config::devices {
struct MockMonitorSection;
struct MevoSection;
struct R10Section;
struct SquareSection;
struct ExPuttSection;
struct TrackballSection;
}  // namespace brivane::config::devices

namespace brivane::config::outputs {
struct OpenConnectServerSection;
struct OpenConnectClientSection;
struct PureplaySection;
struct PureplayAccessorySection;
}  // namespace brivane::config::outputs

namespace brivane::actors {

std::shared_ptr<Actor> make_mock_monitor_actor(config::devices::MockMonitorSection section);
std::shared_ptr<Actor> make_mevo_actor(config::devices::MevoSection section);
std::shared_ptr<Actor> make_r10_actor(config::devices::R10Section section);
std::shared_ptr<Actor> make_square_actor(config::devices::SquareSection section);
std::shared_ptr<Actor> make_exputt_actor(config::devices::ExPuttSection section);
std::shared_ptr<Actor> make_trackball_actor(config::devices::TrackballSection section);
std::shared_ptr<Actor> make_openconnect_server_actor(config::outputs::OpenConnectServerSection section);
std::shared_ptr<Actor> make_openconnect_client_actor(config::outputs::OpenConnectClientSection section);
std::shared_ptr<Actor> make_pureplay_actor(config::outputs::PureplaySection section);
std::shared_ptr<Actor> make_pureplay_accessory_actor(config::outputs::PureplayAccessorySection section);
std::shared_ptr<Actor> make_camera_actor(config::CameraSection section);

}  // namespace brivane::actors
