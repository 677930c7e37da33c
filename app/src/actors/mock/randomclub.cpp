/*
 * Plays a random golfer: it announces a club and hand at start and picks new ones after each
 * shot.finished message. RandomClubActor::start moves both bus ends into a named thread, where run
 * polls until the bus closes. One generator supplies the picks, so the order of its calls decides
 * the sequence.
 */
#include "brivane/app/actors/random_club.hpp"

#include <chrono>
#include <string>
#include <thread>

#include "brivane/app/fatal.hpp"
#include "brivane/app/bus.hpp"
#include "skelder/codec.hpp"
#include "skelder/kinds.hpp"
#include "skelder/log.hpp"
#include "skelder/thread.hpp"

namespace brivane::actors {

namespace randomclub {

namespace {

using namespace std::chrono_literals;
using skelder::types::Club;
using skelder::types::Handedness;

// How long the loop sleeps when the bus has nothing for it.
constexpr auto kIdle = 100ms;

auto log() { return skelder::log::get("brivane::actors::randomclub"); }

std::uint64_t seed_from_clock() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock before the epoch would wrap to a huge unsigned number, so it gives seed 0 instead.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void select(const bus::BusSender& tx, std::uint64_t count, Club club, Handedness hand) {
  skelder::kinds::GolferSelect body;
  body.ref = "random-club-" + std::to_string(count);
  body.club = skelder::lenient::Change<Club>::set(club);
  body.handedness = hand;
  tx.skp(std::move(body));
}

bool is_finished(const bus::BusMsg& msg) {
  const auto* skp = msg.as_skp();
  return skp != nullptr && skp->msg.body.kind() == "shot.finished";
}

}  // namespace

// Reads the hand from the seeded state before the first step, unlike next_pick, which steps ahead
// of both draws. Changing the order changes the sequence for a given seed.
std::pair<Club, Handedness> first_pick(Mmix& rng) {
  const auto hand = rng.hand();
  rng.next();
  return {rng.club(), hand};
}

std::pair<Club, Handedness> next_pick(Mmix& rng) {
  rng.next();
  const auto club = rng.club();
  rng.next();
  return {club, rng.hand()};
}

// The status is marked Connected with every pick, there being no device to wait for.
void emit_status(const bus::BusSender& tx, Club club, Handedness hand) {
  bus::LocalEvent::CardStatus status;
  status.telemetry = {{"club", std::string(skelder::json::to_text(club))},
                      {"hand", std::string(skelder::json::to_text(hand))}};
  status.status = records::ActorStatus::Connected;
  tx.local(std::move(status));
}

void run(const bus::BusSender& tx, bus::BusReceiver& rx) {
  log()->info("random_club '{}': started", tx.card());
  auto rng = Mmix::seeded(seed_from_clock());
  std::uint64_t count = 0;
  auto pick = [&](std::pair<Club, Handedness> chosen) {
    emit_status(tx, chosen.first, chosen.second);
    // The counter is raised first, so the references run random-club-1, random-club-2 and so on,
    // without repeats within one run.
    select(tx, ++count, chosen.first, chosen.second);
  };
  pick(first_pick(rng));
  for (;;) {
    auto polled = rx.poll();
    // Closed is tested before empty, as it is the one way out of the loop.
    if (polled.is_closed()) break;
    if (polled.is_empty()) {
      // Sleeping only on an empty poll lets a backlog drain at full speed; a message arriving
      // during the sleep waits up to about 100 ms.
      std::this_thread::sleep_for(kIdle);
      continue;
    }
    if (is_finished(*polled.msg)) pick(next_pick(rng));
  }
  log()->info("random_club '{}': shutting down", tx.card());
}

}  // namespace randomclub

skelder::thread::JoinHandle RandomClubActor::start(std::shared_ptr<state::SystemState> /*state*/, bus::BusSender tx,
                                                   bus::BusReceiver rx) {
  // Built before tx is moved into the thread's closure, since it reads the card from tx.
  auto name = "mock:" + tx.card();
  auto spawned = skelder::thread::spawn_joinable(
      std::move(name), [tx = std::move(tx), rx = std::move(rx)]() mutable { randomclub::run(tx, rx); });
  if (!spawned) fatal("failed to spawn random_club thread: " + spawned.error().message());
  return std::move(*spawned);
}

}  // namespace brivane::actors
