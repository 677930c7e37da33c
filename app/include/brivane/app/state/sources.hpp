#pragma once
// Three small registries that the actors consult while shots flow:
//
// - Sources: what kind of shot source each actor is, and under which actor id
//   each card files its kind. The simulator feeds use it to keep the Pureplay
//   Accessory card's shots away from the simulator outputs.
// - SentShots: the shots that simulator outputs delivered in the last five
//   seconds, by simulator address, so that the Pureplay Accessory card can tell
//   the game's return of a shot the hub sent from a new shot.
// - Remotes: the actors of other programs on the bus, followed by their
//   heartbeats, and which of them went silent.
//
// Sources and SentShots are shared by many threads and lock inside each
// operation; Remotes belongs to the system actor's thread and has no lock.
// No operation fails. Clocks are passed in as `now`.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skelder/message.hpp"
#include "skelder/net.hpp"
#include "skelder/types.hpp"

namespace brivane::state {

using Instant = std::chrono::steady_clock::time_point;
using skelder::message::SkpMessage;
using skelder::net::SocketAddr;
using skelder::types::ShotKey;

// --- Shot sources ------------------------------------------------------------

// The kind of shot source an actor is; one byte.
enum class SourceKind : std::uint8_t {
  Mevo = 0,               // the WiFi radar card (Mevo, Mevo+, Xi)
  R10,                    // Garmin Approach R10
  Square,                 // Square Golf Omni
  ExPutt,
  Trackball,
  MockMonitor,
  OpenConnectServer,      // shots received from an Open Connect sender
  AutoChip,               // registered by auto-chip itself
  PureplayAccessory,      // the game's own shots
  None = 9,               // not a shot source
};

class Sources {
 public:
  Sources() = default;
  Sources(const Sources&) = delete;
  Sources& operator=(const Sources&) = delete;

  // Files the actor id under the kind, replacing what it had.
  void register_source(std::string_view actor_id, SourceKind kind);

  // Files the card under the actor id (the card key itself for a card without
  // one) and the actor id under the kind. When the card was filed under
  // another actor id before, that id's kind is dropped.
  void register_card_source(std::string_view card_key, std::string_view actor_id, SourceKind kind);

  // Drops the card and the kind of the actor id it was filed under; gives that
  // id, or none when the card was not filed.
  std::optional<std::string> forget_card(std::string_view card_key);

  // The actor's kind; None when it is not filed.
  SourceKind source(std::string_view actor_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, SourceKind, std::less<>> by_actor_;
  std::map<std::string, std::string, std::less<>> by_card_;  // card key -> actor id
};

// --- Sent shots --------------------------------------------------------------

// The key of a simulator's address: its IP address without the port.
struct SimAddr {
  using Family = SocketAddr::Family;

  Family family = Family::V4;
  // Network order; an IPv4 address uses the first 4 bytes, the rest are 0.
  std::array<std::uint8_t, 16> ip{};
  // This computer: a loopback address (127.x.x.x, ::1) or the unspecified
  // one (0.0.0.0, ::).
  bool local = false;

  // The key of a socket address; port and IPv6 scope id are dropped.
  static SimAddr of(const SocketAddr& addr);
  // The key of "a.b.c.d:port" or "[v6]:port" (numeric only, as
  // SocketAddr::parse reads it); none when the text does not parse.
  static std::optional<SimAddr> parse(std::string_view text);

  // Same family and address bytes, or both local.
  bool matches(const SimAddr& other) const;

  bool operator==(const SimAddr&) const = default;
};

class SentShots {
 public:
  // How long a delivered shot is remembered.
  static constexpr std::chrono::seconds kWindow{5};
  // At most this many are remembered; a further one drops the oldest.
  static constexpr std::size_t kCapacity = 64;

  SentShots() = default;
  SentShots(const SentShots&) = delete;
  SentShots& operator=(const SentShots&) = delete;

  // Remembers a shot delivered to the simulator at `addr`.
  void record(ShotKey key, SimAddr addr, Instant now);

  // Takes back the shot that the game at `addr` is most likely returning:
  // the oldest remembered shot sent to a matching address, else the oldest
  // of all; every other entry of the same shot id goes with it (one shot sent
  // to several simulators comes back once). None when nothing is remembered.
  std::optional<ShotKey> take_echo(const SimAddr& addr, Instant now);

  // The number of entries held, expired ones included until the next
  // operation drops them.
  std::size_t size() const;

 private:
  struct Sent {
    ShotKey key;
    Instant sent_at;
    SimAddr addr;
  };

  // Drops, from the oldest end, entries 5 seconds old or older.
  static void expire(std::deque<Sent>& queue, Instant now);

  mutable std::mutex mutex_;
  std::deque<Sent> queue_;  // oldest first
};

// --- Remote actors -----------------------------------------------------------

class Remotes {
 public:
  // The silence allowed to an actor that has not announced itself.
  static constexpr std::chrono::seconds kUnannouncedWindow{6};
  // A check this late after its due time restarts every clock instead.
  static constexpr std::chrono::seconds kStallLimit{2};

  Remotes() = default;

  // Takes note of a message read from an outside peer at `now`. An
  // announcement (bus.actor) sets the sender's window to three times its
  // heartbeat interval; the withdrawal of its bus.actor state forgets it; any
  // other message keeps an actor that never announced itself alive for
  // kUnannouncedWindow, and leaves an announced one as it is.
  void hear(const SkpMessage& message, Instant now);

  // Forgets the actors silent for longer than their window and gives their
  // ids in byte order. `due` is when the check was meant to run: a check
  // more than kStallLimit late forgets nobody and restarts every clock.
  std::vector<std::string> check(Instant now, Instant due);

  // Forgets an actor that left otherwise (its `/skp` connection closed).
  void forget(std::string_view actor_id) {
    if (const auto it = remotes_.find(actor_id); it != remotes_.end()) remotes_.erase(it);
  }

  // The window that a heartbeat interval in seconds gives: three times the
  // interval clamped to 0.5 to 60 seconds; an interval that is zero,
  // negative, not a number or too large for a duration counts as 2 seconds.
  static std::chrono::nanoseconds window_for(double heartbeat_s);

  std::size_t size() const { return remotes_.size(); }
  bool contains(std::string_view actor_id) const { return remotes_.find(actor_id) != remotes_.end(); }

 private:
  struct Remote {
    Instant heard;
    std::chrono::nanoseconds window;
    bool announced = false;
  };

  std::map<std::string, Remote, std::less<>> remotes_;
};

}  // namespace brivane::state
