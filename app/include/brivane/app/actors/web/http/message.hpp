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
#include <expected>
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

// A body made while it is sent: the server asks for one piece at a time and
// asks for the next only once the previous one is on its way, so a long
// answer (a clip file, the shot export) is never held whole in memory.
class BodySource {
 public:
  // The next bytes; none at the end; an error text when the body cannot be
  // finished (the connection then closes without the rest).
  using Piece = std::expected<std::optional<std::string>, std::string>;
  using Done = std::move_only_function<void(Piece)>;

  virtual ~BodySource() = default;
  // Makes the next piece and hands it to `done` exactly once, now or later,
  // from any thread. Never asked again before `done` ran.
  virtual void next(Done done) = 0;
};

// The body of an answer, one of three kinds: text of its own; a view of
// bytes that live as long as the program (the files built into it), sent as
// it is, never copied; or a source read piece by piece while it is sent
// (with the answer's Content-Length when the route set one, otherwise
// chunked). Whatever is put in replaces what was there.
class BodyBytes {
 public:
  BodyBytes() = default;
  BodyBytes(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}

  BodyBytes& operator=(std::string text) {
    set_text(std::move(text));
    return *this;
  }
  BodyBytes& assign(const char* data, std::size_t size) {
    set_text(std::string(data, size));
    return *this;
  }
  BodyBytes& assign(std::size_t count, char c) {
    set_text(std::string(count, c));
    return *this;
  }
  template <class It>
  BodyBytes& assign(It first, It last) {
    set_text(std::string(first, last));
    return *this;
  }
  void clear() noexcept {
    kind_ = Kind::Text;
    text_.clear();
    fixed_ = {};
    source_.reset();
  }

  // Points the body at bytes that outlive every answer.
  void set_static(std::string_view bytes) {
    clear();
    kind_ = Kind::Static;
    fixed_ = bytes;
  }
  // Makes the body the source's pieces.
  void set_source(std::shared_ptr<BodySource> source) {
    clear();
    kind_ = Kind::Source;
    source_ = std::move(source);
  }

  bool is_static() const { return kind_ == Kind::Static; }
  bool is_source() const { return kind_ == Kind::Source; }
  // The bytes of a text or static body; empty for a source.
  std::string_view text() const { return kind_ == Kind::Static ? fixed_ : std::string_view(text_); }
  std::string_view bytes() const { return text(); }
  bool empty() const { return kind_ != Kind::Source && text().empty(); }
  // The bytes of a text or static body, as a range.
  const char* begin() const { return text().data(); }
  const char* end() const { return text().data() + text().size(); }
  const std::shared_ptr<BodySource>& source() const { return source_; }
  // A text or static body's bytes compared with text; a source's never equal.
  friend bool operator==(const BodyBytes& body, std::string_view text) {
    return !body.is_source() && body.text() == text;
  }

 private:
  enum class Kind : std::uint8_t { Text, Static, Source };
  void set_text(std::string text) {
    clear();
    text_ = std::move(text);
  }
  Kind kind_ = Kind::Text;
  std::string text_;
  std::string_view fixed_;
  std::shared_ptr<BodySource> source_;
};

// Beast's body of the server's answers (written only: the server reads
// requests into strings). Beast writes text and static bodies itself; a
// source body is written by the server piece by piece after the header, so
// here it has no bytes.
struct Body {
  using value_type = BodyBytes;

  static std::uint64_t size(const value_type& body) { return body.text().size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const beast_http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(boost::beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      const auto bytes = body_.text();
      return {{const_buffers_type(bytes.data(), bytes.size()), false}};
    }

   private:
    const value_type& body_;
  };
};

// A source from a function that gives the next piece at once: text, or
// none at the end. For bodies made from memory, such as rows of a copy.
std::shared_ptr<BodySource> source_of(std::function<std::optional<std::string>()> next);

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

// Adds a request field's name to the response's Vary, keeping the names
// already there (a name already listed, in any letter case, is not added
// again).
void add_vary(Response& res, std::string_view name);

// The path (without the query) and the query (without the '?') of a request
// target; an absolute-form target ("http://host/path") gives its path, and
// its authority ("host", "host:port"; empty when it names none), which
// names the host the request is for in place of its Host header.
struct Target {
  std::string_view path;
  std::string_view query;
  std::optional<std::string_view> authority;  // absolute form only
};
Target split_target(std::string_view target);

// Watches a connection for its client hanging up: the connection that made
// an exchange, asked at the exchange's first on_hang_up.
class HangUpWatch {
 public:
  virtual ~HangUpWatch() = default;
  // Watches until the client is gone, then calls `gone` (which does nothing
  // once the exchange was answered or is gone).
  virtual void watch_hang_up(std::function<void()> gone) = 0;
};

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

  // Runs `fn` once, on the connection's strand, when the client closes its
  // end before the answer, so that a long wait can answer at once and let
  // go of what it holds. The connection watches from the first call on.
  void on_hang_up(std::function<void()> fn) const;

  // For the connection that made the exchange: what watches it for the
  // client hanging up.
  void set_hang_up_watch(std::weak_ptr<HangUpWatch> watch) const;

  // The address the request came from ("127.0.0.1", "::1"), by which the
  // server gives each client its share of what it holds; empty when not
  // known. Set by the connection before the route sees the exchange.
  const std::string& client() const;
  void set_client(std::string client) const;

 private:
  struct Reply;
  // The client of the exchange hung up: runs what waits for that, once.
  static void hung_up(const std::weak_ptr<Reply>& reply);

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
