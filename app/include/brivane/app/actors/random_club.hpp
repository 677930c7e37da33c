#pragma once
// The random-club card: a small software card that plays the golfer who
// changes clubs. When it starts and after every finished shot on the bus it
// picks a club and a hand at random, shows them on its card and asks the hub
// to select them.

#include <cstdint>
#include <memory>
#include <utility>

#include "brivane/app/actors/actor.hpp"
#include "skelder/types.hpp"

namespace brivane::actors {

class RandomClubActor final : public Actor {
 public:
  // Runs randomclub::run on the thread "mock:" + card key.
  skelder::thread::JoinHandle start(std::shared_ptr<state::SystemState> state, bus::BusSender tx,
                                    bus::BusReceiver rx) override;
  bool replaceable_while_stopping() const override { return true; }
};

namespace randomclub {

// Knuth's MMIX linear congruential generator.
struct Mmix {
  std::uint64_t state = 0;
  // Seeded as one step from `seed`.
  static Mmix seeded(std::uint64_t seed) { return Mmix{step(seed)}; }
  static std::uint64_t step(std::uint64_t s) { return s * 6364136223846793005ULL + 1442695040888963407ULL; }
  void next() { state = step(state); }
  // The club whose bag-order index is (state >> 33) mod 33.
  skelder::types::Club club() const { return static_cast<skelder::types::Club>((state >> 33) % 33); }
  // Bit 33: 0 the right hand, 1 the left.
  skelder::types::Handedness hand() const {
    return ((state >> 33) & 1) != 0 ? skelder::types::Handedness::Left : skelder::types::Handedness::Right;
  }
};

// The first pick of a generator fresh from its seed: the hand, then one step
// and the club.
std::pair<skelder::types::Club, skelder::types::Handedness> first_pick(Mmix& rng);
// A pick after a finished shot: one step and the club, a second step and
// the hand.
std::pair<skelder::types::Club, skelder::types::Handedness> next_pick(Mmix& rng);

// The card's rows "club" and "hand", status connected.
void emit_status(const bus::BusSender& tx, skelder::types::Club club, skelder::types::Handedness hand);

// The body of the card's thread, seeded from the wall clock in milliseconds.
void run(const bus::BusSender& tx, bus::BusReceiver& rx);

}  // namespace randomclub

}  // namespace brivane::actors
