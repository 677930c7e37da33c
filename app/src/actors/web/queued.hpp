#pragma once
// What the hub has queued for its socket clients besides the messages they
// all share (the feed's and the bus's, written once for every connection):
// the dashboards' snapshots and the bus peers' greetings, which are made
// for a connection, or for the dashboards that open at one moment. They are
// bounded together, with a share for each client (a peer address), so that
// clients that never read cannot make the hub hold more and more; a text
// made for several connections counts once.
//
// When the total has no room for a connection's texts that its client's
// share would take, the client that holds the most (more than the one that
// asks; of equals, the one with more connections sending) loses its place:
// the connections sending its oldest texts are closed, and until the room
// those free comes, it is kept for the connections that wait, those whose
// client holds least first, then those whose client's texts were sent
// rather than lost lately, then those whose client has fewer connections
// unsent. Only the first of them closes others, for what it lacks, the
// room stays kept for it while its texts are made, and the waiting ones
// are woken as room comes. A dashboard that opens thus gets its snapshot
// at once whatever others leave unread, however many clients leave theirs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "brivane/app/actors/web/http/budget.hpp"
#include "brivane/app/actors/web/http/websocket.hpp"

namespace brivane::actors::web::detail {

// 64 MiB in all (four of the largest snapshots the bus state's bounds let
// peers make), 16 MiB for the connections of one client; a text larger than
// that fits while nothing else is queued.
inline constexpr std::uint64_t kQueuedBytes = 64 * 1024 * 1024;
inline constexpr std::uint64_t kClientQueuedBytes = 16 * 1024 * 1024;

// The budget of what is queued for clients.
const http::ByteBudget& queued_for_clients();

// A connection's place among those that are sent or wait for texts queued
// for clients. Made and used on the connection's strand; `lose` (set
// before the connection asks for room) closes it, from any thread, when its
// client holds the most and another needs the room.
class Place {
 public:
  explicit Place(std::string client);
  ~Place();
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  const std::string& client() const { return client_; }
  std::uint64_t id() const { return id_; }
  void on_lose(std::function<void()> lose);
  // `wake` (from any thread) tells the waiting connection that room may
  // have come: texts let go, or a place before it stopped waiting.
  void on_room(std::function<void()> wake);
  // The texts it was sending went out (`sent`), or the connection ended:
  // it holds no place there any more, and waits for none.
  void done(bool sent = false);

 private:
  std::string client_;
  std::uint64_t id_;
};

// Whether texts of `bytes` fit now for the place's connection (the room
// then kept for it until `queued` makes them); when its client's share
// would take them but the total has no room, the place waits for room
// (kept for it before those that ask later, or whose client holds more)
// and the client that holds the most loses its place.
bool room(std::uint64_t bytes, Place& place);

// The texts, made for the place's connection, each holding their bytes of
// the budget until the last of them is let go (their connection sent them
// or ended); none when they do not fit now (`room`).
std::optional<http::Texts> queued(http::Texts texts, Place& place);

// The place's connection sends texts that `queued` made for another
// connection of its client: it loses its place with theirs. False, and
// nothing shared, when they were made for another client's (that client
// losing its place must not close this connection) or are gone.
bool shares(const http::Texts& texts, Place& place);

}  // namespace brivane::actors::web::detail
