#pragma once
// The Boost.Asio side of `Executor`, for the units that run the server's
// sockets and timers themselves.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "brivane/app/actors/web/executor.hpp"

namespace brivane::actors::web {

struct Executor::Impl {
  boost::asio::any_io_executor executor;
};

// A handle on the executor.
inline Executor wrap(boost::asio::any_io_executor executor) {
  return Executor(std::make_shared<const Executor::Impl>(Executor::Impl{std::move(executor)}));
}

// The executor behind the handle; an empty one (which Asio refuses with
// bad_executor) for a handle without one.
inline const boost::asio::any_io_executor& asio_executor(const Executor& executor) {
  static const boost::asio::any_io_executor none;
  return executor ? executor.impl().executor : none;
}

}  // namespace brivane::actors::web
