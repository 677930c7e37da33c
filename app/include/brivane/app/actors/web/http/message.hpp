#pragma once
// Requests, responses and the exchange a route answers through.
//
// A route's handler gets an `Exchange`: the parsed request, its decoded path
// parameters and the connection's executor. It answers by calling
// `respond(Response)` once, now or later and from any thread; a handler that
// waits (on the bus, on a timer, on a blocking task) keeps a copy of the
// exchange and answers when it is done, without holding up the server. An
// exchange whose last copy goes away unanswered answers 500.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional/optional.hpp>

#include "brivane/app/actors/web/executor.hpp"

namespace brivane::actors::web::http {

namespace beast_http = boost::beast::http;

// The body of an answer: text of its own (a std::string, used as one), or a
// view of bytes that live as long as the program (the files built into it),
// which is sent as it is, never copied. Giving it text (assigning) or
// clearing it drops the view.
class BodyBytes : public std::string {
 public:
  BodyBytes() = default;
  BodyBytes(std::string text) : std::string(std::move(text)) {}
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, BodyBytes>)
  BodyBytes& operator=(T&& text) {
    std::string::operator=(std::forward<T>(text));
    drop_static();
    return *this;
  }
  template <class... A>
  BodyBytes& assign(A&&... args) {
    std::string::assign(std::forward<A>(args)...);
    drop_static();
    return *this;
  }
  void clear() noexcept {
    std::string::clear();
    drop_static();
  }

  // Points the body at bytes that outlive every answer; the text of its own
  // is dropped.
  void set_static(std::string_view bytes) {
    std::string::clear();
    fixed_ = bytes;
    has_fixed_ = true;
  }
  bool is_static() const { return has_fixed_; }
  // What is sent: the static bytes, else the text.
  std::string_view bytes() const { return has_fixed_ ? fixed_ : std::string_view(*this); }

 private:
  void drop_static() noexcept {
    fixed_ = {};
    has_fixed_ = false;
  }
  std::string_view fixed_;
  bool has_fixed_ = false;
};

// Beast's body of the server's answers (written only: the server reads
// requests into strings).
struct Body {
  using value_type = BodyBytes;

  static std::uint64_t size(const value_type& body) { return body.bytes().size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const beast_http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(boost::beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      const auto bytes = body_.bytes();
      return {{const_buffers_type(bytes.data(), bytes.size()), false}};
    }

   private:
    const value_type& body_;
  };
};

using Request = beast_http::request<beast_http::string_body>;
using Response = beast_http::response<Body>;
using Status = beast_http::status;
using Verb = beast_http::verb;

// Path parameters of a matched route, in pattern order, percent-decoded.
struct PathParam {
  std::string name;
  std::string value;
};
using PathParams = std::vector<PathParam>;

// Beast's string views are Boost's; these convert to and from std's.
inline std::string_view to_std(boost::beast::string_view s) { return {s.data(), s.size()}; }
inline boost::beast::string_view to_beast(std::string_view s) { return {s.data(), s.size()}; }

// The content type of every plain-text answer of the server itself.
inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// A response with the status, Content-Type "text/plain; charset=utf-8" and
// the text as its body.
Response plain_text(Status status, std::string_view text);
// A response with the status, Content-Type "application/json" and the
// already written JSON as its body.
Response json_text(Status status, std::string json);
// A response with the status and nothing else.
Response empty(Status status);

// The path (without the query) and the query (without the '?') of a request
// target; an absolute-form target ("http://host/path") gives its path.
struct Target {
  std::string_view path;
  std::string_view query;
};
Target split_target(std::string_view target);

class Exchange {
 public:
  // Delivers the answer to the connection; called at most once.
  using Sink = std::function<void(Response)>;

  Exchange(std::shared_ptr<const Request> request, PathParams params, Executor executor, Sink sink);

  const Request& request() const { return *request_; }
  const PathParams& params() const { return params_; }
  // The decoded value of a path parameter, when the pattern has one so named.
  std::optional<std::string_view> param(std::string_view name) const;
  std::string_view path() const { return split_target(to_std(request_->target())).path; }
  std::string_view query() const { return split_target(to_std(request_->target())).query; }
  // The connection's executor (a strand): run follow-up work here.
  const Executor& executor() const { return executor_; }

  // Answers the request; only the first answer counts.
  void respond(Response response) const;
  bool responded() const;

 private:
  struct Reply;
  std::shared_ptr<const Request> request_;
  PathParams params_;
  Executor executor_;
  std::shared_ptr<Reply> reply_;
};

using Handler = std::function<void(Exchange)>;

// The connection of an upgrade request; only passed on here (the server's
// own units define it).
struct UpgradedSocket;

// A WebSocket upgrade request handed over with its connection. The stream has
// no time limit set; the connection is no longer the HTTP server's.
struct Upgrade {
  Request request;
  PathParams params;
  std::shared_ptr<UpgradedSocket> socket;
};

using UpgradeHandler = std::function<void(Upgrade)>;

}  // namespace brivane::actors::web::http
