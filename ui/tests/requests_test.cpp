/*
 * Checks HubApi and its URL helpers against a fake HTTP client. A call on the API becomes a
 * request that the fake stores; when the test answers it, the stored callback parses the reply,
 * puts it into the shared pending slots or queues and asks for a repaint if there is something new
 * to show. `try_take` then hands over what has gathered. Each callback belongs to its own request,
 * so the test decides when and how each one ends.
 */
#include "brivane/ui/requests.hpp"

#include <gtest/gtest.h>

#include "brivane/ui/shots/export.hpp"

#include <atomic>

namespace brivane::ui::net {
namespace {

// Records every request; the test completes them by hand.
struct FakeHttp : HttpClient {
  std::vector<std::pair<HttpRequest, HttpCallback>> calls;
  void fetch(HttpRequest request, HttpCallback done) override { calls.emplace_back(std::move(request), std::move(done)); }
  // The callback runs inside this call, so its results can be checked straight after. A failure
  // without any response has to be passed to the callback directly.
  void answer(std::size_t i, unsigned status, std::string body = {}, std::string text = "OK") {
    calls.at(i).second(HttpResponse{status, std::move(text), {}, std::move(body)});
  }
};

struct RequestsTest : ::testing::Test {
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  std::atomic<int> repaints{0};
  // Must stay below `http`: members are built in order of declaration, and this one takes `http`
  // at once.
  HubApi api{http, new_pending(), [this] { ++repaints; }};
  // Needs at least one request, and the reference lasts only until the next fetch, which may move
  // the vector's contents.
  const HttpRequest& last() const { return http->calls.back().first; }
};

// The base URL is set once per process; another test may have set it.
std::string base() { return base_url(); }

TEST_F(RequestsTest, UrlsMethodsAndHeaders) {
  api.post_settings(config::BrivaneConfig{}, std::nullopt);
  EXPECT_EQ(last().url, base() + "/api/settings");
  EXPECT_EQ(last().timeout, std::chrono::seconds(60));
  EXPECT_EQ(last().headers, (Headers{{"Accept", "*/*"}, {"Content-Type", "application/json"}}));
  EXPECT_FALSE(last().body.empty());
  api.post_settings(config::BrivaneConfig{}, "general");
  EXPECT_EQ(last().url, base() + "/api/settings?scope=general");

  api.post_reconnect("mevo.0");
  EXPECT_EQ(last().method, "POST");
  EXPECT_EQ(last().url, base() + "/api/actors/mevo.0/reconnect");
  // Content-Type goes out only with a body.
  EXPECT_EQ(last().headers, (Headers{{"Accept", "*/*"}}));
  EXPECT_TRUE(last().body.empty());

  api.post_auto_chip(30);
  EXPECT_EQ(last().headers, (Headers{{"Accept", "*/*"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(last().body, R"({"yards":30})");

  api.fetch_frames(1, "S", "camera.0", {0, 9}, 0, 4096);
  EXPECT_EQ(last().url, base() + "/api/shots/S/video/camera.0.avi");
  // The end passed in is one past the last byte, while a Range header names the last byte itself;
  // an empty range must not wrap below 0.
  EXPECT_EQ(last().headers.back(), (std::pair<std::string, std::string>{"Range", "bytes=0-4095"}));
  api.fetch_frames(1, "S", "camera.0", {0, 0}, 0, 0);
  EXPECT_EQ(last().headers.back().second, "bytes=0-0");

  api.body_models(ModelsCall::CancelDownload);
  EXPECT_EQ(last().method, "DELETE");
  EXPECT_EQ(last().url, base() + "/api/body_tracking/models/download");
  api.fetch_live(3, "camera.1", 17);
  EXPECT_EQ(last().url, base() + "/api/cameras/camera.1/live?after=17");
  api.post_retrack("S", "camera.0");
  EXPECT_EQ(last().url, base() + "/api/shots/S/video/camera.0/analyze?force=1");
  api.post_grouping(records::ShotGrouping::ByClub);
  EXPECT_EQ(last().body, R"({"mode":"by_club"})");

  EXPECT_EQ(export_url("csv", false), base() + "/api/shots/export?format=csv&units=imperial");
  EXPECT_EQ(export_url("csv", true), base() + "/api/shots/export?format=csv&units=metric");
}

// The hub's downloads, which the browser build opens in its own tab.
TEST_F(RequestsTest, DownloadLinksAreTheExportAndTheClipVideos) {
  struct Case {
    std::string url;
    bool download;
  };
  // A link counts only with the hub's base in front and the right path: a clip's .json does not,
  // and x.avi lies one segment too deep.
  const Case cases[] = {
      {export_url("jsonl", false), true},
      {export_url("csv", true), true},
      {clip_url("S", "camera.0", "avi"), true},
      {clip_url("S", "camera.0", "json"), false},
      {analyze_url("S", "camera.0"), false},
      {base() + "/api/shots", false},
      {base() + "/api/shots/S/video/camera.0/x.avi", false},
      {"https://docs.example.org/api/shots/export", false},
      {"https://docs.example.org/guide.avi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(download_url(c.url), c.download) << c.url;
}

TEST_F(RequestsTest, UncheckedFetchesStoreOnlyWhatParses) {
  api.fetch_groups(4);
  api.fetch_groups(5);
  // The status is not looked at: a 500 whose body parses is stored with its generation 4. The
  // garbage for 5 neither replaces it nor asks for a repaint.
  http->answer(0, 500, R"({"session":2,"blocks":[]})", "Internal Server Error");
  http->answer(1, 200, "garbage");
  EXPECT_EQ(repaints, 1);
  auto v = api.pending()->try_take();
  ASSERT_TRUE(v && v->blocks_reply);
  EXPECT_EQ(v->blocks_reply->session, 2u);
  EXPECT_EQ(v->blocks_generation, 4u);
  api.fetch_status();
  http->calls.back().second(std::unexpected(std::string("refused")));
  EXPECT_EQ(repaints, 1);
  EXPECT_FALSE(api.pending()->try_take()->status_reply);
}

TEST_F(RequestsTest, RepliesLandInTheirSlotsAndQueues) {
  api.post_reconnect("a.0");
  api.post_forget_pairing("b.0");
  api.fetch_frames(7, "S", "camera.0", {2, 4}, 900, 1200);
  api.post_analyze(8, "S", "camera.0");
  api.fetch_live(9, "camera.0", 0);
  // 202 counts as success; 409 becomes an error of status and text, without its body.
  http->answer(0, 202, "{}", "Accepted");
  http->answer(1, 409, "busy", "Conflict");
  // A 200 carries the whole file despite the Range header, so bytes 900 to 1200 are cut from it
  // here; of 1000 bytes, 100 remain.
  http->answer(2, 200, std::string(1000, 'x'));
  // 202 says the analysis is only accepted, so `done` is false.
  http->answer(3, 202, "", "Accepted");
  http->answer(4, 204, "", "No Content");
  EXPECT_EQ(repaints, 4);  // a live reply without a frame asks for none
  auto v = api.pending()->try_take();
  ASSERT_TRUE(v);
  ASSERT_EQ(v->action_replies.size(), 2u);
  EXPECT_EQ(v->action_replies[0].first, "a.0");
  EXPECT_EQ(v->action_replies[0].second, Reconnected{true});
  EXPECT_EQ(v->action_replies[1].second.error(), "409 Conflict");
  ASSERT_EQ(v->clip_replies.size(), 2u);
  const auto& frames = std::get<ClipFrames>(v->clip_replies[0]);
  EXPECT_EQ(frames.tag, 7u);
  EXPECT_EQ(frames.chunk, (Window{2, 4}));
  EXPECT_EQ(frames.bytes->size(), 100u);
  EXPECT_FALSE(std::get<ClipAnalyzed>(v->clip_replies[1]).done);
  ASSERT_EQ(v->live_replies.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LiveNoFrame>(v->live_replies[0].second));
}

TEST(ExportMenu, JsonlThenCsv) {
  auto exports = export_entries();
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[0].label, "JSONL");
  EXPECT_EQ(exports[0].format, "jsonl");
  EXPECT_EQ(exports[1].label, "CSV");
  EXPECT_EQ(exports[1].hover, "Decoded shots, one row each. No raw frames.");
}

}  // namespace
}  // namespace brivane::ui::net
