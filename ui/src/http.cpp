#include <utility>  // before Asio: Boost 1.74's awaitable.hpp needs std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "brivane/ui/http.hpp"

namespace brivane::ui::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Bodies larger than this are refused: a whole clip fits with room to spare.
constexpr std::uint64_t kBodyLimit = std::uint64_t{1} << 30;

}  // namespace

struct BeastHttpClient::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread;
  // The streams of running requests, closed when the client goes away.
  std::mutex mutex;
  std::set<beast::tcp_stream*> running;
  bool stopping = false;

  asio::awaitable<void> run(HttpRequest req, HttpCallback done);
};

asio::awaitable<void> BeastHttpClient::Impl::run(HttpRequest req, HttpCallback done) {
  HttpOutcome outcome = std::unexpected(std::string("request not sent"));
  auto parts = split_http_url(req.url);
  if (!parts) {
    done(std::unexpected("unsupported URL: " + req.url));
    co_return;
  }
  http::verb verb = http::string_to_verb(req.method);
  if (verb == http::verb::unknown) {
    done(std::unexpected("unsupported method: " + req.method));
    co_return;
  }
  beast::tcp_stream stream(io);
  {
    std::lock_guard lock(mutex);
    if (stopping) {
      done(std::unexpected(std::string("the HTTP client is shutting down")));
      co_return;
    }
    running.insert(&stream);
  }
  // The client going away cancels what a request waits on; a request that
  // was between two steps then (one step done, the next not started) ends
  // here, before it starts the next, which nothing would cancel.
  auto check_stopping = [this] {
    std::lock_guard lock(mutex);
    if (stopping) throw std::runtime_error("the HTTP client is shutting down");
  };
  try {
    tcp::resolver resolver(io);
    stream.expires_after(req.timeout);
    auto endpoints = co_await resolver.async_resolve(parts->host, parts->port, asio::use_awaitable);
    check_stopping();
    co_await stream.async_connect(endpoints, asio::use_awaitable);
    check_stopping();

    http::request<http::string_body> out(verb, parts->target, 11);
    out.set(http::field::host, parts->host + ":" + parts->port);
    out.set(http::field::connection, "close");
    for (const auto& [k, v] : req.headers) out.set(k, v);
    if (!req.body.empty() || verb == http::verb::post) {
      out.body() = std::move(req.body);
      out.prepare_payload();
    }
    co_await http::async_write(stream, out, asio::use_awaitable);
    check_stopping();

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    auto& res = parser.get();
    HttpResponse r;
    r.status = res.result_int();
    r.status_text = std::string(res.reason());
    for (const auto& f : res) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = std::move(res.body());
    outcome = std::move(r);
  } catch (const boost::system::system_error& e) {
    if (e.code() == beast::error::timeout) {
      outcome = std::unexpected(std::string("the request timed out"));
    } else {
      outcome = std::unexpected(e.code().message());
    }
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string(e.what()));
  }
  {
    std::lock_guard lock(mutex);
    running.erase(&stream);
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  done(std::move(outcome));
}

BeastHttpClient::BeastHttpClient() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "ui-http");
    for (;;) {
      try {
        impl->io.run();
        return;
      } catch (const std::exception&) {
        // A callback threw; keep serving the other requests.
      } catch (...) {
      }
    }
  });
}

BeastHttpClient::~BeastHttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  // Cancel the running requests on the client's own thread, then let the
  // loop end once every request has finished.
  asio::post(impl_->io, [impl = impl_.get()] {
    std::lock_guard lock(impl->mutex);
    for (auto* s : impl->running) s->cancel();
  });
  impl_->work.reset();
  impl_->thread.join();
}

void BeastHttpClient::fetch(HttpRequest request, HttpCallback done) {
  asio::co_spawn(impl_->io, impl_->run(std::move(request), std::move(done)), asio::detached);
}

}  // namespace brivane::ui::net
