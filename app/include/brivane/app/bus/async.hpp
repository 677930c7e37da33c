#pragma once
// Asynchronous receiving from the bus for Boost.Asio tasks:
// `QueueReceiver::async_recv` and `BusReceiver::async_recv`.
//
//   BusPoll p = co_await receiver.async_recv(boost::asio::use_awaitable);
//
// A pending receive keeps its executor's context busy (as a pending socket
// read does). When that context shuts down first, the pending handler is
// destroyed without being called; a later put no longer touches it.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/system_executor.hpp>

#include "brivane/app/bus.hpp"
#include "brivane/app/bus/queue.hpp"

namespace brivane::bus {

namespace detail {

// Whether completions may still be posted to a context. A sender posts
// with the lock held shared and the context's owner shuts posting with it
// held alone, so every post is over before the context's services shut
// down: a post into a strand still under way on a sender's thread while the
// strand's service shuts down is a data race inside Asio.
//
// It also counts the handlers that pending receives still hold (with the
// work they count on the context). A receive whose last owner is a sender's
// thread drops its handler on that thread, where the context's shutdown
// cannot reach it: the shutdown waits for that to be over, so that nothing
// of the context is destroyed after the context.
struct PostState {
  std::shared_mutex mutex;
  bool shut = false;

  void hold() {
    std::lock_guard lock(held_mutex);
    ++held;
  }
  void let_go() {
    std::lock_guard lock(held_mutex);
    --held;
    released.notify_all();
  }
  // Destroys a receive's handler and work here, then lets go of them.
  template <class... Parts>
  void drop(Parts&... parts) {
    dropping.push_back(this);
    (parts.reset(), ...);
    dropping.pop_back();
    let_go();
  }
  // Returns once every handler is let go but those this thread is letting
  // go of itself (a handler whose destruction ends the context).
  void wait_let_go() {
    const auto own = static_cast<std::size_t>(std::count(dropping.begin(), dropping.end(), this));
    std::unique_lock lock(held_mutex);
    released.wait(lock, [&] { return held <= own; });
  }

  // The receives' states whose handlers this thread is destroying.
  static inline thread_local std::vector<const PostState*> dropping;

 private:
  std::mutex held_mutex;
  std::condition_variable released;
  std::size_t held = 0;
};

// Keeps the pending receives started on one execution context, so that
// they let go of their handlers when the context shuts down.
class WaitService final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit WaitService(boost::asio::execution_context& owner) : service(owner) {}

  const std::shared_ptr<PostState>& posts() const { return posts_; }

  // Ends posting to the context and drops every pending receive's handler,
  // here and now, or waits for the thread that drops it. At the context's
  // shutdown, or earlier by its owner, so that it comes before the other
  // services shut down. Once; later calls do nothing.
  void close() {
    {
      std::unique_lock lock(posts_->mutex);
      posts_->shut = true;
    }
    std::vector<std::weak_ptr<WaiterBase>> waiters;
    {
      std::lock_guard lock(mutex_);
      shut_ = true;
      waiters.swap(waiters_);
    }
    for (auto& w : waiters) {
      if (auto waiter = w.lock()) {
        waiter->abandon();
      }
    }
    posts_->wait_let_go();
  }

  // Registers a pending receive; false once the context is shutting down.
  bool add(const std::shared_ptr<WaiterBase>& waiter) {
    std::lock_guard lock(mutex_);
    if (shut_) {
      return false;
    }
    std::erase_if(waiters_, [](const std::weak_ptr<WaiterBase>& w) { return w.expired(); });
    waiters_.push_back(waiter);
    return true;
  }

 private:
  void shutdown() override { close(); }

  const std::shared_ptr<PostState> posts_ = std::make_shared<PostState>();
  std::mutex mutex_;
  bool shut_ = false;
  std::vector<std::weak_ptr<WaiterBase>> waiters_;  // completed ones expire
};

// A pending receive of one handler on its executor.
template <class T, class Handler, class WorkExecutor>
class AsyncWaiter final : public Waiter<T> {
 public:
  AsyncWaiter(Handler handler, WorkExecutor work, std::shared_ptr<PostState> posts)
      : handler_(std::move(handler)), work_(std::move(work)), posts_(std::move(posts)) {
    posts_->hold();
  }

  ~AsyncWaiter() override {
    if (handler_) posts_->drop(handler_, work_);
  }

  void complete(BroadcastRead<T> read) override {
    std::shared_lock posting(posts_->mutex);
    if (posts_->shut) {
      return;  // the context goes; its service drops the handler
    }
    {
      std::lock_guard lock(mutex_);
      if (!handler_) {
        return;
      }
      // Handed over under the lock, so that the context cannot shut down
      // between the check and the hand-over; it never runs the handler here.
      // Deferred, not posted: a put from one of the context's own threads
      // (a peer's message, the dashboard feed) leaves its readers' handlers
      // to that thread, to run once its handler returns, where a post would
      // wake another thread for each of them.
      boost::asio::defer(*work_,
                         [h = std::move(*handler_), r = std::move(read)]() mutable { std::move(h)(std::move(r)); });
      handler_.reset();
      work_.reset();
      this->pending_.store(false, std::memory_order_release);
    }
    posts_->let_go();
  }

  void abandon() override {
    std::optional<Handler> handler;
    std::optional<WorkExecutor> work;
    {
      std::lock_guard lock(mutex_);
      if (!handler_) {
        return;
      }
      handler.emplace(std::move(*handler_));
      handler_.reset();
      work.emplace(std::move(*work_));
      work_.reset();
      this->pending_.store(false, std::memory_order_release);
    }
    // Destroyed here, outside the lock: destroying a handler may end a
    // coroutine whose receiver then cancels this very receive.
    posts_->drop(handler, work);
  }

 private:
  std::mutex mutex_;
  std::optional<Handler> handler_;
  std::optional<WorkExecutor> work_;  // the handler's executor, counted as work
  const std::shared_ptr<PostState> posts_;
};

template <class Executor>
boost::asio::execution_context& context_of(const Executor& ex) {
  static_assert(boost::asio::execution::is_executor<Executor>::value,
                "a bus receive needs a standard executor (io_context, any_io_executor, strand, ...)");
  return boost::asio::query(ex, boost::asio::execution::context);
}

template <class T, class Handler>
void start_receive(BroadcastReceiver<T>& rx, Handler handler) {
  auto ex = boost::asio::get_associated_executor(handler);
  auto work = boost::asio::prefer(ex, boost::asio::execution::outstanding_work.tracked);
  auto& service = boost::asio::use_service<WaitService>(context_of(ex));
  auto waiter =
      std::make_shared<AsyncWaiter<T, Handler, decltype(work)>>(std::move(handler), std::move(work), service.posts());
  if (!service.add(waiter)) {
    waiter->abandon();
    return;
  }
  rx.arm(std::move(waiter));
}

}  // namespace detail

template <class T>
template <class Token>
auto BroadcastReceiver<T>::async_recv(Token&& token) {
  return boost::asio::async_initiate<Token, void(BroadcastRead<T>)>(
      [this](auto handler) { detail::start_receive(*this, std::move(handler)); }, token);
}

template <class Token>
auto BusReceiver::async_recv(Token&& token) {
  return boost::asio::async_initiate<Token, void(BusPoll)>(
      [this](auto handler) {
        auto ex = boost::asio::get_associated_executor(handler);
        if (is_shutdown()) {
          boost::asio::post(ex, [h = std::move(handler)]() mutable { std::move(h)(BusPoll::closed()); });
          return;
        }
        queue_.async_recv(boost::asio::bind_executor(
            ex, [h = std::move(handler), stop = stop_, reader = reader_](QueueRead read) mutable {
              std::move(h)(detail::to_poll(std::move(read), *stop, *reader));
            }));
      },
      token);
}

}  // namespace brivane::bus
