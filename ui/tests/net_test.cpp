/*
 * Checks how the hub's replies become values or error texts, by passing hand-made responses
 * straight to the decoders. A decoder looks at the status, headers and body it needs, and a
 * request that got no response arrives as std::unexpected with its own text. Results then wait in
 * a pending holder, which callbacks fill under a lock and try_take empties in one batch. The base
 * URL is shared by the whole process and keeps its first setting, so its test has to allow for an
 * earlier run.
 */
#include "brivane/ui/net.hpp"

#include <gtest/gtest.h>

namespace brivane::ui::net {
namespace {

// The body comes before the status text here, the reverse of their order in HttpResponse, so take
// care when adding cases.
HttpResponse response(unsigned status, std::string body, std::string status_text = "", Headers headers = {}) {
  return HttpResponse{status, std::move(status_text), std::move(headers), std::move(body)};
}

// The reason is the JSON error message if there is one, else the trimmed body, else the status
// text. An empty message does not count, so the raw JSON is shown, and a body that is not valid
// UTF-8 is passed over. The hub's message is cut after 4000 characters and other bodies after 120;
// a text of exactly 120 gets no ellipsis.
TEST(ErrorReason, Cases) {
  std::string long_error(300, 'e');
  struct Case {
    HttpResponse r;
    std::string want;
  } cases[] = {
      {response(404, R"({"error":"no such clip"})", "Not Found"), "404 no such clip"},
      // The hub's message whole, however long; other texts cut, with an ellipsis.
      {response(404, R"({"error":")" + long_error + R"("})", "Not Found"), "404 " + long_error},
      {response(404, R"({"error":")" + std::string(5000, 'e') + R"("})", "Not Found"),
       "404 " + std::string(4000, 'e') + "\u2026"},
      {response(503, "  busy \n", "Service Unavailable"), "503 busy"},
      {response(500, "", "Internal Server Error"), "500 Internal Server Error"},
      {response(500, R"({"error":""})", "Internal Server Error"), R"(500 {"error":""})"},
      {response(500, "\xff\xfe", "Internal Server Error"), "500 Internal Server Error"},
      {response(400, std::string(130, 'x'), "Bad Request"), "400 " + std::string(120, 'x') + "\u2026"},
      {response(400, std::string(120, 'x'), "Bad Request"), "400 " + std::string(120, 'x')},
      // Characters, not bytes: 130 two-byte letters give 120 letters.
      {response(400, [] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += "\xc3\xa9";
         return s;
       }(), "Bad Request"),
       "400 " + [] {
         std::string s;
         for (int i = 0; i < 120; ++i) s += "\xc3\xa9";
         return s + "\u2026";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(error_reason(c.r), c.want) << c.r.body;
}

TEST(Decoders, ReconnectReplies) {
  EXPECT_EQ(reconnect_reply(response(202, "{}", "Accepted")), Reconnected{true});
  EXPECT_EQ(reconnect_reply(response(200, R"({"restarted":["r10.0"]})", "OK")), Reconnected{false});
  // The hub's message stands alone here, without the status number that error_reason puts in
  // front. A body that is not JSON is ignored in favour of the status line, and a transport error
  // is cut at 120 characters.
  EXPECT_EQ(reconnect_reply(response(409, R"({"error":"busy saving"})", "Conflict")).error(), "busy saving");
  EXPECT_EQ(reconnect_reply(response(409, "plain text", "Conflict")).error(), "409 Conflict");
  EXPECT_EQ(reconnect_reply(std::unexpected(std::string(200, 't'))).error(), std::string(120, 't') + "\u2026");
}

TEST(Decoders, RangeReplies) {
  std::string body(1000, '\0');
  // The pattern repeats every 251 bytes, so a slice taken a few bytes off would not match.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
  auto whole = response(200, body, "OK");
  // A 200 reply holds the whole clip, so the wanted part is cut out of it: from 900 there are 100
  // bytes, although the range goes on to 1200. A start at exactly 1000 gives an empty part, and
  // one beyond the end is an error. A 206 body is already the part and is returned as it came.
  auto r = range_reply(whole, 900, 1200);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, body.substr(900));
  EXPECT_EQ(range_reply(whole, 1000, 1200), std::string());
  EXPECT_EQ(range_reply(whole, 1100, 1200).error(), kClipShorter);
  EXPECT_EQ(range_reply(response(206, "part", "Partial Content"), 5, 9), "part");
  EXPECT_EQ(range_reply(response(416, "", "Range Not Satisfiable"), 0, 1).error(), "416 Range Not Satisfiable");
  EXPECT_EQ(range_reply(response(204, "", "No Content"), 0, 1).error(), "204 No Content");
  EXPECT_EQ(range_reply(std::unexpected(std::string("refused")), 0, 1).error(), "refused");
}

TEST(Decoders, LiveReplies) {
  // Adds the sequence header after the given ones, so a case can supply its own pose headers.
  auto frame = [](std::string seq, Headers more = {}) {
    more.emplace_back("X-Frame-Seq", std::move(seq));
    return response(200, "JPEG", "OK", std::move(more));
  };
  // A leading plus is accepted in the number, and header names match in either case. Pose data
  // that cannot be parsed costs the pose but not the frame.
  auto r = live_reply(frame("+12", {{"X-Pose-State", "live"}, {"x-pose", "{not json"}}));
  ASSERT_TRUE(std::holds_alternative<LiveFrame>(r));
  const auto& f = std::get<LiveFrame>(r);
  EXPECT_EQ(f.seq, 12u);
  EXPECT_EQ(f.jpeg, "JPEG");
  EXPECT_FALSE(f.pose);
  EXPECT_EQ(f.pose_state, (PoseState{"live", std::nullopt}));
  // The long number is 2^64, one more than 64 bits can hold; it has to fail and not wrap round to
  // 0. A sign without digits fails as well.
  for (const char* bad : {"-1", "12a", "", "18446744073709551616", "+"}) {
    auto b = live_reply(frame(bad));
    ASSERT_TRUE(std::holds_alternative<LiveFailed>(b)) << bad;
    EXPECT_EQ(std::get<LiveFailed>(b).error, kUnexpectedReply);
  }
  EXPECT_TRUE(std::holds_alternative<LiveFailed>(live_reply(response(200, "JPEG", "OK"))));
  // A 204 is not a failure: there is no picture yet, but the pose state is still read.
  auto none = live_reply(response(204, "", "No Content", {{"x-pose-state", "off"}}));
  ASSERT_TRUE(std::holds_alternative<LiveNoFrame>(none));
  EXPECT_EQ(std::get<LiveNoFrame>(none).pose_state, (PoseState{"off", std::nullopt}));
  auto failed = live_reply(response(503, "", "Service Unavailable"));
  EXPECT_EQ(std::get<LiveFailed>(failed).error, "503 Service Unavailable");
}

TEST(Decoders, SmallReplies) {
  EXPECT_TRUE(analyze_done(response(200, "", "OK")));
  // A 202 means the work was accepted, not finished, so it does not count as done.
  EXPECT_FALSE(analyze_done(response(202, "", "Accepted")));
  EXPECT_FALSE(analyze_done(std::unexpected(std::string("refused"))));
  EXPECT_TRUE(auto_chip_reply(response(200, "not read", "OK")));
  EXPECT_EQ(auto_chip_reply(response(409, R"({"error":"no simulator"})", "Conflict")).error(), "409 no simulator");
  // The body is valid JSON but an array where an object is expected, so the shape is checked as
  // well as the syntax.
  EXPECT_EQ(save_reply(response(200, "[1]", "OK")).error(), kUnexpectedReply);
  EXPECT_TRUE(save_reply(response(200, R"({"restarted":[],"stopped":[]})", "OK")));
  EXPECT_EQ(cameras_reply(response(500, "", "Internal Server Error")).error(), "500 Internal Server Error");
  EXPECT_FALSE(sidecar_reply(response(200, "\xff", "OK")));
  EXPECT_FALSE(json_reply<records::BodyTrackingModels>(response(200, "{", "OK")));
}

TEST(Decoders, UncheckedFetchesIgnoreTheStatus) {
  // The body alone decides: a 500 with a readable record decodes, while a 200 with broken JSON
  // gives nothing.
  auto blocks = unchecked_reply<records::BlocksResponse>(response(500, R"({"session":3,"blocks":[]})", "x"));
  ASSERT_TRUE(blocks);
  EXPECT_EQ(blocks->session, 3u);
  EXPECT_FALSE(unchecked_reply<records::BlocksResponse>(response(200, "oops", "OK")));
  EXPECT_FALSE(unchecked_reply<records::BlocksResponse>(std::unexpected(std::string("refused"))));
}

TEST(PendingHolder, SlotsKeepTheNewestQueuesKeepAll) {
  auto p = new_pending();
  p->with([](PendingValues& v) { v.tuning_result = Done{}; });
  p->with([](PendingValues& v) { v.tuning_result = std::unexpected(std::string("second")); });
  p->with([](PendingValues& v) { v.action_replies.emplace_back("a", Reconnected{}); });
  p->with([](PendingValues& v) { v.action_replies.emplace_back("b", std::unexpected(std::string("no"))); });
  auto got = p->try_take();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->tuning_result->error(), "second");
  ASSERT_EQ(got->action_replies.size(), 2u);
  EXPECT_EQ(got->action_replies[1].first, "b");
  // The first take left the holder empty. A second one still succeeds, with unset slots and empty
  // queues.
  auto again = p->try_take();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->tuning_result);
  EXPECT_TRUE(again->action_replies.empty());

  // A callback that fails under the lock breaks the holder; later ones drop.
  p->with([](PendingValues&) { throw std::runtime_error("boom"); });
  EXPECT_TRUE(p->broken());
  p->with([](PendingValues& v) { v.tuning_result = Done{}; });
  EXPECT_FALSE(p->try_take()->tuning_result);
}

TEST(BaseUrl, SetOnceThenFixed) {
  // The default until the first setting; a repeated run of the test in the
  // same process finds its own earlier setting in place.
  const std::string before = api_url("/api/status");
  EXPECT_TRUE(before == "http://127.0.0.1:5880/api/status" || before == "http://127.0.0.1:9000/api/status")
      << before;
  set_base_url("http://127.0.0.1:9000");
  // The first setting wins, so this second address has no effect and URLs keep port 9000.
  set_base_url("http://127.0.0.1:9001");
  EXPECT_EQ(api_url("/api/status"), "http://127.0.0.1:9000/api/status");
}

}  // namespace
}  // namespace brivane::ui::net
