// The bus receives and the wait for an answer on the bus over Boost.Asio:
// the only unit that instantiates the bus's asynchronous receives for the
// web server.
#include "brivane/app/actors/web/asio_executor.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/bus/async.hpp"

namespace brivane::actors::web {

namespace asio = boost::asio;

namespace {

// One wait for a matching message with a time limit. Timer and receive handlers all run on the
// strand, so the members need no lock. Each pending handler holds a shared pointer to the object
// and so keeps it alive. A non-null done_ means the wait is still on.
class BusWait : public std::enable_shared_from_this<BusWait> {
 public:
  BusWait(const asio::any_io_executor& executor, bus::QueueReceiver rx, std::function<bool(const bus::BusMsg&)> match,
          std::function<void(WaitEnd)> done)
      : strand_(asio::make_strand(executor)),
        timer_(strand_),
        rx_(std::move(rx)),
        match_(std::move(match)),
        done_(std::move(done)) {}

  void start(std::chrono::nanoseconds limit) {
    // The caller may be on any thread, so even the first use of the timer and the receiver is
    // moved onto the strand.
    asio::dispatch(strand_, [self = shared_from_this(), limit] {
      self->timer_.expires_after(limit);
      self->timer_.async_wait([self](const boost::system::error_code& ec) {
        // A cancelled timer arrives with an error and is ignored. An expiry already queued when
        // the wait ended has none, and is stopped by the check in finish.
        if (!ec) self->finish(WaitEnd::TimedOut);
      });
      self->read();
    });
  }

 private:
  void read() {
    if (!done_) return;
    rx_.async_recv(asio::bind_executor(strand_, [self = shared_from_this()](bus::QueueRead r) {
      // The timer may have ended the wait while this read was on its way.
      if (!self->done_) return;
      switch (r.status) {
        case bus::QueueRead::Status::Closed:
          self->finish(WaitEnd::Closed);
          return;
        case bus::QueueRead::Status::Empty:  // cancelled
          return;
        case bus::QueueRead::Status::Msg:
          if (self->match_(*r.msg)) {
            self->finish(WaitEnd::Answered);
            return;
          }
          // Another message does not restart the timer: the limit covers the whole wait.
          self->read();
          return;
      }
    }));
  }

  void finish(WaitEnd end) {
    if (!done_) return;
    // done_ is emptied before the call, so the callback runs at most once even if it leads back
    // here. The explicit null is needed because a moved-from std::function has no specified state.
    auto done = std::move(done_);
    done_ = nullptr;
    timer_.cancel();
    rx_.cancel();
    done(end);
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  bus::QueueReceiver rx_;
  std::function<bool(const bus::BusMsg&)> match_;
  std::function<void(WaitEnd)> done_;
};

}  // namespace

void await_bus_message(const Executor& executor, bus::QueueReceiver rx, std::function<bool(const bus::BusMsg&)> match,
                       std::chrono::nanoseconds limit, std::function<void(WaitEnd)> done) {
  auto wait = std::make_shared<BusWait>(asio_executor(executor), std::move(rx), std::move(match), std::move(done));
  wait->start(limit);
}

void receive(const Executor& executor, bus::QueueReceiver& rx, std::move_only_function<void(bus::QueueRead)> done) {
  // Binding the executor makes the completion run there.
  rx.async_recv(asio::bind_executor(asio_executor(executor), std::move(done)));
}

void receive(const Executor& executor, UiReceiver& rx, std::move_only_function<void(UiRead)> done) {
  rx.async_recv(asio::bind_executor(asio_executor(executor), std::move(done)));
}

}  // namespace brivane::actors::web
