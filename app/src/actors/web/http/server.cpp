#include "brivane/app/actors/web/http/server.hpp"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/asio/write.hpp>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "brivane/app/actors/web/http/budget.hpp"
#include "brivane/app/actors/web/heap.hpp"
#include "skelder/log.hpp"
#include "skelder/source_queue.hpp"
#include "upgraded_socket.hpp"

namespace brivane::actors::web::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

auto log() { return skelder::log::get("brivane::actors::web::http"); }

// The request bodies every server of the process holds (kHeldBodyBytes):
// the small ones' part, and the large ones'. Each part keeps room for its
// oldest body, which may always take its bytes, and the small ones' part
// room for a save of each client that holds none.
const ByteBudget& held_request_bodies(bool large) {
  static const ByteBudget small_bodies(kSmallBodiesBytes - kSmallBody - kNewcomerBodiesBytes, kClientSmallBodiesBytes,
                                       kSmallBody, kNewcomerBodiesBytes, kNewcomerBody);
  static const ByteBudget large_bodies(kHeldBodyBytes - kSmallBodiesBytes - kLargestBody, kClientLargeBodiesBytes,
                                       kLargestBody);
  return large ? large_bodies : small_bodies;
}

// A request body read into a text whose room the connection makes as the
// bytes come (`room`, which may find none: the read then fails with
// body_limit); without `room` the bytes are read past and dropped.
struct HeldBody {
  struct value_type {
    std::string text;
    std::function<bool(std::string& text, std::size_t need)> room;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(beast_http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      ec = {};
      const std::size_t n = beast::buffer_bytes(buffers);
      if (!body_.room) return n;
      auto& text = body_.text;
      const std::size_t at = text.size();
      if (at + n > text.capacity() && !body_.room(text, at + n)) {
        ec = beast_http::error::body_limit;
        return 0;
      }
      text.resize(at + n);
      asio::buffer_copy(asio::buffer(text.data() + at, n), buffers);
      return n;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// How long, and how many bytes, a connection that is done reads past what
// its client still sends before it closes (Connection::linger).
constexpr std::chrono::seconds kLingerTime{10};
constexpr std::chrono::seconds kLingerQuiet{2};

// Set when the io_context shuts down, before its pending handlers are
// destroyed: an exchange dropped then must not post its answer any more.
class ContextStopped final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit ContextStopped(asio::execution_context& owner) : service(owner) {}
  std::atomic<bool> stopped{false};

 private:
  void shutdown() override { stopped = true; }
};

// The places upgraded sockets may take, shared by address and then by
// connection: while there is a free place a socket takes it; when they are
// all taken, the address that holds the most (by the rule of
// skelder/source_queue.hpp, counting the newcomer with its address; the
// addresses stand equal, as the server sees no shots) loses its oldest
// socket to the newcomer. A newcomer whose own address would lose is
// refused instead, so that an address never takes its own places in turn.
// Shared by the listener and the places it gave, which may outlive it.
class SocketPlaces : public std::enable_shared_from_this<SocketPlaces> {
 public:
  explicit SocketPlaces(std::size_t most) : most_(std::max<std::size_t>(most, 1)) {}

  class Place;
  // A socket that loses its place, and what its address held.
  struct Loser {
    std::shared_ptr<Place> place;
    std::string address;
    std::size_t held = 0;
  };
  struct Taken {
    std::shared_ptr<Place> place;  // none: refused
    std::optional<Loser> loser;    // whose place it took
  };
  // A place for a socket of `address`. The loser, if any, is out of the
  // count already; the caller closes it (`Place::take_back`).
  Taken take(const std::string& address);

  // Sockets alive, those told to close counted until they are gone.
  std::size_t alive() const { return alive_.load(); }

  // Tells a socket of `address` closed for a limit it broke; set before
  // the first place is taken.
  std::function<void(const std::string& address, unsigned code, std::string_view why)> on_closed;

 private:
  // The place is gone, or taken back: false when it was out already.
  bool leave(const std::string& address, std::uint64_t seq);

  const std::size_t most_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::uint64_t next_ = 0;
  // Each address's places, oldest first.
  std::map<std::string, std::map<std::uint64_t, std::weak_ptr<Place>>, std::less<>> by_address_;
  std::atomic<std::size_t> alive_{0};
};

class SocketPlaces::Place final : public SocketPlace {
 public:
  Place(std::shared_ptr<SocketPlaces> places, std::string address, std::uint64_t seq)
      : places_(std::move(places)), address_(std::move(address)), seq_(seq) {
    places_->alive_.fetch_add(1);
  }
  ~Place() override {
    places_->leave(address_, seq_);
    places_->alive_.fetch_sub(1);
  }
  // Closes the socket, whose place went to a newcomer.
  void take_back() { lose(); }
  void closed(unsigned code, std::string_view why) override {
    if (places_->on_closed) places_->on_closed(address_, code, why);
  }

 private:
  std::shared_ptr<SocketPlaces> places_;
  std::string address_;
  std::uint64_t seq_;
};

SocketPlaces::Taken SocketPlaces::take(const std::string& address) {
  using Holder = skelder::source_queue::Holder<std::uint64_t>;
  std::optional<Loser> loser;
  std::unique_lock lock(mutex_);
  while (held_ >= most_) {
    const auto own = by_address_.find(address);
    const Holder newcomer{own == by_address_.end() ? 1 : own->second.size() + 1, 0, true,
                          own == by_address_.end() ? next_ : own->second.begin()->first};
    auto most = by_address_.end();
    Holder most_holder;
    for (auto it = by_address_.begin(); it != by_address_.end(); ++it) {
      if (it == own) continue;
      const Holder h{it->second.size(), 0, false, it->second.begin()->first};
      if (most == by_address_.end() || skelder::source_queue::loses_before(h, most_holder)) {
        most = it;
        most_holder = h;
      }
    }
    if (most == by_address_.end() || skelder::source_queue::loses_before(newcomer, most_holder)) return {};
    const auto oldest = most->second.begin();
    auto place = oldest->second.lock();
    Loser lost{std::move(place), most->first, most->second.size()};
    most->second.erase(oldest);
    --held_;
    if (most->second.empty()) by_address_.erase(most);
    // A place whose socket is going already gives its room by itself.
    if (lost.place) {
      loser = std::move(lost);
      break;
    }
  }
  const std::uint64_t seq = next_++;
  auto place = std::make_shared<Place>(shared_from_this(), address, seq);
  by_address_[address].emplace(seq, place);
  ++held_;
  lock.unlock();
  return Taken{std::move(place), std::move(loser)};
}

bool SocketPlaces::leave(const std::string& address, std::uint64_t seq) {
  std::lock_guard lock(mutex_);
  const auto it = by_address_.find(address);
  if (it == by_address_.end() || it->second.erase(seq) == 0) return false;
  --held_;
  if (it->second.empty()) by_address_.erase(it);
  return true;
}

}  // namespace

class Connection;

class Server::Listener : public std::enable_shared_from_this<Server::Listener> {
 public:
  Listener(const asio::any_io_executor& executor, tcp::acceptor acceptor, std::shared_ptr<const Router> router,
           Limits limits);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void start();
  void shutdown(std::function<void()> done);
  tcp::endpoint local_endpoint() const { return endpoint_; }
  std::size_t connections() const;
  std::size_t upgraded() const { return places_->alive(); }
  const Limits& limits() const { return limits_; }

 private:
  friend class Connection;

  void accept();
  void on_accept(const boost::system::error_code& ec, tcp::socket socket);
  void accept_later();
  bool make_room();
  // A place for an upgraded socket of `client`, none when the sockets have
  // taken all but the places kept for new clients and the client's own
  // address holds the most of them (SocketPlaces).
  std::shared_ptr<SocketPlace> take_socket_place(const std::string& client);
  std::uint64_t add(const std::shared_ptr<Connection>& c);
  void remove(std::uint64_t id);
  void maybe_done(std::unique_lock<std::mutex>& lock);
  bool stopping() const;
  // A run of losses told in two lines: one when it begins, one with the
  // count once none came for 5 s (or the server stops). From any thread.
  struct Run {
    explicit Run(const asio::any_io_executor& executor) : timer(executor) {}
    std::mutex mutex;
    skelder::source_queue::QuietRun losses{std::chrono::seconds(5)};
    bool watched = false;  // the timer will end the run
    asio::steady_timer timer;
    std::function<void(const skelder::source_queue::RunLoss&)> tell_end;
  };
  // Counts a loss of `source`; `tell_begin` writes the first line of a run.
  void lose(Run& run, std::string_view source, const std::function<void()>& tell_begin);
  void watch(Run& run);  // on the strand
  // A request whose body did not come within the read limit (answered 408).
  void timed_out(std::string_view request, std::string_view client);

  asio::any_io_executor executor_;  // the io_context's
  asio::strand<asio::any_io_executor> strand_;
  tcp::acceptor acceptor_;
  tcp::endpoint endpoint_;
  asio::steady_timer retry_;
  std::chrono::milliseconds retry_delay_{0};  // the next wait after a failed accept
  std::shared_ptr<const Router> router_;
  Limits limits_;
  // The upgraded connections' places; each holds one until it ends.
  std::shared_ptr<SocketPlaces> places_;

  mutable std::mutex mutex_;
  std::atomic<bool> stopping_{false};
  bool accepting_ = false;  // an accept is pending
  std::uint64_t next_id_ = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections_;
  std::vector<std::function<void()>> done_;

  Run timed_out_;
  Run taken_back_;  // sockets closed for newcomers of other addresses
  Run closed_;      // sockets closed for a limit they broke
};

class Connection : public std::enable_shared_from_this<Connection>, public HangUpWatch {
 public:
  Connection(std::shared_ptr<Server::Listener> server, tcp::socket socket)
      : server_(std::move(server)),
        stream_(std::move(socket)),
        executor_(wrap(stream_.get_executor())),
        stopped_(asio::use_service<ContextStopped>(asio::query(server_->executor_, asio::execution::context))),
        read_limit_(stream_.get_executor()) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    if (!handed_) {
      server_->remove(id_);
    }
  }

  // Since when the connection waits for its peer to send (a request or the
  // rest of one); none while the server works on an answer.
  std::optional<std::chrono::steady_clock::time_point> waiting_since() const {
    const auto ns = waiting_since_.load(std::memory_order_relaxed);
    if (ns == kNotWaiting) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ns));
  }

  // Picks the connection to give up its place, once: false when it was
  // picked already. Under the listener's lock.
  bool pick() { return !picked_.exchange(true); }

  // Closes the connection to make room for a new one, unless it got to work
  // on an answer meanwhile (it may then be picked again later).
  void evict() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->handed_ && self->waiting_since()) {
        self->close();
      } else {
        self->picked_ = false;
      }
    });
  }
  bool picked() const { return picked_.load(); }

  void start() {
    waiting(true);
    client_ = client_address(stream_.socket());
    id_ = server_->add(shared_from_this());
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->wait(); });
  }

  // Closes the connection when it waits for a next request; an exchange in
  // progress finishes first and then closes it.
  void stop_if_idle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_ && !self->handed_) {
        self->close();
      }
    });
  }

 private:
  const Limits& limits() const { return server_->limits_; }

  static constexpr std::int64_t kNotWaiting = -1;
  void waiting(bool yes) {
    if (!yes) {
      waiting_since_.store(kNotWaiting, std::memory_order_relaxed);
    } else if (waiting_since_.load(std::memory_order_relaxed) == kNotWaiting) {
      waiting_since_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
  }

  void wait() {
    waiting(true);
    if (server_->stopping()) {
      return close();
    }
    if (buffer_.size() > 0) {
      return read_request();
    }
    stream_.expires_after(limits().idle);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                              if (ec) {
                                return self->close();
                              }
                              self->buffer_.commit(n);
                              self->read_request();
                            });
  }

  // For a held body, the time a request may take: when it passes, the read
  // is cancelled and the request answered 408 (the stream's own expiry
  // would close the socket unanswered).
  void arm_read_limit() {
    if (read_limit_armed_) return;
    read_limit_armed_ = true;
    read_limit_.expires_at(read_until_);
    read_limit_.async_wait([self = shared_from_this(), request = requests_](const beast::error_code& ec) {
      if (ec || !self->read_limit_armed_ || self->requests_ != request) return;
      self->read_timed_out_ = true;
      self->stream_.cancel();
    });
  }
  void disarm_read_limit() {
    if (!std::exchange(read_limit_armed_, false)) return;
    read_limit_.cancel();
  }

  void read_request() {
    ++requests_;
    read_timed_out_ = false;
    busy_ = true;
    body_hold_ = {};
    body_part_ = Part::None;
    bodies_full_ = false;
    declared_.reset();
    body_parser_.reset();
    parser_.emplace();
    parser_->header_limit(limits().header_bytes);
    parser_->body_limit(limits().body_bytes);
    body_unread_ = false;
    read_until_ = std::chrono::steady_clock::now() + limits().read;
    stream_.expires_at(read_until_);
    beast_http::async_read_header(stream_, buffer_, *parser_,
                                  [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                                    self->on_header(ec);
                                  });
  }

  // The header is in. A request with a body is routed now: a route that
  // takes bodies gets its body, which takes its part of the budget of
  // bodies held at once as its bytes come (room); any other body is read
  // past and dropped. A client that asks whether to send its body
  // (`Expect: 100-continue`) is told to go on when a route or socket will
  // read it, and otherwise gets the final answer at once, its body unread.
  // A body whose Content-Length finds no room in the budget now is answered
  // 503 at once, its body unread.
  void on_header(const beast::error_code& ec) {
    if (ec || parser_->is_done()) return read_body(ec, std::nullopt);
    const bool expects = expects_continue(parser_->get());
    // A second Host is refused once the body has been read past (on_read).
    std::optional<Resolution> resolution;
    if (parser_->get().count(beast_http::field::host) <= 1) resolution = server_->router_->resolve(parser_->get());
    if (auto* answer = resolution && expects ? std::get_if<Resolution::Answer>(&resolution->action) : nullptr) {
      waiting(false);
      stream_.expires_never();
      body_unread_ = true;
      auto request = std::make_shared<Request>(parser_->release());
      parser_.reset();
      return send(request, std::move(answer->response), resolution->layers_seen);
    }
    const auto* call = resolution ? std::get_if<Resolution::Call>(&resolution->action) : nullptr;
    const bool keep = call != nullptr && call->body;
    if (const auto length = parser_->content_length()) declared_ = *length;
    if (keep && !body_fits()) return refuse_body();
    body_parser_.emplace(std::move(*parser_));
    parser_.reset();
    body_parser_->body_limit(limits().body_bytes);
    if (keep) {
      body_parser_->get().body().room = [this](std::string& text, std::size_t need) { return room(text, need); };
    }
    if (!expects) return read_body({}, std::move(resolution));
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this(), resolution = std::move(resolution)](const beast::error_code& wrote,
                                                                                      std::size_t) mutable {
                        if (wrote) return self->close();
                        self->read_body({}, std::move(resolution));
                      });
  }

  // Whether a body of its Content-Length would find room in the budget now
  // (a chunked one: a small one).
  bool body_fits() const {
    const std::uint64_t size = declared_.value_or(0);
    return held_request_bodies(size > kSmallBody).fits(size, client_);
  }

  // Makes room in the body's text for `need` bytes as they come: the text
  // grows by doubling, up to the body's Content-Length, and its hold of the
  // budget with it. A body is large once its Content-Length, or a chunked
  // body's bytes, pass kSmallBody: it then holds its part of the large
  // bodies' budget. False when the budget has no room (bodies_full_).
  bool room(std::string& text, std::size_t need) {
    const std::uint64_t most = declared_.value_or(limits().body_bytes);
    const bool large = declared_ ? *declared_ > kSmallBody : need > kSmallBody;
    std::uint64_t want = std::max<std::uint64_t>(need, std::min<std::uint64_t>(most, 2 * text.capacity()));
    if (!large) want = std::min(want, kSmallBody);
    const Part part = large ? Part::Large : Part::Small;
    if (part != body_part_) {
      // The first bytes, or a chunked body that has just grown large: a new
      // hold of its part, the old one given back.
      auto hold = held_request_bodies(large).try_take(want, client_);
      if (!hold) return full();
      body_hold_ = std::move(*hold);
      body_part_ = part;
    } else if (want > body_hold_.bytes() && !body_hold_.grow(want - body_hold_.bytes())) {
      return full();
    }
    text.reserve(want);
    return true;
  }

  bool full() {
    bodies_full_ = true;
    return false;
  }

  void refuse_body() {
    const auto& head = body_parser_ ? body_parser_->get().base() : parser_->get().base();
    log()->warn("{} {} from {}: refused, the request bodies held at once fill their budget",
                to_std(head.method_string()), to_std(head.target()), client_);
    refuse(Status::service_unavailable, kBodiesBusyText, "1");
  }

  static bool expects_continue(const Request& request) {
    if (request.version() < 11) return false;
    const auto it = request.find(beast_http::field::expect);
    return it != request.end() && beast::iequals(it->value(), "100-continue");
  }

  // Reads what is left of the request, then handles it; `resolved` is the
  // router's answer to its header when that was asked already.
  void read_body(const beast::error_code& ec, std::optional<Resolution> resolved) {
    if (ec || !body_parser_ || body_parser_->is_done()) return on_read(ec, std::move(resolved));
    if (body_parser_->get().body().room && limits().body_rate != 0) {
      rate_since_ = std::chrono::steady_clock::now();
      rate_bytes_ = 0;
      return read_held_body(std::move(resolved));
    }
    beast_http::async_read(stream_, buffer_, *body_parser_,
                           [self = shared_from_this(), resolved = std::move(resolved)](const beast::error_code& read,
                                                                                       std::size_t) mutable {
                             self->on_read(read, std::move(resolved));
                           });
  }

  // Reads a body that holds its part of the budget as its bytes come, at
  // the least rate: each time body_rate_time passes with fewer bytes come
  // than that rate makes since it was last kept, the body is dropped (the
  // read times out and the connection closes, its part given back).
  void read_held_body(std::optional<Resolution> resolved) {
    if (read_timed_out_) return on_read(asio::error::operation_aborted, std::move(resolved));
    const auto until = rate_since_ + limits().body_rate_time;
    arm_read_limit();
    if (until < read_until_) {
      stream_.expires_at(until);
    } else {
      stream_.expires_never();
    }
    beast_http::async_read_some(
        stream_, buffer_, *body_parser_,
        [self = shared_from_this(), resolved = std::move(resolved), until](const beast::error_code& ec,
                                                                           std::size_t n) mutable {
          if (ec == beast::error::timeout && until < self->read_until_) {
            const auto& head = self->body_parser_->get().base();
            log()->debug("{} {} from {}: its body came slower than {} bytes a second; dropped",
                         to_std(head.method_string()), to_std(head.target()), self->client_, self->limits().body_rate);
            self->body_hold_ = {};
            return self->close();
          }
          if (ec || self->body_parser_->is_done()) return self->on_read(ec, std::move(resolved));
          self->rate_bytes_ += n;
          const auto kept = self->limits().body_rate * static_cast<std::uint64_t>(self->limits().body_rate_time.count()) / 1000;
          if (self->rate_bytes_ >= kept) {
            self->rate_since_ = std::chrono::steady_clock::now();
            self->rate_bytes_ = 0;
          }
          self->read_held_body(std::move(resolved));
        });
  }

  void on_read(const beast::error_code& ec, std::optional<Resolution> resolved) {
    disarm_read_limit();
    if (ec) {
      if (bodies_full_) return refuse_body();
      // A held body that kept the least rate but did not come within the
      // time a request may take (a header that did not is dropped
      // unanswered).
      if (read_timed_out_ && body_parser_) {
        const auto& head = body_parser_->get().base();
        server_->timed_out(std::string(to_std(head.method_string())) + " " + std::string(to_std(head.target())) +
                               " from " + client_,
                           client_);
        return refuse(Status::request_timeout, "the request did not come whole in time");
      }
      if (ec == beast_http::error::body_limit) {
        return refuse(Status::payload_too_large, "request body too large");
      }
      if (ec == beast_http::error::header_limit) {
        return refuse(Status::request_header_fields_too_large, "request headers too large");
      }
      if (ec.category() == beast_http::make_error_code(beast_http::error::end_of_stream).category() &&
          ec != beast_http::error::end_of_stream && ec != beast_http::error::partial_message) {
        return refuse(Status::bad_request, "malformed request");
      }
      return close();
    }
    waiting(false);
    stream_.expires_never();
    // A large body, and what reading it made, leave the heap with that much
    // free memory in the arenas of the threads that handled them: once the
    // request is gone, that counts towards giving the heap back.
    // The body's part of the budget goes back with it.
    auto request = std::shared_ptr<Request>(new Request(take_request()),
                                            [hold = std::move(body_hold_)](Request* r) mutable {
                                              const std::size_t body = r->body().capacity();
                                              delete r;
                                              hold = {};
                                              if (body >= heap::kLargeAllocation) heap::passed(body);
                                            });
    body_part_ = Part::None;
    // A second Host would let one part of a chain of servers read the
    // request as meant for another name than the rest does.
    if (request->count(beast_http::field::host) > 1) {
      return refuse(Status::bad_request, "more than one Host header");
    }
    auto resolution = resolved ? std::move(*resolved) : server_->router_->resolve(*request);
    const auto layers = resolution.layers_seen;
    if (auto* answer = std::get_if<Resolution::Answer>(&resolution.action)) {
      return send(request, std::move(answer->response), layers);
    }
    if (auto* call = std::get_if<Resolution::Call>(&resolution.action)) {
      Exchange exchange(request, std::move(call->params), executor_,
                        [self = shared_from_this(), request, layers](Response res) {
                          if (self->stopped_.stopped.load()) {
                            return;
                          }
                          asio::post(self->stream_.get_executor(),
                                     [self, request, layers, res = std::move(res)]() mutable {
                                       self->send(request, std::move(res), layers);
                                     });
                        });
      // A handler that waits long (a live view's long poll) may ask to hear
      // of the client hanging up meanwhile.
      exchange.set_hang_up_watch(weak_from_this());
      exchange.set_client(client_);
      try {
        call->handler(std::move(exchange));
      } catch (const std::exception& e) {
        log()->error("{} {}: handler failed: {}", to_std(request->method_string()), to_std(request->target()), e.what());
      } catch (...) {
        log()->error("{} {}: handler failed", to_std(request->method_string()), to_std(request->target()));
      }
      return;
    }
    auto& hand = std::get<Resolution::Hand>(resolution.action);
    auto place = server_->take_socket_place(client_);
    if (!place) {
      return send(request, plain_text(Status::service_unavailable, "too many open sockets; try again later"), layers);
    }
    handed_ = true;
    busy_ = false;
    server_->remove(id_);
    Upgrade upgrade{std::move(*request), std::move(hand.params),
                    std::make_shared<UpgradedSocket>(UpgradedSocket{std::move(stream_), std::move(place)})};
    try {
      hand.handler(std::move(upgrade));
    } catch (const std::exception& e) {
      log()->error("upgrade handler failed: {}", e.what());
    } catch (...) {
      log()->error("upgrade handler failed");
    }
  }

  // Waits for the socket to turn readable while an answer is being made:
  // the end of the stream means the client hung up; bytes (a next request
  // sent ahead) are left for the next read.
  void watch_hang_up(std::function<void()> gone) override {
    asio::post(stream_.get_executor(), [self = shared_from_this(), gone = std::move(gone)]() mutable {
      self->wait_for_hang_up(std::move(gone));
    });
  }
  void wait_for_hang_up(std::function<void()> gone) {
    stream_.socket().async_wait(
        tcp::socket::wait_read, [self = shared_from_this(), gone = std::move(gone)](const beast::error_code& ec) {
          if (ec) return;
          char byte = 0;
          const auto n = ::recv(self->stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            gone();
          } else if (n < 0) {
            self->wait_for_hang_up(gone);
          }
        });
  }

  // Answers with the error and closes the connection; what was read of the
  // request goes first.
  void refuse(Status status, std::string_view text, std::string_view retry_after = {}) {
    busy_ = true;
    waiting(false);
    parser_.reset();
    body_parser_.reset();
    body_hold_ = {};
    body_part_ = Part::None;
    auto res = std::make_shared<Response>(plain_text(status, text));
    if (!retry_after.empty()) {
      res->set(beast_http::field::retry_after, beast::string_view(retry_after.data(), retry_after.size()));
    }
    res->keep_alive(false);
    stream_.expires_after(limits().write);
    beast_http::async_write(stream_, *res, [self = shared_from_this(), res](const beast::error_code& ec, std::size_t) {
      if (ec) return self->close();
      self->linger();
    });
  }

  // The request, out of the parser that holds it.
  Request take_request() {
    if (!body_parser_) {
      Request request = parser_->release();
      parser_.reset();
      return request;
    }
    auto message = body_parser_->release();
    body_parser_.reset();
    return Request(std::move(message.base()), std::move(message.body().text));
  }

  void send(const std::shared_ptr<Request>& request, Response res, std::size_t layers) {
    bool keep = false;
    const bool head = request->method() == Verb::head;
    try {
      server_->router_->finish(*request, res, layers);
      // A body of unknown length goes out in chunks; to an HTTP/1.0 client,
      // which knows no chunks, as it comes, ended by closing.
      const bool unsized = res.body().is_source() && !res.has_content_length();
      if (unsized && request->version() >= 11) {
        res.chunked(true);
      } else if (!res.body().is_source() && !res.has_content_length() && !res.chunked()) {
        res.prepare_payload();
      }
      res.version(request->version());
      keep = request->keep_alive() && !body_unread_ && !server_->stopping() && !(unsized && request->version() < 11);
      res.keep_alive(keep);
    } catch (const std::exception& e) {
      log()->error("{} {}: answer could not be sent: {}", to_std(request->method_string()), to_std(request->target()), e.what());
      res = empty(Status::internal_server_error);
      res.version(request->version());
      res.keep_alive(false);
      keep = false;
    }
    if (head || res.body().is_source()) {
      // The header alone (HEAD: Content-Length or Transfer-Encoding still
      // tell the GET answer's form), then a source's pieces.
      std::shared_ptr<BodySource> source = head ? nullptr : res.body().source();
      res.body().clear();
      return send_header_then(std::make_shared<Response>(std::move(res)), std::move(source), keep);
    }
    auto sp = std::make_shared<Response>(std::move(res));
    stream_.expires_after(limits().write);
    beast_http::async_write(stream_, *sp,
                            [self = shared_from_this(), sp, keep](const beast::error_code& ec, std::size_t) {
                              if (ec) return self->close();
                              self->answered(keep);
                            });
  }

  // The answer is out: the next request, or the end of the connection
  // (lingering when the client may still be sending its body).
  void answered(bool keep) {
    if (!keep) return body_unread_ ? linger() : close();
    busy_ = false;
    wait();
  }

  // --- Answers whose body is made while it is sent ---------------------------

  // What is left of a source body being written.
  struct Streaming {
    std::shared_ptr<BodySource> source;
    bool chunked = false;
    std::optional<std::uint64_t> left;  // with a Content-Length: the bytes still owed
    bool keep = false;
  };

  void send_header_then(std::shared_ptr<Response> res, std::shared_ptr<BodySource> source, bool keep) {
    auto serializer = std::make_shared<beast_http::response_serializer<Body>>(*res);
    Streaming streaming{std::move(source), res->chunked(), std::nullopt, keep};
    if (!streaming.chunked) {
      const auto length = res->find(beast_http::field::content_length);
      if (length != res->end()) {
        streaming.left = std::strtoull(std::string(to_std(length->value())).c_str(), nullptr, 10);
      }
    }
    stream_.expires_after(limits().write);
    beast_http::async_write_header(
        stream_, *serializer,
        [self = shared_from_this(), res, serializer, streaming = std::move(streaming)](const beast::error_code& ec,
                                                                                       std::size_t) mutable {
          if (ec) return self->close();
          if (!streaming.source) return self->answered(streaming.keep);
          self->next_piece(std::move(streaming));
        });
  }

  void next_piece(Streaming streaming) {
    auto source = streaming.source;
    source->next([self = shared_from_this(), streaming = std::move(streaming)](BodySource::Piece piece) mutable {
      // Back on the connection's strand; a source may answer from any thread.
      asio::post(self->stream_.get_executor(),
                 [self, streaming = std::move(streaming), piece = std::move(piece)]() mutable {
                   self->on_piece(std::move(streaming), std::move(piece));
                 });
    });
  }

  void on_piece(Streaming streaming, BodySource::Piece piece) {
    if (!piece) {
      log()->warn("answer body ended early: {}", piece.error());
      return close();
    }
    if (!*piece) {
      if (!streaming.chunked) {
        if (streaming.left && *streaming.left != 0) {
          log()->warn("answer body ended {} bytes short", *streaming.left);
          return close();
        }
        return answered(streaming.keep);
      }
      stream_.expires_after(limits().write);
      return asio::async_write(stream_, beast_http::make_chunk_last(),
                               [self = shared_from_this(), keep = streaming.keep](const beast::error_code& ec,
                                                                                  std::size_t) {
                                 if (ec) return self->close();
                                 self->answered(keep);
                               });
    }
    auto bytes = std::make_shared<std::string>(std::move(**piece));
    if (bytes->empty()) return next_piece(std::move(streaming));  // an empty chunk would end the body
    if (streaming.left) {
      if (bytes->size() > *streaming.left) {
        log()->warn("answer body longer than its Content-Length");
        return close();
      }
      *streaming.left -= bytes->size();
    }
    auto written = [self = shared_from_this(), bytes, streaming](const beast::error_code& ec, std::size_t) mutable {
      if (ec) return self->close();
      self->next_piece(std::move(streaming));
    };
    // Each piece gets the whole write limit: a long body is not cut off by
    // a limit meant for one answer.
    stream_.expires_after(limits().write);
    if (streaming.chunked) {
      asio::async_write(stream_, beast_http::make_chunk(asio::buffer(*bytes)), std::move(written));
    } else {
      asio::async_write(stream_, asio::buffer(*bytes), std::move(written));
    }
  }

  // Ends a connection whose client may still be sending (the body of a
  // request answered without it): the answer is out, so the sending side
  // is shut, then what comes is read and dropped until the client closes,
  // for at most kLingerTime, kLingerQuiet without a byte, or the body limit
  // in bytes. A client that sends its whole body before it reads the answer
  // gets the answer instead of a connection reset under it. Meanwhile the
  // connection may give up its place to a new one.
  void linger() {
    busy_ = false;
    waiting(true);
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    linger_until_ = std::chrono::steady_clock::now() + kLingerTime;
    linger_left_ = limits().body_bytes;
    buffer_.clear();
    drain();
  }

  void drain() {
    const auto left = linger_until_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero() || server_->stopping()) return close();
    stream_.expires_after(std::min<std::chrono::steady_clock::duration>(left, kLingerQuiet));
    stream_.async_read_some(buffer_.prepare(64 * 1024),
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                              if (ec || n >= self->linger_left_) return self->close();
                              self->linger_left_ -= n;
                              self->drain();
                            });
  }

  void close() {
    busy_ = false;
    disarm_read_limit();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
    server_->remove(id_);
  }

  std::shared_ptr<Server::Listener> server_;
  beast::tcp_stream stream_;
  const Executor executor_;  // the connection's strand, for the routes
  ContextStopped& stopped_;
  beast::flat_buffer buffer_;
  // The request body's part of the budget of bodies held, until the request
  // is handed on (see on_read), and which part it is of.
  enum class Part : std::uint8_t { None, Small, Large };
  ByteBudget::Hold body_hold_;
  Part body_part_ = Part::None;
  std::optional<std::uint64_t> declared_;  // the body's Content-Length
  bool bodies_full_ = false;  // the body found the budget full
  std::string client_;        // the peer's address
  // The request's header, and all of a request without a body; a request
  // with a body goes on in the body's parser.
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  std::optional<beast_http::request_parser<HeldBody>> body_parser_;
  // While the connection lingers: until when, and how many bytes more.
  std::chrono::steady_clock::time_point linger_until_;
  // Until when the request may be read; since when, and how many bytes, a
  // held body came at its least rate.
  std::chrono::steady_clock::time_point read_until_;
  std::chrono::steady_clock::time_point rate_since_;
  std::uint64_t rate_bytes_ = 0;
  std::uint64_t linger_left_ = 0;
  std::uint64_t id_ = 0;
  std::atomic<std::int64_t> waiting_since_{kNotWaiting};  // steady clock ticks
  std::atomic<bool> picked_{false};                       // chosen to give up its place
  bool busy_ = false;    // a request is being read, answered or written
  bool handed_ = false;  // upgraded: the stream belongs to the upgrade handler
  bool body_unread_ = false;  // answered without reading the body: the connection ends
  std::uint64_t requests_ = 0;     // requests begun on the connection
  bool read_limit_armed_ = false;  // `read_limit_` waits for this request's body
  bool read_timed_out_ = false;    // it rang: the body came too late
  asio::steady_timer read_limit_;
};

namespace {

tcp::endpoint to_endpoint(const skelder::net::SocketAddr& address) {
  sockaddr_storage native{};
  const std::size_t len = address.to_native(native);
  tcp::endpoint endpoint;
  // to_native gives 16 or 28 bytes: an endpoint has room for an IPv6
  // address, not for the whole of the storage.
  const std::size_t size = std::min(len, endpoint.capacity());
  std::memcpy(endpoint.data(), &native, size);
  endpoint.resize(size);
  return endpoint;
}

std::expected<tcp::acceptor, std::string> bind(const asio::any_io_executor& executor, const tcp::endpoint& address) {
  tcp::acceptor acceptor(executor);
  beast::error_code ec;
  acceptor.open(address.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(address, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return std::unexpected(ec.message());
  }
  return acceptor;
}

}  // namespace

std::string client_address(const tcp::socket& socket) {
  beast::error_code ec;
  auto address = socket.remote_endpoint(ec).address();
  if (ec) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

std::uint64_t held_body_bytes() { return held_request_bodies(false).held() + held_request_bodies(true).held(); }

std::uint64_t held_body_bytes(std::string_view client) {
  return held_request_bodies(false).held_by(client) + held_request_bodies(true).held_by(client);
}

// --- Server -------------------------------------------------------------------

std::expected<std::shared_ptr<Server>, std::string> Server::listen(const Executor& executor,
                                                                   const skelder::net::SocketAddr& address,
                                                                   std::shared_ptr<const Router> router,
                                                                   Limits limits) {
  const auto& io = asio_executor(executor);
  // Request bodies of up to limits.body_bytes, and what reading one makes,
  // are given back as they go.
  heap::keep_large_allocations_apart();
  limits.body_bytes = std::min(limits.body_bytes, kLargestBody);
  if (limits.connections == 0) {
    limits.connections = connections_for(raise_descriptor_limit());
  }
  if (limits.reserve == 0 || limits.reserve >= limits.connections) {
    limits.reserve = std::min(limits.connections / 2, std::max<std::size_t>(16, limits.connections / 8));
  }
  auto acceptor = bind(io, to_endpoint(address));
  if (!acceptor) return std::unexpected(std::move(acceptor.error()));
  return std::make_shared<Server>(
      std::make_shared<Listener>(io, std::move(*acceptor), std::move(router), limits));
}

Server::Server(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}

Server::~Server() = default;

void Server::start() { listener_->start(); }

void Server::shutdown(std::function<void()> done) { listener_->shutdown(std::move(done)); }

skelder::net::SocketAddr Server::local_address() const {
  const auto endpoint = listener_->local_endpoint();
  return skelder::net::SocketAddr::from_native(endpoint.data(), endpoint.size()).value_or(skelder::net::SocketAddr{});
}

std::size_t Server::connections() const { return listener_->connections(); }

std::size_t Server::upgraded() const { return listener_->upgraded(); }

const Limits& Server::limits() const { return listener_->limits(); }

std::size_t raise_descriptor_limit() {
  constexpr rlim_t kMost = 65536;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  const rlim_t want = limit.rlim_max == RLIM_INFINITY ? kMost : std::min(limit.rlim_max, kMost);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want) {
    return limit.rlim_cur == RLIM_INFINITY ? kMost : static_cast<std::size_t>(limit.rlim_cur);
  }
  rlimit raised = limit;
  raised.rlim_cur = want;
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
    log()->info("open descriptors: soft limit raised from {} to {}", limit.rlim_cur, want);
    return static_cast<std::size_t>(want);
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t connections_for(std::size_t descriptor_limit) {
  const std::size_t kept = std::max<std::size_t>(64, descriptor_limit / 8);
  return descriptor_limit > kept + 16 ? descriptor_limit - kept : 16;
}

// --- The listener ---------------------------------------------------------------

Server::Listener::Listener(const asio::any_io_executor& executor, tcp::acceptor acceptor,
                           std::shared_ptr<const Router> router, Limits limits)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      acceptor_(std::move(acceptor)),
      retry_(executor),
      router_(std::move(router)),
      limits_(limits),
      places_(std::make_shared<SocketPlaces>(limits.connections - limits.reserve)),
      timed_out_(executor),
      taken_back_(executor),
      closed_(executor) {
  timed_out_.tell_end = [read = limits_.read.count()](const skelder::source_queue::RunLoss& run) {
    log()->warn("requests that did not come whole within {} s, answered 408: {}", read, run.text("request(s)"));
  };
  taken_back_.tell_end = [](const skelder::source_queue::RunLoss& run) {
    log()->warn("sockets closed for newcomers of other addresses, every socket place being taken: {}",
                run.text("socket(s)"));
  };
  closed_.tell_end = [](const skelder::source_queue::RunLoss& run) {
    log()->info("web sockets closed for a limit they broke (a message too big or too slow, a peer that does not "
                "read): {}",
                run.text("socket(s)"));
  };
  asio::use_service<ContextStopped>(asio::query(executor_, asio::execution::context));
  beast::error_code ec;
  endpoint_ = acceptor_.local_endpoint(ec);
}


void Server::Listener::start() {
  places_->on_closed = [weak = weak_from_this()](const std::string& address, unsigned code, std::string_view why) {
    const auto self = weak.lock();
    if (!self) return;
    self->lose(self->closed_, address, [&] {
      log()->info("web socket of {} closed ({}): {} (until none is for 5 s, such closes are counted)", address, code,
                  why);
    });
  };
  asio::post(strand_, [self = shared_from_this()] { self->accept(); });
}

bool Server::Listener::stopping() const { return stopping_.load(); }

void Server::Listener::lose(Run& run, std::string_view source, const std::function<void()>& tell_begin) {
  bool watch = false;
  {
    std::lock_guard lock(run.mutex);
    if (run.losses.lose(source, std::chrono::steady_clock::now())) tell_begin();
    watch = !std::exchange(run.watched, true);
  }
  if (watch) asio::post(strand_, [self = shared_from_this(), &run] { self->watch(run); });
}

void Server::Listener::watch(Run& run) {
  run.timer.expires_after(std::chrono::seconds(5));
  run.timer.async_wait(asio::bind_executor(strand_, [weak = weak_from_this(), &run](const beast::error_code& ec) {
    const auto self = weak.lock();
    if (!self) return;
    bool again = false;
    {
      std::lock_guard lock(run.mutex);
      const auto ended = ec ? run.losses.end() : run.losses.end_if_quiet(std::chrono::steady_clock::now());
      if (ended) run.tell_end(*ended);
      again = !ec && run.losses.going();
      run.watched = again;
    }
    if (again) self->watch(run);
  }));
}

void Server::Listener::timed_out(std::string_view request, std::string_view client) {
  lose(timed_out_, client, [&] {
    log()->warn("{}: the request did not come whole within {} s; answered 408 (until none does for 5 s, such "
                "requests are counted)",
                request, limits_.read.count());
  });
}

std::size_t Server::Listener::connections() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

void Server::Listener::accept() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    accepting_ = true;
  }
  acceptor_.async_accept(asio::make_strand(executor_),
                         asio::bind_executor(strand_, [self = shared_from_this()](const beast::error_code& ec,
                                                                                  tcp::socket socket) {
                           self->on_accept(ec, std::move(socket));
                         }));
}

void Server::Listener::on_accept(const beast::error_code& ec, tcp::socket socket) {
  {
    std::unique_lock lock(mutex_);
    accepting_ = false;
    if (stopping_) {
      maybe_done(lock);
      return;
    }
  }
  if (ec) {
    // Out of descriptors and the like: free a place and try again, waiting
    // longer after each failure in a row.
    log()->debug("web server: accept failed: {}", ec.message());
    make_room();
    accept_later();
    return;
  }
  retry_delay_ = std::chrono::milliseconds(0);
  if (!make_room()) {
    // Every place is at work: this client cannot be served now.
    beast::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  } else {
    std::make_shared<Connection>(shared_from_this(), std::move(socket))->start();
  }
  accept();
}

void Server::Listener::accept_later() {
  constexpr std::chrono::milliseconds kFirst{10};
  constexpr std::chrono::milliseconds kLongest{1000};
  retry_delay_ = retry_delay_.count() == 0 ? kFirst : std::min(kLongest, retry_delay_ * 2);
  retry_.expires_after(retry_delay_);
  retry_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](const beast::error_code&) {
    self->accept();
  }));
}

// Whether a new connection may come in: there is a free place, or the
// connection that has waited longest for its peer gives up its place. The
// place is taken back from that connection on its own strand, so the count
// may pass the limit by the few connections that are being closed.
bool Server::Listener::make_room() {
  std::shared_ptr<Connection> oldest;
  {
    std::lock_guard lock(mutex_);
    if (connections_.size() + places_->alive() < limits_.connections) return true;
    std::optional<std::chrono::steady_clock::time_point> since;
    for (auto& [id, weak] : connections_) {
      auto c = weak.lock();
      if (!c || c->picked()) continue;
      const auto w = c->waiting_since();
      if (w && (!since || *w < *since)) {
        since = w;
        oldest = std::move(c);
      }
    }
    if (!oldest || !oldest->pick()) return false;
  }
  oldest->evict();
  return true;
}

std::shared_ptr<SocketPlace> Server::Listener::take_socket_place(const std::string& client) {
  auto taken = places_->take(client);
  if (taken.loser) {
    const auto& loser = *taken.loser;
    lose(taken_back_, loser.address, [&] {
      log()->warn("every socket place is taken: {} holds the most ({} sockets) and loses its oldest to a newcomer of "
                  "{} (until none does for 5 s, such sockets are counted)",
                  loser.address, loser.held, client);
    });
    loser.place->take_back();
  }
  return std::move(taken.place);
}

void Server::Listener::shutdown(std::function<void()> done) {
  asio::post(strand_, [self = shared_from_this(), done = std::move(done)]() mutable {
    std::vector<std::shared_ptr<Connection>> live;
    {
      std::unique_lock lock(self->mutex_);
      if (done) {
        self->done_.push_back(std::move(done));
      }
      if (self->stopping_) {
        self->maybe_done(lock);
        return;
      }
      self->stopping_ = true;
      for (auto& [id, weak] : self->connections_) {
        if (auto c = weak.lock()) {
          live.push_back(std::move(c));
        }
      }
    }
    beast::error_code ec;
    self->acceptor_.close(ec);
    self->retry_.cancel();
    self->timed_out_.timer.cancel();
    self->taken_back_.timer.cancel();
    self->closed_.timer.cancel();
    for (auto& c : live) {
      c->stop_if_idle();
    }
    live.clear();
    std::unique_lock lock(self->mutex_);
    self->maybe_done(lock);
  });
}

std::uint64_t Server::Listener::add(const std::shared_ptr<Connection>& c) {
  std::lock_guard lock(mutex_);
  const auto id = ++next_id_;
  connections_.emplace(id, c);
  return id;
}

void Server::Listener::remove(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  if (connections_.erase(id) == 0) {
    return;
  }
  maybe_done(lock);
}

void Server::Listener::maybe_done(std::unique_lock<std::mutex>& lock) {
  if (!stopping_ || accepting_ || !connections_.empty() || done_.empty()) {
    return;
  }
  auto done = std::move(done_);
  done_.clear();
  lock.unlock();
  for (auto& f : done) {
    asio::post(executor_, std::move(f));
  }
}

}  // namespace brivane::actors::web::http
