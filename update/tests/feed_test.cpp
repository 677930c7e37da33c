#include <gtest/gtest.h>

#include "feed_support.hpp"
#include "glenvare/feed.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

using testing::good_manifest;
using testing::ReleaseSigner;
using testing::RootFixture;
using testing::write_text;

TEST(StrictObject, AcceptsOnlyTheNamedMembersOnce) {
  const char* names = "payload signature";
  for (const char* ok : {R"({"payload":"a","signature":"b"})", R"(  {"payload":{"x":null}} )", "{}",
                         R"({"signature":[null,1]})"})
    EXPECT_TRUE(fields(ok, names)) << ok;
  for (const char* bad : {R"({"Payload":"a"})", R"({"payload":"a","payload":"a"})", R"({"payload":"a","extra":1})",
                          R"({"payload":null})", R"({"payload":"a"} x)", R"({"payload":"a"}{})", R"(["payload"])",
                          R"("payload")", "", R"({"pay load":1})", "\xEF\xBB\xBF{}", "{\"payload\":\"\xC3\"}",
                          R"({"payload":"a",})", R"({"payload":01})"})
    EXPECT_EQ(fields(bad, names).error().message, "invalid release") << bad;
}

TEST(Base64, CanonicalOnly) {
  EXPECT_EQ(decode_base64("aGk=").value(), (std::vector<unsigned char>{'h', 'i'}));
  EXPECT_EQ(decode_base64("").value(), std::vector<unsigned char>{});
  EXPECT_EQ(decode_base64("aGkh").value().size(), 3u);
  for (const char* bad : {"aGk", "aGl=", "aG\nk=", " aGk=", "aGk=\n", "aG=k", "a-_=", "aGk==", "===="})
    EXPECT_FALSE(decode_base64(bad)) << bad;
}

TEST(Notes, RefuseControlFormatPrivateUnassignedAndNoncharacters) {
  // U+1FAE0 was assigned in Unicode 14.
  EXPECT_FALSE(has_control_or_unassigned("Line one\nLine two — ünïcode ⛳ 😀 \xF0\x9F\xAB\xA0"));
  // Unassigned: U+0378, U+0530, U+1FAFF, U+E01F0.
  for (const char* bad : {"tab\there", "cr\r", "\x7f", "\xC2\x85", "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xEE\x80\x80",
                          "\xEF\xBF\xBE", "\xF3\xA0\x80\x81", "\xED\xA0\x80", "\xCD\xB8", "\xD4\xB0",
                          "\xF0\x9F\xAB\xBF", "\xF3\xA0\x87\xB0"})
    EXPECT_TRUE(has_control_or_unassigned(bad)) << bad;
}

struct Feed : ::testing::Test {
  RootFixture f;
  ReleaseSigner signer;
  Feed() { f.root.build.signing_key = signer.public_key(); }

  Result<Manifest> parse(const nlohmann::ordered_json& m) { return parse_envelope(f.root.build, signer.envelope(m.dump())); }
};

TEST_F(Feed, GoodEnvelopeGivesTheManifest) {
  auto m = parse(good_manifest(f.root.build.origin));
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->Version, "1.2.0");
  EXPECT_EQ(m->Sequence, 5);
  EXPECT_EQ(m->id(), "1.2.0-abcdef0-" + std::string(64, 'c'));
  EXPECT_EQ(feed_address(f.root.build), "https://updates.glenvare.test/release-feeds/v1/stable/windows/x64/latest.json");

  auto no_notes = good_manifest(f.root.build.origin);
  no_notes.erase("notes");
  EXPECT_TRUE(parse(no_notes));
}

TEST_F(Feed, RefusesEveryBrokenManifestRule) {
  const std::string origin = f.root.build.origin;
  struct Case {
    const char* member;
    nlohmann::json value;
  };
  std::vector<Case> cases = {
      {"schemaVersion", 3},
      {"schemaVersion", 2.0},
      {"product", "glenvare"},
      {"channel", "beta"},
      {"platform", "linux"},
      {"architecture", "arm64"},
      {"version", "1.2"},
      {"buildId", "abcdef"},
      {"buildId", "ABCDEF0"},
      {"buildId", std::string(41, 'a')},
      {"sequence", 0},
      {"sequence", 9007199254740992},
      {"sequence", "5"},
      {"installation", "windows-v1"},
      {"minimumUpdaterProtocol", 2},
      {"minimumOS", "10"},
      {"url", origin + "/releases/1.2.0-abcdef0/Glenvare-1.2.0-abcdef0-windows-update-" + std::string(64, 'd') + ".exe"},
      {"url", "https://other.test/releases/1.2.0-abcdef0/Glenvare-1.2.0-abcdef0-windows-update-" + std::string(64, 'c') + ".exe"},
      {"url", origin + "/releases/1.2.0-abcdef0/Tessmor-1.2.0-abcdef0-windows-update-" + std::string(64, 'c') + ".exe"},
      {"url", origin + "/Releases/1.2.0-abcdef0/Glenvare-1.2.0-abcdef0-windows-update-" + std::string(64, 'c') + ".exe"},
      {"downloadBytes", 0},
      {"downloadBytes", 137438953473},
      {"expandedBytes", -1},
      {"sha256", std::string(64, 'C')},
      {"sha256", std::string(63, 'c')},
      {"releasedOn", "2026-2-01"},
      {"releasedOn", "2026-02-30"},
      {"releasedOn", "26-02-01"},
      {"notes", nullptr},
      {"notes", std::string(4097, 'n')},
      {"notes", "bell\a"},
      {"unknown", 1},
  };
  for (const auto& c : cases) {
    auto m = good_manifest(origin);
    m[c.member] = c.value;
    auto r = parse(m);
    ASSERT_FALSE(r) << c.member << " " << c.value.dump();
    EXPECT_EQ(r.error().message, "invalid release");
  }
  auto missing = good_manifest(origin);
  missing.erase("buildId");
  EXPECT_FALSE(parse(missing));
  auto largest = good_manifest(origin);
  largest["sequence"] = 9007199254740991;
  largest["notes"] = std::string(4096, 'n');
  EXPECT_TRUE(parse(largest));
}

TEST_F(Feed, RefusesBrokenEnvelopesAndSignatures) {
  auto payload = good_manifest(f.root.build.origin).dump();
  std::vector<unsigned char> bytes(payload.begin(), payload.end());
  auto p64 = encode_base64(bytes);
  auto s64 = encode_base64(signer.sign(payload));
  auto unpadded = p64;
  while (unpadded.back() == '=') unpadded.pop_back();
  std::vector<std::string> bad = {
      R"({"Payload":")" + p64 + R"(","signature":")" + s64 + R"("})",
      R"({"payload":")" + p64 + R"(","payload":")" + p64 + R"(","signature":")" + s64 + R"("})",
      R"({"payload":")" + p64 + R"(","signature":")" + s64 + R"(","x":1})",
      R"({"payload":")" + p64 + R"(","signature":null})",
      R"({"payload":")" + p64 + R"(","signature":")" + s64 + R"("} [])",
      R"({"payload":")" + p64.substr(0, 8) + "\\n" + p64.substr(8) + R"(","signature":")" + s64 + R"("})",
      R"({"payload":")" + p64 + R"(","signature":")" + encode_base64(ReleaseSigner{}.sign(payload)) + R"("})",
      R"({"payload":")" + p64 + R"(","signature":5})",
  };
  if (unpadded != p64) bad.push_back(R"({"payload":")" + unpadded + R"(","signature":")" + s64 + R"("})");
  for (const auto& e : bad) EXPECT_EQ(parse_envelope(f.root.build, e).error().message, "invalid release") << e;
  auto good = R"({"payload":")" + p64 + R"(","signature":")" + s64 + R"("})";
  EXPECT_TRUE(parse_envelope(f.root.build, good));
  // A signature over other bytes, and a broken build key.
  auto other = payload;
  other.back() = ' ';
  other += "}";
  std::vector<unsigned char> ob(other.begin(), other.end());
  EXPECT_FALSE(parse_envelope(f.root.build, R"({"payload":")" + encode_base64(ob) + R"(","signature":")" + s64 + R"("})"));
  auto broken = f.root.build;
  broken.signing_key = broken.signing_key.substr(0, 40);
  EXPECT_FALSE(parse_envelope(broken, good));
}

TEST_F(Feed, SizeLimitCountsEveryByte) {
  // Pad the envelope with trailing white space to exactly the limit, then one more.
  auto e = signer.envelope(good_manifest(f.root.build.origin).dump());
  e.append(kMaxEnvelope - e.size(), ' ');
  EXPECT_TRUE(parse_envelope(f.root.build, e));
  e.push_back(' ');
  EXPECT_FALSE(parse_envelope(f.root.build, e));
}

TEST_F(Feed, SuppressedAndSupportedOs) {
  auto m = parse(good_manifest(f.root.build.origin)).value();
  EXPECT_FALSE(suppressed(f.root, m));
  write_text(f.root / "failed-release", m.id());
  EXPECT_TRUE(suppressed(f.root, m));
  write_text(f.root / "failed-release", m.id() + "\n");
  EXPECT_FALSE(suppressed(f.root, m));
  EXPECT_TRUE(supported_os(m, {10, 0, 19041, 0}));
  EXPECT_TRUE(supported_os(m, {10, 0, 22631, 0}));
  EXPECT_FALSE(supported_os(m, {10, 0, 17763, 0}));
}

}  // namespace
}  // namespace glenvare
