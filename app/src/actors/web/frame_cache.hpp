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
//
// The texts kept weigh at most `byte_bound` together (the newest one stays
// whatever its length), and the text of a message that nobody holds any more
// goes once it is the oldest, or, while the texts weigh more than an eighth
// of the bound, with the next message written: nobody can ask for it again.
// A text let go while a connection still sends it lives on until that send
// is done; a connection that asks again gets it written anew.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace brivane::actors::web::detail {

// What the texts of each socket endpoint's cache may weigh together: as
// much as the bus or the dashboard feed may hold of peers' messages, so that
// the four hold at most 32 MiB of them in all.
inline constexpr std::size_t kFrameCacheBytes = 8 * 1024 * 1024;

template <class T, std::size_t N = 1280>
class FrameCache {
 public:
  using Text = std::shared_ptr<const std::string>;

  explicit FrameCache(std::size_t byte_bound) : byte_bound_(byte_bound) {}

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
        entry->key = msg.get();
        index_[msg.get()] = entry;
        order_.push_back(entry);
        if (bytes_ > byte_bound_ / 8) sweep();
        trim();
      }
    }
    bool wrote = false;
    std::call_once(entry->once, [&] {
      wrote = true;
      if (auto written = write(*msg)) entry->text = std::make_shared<const std::string>(std::move(*written));
    });
    if (wrote && entry->text) {
      std::lock_guard lock(mutex_);
      if (entry->listed) {
        entry->bytes = entry->text->size();
        bytes_ += entry->bytes;
        trim();
      }
    }
    return entry->text;
  }

  // How many texts are kept, and their length together.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }
  std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  struct Entry {
    std::weak_ptr<const T> msg;
    const T* key = nullptr;
    std::once_flag once;
    Text text;               // set once, under `once`
    std::size_t bytes = 0;   // the text's length once counted; under the cache's mutex
    bool listed = true;      // under the cache's mutex
  };

  static bool same(const std::weak_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  }

  // Lets go of the entry; the caller holds the mutex.
  void forget(const std::shared_ptr<Entry>& entry) {
    if (auto at = index_.find(entry->key); at != index_.end() && at->second == entry) index_.erase(at);
    entry->listed = false;
    bytes_ -= entry->bytes;
  }

  // Lets go of every entry but the newest whose message nobody holds; the
  // caller holds the mutex.
  void sweep() {
    const auto newest = order_.back();
    std::erase_if(order_, [&](const std::shared_ptr<Entry>& e) {
      if (e == newest || !e->msg.expired()) return false;
      forget(e);
      return true;
    });
  }

  // Lets go of the oldest entries while there are too many, while their
  // texts are too long together, or while nobody holds the oldest's message;
  // the caller holds the mutex.
  void trim() {
    while (order_.size() > 1 &&
           (order_.size() > N || bytes_ > byte_bound_ || order_.front()->msg.expired())) {
      forget(order_.front());
      order_.pop_front();
    }
  }

  const std::size_t byte_bound_;
  mutable std::mutex mutex_;
  std::unordered_map<const T*, std::shared_ptr<Entry>> index_;
  std::deque<std::shared_ptr<Entry>> order_;  // oldest first
  std::size_t bytes_ = 0;
};

}  // namespace brivane::actors::web::detail
