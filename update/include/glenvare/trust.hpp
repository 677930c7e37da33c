#pragma once
// The code-signing check: whether an executable or package is signed, and
// signed by the expected publisher. The platform's signature verification
// sits behind `SignatureVerifier`; the publisher pin is checked here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glenvare/files.hpp"

namespace glenvare {

class ByteSource;

inline constexpr const char* kUnexpectedPublisher = "unexpected publisher";

// Status codes of a signature verification that callers test.
inline constexpr std::uint32_t kTrustNoSignature = 0x800B0100;  // the file carries no signature
inline constexpr std::uint32_t kTrustBadDigest = 0x80096010;    // the signed content was altered

// Verifies a file's embedded code signature and yields the DER bytes of its
// primary signer's leaf certificate. A failure is an "Authenticode: " text
// with the status code.
class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  virtual Result<std::vector<unsigned char>> leaf_certificate(const fs::path& file) = 0;
  // The same for the bytes of a file already open (a pinned package);
  // `name` is the path they were read from.
  virtual Result<std::vector<unsigned char>> leaf_certificate(const ByteSource& bytes, const fs::path& name) = 0;
};

// A verifier that finds no signature in any file ("Authenticode: " with the
// no-signature status).
class UnsignedPlatformVerifier final : public SignatureVerifier {
 public:
  Result<std::vector<unsigned char>> leaf_certificate(const fs::path& file) override;
  Result<std::vector<unsigned char>> leaf_certificate(const ByteSource& bytes, const fs::path& name) override;
};

// The process-wide verifier: Authenticode over the system's default trusted
// roots until the program or a test installs another.
SignatureVerifier& signature_verifier();
void set_signature_verifier(std::shared_ptr<SignatureVerifier> verifier);

// SHA-256 of a DER certificate's encoded subject name, lowercase hex.
Result<std::string> subject_hash(const std::vector<unsigned char>& der);

// The path is link-free, its signature verifies, and its signer's subject
// hash equals the build's pin.
Status trusted(const Root& root, const fs::path& path);
// The same for bytes already open, read from the path `name`.
Status trusted(const Root& root, const ByteSource& bytes, const fs::path& name);

}  // namespace glenvare
