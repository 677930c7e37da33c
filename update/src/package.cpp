#include "glenvare/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include <openssl/evp.h>

#include "glenvare/pe.hpp"
#include "glenvare/trust.hpp"

namespace glenvare {
namespace {

std::mutex reader_lock;
std::shared_ptr<VersionResource> current_reader;

}  // namespace

Result<std::map<std::string, std::string>> NoVersionResource::strings(const fs::path&) { return fail(kInvalidRelease); }

VersionResource& version_resource() {
  std::lock_guard g(reader_lock);
  if (!current_reader) current_reader = std::make_shared<PeVersionResource>();
  return *current_reader;
}

void set_version_resource(std::shared_ptr<VersionResource> reader) {
  std::lock_guard g(reader_lock);
  current_reader = std::move(reader);
}

Status trusted_package(const Root& root, const fs::path& path, std::string_view version) {
  if (auto ok = trusted(root, path); !ok) return ok;
  auto table = version_resource().strings(path);
  if (!table) return fail(kInvalidRelease);
  const std::pair<const char*, std::string> expected[] = {{"FileDescription", "Glenvare staged payload protocol 1"},
                                                          {"ProductName", "Glenvare Update Data"},
                                                          {"ProductVersion", std::string(version)}};
  for (const auto& [name, text] : expected) {
    auto it = table->find(name);
    if (it == table->end() || it->second.size() > 1024) return fail(kInvalidRelease);
    std::string value = it->second.substr(0, it->second.find('\0'));
    if (value != text) return fail(kInvalidRelease);
  }
  return {};
}

Status verified(const Root& root, std::stop_token stop, const fs::path& path, const Manifest& m) {
  File f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!f.is_open()) return fail(system_text(errno));
  struct stat st{};
  if (::fstat(f.fd(), &st) != 0) return fail(system_text(errno));
  if (st.st_size != m.DownloadBytes) return fail(kInvalidRelease);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(262144);
  Status failed;
  while (true) {
    if (stop.stop_requested()) {
      failed = fail("operation cancelled");
      break;
    }
    auto n = ::read(f.fd(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = fail(system_text(errno));
      break;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
  }
  unsigned char md[32];
  EVP_DigestFinal_ex(ctx, md, nullptr);
  EVP_MD_CTX_free(ctx);
  if (!failed) return failed;
  if (to_hex(md, 32) != m.Sha256) return fail(kInvalidRelease);
  return trusted_package(root, path, m.Version);
}

}  // namespace glenvare
