/*
 * Decides whether a package is acceptable for a given version. verified compares size and SHA-256
 * with the manifest and then hands over to trusted_package, which asks trusted and then compares
 * fixed version strings. The overloads for paths and pinned files open a byte source and pass it
 * on, so the steps share one source. The version string reader is shared by the whole process and
 * can be replaced.
 */
#include "glenvare/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <openssl/evp.h>

#include "glenvare/pe.hpp"
#include "glenvare/trust.hpp"

namespace glenvare {
namespace {

// Guards the pointer, not the reader's use: version_resource returns a reference that outlives the
// lock, so a reader must not be replaced while a caller still works with it.
std::mutex reader_lock;
std::shared_ptr<VersionResource> current_reader;

}  // namespace

Result<std::map<std::string, std::string>> NoVersionResource::strings(const ByteSource&) { return fail(kInvalidRelease); }

// The default reader is created on first use; setting a null reader brings it back on the next
// call.
VersionResource& version_resource() {
  std::lock_guard g(reader_lock);
  if (!current_reader) current_reader = std::make_shared<PeVersionResource>();
  return *current_reader;
}

void set_version_resource(std::shared_ptr<VersionResource> reader) {
  std::lock_guard g(reader_lock);
  current_reader = std::move(reader);
}

Status trusted_package(const Root& root, const ByteSource& bytes, const fs::path& name, std::string_view version) {
  if (auto ok = trusted(root, bytes, name); !ok) return ok;
  auto table = version_resource().strings(bytes);
  if (!table) return fail(kInvalidRelease);
  const std::pair<const char*, std::string> expected[] = {{"FileDescription", "Glenvare staged payload protocol 1"},
                                                          {"ProductName", "Glenvare Update Data"},
                                                          {"ProductVersion", std::string(version)}};
  for (const auto& [key, text] : expected) {
    auto it = table->find(key);
    // The size limit applies to the whole stored value, including anything after a NUL.
    if (it == table->end() || it->second.size() > 1024) return fail(kInvalidRelease);
    // Stored values may carry their terminating NUL, so the text is cut at the first one; without
    // a NUL the whole value is compared.
    std::string value = it->second.substr(0, it->second.find('\0'));
    if (value != text) return fail(kInvalidRelease);
  }
  return {};
}

// Reads through the pinned file's own descriptor instead of opening the path again; origin() just
// supplies the name.
Status trusted_package(const Root& root, const PinnedFile& package, std::string_view version) {
  auto src = FileSource::of(package.file());
  if (!src) return std::unexpected(src.error());
  return trusted_package(root, *src, package.origin(), version);
}

Status trusted_package(const Root& root, const fs::path& path, std::string_view version) {
  if (auto ok = safe(path); !ok) return ok;
  auto src = FileSource::open(path);
  if (!src) return trusted(root, path);  // the platform's word on a file it cannot read
  return trusted_package(root, *src, path, version);
}

Status verified(const Root& root, std::stop_token stop, const ByteSource& bytes, const fs::path& name,
                const Manifest& m) {
  // The cheap size test spares hashing a file of the wrong length. A negative DownloadBytes
  // becomes a huge number here and fails to match.
  if (bytes.size() != static_cast<std::uint64_t>(m.DownloadBytes)) return fail(kInvalidRelease);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<unsigned char> buf(262144);
  // Starts as success and holds the first error, so the loop can break and the digest context is
  // freed in one place.
  Status failed;
  for (std::uint64_t at = 0; at < bytes.size();) {
    if (stop.stop_requested()) {
      failed = fail("operation cancelled");
      break;
    }
    // A 600000-byte package is read as 262144, 262144 and 75712 bytes, with a stop request noticed
    // between chunks.
    auto n = std::min<std::uint64_t>(buf.size(), bytes.size() - at);
    if (auto ok = bytes.read(at, {buf.data(), static_cast<std::size_t>(n)}); !ok) {
      failed = ok;
      break;
    }
    EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  unsigned char md[32];
  EVP_DigestFinal_ex(ctx, md, nullptr);
  EVP_MD_CTX_free(ctx);
  if (!failed) return failed;
  if (to_hex(md, 32) != m.Sha256) return fail(kInvalidRelease);
  return trusted_package(root, bytes, name, m.Version);
}

Status verified(const Root& root, std::stop_token stop, const PinnedFile& package, const Manifest& m) {
  auto src = FileSource::of(package.file());
  if (!src) return std::unexpected(src.error());
  return verified(root, std::move(stop), *src, package.origin(), m);
}

// A file that cannot be opened is an error here, since there is nothing to hash.
Status verified(const Root& root, std::stop_token stop, const fs::path& path, const Manifest& m) {
  auto src = FileSource::open(path);
  if (!src) return std::unexpected(src.error());
  return verified(root, std::move(stop), *src, path, m);
}

}  // namespace glenvare
