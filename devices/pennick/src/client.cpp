/*
 * Runs the hub's side of the conversation with the device as a state machine that the caller polls
 * with its own clock. The phases go from Greeting through Awaiting (two requests, each
 * acknowledged) to Connected, MatSearch and Ready; find_mat leads from Ready back to MatSearch,
 * and close ends in Closed. Requests are framed into one output queue, written as far as the
 * stream takes them, and the rest goes out on a later flush. A poll returns at most one event.
 */
#include "pennick/client.hpp"

#include <cerrno>

namespace pennick::client {

using Kind = Request::Kind;

std::string_view to_text(Phase phase) {
  switch (phase) {
    case Phase::Greeting: return "Greeting";
    case Phase::Awaiting: return "Awaiting";
    case Phase::Connected: return "Connected";
    case Phase::MatSearch: return "MatSearch";
    case Phase::Ready: return "Ready";
    case Phase::Closed: return "Closed";
  }
  return "Closed";
}

// The reader borrows the stream, which stays at its heap address when the client is moved. The
// greeting is just queued here; the first poll_at writes it.
Client::Client(std::unique_ptr<zmtp::Stream> stream, Hand hand)
    : stream_(std::move(stream)), reader_(std::make_unique<zmtp::FrameReader>(*stream_)), hand_(hand) {
  const auto greeting = zmtp::client_greeting();
  out_.assign(greeting.begin(), greeting.end());
}

Polled Client::nothing_yet(Error error) {
  // An error that merely means nothing has arrived becomes an empty result, so a caller can treat
  // every error from poll_at as the end of the link.
  if (error.nothing_yet()) return std::optional<Event>{};
  return std::unexpected(std::move(error));
}

std::expected<void, Error> Client::flush() {
  while (!out_.empty()) {
    auto n = stream_->write(out_);
    if (!n) {
      if (error::is_interrupted(n.error())) continue;
      // A full socket counts as success: the unsent bytes stay at the front of out_. If 10 of the
      // greeting's 14 bytes are written and the next write would block, 4 remain for the next
      // flush.
      if (error::is_would_block(n.error())) return {};
      return std::unexpected(Error::io(n.error()));
    }
    // Writing nothing without an error would otherwise repeat this loop forever.
    if (*n == 0) return std::unexpected(Error::io(std::make_error_code(std::errc::io_error)));
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return {};
}

std::expected<void, Error> Client::send(const Request& request) {
  const std::string json = request.to_json();
  const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
  const auto frame = zmtp::encode_frame(body);
  // Appended behind any unsent bytes, so a half-written frame is finished before this one starts.
  // Success means queued, not necessarily written.
  out_.insert(out_.end(), frame.begin(), frame.end());
  see(RawDir::Tx, body);
  return flush();
}

void Client::see(RawDir direction, std::span<const std::uint8_t> bytes) {
  if (recorder_) recorder_->push_back(Recorded{direction, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

void Client::record(bool on) {
  if (!on) {
    recorder_.reset();
  } else if (!recorder_) {
    // Switching on while already on keeps what has been gathered; switching off discards it.
    recorder_.emplace();
  }
}

std::vector<Recorded> Client::take_recorded() {
  if (!recorder_) return {};
  std::vector<Recorded> out;
  // The swap hands over the messages and leaves an empty recorder that is still on.
  out.swap(*recorder_);
  return out;
}

// Ends a mat search, whether the mat was found or the time ran out. The phase moves to Ready after
// all three requests are queued; if one fails, it stays as it was.
std::expected<void, Error> Client::mat_search_over() {
  for (const Request& r : {Request::of(Kind::StopSendImage), Request::set_hand(hand_), Request::of(Kind::MatchBegin)}) {
    if (auto s = send(r); !s) return s;
  }
  phase_ = Phase::Ready;
  deadline_.reset();
  return {};
}

std::expected<void, Error> Client::find_mat() {
  if (phase_ != Phase::Ready) return {};
  for (Kind k : {Kind::MatchEnded, Kind::SendImage, Kind::ResyncToMat}) {
    if (auto s = send(Request::of(k)); !s) return s;
  }
  phase_ = Phase::MatSearch;
  // There is no clock here, so the limit is left empty and the next poll_at starts it from its own
  // time.
  deadline_.reset();
  return {};
}

std::expected<void, Error> Client::close() {
  // The old phase decides which requests to send, but the state is cleared first, so the client is
  // Closed even when a send fails. Before the handshake is complete nothing is sent; from
  // MatSearch three requests go out, from Ready two.
  const Phase was = phase_;
  phase_ = Phase::Closed;
  deadline_.reset();
  alive_at_.reset();
  awaiting_.reset();
  if (was != Phase::Connected && was != Phase::MatSearch && was != Phase::Ready) return {};
  if (was == Phase::MatSearch) {
    if (auto s = send(Request::of(Kind::StopSendImage)); !s) return s;
  }
  for (Kind k : {Kind::MatchEnded, Kind::AppPause}) {
    if (auto s = send(Request::of(k)); !s) return s;
  }
  return {};
}

void Client::hang_up() { stream_->hang_up(); }

// The steps run in this order on every call, and a phase changed by one step is seen by the next
// ones in the same call.
Polled Client::poll_at(Instant now) {
  // 1. Write what is queued.
  if (auto f = flush(); !f) return std::unexpected(std::move(f.error()));

  // 2. The handshake has just completed: the first mat search.
  if (phase_ == Phase::Connected) {
    for (Kind k : {Kind::SendImage, Kind::ResyncToMat}) {
      if (auto s = send(Request::of(k)); !s) return std::unexpected(std::move(s.error()));
    }
    phase_ = Phase::MatSearch;
    deadline_ = now + kMatSearchLimit;
  }

  // 3. The phase's time limit.
  if (phase_ == Phase::Greeting || phase_ == Phase::Awaiting || phase_ == Phase::MatSearch) {
    // A limit runs from the first poll in its phase, not from the creation of the client.
    if (!deadline_) {
      deadline_ = now + (phase_ == Phase::Greeting   ? std::chrono::nanoseconds(kGreetingLimit)
                         : phase_ == Phase::Awaiting ? std::chrono::nanoseconds(kReplyLimit)
                                                     : std::chrono::nanoseconds(kMatSearchLimit));
    }
    if (now >= *deadline_) {
      if (phase_ == Phase::Greeting) return std::unexpected(Error::TimedOut{"the device's greeting"});
      if (phase_ == Phase::Awaiting) {
        const bool verify = awaiting_ && awaiting_->kind == Kind::VerifyId;
        return std::unexpected(
            Error::TimedOut{verify ? "the device's handshake reply" : "the device's connection reply"});
      }
      // A mat search that runs out of time is not a failure: it ends as if the mat had been found,
      // and this call goes on reading in Ready.
      if (auto s = mat_search_over(); !s) return std::unexpected(std::move(s.error()));
    }
  }

  // 4. Keep-alive.
  if (alive_at_ && now >= *alive_at_) {
    if (auto s = send(Request::of(Kind::Alive)); !s) return std::unexpected(std::move(s.error()));
    // Counted from now, not from the missed time, so a late poll sends one keep-alive instead of a
    // burst.
    alive_at_ = now + kAliveInterval;
  }

  // 5. The device's greeting.
  if (phase_ == Phase::Greeting) {
    auto g = reader_->read_greeting();
    if (!g) return nothing_yet(std::move(g.error()));
    if (auto s = send(Request::of(Kind::VerifyId)); !s) return std::unexpected(std::move(s.error()));
    phase_ = Phase::Awaiting;
    awaiting_ = Request::of(Kind::VerifyId);
    deadline_ = now + kReplyLimit;
  }

  // 6. Messages until one is an event.
  std::optional<Event> ev;
  while (!ev) {
    auto m = reader_->read_message();
    if (!m) return nothing_yet(std::move(m.error()));
    // Recorded before the filter, so camera frames that give no event are in the recording too.
    see(RawDir::Rx, *m);
    ev = Event::parse_filtered(*m);
  }

  // 7. What the event moves on.
  if (phase_ == Phase::Awaiting && awaiting_) {
    const auto* ack = ev->get_if<Event::Ack>();
    // Other acknowledgements do not advance the handshake, but are still returned as events.
    if (ack != nullptr && ack->request == awaiting_->packet_id()) {
      if (awaiting_->kind == Kind::VerifyId) {
        if (auto s = send(Request::of(Kind::ReqConnect)); !s) return std::unexpected(std::move(s.error()));
        awaiting_ = Request::of(Kind::ReqConnect);
        deadline_ = now + kReplyLimit;
      } else {
        // Connected lasts until the next poll_at, which starts the mat search, so the caller can
        // see this phase after the reply is returned.
        phase_ = Phase::Connected;
        awaiting_.reset();
        deadline_.reset();
        alive_at_ = now + kAliveInterval;
      }
    }
  } else if (phase_ == Phase::MatSearch && ev->is<Event::MatFound>()) {
    if (auto s = mat_search_over(); !s) return std::unexpected(std::move(s.error()));
  }
  return ev;
}

}  // namespace pennick::client
