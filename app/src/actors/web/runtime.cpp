// The Boost.Asio side of the web server's runtime and of the executor
// handles: posting, strands, the alarm, repeated tasks, the io_context with
// its threads, and the blocking pool beside it.
#include "brivane/app/actors/web/runtime.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "brivane/app/bus/async.hpp"
#include "skelder/thread.hpp"

namespace brivane::actors::web {

namespace asio = boost::asio;

void post(const Executor& executor, std::move_only_function<void()> work) {
  if (executor && executor.impl().gate) {
    const auto& gate = *executor.impl().gate;
    std::lock_guard lock(const_cast<PostGate&>(gate).mutex);
    if (gate.open) asio::post(asio_executor(executor), std::move(work));
    return;
  }
  asio::post(asio_executor(executor), std::move(work));
}

void dispatch(const Executor& executor, std::move_only_function<void()> work) {
  asio::dispatch(asio_executor(executor), std::move(work));
}

// A strand keeps the gate of the executor it was made on: posts through it
// from outside stop with the runtime too.
Executor make_strand(const Executor& executor) {
  return wrap(asio::make_strand(asio_executor(executor)), executor ? executor.impl().gate : nullptr);
}

namespace {

class AsioAlarm final : public Alarm, public std::enable_shared_from_this<AsioAlarm> {
 public:
  AsioAlarm(const asio::any_io_executor& executor, std::function<void()> ring)
      : strand_(asio::make_strand(executor)), timer_(strand_), ring_(std::move(ring)) {}

  void arm(std::chrono::nanoseconds delay) {
    asio::dispatch(strand_, [self = shared_from_this(), delay] {
      self->timer_.expires_after(delay);
      self->timer_.async_wait([self](const boost::system::error_code& ec) {
        auto ring = std::exchange(self->ring_, nullptr);
        if (!ec && ring) ring();
      });
    });
  }

  void cancel() override {
    asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
  }

 private:
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  std::function<void()> ring_;  // touched on the strand only
};

class Repeat : public std::enable_shared_from_this<Repeat> {
 public:
  Repeat(const asio::any_io_executor& executor, std::chrono::nanoseconds period, Pace pace, std::function<void()> task)
      : timer_(executor, asio::steady_timer::clock_type::now()), period_(period), pace_(pace), task_(std::move(task)) {}

  void run() {
    task_();
    if (pace_ == Pace::AfterEach) {
      timer_.expires_after(period_);
    } else {
      timer_.expires_at(timer_.expiry() + period_);
    }
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->run();
    });
  }

 private:
  asio::steady_timer timer_;
  std::chrono::nanoseconds period_;
  Pace pace_;
  std::function<void()> task_;
};

}  // namespace

std::shared_ptr<Alarm> Alarm::start(const Executor& executor, std::chrono::nanoseconds delay,
                                    std::function<void()> ring) {
  auto alarm = std::make_shared<AsioAlarm>(asio_executor(executor), std::move(ring));
  alarm->arm(delay);
  return alarm;
}

void repeat(const Executor& executor, std::chrono::nanoseconds period, Pace pace, std::function<void()> task) {
  auto repeat = std::make_shared<Repeat>(asio_executor(executor), period, pace, std::move(task));
  asio::post(asio_executor(executor), [repeat] { repeat->run(); });
}

// --- The runtime ----------------------------------------------------------------

struct Runtime::Impl {
  Impl(unsigned threads, BlockingPool::Options blocking)
      : threads(std::max(1U, threads)),
        pool(std::make_shared<BlockingPool>(std::move(blocking))),
        io(static_cast<int>(this->threads)),
        work(asio::make_work_guard(io)) {}
  ~Impl() {
    // Nothing posted from outside gets in once the context goes: neither
    // through the handles nor as a bus message's completion.
    {
      std::lock_guard lock(gate->mutex);
      gate->open = false;
    }
    asio::use_service<bus::detail::WaitService>(io).close();
  }

  unsigned threads;
  std::shared_ptr<PostGate> gate = std::make_shared<PostGate>();
  // The pool outlives the context, whose pending handlers may hold it; it
  // hands what its finished work held back to the context.
  std::shared_ptr<BlockingPool> pool;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
};

Runtime::Runtime(unsigned threads, BlockingPool::Options blocking)
    : impl_(std::make_unique<Impl>(threads, std::move(blocking))) {
  impl_->pool->release_on(executor());
}

Runtime::~Runtime() = default;

Executor Runtime::executor() const { return wrap(impl_->io.get_executor(), impl_->gate); }

const std::shared_ptr<BlockingPool>& Runtime::blocking() const { return impl_->pool; }

void Runtime::run(const std::string& thread_name) {
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < impl_->threads; ++i) {
    workers.emplace_back([this, &thread_name] {
      skelder::thread::set_current_name(thread_name);
      impl_->io.run();
    });
  }
  impl_->io.run();
  for (auto& w : workers) w.join();
  // Work still queued is dropped while the context's handlers (which the
  // work may post to) still exist.
  impl_->pool->stop();
}

void Runtime::stop() {
  impl_->work.reset();
  impl_->io.stop();
}

}  // namespace brivane::actors::web
