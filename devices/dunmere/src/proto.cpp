/*
 * Translates between the generated protobuf messages and the driver's own types. The build
 * functions fill an Envelope and serialize it. In the other direction decode_envelope parses the
 * bytes, rejects known fields with a wrong wire type, and reduces the message to a single
 * ProtoEvent, with shot and fault details converted by helpers. Well-formed messages of no
 * interest become Nothing, not an error.
 */
#include "dunmere/proto.hpp"

#include <cmath>
#include <string>

#include "dunmere/proto/r10.pb.h"

namespace dunmere::proto {

namespace {

using error::DecodeFailure;
using error::Error;
using google::protobuf::Message;

Bytes serialize(const pb::Envelope& env) {
  std::string out;
  // The partial variant does not insist that required fields are set.
  env.SerializePartialToString(&out);
  return Bytes(out.begin(), out.end());
}

// A known field that arrived with another wire type lands among the unknown
// fields; that is a malformed message, not an extension.
std::optional<std::string> misplaced_field(const Message& msg) {
  const auto* refl = msg.GetReflection();
  const auto* desc = msg.GetDescriptor();
  const auto& unknown = refl->GetUnknownFields(msg);
  for (int i = 0; i < unknown.field_count(); ++i) {
    const int number = unknown.field(i).number();
    // A number the descriptor knows can only be here because its wire type did not match. Numbers
    // it does not know are let through, so newer messages still decode.
    if (const auto* f = desc->FindFieldByNumber(number))
      return "field " + std::to_string(number) + " (" + f->name() + ") of " + desc->name() + " has the wrong wire type";
  }
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  // ListFields returns only fields that are set, so the recursion follows the data received and
  // ends even if message types nest in themselves.
  refl->ListFields(msg, &fields);
  for (const auto* f : fields) {
    if (f->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int j = 0; j < refl->FieldSize(msg, f); ++j)
        if (auto bad = misplaced_field(refl->GetRepeatedMessage(msg, f, j))) return bad;
    } else if (auto bad = misplaced_field(refl->GetMessage(msg, f))) {
      return bad;
    }
  }
  return std::nullopt;
}

// Ball, club and swing stay unset when their part is absent, so a missing measurement is not
// mistaken for zeros. Single values missing inside a present part do read as their protobuf
// defaults. An absent spin source counts as Estimated, one outside 0 to 3 as Unclassified.
ShotData shot_data(const pb::ShotReadout& r) {
  ShotData s;
  s.number = r.shot_number();
  // A shot counts as Regular only when the device says so; a missing or different kind becomes
  // Warmup.
  s.kind = r.has_kind() && r.kind() == pb::ShotReadout::KIND_REGULAR ? ShotKind::Regular : ShotKind::Warmup;
  if (r.has_ball()) {
    const auto& b = r.ball();
    BallData d;
    d.launch_vertical_deg = b.vertical_angle_deg();
    d.launch_horizontal_deg = b.horizontal_angle_deg();
    d.speed_mps = b.speed_mps();
    d.total_spin_rpm = b.spin_rpm();
    d.spin_axis_deg = -b.spin_tilt_deg();
    // The axis has the opposite sign to the reported tilt, and the factor turns degrees into
    // radians. A tilt of -10 degrees at 3000 rpm gives an axis of 10, backspin of about 2954 and
    // sidespin of about 521.
    const float t = -b.spin_tilt_deg() * 0.017453292f;
    d.backspin_rpm = d.total_spin_rpm * std::cos(t);
    d.sidespin_rpm = d.total_spin_rpm * std::sin(t);
    if (!b.has_spin_source())
      d.spin_calc = SpinCalcType::Estimated;
    else if (b.spin_source() >= 0 && b.spin_source() <= 3)
      d.spin_calc = static_cast<SpinCalcType>(b.spin_source());
    else
      d.spin_calc = SpinCalcType::Unclassified;
    s.ball = d;
  }
  if (r.has_club()) {
    const auto& c = r.club();
    s.club = ClubData{c.head_speed_mps(), c.face_deg(), c.path_deg(), c.attack_deg()};
  }
  if (r.has_timing()) {
    const auto& t = r.timing();
    s.swing = SwingData{t.takeaway(), t.transition(), t.impact(), t.finish()};
  }
  return s;
}

// Unlisted causes map to Unknown and unlisted urgencies to severity 0, so an unfamiliar fault is
// still passed on.
DeviceError device_error(const pb::Fault& f) {
  DeviceError e;
  switch (f.cause()) {
    case pb::Fault::CAUSE_TOO_HOT: e.code = ErrorCode::Overheating; break;
    case pb::Fault::CAUSE_SIGNAL_OVERLOAD: e.code = ErrorCode::RadarSaturation; break;
    case pb::Fault::CAUSE_NOT_LEVEL: e.code = ErrorCode::NotLevel; break;
    default: e.code = ErrorCode::Unknown; break;
  }
  switch (f.urgency()) {
    case pb::Fault::URGENCY_HIGH: e.severity = 1; break;
    case pb::Fault::URGENCY_CRITICAL: e.severity = 2; break;
    default: e.severity = 0; break;
  }
  if (f.has_orientation()) e.orientation = Orientation{f.orientation().roll_deg(), f.orientation().pitch_deg()};
  return e;
}

}  // namespace

std::string_view to_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::Unknown: return "Unknown";
    case ErrorCode::Overheating: return "Overheating";
    case ErrorCode::RadarSaturation: return "RadarSaturation";
    case ErrorCode::NotLevel: return "NotLevel";
  }
  // Reached only for a value outside the enumerators, which a cast can produce.
  return "Unknown";
}

std::string_view to_text(DeviceState state) {
  switch (state) {
    case DeviceState::Standby: return "Standby";
    case DeviceState::NoiseCheck: return "NoiseCheck";
    case DeviceState::Waiting: return "Waiting";
    case DeviceState::Recording: return "Recording";
    case DeviceState::Processing: return "Processing";
    case DeviceState::Error: return "Error";
  }
  return "Standby";
}

Bytes build_wakeup_request() {
  pb::Envelope env;
  // Calling the mutable accessors is enough to mark both messages as present; the wake request has
  // no content.
  env.mutable_monitor()->mutable_wake();
  return serialize(env);
}

Bytes build_subscribe_request() {
  pb::Envelope env;
  env.mutable_alerts()->mutable_subscribe()->add_topics()->set_topic(pb::TOPIC_SHOT_DATA);
  return serialize(env);
}

Bytes build_environment_request(const Environment& e) {
  pb::Envelope env;
  auto* s = env.mutable_monitor()->mutable_environment();
  // Only readings that exist are set, so the device can tell an unknown value from a real zero.
  if (e.air_temperature_c) s->set_air_temperature_c(*e.air_temperature_c);
  if (e.relative_humidity) s->set_relative_humidity(*e.relative_humidity);
  if (e.elevation_m) s->set_elevation_m(*e.elevation_m);
  if (e.air_density_kg_m3) s->set_air_density_kg_m3(*e.air_density_kg_m3);
  if (e.tee_distance_yd) s->set_tee_distance_yd(*e.tee_distance_yd);
  return serialize(env);
}

// The size test keeps the cast to int in range. Empty input parses as an empty envelope and gives
// Nothing.
std::expected<ProtoEvent, Error> decode_envelope(std::span<const std::uint8_t> bytes) {
  pb::Envelope env;
  // Partial: a missing required outcome reads as its default rather than failing.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) ||
      !env.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())))
    return std::unexpected(Error::Protobuf{DecodeFailure{"failed to parse Envelope"}});
  if (auto bad = misplaced_field(env)) return std::unexpected(Error::Protobuf{DecodeFailure{*bad}});

  // Alerts take precedence: if an envelope has both parts, the monitor part is not looked at.
  if (!env.has_alerts()) {
    if (!env.has_monitor()) return ProtoEvent{ProtoEvent::Nothing{}};
    const auto& m = env.monitor();
    if (m.has_wake_result()) return ProtoEvent{ProtoEvent::WakeResult{m.wake_result().outcome()}};
    // A result without the accepted field counts as a refusal.
    if (m.has_environment_result())
      return ProtoEvent{ProtoEvent::EnvironmentResult{m.environment_result().has_accepted() &&
                                                      m.environment_result().accepted()}};
    return ProtoEvent{ProtoEvent::Nothing{}};
  }
  const auto& a = env.alerts();
  if (a.has_subscribe_result()) {
    // Looking at the first outcome is enough because build_subscribe_request asks for one topic.
    // An empty list counts as not accepted.
    const auto& outcomes = a.subscribe_result().outcomes();
    const bool accepted =
        !outcomes.empty() && outcomes.Get(0).outcome() != pb::SubscribeResult::TopicOutcome::OUTCOME_REJECTED;
    return ProtoEvent{ProtoEvent::Subscribed{accepted}};
  }
  if (!a.has_notification() || !a.notification().has_monitor()) return ProtoEvent{ProtoEvent::Nothing{}};
  const auto& r = a.notification().monitor();
  // One readout gives one event, and the order of these tests decides which: a shot wins over a
  // status, a status over a fault, a fault over a level.
  if (r.has_shot()) return ProtoEvent{ProtoEvent::Shot{shot_data(r.shot())}};
  // A phase outside 0 to 5 is never cast to DeviceState; the readout goes on to the fault and
  // level tests instead.
  if (r.has_status() && r.status().has_phase() && r.status().phase() >= 0 && r.status().phase() <= 5)
    return ProtoEvent{ProtoEvent::State{static_cast<DeviceState>(r.status().phase())}};
  if (r.has_fault()) return ProtoEvent{ProtoEvent::Fault{device_error(r.fault())}};
  if (r.has_level()) return ProtoEvent{ProtoEvent::Level{r.level().verdict(), r.level().attempt()}};
  return ProtoEvent{ProtoEvent::Nothing{}};
}

}  // namespace dunmere::proto
