/*
 * Checks how peer addresses become token keys, how tokens are blanked out of text, and how a token
 * store keeps its entries in a JSON file. The store tests use real files in a temporary directory
 * and look at each result twice, through the store and as raw file text. The parsing rules are
 * tested apart from the store, on plain strings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "pureplay/accessory/token.hpp"

namespace {

using namespace brivane::pureplay::accessory::token;
using brivane::testing::read_text;
using brivane::testing::TempDir;
using brivane::testing::write_text;
using skelder::net::SocketAddr;

TEST(AccessoryToken, KeysOfAddresses) {
  std::array<std::uint8_t, 16> mapped{};
  mapped[10] = mapped[11] = 0xFF;
  mapped[12] = 192;
  mapped[13] = 168;
  mapped[14] = 1;
  mapped[15] = 20;
  EXPECT_EQ(key(SocketAddr::v6(mapped, 9770)), "192.168.1.20:9770");
  std::array<std::uint8_t, 16> loop{};
  loop[15] = 1;
  EXPECT_EQ(key(SocketAddr::v6(loop, 9770)), "[::1]:9770");
  EXPECT_EQ(key(*SocketAddr::parse("127.0.0.1:9770")), "127.0.0.1:9770");
}

TEST(AccessoryToken, RedactWipesPlainAndEscapedForms) {
  EXPECT_EQ(redact("a tok b tok", {"tok"}), "a <redacted> b <redacted>");
  EXPECT_EQ(redact(R"(x q"t\ y {"token":"q\"t\\"})", {R"(q"t\)"}), R"(x <redacted> y {"token":"<redacted>"})");
  // The text holds a backslash and an n, the token a real newline, so only the escaped form
  // matches.
  EXPECT_EQ(redact("line\\nbreak", {"line\nbreak"}), "<redacted>");
  // An empty token must be passed over, since it would match at every position.
  EXPECT_EQ(redact("nothing here", {"", "zzz"}), "nothing here");
}

TEST(AccessoryToken, SaveGetForget) {
  TempDir dir("acc-token");
  TokenStore store(dir / "sub" / "pureplay-tokens.json");
  EXPECT_FALSE(store.get("b"));
  EXPECT_FALSE(std::filesystem::exists(store.path()));

  ASSERT_TRUE(store.save("b", "tb", "cb"));
  ASSERT_TRUE(store.save("a", "ta1", ""));
  ASSERT_TRUE(store.save("a", "ta2", "ca"));
  EXPECT_EQ(store.get("a"), "ta2");
  EXPECT_EQ(store.get("b"), "tb");

  const std::string text = read_text(store.path());
  // "b" was saved first, yet "a" comes first in the file.
  EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
  EXPECT_EQ(text.find("ta1"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  const auto entries = parse_file(text);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const std::string& at = (*entries)[0].second.paired_at;
  // YYYY-MM-DDThh:mm:ssZ is 10 + 1 + 8 + 1 = 20 characters.
  ASSERT_EQ(at.size(), 20u) << at;
  EXPECT_EQ(at.back(), 'Z');
  EXPECT_EQ(text.substr(0, 16), "{\n  \"a\": {\n    \"");

  struct stat st {};
  ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Forgetting an unknown key succeeds with false and must not rewrite the file, which the
  // unchanged write time shows.
  const auto before = std::filesystem::last_write_time(store.path());
  auto missing = store.forget("zzz");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_EQ(std::filesystem::last_write_time(store.path()), before);
  auto gone = store.forget("a");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(*gone);
  EXPECT_FALSE(store.get("a"));
  ASSERT_TRUE(store.forget("b"));
  EXPECT_EQ(read_text(store.path()), "{}");
  // No temporary file may stay behind next to the store.
  EXPECT_EQ(brivane::testing::names_in(dir / "sub"), std::set<std::string>{"pureplay-tokens.json"});
}

TEST(AccessoryToken, FileReadingRules) {
  struct Case {
    const char* text;
    bool readable;
  };
  // An entry is an object with a token or an array of one to three strings. A repeated key is
  // accepted and the last one wins, but a repeated field inside an entry is refused.
  const Case cases[] = {
      {R"({"k": {"token": "t"}})", true},
      {R"({"k": ["t"]})", true},
      {R"({"k": ["t", "c", "p"]})", true},
      {R"({"k": {"token": "t", "other": [1]}})", true},
      {R"({"k": {"token": "a"}, "k": {"token": "b"}})", true},
      {R"({"k": {"clientId": "c"}})", false},
      {R"({"k": {"token": "t", "clientId": null}})", false},
      {R"({"k": {"token": "t", "token": "u"}})", false},
      {R"({"k": []})", false},
      {R"({"k": ["t", "c", "p", "x"]})", false},
      {"[]", false},
      {"{", false},
      {R"({} x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_file(c.text).has_value(), c.readable) << c.text;
  auto dup = parse_file(R"({"k": {"token": "a"}, "k": {"token": "b"}})");
  EXPECT_EQ((*dup)[0].second.token, "b");
}

TEST(AccessoryToken, DamagedFileIsKeptAsideOnce) {
  TempDir dir("acc-token");
  TokenStore store(dir / "pureplay-tokens.json");
  write_text(store.path(), "[]");
  brivane::testing::LogCapture log("brivane::pureplay::accessory");
  EXPECT_FALSE(store.get("k"));
  EXPECT_FALSE(store.get("k"));
  ASSERT_TRUE(store.save("k", "t", "c"));
  EXPECT_EQ(read_text(dir / "pureplay-tokens.json.bad"), "[]");
  EXPECT_EQ(store.get("k"), "t");
  // An empty token reads as no token, but the file still counts as a token file and adds no
  // warning.
  write_text(store.path(), R"({"e": {"token": ""}})");
  EXPECT_FALSE(store.get("e"));
  std::size_t warnings = 0;
  for (const auto& line : log.lines()) warnings += line.find("is not a token file") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
}

}  // namespace
