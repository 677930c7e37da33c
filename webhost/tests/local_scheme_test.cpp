#include <gtest/gtest.h>

#include <brivane/testing/files.hpp>

#include "quorlin/local_scheme.hpp"

namespace qrl {
namespace {

namespace fs = std::filesystem;
using brivane::testing::TempDir;
using brivane::testing::write_text;

class LocalScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "game";
    fs::create_directories(root / "ui");
    fs::create_directories(root / "settings" / "deep");
    fs::create_directories(root / "plain");
    write_text(root / "index.html", "<p>home</p>");
    write_text(root / "ui" / "index.html", "<p>ui</p>");
    write_text(root / "settings" / "index.html", "<p>settings</p>");
    write_text(root / "app.js", "go()");
    write_text(root / "mod.wasm", "\0asm");
    write_text(root / "data.json", "{}");
    write_text(root / "blob.qqq", "?");
    write_text(root / "Pic.PNG", "png");
    write_text(root / "with space.txt", "spaced");
    // This file lies next to the mapped folder, not in it. The two links below lead to it from
    // inside, one directly and one through its directory, so the check for leaving the folder has
    // to follow links.
    write_text(dir / "secret.txt", "secret");
    fs::create_symlink(dir / "secret.txt", root / "link.txt");
    fs::create_directory_symlink(dir.path(), root / "out");
    table.Map("game", root.string());
  }
  // The answer with the file it names read in, as the engine sends it.
  LocalResponse Get(const std::string& url) {
    LocalResponse response = AnswerLocalRequest(table, {url, "GET"});
    // A response that names a file leaves its body empty and gives the size. Errors and redirects
    // name no file and carry their short text in body, so they pass through unchanged.
    if (!response.bodyFile.empty()) {
      EXPECT_TRUE(response.body.empty()) << url << ": a file is named, never read whole";
      EXPECT_EQ(response.bodySize, fs::file_size(response.bodyFile)) << url;
      response.body = brivane::testing::read_text(response.bodyFile);
    }
    return response;
  }

  TempDir dir{"quorlin"};
  fs::path root;
  LocalHostTable table;
};

TEST_F(LocalScheme, StatusesForEveryKindOfRequest) {
  // A missing path whose last element has an extension gives 404; one without falls back to the
  // nearest index.html above, so settings/deep/x gets the settings page. "missing." counts as
  // having an extension and ".hidden" does not. Escaped slashes and backslashes are decoded before
  // the path is checked, which is why those ways out give 403. %00 is not decoded and just names a
  // missing file.
  struct Case { const char* url; int status; const char* body; } cases[] = {
      {"app://Game/ui/index.html", 200, "<p>ui</p>"},
      {"app://game/", 200, "<p>home</p>"},
      {"app://game", 200, "<p>home</p>"},
      {"app://game/ui/", 200, "<p>ui</p>"},
      {"app://game/with%20space.txt", 200, "spaced"},
      {"app://game/ui%2Findex.html", 200, "<p>ui</p>"},
      {"app://game/ui?x=1", 301, "301 Moved Permanently"},
      {"app://game/plain/", 200, "<p>home</p>"},  // no index.html there: the nearest above
      {"app://game/missing.js", 404, "404 Not Found"},
      {"app://game/missing.", 404, "404 Not Found"},
      {"app://game/settings/audio", 200, "<p>settings</p>"},
      {"app://game/settings/deep/x", 200, "<p>settings</p>"},
      {"app://game/plain/route", 200, "<p>home</p>"},
      {"app://game/.hidden", 200, "<p>home</p>"},
      {"app://other/index.html", 404, "404 Not Found"},
      {"app://game/a%2F..%2F..%2Fsecret.txt", 403, "403 Forbidden"},
      {"app://game/..%5Csecret.txt", 403, "403 Forbidden"},
      {"app://game/link.txt", 403, "403 Forbidden"},
      {"app://game/out/secret.txt", 403, "403 Forbidden"},
      {"app://game/%00x.js", 404, "404 Not Found"},
      {"http://game/index.html", 400, "400 Bad Request"},
      {"app:///index.html", 400, "400 Bad Request"},
  };
  for (auto [url, status, body] : cases) {
    auto response = Get(url);
    EXPECT_EQ(response.status, status) << url;
    EXPECT_EQ(response.body, body) << url;
    // A redirect also has a header, but it is Location, so the name must be compared and not just
    // the presence of one.
    bool cached = !response.headers.empty() && response.headers[0].first == "Cache-Control";
    EXPECT_EQ(cached, status == 200) << url << ": only files carry no-cache";
  }
}

TEST_F(LocalScheme, AFolderWithoutSlashRedirectsKeepingEscapesAndQuery) {
  fs::create_directories(root / "a b");
  // Without the slash, relative links in the folder's page would resolve against its parent. The
  // slash goes in before the query, %20 stays escaped, and the host comes out in lower case.
  auto response = Get("app://GAME/a%20b?x=1&y");
  EXPECT_EQ(response.status, 301);
  EXPECT_EQ(response.statusText, "Moved Permanently");
  EXPECT_EQ(response.mimeType, "text/plain");
  ASSERT_EQ(response.headers.size(), 1u);
  EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>("Location", "app://game/a%20b/?x=1&y")));
  EXPECT_EQ(Get("app://game/ui").headers[0].second, "app://game/ui/");
}

TEST_F(LocalScheme, MimeTypesAndCharsets) {
  // The extension is matched without regard to case, as Pic.PNG shows, and an unknown one gives
  // application/octet-stream. For settings/audio the type comes from the index.html that answers,
  // not from the URL, which has no extension.
  struct Case { const char* url; const char* mime; const char* charset; } cases[] = {
      {"app://game/app.js", "text/javascript", "utf-8"},
      {"app://game/mod.wasm", "application/wasm", ""},
      {"app://game/data.json", "application/json", "utf-8"},
      {"app://game/blob.qqq", "application/octet-stream", ""},
      {"app://game/Pic.PNG", "image/png", ""},
      {"app://game/settings/audio", "text/html", "utf-8"},
  };
  for (auto [url, mime, charset] : cases) {
    auto response = Get(url);
    EXPECT_EQ(response.status, 200) << url;
    EXPECT_EQ(response.mimeType, mime) << url;
    EXPECT_EQ(response.charset, charset) << url;
    EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"Cache-Control", "no-cache"}}));
  }
  EXPECT_EQ(Get("app://nobody/").charset, "") << "errors carry no charset";
}

TEST_F(LocalScheme, RemappingReplacesTheFolderAndAMissingFolderAnswers404) {
  // The host name is matched without regard to case, so this replaces the mapping of "game". The
  // folder does not exist yet; once created it is served without a second Map, so it must be
  // looked up again for each request.
  table.Map("GAME", (dir / "later").string());
  EXPECT_EQ(Get("app://game/index.html").status, 404);
  fs::create_directories(dir / "later");
  write_text(dir / "later" / "index.html", "later");
  EXPECT_EQ(Get("app://game/").body, "later");
}

TEST_F(LocalScheme, AnEmptyFolderMapsNothing) {
  // An empty path could otherwise end up meaning the current directory. It is ignored, which also
  // means that it cannot be used to remove a mapping.
  table.Map("cwd", "");
  EXPECT_FALSE(table.Find("cwd"));
  EXPECT_EQ(Get("app://cwd/index.html").status, 404);
  table.Map("game", "");
  EXPECT_EQ(Get("app://game/app.js").status, 200) << "the earlier mapping stays";
}

TEST(LocalSchemePaths, WithinRootComparesWholeElements) {
  // The root counts as inside itself, and a slash at its end makes no difference. Comparing plain
  // text would accept /a/bc under /a/b. Case matters, and an empty root contains nothing.
  EXPECT_FALSE(IsWithinRoot("", "/a"));
  EXPECT_TRUE(IsWithinRoot("/a/b", "/a/b"));
  EXPECT_TRUE(IsWithinRoot("/a/b", "/a/b/c"));
  EXPECT_TRUE(IsWithinRoot("/a/b/", "/a/b/c"));
  EXPECT_FALSE(IsWithinRoot("/a/b", "/a/bc"));
  EXPECT_FALSE(IsWithinRoot("/a/b", "/a"));
  EXPECT_FALSE(IsWithinRoot("/a/b", "/A/b"));
}

TEST(LocalSchemePaths, DecodingKeepsControlEscapesAndBadUtf8) {
  // Separators and reserved characters are decoded, but control characters keep their escapes
  // exactly as written, including the case of the digits. %C3%A9 is valid UTF-8 and is decoded; a
  // lone %FF is not, so it stays. Broken escapes such as %zz and a cut-off %4 pass through as
  // text.
  EXPECT_EQ(DecodeUrlPath("/a%20b%2F%5C%25%23%3F"), "/a b/\\%#?");
  EXPECT_EQ(DecodeUrlPath("/%00%1f%7F"), "/%00%1f%7F");
  EXPECT_EQ(DecodeUrlPath("/%C3%A9"), "/\xC3\xA9");
  EXPECT_EQ(DecodeUrlPath("/%FF"), "/%FF");
  EXPECT_EQ(DecodeUrlPath("/%zz%4"), "/%zz%4");
}

}  // namespace
}  // namespace qrl
