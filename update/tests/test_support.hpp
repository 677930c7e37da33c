#pragma once
// Shared pieces of the launcher's tests: a root in a temporary folder and a
// code-signing verifier that reports a certificate the test made.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brivane/testing/files.hpp"
#include "glenvare/files.hpp"
#include "glenvare/trust.hpp"

namespace glenvare::testing {

using brivane::testing::read_text;
using brivane::testing::TempDir;
using brivane::testing::write_text;

// A self-signed certificate with the given common name, DER encoded.
inline std::vector<unsigned char> make_certificate(const std::string& common_name) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, nullptr);
  unsigned char* der = nullptr;
  int len = i2d_X509(cert, &der);
  std::vector<unsigned char> out(der, der + len);
  OPENSSL_free(der);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

// A fake verifier that goes by names: bytes already open count as the file
// they were read from.
struct NamedVerifier : SignatureVerifier {
  using SignatureVerifier::leaf_certificate;
  Result<std::vector<unsigned char>> leaf_certificate(const ByteSource&, const fs::path& name) override {
    return leaf_certificate(name);
  }
};

// Files signed per path; everything else reads as unsigned.
class FakeVerifier final : public NamedVerifier {
 public:
  std::map<fs::path, std::vector<unsigned char>> signed_by;

  Result<std::vector<unsigned char>> leaf_certificate(const fs::path& file) override {
    auto it = signed_by.find(fs::absolute(file).lexically_normal());
    if (it == signed_by.end()) return UnsignedPlatformVerifier{}.leaf_certificate(file);
    return it->second;
  }
  void sign(const fs::path& file, const std::vector<unsigned char>& cert) {
    signed_by[fs::absolute(file).lexically_normal()] = cert;
  }
};

// A temporary root whose build pins the publisher "Glenvare Test Publisher",
// with a fake verifier installed for the test's lifetime.
struct RootFixture {
  TempDir tmp{"glenvare"};
  Root root;
  std::vector<unsigned char> publisher = make_certificate("Glenvare Test Publisher");
  std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();

  RootFixture() {
    root.dir = tmp.path();
    root.build.origin = "https://updates.glenvare.test";
    root.build.subject_pin = *subject_hash(publisher);
    set_signature_verifier(verifier);
  }
  ~RootFixture() { set_signature_verifier(nullptr); }

  void sign(const fs::path& file) { verifier->sign(file, publisher); }
};

}  // namespace glenvare::testing
