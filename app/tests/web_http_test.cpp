// The web server's HTTP layer on a loopback listener: routing, readers,
// layers, keep-alive, asynchronous answers, shutdown and upgrades.

#include <utility>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "brivane/app/actors/web/http/extract.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/http/websocket.hpp"
#include "brivane/app/actors/web/http/websocket_stream.hpp"
#include "skelder/codec.hpp"

namespace {

// Runs a real HTTP server on a loopback port and checks it from outside with blocking clients, raw
// sockets and, where installed, curl. A fixture fills a router with small routes, wraps it in
// layers for counting, origin and host checks, and serves it on three threads while the test
// thread plays the client. A request passes the layers, then its route's handler, which answers
// through an exchange, parks it for the test, or hands the connection over to a websocket loop.
// The request counter and the parked exchange are the state both sides touch, so they are atomic
// or locked. Two plain tests at the end need no running server: one for a bind failure, one for
// query decoding.
struct Sample {
  std::string name;
  // Unsigned, so the body {"name":"a","count":-1} is well-formed JSON that still fails to fit this
  // type; the refusal test relies on that to get 422 rather than 400.
  std::uint32_t count = 0;
};

}  // namespace

// A specialization has to be declared in a namespace that encloses its template, so the unnamed
// namespace is closed before this and reopened after it. Sample must already be complete here,
// because the field list takes pointers to its members.
template <>
struct skelder::json::RecordInfo<Sample> {
  static constexpr std::string_view name = "Sample";
  // The strings are the JSON keys, and they also turn up in refusals: leaving out the second one
  // gives "missing field `count`". Renaming a key here changes bodies and messages that the tests
  // compare word for word.
  static constexpr auto fields = field_list(field<Req, Always>("name", &Sample::name),
                                            field<Req, Always>("count", &Sample::count));
};

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using namespace brivane::actors::web::http;

using ClientResponse = bhttp::response<bhttp::string_body>;

// The parked answer of the slow route, for the test to give later.
struct Parked {
  // Guards the exchange, which a server thread stores and the test thread later answers or clears.
  std::mutex mutex;
  std::optional<Exchange> exchange;
  // Set when the exchange has been stored. A promise can be set only once, so a test may send just
  // one request to the slow route; a second set_value would throw in the handler.
  std::promise<void> arrived;
};

// Each test gets a fresh object, and with it a new server, port, counter and parked slot, so
// counts start at zero and tests do not affect each other. Handlers capture this, which holds
// because TearDown joins the server threads before the fixture is destroyed.
class WebHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<Router>();
    // The id is dereferenced without a check because the pattern that leads here contains it. The
    // answer repeats the decoded value, which lets the tests see the decoding from outside:
    // "/items/7" gives "item 7".
    ASSERT_TRUE(router->route(Verb::get, "/items/{id}", [](Exchange ex) {
      std::string text;
      text += "item ";
      text += *ex.param("id");
      ex.respond(plain_text(Status::ok, text));
    }));
    // Shares its pattern with the GET route above; a second method on the same path is accepted,
    // and both then appear in the Allow header of a 405.
    ASSERT_TRUE(router->route(Verb::delete_, "/items/{id}", [](Exchange ex) { ex.respond(empty(Status::ok)); }));
    // Registered after "/items/{id}" on purpose, so that a first-match router would answer "item
    // new" here and fail the routing test.
    ASSERT_TRUE(router->route(Verb::get, "/items/new", [](Exchange ex) { ex.respond(plain_text(Status::ok, "new")); }));
    ASSERT_TRUE(router->route(Verb::get, "/query", [](Exchange ex) {
      std::string units;
      std::optional<std::uint64_t> after;
      std::optional<bool> raw;
      // The reader collects the fields and finish() reports a failure as a ready answer, so the
      // values are used only after it succeeds. An absent optional leaves its variable empty,
      // shown as "-": "units=metric" answers "metric -". The raw flag is read only so that a bad
      // value can be refused; it does not show in the text.
      QueryReader q(ex.query());
      q.required("units", units).optional("after", after).optional("raw", raw);
      if (auto r = q.finish(); !r) return ex.respond(std::move(r.error()));
      std::string text;
      text += units;
      text += " ";
      text += after ? std::to_string(*after) : "-";
      ex.respond(plain_text(Status::ok, text));
    }));
    ASSERT_TRUE(router->route(Verb::post, "/sample", [](Exchange ex) {
      // A failed read carries the complete refusal, with status and text, so the handler only
      // passes it on.
      auto s = read_json<Sample>(ex.request());
      if (!s) return ex.respond(std::move(s.error()));
      ex.respond(plain_text(Status::ok, s->name + " " + std::to_string(s->count)));
    }));
    ASSERT_TRUE(router->route(Verb::post, "/write", [](Exchange ex) { ex.respond(plain_text(Status::ok, "written")); }));
    // Stores the exchange instead of answering and returns, which frees the server thread while
    // the client keeps waiting. The promise is set after the move, under the lock, so a test woken
    // by it finds the exchange in place.
    ASSERT_TRUE(router->route(Verb::get, "/slow", [this](Exchange ex) {
      std::lock_guard lock(parked_.mutex);
      parked_.exchange = std::move(ex);
      parked_.arrived.set_value();
    }));
    // The exchange is taken by value and destroyed unanswered when the handler returns, which is
    // the case the server has to turn into a 500.
    ASSERT_TRUE(router->route(Verb::get, "/dropped", [](Exchange) {}));
    ASSERT_TRUE(router->upgrade("/ws/{name}", [](Upgrade up) {
      // Copied out before the upgrade is moved on the next line, since the parameters go with it.
      std::string name(up.params.at(0).value);
      accept_websocket(std::move(up), SocketLimits{}, [name](std::shared_ptr<WebSocket> ws) {
        // A null socket starts no loop; otherwise echo keeps the socket alive through its own
        // callbacks.
        if (ws) echo(ws, name);
      });
    }));
    ASSERT_TRUE(router->upgrade("/held", [](Upgrade up) {
      SocketLimits limits;
      // Must stay shorter than the one-second pause in held_echo. With a larger value the message
      // would still be within its time after the pause, and the test would pass even if the clock
      // ran while nobody reads.
      limits.message_time = std::chrono::milliseconds(300);
      accept_websocket(std::move(up), limits, [](std::shared_ptr<WebSocket> ws) {
        if (ws) held_echo(ws);
      });
    }));
    // Three registrations the router must refuse: a method and pattern already taken, a brace that
    // is never closed, and one parameter name used twice. They return a failure and leave the
    // earlier routes working.
    EXPECT_FALSE(router->route(Verb::get, "/items/{id}", [](Exchange) {}));
    EXPECT_FALSE(router->route(Verb::get, "/bad/{x", [](Exchange) {}));
    EXPECT_FALSE(router->route(Verb::get, "/bad/{a}/{a}", [](Exchange) {}));
    // A layer added later sees the request earlier, so the host guard comes first and the counter
    // last. That order is why preflights and requests under a wrong host name leave the counter
    // unchanged; moving the counter further down would break those checks.
    router->layer(count_requests(requests_));
    router->layer(refuse_cross_origin_writes());
    // One set of rules serves both the cross-origin layer and the host guard, so an accepted host
    // and an accepted origin are judged from the same data. The second member lists extra host
    // names, the third extra origins.
    AccessRules access = [] {
      return Access{"127.0.0.1", {"hub.local"}, {"http://trusted.example"}};
    };
    router->layer(cross_origin(access));
    router->layer(host_guard(access));

    // Port 0 lets the system pick a free port, so parallel test runs do not collide. The chosen
    // port is read back below, and the clients and the expected origins are built from it.
    auto server = Server::listen(brivane::actors::web::wrap(io_.get_executor()),
                                 skelder::net::SocketAddr::loopback_v4(0), router);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    port_ = server_->local_address().port();
    server_->start();
    // With several threads, handlers of different connections can run at the same time, so
    // whatever they share with the test needs a lock or an atomic.
    for (int i = 0; i < 3; ++i) {
      threads_.emplace_back([this] { io_.run(); });
    }
  }

  // Runs even when SetUp stopped at a failed assertion; the thread list is then empty and the
  // joins do nothing.
  void TearDown() override {
    {
      std::lock_guard lock(parked_.mutex);
      // Lets go of a parked exchange while the server and its io_context still exist, rather than
      // leaving it to the order in which members are destroyed.
      parked_.exchange.reset();
    }
    // Dropping the work guard alone would let run() return only when no operation is pending, and
    // an open websocket or idle connection could keep one pending. stop() ends the loops
    // regardless, so the joins below cannot hang on a client.
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  // Reads one message, writes "name:message" back, and calls itself once the write is done, so one
  // read or one write is pending at a time. The callbacks hold the only references to the socket
  // kept here: on an error nothing new is started and the loop lets the socket go.
  static void echo(const std::shared_ptr<WebSocket>& ws, const std::string& name) {
    auto buffer = std::make_shared<beast::flat_buffer>();
    ws->async_read(*buffer, [ws, buffer, name](beast::error_code ec, std::size_t) {
      if (ec) return;
      // Held by a shared pointer because asio::buffer does not copy; the text has to live until
      // the write completes, long after this callback has returned.
      auto text = std::make_shared<std::string>(name + ":" + beast::buffers_to_string(buffer->data()));
      ws->text(true);
      ws->async_write(asio::buffer(*text), [ws, text, name](beast::error_code ec2, std::size_t) {
        if (!ec2) echo(ws, name);
      });
    });
  }

  // Answers each message, then reads the next one only a second later, as an
  // owner that holds back its peer does.
  static void held_echo(const std::shared_ptr<WebSocket>& ws) {
    // An empty frame result or a failed send ends the loop, because no further callback is then
    // started to hold the socket.
    read_frame(ws, [ws](std::optional<Frame> frame) {
      if (!frame) return;
      send_text(ws, std::make_shared<const std::string>("got:" + frame->data), [ws](bool sent) {
        if (!sent) return;
        // The timer is captured by its own handler; without that it would be destroyed at the end
        // of this callback and its wait cancelled at once, which would cut the pause to nothing.
        auto later = std::make_shared<asio::steady_timer>(ws->get_executor(), std::chrono::seconds(1));
        later->async_wait([ws, later](const beast::error_code&) { held_echo(ws); });
      });
    });
  }

  // One request on its own connection.
  ClientResponse call(Verb method, std::string target, std::map<std::string, std::string> headers = {},
                      std::string body = {}) {
    // This io_context is never run: the client uses only blocking calls, which need it just as an
    // owner for the socket. The connect, write and read throw on failure, so a dead server shows
    // up as an exception in the test.
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    auto res = exchange(stream, method, std::move(target), std::move(headers), std::move(body));
    beast::error_code ec;
    // The error is taken and ignored because the server may have closed the connection first, as
    // it does after some refusals.
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    return res;
  }

  // Sends one request on an open connection and reads exactly one answer, so calling it again on
  // the same stream tests keep-alive.
  ClientResponse exchange(beast::tcp_stream& stream, Verb method, std::string target,
                          std::map<std::string, std::string> headers = {}, std::string body = {}) {
    bhttp::request<bhttp::string_body> req{method, target, 11};
    // Set before the caller's headers, and set() replaces, so a test can pass its own "Host". For
    // the same reason a header cannot be sent twice this way; the test with two Host headers
    // builds its request by hand.
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
    for (const auto& [k, v] : headers) req.set(k, v);
    if (!body.empty()) req.body() = std::move(body);
    // Works out Content-Length from the body, so it has to come after the body is in place.
    req.prepare_payload();
    stream.expires_after(std::chrono::seconds(20));
    bhttp::write(stream, req);
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // An answer to HEAD announces a Content-Length but carries no body. Without the skip the
    // parser would wait for bytes that never come, 6 of them for "/items/7".
    parser.skip(method == Verb::head);
    bhttp::read(stream, buffer, parser);
    return parser.release();
  }

  // curl's status, headers (lower-case names) and body, or nothing when
  // curl is not installed.
  struct CurlResult {
    // Stays 0 when the output holds no HTTP status line, for example when curl rejects an option;
    // CurlClient uses this to detect an old curl.
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  // The arguments go through a shell unescaped, so callers quote them themselves. The result is
  // empty only if curl is missing, and CurlClient checks for that first and then dereferences
  // without asking again.
  std::optional<CurlResult> curl(const std::string& args) {
    if (!std::filesystem::exists("/usr/bin/curl")) return std::nullopt;
    // The -i option puts status line and headers in front of the body, which the parsing below
    // depends on. Error text is merged into the same stream, and the proxy is bypassed so that a
    // proxy set in the environment cannot answer for the loopback server.
    const std::string cmd = "/usr/bin/curl -s -S --noproxy '*' --max-time 20 -i " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    CurlResult r;
    // The first blank line separates headers from body. Without one, the whole output counts as
    // the head and the body is empty.
    const auto head_end = out.find("\r\n\r\n");
    const std::string head = out.substr(0, head_end);
    r.body = head_end == std::string::npos ? "" : out.substr(head_end + 4);
    std::sscanf(head.c_str(), "HTTP/%*s %d", &r.status);
    // Starts at the end of the status line, so the loop sees header lines only. Each round takes
    // the text between two line ends, and the last header, which has none after it, runs to the
    // end of the head.
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
      const auto next = head.find("\r\n", pos + 2);
      const auto line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string key = line.substr(0, colon);
        // Header names are case-insensitive, so they are folded to lower case and tests can look
        // them up by one spelling. The cast to unsigned char is needed because tolower is
        // undefined for negative values.
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[key] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      pos = next;
    }
    return r;
  }
  // The single quotes keep the shell from acting on "&" and "?"; unquoted,
  // "/query?units=x&after=abc" would be cut at the "&" and curl started in the background.
  std::string url(const std::string& target) const {
    return "'http://127.0.0.1:" + std::to_string(port_) + target + "'";
  }

  // Declared first so that it is destroyed last, after the guard, the threads and the server that
  // use it.
  asio::io_context io_;
  // Keeps run() from returning while no operation is pending. It is optional only so that TearDown
  // can release it early.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{asio::make_work_guard(io_)};
  std::vector<std::thread> threads_;
  // Shared with the counting layer, which adds from server threads while the tests load and reset
  // it.
  std::shared_ptr<std::atomic<std::uint64_t>> requests_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<Server> server_;
  unsigned short port_ = 0;
  Parked parked_;
};

}  // namespace

namespace {

TEST_F(WebHttp, RoutesUnknownPathsWrongMethodsAndHead) {
  auto missing = call(Verb::get, "/nowhere");
  EXPECT_EQ(missing.result(), Status::not_found);
  // A parameter matches exactly one non-empty segment: "a/b" is one too many, and the trailing
  // slash in the next case leaves an empty one.
  EXPECT_EQ(call(Verb::get, "/items/a/b").result(), Status::not_found);
  EXPECT_EQ(call(Verb::get, "/items/").result(), Status::not_found);

  auto wrong = call(Verb::put, "/items/7");
  EXPECT_EQ(wrong.result(), Status::method_not_allowed);
  // HEAD was never registered; it comes with the GET route. The list is compared as text, so its
  // order and the missing spaces are part of what is checked.
  EXPECT_EQ(wrong[bhttp::field::allow], "GET,HEAD,DELETE");
  auto post_only = call(Verb::get, "/write");
  EXPECT_EQ(post_only.result(), Status::method_not_allowed);
  EXPECT_EQ(post_only[bhttp::field::allow], "POST");

  // A literal segment wins over a parameter, whatever the order of registration.
  EXPECT_EQ(call(Verb::get, "/items/new").body(), "new");

  auto get = call(Verb::get, "/items/7");
  auto head = call(Verb::head, "/items/7");
  EXPECT_EQ(head.result(), Status::ok);
  EXPECT_EQ(head[bhttp::field::content_length], get[bhttp::field::content_length]);
  EXPECT_EQ(head[bhttp::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(get.body(), "item 7");
}

// The path is split before it is decoded, so "%2F" ends up as a slash inside one parameter instead
// of starting a new segment. Broken escapes such as "%zz" stay as written and "+" stays a plus,
// but bytes that decode to invalid UTF-8 are refused with the parameter's name.
TEST_F(WebHttp, DecodesPathParameters) {
  struct Case {
    const char* target;
    Status status;
    const char* body;
  };
  const Case cases[] = {
      {"/items/mevo.0", Status::ok, "item mevo.0"},
      {"/items/a%20b%2Fc", Status::ok, "item a b/c"},
      {"/items/%C3%A9t%C3%A9", Status::ok, "item \xC3\xA9t\xC3\xA9"},
      {"/items/100%", Status::ok, "item 100%"},
      {"/items/%zz?x=1", Status::ok, "item %zz"},
      {"/items/a+b", Status::ok, "item a+b"},
      {"/items/%FF", Status::bad_request, "Invalid URL: Invalid UTF-8 in `id`"},
  };
  for (const auto& c : cases) {
    auto res = call(Verb::get, c.target);
    EXPECT_EQ(res.result(), c.status) << c.target;
    EXPECT_EQ(res.body(), c.body) << c.target;
  }
}

// The number cases sit on the edge of 64 bits: 18446744073709551615 is the largest value that
// fits, and one more is refused. A leading plus is accepted ("%2B5" reads as 5), while a minus is
// an invalid digit. A repeated field is refused only if the handler reads it, so "other" may
// appear twice and "after" may not.
TEST_F(WebHttp, QueryRefusalsAreThePlainText400s) {
  struct Case {
    const char* target;
    Status status;
    const char* body;
  };
  const Case cases[] = {
      {"/query?units=metric", Status::ok, "metric -"},
      {"/query?units=a+b%21&after=%2B5&other=x&other=y", Status::ok, "a b! 5"},
      {"/query?units=x&after=18446744073709551615", Status::ok, "x 18446744073709551615"},
      {"/query?after=5", Status::bad_request, "Failed to deserialize query string: missing field `units`"},
      {"/query?units=x&after=abc", Status::bad_request, "Failed to deserialize query string: invalid digit found in string"},
      {"/query?units=x&after=-1", Status::bad_request, "Failed to deserialize query string: invalid digit found in string"},
      {"/query?units=x&after=", Status::bad_request,
       "Failed to deserialize query string: cannot parse integer from empty string"},
      {"/query?units=x&after=18446744073709551616", Status::bad_request,
       "Failed to deserialize query string: number too large to fit in target type"},
      {"/query?units=x&after=1&after=2", Status::bad_request, "Failed to deserialize query string: duplicate field `after`"},
      {"/query?units=x&raw=yes", Status::bad_request,
       "Failed to deserialize query string: provided string was not `true` or `false`"},
  };
  for (const auto& c : cases) {
    auto res = call(Verb::get, c.target);
    EXPECT_EQ(res.result(), c.status) << c.target;
    EXPECT_EQ(res.body(), c.body) << c.target;
    if (c.status != Status::ok) {
      EXPECT_EQ(res[bhttp::field::content_type], "text/plain; charset=utf-8");
    }
  }
}

// Checks the three stages in order: a wrong or absent content type gives 415, text that is not
// JSON gives 400, and valid JSON that does not fit Sample gives 422. The type may vary in case,
// carry a charset or end in "+json", but "application/jsonx" is not accepted.
TEST_F(WebHttp, JsonBodyRefusals) {
  const std::map<std::string, std::string> json{{"Content-Type", "application/json"}};
  auto ok = call(Verb::post, "/sample", json, R"({"name":"a","count":3})");
  EXPECT_EQ(ok.result(), Status::ok);
  EXPECT_EQ(ok.body(), "a 3");
  EXPECT_EQ(call(Verb::post, "/sample", {{"Content-Type", "Application/JSON; charset=utf-8"}},
                 R"({"name":"a","count":3})")
                .result(),
            Status::ok);
  EXPECT_EQ(call(Verb::post, "/sample", {{"Content-Type", "application/vnd.x+json"}}, R"({"name":"a","count":3})")
                .result(),
            Status::ok);

  for (const char* type : {"", "text/plain", "application/jsonx"}) {
    std::map<std::string, std::string> h;
    // The empty entry stands for sending no Content-Type header at all, not an empty one.
    if (*type) h["Content-Type"] = type;
    auto res = call(Verb::post, "/sample", h, R"({"name":"a","count":3})");
    EXPECT_EQ(res.result(), Status::unsupported_media_type) << type;
    EXPECT_EQ(res.body(), "Expected request with `Content-Type: application/json`");
  }

  auto broken = call(Verb::post, "/sample", json, R"({"name":)");
  EXPECT_EQ(broken.result(), Status::bad_request);
  EXPECT_TRUE(broken.body().starts_with("Failed to parse the request body as JSON: ")) << broken.body();
  EXPECT_NE(broken.body().find(" at line 1 column "), std::string::npos) << broken.body();
  // An empty body counts as broken JSON, not as a record with missing fields, hence 400.
  EXPECT_EQ(call(Verb::post, "/sample", json, "").result(), Status::bad_request);

  auto missing = call(Verb::post, "/sample", json, R"({"name":"a"})");
  EXPECT_EQ(missing.result(), Status::unprocessable_entity);
  // The position is where the object ends without the field: {"name":"a"} is 12 characters long,
  // and column 12 is its closing brace.
  EXPECT_EQ(missing.body(),
            "Failed to deserialize the JSON body into the target type: missing field `count` at line 1 column 12");
  auto wrong = call(Verb::post, "/sample", json, R"({"name":"a","count":-1})");
  EXPECT_EQ(wrong.result(), Status::unprocessable_entity);
  EXPECT_TRUE(wrong.body().starts_with("Failed to deserialize the JSON body into the target type: count: "))
      << wrong.body();
  EXPECT_EQ(wrong[bhttp::field::content_type], "text/plain; charset=utf-8");
}

// An origin that is not listed still gets its GET answered with 200; what it lacks is the header
// that lets a browser's page read the answer. Scheme and host are matched without regard to case,
// while another port makes another origin.
TEST_F(WebHttp, CrossOriginReadsOnlyForTheOwnAndListedOriginsAndRequestCount) {
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    std::string origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {self, true},
      {"http://trusted.example", true},
      {"HTTP://Trusted.Example", true},
      {"http://elsewhere.example", false},
      {"http://trusted.example:81", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto preflight = call(Verb::options, "/write",
                          {{"Origin", c.origin},
                           {"Access-Control-Request-Method", "POST"},
                           {"Access-Control-Request-Headers", "content-type"}});
    EXPECT_EQ(preflight.result(), c.allowed ? Status::ok : Status::forbidden) << c.origin;
    auto get = call(Verb::get, "/items/1", {{"Origin", c.origin}});
    EXPECT_EQ(get.result(), Status::ok) << c.origin;
    // The allowed origin is sent back exactly as it came, capitals included. Looking up an absent
    // field gives an empty string, so "" here means the header is not there.
    EXPECT_EQ(get[bhttp::field::access_control_allow_origin], c.allowed ? c.origin : "") << c.origin;
    // Expected for refused origins too, because a cache must not hand an answer made for one
    // origin to another.
    EXPECT_EQ(get[bhttp::field::vary], "origin");
    EXPECT_EQ(get.count(bhttp::field::access_control_allow_credentials), 0u);
    if (c.allowed) {
      EXPECT_EQ(preflight[bhttp::field::access_control_allow_methods], "*");
      EXPECT_EQ(preflight[bhttp::field::access_control_allow_headers], "*");
      EXPECT_EQ(get[bhttp::field::access_control_expose_headers], "*");
    }
  }
  // Each of the 6 cases sent one preflight and one GET, so 6 rather than 12 shows that the
  // preflights were answered before the counter.
  EXPECT_EQ(requests_->load(), cases.size()) << "preflights never reach a route";
  // Programs that send no Origin are not affected.
  auto plain = call(Verb::get, "/items/1");
  EXPECT_EQ(plain.result(), Status::ok);
  EXPECT_EQ(plain.count(bhttp::field::access_control_allow_origin), 0u);
  // Answers of every kind are counted once their route matched: 200, a refusal, HEAD.
  requests_->store(0);
  call(Verb::get, "/query?after=x");
  call(Verb::head, "/items/2");
  call(Verb::get, "/items/3");
  EXPECT_EQ(requests_->load(), 3u);
}

// Guards against a foreign name that resolves to this machine. Loopback addresses, localhost and
// its subdomains and the listed host pass, with or without a port; the name has to match as a
// whole, so "hub.local.evil.example" does not.
TEST_F(WebHttp, OnlyTheNamesOfThisServerAreAnswered) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;
    Status status;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, Status::ok},
      {"127.0.0.1", Status::ok},
      {"127.1.2.3:" + port, Status::ok},
      {"localhost:" + port, Status::ok},
      {"LocalHost", Status::ok},
      {"app.localhost:" + port, Status::ok},
      {"[::1]:" + port, Status::ok},
      {"[::ffff:127.0.0.1]:" + port, Status::ok},
      {"hub.local", Status::ok},
      {"HUB.local:" + port, Status::ok},
      // A name made to point at this computer, as a rebinding page sends it.
      {"evil.example:" + port, Status::misdirected_request},
      {"hub.local.evil.example", Status::misdirected_request},
      {"192.0.2.7:" + port, Status::misdirected_request},
      {"bad host", Status::misdirected_request},
      {"", Status::misdirected_request},
  };
  for (const auto& c : cases) {
    // The Origin is built from the same host, so the two always agree and an origin check alone
    // would let the request through. The refusal has to come from the host name itself.
    auto res = call(Verb::get, "/items/1", {{"Host", c.host}, {"Origin", "http://" + c.host}});
    EXPECT_EQ(res.result(), c.status) << c.host;
    if (c.status != Status::ok) {
      EXPECT_EQ(res[bhttp::field::content_type], "text/plain; charset=utf-8");
      EXPECT_NE(res.body().find("allowed_hosts"), std::string::npos) << res.body();
    }
  }
  // Writes and socket upgrades are refused the same way, before their routes.
  const auto before = requests_->load();
  EXPECT_EQ(call(Verb::post, "/write", {{"Host", "evil.example:" + port}, {"Origin", "http://evil.example:" + port}})
                .result(),
            Status::misdirected_request);
  // Sends a full set of upgrade headers, because a plain GET on this route gives 400 anyway; only
  // with a proper handshake does 421 show that the host was checked first.
  EXPECT_EQ(call(Verb::get, "/ws/a",
                 {{"Host", "evil.example:" + port},
                  {"Upgrade", "websocket"},
                  {"Connection", "Upgrade"},
                  {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                  {"Sec-WebSocket-Version", "13"}})
                .result(),
            Status::misdirected_request);
  EXPECT_EQ(requests_->load(), before);

  // Two Host headers are refused whatever they name, and the connection is
  // closed.
  for (const std::string& second : {"127.0.0.1:" + port, std::string("evil.example")}) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    bhttp::request<bhttp::string_body> req{Verb::get, "/items/1", 11};
    // insert() adds a second field where set() would replace the first, which puts both Host
    // headers on the wire. The first names this server correctly, so a server that looked at just
    // one of them could accept the request.
    req.insert(bhttp::field::host, "127.0.0.1:" + port);
    req.insert(bhttp::field::host, second);
    stream.expires_after(std::chrono::seconds(20));
    bhttp::write(stream, req);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(stream, buffer, res);
    EXPECT_EQ(res.result(), Status::bad_request) << second;
    EXPECT_FALSE(res.keep_alive()) << second;
  }
  EXPECT_EQ(requests_->load(), before);

  // An absolute-form target names the host the request is for, over its
  // Host header: its authority is held to the same names (request lines
  // written as they are on a raw socket, each with a Host of this server).
  struct Absolute {
    std::string target;
    Status status;
  };
  const std::vector<Absolute> absolute = {
      {"http://evil.example/items/1", Status::misdirected_request},
      {"http://evil.example:" + port + "/items/1?x=1", Status::misdirected_request},
      {"HTTP://EVIL.example", Status::misdirected_request},
      {"http://user@127.0.0.1:" + port + "/items/1", Status::misdirected_request},
      {"http:///items/1", Status::misdirected_request},
      {"http://127.0.0.1:" + port + "/items/1", Status::ok},
      {"http://localhost/items/1", Status::ok},
  };
  for (const auto& c : absolute) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    stream.expires_after(std::chrono::seconds(20));
    // Written as plain text so that the target reaches the server unchanged. The Host header is
    // valid in each case, so a 421 can only come from the authority inside the target; one that is
    // empty or contains a user part is refused as well.
    const std::string request = "GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
    asio::write(stream, asio::buffer(request));
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(stream, buffer, res);
    EXPECT_EQ(res.result(), c.status) << c.target;
  }
  EXPECT_EQ(requests_->load(), before + 2);
}

TEST_F(WebHttp, StateChangingRequestsFromOtherOriginsAreRefused) {
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    Verb method;
    std::string target;
    std::optional<std::string> origin;
    Status status;
  };
  const std::vector<Case> cases = {
      {Verb::post, "/write", std::nullopt, Status::ok},
      {Verb::post, "/write", self, Status::ok},
      {Verb::post, "/write", "HTTP://127.0.0.1:" + std::to_string(port_), Status::ok},
      {Verb::post, "/write", "http://127.0.0.1:1", Status::forbidden},
      {Verb::post, "/write", "http://127.0.0.1", Status::forbidden},
      {Verb::post, "/write", "https://127.0.0.1:" + std::to_string(port_), Status::ok},
      {Verb::post, "/write", "http://evil.example", Status::forbidden},
      {Verb::post, "/write", "null", Status::forbidden},
      {Verb::delete_, "/items/1", "http://evil.example", Status::forbidden},
      {Verb::delete_, "/items/1", self, Status::ok},
      {Verb::get, "/items/1", "http://evil.example", Status::ok},
      {Verb::head, "/items/1", "http://evil.example", Status::ok},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> h;
    if (c.origin) h["Origin"] = *c.origin;
    auto res = call(c.method, c.target, h);
    EXPECT_EQ(res.result(), c.status) << c.origin.value_or("(none)");
    if (c.status == Status::forbidden) {
      EXPECT_EQ(res[bhttp::field::content_type], "text/plain; charset=utf-8");
      EXPECT_FALSE(res.body().empty());
      EXPECT_EQ(res.count(bhttp::field::access_control_allow_origin), 0u);
    }
  }
  // An IPv6 Host and a Host naming another port.
  EXPECT_EQ(call(Verb::post, "/write", {{"Host", "[::1]:5880"}, {"Origin", "http://[::1]:5880"}}).result(), Status::ok);
  // An http origin without a port means port 80, so it equals "hub.local:80" and differs from the
  // ":81" in the next check.
  EXPECT_EQ(call(Verb::post, "/write", {{"Host", "hub.local:80"}, {"Origin", "http://hub.local"}}).result(),
            Status::ok);
  EXPECT_EQ(call(Verb::post, "/write", {{"Host", "hub.local:81"}, {"Origin", "http://hub.local"}}).result(),
            Status::forbidden);
}

// The requests share one stream, so had the server closed it after the HEAD, the 404 or the 500,
// the next exchange would throw.
TEST_F(WebHttp, KeepAliveAndAnswersThatNeverCome) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  EXPECT_EQ(exchange(stream, Verb::get, "/items/1").body(), "item 1");
  EXPECT_EQ(exchange(stream, Verb::head, "/items/2").result(), Status::ok);
  EXPECT_EQ(exchange(stream, Verb::get, "/nowhere").result(), Status::not_found);
  // A handler that drops its exchange unanswered gives 500, and the connection goes on.
  EXPECT_EQ(exchange(stream, Verb::get, "/dropped").result(), Status::internal_server_error);
  EXPECT_EQ(exchange(stream, Verb::get, "/items/3").body(), "item 3");
}

// A client that asks before it sends its body (`Expect: 100-continue`) is
// told to go on when the body will be read, and gets the final answer at
// once, without sending the body, when it will not.
TEST_F(WebHttp, ExpectContinueIsAnsweredBeforeTheBody) {
  const std::string body = R"({"name":"a","count":3})";
  struct Case {
    const char* what;
    std::string head;
    bool goes_on;       // 100 Continue, then the body is read
    unsigned status;    // of the final answer
  };
  // Builds only the head, ending in the blank line, with the length of a body that is not sent
  // yet. The http client used elsewhere would send head and body together and could not show what
  // the server says in between.
  const auto head = [&](const std::string& target, std::size_t length, const char* extra = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra +
           "\r\n";
  };
  const std::vector<Case> cases = {
      {"a route that reads it", head("/sample", body.size(), "Expect: 100-continue\r\n"), true, 200},
      {"the expectation in other case", head("/sample", body.size(), "expect: 100-Continue\r\n"), true, 200},
      {"an unknown path", head("/nowhere", body.size(), "Expect: 100-continue\r\n"), false, 404},
      {"a method the path does not take", head("/items/1", body.size(), "Expect: 100-continue\r\n"), false, 405},
      {"a write from another site", head("/write", body.size(), "Expect: 100-continue\r\nOrigin: http://x.example\r\n"),
       false, 403},
      {"a body over the limit", head("/sample", 17 * 1024 * 1024, "Expect: 100-continue\r\n"), false, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    stream.expires_after(std::chrono::seconds(20));
    asio::write(stream, asio::buffer(c.head));
    std::string in;
    auto dynamic = asio::dynamic_buffer(in);
    // Returns the length up to and including the blank line, but may leave more than that in the
    // string. So only the interim answer is removed below, and anything after it is kept for the
    // parser.
    const std::size_t first = asio::read_until(stream, dynamic, "\r\n\r\n");
    const std::string interim = in.substr(0, first);
    if (c.goes_on) {
      EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
      in.erase(0, first);
      asio::write(stream, asio::buffer(body));
    }
    beast::flat_buffer buffer;
    // Hands the bytes already taken from the socket to the parser. For a refusal this holds the
    // final answer's head; left out, the read below would wait for an answer that has already
    // arrived.
    buffer.commit(asio::buffer_copy(buffer.prepare(in.size()), asio::buffer(in)));
    bhttp::response_parser<bhttp::string_body> parser;
    bhttp::read(stream, buffer, parser);
    EXPECT_EQ(parser.get().result_int(), c.status);
    if (c.goes_on) {
      EXPECT_EQ(parser.get().body(), "a 3");
      // The connection goes on.
      EXPECT_EQ(exchange(stream, Verb::get, "/items/4").body(), "item 4");
    } else {
      // The body was never sent: the connection ends with the answer.
      EXPECT_FALSE(parser.get().keep_alive());
      beast::error_code ec;
      char byte = 0;
      stream.read_some(asio::buffer(&byte, 1), ec);
      // With the body never sent, the server could not tell where a next request begins, so it
      // closes the connection instead of reusing it.
      EXPECT_EQ(ec, asio::error::eof);
    }
  }
  // Without the expectation nothing comes before the answer.
  EXPECT_EQ(call(Verb::post, "/sample", {{"Content-Type", "application/json"}}, body).body(), "a 3");
}

TEST_F(WebHttp, SlowAnswerDoesNotHoldUpOtherClientsAndShutdownWaitsForIt) {
  auto slow = std::async(std::launch::async, [this] { return call(Verb::get, "/slow"); });
  // Waits until the slow request is really parked; otherwise the requests below might run before
  // it and prove nothing.
  parked_.arrived.get_future().wait();

  // Another client meanwhile, and one that stays idle on keep-alive.
  EXPECT_EQ(call(Verb::get, "/items/9").body(), "item 9");
  asio::io_context io;
  beast::tcp_stream idle(io);
  idle.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  EXPECT_EQ(exchange(idle, Verb::get, "/items/1").result(), Status::ok);

  std::promise<void> done;
  auto finished = done.get_future();
  // The callback holds a reference to the promise, so the promise has to stay alive until shutdown
  // has finished, which the last wait in this test ensures.
  server_->shutdown([&done] { done.set_value(); });

  // The idle connection is closed; the slow exchange keeps the server from finishing.
  beast::flat_buffer buffer;
  char byte;
  beast::error_code ec;
  idle.expires_after(std::chrono::seconds(20));
  // Blocks until the server closes the idle connection. Reaching end of file also shows that
  // shutdown has been acted on before the next line looks at whether it has finished.
  idle.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  // A wait of zero only polls: shutdown must still be pending, because the parked exchange has no
  // answer yet.
  EXPECT_NE(finished.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

  {
    std::lock_guard lock(parked_.mutex);
    parked_.exchange->respond(plain_text(Status::ok, "slow answer"));
  }
  auto res = slow.get();
  EXPECT_EQ(res.body(), "slow answer");
  EXPECT_FALSE(res.keep_alive());
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);

  // No longer accepting.
  beast::tcp_stream late(io);
  late.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  EXPECT_TRUE(ec);
}

// Once upgraded, a connection belongs to its handler and no longer to the server. Shutdown
// therefore completes with a count of 0 while the socket is still open, and the echo loop goes on
// answering until the client closes.
TEST_F(WebHttp, WebSocketUpgradeReachesItsHandlerAndOutlivesShutdown) {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(20));
  ws.handshake("127.0.0.1", "/ws/d%C3%A9mo");
  beast::get_lowest_layer(ws).expires_never();
  ws.write(asio::buffer(std::string("hello")));
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "d\xC3\xA9mo:hello");

  // A plain GET on the upgrade route is refused.
  EXPECT_EQ(call(Verb::get, "/ws/x").result(), Status::bad_request);

  std::promise<void> done;
  server_->shutdown([&done] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(server_->connections(), 0u);
  // read() appends to the buffer, so without this the second comparison would also see the first
  // message.
  buffer.clear();
  ws.write(asio::buffer(std::string("again")));
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "d\xC3\xA9mo:again");
  ws.close(websocket::close_code::normal);
}

// A client's frame, masked with a key of zeros (short payloads only).
std::string client_frame(unsigned char first, std::string_view payload) {
  std::string out;
  out += static_cast<char>(first);
  // The high bit marks the frame as masked and the low seven bits hold the length, so "one" gives
  // 0x83. Payloads have to stay below 126 bytes, since 126 and 127 announce a longer length field.
  out += static_cast<char>(0x80 | payload.size());
  out.append(4, '\0');
  out += payload;
  return out;
}

// A message's time runs only while the server reads: a message begun in the
// same write as the one before it is not timed while the socket's owner
// holds back its next read, for longer than the message's time.
TEST_F(WebHttp, AMessageIsNotTimedWhileTheServerHoldsBackItsRead) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  stream.expires_after(std::chrono::seconds(20));
  const std::string hello =
      "GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  asio::write(stream, asio::buffer(hello));
  std::string in;
  asio::read_until(stream, asio::dynamic_buffer(in), "\r\n\r\n");
  ASSERT_EQ(in.rfind("HTTP/1.1 101", 0), 0u) << in;
  // Keeps whatever came after the response headers, since read_until may already have taken the
  // start of a frame.
  in.erase(0, in.find("\r\n\r\n") + 4);
  // The first message whole and the first frame of the second, at once;
  // the second's last frame comes at once after.
  asio::write(stream, asio::buffer(client_frame(0x81, "one") + client_frame(0x01, "tw")));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  asio::write(stream, asio::buffer(client_frame(0x80, "o")));
  std::vector<std::string> texts;
  while (texts.size() < 2) {
    // A frame from the server is unmasked, so its two header bytes are followed directly by the
    // payload: "got:one" takes 9 bytes. One read may bring part of a frame or several, so bytes
    // are gathered until a whole one is there and the rest stays for the next round.
    while (in.size() < 2 || in.size() < 2 + std::size_t{static_cast<unsigned char>(in[1])}) {
      char buf[256];
      beast::error_code ec;
      const auto n = stream.read_some(asio::buffer(buf), ec);
      ASSERT_FALSE(ec) << ec.message() << "; got " << ::testing::PrintToString(texts);
      in.append(buf, n);
    }
    const auto op = static_cast<unsigned char>(in[0]) & 0x0F;
    const std::size_t length = static_cast<unsigned char>(in[1]);
    const std::string payload = in.substr(2, length);
    in.erase(0, 2 + length);
    // Opcode 8 is a close, which is what the client would get if the second message ran out of
    // time. Other control frames are passed over, as only text is collected.
    ASSERT_NE(op, 0x8u) << "closed: " << ::testing::PrintToString(payload);
    if (op == 0x1) texts.push_back(payload);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"got:one", "got:two"}));
}

// Repeats the main checks with an independent client, so a mistake that the Beast client and the
// server have in common does not go unseen.
TEST_F(WebHttp, CurlClient) {
  if (!std::filesystem::exists("/usr/bin/curl")) GTEST_SKIP() << "/usr/bin/curl is not installed";
  auto missing = curl(url("/nowhere"));
  EXPECT_EQ(missing->status, 404);

  auto head = curl("-I " + url("/items/x"));
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->headers["content-length"], "6");
  EXPECT_EQ(head->body, "");

  auto param = curl(url("/items/a%20b"));
  EXPECT_EQ(param->status, 200);
  EXPECT_EQ(param->body, "item a b");

  auto not_allowed = curl("-X PUT " + url("/items/x"));
  EXPECT_EQ(not_allowed->status, 405);
  EXPECT_EQ(not_allowed->headers["allow"], "GET,HEAD,DELETE");

  auto query = curl(url("/query?units=x&after=abc"));
  EXPECT_EQ(query->status, 400);
  EXPECT_EQ(query->body, "Failed to deserialize query string: invalid digit found in string");

  // "Content-Type:" with nothing after the colon makes curl leave out the form type it would
  // otherwise add, so this tests an absent header and the next call a wrong one.
  auto no_type = curl("-X POST --data-binary '{\"name\":\"a\",\"count\":1}' -H 'Content-Type:' " + url("/sample"));
  EXPECT_EQ(no_type->status, 415);
  auto form = curl("--data-binary '{\"name\":\"a\",\"count\":1}' " + url("/sample"));  // form content type
  EXPECT_EQ(form->status, 415);
  auto body = curl("--json '{\"name\":\"a\",\"count\":1}' " + url("/sample"));
  if (body->status != 0) {  // curl before 7.82 has no --json
    EXPECT_EQ(body->status, 200);
    EXPECT_EQ(body->body, "a 1");
  }

  const auto before = requests_->load();
  auto preflight = curl("-X OPTIONS -H 'Origin: http://trusted.example' -H 'Access-Control-Request-Method: POST' " +
                        url("/write"));
  EXPECT_EQ(preflight->status, 200);
  EXPECT_EQ(preflight->headers["access-control-allow-origin"], "http://trusted.example");
  auto refused = curl("-X OPTIONS -H 'Origin: http://x.example' -H 'Access-Control-Request-Method: POST' " +
                      url("/write"));
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(requests_->load(), before);
  EXPECT_EQ(curl("-H 'Host: rebound.example' " + url("/items/1"))->status, 421);

  auto foreign = curl("-X POST -H 'Origin: http://x.example' " + url("/write"));
  EXPECT_EQ(foreign->status, 403);
  auto own = curl("-X POST -H 'Origin: http://127.0.0.1:" + std::to_string(port_) + "' " + url("/write"));
  EXPECT_EQ(own->status, 200);
  EXPECT_EQ(own->headers["access-control-allow-origin"], "http://127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(curl("-X POST " + url("/write"))->status, 200);
}

// The first server must stay in scope, as it holds the port the second one asks for. No thread
// runs the io_context, so the failure has to be reported by listen() itself.
TEST(WebHttpBind, ReportsTheSystemErrorText) {
  asio::io_context io;
  const auto executor = brivane::actors::web::wrap(io.get_executor());
  const auto router = std::make_shared<Router>();
  auto first = Server::listen(executor, skelder::net::SocketAddr::loopback_v4(0), router);
  ASSERT_TRUE(first) << first.error();
  auto second = Server::listen(executor, (*first)->local_address(), router);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Address already in use");
}

// The empty piece between "&&" is dropped, which leaves four pairs, and "b" without "=" gets an
// empty value. Escapes are decoded after the split, so "%3D" is an ordinary "=" in the value.
// Invalid UTF-8 becomes the replacement character here, whereas in a path it is refused.
TEST(WebHttpQuery, FormDecoding) {
  const auto pairs = parse_query("a=1&&b&c=x+y%3D&%FF=%41");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(pairs[2].second, "x y=");
  EXPECT_EQ(pairs[3].first, "\xEF\xBF\xBD");
  EXPECT_EQ(pairs[3].second, "A");
}

}  // namespace
