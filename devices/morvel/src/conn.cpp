#include "morvel/conn.hpp"

namespace morvel {

std::expected<Envelope, WireError> decode_wire(ByteView bytes) {
  auto frame = RawFrame::parse(bytes);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto message = protocol::Message::decode(*frame);
  if (!message) return std::unexpected(std::move(message.error()).with_raw(frame->payload));
  return Envelope{std::move(frame->payload), std::move(*message), frame->src, frame->type_id};
}

}  // namespace morvel
