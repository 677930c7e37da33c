/*
 * Runs model downloads against a local HTTPS server and looks at both the result and what stays in
 * the models folder. Each test puts content under the server's root, builds a model entry with
 * that content's size and digest, then calls fetch_model into a folder of its own. Failure cases
 * bend one thing, such as the address, the size or the archive, and expect an error with no
 * partial file left. The server and its root are shared by the whole suite, so served file names
 * must not clash between tests. The last test exercises the temporary file type alone.
 */
#include "harlen/pose/download.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <thread>

#include "brivane/testing/files.hpp"
#include "brivane/testing/ports.hpp"
#include "support/https_server.hpp"

namespace {

using namespace harlen::pose;
using namespace harlen::pose::download;
using brivane::testing::names_in;
using brivane::testing::read_text;
using brivane::testing::TempDir;
using brivane::testing::write_text;
using harlen::Error;

// Repeatable filler from a linear congruential generator: the same n and seed give the same bytes,
// while another seed gives other content of equal length. Unsigned arithmetic wraps by definition,
// and the top byte is taken because the low bits of such a generator repeat quickly.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Also used to compare file contents, so a failed check prints two short digests instead of binary
// data.
std::string digest_of(const std::string& s) {
  return model::sha256_hex({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// A zip archive with the named members.
void write_zip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& members) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : members) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
    // the members must stay alive until then.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// The server is started once for the suite because the statics are shared, while googletest builds
// a new fixture, and with it an empty dir_, for each test.
class PoseDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir("pose-https");
    root_ = new TempDir("pose-root");
    server_ = new harlen::testing::HttpsServer(work_->path(), root_->path());
    // Must come before the first fetch: the server's certificate is signed by a test authority
    // that has to be trusted for the handshake to succeed.
    harlen::testing::trust_test_ca(server_->ca_file());
  }
  static void TearDownTestSuite() {
    // Reverse order of creation, so the server is gone before the directories it was given are
    // deleted.
    delete server_;
    delete root_;
    delete work_;
  }

  // A plain entry served as `file` with the given content.
  model::ModelSpec plain(const std::string& file, const std::string& content) {
    // The name is the file's stem because the model is stored as name plus ".onnx": "plain.onnx"
    // gives "plain" and lands as "plain.onnx" again.
    write_text(*root_ / file, content);
    model::ModelSpec model_spec = *model::find("yolox-nano");
    model_spec.name = std::filesystem::path(file).stem().string();
    model_spec.url = server_->url(file);
    model_spec.size = content.size();
    model_spec.sha256 = digest_of(content);
    return model_spec;
  }

  // An archive entry whose member is `member` of `content`, served as `file`.
  model::ModelSpec archived(const std::string& file, const std::string& member, const std::string& content) {
    // Unlike plain(), this writes nothing to the root; the test must have put the archive there.
    // Size and digest describe the extracted member, not the zip.
    model::ModelSpec model_spec = *model::find("rtmpose-s-halpe26");
    model_spec.name = "packed";
    model_spec.url = server_->url(file);
    model_spec.archive_member = member;
    model_spec.size = content.size();
    model_spec.sha256 = digest_of(content);
    return model_spec;
  }

  // Lists every name in the models folder, so a forgotten partial file or archive shows up too.
  std::set<std::string> left() const { return names_in(dir_.path()); }

  static inline TempDir* work_ = nullptr;
  static inline TempDir* root_ = nullptr;
  static inline harlen::testing::HttpsServer* server_ = nullptr;
  TempDir dir_{"pose-models"};
};

TEST_F(PoseDownload, FetchesAPlainFileWithProgressAndHandsItOverWhole) {
  const auto content = pattern(200'000, 1);
  const auto model_spec = plain("plain.onnx", content);
  std::vector<DownloadProgress> seen;
  auto got = fetch_model(model_spec, dir_.path(), [&](const DownloadProgress& p) { seen.push_back(p); });
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, dir_.path() / "plain.onnx");
  EXPECT_EQ(digest_of(read_text(*got)), digest_of(content));
  EXPECT_EQ(left(), std::set<std::string>{"plain.onnx"});
  ASSERT_GE(seen.size(), 2u);
  // The first report comes before any body bytes, already with the total; the last one must reach
  // the full size.
  EXPECT_EQ(seen.front().done, 0u);
  EXPECT_EQ(seen.front().total, content.size());
  EXPECT_EQ(seen.back().done, content.size());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].done, seen[i - 1].done);

  // A verified file in place is not fetched again, even from a dead address.
  auto again = model_spec;
  // Nothing is served under this name, so success proves that the file in place was used.
  again.url = server_->url("gone.onnx");
  EXPECT_EQ(fetch_model(again, dir_.path()), dir_.path() / "plain.onnx");
}

TEST_F(PoseDownload, WithoutALengthProgressHasNoTotal) {
  const auto content = pattern(70'000, 2);
  auto model_spec = plain("nolength.onnx", content);
  model_spec.url = server_->url("nolength/nolength.onnx");
  std::vector<DownloadProgress> seen;
  ASSERT_TRUE(fetch_model(model_spec, dir_.path(), [&](const DownloadProgress& p) { seen.push_back(p); }));
  ASSERT_FALSE(seen.empty());
  for (const auto& p : seen) EXPECT_FALSE(p.total);
}

TEST_F(PoseDownload, TakesTheMemberOutOfAnArchiveAndDropsTheArchive) {
  const auto content = pattern(150'000, 3);
  const std::string member = "x/rtm/end2end.onnx";
  // The wanted member is second and sits in subfolders, so it has to be found by its full name.
  write_zip(*root_ / "pack.zip", {{"x/readme.txt", "hello"}, {member, content}});
  const auto model_spec = archived("pack.zip", member, content);
  auto got = fetch_model(model_spec, dir_.path());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(digest_of(read_text(*got)), digest_of(content));
  EXPECT_EQ(left(), std::set<std::string>{"packed.onnx"});
}

TEST_F(PoseDownload, EveryFailureLeavesNoFileBehind) {
  const auto content = pattern(100'000, 4);
  const std::string member = "m/end2end.onnx";
  write_zip(*root_ / "good.zip", {{member, content}});
  write_zip(*root_ / "other.zip", {{"m/else.onnx", content}});
  // One byte more than the entry allows: 100001 against 100000.
  write_zip(*root_ / "big.zip", {{member, content + "!"}});
  const auto zip = read_text(*root_ / "good.zip");
  // A zip keeps its directory of members at the end, so the first half alone can't be opened as an
  // archive.
  write_text(*root_ / "truncated.zip", zip.substr(0, zip.size() / 2));
  // Same length as the expected content, so only the digest can tell them apart.
  write_text(*root_ / "wrong.onnx", pattern(100'000, 5));
  write_text(*root_ / "f.onnx", content);

  struct Case {
    std::string name;
    model::ModelSpec model_spec;
    Error::Kind kind;
    std::string starts;     // the message begins with it
    std::string contains;   // and holds it
  };
  // A path holding "://" is used as a full address; anything else is resolved against the server.
  // The entry keeps the size and digest of `content` in both cases.
  auto from = [&](std::string path) {
    auto s = plain("f.onnx", content);
    s.url = path.find("://") != std::string::npos ? path : server_->url(path);
    return s;
  };
  auto zipped = [&](std::string file) { return archived(file, member, content); };
  auto sized = [&](std::uint64_t size) {
    auto s = from("f.onnx");
    s.size = size;
    return s;
  };
  // An empty `starts` or `contains` matches any message, which leaves the kind as the main check
  // where the wording comes from elsewhere.
  std::vector<Case> cases = {
      {"wrong digest", from("wrong.onnx"), Error::Kind::Model, "model `f`: SHA-256 mismatch: expected ", "(100000 bytes)"},
      // The right digest, but the entry's size says other bytes.
      {"one byte short", sized(99'999), Error::Kind::Model, "model `f`: the downloaded file is 100000 bytes, expected 99999", ""},
      {"one byte over", sized(100'001), Error::Kind::Model, "model `f`: the downloaded file is 100000 bytes, expected 100001", ""},
      {"truncated zip", zipped("truncated.zip"), Error::Kind::Download, "downloading `" + server_->url("truncated.zip") + "`: ", ""},
      {"no such member", zipped("other.zip"), Error::Kind::Download, "downloading `", "archive member `m/end2end.onnx`: "},
      {"member too large", zipped("big.zip"), Error::Kind::Download, "downloading `",
       "archive member `m/end2end.onnx` is larger than 100000 bytes"},
      {"not found", from("missing.onnx"), Error::Kind::Download, "downloading `", "404"},
      {"short body", from("short/f.onnx"), Error::Kind::Download, "downloading `", ""},
      {"redirect to http", from("to-http/f.onnx"), Error::Kind::Download, "downloading `", ""},
      {"redirect loop", from("loop/0"), Error::Kind::Download, "downloading `", "redirect"},
      {"plain http", from("http://127.0.0.1:1/f.onnx"), Error::Kind::Download, "downloading `http://127.0.0.1:1/f.onnx`: not an https:// URL", ""},
      {"upper-case scheme", from("HTTPS://127.0.0.1:1/f.onnx"), Error::Kind::Download, "", "not an https:// URL"},
      {"refused", from("https://127.0.0.1:" + std::to_string(brivane::testing::refused_port()) + "/f.onnx"),
       Error::Kind::Download, "downloading `", ""},
  };
  // All cases share one folder. Each must leave it empty, or the next one would start with a stray
  // file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fetch_model(c.model_spec, dir_.path());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), c.kind) << got.error().message();
    EXPECT_TRUE(got.error().message().starts_with(c.starts)) << got.error().message();
    EXPECT_NE(got.error().message().find(c.contains), std::string::npos) << got.error().message();
    EXPECT_TRUE(left().empty()) << *left().begin();
  }
}

TEST_F(PoseDownload, AStalledServerOrAnOversizeBodyEndsTheDownload) {
  const auto content = pattern(100'000, 6);
  auto model_spec = plain("slow.onnx", content);
  model_spec.url = server_->url("stall/slow.onnx");
  Limits limits;
  // Shortens the wait for data to one second, the figure the message below repeats.
  limits.read = std::chrono::seconds(1);
  auto stalled = fetch_model(model_spec, dir_.path(), {}, {}, limits);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message(), "downloading `" + model_spec.url + "`: nothing received for 1 s");
  EXPECT_TRUE(left().empty());

  model_spec.url = server_->url("nolength/slow.onnx");
  // Back to the defaults, so only the body limit is in play. This path announces no length, so the
  // excess over 50000 bytes shows only as the body arrives.
  limits = Limits{};
  limits.max_body = 50'000;
  auto big = fetch_model(model_spec, dir_.path(), {}, {}, limits);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(),
            "downloading `" + model_spec.url + "`: the response body is larger than 50000 bytes");
  EXPECT_TRUE(left().empty());
}

TEST_F(PoseDownload, ACancelStopsBeforeTheNetworkOrDuringAStall) {
  const auto content = pattern(100'000, 7);
  auto model_spec = plain("c.onnx", content);
  // The flag is already set when the call starts, so not even the initial zero progress report may
  // appear.
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  std::vector<DownloadProgress> seen;
  auto got = fetch_model(model_spec, dir_.path(), [&](const DownloadProgress& p) { seen.push_back(p); }, cancel);
  EXPECT_EQ(got.error().kind(), Error::Kind::DownloadCanceled);
  EXPECT_EQ(got.error().message(), "download canceled");
  EXPECT_TRUE(seen.empty()) << "no network access";

  cancel->store(false);
  model_spec.url = server_->url("stall/c.onnx");
  // The thread holds its own reference to the flag and raises it while the download below hangs on
  // the stalled path.
  std::thread later([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  got = fetch_model(model_spec, dir_.path(), {}, cancel);
  later.join();
  EXPECT_EQ(got.error().kind(), Error::Kind::DownloadCanceled) << got.error().message();
  // A wide bound for slow machines; the error kind above is what tells a cancel from a read
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(left().empty());

  // Already there and valid: the path, whatever the flag says.
  write_text(dir_ / "c.onnx", content);
  // The flag is still set and the address still stalls, so only the check of the existing file can
  // make this succeed.
  EXPECT_EQ(fetch_model(model_spec, dir_.path(), {}, cancel), dir_.path() / "c.onnx");
}

TEST_F(PoseDownload, AWrongFileInPlaceIsReplacedOnlyByMatchingBytes) {
  const auto content = pattern(80'000, 8);
  auto model_spec = plain("r.onnx", content);
  // Equal in size to the right content, so the existing file must be rejected by digest.
  const auto wrong = pattern(80'000, 9);
  write_text(dir_ / "r.onnx", wrong);
  write_text(*root_ / "r-bad.onnx", pattern(80'000, 10));
  auto bad = model_spec;
  bad.url = server_->url("r-bad.onnx");
  // Three contents are in play: seed 9 in place, seed 10 served, seed 8 expected. The served bytes
  // fail the check, and the old file must survive untouched.
  ASSERT_FALSE(fetch_model(bad, dir_.path()));
  EXPECT_EQ(digest_of(read_text(dir_ / "r.onnx")), digest_of(wrong));
  ASSERT_TRUE(fetch_model(model_spec, dir_.path()));
  EXPECT_EQ(digest_of(read_text(dir_ / "r.onnx")), digest_of(content));
  EXPECT_EQ(left(), std::set<std::string>{"r.onnx"});
}

TEST(PoseTempFile, NamesApartDeletesUnlessPersisted) {
  TempDir dir("pose-temp");
  const auto target = dir / "rtmpose-m-halpe26.onnx";
  auto a = TempFile::create(target);
  auto b = TempFile::create(target);
  ASSERT_TRUE(a && b);
  // Partial names are the target's name, ".part-", the process id and a counter. The id keeps
  // processes apart, the counter keeps files within one process apart.
  const std::string stem = "rtmpose-m-halpe26.onnx.part-" + std::to_string(::getpid()) + "-";
  const auto na = a->path().filename().string();
  const auto nb = b->path().filename().string();
  ASSERT_TRUE(na.starts_with(stem) && nb.starts_with(stem)) << na << " " << nb;
  // The counter goes up by one per file: if the first ends in 7, the second ends in 8.
  EXPECT_EQ(std::stoull(nb.substr(stem.size())), std::stoull(na.substr(stem.size())) + 1);
  ASSERT_EQ(::write(a->fd(), "abc", 3), 3);
  ASSERT_TRUE(TempFile::persist(std::move(*a), target));
  EXPECT_EQ(read_text(target), "abc");
  { auto dropped = std::move(*b); }
  // The second file was moved into an object that went out of scope without being persisted, which
  // deleted it; the persisted one lost its partial name.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"rtmpose-m-halpe26.onnx"});
}

}  // namespace
