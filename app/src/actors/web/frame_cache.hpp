#pragma once
// The JSON text of the latest shared messages, so that a message read by
// many socket connections is written once, not once per connection.
//
// Entries are found by the address of the shared message and checked by its
// identity (its control block), never by its contents; the weak handle kept
// per entry holds no message alive but keeps its control block, so no other
// message can take that address while the entry lives. The cache keeps more
// entries than a broadcast ring holds messages, so a connection that is
// still within the ring finds the text of every message it reads. When
// several connections miss the same message at once, one writes the text
// and the others wait for it.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brivane::actors::web::detail {

template <class T, std::size_t N = 1280>
class FrameCache {
 public:
  using Text = std::shared_ptr<const std::string>;

  // The text of the message; `write(const T&) -> std::optional<std::string>`
  // makes it on a miss. Null when the message cannot be written.
  template <class Write>
  Text text(const std::shared_ptr<const T>& msg, Write&& write) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard lock(mutex_);
      auto found = index_.find(msg.get());
      if (found != index_.end() && same(found->second->msg, msg)) {
        entry = found->second;
      } else {
        entry = std::make_shared<Entry>();
        entry->msg = msg;
        if (ring_.size() < N) {
          ring_.push_back(entry);
        } else {
          auto& oldest = ring_[next_];
          if (auto at = index_.find(oldest->key); at != index_.end() && at->second == oldest) index_.erase(at);
          oldest = entry;
          next_ = (next_ + 1) % N;
        }
        entry->key = msg.get();
        index_[msg.get()] = entry;
      }
    }
    std::call_once(entry->once, [&] {
      if (auto written = write(*msg)) entry->text = std::make_shared<const std::string>(std::move(*written));
    });
    return entry->text;
  }

 private:
  struct Entry {
    std::weak_ptr<const T> msg;
    const T* key = nullptr;
    std::once_flag once;
    Text text;  // set once, under `once`
  };

  static bool same(const std::weak_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  }

  std::mutex mutex_;
  std::unordered_map<const T*, std::shared_ptr<Entry>> index_;
  std::vector<std::shared_ptr<Entry>> ring_;  // oldest at `next_` once full
  std::size_t next_ = 0;
};

}  // namespace brivane::actors::web::detail
