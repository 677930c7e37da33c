/*
 * Checks the HTTP client against a real HTTPS server on loopback, through get_text for small texts
 * and transfer for packages. The first word of a requested path often selects a special behaviour
 * of the server, such as a redirect or a stall. Failures are mostly compared by their exact
 * message, so rewording an error in the client breaks these tests. Server and folder are shared by
 * the suite, while client and context are new for each test and may be changed freely.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "feed_support.hpp"
#include "glenvare/http.hpp"
#include "glenvare/service.hpp"
#include "support/release_server.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

using testing::ReleaseServer;
using testing::TempDir;
using testing::write_text;

// One server for the suite; each test gets a client that trusts its CA.
struct Http : ::testing::Test {
  static inline TempDir* dir = nullptr;
  static inline ReleaseServer* server = nullptr;
  static void SetUpTestSuite() {
    dir = new TempDir("glenvare-http");
    std::filesystem::create_directories(*dir / "files");
    write_text(*dir / "files" / "feed.json", "{\"hello\":1}");
    server = new ReleaseServer(dir->path(), *dir / "files");
  }
  static void TearDownTestSuite() {
    // The server goes first because it serves files from the folder.
    delete server;
    delete dir;
  }

  // Built anew for every test, after SetUpTestSuite has started the server whose port and CA it
  // needs.
  HttpClient client{.origin = server->origin(), .ca_file = server->ca_file().string()};
  Context ctx;

  Result<std::string> text(const std::string& path, std::size_t limit = 65537) {
    return get_text(client, ctx, server->url(path), limit);
  }
};

TEST_F(Http, FetchesAFileAndFollowsTwoRedirectsWithinTheOrigin) {
  EXPECT_EQ(text("feed.json").value(), "{\"hello\":1}");
  // The limit cuts the text instead of failing: 3 leaves the first three characters.
  EXPECT_EQ(text("feed.json", 3).value(), "{\"h");
  EXPECT_EQ(text("redirect/2/feed.json").value(), "{\"hello\":1}");
  // Two redirects are followed, the third is one too many.
  EXPECT_EQ(text("redirect/3/feed.json").error().message, "invalid release");
}

TEST_F(Http, RefusesAddressesAndRedirectsOutsideTheOrigin) {
  for (const char* path : {"to-http/feed.json", "to-host/feed.json", "to-user/feed.json"})
    EXPECT_EQ(text(path).error().message, "invalid release") << path;
  const std::string origin = server->origin();
  // Each address differs from the origin in one respect: scheme, fragment, user name, host name or
  // port; the last does not parse. Appending 0 turns port 40123 into 401230, which a plain prefix
  // comparison would let through.
  for (const std::string& address :
       {"http" + origin.substr(5) + "/feed.json", origin + "/feed.json#x", "https://u@" + origin.substr(8) + "/feed.json",
        "https://localhost:" + origin.substr(origin.rfind(':') + 1) + "/feed.json", origin + "0/feed.json",
        std::string("not a url")})
    EXPECT_EQ(get_text(client, ctx, address, 100).error().message, "invalid release") << address;
  EXPECT_TRUE(same_origin(origin, origin + "/feed.json?x=1"));
}

TEST_F(Http, StatusOtherThan200FailsWithItsCode) {
  EXPECT_EQ(text("missing.json").error().message, "HTTP 404");
  EXPECT_EQ(text("status/500").error().message, "HTTP 500");
  // Even a success code fails when it is not 200.
  EXPECT_EQ(text("status/204").error().message, "HTTP 204");
  // A redirect without a target is an answer like any other.
  EXPECT_EQ(text("status/302").error().message, "HTTP 302");
}

TEST_F(Http, TransportFailuresKeepTheirOwnText) {
  auto big = text("big-header");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "response headers too large");

  // The two timeouts are told apart by making one short at a time. Here the header timeout is the
  // short one; next it is raised to 30 seconds so that the context's deadline ends the same
  // request first.
  client.header_timeout = std::chrono::milliseconds(300);
  EXPECT_EQ(text("hang").error().message, "timeout awaiting response headers");

  client.header_timeout = std::chrono::seconds(30);
  ctx = Context::with_deadline(Context::Clock::now() + std::chrono::milliseconds(300));
  EXPECT_EQ(text("hang").error().message, "operation deadline exceeded");

  // The system's authorities do not know the test CA.
  client.ca_file.clear();
  // The expired deadline has to go, or the request would fail for that reason and not for the
  // unknown CA.
  ctx = Context{};
  auto untrusted = text("feed.json");
  ASSERT_FALSE(untrusted);
  // The text for a failed certificate check is not pinned, only that it differs from a refused
  // release.
  EXPECT_NE(untrusted.error().message, "invalid release");
}

// The package copy: the declared length, the total and the idle timer.
TEST_F(Http, TransferCopiesExactlyTheManifestsSizeOrFails) {
  const std::string package(300000, 'k');
  write_text(*dir / "files" / "package.exe", package);
  // Runs one transfer into a freshly truncated file and returns "ok" or the error, together with
  // the bytes that reached the file. The size shows whether a refusal came before or after
  // writing.
  auto into = [&](const std::string& path, std::int64_t size, std::chrono::milliseconds idle = std::chrono::seconds(5),
                  int* reports = nullptr) {
    Manifest m;
    m.Url = server->url(path);
    m.DownloadBytes = size;
    const auto file = *dir / "out.exe";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto done = transfer(client, Context{}, fd, [&](std::int64_t) { if (reports) ++*reports; }, m, idle,
                         std::chrono::milliseconds(0));
    ::close(fd);
    auto written = std::filesystem::file_size(file);
    return std::pair{done ? std::string("ok") : done.error().message, written};
  };
  const auto size = static_cast<std::int64_t>(package.size());
  int reports = 0;
  EXPECT_EQ(into("package.exe", size, std::chrono::seconds(5), &reports), std::pair(std::string("ok"), package.size()));
  // 300000 bytes take at least three pieces: 131072 + 131072 + 37856.
  EXPECT_GE(reports, 3);  // one per piece of at most 128 KiB
  // A declared length other than the manifest's is refused before any byte is written.
  EXPECT_EQ(into("length/400000/package.exe", size), std::pair(std::string("invalid release"), std::uintmax_t{0}));
  // The server has 300000 bytes and the manifest claims 300001, so a body that is too small is
  // refused as well.
  EXPECT_EQ(into("package.exe", size + 1).first, "invalid release");
  // A body longer than the manifest's size stops at it.
  auto longer = into("nolength/package.exe", size - 1);
  EXPECT_EQ(longer.first, "invalid release");
  // An upper bound only: the copy may stop earlier, but must not write past the manifest's size.
  EXPECT_LE(longer.second, package.size() - 1);
  EXPECT_NE(into("short/package.exe", size).first, "ok");
  // The idle limit drops from 5 seconds to 400 milliseconds to keep the wait short.
  EXPECT_EQ(into("stall/package.exe", size, std::chrono::milliseconds(400)).first, "download stalled");
  EXPECT_EQ(into("to-http/package.exe", size).first, "invalid release");
}

}  // namespace
}  // namespace glenvare
