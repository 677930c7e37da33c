#include "brivane/app/actors/web/web_actor.hpp"

#include <algorithm>
#include <thread>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/actors/web/cards.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/runtime.hpp"
#include "brivane/app/actors/web/status.hpp"
#include "brivane/app/actors/web/store/updater.hpp"
#include "brivane/app/fatal.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/rules_ids.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web {

namespace {

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kWebLogTarget); }

// Threads that run the server's io_context. No handler there blocks (slow
// calls go to the blocking pool, long polls wait on timers), so the count
// follows the socket work: the fan-out of every bus message to the /skp and
// dashboard sockets beside the live views. A delivery costs about 18 us of
// one thread, so one thread cannot carry a burst of 1,000 shots 2 ms apart
// to 50 clients (75,000 deliveries a second; p99 over 600 ms,
// bench/web_clients.py); two carry it with p99 2.6 ms and four with 1.9 ms
// and the headroom for twice the clients, at some 25% more CPU per delivery
// (the threads hand work to each other). More only idle. Fewer on a machine
// with fewer cores.
constexpr unsigned kServerThreads = 4;

// The blocking pool for slow route calls (file work, camera listing, model
// checks, auto-chip): up to 4 at once on threads started when work comes
// and ended after 10 s without work, and up to 64 more waiting; beyond that
// a slow request is answered 503.
BlockingPool::Options blocking_options(const std::string& card_key) {
  BlockingPool::Options options;
  options.threads = 4;
  options.queue = 64;
  options.idle = std::chrono::seconds(10);
  options.name = card_key + ":slow";
  return options;
}

}  // namespace

// --- The shutdown signal ------------------------------------------------------

void ShutdownSignal::fire() {
  std::function<void()> waiter;
  {
    std::lock_guard lock(mutex_);
    if (fired_) return;
    fired_ = true;
    waiter = std::move(waiter_);
    waiter_ = nullptr;
  }
  if (waiter) waiter();
}

void ShutdownSignal::when_fired(std::function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    if (!fired_) {
      waiter_ = std::move(f);
      return;
    }
  }
  f();
}

bool ShutdownSignal::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

// --- Addresses ----------------------------------------------------------------

std::string web_section_id(std::string_view card_key) {
  constexpr std::string_view kPrefix = "webserver.";
  if (card_key.size() > 9 && card_key.starts_with(kPrefix)) return std::string(card_key.substr(kPrefix.size()));
  return "0";
}

bool same_bind(const config::BrivaneConfig& settings, std::string_view card_key, const skelder::net::SocketAddr& bind) {
  const auto it = settings.webserver.find(web_section_id(card_key));
  if (it == settings.webserver.end()) return false;
  const auto parsed = skelder::net::SocketAddr::parse(it->second.bind);
  return parsed && *parsed == bind;
}

// --- The actor ----------------------------------------------------------------

WebActor::WebActor(skelder::net::SocketAddr bind) : bind_(bind) {}

skelder::thread::JoinHandle WebActor::start(std::shared_ptr<state::SystemState> state, bus::BusSender tx,
                                            bus::BusReceiver rx) {
  std::string card_key = tx.card();
  bus::QueueSender queue = tx.queue();
  bus::QueueReceiver updates = queue.subscribe();
  // Everyone who hears this republishes their state; the updater's receiver
  // already exists when the answers arrive.
  queue.put(std::make_shared<const bus::BusMsg>(
      bus::BusMsg::own(skelder::message::SkpMessage::make(state->brivane_id(), skelder::kinds::BusSync{}))));

  auto signal = std::make_shared<ShutdownSignal>();
  std::shared_ptr<ShutdownSignal> earlier;
  {
    std::lock_guard lock(shutdown_mutex_);
    earlier = std::exchange(shutdown_, signal);
  }
  // An earlier server still running shuts down as on a stop.
  if (earlier) earlier->fire();

  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, kServerThreads);
  auto handle = skelder::thread::spawn_joinable(
      card_key, [card_key, bind = bind_, state, queue, updates = std::move(updates), signal, threads]() mutable {
        run(std::move(card_key), bind, std::move(state), std::move(queue), std::move(updates), std::move(signal),
            threads);
      });
  if (!handle) fatal("failed to spawn webserver thread");
  {
    auto drop_tx = std::move(tx);
    auto drop_rx = std::move(rx);
  }
  return std::move(*handle);
}

void WebActor::stop() {
  std::shared_ptr<ShutdownSignal> signal;
  {
    std::lock_guard lock(shutdown_mutex_);
    signal = std::exchange(shutdown_, nullptr);
  }
  if (signal) signal->fire();
}

bool WebActor::reconfigure(const std::shared_ptr<state::SystemState>& state, const bus::BusSender& tx) {
  return !same_bind(*state->config().snapshot(), tx.card(), bind_);
}

// --- The server's life --------------------------------------------------------

namespace {

// The server side of one run: the bind loop, serving, and the way out.
class Serving : public std::enable_shared_from_this<Serving> {
 public:
  Serving(const Executor& executor, std::shared_ptr<WebState> state, std::shared_ptr<const http::Router> router,
          std::shared_ptr<ShutdownSignal> signal, std::function<void()> ended)
      : executor_(executor),
        strand_(make_strand(executor)),
        state_(std::move(state)),
        router_(std::move(router)),
        signal_(std::move(signal)),
        ended_(std::move(ended)) {}

  // The signal may fire on any thread: it holds the server only weakly and
  // hands the stop to the runtime, where the server is looked up. The
  // server itself belongs to the thread that runs the runtime.
  void begin() {
    signal_->when_fired([weak = weak_from_this(), executor = executor_] {
      post(executor, [weak] {
        if (auto self = weak.lock()) post(self->strand_, [self] { self->on_shutdown(); });
      });
    });
    post(strand_, [self = shared_from_this()] { self->try_bind(); });
  }

 private:
  void try_bind() {
    retry_.reset();
    if (stopping_) return;
    const auto& address = state_->bind;
    auto server = http::Server::listen(executor_, address, router_);
    const std::string text = address.to_string();
    if (!server) {
      logger()->warn("web server: failed to bind {}: {}, retrying in 3s", text, server.error());
      emit_status(records::ActorStatus::Disconnected, *state_);
      retry_ = Alarm::start(strand_, kBindRetry, [self = shared_from_this()] { self->try_bind(); });
      return;
    }
    logger()->info("web server listening on {}", text);
    emit_status(records::ActorStatus::Connected, *state_);
    server_ = std::move(*server);
    server_->start();
  }

  void on_shutdown() {
    if (stopping_) return;
    stopping_ = true;
    if (retry_) std::exchange(retry_, nullptr)->cancel();
    if (!server_) {
      end();
      return;
    }
    server_->shutdown([self = shared_from_this()] { post(self->strand_, [self] { self->end(); }); });
  }

  void end() {
    server_.reset();
    router_.reset();
    state_.reset();
    if (auto ended = std::exchange(ended_, nullptr)) ended();
  }

  const Executor executor_;
  const Executor strand_;
  std::shared_ptr<Alarm> retry_;  // the wait before the next bind
  std::shared_ptr<WebState> state_;
  std::shared_ptr<const http::Router> router_;
  std::shared_ptr<ShutdownSignal> signal_;
  std::function<void()> ended_;
  std::shared_ptr<http::Server> server_;
  bool stopping_ = false;
};

}  // namespace

void run(std::string card_key, skelder::net::SocketAddr bind, std::shared_ptr<state::SystemState> system,
         bus::QueueSender bus, bus::QueueReceiver rx, std::shared_ptr<ShutdownSignal> shutdown, unsigned threads) {
  Runtime runtime(threads, blocking_options(card_key));
  // Owned here, so that it goes on this thread after the runtime's threads
  // have ended and before the runtime itself.
  std::shared_ptr<Serving> serving;

  {
    const auto settings = system->config().snapshot();
    const auto names = actor_names(*settings);
    CardTable cards;
    for (const auto& [key, name] : names) cards.emplace(key, new_actor(name));
    follow_disabled(cards, names, config::rules::disabled_actors(*settings));

    auto state = std::make_shared<WebState>(card_key, bind, std::move(system), std::move(bus), std::move(cards));
    state->executor = runtime.executor();
    state->blocking = runtime.blocking();

    // Re-publishes every own actor's latest announcement every 2 s, the
    // first at once; a late beat delays the ones after it.
    repeat(state->executor, kHeartbeatPeriod, Pace::AfterEach,
           [state] { state->system->beats()->beat(state->bus, *state->system); });
    store::state_updater(state, std::move(rx));
    // Publishes the web card's status every 5 s, the first at once; late
    // reports are caught up.
    repeat(state->executor, kStatusPeriod, Pace::Fixed,
           [state] { emit_status(records::ActorStatus::Connected, *state); });

    auto router = build_router(state);
    serving = std::make_shared<Serving>(state->executor, state, std::move(router), std::move(shutdown),
                                        [&runtime] { runtime.stop(); });
    serving->begin();
  }

  runtime.run(card_key);
}

}  // namespace brivane::actors::web
