#pragma once
// A budget of bytes shared between threads: holds take bytes from it and
// give them back when they end. The web server sizes the request bodies it
// holds at once with two (small and large bodies), and what it has queued
// for its clients with another; the settings route the documents it reads
// at once with one more.
//
// A budget may also have a share for each client (a peer address): a hold
// made for a client then takes no more than the share beside what that
// client holds already. A budget may keep room for its oldest hold besides
// its total: the oldest hold out then takes up to that room whatever else
// holds, and the others share the total, so that of holds that grow one
// always gets through (they never all wait on each other). A hold made
// while nothing else holds fits whatever its size. A budget with a share
// may also keep room for newcomers besides its total: the holds of a client
// that holds nothing of the total take their bytes there when the total
// has none (a hold of the total that cannot grow there moves), up to
// `newcomer` bytes of each client, so that a client that holds nothing
// finds room for a small hold however much the clients that hold some
// take, also while the hold it made before is being given back.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brivane::actors::web::http {

class ByteBudget {
 public:
  class Hold;

 private:
  struct Shared {
    Shared(std::uint64_t t, std::uint64_t s, std::uint64_t o, std::uint64_t nr, std::uint64_t no)
        : total(t), share(s), oldest(o), newcomers(nr), newcomer(no) {}
    const std::uint64_t total;
    const std::uint64_t share;      // 0: no share for each client
    const std::uint64_t oldest;     // room for the oldest hold besides the total
    const std::uint64_t newcomers;  // room for the holds of clients that held nothing, besides
    const std::uint64_t newcomer;   // what one such hold may take of it
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t held = 0;
    std::unordered_map<std::string, std::uint64_t> clients;  // what each client holds, when some
    std::map<std::uint64_t, std::uint64_t> holds;  // the bytes of each hold out, by the order they were made in
    std::map<std::uint64_t, std::uint64_t> newcomer_holds;  // of them, those in the newcomers' room
    std::uint64_t newcomers_held = 0;
    std::unordered_map<std::string, std::uint64_t> newcomer_clients;  // what each client holds there, when some
    std::uint64_t made = 0;         // holds made so far

    // Where `more` bytes fit beside what is held, for the client's hold
    // made as `order` (none: one still to be made). Under the mutex.
    enum class Room : std::uint8_t { None, Total, Newcomers };
    Room room(const std::string& client, std::optional<std::uint64_t> order, std::uint64_t more) const;
    bool fits(const std::string& client, std::optional<std::uint64_t> order, std::uint64_t more) const {
      return room(client, order, more) != Room::None;
    }
    // Counts `more` bytes (or fewer: `less`) for the client. Under the mutex.
    void add(const std::string& client, std::uint64_t more);
    void remove(const std::string& client, std::uint64_t less);
    // Counts `more` bytes of the newcomers' room for the client (or fewer:
    // `less`). Under the mutex.
    void to_newcomers(const std::string& client, std::uint64_t more);
    void from_newcomers(const std::string& client, std::uint64_t less);
    // A new hold of `bytes` for the client, in the room given. Under the mutex.
    Hold make(std::shared_ptr<Shared> self, std::string client, std::uint64_t bytes, Room where = Room::Total);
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
    Hold(std::shared_ptr<Shared> budget, std::string client, std::uint64_t order, std::uint64_t bytes)
        : budget_(std::move(budget)), client_(std::move(client)), order_(order), bytes_(bytes) {}
    void release();

    std::shared_ptr<Shared> budget_;
    std::string client_;
    std::uint64_t order_ = 0;
    std::uint64_t bytes_ = 0;
  };

  // A budget of `total` bytes; with a `share`, each client holds at most
  // that much of it; with room for the `oldest` hold, that hold takes up to
  // that much besides; with room for `newcomers`, a client that holds
  // nothing takes up to `newcomer` bytes of it besides.
  explicit ByteBudget(std::uint64_t total, std::uint64_t share = 0, std::uint64_t oldest = 0,
                      std::uint64_t newcomers = 0, std::uint64_t newcomer = 0)
      : shared_(std::make_shared<Shared>(total, share, oldest, newcomers, newcomer)) {}

  // A hold of `bytes` for the client (none: no client's share) when they
  // fit beside the holds out now; none when not. A hold of no bytes always
  // fits, to grow later.
  std::optional<Hold> try_take(std::uint64_t bytes, std::string_view client = {}) const;
  // Whether `try_take` would give a hold now.
  bool fits(std::uint64_t bytes, std::string_view client = {}) const;
  // A hold of `bytes` (of the whole budget when they are more), once they
  // fit: waits for other holds to end.
  Hold take(std::uint64_t bytes) const;

  std::uint64_t total() const { return shared_->total; }
  std::uint64_t share() const { return shared_->share; }
  // The bytes held now, in all and by one client.
  std::uint64_t held() const;
  std::uint64_t held_by(std::string_view client) const;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace brivane::actors::web::http
