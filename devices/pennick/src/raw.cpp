/*
 * Names raw frames for the log and marks some of them as noise. Sent frames are matched against
 * the ids and comments of the known requests, while received frames go through the event parser,
 * so that label and event agree.
 */
#include "pennick/driver/raw.hpp"

#include "pennick/event.hpp"
#include "pennick/packet.hpp"

namespace pennick::driver::raw {

namespace {

Label sent(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto head = skelder::json::from_text<sent_label::Head>(text);
  if (!head || !head->packet_id) return {kUnknown, false};
  const std::string& id = *head->packet_id;
  if (!head->comment) {
    for (std::string_view bare : kBareSentIds) {
      // The constant is returned and not id, because a label is a view and id is gone once head is
      // destroyed.
      if (id == bare) return {bare, false};
    }
    return {kUnknown, false};
  }
  for (const packet::Request& request : packet::kAllRequests) {
    const auto comment = request.comment();
    // Several requests share one id, so the comment has to match as well.
    if (!comment || request.packet_id() != id || *comment != *head->comment) continue;
    // The comment of a connect request is just "FALSE", so its packet id serves as the label.
    if (request.kind == packet::Request::Kind::ReqConnect) return {kReqConnect, false};
    return {*comment, false};
  }
  return {kUnknown, false};
}

Label received(std::span<const std::uint8_t> bytes) {
  using event::Event;
  const auto ev = Event::parse_filtered(bytes);
  if (!ev) return {kCameraFrame, true};
  struct Of {
    Label operator()(const Event::Ack&) const { return {kAck, false}; }
    Label operator()(const Event::Heartbeat&) const { return {kHeartbeat, false}; }
    Label operator()(const Event::FindingMat&) const { return {kFindingMat, false}; }
    Label operator()(const Event::MatFound&) const { return {kMatFound, false}; }
    Label operator()(const Event::PuttReady&) const { return {kPuttReady, false}; }
    Label operator()(const Event::BallDetected&) const { return {kBallDetected, false}; }
    Label operator()(const Event::Indicator&) const { return {kIndicator, false}; }
    Label operator()(const Event::IndicatorOut&) const { return {kIndicatorOut, false}; }
    Label operator()(const event::PuttResult&) const { return {kPuttResult, false}; }
    // A putt result with unreadable numbers also arrives here, and so is labelled unknown and
    // counted as noise.
    Label operator()(const Event::Unknown&) const { return {kUnknown, true}; }
  };
  return std::visit(Of{}, ev->value);
}

}  // namespace

Label classify(skelder::types::RawDir direction, std::span<const std::uint8_t> bytes) {
  return direction == skelder::types::RawDir::Tx ? sent(bytes) : received(bytes);
}

}  // namespace pennick::driver::raw
