#pragma once
// The requests the hub sends the ExPutt: one compact JSON object per ZMTP
// message, with the packet id, an always-null request id, an empty data
// description and a comment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/types.hpp"

namespace pennick::packet {

// The golfer's hand as the device knows it.
enum class Hand : std::uint8_t { Right, Left };

// "Right", "Left".
std::string_view to_text(Hand hand);
// Right-handed is Right, left-handed Left; none counts as Right.
Hand hand_of(std::optional<skelder::types::Handedness> handedness);

struct Request {
  enum class Kind : std::uint8_t {
    VerifyId,       // first handshake request
    ReqConnect,     // second handshake request
    SendImage,      // start of a mat search
    ResyncToMat,    // start of a mat search
    StopSendImage,  // end of a mat search
    SetHand,        // end of a mat search
    MatchBegin,     // end of a mat search
    MatchEnded,     // before a new mat search; close
    Alive,          // keep-alive
    AppPause,       // close
  };

  Kind kind = Kind::Alive;
  Hand hand = Hand::Right;  // SetHand only

  static Request of(Kind kind) { return Request{kind, Hand::Right}; }
  static Request set_hand(Hand hand) { return Request{Kind::SetHand, hand}; }

  std::string_view packet_id() const;
  std::optional<std::string_view> comment() const;

  // {"PacketID":...,"RequestPacketID":null,"DataInfo":{"FilePath":null,
  // "NumOfParts":0,"PartIndex":0,"Length":0},"Comment":...}
  std::string to_json() const;

  bool operator==(const Request& other) const {
    return kind == other.kind && (kind != Kind::SetHand || hand == other.hand);
  }
};

// Every request, SetHand with both hands.
inline constexpr Request kAllRequests[] = {
    {Request::Kind::VerifyId, Hand::Right},   {Request::Kind::ReqConnect, Hand::Right},
    {Request::Kind::SendImage, Hand::Right},  {Request::Kind::ResyncToMat, Hand::Right},
    {Request::Kind::StopSendImage, Hand::Right}, {Request::Kind::SetHand, Hand::Right},
    {Request::Kind::SetHand, Hand::Left},     {Request::Kind::MatchBegin, Hand::Right},
    {Request::Kind::MatchEnded, Hand::Right}, {Request::Kind::Alive, Hand::Right},
    {Request::Kind::AppPause, Hand::Right},
};

}  // namespace pennick::packet
