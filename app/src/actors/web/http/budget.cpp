/*
 * Counts the bytes that callers hold against a total, with a separate room for newcomers beside
 * it. A request asks room() which of the two can take its bytes, make() books them, and the Hold
 * that comes back returns them when it is released or destroyed. The counters sit in one Shared
 * state, and its helpers expect the caller to have locked its mutex. Releasing a hold wakes the
 * callers that wait in take().
 */
#include "brivane/app/actors/web/http/budget.hpp"

#include <algorithm>
#include <utility>

namespace brivane::actors::web::http {

// Only decides and books nothing, so the mutex must stay locked from this call until the bytes are
// added. Without an order the question is about a new hold, with one about growing that hold by
// `more`.
ByteBudget::Shared::Room ByteBudget::Shared::room(const std::string& client, std::optional<std::uint64_t> order,
                                                   std::uint64_t more) const {
  const auto newcomer_it = newcomer_clients.find(client);
  const std::uint64_t as_newcomer = newcomer_it == newcomer_clients.end() ? 0 : newcomer_it->second;
  if (order && newcomer_holds.contains(*order)) {
    // A hold in the newcomers' room never goes back to the total: it grows within the client's cap
    // and the room's free bytes, or not at all.
    return as_newcomer + more <= newcomer && more <= newcomers - newcomers_held ? Room::Newcomers : Room::None;
  }
  // With no hold in the total, even a request larger than the total is let in, so it cannot be
  // refused for good.
  if (holds.empty()) return Room::Total;
  const auto [first, first_bytes] = *holds.begin();
  if (order && *order == first && first_bytes + more <= oldest) return Room::Total;
  // Up to `oldest` bytes of the first hold are not counted. With total 100, oldest 20, an empty
  // newcomers' room and 90 held, 30 of them by the first hold, others is 70 and 30 more still fit.
  const std::uint64_t others = held - newcomers_held - std::min(first_bytes, oldest);
  const auto it = clients.find(client);
  const std::uint64_t theirs = it == clients.end() ? 0 : it->second;
  // Capping `theirs` at the share keeps the unsigned subtraction from wrapping.
  const bool in_share = share == 0 || client.empty() || more <= share - std::min(theirs, share);
  if (more <= total - std::min(others, total)) return in_share ? Room::Total : Room::None;
  // The total is full: the holds of a client that holds nothing else of
  // the total may take the newcomers' room (a hold of the total moves
  // there whole).
  const std::uint64_t own = order ? holds.at(*order) : 0;
  // For example, a client whose only hold has 4 bytes asks for 2 more: all 6 must fit its newcomer
  // cap and the room's free bytes, because the 4 move along.
  if (share != 0 && !client.empty() && theirs == as_newcomer + own && as_newcomer + own + more <= newcomer &&
      own + more <= newcomers - newcomers_held) {
    return Room::Newcomers;
  }
  return Room::None;
}

ByteBudget::Hold ByteBudget::Shared::make(std::shared_ptr<Shared> self, std::string client, std::uint64_t bytes,
                                          Room where) {
  add(client, bytes);
  const std::uint64_t order = made++;
  if (where == Room::Newcomers) {
    newcomer_holds.emplace(order, bytes);
    to_newcomers(client, bytes);
  } else {
    holds.emplace(order, bytes);
  }
  return Hold(std::move(self), std::move(client), order, bytes);
}

void ByteBudget::Shared::to_newcomers(const std::string& client, std::uint64_t more) {
  newcomers_held += more;
  newcomer_clients[client] += more;
}

void ByteBudget::Shared::from_newcomers(const std::string& client, std::uint64_t less) {
  newcomers_held -= less;
  const auto it = newcomer_clients.find(client);
  it->second -= less;
  if (it->second == 0) newcomer_clients.erase(it);
}

void ByteBudget::Shared::add(const std::string& client, std::uint64_t more) {
  held += more;
  if (share != 0 && !client.empty() && more > 0) clients[client] += more;
}

void ByteBudget::Shared::remove(const std::string& client, std::uint64_t less) {
  held -= less;
  if (share == 0 || client.empty() || less == 0) return;
  const auto it = clients.find(client);
  if (it == clients.end()) return;
  it->second -= less;
  if (it->second == 0) clients.erase(it);
}

ByteBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::move(other.budget_)),
      client_(std::move(other.client_)),
      order_(other.order_),
      bytes_(std::exchange(other.bytes_, 0)) {}

ByteBudget::Hold& ByteBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    client_ = std::move(other.client_);
    order_ = other.order_;
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

ByteBudget::Hold::~Hold() { release(); }

void ByteBudget::Hold::release() {
  if (!budget_) return;
  {
    std::lock_guard lock(budget_->mutex);
    budget_->remove(client_, bytes_);
    if (budget_->newcomer_holds.erase(order_) != 0) {
      if (bytes_ > 0) budget_->from_newcomers(client_, bytes_);
    } else {
      budget_->holds.erase(order_);
    }
  }
  budget_->freed.notify_all();
  // Dropping the pointer makes a second release, or the destructor after it, do nothing.
  budget_.reset();
  bytes_ = 0;
}

bool ByteBudget::Hold::grow(std::uint64_t more) {
  if (!budget_) return true;
  std::lock_guard lock(budget_->mutex);
  const Shared::Room where = budget_->room(client_, order_, more);
  if (where == Shared::Room::None) return false;
  budget_->add(client_, more);
  bytes_ += more;
  if (where == Shared::Room::Newcomers) {
    // A hold of the total that moves to the newcomers' room takes its
    // bytes there.
    const std::uint64_t moved = budget_->holds.erase(order_) != 0 ? bytes_ - more : 0;
    budget_->newcomer_holds[order_] = bytes_;
    // A hold of 4 that grew by 2 has bytes_ at 6 here. If it came from the total, moved is 4 and
    // the room gains 6; if it was here already, moved is 0 and the room gains 2.
    budget_->to_newcomers(client_, moved + more);
  } else {
    budget_->holds[order_] = bytes_;
  }
  return true;
}

std::optional<ByteBudget::Hold> ByteBudget::try_take(std::uint64_t bytes, std::string_view client) const {
  std::string key(client);
  std::lock_guard lock(shared_->mutex);
  const Shared::Room where = shared_->room(key, std::nullopt, bytes);
  if (where == Shared::Room::None) return std::nullopt;
  return shared_->make(shared_, std::move(key), bytes, where);
}

bool ByteBudget::fits(std::uint64_t bytes, std::string_view client) const {
  const std::string key(client);
  std::lock_guard lock(shared_->mutex);
  return shared_->fits(key, std::nullopt, bytes);
}

ByteBudget::Hold ByteBudget::take(std::uint64_t bytes) const {
  // A request above the total counts as the total; unclamped, it could pass only once no hold is
  // left in the total.
  bytes = std::min(bytes, shared_->total);
  std::unique_lock lock(shared_->mutex);
  shared_->freed.wait(lock, [&] { return shared_->fits({}, std::nullopt, bytes); });
  return shared_->make(shared_, {}, bytes);
}

std::uint64_t ByteBudget::held() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->held;
}

std::uint64_t ByteBudget::held_by(std::string_view client) const {
  std::lock_guard lock(shared_->mutex);
  const auto it = shared_->clients.find(std::string(client));
  return it == shared_->clients.end() ? 0 : it->second;
}

}  // namespace brivane::actors::web::http
