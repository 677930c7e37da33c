#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "glenvare/authenticode.hpp"
#include "glenvare/package.hpp"
#include "glenvare/pe.hpp"
#include "glenvare/self_install.hpp"
#include "pe_samples.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

using testing::read_bytes;
using testing::write_bytes;

// One authority, its publisher and a few executables, made once for all the
// tests of this program.
struct Samples {
  testing::TempDir tmp{"glenvare-pe"};
  testing::TestCa ca = testing::TestCa::make(tmp / "ca");
  testing::TestCa other_ca = testing::TestCa::make(tmp / "other-ca", "Glenvare Test Root");
  testing::Signer publisher = ca.issue(tmp.path(), "publisher");
  fs::path unsigned_pe = testing::build_pe(tmp.path(), "package", testing::package_strings("1.2.0"));
  fs::path signed_pe = tmp / "signed.exe";

  Samples() { testing::sign_pe(unsigned_pe, signed_pe, publisher); }
};

Samples& samples() {
  static Samples s;
  return s;
}

struct Authenticode : ::testing::Test {
  Samples* samples_ = nullptr;
  std::optional<AuthenticodeVerifier> verifier_;

  void SetUp() override {
    if (auto tool = testing::missing_pe_tools()) GTEST_SKIP() << "needs " << *tool << " (scripts/setup.sh installs it)";
    samples_ = &samples();
    verifier_.emplace(samples_->ca.roots);
  }
  Samples& s() { return *samples_; }
  AuthenticodeVerifier& verifier() { return *verifier_; }

  fs::path signed_by(const testing::Signer& signer, const std::string& name) {
    auto out = s().tmp / (name + ".exe");
    testing::sign_pe(s().unsigned_pe, out, signer);
    return out;
  }
};

TEST_F(Authenticode, GenuineSignatureYieldsThePublisher) {
  auto leaf = verifier().leaf_certificate(s().signed_pe);
  ASSERT_TRUE(leaf) << leaf.error().message;
  EXPECT_EQ(*subject_hash(*leaf), GLENVARE_TEST_SUBJECT_PIN);

  testing::RootFixture f;
  set_signature_verifier(std::make_shared<AuthenticodeVerifier>(s().ca.roots));
  f.root.build.subject_pin = GLENVARE_TEST_SUBJECT_PIN;
  EXPECT_TRUE(trusted(f.root, s().signed_pe));
  f.root.build.subject_pin = std::string(64, '0');
  EXPECT_EQ(trusted(f.root, s().signed_pe).error().message, "unexpected publisher");
}

TEST_F(Authenticode, EachFaultGivesThePlatformStatus) {
  auto bytes = read_bytes(s().signed_pe);
  auto pe_bytes = [&](const std::string& name, auto change) {
    auto b = bytes;
    change(b);
    auto path = s().tmp / (name + ".exe");
    write_bytes(path, b);
    return path;
  };
  auto pe = parse_pe(MemorySource(bytes));
  ASSERT_TRUE(pe);
  const std::uint64_t code = pe->sections.at(0).raw_offset + 16;

  struct Case {
    const char* name;
    fs::path file;
    std::uint32_t status;
    std::string text;
  };
  const Case cases[] = {
      {"unsigned", s().unsigned_pe, kTrustNoSignature, "Authenticode: No signature was present in the subject."},
      {"changed code byte", pe_bytes("changed", [&](auto& b) { b[code] ^= 1; }), kTrustBadDigest,
       "Authenticode: The digital signature of the object did not verify."},
      {"data after the signature",
       pe_bytes("appended", [&](auto& b) { b.insert(b.end(), 8, 0); }), kTrustBadDigest, ""},
      {"another authority", signed_by(s().other_ca.issue(s().tmp.path(), "stranger"), "stranger"), kTrustChaining,
       "Authenticode: A certificate chain could not be built to a trusted root authority."},
      {"not for code signing",
       signed_by(s().ca.issue(s().tmp.path(), "server", testing::kTestPublisher, testing::TestCa::Usage::server), "server"), kTrustWrongUsage,
       "Authenticode: The certificate is not valid for the requested usage."},
      {"table cut short", pe_bytes("cut", [&](auto& b) { b.resize(b.size() - 100); }), kTrustNoSignature,
       "Authenticode: No signature was present in the subject. (provider detail: malformed certificate table)"},
      {"not an image", s().ca.roots, kTrustSubjectFormUnknown, ""},
      {"missing file", s().tmp / "absent.exe", kTrustNoSignature,
       "Authenticode: No signature was present in the subject. (provider detail: No such file or directory)"},
  };
  for (const auto& c : cases) {
    if (c.file.empty()) continue;
    auto r = verifier().leaf_certificate(c.file);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().message.starts_with("Authenticode: ")) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().message, c.text) << c.name;
    }
    EXPECT_EQ(r.error().status, c.status) << c.name << ": " << r.error().message;
  }

  // The checksum field lies outside the signed digest.
  auto reseated = pe_bytes("checksum", [&](auto& b) { b[pe->checksum_offset] ^= 0x5A; });
  EXPECT_TRUE(verifier().leaf_certificate(reseated));

  // A launcher whose signature is missing or altered may be replaced; one
  // from another authority may not.
  EXPECT_TRUE(replaceable_launcher(verifier().leaf_certificate(cases[1].file).error(), false));
  EXPECT_TRUE(replaceable_launcher(verifier().leaf_certificate(s().unsigned_pe).error(), false));
  EXPECT_FALSE(replaceable_launcher(verifier().leaf_certificate(cases[3].file).error(), false));
}

TEST_F(Authenticode, AnotherSubjectUnderTheTrustedAuthorityIsAnotherPublisher) {
  testing::RootFixture f;
  set_signature_verifier(std::make_shared<AuthenticodeVerifier>(s().ca.roots));
  f.root.build.subject_pin = GLENVARE_TEST_SUBJECT_PIN;
  auto other = signed_by(s().ca.issue(s().tmp.path(), "impostor", "Glenvare Test Publisher 2"), "impostor");
  EXPECT_EQ(trusted(f.root, other).error().message, "unexpected publisher");
}

TEST_F(Authenticode, TimestampedSignatureOutlivesItsCertificate) {
  using Usage = testing::TestCa::Usage;
  const long day = 86400;
  auto expired = s().ca.issue(s().tmp.path(), "expired", testing::kTestPublisher, Usage::code_signing, -10 * day, -5 * day);
  testing::Stamp stamp{s().ca.issue(s().tmp.path(), "tsa", "Glenvare Test TSA", Usage::time_stamping), s().ca.roots,
                       static_cast<long>(std::time(nullptr)) - 7 * day};
  auto bare = signed_by(expired, "expired");
  EXPECT_EQ(verifier().leaf_certificate(bare).error().status, kTrustCertExpired);

  auto stamped = s().tmp / "stamped.exe";
  testing::sign_pe(s().unsigned_pe, stamped, expired, &stamp);
  auto leaf = verifier().leaf_certificate(stamped);
  EXPECT_TRUE(leaf) << leaf.error().message;

  // A stamp from after the certificate's end, or from an authority that is
  // not trusted, does not help.
  auto late = stamp;
  late.at = static_cast<long>(std::time(nullptr)) - day;
  testing::sign_pe(s().unsigned_pe, stamped, expired, &late);
  EXPECT_EQ(verifier().leaf_certificate(stamped).error().status, kTrustCertExpired);
  auto foreign = stamp;
  foreign.tsa = s().other_ca.issue(s().tmp.path(), "foreign-tsa", "Glenvare Test TSA", Usage::time_stamping);
  foreign.roots = s().other_ca.roots;
  testing::sign_pe(s().unsigned_pe, stamped, expired, &foreign);
  EXPECT_EQ(verifier().leaf_certificate(stamped).error().status, kTrustCertExpired);
}

TEST_F(Authenticode, DefaultVerifierTrustsOnlyTheSystemRoots) {
  set_signature_verifier(nullptr);
  auto r = signature_verifier().leaf_certificate(s().signed_pe);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, kTrustChaining) << r.error().message;
  EXPECT_EQ(signature_verifier().leaf_certificate(s().unsigned_pe).error().status, kTrustNoSignature);
}

TEST_F(Authenticode, NoPrefixOfASignedImageVerifies) {
  auto bytes = read_bytes(s().signed_pe);
  for (std::size_t n = 0; n < bytes.size(); n += 61) {
    std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
    EXPECT_FALSE(verifier().verify(MemorySource(prefix))) << n;
  }
}

}  // namespace
}  // namespace glenvare
