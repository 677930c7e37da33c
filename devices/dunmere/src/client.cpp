/*
 * Runs the R10 session as a state machine that advances when poll_at is called. A poll reads at
 * most one packet, takes it as the register answer or strips its channel handle, feeds the stream
 * buffer and handles at most one frame. Frames move stage_ from registration through device info,
 * capabilities and subscription to wake-up, and replies go out during the same poll. Outgoing
 * frames are COBS-wrapped and cut into chunks led by the handle.
 */
#include "dunmere/client.hpp"

#include "dunmere/cobs.hpp"
#include "dunmere/multilink.hpp"

namespace dunmere::client {

namespace {

// Little-endian: the bytes 0x88 0x13 give 0x1388, which is 5000. The caller must ensure that at +
// 1 lies inside the span.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

Client::Client(std::unique_ptr<Transport> transport)
    : transport_(std::move(transport)), read_buf_(kReadBuffer, 0) {}

Client::PollResult Client::poll_at(Instant now) {
  // A poll returns one event, so the second event of an earlier frame goes out here before
  // anything new is read.
  if (pending_) {
    auto e = std::move(*pending_);
    pending_.reset();
    return e;
  }
  auto got = transport_->read(read_buf_);
  if (!got) {
    // Would-block isn't a failure: earlier packets may have left whole frames in the buffer, so
    // the poll carries on to next_frame.
    if (!got.error().is_would_block()) return std::unexpected(Error::TransportFailed{got.error()});
  } else if (*got > 0) {
    std::span<const std::uint8_t> packet(read_buf_.data(), std::min(*got, read_buf_.size()));
    if (stage_ == Stage::Unregistered) {
      if (auto answer = multilink::parse_register_answer(packet)) {
        if (answer->status != 0) return std::unexpected(Error::RegistrationFailed{answer->status});
        handle_ = answer->handle;
        stage_ = Stage::Linked;
        return ClientEvent{ClientEvent::Registered{handle_}};
      }
      // Stream bytes arriving before the register answer are kept, but no frame is cut from them
      // until a poll after registration.
      if (auto rest = multilink::strip_handle(packet, handle_))
        if (auto ok = stream_.extend(*rest); !ok) return std::unexpected(ok.error());
      return std::nullopt;
    }
    if (auto rest = multilink::strip_handle(packet, handle_))
      if (auto ok = stream_.extend(*rest); !ok) return std::unexpected(ok.error());
  }
  auto frame = stream_.next_frame();
  if (!frame) return std::nullopt;
  if (!*frame) return std::unexpected(frame->error());
  return handle_frame(**frame, now);
}

Client::PollResult Client::handle_frame(const gfdi::GfdiFrame& frame, Instant now) {
  const auto& p = frame.payload;
  switch (frame.message_id) {
    case gfdi::kAck: {
      // Two bytes of acknowledged id and one of status are needed; a shorter acknowledgement is
      // ignored.
      if (p.size() < 3) return std::nullopt;
      const std::uint16_t id = get16(p, 0);
      const std::uint8_t status = p[2];
      if (status != 0) return std::unexpected(Error::Nak{id, status});
      // The stage check lets one acknowledgement start the subscription; a repeated one finds a
      // later stage and does nothing.
      if (id == gfdi::kCapabilities && stage_ == Stage::CapabilitiesSent) {
        stage_ = Stage::Subscribing;
        if (auto sent = send_protobuf(proto::build_subscribe_request()); !sent) return std::unexpected(sent.error());
        return ClientEvent{ClientEvent::HandshakeComplete{}};
      }
      return std::nullopt;
    }
    case 5011:
    case 5012: {
      const std::uint8_t zero = 0;
      if (auto sent = send_ack(frame.message_id, std::span(&zero, 1)); !sent) return std::unexpected(sent.error());
      return std::nullopt;
    }
    case gfdi::kDeviceInfo: {
      // The parsed values aren't kept; parsing only makes a malformed message fail before it is
      // answered.
      if (auto info = gfdi::parse_device_info(p); !info) return std::unexpected(info.error());
      if (auto sent = send_frame(gfdi::build_device_info_response()); !sent) return std::unexpected(sent.error());
      stage_ = Stage::InfoAnswered;
      return std::nullopt;
    }
    case gfdi::kProtobufRequest:
    case gfdi::kProtobufResponse: {
      auto piece = gfdi::parse_frag_header(p);
      if (!piece) return std::unexpected(piece.error());
      auto event = proto::decode_envelope(piece->body);
      if (!event) return std::unexpected(event.error());
      // Runs before the acknowledgement, so a wake-up it triggers is sent first, and if that send
      // fails the message stays unacknowledged.
      auto reaction = react(*event, now);
      if (!reaction) return reaction;
      if (auto sent = send_ack(frame.message_id); !sent) return std::unexpected(sent.error());
      return reaction;
    }
    case gfdi::kCapabilities: {
      (void)gfdi::parse_capabilities(p);
      if (auto sent = send_ack(gfdi::kCapabilities); !sent) return std::unexpected(sent.error());
      if (auto sent = send_frame(gfdi::build_host_capabilities()); !sent) return std::unexpected(sent.error());
      stage_ = Stage::CapabilitiesSent;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

Client::PollResult Client::react(const proto::ProtoEvent& event, Instant now) {
  using E = proto::ProtoEvent;
  if (auto s = std::get_if<E::Subscribed>(&event.value)) {
    if (stage_ == Stage::Subscribing) {
      stage_ = Stage::Waking;
      if (auto sent = send_wakeup(); !sent) return std::unexpected(sent.error());
    }
    return ClientEvent{ClientEvent::Subscribed{s->accepted}};
  }
  if (auto w = std::get_if<E::WakeResult>(&event.value)) {
    if (stage_ == Stage::Waking) stage_ = Stage::Awake;
    // Outcome 1 counts as Waiting already, so a Waiting report that follows is treated as a repeat
    // and gives no second Ready. The Ready event is parked for the next poll, after WakeResult.
    if (w->outcome == 1) {
      device_state_ = proto::DeviceState::Waiting;
      pending_ = ClientEvent{ClientEvent::Ready{}};
    }
    return ClientEvent{ClientEvent::WakeResult{w->outcome}};
  }
  if (auto st = std::get_if<E::State>(&event.value)) {
    const auto previous = device_state_;
    device_state_ = st->state;
    // Only changes are reported. The first report passes because there is no previous state yet.
    if (previous && *previous == st->state) return std::nullopt;
    if (st->state == proto::DeviceState::Waiting) return ClientEvent{ClientEvent::Ready{}};
    if (st->state == proto::DeviceState::Standby && stage_ == Stage::Awake)
      if (auto sent = send_wakeup(); !sent) return std::unexpected(sent.error());
    return ClientEvent{ClientEvent::State{st->state}};
  }
  if (auto shot = std::get_if<E::Shot>(&event.value)) {
    // Old entries go first, so a shot number is refused only within kRepeatWindow of its first
    // arrival. A repeat doesn't extend that time.
    std::erase_if(recent_shots_, [&](const auto& entry) {
      return std::chrono::duration_cast<std::chrono::seconds>(now - entry.second) >= kRepeatWindow;
    });
    const auto number = shot->shot.number;
    for (const auto& entry : recent_shots_)
      if (entry.first == number) return std::nullopt;
    recent_shots_.emplace_back(number, now);
    return ClientEvent{ClientEvent::Shot{shot->shot}};
  }
  if (auto f = std::get_if<E::Fault>(&event.value)) return ClientEvent{ClientEvent::Fault{f->fault}};
  if (auto r = std::get_if<E::EnvironmentResult>(&event.value))
    return ClientEvent{ClientEvent::EnvironmentResult{r->accepted}};
  return std::nullopt;
}

std::expected<void, Error> Client::send_frame(std::span<const std::uint8_t> frame) {
  const auto wrapped = gfdi::wrap_cobs(frame);
  // A failed write leaves the remaining chunks unsent. With a chunk size of 1 or less there are no
  // chunks, and the call succeeds without writing.
  for (const auto& piece : multilink::chunk_with_handle(wrapped, handle_, chunk_size_))
    if (auto ok = transport_->write(piece); !ok) return std::unexpected(Error::TransportFailed{ok.error()});
  return {};
}

std::expected<void, Error> Client::send_protobuf(const proto::Bytes& protobuf) {
  // The number is used up even if the send fails.
  const std::uint16_t request = next_request_++;
  return send_frame(gfdi::build_protobuf_request(request, protobuf));
}

std::expected<void, Error> Client::send_wakeup() { return send_protobuf(proto::build_wakeup_request()); }

std::expected<void, Error> Client::send_environment(const proto::Environment& env) {
  return send_protobuf(proto::build_environment_request(env));
}

std::expected<void, Error> Client::send_ack(std::uint16_t message_id, std::span<const std::uint8_t> extra) {
  return send_frame(gfdi::build_ack(message_id, 0, extra));
}

}  // namespace dunmere::client
