#pragma once
// The shot accumulator: collects the separate bus messages of one shot
// (trigger, launch, club, impact, flights, finished) into one completed shot
// per shot id, and says for each message fed whether a shot was completed,
// whether another actor changed a finished shot, or whether the shot's own
// actor sent something after it had finished.
//
// An accumulator belongs to one owner and is fed from one thread; it holds
// no lock and starts no thread. Every timed operation has an `_at` form that
// takes the current monotonic instant; the plain form reads the steady clock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "skelder/driver/values.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"
#include "skelder/source_queue.hpp"
#include "skelder/types.hpp"

namespace skelder::accumulator {

using driver::Instant;
using Duration = std::chrono::nanoseconds;

// How long open shots, finished shots and the ids of dropped shots are kept.
inline constexpr Duration kExpiry = std::chrono::seconds(30);

// The most shots held at once in each phase. Peers can open shots faster
// than they expire; past a cap the oldest entry of that phase goes, but
// for the open shots the oldest of the actor that loses by the rule of
// `skelder/source_queue.hpp` (the one that holds the most; of equals, the
// one whose shots finish with data least, a new actor standing as the
// connection it came through; then the one whose connection holds more):
// the open shot is then discarded, so its late messages are still
// ignored. An actor that opens shots it never finishes loses its own,
// never the one open shot of a monitor that is working, however many such
// actors hold one each, or a new name for each shot.
inline constexpr std::size_t kMaxOpen = 1024;
inline constexpr std::size_t kMaxFinished = 1024;
inline constexpr std::size_t kMaxDiscarded = 4096;
// The most practice blocks held; past it the one started first goes.
inline constexpr std::size_t kMaxBlocks = 256;

// One flight result of a shot and the actor whose `shot.flight` carried it.
struct Flight {
  types::FlightResult flight;
  std::string actor;
  bool operator==(const Flight&) const = default;
};

// One assembled shot. A plain value; the accumulator hands out copies.
struct CompletedShot {
  types::ShotKey key;                       // the trigger's key
  std::string actor;                        // the trigger's sender: the shot's own actor
  std::optional<std::uint64_t> timestamp;   // the trigger's timestamp, as carried
  std::optional<types::Launch> launch;      // the first launch attached
  std::optional<types::ClubData> club;      // the first club delivery attached
  std::optional<types::FaceImpact> impact;  // the first face impact attached
  std::vector<Flight> flights;              // every flight attached, in arrival order
  std::optional<kinds::GolferTurn> turn;    // the golfer's turn when the shot was opened
  std::optional<std::string> block;         // the practice block chosen when opened
  std::optional<types::Source> source;      // the actor's source, refreshed on completion

  // Applies one shot message sent by `sender`: the first launch, club and
  // impact win, every flight is appended. True when the shot changed.
  bool attach(std::string_view sender, const message::SkpBody& body);

  // The flight to show: the first tracked one, else the first of the shot's
  // own actor, else the first; null when there is none.
  const Flight* flight() const;
  // The first flight sent by the shot's own actor; null when there is none.
  const Flight* own_flight() const;
  // The launch to send beside flight(): the measured launch with its absent
  // values filled from a modeled flight's assumed launch. None when the shot
  // has no launch and nothing could be filled.
  std::optional<types::Launch> launch_for_flight() const;

  bool operator==(const CompletedShot&) const = default;
};

// The shot's own actor sent `shot.finished` for the open shot.
struct Completed {
  CompletedShot shot;
  bool operator==(const Completed&) const = default;
};

// Another actor's launch, club, impact or flight changed a finished shot.
struct Updated {
  CompletedShot shot;
  bool operator==(const Updated&) const = default;
};

// The shot's own actor sent a launch, club, impact or flight after the shot
// had finished. The message was applied to the stored shot all the same.
struct LateMessage {
  CompletedShot shot;  // the finished shot, taken after the message was applied
  std::string actor;   // the late message's sender
  std::string kind;    // the late message's kind text

  // "shot.flight from a1 arrived after shot 7 (x) finished"
  std::string to_string() const;
  bool operator==(const LateMessage&) const = default;
};

// What feeding one message gave; the third alternative is the late message.
using ShotEvent = std::variant<Completed, Updated, LateMessage>;

// Where a shot id stands in the accumulator.
enum class Phase : std::uint8_t {
  Open,       // triggered, not finished
  Finished,   // finished by its own actor, still taking updates
  Discarded,  // dropped unfinished; its messages are ignored for a while
};

class ShotAccumulator {
 public:
  ShotAccumulator() = default;
  // An accumulator whose entries live `expiry` instead of the default.
  explicit ShotAccumulator(Duration expiry) : expiry_(expiry) {}

  // Feeds one bus message (read, not kept); expired entries are swept first.
  // `via` names the connection the message came through ("peer 7"), where
  // the owner knows one: the open shots of each connection are counted, and
  // its shots' ends weigh on the standing of its new actors.
  std::optional<ShotEvent> feed(const message::SkpMessage& msg);
  std::optional<ShotEvent> feed_at(const message::SkpMessage& msg, Instant now, std::string_view via = {});

  // Drops the open shot with this id and ignores the id from now on, for
  // the expiry time. False, and nothing remembered, when no open shot has
  // the id; finished shots are not touched.
  bool discard(std::string_view shot_id);
  bool discard_at(std::string_view shot_id, Instant now);

  // Drops finished shots and remembered ids older than the expiry time, and
  // moves open shots older than it to the remembered ids. An entry exactly
  // as old as the expiry time stays.
  void discard_expired();
  void discard_expired_at(Instant now);

  // Forgets what one actor contributed: its source, its turn, its practice
  // blocks, and its open shots (whose ids are then ignored for a while). Its
  // finished shots stay until they expire.
  void forget_actor(std::string_view actor);
  void forget_actor_at(std::string_view actor, Instant now);

  // The source that the actor's latest `bus.actor` declared.
  std::optional<types::Source> source(std::string_view actor) const;

  // Where the shot id stands; none when the id is not held at all.
  std::optional<Phase> phase(std::string_view shot_id) const;

  // How many shots each phase holds.
  std::size_t open_count() const { return open_.size(); }
  std::size_t finished_count() const { return finished_.size(); }
  std::size_t discarded_count() const { return discarded_.size(); }

  Duration expiry() const { return expiry_; }

  // What the cap of open shots took: the actor whose open shot began a run
  // of losses (to be told once), and a run that ended, 5 s after its last
  // loss (to be told with its count). Each is given once.
  struct Losses {
    std::optional<std::string> began;
    std::optional<source_queue::RunLoss> ended;
    // The lines that tell them (none, one or two), to be logged as
    // warnings.
    std::vector<std::string> lines() const;
  };
  Losses take_losses(Instant now);
  // How each actor's shots finished lately (`source_queue::Standing`), a
  // new one's that of its connection.
  int standing(std::string_view actor, std::string_view via = {}) const { return standing_.of(actor, via); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

  // Entries by shot id, each with the instant it was stamped, indexed also
  // by those instants: the oldest entry (the one that goes at a cap, or
  // first at the expiry sweep) is found without a scan.
  template <class V>
  class Aged {
   public:
    struct Entry {
      V value;
      Instant at;
    };
    Entry* find(std::string_view id) {
      const auto it = entries_.find(id);
      return it == entries_.end() ? nullptr : &it->second;
    }
    bool contains(std::string_view id) const { return entries_.contains(id); }
    std::size_t size() const { return entries_.size(); }
    // Holds the value under the id, stamped `at` (again, if it was held).
    void put(const std::string& id, V value, Instant at) {
      erase(id);
      entries_.emplace(id, Entry{std::move(value), at});
      order_.emplace(at, id);
    }
    // Takes the entry out; none when the id is not held.
    std::optional<Entry> take(std::string_view id) {
      const auto it = entries_.find(id);
      if (it == entries_.end()) return std::nullopt;
      Entry entry = std::move(it->second);
      order_.erase(std::pair{entry.at, it->first});
      entries_.erase(it);
      return entry;
    }
    bool erase(std::string_view id) { return take(id).has_value(); }
    // The id and instant of the oldest entry; none when empty.
    std::optional<std::pair<Instant, std::string>> oldest() const {
      if (order_.empty()) return std::nullopt;
      return *order_.begin();
    }

   private:
    TextMap<Entry> entries_;
    std::set<std::pair<Instant, std::string>> order_;
  };

  struct TurnEntry {
    std::string actor;
    kinds::GolferTurn turn;
  };
  struct BlockEntry {
    std::string actor;
    kinds::PracticeBlock block;
  };

  // An open shot and the connection its trigger came through.
  struct Open {
    CompletedShot shot;
    std::string via;
  };

  std::optional<ShotEvent> attach_to(std::string_view sender, const kinds::ShotKey& key,
                                     const message::SkpMessage& msg);
  void open_shot(std::string_view sender, const kinds::ShotTrigger& trigger, std::string_view via, Instant now);
  void finish_shot(std::string_view sender, const kinds::ShotFinished& finished, Instant now);
  void withdraw(std::string_view sender, const message::StateRemoval& removal, Instant now);
  void remember_discarded(const std::string& shot_id, Instant now);
  void make_room_for_open(Instant now);
  // Takes the open shot out of `open_` and of its actor's and its
  // connection's counts; none when no open shot has the id.
  std::optional<Open> take_open(std::string_view shot_id);
  // Counts how an open shot taken out ended in its actor's standing.
  void settle(const Open& open, bool finished);
  std::optional<std::string> choose_block(const std::optional<kinds::GolferTurn>& turn) const;

  std::optional<TurnEntry> turn_;
  Duration expiry_ = kExpiry;
  Aged<Open> open_;
  // Each actor's open shots by the instant they were opened, and the
  // connection its latest came through (an actor is here while it has one).
  struct Opened {
    std::set<std::pair<Instant, std::string>> shots;
    std::string via;
  };
  TextMap<Opened> open_by_actor_;
  // How many open shots came through each connection (one is here while
  // it has one).
  TextMap<std::size_t> open_by_via_;
  Aged<CompletedShot> finished_;
  Aged<std::monostate> discarded_;
  TextMap<types::Source> sources_;
  TextMap<BlockEntry> blocks_;
  source_queue::Standing standing_;  // by actor and by connection
  source_queue::QuietRun losses_{std::chrono::seconds(5)};
  std::optional<std::string> began_;  // the actor that began the run, not told yet
};

}  // namespace skelder::accumulator
