#pragma once
// Downloading one model file over HTTPS into the models folder: streamed
// through one buffer while it is hashed, one member taken out of a zip
// archive where the entry says so, cancellable, and handed over by an atomic
// rename only once its SHA-256 matches. Nothing half-written is ever left
// under the model's own name.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "harlen/error.hpp"
#include "harlen/pose/model.hpp"

namespace harlen::pose::download {

using model::ModelSpec;

struct DownloadProgress {
  std::optional<std::uint64_t> total;  // the announced length, when there was one
  std::uint64_t done = 0;
};

using Progress = std::function<void(const DownloadProgress&)>;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The time limits and the body cap of one download.
struct Limits {
  std::chrono::seconds connect{30};
  std::chrono::seconds read{60};  // the longest wait for more of the response
  std::chrono::seconds overall{900};
  long redirects = 5;
  std::uint64_t max_body = model::kMaxModelBytes;
};

// Makes sure the entry's file is present and verified in the folder,
// downloading it when needed; the model file's path. The progress callback
// runs on the calling thread; the flag may be set from any thread. The CA
// bundle named by CURL_CA_BUNDLE or SSL_CERT_FILE, when set, replaces the
// system's; proxies come from the usual environment variables.
std::expected<std::filesystem::path, Error> fetch_model(const ModelSpec& model_spec, const std::filesystem::path& dir,
                                                        const Progress& progress = {},
                                                        const CancelFlag& cancel = {});
std::expected<std::filesystem::path, Error> fetch_model(const ModelSpec& model_spec, const std::filesystem::path& dir,
                                                        const Progress& progress, const CancelFlag& cancel,
                                                        const Limits& limits);

// A failed copy.
struct CopyFailure {
  enum class Kind : std::uint8_t { Read, Write, Canceled };
  Kind kind = Kind::Read;
  std::string text;  // the failure's description
};

struct Copied {
  std::string digest_hex;
  std::uint64_t count = 0;
};

// A file being written under a temporary name beside its target,
// "<target name>.part-<process id>-<n>"; deleted when dropped unless it was
// persisted.
class TempFile {
 public:
  static std::expected<TempFile, Error> create(const std::filesystem::path& target);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

  // Flushes it to the disk and renames it over the target.
  static std::expected<void, Error> persist(TempFile file, const std::filesystem::path& target);

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Copies one member of the zip archive open as `archive` into `out`,
// reading at most limit + 1 bytes of it.
std::expected<Copied, CopyFailure> extract(int archive, const std::string& member, std::uint64_t limit, int out);

}  // namespace harlen::pose::download
