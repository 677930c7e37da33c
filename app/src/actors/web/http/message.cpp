/*
 * Builds simple responses, splits request targets, and carries one request to its answer. Copies
 * of an Exchange share one Reply, whose atomic flag lets just the first respond() reach the sink;
 * if the last copy goes away unanswered, the Reply's destructor sends a 500. The same Reply keeps,
 * under a mutex, the callbacks for a client that hangs up, and the connection's watch is started
 * once for all of them.
 */
#include "brivane/app/actors/web/http/message.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace brivane::actors::web::http {

Response plain_text(Status status, std::string_view text) {
  Response res{status, 11};
  res.set(beast_http::field::content_type, to_beast(kPlainText));
  res.body().assign(text.data(), text.size());
  res.prepare_payload();
  return res;
}

Response json_text(Status status, std::string json) {
  Response res{status, 11};
  res.set(beast_http::field::content_type, "application/json");
  res.body() = std::move(json);
  res.prepare_payload();
  return res;
}

Response empty(Status status) {
  Response res{status, 11};
  res.prepare_payload();
  return res;
}

void add_vary(Response& res, std::string_view name) {
  const auto it = res.find(beast_http::field::vary);
  if (it == res.end() || it->value().empty()) {
    res.set(beast_http::field::vary, to_beast(name));
    return;
  }
  // Copied, because set() below replaces the field that the value points into.
  std::string listed(to_std(it->value()));
  for (const auto& token : beast_http::token_list(to_beast(listed))) {
    if (boost::beast::iequals(token, to_beast(name))) return;
  }
  listed += ", ";
  listed += name;
  res.set(beast_http::field::vary, listed);
}

namespace {

class FunctionSource final : public BodySource {
 public:
  explicit FunctionSource(std::function<std::optional<std::string>()> next) : next_(std::move(next)) {}
  void next(Done done) override {
    Piece piece;
    try {
      piece = next_();
    } catch (const std::exception& e) {
      piece = std::unexpected(std::string(e.what()));
    } catch (...) {
      piece = std::unexpected(std::string("the body could not be made"));
    }
    // Called outside the try block, so that an exception thrown by `done` is not taken for a
    // failure to make the piece, which would call `done` twice.
    done(std::move(piece));
  }

 private:
  std::function<std::optional<std::string>()> next_;
};

}  // namespace

std::shared_ptr<BodySource> source_of(std::function<std::optional<std::string>()> next) {
  return std::make_shared<FunctionSource>(std::move(next));
}

// The parts are views into `target`, so its text must outlive the result.
Target split_target(std::string_view target) {
  // Absolute form: skip the scheme and the authority, which is kept.
  std::optional<std::string_view> authority;
  if (auto scheme = target.find("://"); scheme != std::string_view::npos && !target.starts_with('/')) {
    const auto rest = target.find_first_of("/?#", scheme + 3);
    authority = target.substr(scheme + 3, rest == std::string_view::npos ? std::string_view::npos : rest - scheme - 3);
    target = rest == std::string_view::npos || target[rest] == '#' ? std::string_view{"/"} : target.substr(rest);
    if (target.starts_with('?')) {
      return {"/", target.substr(1), authority};
    }
  }
  const auto q = target.find('?');
  if (q == std::string_view::npos) {
    return {target, {}, authority};
  }
  return {target.substr(0, q), target.substr(q + 1), authority};
}

struct Exchange::Reply {
  explicit Reply(Sink s) : sink(std::move(s)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    if (!done.exchange(true) && sink) {
      sink(empty(Status::internal_server_error));
    }
  }
  std::atomic<bool> done{false};
  Sink sink;
  std::string client;

  // The hang-up watch.
  std::mutex mutex;
  std::weak_ptr<HangUpWatch> watch;
  bool watching = false;
  bool hung_up = false;
  std::vector<std::function<void()>> on_hang_up;
};

Exchange::Exchange(std::shared_ptr<const Request> request, PathParams params, Executor executor, Sink sink)
    : request_(std::move(request)),
      params_(std::move(params)),
      executor_(std::move(executor)),
      reply_(std::make_shared<Reply>(std::move(sink))) {}

std::optional<std::string_view> Exchange::param(std::string_view name) const {
  for (const auto& p : params_) {
    if (p.name == name) {
      return std::string_view{p.value};
    }
  }
  return std::nullopt;
}

void Exchange::respond(Response response) const {
  if (!reply_->done.exchange(true) && reply_->sink) {
    // Let go of the connection at once, though copies of the exchange live on.
    auto sink = std::move(reply_->sink);
    reply_->sink = nullptr;
    sink(std::move(response));
  }
}

bool Exchange::responded() const { return reply_->done.load(); }

void Exchange::on_hang_up(std::function<void()> fn) const {
  std::weak_ptr<HangUpWatch> watch;
  bool gone = true;
  {
    std::lock_guard lock(reply_->mutex);
    if (!reply_->hung_up) {
      gone = false;
      reply_->on_hang_up.push_back(std::move(fn));
      if (reply_->watching || reply_->watch.expired()) return;  // watched already, or by nothing
      // Set under the lock, so two threads that add callbacks cannot both start a watch.
      reply_->watching = true;
      watch = reply_->watch;
    }
  }
  // The lock is released by now, so `fn` may use the exchange, even add another callback, without
  // a deadlock.
  if (gone) return fn();  // the client hung up already: run it now
  // The connection is looked up on its own strand only, so that a caller on
  // another thread never holds it.
  auto start = [watch = std::move(watch), weak = std::weak_ptr<Reply>(reply_)] {
    if (auto connection = watch.lock()) connection->watch_hang_up([weak] { hung_up(weak); });
  };
  if (!executor_) return start();
  post(executor_, std::move(start));
}

void Exchange::hung_up(const std::weak_ptr<Reply>& weak) {
  auto reply = weak.lock();
  // A hang-up after the answer is ignored, and the callbacks do not run.
  if (!reply || reply->done.load()) return;
  std::vector<std::function<void()>> fns;
  {
    std::lock_guard lock(reply->mutex);
    if (reply->hung_up) return;
    reply->hung_up = true;
    // Taken out under the lock and run after it: each runs once, and one may call on_hang_up()
    // again, which then runs its function directly.
    fns.swap(reply->on_hang_up);
  }
  for (auto& f : fns) f();
}

void Exchange::set_hang_up_watch(std::weak_ptr<HangUpWatch> watch) const {
  std::lock_guard lock(reply_->mutex);
  reply_->watch = std::move(watch);
}

const std::string& Exchange::client() const { return reply_->client; }

// Stored in the shared reply, so the name shows in each copy of the exchange. No lock is taken, so
// this must not overlap a client() call on another thread.
void Exchange::set_client(std::string client) const { reply_->client = std::move(client); }

}  // namespace brivane::actors::web::http
