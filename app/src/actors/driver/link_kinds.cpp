/*
 * Builds the descriptions of the four link cards: the Open Connect server and client, Pureplay
 * Connect and the Pureplay accessory. Each info() ignores its section and fills a fresh
 * DriverInfo, so a description doesn't vary with configuration. Three of them take their raw
 * capture settings from one shared helper and differ only in the number of shot frames; the
 * accessory sets its own.
 */
#include "brivane/app/actors/driver/link_kinds.hpp"

namespace brivane::actors::driver {
namespace {

// The links exchange JSON or framed text: payloads are kept as text.
skelder::driver::RawCapture text_capture(std::size_t shot_frames) {
  skelder::driver::RawCapture wire;
  // Idle frames and bulk bytes are zero for every caller, so shot_frames is the only limit that
  // varies.
  wire.idle_frames = 0;
  wire.shot_frames = shot_frames;
  wire.shot_bulk_bytes = 0;
  wire.text_payload = true;
  return wire;
}

}  // namespace

skelder::driver::DriverInfo Kind<openconnect::server::session::Server>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.driver = "openconnect_server";
  info.name = "Open Connect";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"ball_detected", "unknown"}};
  info.transport = "openconnect-json";
  // Gives idle_frames 0, shot_frames 16, shot_bulk_bytes 0 and text_payload true.
  info.wire = text_capture(16);
  info.source = skelder::types::Source::Measured;
  info.fixed_flag = true;  // holds its listening port
  return info;
}

skelder::driver::DriverInfo Kind<openconnect::client::session::Client>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.driver = "openconnect_client";
  info.name = "Open Connect";
  // Declaring "error" lets Sink::publish_actor put the card's error into the announced record; it
  // overwrites an existing row and never adds one.
  info.telemetry = {
      {"monitor_ready", "unknown"}, {"response", "none"}, {"club", "none"}, {"handed", "none"}, {"error", "none"},
  };
  info.transport = "openconnect-tcp";
  info.wire = text_capture(0);
  info.source = skelder::types::Source::Virtual;
  info.fixed_flag = false;
  return info;
}

skelder::driver::DriverInfo Kind<pureplay::connect::Connect>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.driver = "pureplay";
  info.name = "Pureplay Connect";
  info.telemetry = {
      {"error", "none"}, {"ready_state", "unknown"}, {"strict_mode", "off"}, {"club", "none"}, {"handed", "none"},
  };
  info.transport = "pureplay-tcp";
  info.wire = text_capture(0);
  info.source = skelder::types::Source::Virtual;
  info.fixed_flag = false;
  return info;
}

skelder::driver::DriverInfo Kind<pureplay::accessory::Accessory>::info(const Section& /*section*/) {
  skelder::driver::DriverInfo info;
  info.manufacturer = "Pureplay";
  info.driver = "pureplay_accessory";
  info.name = "Pureplay";
  // With launch_monitor among the roles, the sink gives this card a shot_count row, which the
  // client and Connect cards above don't ask for.
  info.roles = {"game", "launch_monitor"};
  info.namespaces = {"pureplay"};
  info.telemetry = {
      {"pairing", "none"}, {"error", "none"},    {"name", "none"},     {"club", "none"},         {"handed", "none"},
      {"hole", "none"},    {"blockers", "none"}, {"club_out", "none"}, {"missed_events", "0"}, {"pureplay", "unknown"},
  };
  info.transport = "pureplay-ws";
  // Built by hand and not by text_capture, so the limits stay at RawCapture's defaults instead of
  // being set to zero.
  skelder::driver::RawCapture wire;
  wire.text_payload = true;
  info.wire = wire;
  info.source = skelder::types::Source::Virtual;
  info.fixed_flag = false;
  return info;
}

}  // namespace brivane::actors::driver
