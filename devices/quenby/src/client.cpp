/*
 * Runs one device session over a Transport that the client owns. The first poll_at that succeeds
 * identifies the device and sends the opening commands; each later one sends a heartbeat if due,
 * does one read and turns that frame into at most one event. A shot spans two notifications:
 * handle stores the ball, requests the club data and emits the shot when that arrives. The caller
 * supplies the time, and last_sent_, last_received_ and unanswered_ together decide when the
 * device counts as gone.
 */
#include "quenby/client.hpp"

#include <array>
#include <limits>

#include "skelder/utf8.hpp"

namespace quenby::client {

namespace {

using error::Error;
using protocol::Command;

std::string text_of(const Bytes& bytes) { return skelder::utf8::from_utf8_lossy(bytes); }

// The quoted value after `"key"`, a colon and a double quote; empty when any
// of them is missing.
std::string quoted_value(std::string_view text, std::string_view key) {
  // The quotes are part of the needle, so a short key does not match inside a longer one. In
  // {"mmi":"12"} the needle is at 1, the colon at 6 and the value's quotes at 7 and 10, giving
  // substr(8, 2), which is 12.
  std::string needle(1, '"');
  needle += key;
  needle += '"';
  const auto at = text.find(needle);
  if (at == std::string_view::npos) return {};
  const auto colon = text.find(':', at + needle.size());
  if (colon == std::string_view::npos) return {};
  const auto open = text.find('"', colon + 1);
  if (open == std::string_view::npos) return {};
  const auto close = text.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(text.substr(open + 1, close - open - 1));
}

bool at_least(Instant now, Instant since, std::chrono::seconds limit) {
  return std::chrono::floor<std::chrono::seconds>(now - since) >= limit;
}

}  // namespace

Firmware Firmware::parse(std::string_view text) {
  return Firmware{quoted_value(text, "launcher"), quoted_value(text, "mmi"), quoted_value(text, "lm")};
}

// Moves the vertical impact reading from the dot's reference to the face centre: with an offset of
// 15 mm, -10 becomes 5. When no club is selected or its offset is unknown, the reading is cleared,
// so a caller never gets an uncorrected value.
void apply_impact_vertical_offset(protocol::ClubMetrics& club, std::optional<club::Club> selected,
                                  const impact::ImpactCalibration& calibration) {
  const std::optional<double> offset =
      selected ? calibration.dot_bottom_to_face_center_mm(*selected) : std::optional<double>();
  if (offset && club.impact_vertical) {
    *club.impact_vertical += *offset;
  } else {
    club.impact_vertical.reset();
  }
}

Client::Client(std::unique_ptr<Transport> transport, Instant now)
    : transport_(std::move(transport)), last_sent_(now), last_received_(now) {}

std::expected<void, Error> Client::send(const Command& command) {
  const auto bytes = command.encode(next_sequence());
  if (auto w = transport_->write(bytes); !w) return std::unexpected(Error::io(std::move(w.error())));
  return {};
}

std::expected<void, Error> Client::select_club(club::Club club) {
  if (auto s = send(protocol::cmd::SelectClub{club, hand_}); !s) return s;
  // Stored only after the write succeeds, because handle picks the calibration offset by club_ and
  // it must match what the device was told.
  club_ = club;
  return {};
}

// The club goes out first, and a failed selection returns before the arm command is sent.
std::expected<void, Error> Client::arm(club::Club club, bool advanced_spin) {
  if (auto s = select_club(club); !s) return s;
  return send(protocol::cmd::Arm{true, advanced_spin});
}

// Any error leaves identified_ false, so the next poll_at starts the whole sequence again. The
// firmware, hardware and info reads are required.
std::expected<std::optional<Event>, Error> Client::identify(Instant now) {
  std::array<std::string, 3> texts;
  const std::string_view chars[] = {protocol::kFirmwareChar, protocol::kHardwareChar, protocol::kInfoChar};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto r = transport_->read_characteristic(chars[i]);
    if (!r) return std::unexpected(Error::io(std::move(r.error())));
    texts[i] = text_of(*r);
  }
  std::string model;
  // The device name is optional: a failed or empty read falls back to the transport's hint, then
  // to an empty model.
  if (auto name = transport_->read_characteristic(protocol::kDeviceNameChar); name && !name->empty()) {
    model = text_of(*name);
  }
  if (model.empty()) model = transport_->model_hint().value_or("");

  if (auto s = send(protocol::cmd::Hello{}); !s) return std::unexpected(std::move(s.error()));
  last_sent_ = now;
  if (auto s = send(protocol::cmd::Heartbeat{}); !s) return std::unexpected(std::move(s.error()));
  last_received_ = now;
  // Counts the heartbeat just sent. One more must go unanswered before poll_at may report silence.
  unanswered_ = 1;

  identified_ = true;
  return event::Identity{Firmware::parse(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(model)};
}

// Returns nullopt when there is nothing to report, which is not an error. Needs regular calls,
// since heartbeats are sent only from here.
std::expected<std::optional<Event>, Error> Client::poll_at(Instant now) {
  if (!identified_) return identify(now);

  if (at_least(now, last_sent_, kHeartbeatEvery)) {
    if (auto s = send(protocol::cmd::Heartbeat{}); !s) return std::unexpected(std::move(s.error()));
    last_sent_ = now;
    // Stops at the maximum instead of wrapping to 0, which would switch off the silence check
    // below.
    if (unanswered_ < std::numeric_limits<std::uint32_t>::max()) ++unanswered_;
  }

  std::array<std::uint8_t, kReadBuffer> buffer{};
  auto got = transport_->read(buffer);
  if (!got) {
    if (!got.error().is_would_block()) return std::unexpected(Error::io(std::move(got.error())));
    // Both conditions are needed. If the caller pauses past kSilenceLimit with nothing unanswered,
    // the next poll sends one heartbeat and the count is 1, so the device still gets a chance to
    // reply.
    if (unanswered_ >= 2 && at_least(now, last_received_, kSilenceLimit)) return std::unexpected(Error::Closed{});
    return std::nullopt;
  }
  if (*got == 0) return std::unexpected(Error::Closed{});
  // Any bytes prove the link is alive, so this comes before the duplicate and parse checks that
  // may drop the frame.
  last_received_ = now;
  unanswered_ = 0;

  // The transport may report more bytes than the buffer holds; the span must stay inside it.
  const std::span<const std::uint8_t> frame(buffer.data(), std::min(*got, buffer.size()));
  // Drops a frame identical to the one just before it. Only one frame is remembered, so A, A, B, A
  // is handled as A, B, A.
  if (std::equal(frame.begin(), frame.end(), last_frame_.begin(), last_frame_.end())) return std::nullopt;
  last_frame_.assign(frame.begin(), frame.end());

  auto message = protocol::parse(frame);
  // A frame that does not parse is skipped and does not end the session.
  if (!message) return std::nullopt;
  return handle(std::move(*message));
}

std::expected<std::optional<Event>, Error> Client::handle(protocol::Message message) {
  using namespace protocol::msg;
  if (auto* ack = std::get_if<HeartbeatAck>(&message)) {
    // Acks arrive repeatedly, so only a change of state becomes an event.
    if (last_state_ == ack->state) return std::nullopt;
    last_state_ = ack->state;
    return event::State{ack->state};
  }
  if (auto* ball = std::get_if<Ball>(&message)) {
    // A new ball replaces one still waiting for its club data, and the replaced ball yields no
    // shot.
    pending_ball_ = ball->ball;
    awaiting_club_ = true;
    if (auto s = send(protocol::cmd::RequestClub{}); !s) return std::unexpected(std::move(s.error()));
    return std::nullopt;
  }
  if (auto* club = std::get_if<Club>(&message)) {
    // Club data without a waiting ball is dropped, so one ball cannot produce two shots.
    if (!awaiting_club_ || !pending_ball_) return std::nullopt;
    awaiting_club_ = false;
    event::Shot shot{*pending_ball_, std::nullopt};
    pending_ball_.reset();
    apply_impact_vertical_offset(club->club, club_, calibration_);
    const auto& c = club->club;
    // Club data is attached only if path, face angle or club speed is present; an impact position
    // alone leaves shot.club empty.
    if (c.path || c.face_angle || c.club_speed) shot.club = c;
    return shot;
  }
  if (auto* b = std::get_if<Battery>(&message)) return event::Battery{b->level, b->charging};
  if (auto* c = std::get_if<Clock>(&message)) return event::Clock{c->value};
  if (auto* a = std::get_if<Alignment>(&message)) return event::Alignment{a->angle};
  if (auto* s = std::get_if<Sensor>(&message)) return event::Sensor{s->sensor};
  return std::nullopt;  // raw data
}

}  // namespace quenby::client
