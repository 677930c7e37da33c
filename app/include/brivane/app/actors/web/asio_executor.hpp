#pragma once
// The Boost.Asio side of `Executor`, for the units that run the server's
// sockets and timers themselves.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>

#include "brivane/app/actors/web/executor.hpp"

namespace brivane::actors::web {

// Lets `post` from threads outside the runtime (camera threads, the pool)
// stop before the runtime's io_context is destroyed: once closed, work
// posted through a handle that carries the gate is dropped.
struct PostGate {
  std::mutex mutex;
  bool open = true;
};

struct Executor::Impl {
  boost::asio::any_io_executor executor;
  std::shared_ptr<PostGate> gate;  // the runtime's, on its own executor's handle
};

// A handle on the executor.
inline Executor wrap(boost::asio::any_io_executor executor, std::shared_ptr<PostGate> gate = nullptr) {
  return Executor(std::make_shared<const Executor::Impl>(Executor::Impl{std::move(executor), std::move(gate)}));
}

// The executor behind the handle; an empty one (which Asio refuses with
// bad_executor) for a handle without one.
inline const boost::asio::any_io_executor& asio_executor(const Executor& executor) {
  static const boost::asio::any_io_executor none;
  return executor ? executor.impl().executor : none;
}

}  // namespace brivane::actors::web
