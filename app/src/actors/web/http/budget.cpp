#include "brivane/app/actors/web/http/budget.hpp"

#include <algorithm>
#include <utility>

namespace brivane::actors::web::http {

ByteBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

ByteBudget::Hold& ByteBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

ByteBudget::Hold::~Hold() { release(); }

void ByteBudget::Hold::release() {
  if (!budget_) return;
  {
    std::lock_guard lock(budget_->mutex);
    budget_->held -= bytes_;
  }
  budget_->freed.notify_all();
  budget_.reset();
  bytes_ = 0;
}

bool ByteBudget::Hold::grow(std::uint64_t more) {
  if (!budget_) return true;
  std::lock_guard lock(budget_->mutex);
  if (more > budget_->total - budget_->held) return false;
  budget_->held += more;
  bytes_ += more;
  return true;
}

std::optional<ByteBudget::Hold> ByteBudget::try_take(std::uint64_t bytes) const {
  std::lock_guard lock(shared_->mutex);
  if (bytes > shared_->total - shared_->held) return std::nullopt;
  shared_->held += bytes;
  return Hold(shared_, bytes);
}

ByteBudget::Hold ByteBudget::take(std::uint64_t bytes) const {
  bytes = std::min(bytes, shared_->total);
  std::unique_lock lock(shared_->mutex);
  shared_->freed.wait(lock, [&] { return bytes <= shared_->total - shared_->held; });
  shared_->held += bytes;
  return Hold(shared_, bytes);
}

std::uint64_t ByteBudget::held() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->held;
}

}  // namespace brivane::actors::web::http
