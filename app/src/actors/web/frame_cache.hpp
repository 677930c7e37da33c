#pragma once
// The JSON text of the latest shared messages, so that a message read by
// many socket connections is written once, not once per connection.
//
// Entries are found by the identity of the shared message (its control
// block), never by its contents; the weak handle kept per entry holds no
// message alive. A miss writes the text outside the lock; two connections
// that miss at once both write it, which is harmless.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brivane::actors::web::detail {

template <class T, std::size_t N = 32>
class FrameCache {
 public:
  using Text = std::shared_ptr<const std::string>;

  // The text of the message; `write(const T&) -> std::optional<std::string>`
  // makes it on a miss. Null when the message cannot be written.
  template <class Write>
  Text text(const std::shared_ptr<const T>& msg, Write&& write) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& slot : slots_) {
        if (slot.text && !slot.msg.owner_before(msg) && !msg.owner_before(slot.msg)) return slot.text;
      }
    }
    std::optional<std::string> written = write(*msg);
    if (!written) return nullptr;
    auto text = std::make_shared<const std::string>(std::move(*written));
    std::lock_guard lock(mutex_);
    slots_[next_] = Slot{msg, text};
    next_ = (next_ + 1) % N;
    return text;
  }

 private:
  struct Slot {
    std::weak_ptr<const T> msg;
    Text text;
  };
  std::mutex mutex_;
  std::array<Slot, N> slots_{};
  std::size_t next_ = 0;
};

}  // namespace brivane::actors::web::detail
