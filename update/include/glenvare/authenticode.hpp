#pragma once
// Authenticode verification of PE images on OpenSSL: the embedded PKCS#7
// SignedData, its SpcIndirectDataContent digest against the image's own
// digest, the signer's signature, and the signer's certificate chain to a
// trusted root. Failures carry the status codes and texts of the Windows
// trust interface, so that callers test one set of codes on every platform.

#include <cstdint>
#include <string>
#include <vector>

#include "glenvare/pe.hpp"
#include "glenvare/trust.hpp"

namespace glenvare {

inline constexpr std::uint32_t kTrustSubjectFormUnknown = 0x800B0003;
inline constexpr std::uint32_t kTrustBadMessage = 0x8009200D;
inline constexpr std::uint32_t kTrustBadAlgorithm = 0x80090008;
inline constexpr std::uint32_t kTrustCertExpired = 0x800B0101;
inline constexpr std::uint32_t kTrustUntrustedRoot = 0x800B0109;
inline constexpr std::uint32_t kTrustChaining = 0x800B010A;
inline constexpr std::uint32_t kTrustWrongUsage = 0x800B0110;
inline constexpr std::uint32_t kTrustCertSignature = 0x80096004;
inline constexpr std::uint32_t kTrustBasicConstraints = 0x80096019;

// The platform's message for a trust status.
std::string trust_status_text(std::uint32_t status);

class AuthenticodeVerifier final : public SignatureVerifier {
 public:
  // `roots`: a PEM file of the trusted root certificates; empty for the
  // system's default certificate locations.
  explicit AuthenticodeVerifier(fs::path roots = {}) : roots_(std::move(roots)) {}

  Result<std::vector<unsigned char>> leaf_certificate(const fs::path& file) override;
  Result<std::vector<unsigned char>> leaf_certificate(const ByteSource& bytes, const fs::path& name) override;
  // The same for an image already open.
  Result<std::vector<unsigned char>> verify(const ByteSource& src) const;

 private:
  fs::path roots_;
};

}  // namespace glenvare
