#pragma once
// A release signer for tests: its own Ed25519 key pair, manifests with every
// rule met, and envelopes signed with the key.

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "glenvare/feed.hpp"

namespace glenvare::testing {

class ReleaseSigner {
 public:
  ReleaseSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
  ~ReleaseSigner() { EVP_PKEY_free(key_); }
  ReleaseSigner(const ReleaseSigner&) = delete;
  ReleaseSigner& operator=(const ReleaseSigner&) = delete;

  std::string public_key() const {
    std::vector<unsigned char> raw(32);
    std::size_t len = raw.size();
    EVP_PKEY_get_raw_public_key(key_, raw.data(), &len);
    return encode_base64(raw);
  }

  std::vector<unsigned char> sign(std::string_view message) const {
    std::vector<unsigned char> sig(64);
    std::size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }

  // {"payload": base64(payload), "signature": base64(signature)}.
  std::string envelope(std::string_view payload) const {
    std::vector<unsigned char> bytes(payload.begin(), payload.end());
    return R"({"payload":")" + encode_base64(bytes) + R"(","signature":")" + encode_base64(sign(payload)) + R"("})";
  }

 private:
  EVP_PKEY* key_;
};

// A manifest that passes every rule for the origin and channel.
inline nlohmann::ordered_json good_manifest(const std::string& origin, const std::string& version = "1.2.0",
                                            std::int64_t sequence = 5, const std::string& sha = std::string(64, 'c'),
                                            std::int64_t download = 1000) {
  const std::string build = "abcdef0";
  nlohmann::ordered_json m;
  m["schemaVersion"] = 2;
  m["product"] = "Glenvare";
  m["channel"] = "stable";
  m["platform"] = "windows";
  m["architecture"] = "x64";
  m["version"] = version;
  m["buildId"] = build;
  m["sequence"] = sequence;
  m["installation"] = "windows-staged-v1";
  m["minimumUpdaterProtocol"] = 1;
  m["minimumOS"] = "10.0.19041";
  m["url"] = origin + "/releases/" + version + "-" + build + "/Glenvare-" + version + "-" + build + "-windows-update-" +
             sha + ".exe";
  m["downloadBytes"] = download;
  m["expandedBytes"] = 5000;
  m["sha256"] = sha;
  m["releasedOn"] = "2026-12-20";
  m["notes"] = "Faster loading.\nNew course.";
  return m;
}

}  // namespace glenvare::testing
