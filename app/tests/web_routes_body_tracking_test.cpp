// The body-tracking model routes against the loopback server: the file state
// of the configured pose model, starting a download once, stopping it, and
// nothing to do when the files are there. The models folder is a temporary
// one, its addresses point at loopback listeners that never answer.

#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/pose/models.hpp"
#include "brivane/config/root.hpp"
#include "brivane/testing/log_capture.hpp"
#include "harlen/pose/model.hpp"
#include "web_fixture.hpp"

namespace {

namespace web = brivane::actors::web;
using brivane::testing::TempDir;
using brivane::testing::WebFixture;
using Verb = boost::beast::http::verb;

// A loopback port that takes connections and never answers them.
class SilentListener {
 public:
  // The port in `a` stays zero from the braces, so the kernel picks a free one at bind. Nothing
  // here calls accept: the kernel completes the handshake for up to the backlog of connections,
  // and a client then waits for bytes that never come.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the buffer's size and overwrites it with the address length, so it
    // must be set before the call.
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // The kernel reports the port in network byte order; it is turned round here because callers
    // print it into URLs.
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  unsigned short port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

// The user's data folder is a temporary one while it lives.
class DataHome {
 public:
  // The old value is saved before it is overwritten. The models folder is made here because an
  // ofstream creates files but no folders, and the tests write into it straight away.
  DataHome() {
    if (const char* old = ::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    std::filesystem::create_directories(models());
  }
  ~DataHome() {
    if (old_) {
      ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  std::filesystem::path models() const { return dir_.path() / "brivane" / "models"; }

 private:
  // Built before the constructor body uses its path, and destroyed after the destructor body, when
  // the variable no longer names this folder.
  TempDir dir_{"brivane-data"};
  // Empty means the variable was not set at all, which is restored with unsetenv rather than with
  // an empty value.
  std::optional<std::string> old_;
};

// Addresses for every entry on the listener, with the digests of `content`
// for the two entries named there.
void write_addresses(const DataHome& home, unsigned short port, const std::map<std::string, std::string>& digests) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& e : harlen::pose::model::table()) {
    const auto it = digests.find(e.name);
    j[e.name] = {{"url", "https://127.0.0.1:" + std::to_string(port) + "/" + e.name},
                 {"sha256", it != digests.end() ? it->second : std::string(64, '0')}};
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // can be read once the function returns.
  std::ofstream(home.models() / brivane::cameras::pose::kAddressesFile) << j.dump();
}

// A body that is not JSON makes parse throw, which fails the calling test.
nlohmann::json body_of(const WebFixture::ClientResponse& res) { return nlohmann::json::parse(res.body()); }

TEST(WebRoutesBodyTracking, StartsOneDownloadStopsItAndFollowsTheConfiguredModel) {
  // The order of these locals matters: the folder, the address file and the log capture are in
  // place before the fixture starts, and the fixture is torn down before the listener and the
  // folder.
  DataHome home;
  SilentListener silent;
  write_addresses(home, silent.port(), {});
  brivane::testing::LogCapture log("brivane_cameras::pose::models");
  WebFixture f;
  f.serve(web::build_router(f.web));

  auto res = f.call(Verb::get, "/api/body_tracking/models");
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res[boost::beast::http::field::content_type], "application/json");
  auto j = body_of(res);
  EXPECT_EQ(j["state"], "missing");
  // The fixture is given no settings here, so this is the default model.
  EXPECT_EQ(j["model"], "rtmpose-m");
  EXPECT_EQ(j["dir"], home.models().string());
  ASSERT_EQ(j["files"].size(), 2u);
  EXPECT_EQ(j["files"][0]["name"], "rtmpose-m-halpe26.onnx");
  EXPECT_EQ(j["files"][0]["host"], "127.0.0.1:" + std::to_string(silent.port()));
  EXPECT_EQ(j["files"][1]["label"], "YOLOX-Tiny person detector");
  EXPECT_FALSE(j.contains("download"));

  res = f.call(Verb::post, "/api/body_tracking/models/download");
  EXPECT_EQ(res.result_int(), 202);
  j = body_of(res);
  EXPECT_EQ(j["state"], "downloading");
  ASSERT_TRUE(j.contains("download")) << res.body();
  // The listener sends nothing, so the total of 75,905,106 bytes cannot come from a response; it
  // is known before the first byte arrives.
  EXPECT_EQ(j["download"]["total"], 55'685'444u + 20'219'662u);
  // The first download cannot have ended in between, as its server stays silent, so this request
  // surely meets a running one.
  res = f.call(Verb::post, "/api/body_tracking/models/download");
  EXPECT_EQ(res.result_int(), 202) << "already running";
  EXPECT_EQ(body_of(res)["state"], "downloading");

  // While a download runs, every choice reads downloading.
  ASSERT_TRUE(f.system->config().update([](brivane::config::BrivaneConfig& c) {
    c.body_tracking.model = brivane::config::PoseModel::RtmposeS;
  }));
  j = body_of(f.call(Verb::get, "/api/body_tracking/models"));
  EXPECT_EQ(j["model"], "rtmpose-s");
  EXPECT_EQ(j["files"][0]["name"], "rtmpose-s-halpe26.onnx");
  EXPECT_EQ(j["state"], "downloading");

  // The answer already reads missing while the worker may still be winding down, hence the wait on
  // the log further below.
  res = f.call(Verb::delete_, "/api/body_tracking/models/download");
  EXPECT_EQ(res.result_int(), 200);
  j = body_of(res);
  EXPECT_EQ(j["state"], "missing");
  EXPECT_FALSE(j.contains("error"));
  EXPECT_FALSE(j.contains("download"));
  // Stopping with nothing running is no error and gives the same answer.
  res = f.call(Verb::delete_, "/api/body_tracking/models/download");
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_EQ(body_of(res)["state"], "missing");
  // The stopped download winds down by itself and leaves nothing behind.
  ASSERT_TRUE(WebFixture::wait_until([&] { return log.contains("the canceled download stopped"); }));
  // Looked at only after the log line, since a worker still running could have a partial file in
  // the folder. What remains is the address file written by the test.
  EXPECT_EQ(brivane::testing::names_in(home.models()), std::set<std::string>{"sources.json"});
}

TEST(WebRoutesBodyTracking, NothingToDownloadWhenTheFilesAreThere) {
  DataHome home;
  SilentListener silent;
  std::map<std::string, std::string> digests;
  for (const std::string name : {"rtmpose-s-halpe26", "yolox-tiny"}) {
    const auto model_spec = *harlen::pose::model::find(name);
    // The file has the exact size from the table and is filled with the length of its name: 17 for
    // rtmpose-s-halpe26, 10 for yolox-tiny. The contents therefore differ, and so do the digests.
    std::string bytes(model_spec.size, static_cast<char>(name.size()));
    std::ofstream(model_spec.path_in(home.models()), std::ios::binary) << bytes;
    digests[name] = harlen::pose::model::sha256_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  write_addresses(home, silent.port(), digests);
  // The settings must name rtmpose-s, as its file was written above; the default model's file is
  // not in the folder.
  WebFixture f(R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[body_tracking]
model = "rtmpose-s"
)");
  f.serve(web::build_router(f.web));
  auto res = f.call(Verb::post, "/api/body_tracking/models/download");
  // 200 instead of 202 tells that no download was started.
  EXPECT_EQ(res.result_int(), 200);
  auto j = body_of(res);
  EXPECT_EQ(j["state"], "ready");
  EXPECT_TRUE(j["files"][0]["present"]);
  EXPECT_TRUE(j["files"][1]["present"]);
  // Asks the service itself, so a download begun behind a ready answer would show.
  EXPECT_FALSE(f.system->cameras()->models().downloading());
}

}  // namespace
