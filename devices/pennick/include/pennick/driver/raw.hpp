#pragma once
// Labels of the ExPutt's recorded packets, as the raw-frame log and the
// bus's raw frames show them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "skelder/codec.hpp"
#include "skelder/types.hpp"

namespace pennick::driver::raw {

// Any packet that is not recognised.
inline constexpr std::string_view kUnknown = "unknown";

// --- Packets the hub sends ----------------------------------------------------

// Sent without a comment, labelled by their packet id.
inline constexpr std::string_view kAlive = "N_ALIVE";
inline constexpr std::string_view kVerifyId = "N_VERIFY_ID";
inline constexpr std::string_view kAppPause = "N_APP_PAUSE";
inline constexpr std::array<std::string_view, 3> kBareSentIds{kAlive, kVerifyId, kAppPause};

// The second handshake request, labelled by its packet id.
inline constexpr std::string_view kReqConnect = "N_REQ_CONNECT";

// "N_TEST" requests, labelled by their comment.
inline constexpr std::string_view kSendImage = "sendImage";
inline constexpr std::string_view kResyncToMat = "resyncToMat";
inline constexpr std::string_view kStopSendImage = "stopSendImage";
inline constexpr std::string_view kSetDexterityRight = "setDexterityRight";
inline constexpr std::string_view kSetDexterityLeft = "setDexterityLeft";
inline constexpr std::string_view kMatchBegin = "PM_API_MatchBegin";
inline constexpr std::string_view kMatchEnded = "PM_API_MatchEnded";

// --- Packets the device sends, by the event they carry -------------------------

inline constexpr std::string_view kAck = "N_OK";
inline constexpr std::string_view kHeartbeat = "Test";
inline constexpr std::string_view kFindingMat = "FindMat";
inline constexpr std::string_view kMatFound = "MatOK";
inline constexpr std::string_view kPuttReady = "PuttReady";
inline constexpr std::string_view kBallDetected = "PuttShot";
inline constexpr std::string_view kIndicator = "IndiCator";
inline constexpr std::string_view kIndicatorOut = "IndiCatorOut";
inline constexpr std::string_view kPuttResult = "PuttResult";
// A camera frame is dropped from the events and counts as noise, as does an
// unknown received packet: both are only audited, never published.
inline constexpr std::string_view kCameraFrame = "camera frame";

// --- Labelling -------------------------------------------------------------------

// A recorded packet's label, and whether it is noise (only audited, never
// published as a raw frame).
struct Label {
  std::string_view label;
  bool noise = false;
  bool operator==(const Label&) const = default;
};

// Sent packets are labelled by the request they are (never noise); received
// ones by the event they carry, camera frames and unknown packets being
// noise.
Label classify(skelder::types::RawDir direction, std::span<const std::uint8_t> bytes);

namespace sent_label {
// What the labeller reads of a sent packet; other keys are ignored.
struct Head {
  std::optional<std::string> packet_id;
  std::optional<std::string> comment;
  bool operator==(const Head&) const = default;
};
}  // namespace sent_label

}  // namespace pennick::driver::raw

template <>
struct skelder::json::RecordInfo<pennick::driver::raw::sent_label::Head> {
  using T = pennick::driver::raw::sent_label::Head;
  static constexpr std::string_view name = "Head";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("PacketID", &T::packet_id),
      field<Opt, OmitNone>("Comment", &T::comment)
  );
};
