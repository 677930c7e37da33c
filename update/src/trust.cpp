/*
 * Accepts a file or byte source only when the subject name of its leaf certificate hashes to the
 * pin in the root's build data. Both trusted() overloads get that certificate from one shared
 * verifier and pass the result, error or not, to the same comparison. The verifier is created on
 * first use unless one was set before, and its pointer is read and replaced under one mutex.
 */
#include "glenvare/trust.hpp"

#include "glenvare/authenticode.hpp"

#include <mutex>

#include <openssl/sha.h>
#include <openssl/x509.h>

namespace glenvare {
namespace {

std::mutex verifier_lock;
std::shared_ptr<SignatureVerifier> current_verifier;

}  // namespace

Result<std::vector<unsigned char>> UnsignedPlatformVerifier::leaf_certificate(const fs::path&) {
  return std::unexpected(Error{"Authenticode: No signature was present in the subject.", kTrustNoSignature});
}

Result<std::vector<unsigned char>> UnsignedPlatformVerifier::leaf_certificate(const ByteSource&,
                                                                             const fs::path& name) {
  return leaf_certificate(name);
}

SignatureVerifier& signature_verifier() {
  std::lock_guard g(verifier_lock);
  if (!current_verifier) current_verifier = std::make_shared<AuthenticodeVerifier>();
  return *current_verifier;
}

void set_signature_verifier(std::shared_ptr<SignatureVerifier> verifier) {
  std::lock_guard g(verifier_lock);
  current_verifier = std::move(verifier);
}

Result<std::string> subject_hash(const std::vector<unsigned char>& der) {
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // d2i_X509 moves p past the bytes it parsed, so a p short of the end means extra data follows
  // the certificate. X509_free takes null, which covers a failed parse.
  if (cert == nullptr || p != der.data() + der.size()) {
    X509_free(cert);
    return fail("x509: malformed certificate");
  }
  unsigned char* name = nullptr;
  int len = i2d_X509_NAME(X509_get_subject_name(cert), &name);
  // i2d_X509_NAME allocated its own buffer for the name, so the certificate can go now; the buffer
  // is released after hashing.
  X509_free(cert);
  if (len <= 0) return fail("x509: malformed certificate");
  unsigned char md[32];
  SHA256(name, static_cast<std::size_t>(len), md);
  OPENSSL_free(name);
  return to_hex(md, 32);
}

namespace {

Status pinned_publisher(const Root& root, const Result<std::vector<unsigned char>>& cert) {
  // The verifier's error passes through unchanged, so a missing signature stays distinct from an
  // unexpected publisher.
  if (!cert) return std::unexpected(cert.error());
  if (cert->empty()) return fail(kInvalidRelease);
  auto hash = subject_hash(*cert);
  if (!hash) return std::unexpected(hash.error());
  if (*hash != root.build.subject_pin) return fail(kUnexpectedPublisher);
  return {};
}

}  // namespace

Status trusted(const Root& root, const fs::path& path) {
  if (auto ok = safe(path); !ok) return ok;
  return pinned_publisher(root, signature_verifier().leaf_certificate(path));
}

Status trusted(const Root& root, const ByteSource& bytes, const fs::path& name) {
  return pinned_publisher(root, signature_verifier().leaf_certificate(bytes, name));
}

}  // namespace glenvare
