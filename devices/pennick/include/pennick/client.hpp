#pragma once
// One ZMTP connection to an ExPutt: the greeting, the two-step handshake,
// the keep-alive, the mat search, the device's packets as events, and the
// goodbye. It never blocks: each poll does what is due at the instant given
// and returns at most one event.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pennick/error.hpp"
#include "pennick/event.hpp"
#include "pennick/packet.hpp"
#include "pennick/zmtp.hpp"
#include "skelder/driver/values.hpp"
#include "skelder/types.hpp"

namespace pennick::client {

using namespace std::chrono_literals;
using error::Error;
using event::Event;
using packet::Hand;
using packet::Request;
using skelder::driver::Instant;
using skelder::types::RawDir;

inline constexpr auto kGreetingLimit = 3s;
inline constexpr auto kReplyLimit = 3s;
inline constexpr auto kMatSearchLimit = 5s;
inline constexpr auto kAliveInterval = 2s;

enum class Phase : std::uint8_t { Greeting, Awaiting, Connected, MatSearch, Ready, Closed };

// "Greeting", "Awaiting", ...
std::string_view to_text(Phase phase);

// One packet as sent or received: the JSON of the message, not its frame.
struct Recorded {
  RawDir direction = RawDir::Rx;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Recorded&) const = default;
};

using Polled = std::expected<std::optional<Event>, Error>;

class Client {
 public:
  Client(std::unique_ptr<zmtp::Stream> stream, Hand hand);
  Client(Client&&) = default;
  Client& operator=(Client&&) = default;

  // One turn: writes what is queued, does what is due, reads until one
  // event or nothing more.
  Polled poll_at(Instant now);

  // Queues the request's frame, records it as sent and writes.
  std::expected<void, Error> send(const Request& request);
  // Writes queued bytes until none remain or the stream would block.
  std::expected<void, Error> flush();
  // Records a packet when recording is on.
  void see(RawDir direction, std::span<const std::uint8_t> bytes);
  // On: starts recording unless it already does; off: drops what it holds.
  void record(bool on);
  bool recording() const { return recorder_.has_value(); }
  // The packets recorded since the last take.
  std::vector<Recorded> take_recorded();

  // Ends the mat search: stop the images, the hand, the match begins.
  std::expected<void, Error> mat_search_over();
  // In Ready only: the match ends and a new mat search starts.
  std::expected<void, Error> find_mat();
  // The goodbye, from Connected, MatSearch or Ready; nothing from the rest.
  std::expected<void, Error> close();
  // Ends the TCP connection politely (may block for up to half a second).
  void hang_up();

  // Would-block and timed-out I/O errors mean nothing yet.
  static Polled nothing_yet(Error error);

  Phase phase() const { return phase_; }
  // The request whose reply is awaited (phase Awaiting).
  const std::optional<Request>& awaiting() const { return awaiting_; }
  const std::optional<Instant>& deadline() const { return deadline_; }
  const std::optional<Instant>& alive_at() const { return alive_at_; }
  Hand hand() const { return hand_; }
  void set_hand(Hand hand) { hand_ = hand; }
  // Bytes queued and not yet written.
  std::size_t queued() const { return out_.size(); }

 private:
  std::unique_ptr<zmtp::Stream> stream_;
  std::unique_ptr<zmtp::FrameReader> reader_;
  std::vector<std::uint8_t> out_;
  std::optional<std::vector<Recorded>> recorder_;
  Phase phase_ = Phase::Greeting;
  std::optional<Request> awaiting_;
  std::optional<Instant> deadline_;
  std::optional<Instant> alive_at_;
  Hand hand_;
};

}  // namespace pennick::client
