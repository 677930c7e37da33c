#include "queued.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "brivane/app/actors/web/heap.hpp"
#include "skelder/source_queue.hpp"

namespace brivane::actors::web::detail {

const http::ByteBudget& queued_for_clients() {
  static const http::ByteBudget budget(kQueuedBytes, kClientQueuedBytes);
  return budget;
}

namespace {

struct Entry;

struct PlaceState {
  std::string client;
  std::function<void()> lose;
  std::function<void()> wake;          // room may have come
  bool asking = false;                 // it asked for room and has not sent since
  Entry* sending = nullptr;            // the texts it is sending
  std::optional<std::uint64_t> claim;  // the room it waits for
  std::uint64_t claimed = 0;           // when it began to wait, in the order of claims
};

// Texts queued for a client's connection, and the connections that send
// them. What they held goes back to the system as they go: a snapshot's
// text is one large block, and making it left as much in small ones.
struct Entry {
  std::string client;
  std::uint64_t bytes = 0;
  std::uint64_t order = 0;
  std::set<std::uint64_t> senders;  // places
  bool leaving = false;             // its connections were closed to make room
  http::Texts texts;
  http::ByteBudget::Hold hold;
  ~Entry();
};

// The places and the entries, under one lock (never held while a text is
// let go, nor while a connection is closed: `lose` only posts).
struct Registry {
  std::mutex mutex;
  std::map<std::uint64_t, PlaceState> places;
  std::map<std::uint64_t, Entry*> entries;  // by age
  std::unordered_map<std::string, std::uint64_t> leaving;  // bytes of closed connections' entries, by client
  // How each client's texts ended lately: sent, or lost with the place of
  // a connection closed to make room.
  skelder::source_queue::Standing standing;
  std::uint64_t next = 1;
};

// Kept to the end of the process: entries may outlive the statics.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

void wake_next(Registry& r, const std::string* client, std::uint64_t except = 0);

Entry::~Entry() {
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.erase(order);
    for (const auto id : senders) {
      if (const auto p = r.places.find(id); p != r.places.end() && p->second.sending == this) p->second.sending = nullptr;
    }
    if (leaving) {
      if (const auto it = r.leaving.find(client); it != r.leaving.end() && (it->second -= bytes) == 0) {
        r.leaving.erase(it);
      }
    }
  }
  texts.clear();
  hold = {};
  if (bytes >= heap::kLargeAllocation) heap::passed(bytes);
  if (order == 0) return;  // never queued
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  wake_next(r, &client);
}

// What the client holds, but for what its closed connections give back.
std::uint64_t holding(const Registry& r, const std::string& client) {
  const std::uint64_t held = queued_for_clients().held_by(client);
  const auto it = r.leaving.find(client);
  return it == r.leaving.end() ? held : held - std::min(held, it->second);
}

std::uint64_t leaving_total(const Registry& r) {
  std::uint64_t total = 0;
  for (const auto& [client, bytes] : r.leaving) total += bytes;
  return total;
}

// How many connections of each client have texts made for them unsent, or
// (but for `sending_only`) wait to: a client that opens many and reads none
// has many.
using Unsent = std::unordered_map<std::string, std::size_t>;
Unsent unsent(const Registry& r, bool sending_only = false) {
  Unsent out;
  for (const auto& [id, p] : r.places) {
    if (p.sending || (p.asking && !sending_only)) ++out[p.client];
  }
  return out;
}

std::size_t unsent_of(const Unsent& unsent, const std::string& client) {
  const auto it = unsent.find(client);
  return it == unsent.end() ? 0 : it->second;
}

// How a client that holds weighs, the heaviest first to lose: what it
// holds, then how many of its connections send what it holds, so that a
// new dashboard of a client with no other is the last to lose its first
// snapshot.
using Weight = std::pair<std::uint64_t, std::size_t>;
Weight weight(const Registry& r, const Unsent& unsent, const std::string& client) {
  return {holding(r, client), unsent_of(unsent, client)};
}

// Closes the connections sending the oldest entry of the heaviest client
// of those that hold more than `than`: false when there is none.
bool make_leave(Registry& r, std::uint64_t than) {
  const auto unsent = detail::unsent(r, true);
  std::unordered_map<std::string, Weight> held;
  for (const auto& [order, entry] : r.entries) {
    if (!entry->leaving && entry->bytes > 0 && !entry->senders.empty() && !held.contains(entry->client)) {
      held.emplace(entry->client, weight(r, unsent, entry->client));
    }
  }
  Entry* gone = nullptr;
  for (const auto& [order, entry] : r.entries) {
    if (entry->leaving || entry->bytes == 0 || entry->senders.empty()) continue;
    const auto& theirs = held.at(entry->client);
    if (theirs.first <= than) continue;
    if (!gone || theirs > held.at(gone->client)) gone = entry;
  }
  if (!gone) return false;
  gone->leaving = true;
  r.leaving[gone->client] += gone->bytes;
  for (const auto id : gone->senders) {
    r.standing.unfinished(gone->client);
    if (const auto p = r.places.find(id); p != r.places.end() && p->second.lose) p->second.lose();
  }
  return true;
}

// A waiting place's turn (smaller: sooner), as `room_locked` tells.
using Rank = std::tuple<std::uint64_t, int, std::size_t, std::uint64_t>;
Rank rank_of(const Registry& r, const Unsent& counts, const PlaceState& p) {
  return {holding(r, p.client), -r.standing.of(p.client), unsent_of(counts, p.client),
          p.claim ? p.claimed : std::numeric_limits<std::uint64_t>::max()};
}

// Room may have come: wakes the place whose turn is next (but `except`),
// and, for texts of `client` let go, that client's places that wait for
// its share. Waking only posts.
void wake_next(Registry& r, const std::string* client, std::uint64_t except) {
  const auto counts = unsent(r);
  const PlaceState* next = nullptr;
  std::optional<Rank> best;
  for (const auto& [id, p] : r.places) {
    if (id == except || !p.asking || p.sending || !p.wake) continue;
    if (p.claim) {
      auto turn = rank_of(r, counts, p);
      if (!best || turn < *best) {
        best = std::move(turn);
        next = &p;
      }
    } else if (client && p.client == *client) {
      p.wake();
    }
  }
  if (next) next->wake();
}

// `room` under the registry's lock; a place given room keeps its claim,
// and its turn, until its texts are made (`queued`) when it `reserves`.
bool room_locked(Registry& r, std::uint64_t bytes, std::uint64_t id, bool reserves) {
  const auto& budget = queued_for_clients();
  auto& me = r.places.at(id);
  me.asking = true;
  const std::uint64_t mine = holding(r, me.client);
  const auto counts = unsent(r);
  // The room kept for the places that wait before this one: those whose
  // client holds less, then those whose client's texts are sent more often
  // (a client whose connections lost their places before waits behind one
  // whose dashboards read), then those whose client has fewer connections
  // unsent, then those that began to wait earlier.
  const auto rank = [&](const PlaceState& p) { return rank_of(r, counts, p); };
  const auto my_rank = rank(me);
  std::uint64_t ahead = 0;
  for (const auto& [other, p] : r.places) {
    if (other != id && p.claim && rank(p) < my_rank) ahead += *p.claim;
  }
  if (budget.fits(bytes, me.client) && (ahead == 0 || budget.held() + bytes + ahead <= budget.total())) {
    if (reserves) {
      if (!me.claim) me.claimed = r.next++;
      me.claim = bytes;
    } else {
      me.claim.reset();
    }
    // The room left may be the next one's.
    if (budget.held() + bytes + ahead < budget.total()) wake_next(r, nullptr, id);
    return true;
  }
  const bool in_share = budget.share() == 0 || budget.held_by(me.client) + bytes <= budget.share();
  if (!in_share) {
    me.claim.reset();
    return false;
  }
  if (!me.claim) me.claimed = r.next++;
  me.claim = bytes;
  // Only the first of the places that wait makes room, for what it lacks
  // once the closed connections gave theirs back: those after it wait for
  // their turn, and close no more than it needs.
  if (ahead > 0) return false;
  const std::uint64_t after = budget.held() - std::min(budget.held(), leaving_total(r));
  std::uint64_t short_by = after + bytes > budget.total() ? after + bytes - budget.total() : 0;
  while (short_by > 0) {
    const auto before = leaving_total(r);
    if (!make_leave(r, mine)) break;
    const auto freed = leaving_total(r) - before;
    short_by -= std::min(short_by, freed);
  }
  return false;
}

}  // namespace

Place::Place(std::string client) : client_(std::move(client)) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  id_ = r.next++;
  PlaceState state;
  state.client = client_;
  r.places.emplace(id_, std::move(state));
}

Place::~Place() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (const auto p = r.places.find(id_); p != r.places.end()) {
    if (p->second.sending) p->second.sending->senders.erase(id_);
    const bool claimed = p->second.claim.has_value();
    r.places.erase(p);
    if (claimed) wake_next(r, nullptr);
  }
}

void Place::on_lose(std::function<void()> lose) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.places.at(id_).lose = std::move(lose);
}

void Place::on_room(std::function<void()> wake) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.places.at(id_).wake = std::move(wake);
}

void Place::done(bool sent) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& p = r.places.at(id_);
  if (p.sending) p.sending->senders.erase(id_);
  if (sent && p.sending) r.standing.finished(p.client);
  p.sending = nullptr;
  p.asking = false;
  if (p.claim) {
    p.claim.reset();
    wake_next(r, nullptr);
  }
}

bool room(std::uint64_t bytes, Place& place) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return room_locked(r, bytes, place.id(), true);
}

std::optional<http::Texts> queued(http::Texts texts, Place& place) {
  std::uint64_t bytes = 0;
  for (const auto& text : texts) bytes += text->size();
  auto entry = std::make_shared<Entry>();
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (!room_locked(r, bytes, place.id(), false)) return std::nullopt;
    auto hold = queued_for_clients().try_take(bytes, place.client());
    if (!hold) return std::nullopt;
    entry->client = place.client();
    entry->bytes = bytes;
    entry->order = r.next++;
    entry->texts = texts;
    entry->hold = std::move(*hold);
    entry->senders.insert(place.id());
    r.entries.emplace(entry->order, entry.get());
    r.places.at(place.id()).sending = entry.get();
  }
  for (auto& text : texts) text = std::shared_ptr<const std::string>(entry, text.get());
  return texts;
}

bool shares(const http::Texts& texts, Place& place) {
  if (texts.empty()) return false;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& [order, entry] : r.entries) {
    if (entry->texts.empty() || entry->texts.front().get() != texts.front().get()) continue;
    if (entry->client != place.client() || entry->leaving) return false;
    entry->senders.insert(place.id());
    auto& p = r.places.at(place.id());
    if (p.sending && p.sending != entry) p.sending->senders.erase(place.id());
    p.sending = entry;
    p.claim.reset();
    return true;
  }
  return false;
}

}  // namespace brivane::actors::web::detail
