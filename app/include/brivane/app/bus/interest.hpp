#pragma once
// What a reader of the bus acts on, by the kind of message: each body kind
// of a bus-protocol message (whoever sent it; every state removal is one
// kind) and each local event is a topic of its own. A reader that names its
// interest (`BusReceiver::only`) is neither woken for the other messages
// nor handed them; a reader that names none takes everything.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "brivane/app/bus/broadcast.hpp"
#include "brivane/app/bus/message.hpp"

namespace brivane::bus {

namespace detail {

template <class T, class Variant>
struct IndexIn;

template <class T, class... Ts>
struct IndexIn<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    std::size_t i = 0;
    const bool found = ((std::is_same_v<T, Ts> ? true : (++i, false)) || ...);
    return found ? i : sizeof...(Ts);
  }();
  static_assert(value < sizeof...(Ts), "not one of the variant's alternatives");
};

inline constexpr std::size_t kBodyTopics = std::variant_size_v<skelder::message::BodyVariant>;
inline constexpr std::size_t kLocalTopics = std::variant_size_v<LocalEventVariant>;
static_assert(kBodyTopics + kLocalTopics <= 64, "one bit per topic");

}  // namespace detail

class Interest {
 public:
  static constexpr Interest all() { return Interest(kAllTopics); }
  static constexpr Interest none() { return Interest(0); }

  // The bus-protocol messages with these bodies.
  template <class... Bodies>
  static constexpr Interest skp() {
    return Interest(((std::uint64_t{1} << detail::IndexIn<Bodies, skelder::message::BodyVariant>::value) | ... | 0));
  }
  // Every bus-protocol message.
  static constexpr Interest any_skp() { return Interest((std::uint64_t{1} << detail::kBodyTopics) - 1); }
  // The local messages with these events.
  template <class... Events>
  static constexpr Interest local() {
    return Interest(
        ((std::uint64_t{1} << (detail::kBodyTopics + detail::IndexIn<Events, LocalEventVariant>::value)) | ... | 0));
  }

  constexpr Interest operator|(Interest other) const { return Interest(bits_ | other.bits_); }
  constexpr Interest operator-(Interest other) const { return Interest(bits_ & ~other.bits_); }
  constexpr Interest operator&(Interest other) const { return Interest(bits_ & other.bits_); }
  constexpr bool operator==(const Interest&) const = default;

  constexpr std::uint64_t bits() const { return bits_; }

 private:
  constexpr explicit Interest(std::uint64_t bits) : bits_(bits) {}
  std::uint64_t bits_;
};

// The messages of a shot: its trigger, measurements and finish.
inline constexpr Interest kShotMessages =
    Interest::skp<skelder::kinds::ShotTrigger, skelder::kinds::ShotLaunch, skelder::kinds::ShotClub,
                  skelder::kinds::ShotImpact, skelder::kinds::ShotFlight, skelder::kinds::ShotFinished>();

// The one topic of a message.
inline std::uint64_t topic_of(const BusMsg& msg) {
  if (const auto* skp = msg.as_skp()) {
    return std::uint64_t{1} << skp->msg.body.variant().index();
  }
  return std::uint64_t{1} << (detail::kBodyTopics + msg.as_local()->event.variant().index());
}

template <>
struct BroadcastTopics<BusMsg> {
  static std::uint64_t of(const BusMsg& msg) { return topic_of(msg); }
};

}  // namespace brivane::bus
