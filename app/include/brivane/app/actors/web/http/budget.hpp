#pragma once
// A budget of bytes shared between threads: holds take bytes from it and
// give them back when they end. The web server sizes the request bodies it
// holds at once with one, the settings route the documents it reads at once
// with another.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace brivane::actors::web::http {

class ByteBudget {
  struct Shared {
    explicit Shared(std::uint64_t t) : total(t) {}
    const std::uint64_t total;
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t held = 0;
  };

 public:
  // Bytes taken from a budget until the hold ends (or is moved from).
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

    std::uint64_t bytes() const { return bytes_; }
    // Takes `more` bytes besides, unless they do not fit: false then, and
    // the hold stays as it was. A hold of no budget takes nothing.
    bool grow(std::uint64_t more);

   private:
    friend class ByteBudget;
    Hold(std::shared_ptr<Shared> budget, std::uint64_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
    void release();

    std::shared_ptr<Shared> budget_;
    std::uint64_t bytes_ = 0;
  };

  explicit ByteBudget(std::uint64_t total) : shared_(std::make_shared<Shared>(total)) {}

  // A hold of `bytes` when they fit beside the holds out now; none when not.
  std::optional<Hold> try_take(std::uint64_t bytes) const;
  // A hold of `bytes` (of the whole budget when they are more), once they
  // fit: waits for other holds to end.
  Hold take(std::uint64_t bytes) const;

  std::uint64_t total() const { return shared_->total; }
  // The bytes held now.
  std::uint64_t held() const;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace brivane::actors::web::http
