#include "brivane/ui/http.hpp"

#include <gtest/gtest.h>

#include <future>

#include "http_server.hpp"

namespace brivane::ui::net {
namespace {

using ui::testing::TestHttpServer;

HttpOutcome fetch_now(HttpClient& client, HttpRequest req) {
  std::promise<HttpOutcome> done;
  auto got = done.get_future();
  client.fetch(std::move(req), [&](HttpOutcome o) { done.set_value(std::move(o)); });
  return got.get();
}

TEST(HttpClient, SendsTheRequestAndReturnsStatusHeadersAndBody) {
  TestHttpServer server([](const ui::testing::Request& req) {
    auto r = ui::testing::reply(404, "nope:" + req.body(), {{"X-Frame-Seq", "12"}});
    r.reason("Not Here");
    return r;
  });
  BeastHttpClient client;
  std::thread::id gui = std::this_thread::get_id(), callback;
  std::promise<HttpOutcome> done;
  client.fetch({"POST", server.url("/api/settings?scope=x"), {{"Content-Type", "application/json"}}, "{}"},
               [&](HttpOutcome o) {
                 callback = std::this_thread::get_id();
                 done.set_value(std::move(o));
               });
  auto out = done.get_future().get();
  ASSERT_TRUE(out) << out.error();
  EXPECT_NE(callback, gui);
  EXPECT_EQ(out->status, 404u);
  EXPECT_EQ(out->status_text, "Not Here");
  EXPECT_FALSE(out->ok());
  EXPECT_EQ(out->body, "nope:{}");
  EXPECT_EQ(out->header("x-frame-seq"), "12");
  EXPECT_FALSE(out->header("x-pose"));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method(), boost::beast::http::verb::post);
  EXPECT_EQ(seen[0].target(), "/api/settings?scope=x");
  EXPECT_EQ(seen[0][boost::beast::http::field::content_type], "application/json");

  auto del = fetch_now(client, {"DELETE", server.url("/api/shots"), {}, ""});
  ASSERT_TRUE(del);
  EXPECT_EQ(server.requests().back().method(), boost::beast::http::verb::delete_);
}

TEST(HttpClient, TransportFailuresAreTexts) {
  BeastHttpClient client;
  unsigned short refused;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    refused = a.local_endpoint().port();
  }
  auto out = fetch_now(client, {"GET", "http://127.0.0.1:" + std::to_string(refused) + "/api/status", {}, ""});
  ASSERT_FALSE(out);
  EXPECT_FALSE(out.error().empty());

  out = fetch_now(client, {"GET", "ftp://127.0.0.1/api", {}, ""});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "unsupported URL: ftp://127.0.0.1/api");
}

TEST(HttpClient, DroppingTheClientEndsUnansweredRequests) {
  TestHttpServer server([](const ui::testing::Request&) { return std::nullopt; });
  std::promise<HttpOutcome> done;
  auto got = done.get_future();
  {
    BeastHttpClient client;
    client.fetch({"GET", server.url("/api/live"), {}, "", std::chrono::hours(1)},
                 [&](HttpOutcome o) { done.set_value(std::move(o)); });
    // Wait until the server holds the request, then drop the client.
    while (server.requests().empty()) std::this_thread::yield();
  }
  auto out = got.get();
  EXPECT_FALSE(out);
}

TEST(HttpUrl, Parts) {
  EXPECT_EQ(split_http_url("http://127.0.0.1:5880/api/ws"), (UrlParts{"127.0.0.1", "5880", "/api/ws"}));
  EXPECT_EQ(split_http_url("http://hub"), (UrlParts{"hub", "80", "/"}));
  EXPECT_EQ(split_http_url("http://[::1]:9/x"), (UrlParts{"::1", "9", "/x"}));
  for (const char* bad : {"https://a/", "http://", "http://a:/", "http://a:b/", "http://u@a/", "http://[::1/"}) {
    EXPECT_FALSE(split_http_url(bad)) << bad;
  }
}

}  // namespace
}  // namespace brivane::ui::net
