#pragma once
// The GSPro Open Connect records: what a launch monitor sends (a shot, a
// readiness change or a heartbeat) and what the simulator answers. The hub
// plays both sides with the same records: the client writes GsProMessage and
// reads GsProResponse, the server reads GsProMessage and writes GsProResponse.
//
// Writing gives compact JSON, keys in declared order. Reading is strict: a
// repeated key fails with "duplicate field `X`", a value of the wrong JSON
// type with the reader's invalid-type error, a missing required key with
// "missing field `X`"; unknown keys are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/codec.hpp"
#include "skelder/json.hpp"
#include "skelder/types.hpp"

namespace brivane::openconnect::client::api {

using skelder::types::Club;
using skelder::types::Handedness;

// What the hub writes into every message it sends.
inline constexpr std::string_view kDeviceId = "Brivane";
inline constexpr std::string_view kUnits = "Yards";
inline constexpr std::string_view kApiVersion = "1";

// Response codes: 200 a message (a shot) was taken, 201 the player
// information; other codes from 200 to 299 are informational, any code
// outside that range is an error reported by the simulator.
inline constexpr std::int32_t kCodeOk = 200;
inline constexpr std::int32_t kCodePlayer = 201;
inline constexpr std::string_view kPlayerMessage = "GSPro Player Information";

// Ball launch: mph, degrees, rpm and yards.
struct BallData {
  double speed = 0.0;
  double spin_axis = 0.0;
  double total_spin = 0.0;
  double back_spin = 0.0;
  double side_spin = 0.0;
  double hla = 0.0;
  double vla = 0.0;
  std::optional<double> carry_distance;  // written only when set

  bool operator==(const BallData&) const = default;
};

// Club delivery: mph, degrees and millimetres. Not the bus record of the
// same name.
struct ClubData {
  double speed = 0.0;
  double angle_of_attack = 0.0;
  double face_to_target = 0.0;
  double lie = 0.0;
  double loft = 0.0;
  double path = 0.0;
  double speed_at_impact = 0.0;
  double vertical_face_impact = 0.0;
  double horizontal_face_impact = 0.0;
  double closure_rate = 0.0;

  bool operator==(const ClubData&) const = default;
};

struct ShotDataOptions {
  bool contains_ball_data = false;
  bool contains_club_data = false;
  bool launch_monitor_is_ready = false;
  bool launch_monitor_ball_detected = false;
  bool is_heart_beat = false;

  bool operator==(const ShotDataOptions&) const = default;
};

struct GsProMessage {
  std::string device_id;
  std::string units;
  std::uint32_t shot_number = 0;
  std::string api_version;
  BallData ball_data;
  ClubData club_data;
  ShotDataOptions shot_data_options;

  // A status message of the hub: no ball or club data, shot number 0.
  static GsProMessage status(bool ready, bool ball_detected, bool heartbeat);
  static GsProMessage heartbeat_with_readiness(bool ready, bool ball_detected);
  static GsProMessage readiness(bool ready, bool ball_detected);

  bool operator==(const GsProMessage&) const = default;
};

struct PlayerInfo {
  std::optional<std::string> handed;  // "RH" or "LH" as sent
  std::optional<std::string> club;    // an Open Connect club code as sent

  bool operator==(const PlayerInfo&) const = default;
};

struct GsProResponse {
  std::int32_t code = 0;
  std::string message;
  // `Player`; named apart from the player() constructor.
  std::optional<PlayerInfo> player_info;

  // Code 200 with the text, no player.
  static GsProResponse ok(std::string message);
  // Code 201 "GSPro Player Information" with a player whose fields are set
  // from the values given; the player is present even when both are unset.
  static GsProResponse player(std::optional<Handedness> handedness, std::optional<Club> club);

  bool operator==(const GsProResponse&) const = default;
};

// --- Codes ------------------------------------------------------------------

// "DR" for the driver and the mini driver, "W2".."W9", "H1".."H9",
// "I1".."I9", "PW", "GW", "SW", "LW", "PT".
std::string_view club_to_code(Club club);
// "RH" or "LH".
std::string_view hand_to_code(Handedness hand);

// The club of an Open Connect code: blanks trimmed, case ignored; a
// two-letter code of the table first ("DR" is the driver), else a bus club
// code ("7I", "MD"). Nothing for anything else.
std::optional<Club> club_from_code(std::string_view text);
// "RH" or "LH" in any ASCII case, exactly two bytes, no trimming.
std::optional<Handedness> hand_from_code(std::string_view text);

// --- Text forms -------------------------------------------------------------

std::string write_message(const GsProMessage& message);
std::string write_response(const GsProResponse& response);

// One JSON object and nothing but blanks around it.
skelder::json::Result<GsProMessage> read_message(std::string_view text);
skelder::json::Result<GsProResponse> read_response(std::string_view text);

}  // namespace brivane::openconnect::client::api

// Field tables of the records; the reading and writing come from the shared
// record codec (skelder::json::Codec), which also reads them from a TextIn.
namespace skelder::json {

template <>
struct RecordInfo<brivane::openconnect::client::api::BallData> {
  using T = brivane::openconnect::client::api::BallData;
  static constexpr std::string_view name = "BallData";
  static constexpr auto fields = field_list(
      field<Def, Always>("Speed", &T::speed),
      field<Def, Always>("SpinAxis", &T::spin_axis),
      field<Def, Always>("TotalSpin", &T::total_spin),
      field<Def, Always>("BackSpin", &T::back_spin),
      field<Def, Always>("SideSpin", &T::side_spin),
      field<Def, Always>("HLA", &T::hla),
      field<Def, Always>("VLA", &T::vla),
      field<Opt, OmitNone>("CarryDistance", &T::carry_distance)
  );
};

template <>
struct RecordInfo<brivane::openconnect::client::api::ClubData> {
  using T = brivane::openconnect::client::api::ClubData;
  static constexpr std::string_view name = "ClubData";
  static constexpr auto fields = field_list(
      field<Def, Always>("Speed", &T::speed),
      field<Def, Always>("AngleOfAttack", &T::angle_of_attack),
      field<Def, Always>("FaceToTarget", &T::face_to_target),
      field<Def, Always>("Lie", &T::lie),
      field<Def, Always>("Loft", &T::loft),
      field<Def, Always>("Path", &T::path),
      field<Def, Always>("SpeedAtImpact", &T::speed_at_impact),
      field<Def, Always>("VerticalFaceImpact", &T::vertical_face_impact),
      field<Def, Always>("HorizontalFaceImpact", &T::horizontal_face_impact),
      field<Def, Always>("ClosureRate", &T::closure_rate)
  );
};

template <>
struct RecordInfo<brivane::openconnect::client::api::ShotDataOptions> {
  using T = brivane::openconnect::client::api::ShotDataOptions;
  static constexpr std::string_view name = "ShotDataOptions";
  static constexpr auto fields = field_list(
      field<Def, Always>("ContainsBallData", &T::contains_ball_data),
      field<Def, Always>("ContainsClubData", &T::contains_club_data),
      field<Def, Always>("LaunchMonitorIsReady", &T::launch_monitor_is_ready),
      field<Def, Always>("LaunchMonitorBallDetected", &T::launch_monitor_ball_detected),
      field<Def, Always>("IsHeartBeat", &T::is_heart_beat)
  );
};

template <>
struct RecordInfo<brivane::openconnect::client::api::GsProMessage> {
  using T = brivane::openconnect::client::api::GsProMessage;
  static constexpr std::string_view name = "GsProMessage";
  static constexpr auto fields = field_list(
      field<Req, Always>("DeviceID", &T::device_id),
      field<Def, Always>("Units", &T::units),
      field<Req, Always>("ShotNumber", &T::shot_number),
      field<Def, Always>("APIversion", &T::api_version),
      field<Def, Always>("BallData", &T::ball_data),
      field<Def, Always>("ClubData", &T::club_data),
      field<Def, Always>("ShotDataOptions", &T::shot_data_options)
  );
};

template <>
struct RecordInfo<brivane::openconnect::client::api::PlayerInfo> {
  using T = brivane::openconnect::client::api::PlayerInfo;
  static constexpr std::string_view name = "PlayerInfo";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("Handed", &T::handed),
      field<Opt, OmitNone>("Club", &T::club)
  );
};

template <>
struct RecordInfo<brivane::openconnect::client::api::GsProResponse> {
  using T = brivane::openconnect::client::api::GsProResponse;
  static constexpr std::string_view name = "GsProResponse";
  static constexpr auto fields = field_list(
      field<Req, Always>("Code", &T::code),
      field<Req, Always>("Message", &T::message),
      field<Opt, OmitNone>("Player", &T::player_info)
  );
};

}  // namespace skelder::json
