/*
 * Builds the JSON text of the requests sent to the device. The kind of a request picks its packet
 * id and comment, and to_json() puts both into a fixed envelope whose other fields are null or
 * zero. The labels in raw.cpp are matched on the same id and comment, so a change here reaches
 * them too.
 */
#include "pennick/packet.hpp"

#include "pennick/driver/raw.hpp"
#include "skelder/json.hpp"

namespace pennick::packet {

namespace raw = driver::raw;

std::string_view to_text(Hand hand) { return hand == Hand::Left ? "Left" : "Right"; }

// An empty optional does not equal Left, so an unknown hand is taken as right.
Hand hand_of(std::optional<skelder::types::Handedness> handedness) {
  return handedness == skelder::types::Handedness::Left ? Hand::Left : Hand::Right;
}

std::string_view Request::packet_id() const {
  switch (kind) {
    case Kind::VerifyId: return raw::kVerifyId;
    case Kind::ReqConnect: return raw::kReqConnect;
    case Kind::Alive: return raw::kAlive;
    case Kind::AppPause: return raw::kAppPause;
    // The kinds that end here share one id, and their comment tells them apart.
    default: return "N_TEST";
  }
}

std::optional<std::string_view> Request::comment() const {
  switch (kind) {
    case Kind::VerifyId:
    case Kind::Alive:
    case Kind::AppPause: return std::nullopt;
    // This goes out as a JSON string, not as a boolean.
    case Kind::ReqConnect: return "FALSE";
    case Kind::SendImage: return raw::kSendImage;
    case Kind::ResyncToMat: return raw::kResyncToMat;
    case Kind::StopSendImage: return raw::kStopSendImage;
    case Kind::SetHand: return hand == Hand::Left ? raw::kSetDexterityLeft : raw::kSetDexterityRight;
    case Kind::MatchBegin: return raw::kMatchBegin;
    case Kind::MatchEnded: return raw::kMatchEnded;
  }
  return std::nullopt;
}

std::string Request::to_json() const {
  skelder::json::Writer w;
  w.begin_object();
  w.key("PacketID");
  w.string(packet_id());
  w.key("RequestPacketID");
  w.null();
  w.key("DataInfo");
  w.begin_object();
  w.key("FilePath");
  w.null();
  w.key("NumOfParts");
  w.uinteger(0);
  w.key("PartIndex");
  w.uinteger(0);
  w.key("Length");
  w.uinteger(0);
  w.end_object();
  w.key("Comment");
  if (auto c = comment()) {
    w.string(*c);
  } else {
    w.null();
  }
  w.end_object();
  return std::move(w).str();
}

}  // namespace pennick::packet
