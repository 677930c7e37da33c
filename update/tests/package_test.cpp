/*
 * Calls verified() on a small signed text file and checks which error message comes back when one
 * thing is off: the size, the hash, a version string, the signer or a stop request. The fixture
 * swaps the shared version resource reader for one backed by a map, so a case edits that map,
 * makes the call and puts the map back. Each test starts from a package that would pass, and the
 * fixture's destructor resets the reader with a null pointer.
 */
#include <gtest/gtest.h>

#include "glenvare/package.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

using testing::RootFixture;
using testing::write_text;

struct FakeResource final : VersionResource {
  std::map<std::string, std::string> table;
  // Makes strings() fail as a whole, a different path from a table that merely lacks one name.
  bool missing = false;
  using VersionResource::strings;
  Result<std::map<std::string, std::string>> strings(const ByteSource&) override {
    if (missing) return fail("no version resource");
    return table;
  }
};

struct Package : ::testing::Test {
  RootFixture f;
  std::shared_ptr<FakeResource> resource = std::make_shared<FakeResource>();
  fs::path file = f.root / "download-1.exe";
  Manifest m;

  Package() {
    resource->table = {{"FileDescription", "Glenvare staged payload protocol 1"},
                       {"ProductName", "Glenvare Update Data"},
                       {"ProductVersion", "1.2.0"},
                       {"CompanyName", "Marrowby"}};
    set_version_resource(resource);
    write_text(file, "package bytes");
    f.sign(file);
    m.Version = "1.2.0";
    // "package bytes" is 13 bytes long and the digest below covers the same text, so size and hash
    // both agree with the file.
    m.DownloadBytes = 13;
    m.Sha256 = digest("package bytes");
  }
  ~Package() override { set_version_resource(nullptr); }
};

TEST_F(Package, GenuinePackagePasses) {
  EXPECT_TRUE(verified(f.root, {}, file, m));
  // The explicit length of 13 (5 + 1 + 7) keeps the NUL and the text behind it; the value still
  // passes because what stands before the NUL matches.
  resource->table["ProductVersion"] = std::string("1.2.0\0padding", 13);
  EXPECT_TRUE(verified(f.root, {}, file, m));
}

TEST_F(Package, EveryLayerRefuses) {
  auto longer = m;
  longer.DownloadBytes = 14;
  EXPECT_EQ(verified(f.root, {}, file, longer).error().message, "invalid release");
  auto other_hash = m;
  other_hash.Sha256 = digest("other");
  EXPECT_EQ(verified(f.root, {}, file, other_hash).error().message, "invalid release");

  struct Case {
    const char* name;
    std::string value;
  };
  // Each value is close to the right one: a last number one higher, a lower-case first letter, and
  // the right name with 1010 spaces behind it.
  for (const auto& c : std::vector<Case>{{"ProductVersion", "1.2.1"},
                                         {"FileDescription", "glenvare staged payload protocol 1"},
                                         {"ProductName", "Glenvare Update Data" + std::string(1010, ' ')}}) {
    auto saved = resource->table;
    resource->table[c.name] = c.value;
    EXPECT_EQ(verified(f.root, {}, file, m).error().message, "invalid release") << c.name;
    resource->table = saved;
  }
  resource->table.erase("ProductName");
  EXPECT_EQ(verified(f.root, {}, file, m).error().message, "invalid release");
  resource->missing = true;
  EXPECT_EQ(verified(f.root, {}, file, m).error().message, "invalid release");
  resource->missing = false;

  // Size, hash and strings match again from here on, so the signer alone decides the result.
  f.verifier->sign(file, testing::make_certificate("Another Signer"));
  EXPECT_EQ(verified(f.root, {}, file, m).error().message, "unexpected publisher");
  f.verifier->signed_by.clear();
  EXPECT_TRUE(verified(f.root, {}, file, m).error().message.starts_with("Authenticode: "));
}

TEST_F(Package, CancelledCheckStopsBeforeReading) {
  std::stop_source source;
  source.request_stop();
  EXPECT_EQ(verified(f.root, source.get_token(), file, m).error().message, "operation cancelled");
  EXPECT_FALSE(verified(f.root, {}, f.root / "missing.exe", m));
}

}  // namespace
}  // namespace glenvare
