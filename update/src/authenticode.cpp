/*
 * Verifies the signature embedded in a Windows executable image with OpenSSL and yields the
 * signer's certificate as DER bytes. Both leaf_certificate overloads end in verify, which finds
 * the signature blob, parses its PKCS#7 message, checks the signer's signature and compares the
 * signed digest with one computed from the image. Only then does it build the certificate chain,
 * judged at the timestamp's time when a valid one is present. The order matters: the digest and
 * the certificate mean nothing until the signature over them has held. Failures carry a status
 * code beside their text; the publisher is not compared here.
 */
#include "glenvare/authenticode.hpp"

#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace glenvare {
namespace {

// The freeing function is a template argument, so the deleter has no state and the smart pointers
// below stay as small as a raw pointer.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

// The status goes into the error twice, as text for people and as the code that callers can test.
std::unexpected<Error> trust_failure(std::uint32_t status) {
  return std::unexpected(Error{"Authenticode: " + trust_status_text(status), status});
}

// No usable signature, with the reason the way the platform reports the
// provider's own error beside the status.
std::unexpected<Error> no_signature(std::string_view detail) {
  // The code is the same as for a file without a signature, so a caller testing the code sees no
  // difference; only the text tells why.
  return std::unexpected(Error{"Authenticode: " + trust_status_text(kTrustNoSignature) + " (provider detail: " +
                                   std::string(detail) + ")",
                               kTrustNoSignature});
}

// One DER element: its tag, its content, and the bytes after it.
struct Der {
  // The spans are views into the bytes given to der_next and hold no copy, so those bytes must
  // outlive the element.
  unsigned char tag = 0;
  std::span<const unsigned char> content;
  std::span<const unsigned char> rest;
  // Tag and length included, for OpenSSL decoders that expect a complete element.
  std::span<const unsigned char> whole;
};

// Reads one element from the front of the input, or gives none when it is truncated or uses a form
// not handled. Siblings are walked by calling it again on rest, children by calling it on content.
std::optional<Der> der_next(std::span<const unsigned char> in) {
  if (in.size() < 2) return std::nullopt;
  Der d;
  d.tag = in[0];
  if ((d.tag & 0x1F) == 0x1F) return std::nullopt;  // high tag numbers are not used here
  std::size_t at = 2;
  std::size_t length = in[1];
  // Long form: the low seven bits count the length bytes that follow. For 30 82 01 0A, n is 2, the
  // length becomes 0x010A = 266 and the content starts at offset 4. A count of 0 is the indefinite
  // form, which DER forbids; at most 4 bytes keeps the value within 32 bits.
  if (length & 0x80) {
    std::size_t n = length & 0x7F;
    if (n == 0 || n > 4 || in.size() < 2 + n) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < n; ++i) length = length << 8 | in[2 + i];
    at += n;
  }
  // Compared by subtraction, since at never exceeds the input's size here, whereas adding a huge
  // length to at could wrap where size_t has 32 bits.
  if (length > in.size() - at) return std::nullopt;
  d.content = in.subspan(at, length);
  d.whole = in.subspan(0, at + length);
  d.rest = in.subspan(at + length);
  return d;
}

// 1.3.6.1.4.1.311.2.1.15, SPC_PE_IMAGE_DATAOBJ.
constexpr unsigned char kPeImageData[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x0F};

// Both spans point into the parsed message, so the PKCS7 object must stay alive while this is
// used.
struct IndirectData {
  std::span<const unsigned char> signed_content;  // the SEQUENCE's content, which the signer's digest covers
  int digest_nid = NID_undef;
  std::span<const unsigned char> digest;
};

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
//   messageDigest DigestInfo }
std::optional<IndirectData> parse_indirect(std::span<const unsigned char> der) {
  auto outer = der_next(der);
  if (!outer || outer->tag != 0x30) return std::nullopt;
  IndirectData out;
  // PKCS#7 digests the content without its outer tag and length, so the signature check needs
  // exactly this span.
  out.signed_content = outer->content;
  auto data = der_next(outer->content);
  if (!data || data->tag != 0x30) return std::nullopt;
  auto type = der_next(data->content);
  // The size is compared first, so memcmp never reads past a shorter identifier. Any data type
  // other than a PE image is refused.
  if (!type || type->tag != 0x06 || type->content.size() != sizeof kPeImageData ||
      std::memcmp(type->content.data(), kPeImageData, sizeof kPeImageData) != 0)
    return std::nullopt;
  auto digest_info = der_next(data->rest);
  if (!digest_info || digest_info->tag != 0x30) return std::nullopt;
  auto algorithm = der_next(digest_info->content);
  if (!algorithm || algorithm->tag != 0x30) return std::nullopt;
  auto oid = der_next(algorithm->content);
  if (!oid || oid->tag != 0x06) return std::nullopt;
  const unsigned char* p = oid->whole.data();
  ObjectPtr object(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(oid->whole.size())));
  if (!object) return std::nullopt;
  // An identifier OpenSSL does not know becomes NID_undef, which is not refused here but by the
  // caller through digest_name.
  out.digest_nid = OBJ_obj2nid(object.get());
  auto digest = der_next(algorithm->rest);
  if (!digest || digest->tag != 0x04) return std::nullopt;
  out.digest = digest->content;
  return out;
}

// Doubles as the list of accepted algorithms: null means refused, and MD5, for one, falls there.
const char* digest_name(int nid) {
  switch (nid) {
    case NID_sha1: return "SHA1";
    case NID_sha256: return "SHA256";
    case NID_sha384: return "SHA384";
    case NID_sha512: return "SHA512";
    default: return nullptr;
  }
}

// The time of the signature's RFC 3161 timestamp, when it carries one that
// verifies: a token over the signer's signature value from a time-stamping
// authority that chains to the same roots.
std::optional<std::time_t> timestamp_time(PKCS7_SIGNER_INFO* si, X509_STORE* store) {
  // Every failure in this function gives no value, so a broken timestamp counts the same as none:
  // the certificate is then judged at the current time.
  ObjectPtr oid(OBJ_txt2obj("1.3.6.1.4.1.311.3.3.1", 1));
  if (!oid || si->unauth_attr == nullptr) return std::nullopt;
  int at = X509at_get_attr_by_OBJ(si->unauth_attr, oid.get(), -1);
  if (at < 0) return std::nullopt;
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(X509at_get_attr(si->unauth_attr, at), 0);
  if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return std::nullopt;
  const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
  Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
  if (!token || !PKCS7_type_is_signed(token.get())) return std::nullopt;

  std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>> ctx(TS_VERIFY_CTX_new());
  // The buffer is read in place, not copied, so the signer info must outlive the verification.
  BIO* data = BIO_new_mem_buf(si->enc_digest->data, si->enc_digest->length);
  // The extra reference is taken because freeing the context also frees its store; without it the
  // caller's store would be released twice.
  if (!ctx || data == nullptr || X509_STORE_up_ref(store) != 1) {
    BIO_free(data);
    return std::nullopt;
  }
  TS_VERIFY_CTX_set_store(ctx.get(), store);  // the context owns a reference and the data from here on
  TS_VERIFY_CTX_set_data(ctx.get(), data);
  // TS_VFY_DATA ties the token to this very signature: its imprint must match the hash of the
  // signature value, so a token taken from another file fails.
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
  if (TS_RESP_verify_token(ctx.get(), token.get()) != 1) return std::nullopt;

  std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>> info(PKCS7_to_TS_TST_INFO(token.get()));
  if (!info) return std::nullopt;
  std::tm tm{};
  if (ASN1_TIME_to_tm(TS_TST_INFO_get_time(info.get()), &tm) != 1) return std::nullopt;
  // The broken-down time is UTC; mktime would shift it by the local time zone.
  return timegm(&tm);
}

// Folds OpenSSL's chain errors into the platform's status codes. Whatever is not listed, such as a
// missing issuer, becomes the general chaining failure.
std::uint32_t chain_status(int error) {
  switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kTrustUntrustedRoot;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kTrustCertExpired;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return kTrustCertSignature;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return kTrustBasicConstraints;
    case X509_V_ERR_INVALID_PURPOSE:
      return kTrustWrongUsage;
    default:
      return kTrustChaining;
  }
}

}  // namespace

std::string trust_status_text(std::uint32_t status) {
  switch (status) {
    case kTrustNoSignature: return "No signature was present in the subject.";
    case kTrustBadDigest: return "The digital signature of the object did not verify.";
    case kTrustSubjectFormUnknown:
      return "The form specified for the subject is not one supported or known by the specified trust provider.";
    case kTrustBadMessage:
      return "Not a cryptographic message or the cryptographic message is not formatted correctly.";
    case kTrustBadAlgorithm: return "Invalid algorithm specified.";
    case kTrustCertExpired:
      return "A required certificate is not within its validity period when verifying against the current system "
             "clock or the timestamp in the signed file.";
    case kTrustUntrustedRoot:
      return "A certificate chain processed, but terminated in a root certificate which is not trusted by the trust "
             "provider.";
    case kTrustChaining: return "A certificate chain could not be built to a trusted root authority.";
    case kTrustWrongUsage: return "The certificate is not valid for the requested usage.";
    case kTrustCertSignature: return "The signature of the certificate cannot be verified.";
    case kTrustBasicConstraints: return "A certificate's basic constraint extension has not been observed.";
    default: {
      char text[32];
      // Eight padded digits: status 5 reads "Unknown error 0x00000005.", 25 characters, which fits
      // the buffer.
      std::snprintf(text, sizeof text, "Unknown error 0x%08X.", status);
      return text;
    }
  }
}

Result<std::vector<unsigned char>> AuthenticodeVerifier::leaf_certificate(const fs::path& file) {
  auto src = FileSource::open(file);
  // A file that cannot be opened is reported under the no-signature status, with the reason as
  // detail.
  if (!src) return no_signature(src.error().message);
  return verify(*src);
}

Result<std::vector<unsigned char>> AuthenticodeVerifier::leaf_certificate(const ByteSource& bytes, const fs::path&) {
  return verify(bytes);
}

Result<std::vector<unsigned char>> AuthenticodeVerifier::verify(const ByteSource& src) const {
  auto pe = parse_pe(src);
  if (!pe) return trust_failure(kTrustSubjectFormUnknown);
  auto blob = signature_blob(src, *pe);
  // Two cases: an error means the signature could not be read and keeps its reason, while an empty
  // result means the image has none.
  if (!blob) return no_signature(blob.error().message);
  if (!*blob) return trust_failure(kTrustNoSignature);
  const auto& bytes = **blob;

  // d2i_PKCS7 moves p just past the parsed message, which is where the padding check below begins.
  const unsigned char* p = bytes.data();
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p7) return trust_failure(kTrustBadMessage);
  // Only the alignment padding of the table may follow the message.
  for (const unsigned char* q = p; q < bytes.data() + bytes.size(); ++q)
    if (*q != 0) return trust_failure(kTrustBadMessage);
  if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr || p7->d.sign->contents == nullptr)
    return trust_failure(kTrustBadMessage);
  PKCS7* inner = p7->d.sign->contents;
  // The first call only measures. A name too long for the buffer is cut short in the second and
  // then fails the comparison.
  if (OBJ_obj2txt(nullptr, 0, inner->type, 1) <= 0) return trust_failure(kTrustBadMessage);
  char type_text[64];
  OBJ_obj2txt(type_text, sizeof type_text, inner->type, 1);
  // The type is tested before d.other is read, because d is a union whose valid member depends on
  // the type.
  if (std::strcmp(type_text, "1.3.6.1.4.1.311.2.1.4") != 0 || inner->d.other == nullptr ||
      inner->d.other->type != V_ASN1_SEQUENCE || inner->d.other->value.sequence == nullptr)
    return trust_failure(kTrustBadMessage);
  // For a value of this type OpenSSL keeps the complete encoding, outer tag and length included,
  // as parse_indirect expects.
  const ASN1_STRING* seq = inner->d.other->value.sequence;
  auto indirect = parse_indirect({ASN1_STRING_get0_data(seq), static_cast<std::size_t>(ASN1_STRING_length(seq))});
  if (!indirect) return trust_failure(kTrustBadMessage);
  const char* algorithm = digest_name(indirect->digest_nid);
  if (algorithm == nullptr) return trust_failure(kTrustBadAlgorithm);
  // With exactly one signer, signer info 0 and the single certificate taken further down belong
  // together.
  if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7.get())) != 1) return trust_failure(kTrustBadMessage);
  // Every digest the message names must be one this check knows (OpenSSL
  // 3.0 also leaks its content buffer when it meets an unknown one).
  for (int i = 0; i < sk_X509_ALGOR_num(p7->d.sign->md_algs); ++i)
    if (digest_name(OBJ_obj2nid(sk_X509_ALGOR_value(p7->d.sign->md_algs, i)->algorithm)) == nullptr)
      return trust_failure(kTrustBadAlgorithm);

  // The signer's signature over the indirect data (through its signed
  // attributes).
  BioPtr content(BIO_new_mem_buf(indirect->signed_content.data(), static_cast<int>(indirect->signed_content.size())));
  // PKCS7_NOVERIFY skips only the certificate chain, which is checked below at the right time; the
  // signature itself is still verified. PKCS7_BINARY keeps the content from being treated as text.
  if (!content || PKCS7_verify(p7.get(), nullptr, nullptr, content.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1)
    return trust_failure(kTrustBadDigest);

  // The signed digest must be the image's own.
  auto digest = image_digest(src, *pe, algorithm);
  // Sizes are compared first, so memcmp stays within both digests.
  if (!digest || digest->size() != indirect->digest.size() ||
      std::memcmp(digest->data(), indirect->digest.data(), digest->size()) != 0)
    return trust_failure(kTrustBadDigest);

  STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  if (signers == nullptr || sk_X509_num(signers) != 1) {
    sk_X509_free(signers);
    return trust_failure(kTrustBadMessage);
  }
  X509* leaf = sk_X509_value(signers, 0);
  // Frees only the list. The certificate belongs to p7, so leaf stays valid as long as p7 does.
  sk_X509_free(signers);

  StorePtr store(X509_STORE_new());
  if (!store) return trust_failure(kTrustChaining);
  // The same store serves the signer's chain and the timestamp's, so configured roots must cover
  // both.
  if (roots_.empty()) {
    X509_STORE_set_default_paths(store.get());
  } else {
    X509_STORE_load_file(store.get(), roots_.c_str());
  }
  // A timestamped signature is judged at the time of its timestamp, so that it
  // outlives its certificate.
  auto stamped = timestamp_time(sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0), store.get());
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  // The message's own certificates are passed as untrusted: they can fill in intermediates but
  // cannot serve as roots.
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf, p7->d.sign->cert) != 1)
    return trust_failure(kTrustChaining);
  // For example, a certificate that expired in 2024 still passes with a valid timestamp from 2023.
  // Without one, OpenSSL uses the current time.
  if (stamped) X509_STORE_CTX_set_time(ctx.get(), 0, *stamped);
  if (X509_verify_cert(ctx.get()) != 1) return trust_failure(chain_status(X509_STORE_CTX_get_error(ctx.get())));

  // The leaf must be meant for code signing.
  std::uint32_t flags = X509_get_extension_flags(leaf);
  // The usage is tested only when the extension is present; a certificate without it is not
  // restricted. The key usage test below works the same way.
  if ((flags & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(leaf) & (XKU_CODE_SIGN | XKU_ANYEKU)))
    return trust_failure(kTrustWrongUsage);
  if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE))
    return trust_failure(kTrustWrongUsage);

  // Starting from null makes i2d_X509 allocate the buffer, which must be released with
  // OPENSSL_free once copied.
  unsigned char* der = nullptr;
  int len = i2d_X509(leaf, &der);
  if (len <= 0) return trust_failure(kTrustBadMessage);
  std::vector<unsigned char> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

}  // namespace glenvare
