/*
 * Builds real executables with the cross tools and checks that the readers return the strings that
 * were put in, that the package check works on such files, and that cut or wrongly sized input
 * does no harm. The samples are built once and shared by the tests of the PeVersion fixture, which
 * skip when a tool is missing. The last test needs no tools, as it writes its version block by
 * hand.
 */
#include <gtest/gtest.h>

#include "glenvare/authenticode.hpp"
#include "glenvare/package.hpp"
#include "glenvare/pe.hpp"
#include "pe_samples.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

using testing::read_bytes;

struct VersionSamples {
  testing::TempDir tmp{"glenvare-ver"};
  fs::path package = testing::build_pe(tmp.path(), "package", testing::package_strings("1.2.0"));
  fs::path bare = testing::build_pe(tmp.path(), "bare", {});
  fs::path two_tables = testing::build_pe(tmp.path(), "two", testing::package_strings("3.0.1"),
                                          {{"ProductName", "Glenvare Aktualisierung"}, {"ProductVersion", "9.9.9"}});
};

struct PeVersion : ::testing::Test {
  VersionSamples* s = nullptr;
  void SetUp() override {
    if (auto tool = testing::missing_pe_tools()) GTEST_SKIP() << "needs " << *tool << " (scripts/setup.sh installs it)";
    // A static local is built the first time control gets here, after the skip above, so nothing
    // is built without the tools and later tests reuse the same files.
    static VersionSamples samples;
    s = &samples;
  }
};

// Keeps the text before the first NUL, as a value may carry its terminator; without one, find()
// gives npos and the whole text comes back.
std::string cut(const std::string& text) { return text.substr(0, text.find('\0')); }

TEST_F(PeVersion, StringsOfTheFirstTranslationReadBack) {
  PeVersionResource reader;
  auto strings = reader.strings(s->package);
  ASSERT_TRUE(strings) << strings.error().message;
  EXPECT_EQ(cut(strings->at("FileDescription")), "Glenvare staged payload protocol 1");
  EXPECT_EQ(cut(strings->at("ProductName")), "Glenvare Update Data");
  EXPECT_EQ(cut(strings->at("ProductVersion")), "1.2.0");
  EXPECT_EQ(cut(strings->at("CompanyName")), "Marrowby");

  // The translation names the second table; the first is another language's.
  auto other = reader.strings(s->two_tables);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(cut(other->at("ProductVersion")), "3.0.1");
  EXPECT_EQ(cut(other->at("ProductName")), "Glenvare Update Data");

  EXPECT_FALSE(reader.strings(s->bare));
  // Null brings back the default reader, which must return the same map as the reader made here,
  // with no cut() to even out differences.
  set_version_resource(nullptr);
  EXPECT_EQ(version_resource().strings(s->package), strings);
  EXPECT_FALSE(reader.strings(s->tmp / "package.c"));
}

TEST_F(PeVersion, PackageCheckReadsTheRealResource) {
  testing::RootFixture f;
  f.sign(s->package);
  f.sign(s->bare);
  EXPECT_TRUE(trusted_package(f.root, s->package, "1.2.0"));
  EXPECT_EQ(trusted_package(f.root, s->package, "1.2.1").error().message, "invalid release");
  EXPECT_EQ(trusted_package(f.root, s->bare, "1.2.0").error().message, "invalid release");
}

TEST_F(PeVersion, CutImagesNeverReadPastTheirEnd) {
  auto bytes = read_bytes(s->package);
  auto whole = parse_pe(MemorySource(bytes));
  ASSERT_TRUE(whole);
  auto info = version_info(MemorySource(bytes), *whole);
  ASSERT_TRUE(info);
  for (std::size_t n = 0; n < bytes.size(); n += 53) {
    // The copy holds exactly n bytes, so a read past the cut leaves the vector's own data instead
    // of quietly finding the rest of the file.
    std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
    MemorySource src(prefix);
    auto pe = parse_pe(src);
    if (!pe) continue;
    // A cut before the resource's end refuses it; after, it reads whole.
    auto r = version_info(src, *pe);
    if (r) {
      EXPECT_EQ(*r, *info) << n;
    }
  }
  // Every cut of the version information itself is refused or reads a
  // shorter table, never past its end.
  for (std::size_t n = 0; n < info->size(); ++n) {
    std::vector<unsigned char> part(info->begin(), info->begin() + static_cast<long>(n));
    (void)version_strings(part);
  }
}

TEST(PeBlocks, LengthsThatLieAreRefused) {
  // VS_VERSIONINFO with no children, then one whose length runs past the end.
  std::vector<unsigned char> root{0, 0, 0, 0, 0, 0};
  for (char c : std::string("VS_VERSION_INFO")) root.insert(root.end(), {static_cast<unsigned char>(c), 0});
  root.insert(root.end(), {0, 0});
  // The block is 38 bytes: three zero words, 15 characters of two bytes each and a two-byte
  // terminator. The length is its first word, low byte first, so one byte is enough.
  root[0] = static_cast<unsigned char>(root.size());
  EXPECT_EQ(version_strings(root).error().message, "no translation in the version resource");
  auto longer = root;
  // Claims 40 bytes where 38 are present.
  longer[0] = static_cast<unsigned char>(root.size() + 2);
  EXPECT_EQ(version_strings(longer).error().message, "malformed version resource");
  auto unterminated = root;
  unterminated.resize(unterminated.size() - 2);
  // The length is honest again at 36, so what is wrong now is the key without its terminator.
  unterminated[0] = static_cast<unsigned char>(unterminated.size());
  EXPECT_EQ(version_strings(unterminated).error().message, "malformed version resource");
  EXPECT_FALSE(version_strings({}));
}

}  // namespace
}  // namespace glenvare
