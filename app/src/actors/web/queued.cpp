#include "queued.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "brivane/app/actors/web/heap.hpp"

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
  std::uint64_t next = 1;
};

// Kept to the end of the process: entries may outlive the statics.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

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

// Closes the connections sending the oldest entry of the client that holds
// the most, more than `than`: false when there is none.
bool make_leave(Registry& r, std::uint64_t than) {
  std::unordered_map<std::string, std::uint64_t> held;
  for (const auto& [order, entry] : r.entries) {
    if (!entry->leaving && entry->bytes > 0 && !entry->senders.empty()) held.try_emplace(entry->client, 0);
  }
  for (auto& [client, bytes] : held) bytes = holding(r, client);
  Entry* gone = nullptr;
  for (const auto& [order, entry] : r.entries) {
    if (entry->leaving || entry->bytes == 0 || entry->senders.empty()) continue;
    const auto theirs = held.at(entry->client);
    if (theirs <= than) continue;
    if (!gone || theirs > held.at(gone->client)) gone = entry;
  }
  if (!gone) return false;
  gone->leaving = true;
  r.leaving[gone->client] += gone->bytes;
  for (const auto id : gone->senders) {
    if (const auto p = r.places.find(id); p != r.places.end() && p->second.lose) p->second.lose();
  }
  return true;
}

// `room` under the registry's lock.
bool room_locked(Registry& r, std::uint64_t bytes, std::uint64_t id) {
  const auto& budget = queued_for_clients();
  auto& me = r.places.at(id);
  const std::uint64_t mine = holding(r, me.client);
  // The room kept for the places that wait before this one: those whose
  // client holds less, then those that began to wait earlier.
  const auto rank = [&](const PlaceState& p) {
    return std::pair{holding(r, p.client), p.claim ? p.claimed : std::numeric_limits<std::uint64_t>::max()};
  };
  const auto my_rank = rank(me);
  std::uint64_t ahead = 0;
  for (const auto& [other, p] : r.places) {
    if (other != id && p.claim && rank(p) < my_rank) ahead += *p.claim;
  }
  if (budget.fits(bytes, me.client) && (ahead == 0 || budget.held() + bytes + ahead <= budget.total())) {
    me.claim.reset();
    return true;
  }
  const bool in_share = budget.share() == 0 || budget.held_by(me.client) + bytes <= budget.share();
  if (!in_share) {
    me.claim.reset();
    return false;
  }
  if (!me.claim) me.claimed = r.next++;
  me.claim = bytes;
  // What is short once the closed connections gave theirs back.
  const std::uint64_t after = budget.held() - std::min(budget.held(), leaving_total(r));
  std::uint64_t short_by = after + bytes + ahead > budget.total() ? after + bytes + ahead - budget.total() : 0;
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
    r.places.erase(p);
  }
}

void Place::on_lose(std::function<void()> lose) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.places.at(id_).lose = std::move(lose);
}

void Place::done() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& p = r.places.at(id_);
  if (p.sending) p.sending->senders.erase(id_);
  p.sending = nullptr;
  p.claim.reset();
}

bool room(std::uint64_t bytes, Place& place) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return room_locked(r, bytes, place.id());
}

std::optional<http::Texts> queued(http::Texts texts, Place& place) {
  std::uint64_t bytes = 0;
  for (const auto& text : texts) bytes += text->size();
  auto entry = std::make_shared<Entry>();
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (!room_locked(r, bytes, place.id())) return std::nullopt;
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
    return true;
  }
  return false;
}

}  // namespace brivane::actors::web::detail
