/*
 * Fetches a model file over HTTPS and puts it at its target path only once its SHA-256 digest and
 * size match the spec. The body is hashed while it is written to a temporary file beside the
 * target, so it needn't be read again for the check. When the spec names an archive member, that
 * member is extracted to a second temporary file, which takes the place of the first. A final
 * rename puts the result in place, so an interrupted download never appears under the target name.
 * The transfer's callbacks share one state object, which also records why they stopped.
 */
#include "harlen/pose/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace harlen::pose::download {

namespace {

constexpr std::size_t kChunk = 65'536;

// Numbers the temporary files of this process.
std::atomic<std::uint64_t> g_next{0};

std::string os_text(int err) { return std::generic_category().message(err); }

// Writes all of the bytes; the error number of a failed write, else 0.
int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // A signal arrived before anything was written; the same bytes are tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part of the bytes, so the loop goes on with the rest.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Owns its digest context, and is not copyable because two owners would free it twice. finish()
// closes the digest, so it is called once and no update may follow.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const std::uint8_t* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
  std::string finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, digest.data(), &len);
    return model::hex(digest);
  }

 private:
  EVP_MD_CTX* ctx_;
};

// A null flag means that the caller can't cancel.
bool is_set(const CancelFlag& cancel) { return cancel && cancel->load(); }

// What the transfer's callbacks share.
struct Transfer {
  CURL* curl = nullptr;
  int fd = -1;
  Sha256 hash;
  // Bytes that have been both hashed and written.
  std::uint64_t count = 0;
  std::uint64_t max_body = 0;
  // Stays empty when the server doesn't declare a length.
  std::optional<std::uint64_t> total;
  bool reported = false;
  const Progress* progress = nullptr;
  CancelFlag cancel;
  // Set by a callback before it aborts. libcurl then only knows that a callback stopped it, so
  // get() looks here before the result code.
  std::optional<CopyFailure> failure;
  std::chrono::steady_clock::duration read_limit{};
  // Starts when the object is built, so the time spent connecting counts as waiting too.
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();

  void report() {
    if (progress && *progress) (*progress)(DownloadProgress{total, count});
  }

  // The first report, once the response's length is known.
  bool start() {
    // on_body calls this for every chunk and get() calls it after an empty body; the flag lets
    // only the first call report.
    if (reported) return true;
    reported = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      total = static_cast<std::uint64_t>(length);
    }
    report();
    // Checked after the report because the progress function may itself have set the flag.
    if (is_set(cancel)) {
      failure = CopyFailure{CopyFailure::Kind::Canceled, "download canceled"};
      return false;
    }
    return true;
  }
};

// Any return value other than the chunk's size makes libcurl abort, so each failure is recorded
// and then 0 returned.
std::size_t on_body(char* data, std::size_t size, std::size_t nmemb, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * nmemb;
  if (!t.start()) return 0;
  // Checked before the write, so the file never grows past the limit: with a limit of 100 and 90
  // bytes written, a chunk of 11 is refused whole. This also covers bodies whose length wasn't
  // declared.
  if (t.count + n > t.max_body) {
    t.failure = CopyFailure{CopyFailure::Kind::Read,
                            fmt::format("the response body is larger than {} bytes", t.max_body)};
    return 0;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  t.hash.update(bytes, n);
  if (int err = write_all(t.fd, bytes, n); err != 0) {
    t.failure = CopyFailure{CopyFailure::Kind::Write, os_text(err)};
    return 0;
  }
  // Advanced only after the write succeeded, so the progress reported is what the file holds.
  t.count += n;
  t.last_data = std::chrono::steady_clock::now();
  t.report();
  if (is_set(t.cancel)) {
    t.failure = CopyFailure{CopyFailure::Kind::Canceled, "download canceled"};
    return 0;
  }
  return n;
}

// Called about once a second while the transfer waits too: a cancel ends a
// stalled transfer, and so does a wait for data longer than the read limit
// (from the start until the first byte, then between bytes).
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (is_set(t.cancel)) {
    // A reason recorded earlier is kept.
    if (!t.failure) t.failure = CopyFailure{CopyFailure::Kind::Canceled, "download canceled"};
    return 1;
  }
  const auto idle = std::chrono::steady_clock::now() - t.last_data;
  if (idle > t.read_limit) {
    t.failure = CopyFailure{
        CopyFailure::Kind::Read,
        fmt::format("nothing received for {} s",
                    std::chrono::duration_cast<std::chrono::seconds>(t.read_limit).count())};
    return 1;
  }
  return 0;
}

// The global setup must not race between threads that start downloads at the same time, so it runs
// once for the process.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first variable that is set and not empty wins; with neither, libcurl keeps its default
// certificates.
const char* ca_bundle() {
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

// A write failure names the temporary file, a read failure the address.
Error copy_error(const CopyFailure& f, const std::string& url, const std::filesystem::path& temp) {
  switch (f.kind) {
    case CopyFailure::Kind::Read:
      return Error::download(url, f.text);
    case CopyFailure::Kind::Write:
      return Error::io("writing " + temp.string(), f.text);
    case CopyFailure::Kind::Canceled:
      break;
  }
  return Error::download_canceled();
}

// GETs the address into the open file, hashing it.
std::expected<Copied, Error> get(const std::string& url, const TempFile& file, const Progress& progress,
                                 const CancelFlag& cancel, const Limits& limits) {
  global_init();
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(Error::download(url, "no HTTP client"));
  // libcurl keeps plain pointers to this object and to the message buffer below, so both must
  // outlive the transfer.
  Transfer t;
  t.curl = curl;
  t.fd = file.fd();
  t.max_body = limits.max_body;
  t.progress = &progress;
  t.cancel = cancel;
  t.read_limit = limits.read;
  std::array<char, CURL_ERROR_SIZE> message{};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message.data());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are held to https as well, so a server can't move the transfer to an unencrypted
  // address.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.redirects);
  // A status of 400 or above becomes an error; otherwise the server's error page would be stored
  // as the body.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.overall.count()));
  // Refuses a body by its declared length before it is received; on_body counts the bytes that
  // really arrive.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_tick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // Without this libcurl wouldn't call on_tick, and a stalled transfer would heed neither the
  // cancel flag nor the read limit.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (const char* ca = ca_bundle()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  const CURLcode rc = curl_easy_perform(curl);
  // on_body doesn't run without data, so the report and the cancel check happen here, while the
  // handle that start() queries still exists.
  if (rc == CURLE_OK && !t.failure) t.start();  // an empty body
  curl_easy_cleanup(curl);
  if (t.failure) return std::unexpected(copy_error(*t.failure, url, file.path()));
  if (rc != CURLE_OK) {
    const std::string text = message[0] != '\0' ? std::string(message.data()) : curl_easy_strerror(rc);
    return std::unexpected(Error::download(url, text));
  }
  return Copied{t.hash.finish(), t.count};
}

std::string zip_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  return text;
}

}  // namespace

// --- Temporary files -----------------------------------------------------------

std::expected<TempFile, Error> TempFile::create(const std::filesystem::path& target) {
  // Names look like `pose.onnx.part-4711-0`: the process id separates processes and the counter
  // separates files within one. The file lies in the target's folder so that the later rename
  // stays within one file system.
  std::string base = target.filename().string();
  if (base.empty()) base = "model";
  const auto n = g_next.fetch_add(1);
  auto path = target;
  path.replace_filename(fmt::format("{}.part-{}-{}", base, ::getpid(), n));
  // O_EXCL makes an existing file of that name an error instead of sharing it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Error::io("creating " + path.string(), os_text(errno)));
  return TempFile(std::move(path), fd);
}

// The source is left without a descriptor and marked as kept, so its destructor neither closes nor
// deletes what now belongs to the new object.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), kept_(std::exchange(other.kept_, true)) {}

// Deletes the file unless persist() succeeded, which is how every early return cleans up. A failed
// removal is ignored, since a destructor can't report it.
TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!kept_) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

// Takes the file by value, so a failure here deletes it. The sync comes before the rename:
// otherwise a crash could leave the target name on contents that never reached the disk.
std::expected<void, Error> TempFile::persist(TempFile file, const std::filesystem::path& target) {
  if (::fsync(file.fd_) != 0) return std::unexpected(Error::io("writing " + file.path_.string(), os_text(errno)));
  if (::rename(file.path_.c_str(), target.c_str()) != 0) {
    return std::unexpected(Error::io("renaming " + file.path_.string(), os_text(errno)));
  }
  file.kept_ = true;
  return {};
}

// --- Zip member ------------------------------------------------------------------

std::expected<Copied, CopyFailure> extract(int archive, const std::string& member, std::uint64_t limit, int out) {
  using Kind = CopyFailure::Kind;
  // The archive object takes over the descriptor it opens, so it gets a duplicate and the caller's
  // stays open.
  const int own = ::dup(archive);
  if (own < 0) return std::unexpected(CopyFailure{Kind::Read, os_text(errno)});
  // A duplicate shares its file position with the original, which stands wherever the last write
  // left it.
  if (::lseek(own, 0, SEEK_SET) < 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(own);
    return std::unexpected(CopyFailure{Kind::Read, os_text(err)});
  }
  int code = 0;
  zip_t* zip = zip_fdopen(own, 0, &code);
  if (!zip) {
    ::close(own);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return std::unexpected(CopyFailure{Kind::Read, text});
  }
  // Closes the archive without writing changes, on every way out.
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{zip};
  zip_file_t* entry = zip_fopen(zip, member.c_str(), 0);
  if (!entry) {
    return std::unexpected(
        CopyFailure{Kind::Read, fmt::format("archive member `{}`: {}", member, zip_text(zip_get_error(zip)))});
  }
  // Declared after the archive's closer and so destroyed before it: the entry is closed while its
  // archive is still open.
  struct EntryCloser {
    zip_file_t* f;
    ~EntryCloser() { zip_fclose(f); }
  } entry_closer{entry};

  const bool bounded = limit != std::numeric_limits<std::uint64_t>::max();
  // One byte beyond the limit is enough to tell too large from exactly full: for a limit of 100, a
  // member of 100 bytes ends at 100, while a longer one stops at 101 and is refused. The largest
  // value means no limit, and adding one to it would wrap to zero.
  const std::uint64_t budget = bounded ? limit + 1 : limit;
  std::vector<std::uint8_t> buffer(kChunk, 0);
  Sha256 hash;
  std::uint64_t count = 0;
  while (count < budget) {
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(kChunk, budget - count));
    const zip_int64_t n = zip_fread(entry, buffer.data(), want);
    if (n < 0) {
      return std::unexpected(
          CopyFailure{Kind::Read, fmt::format("archive member `{}`: {}", member, zip_text(zip_file_get_error(entry)))});
    }
    if (n == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(n));
    if (int err = write_all(out, buffer.data(), static_cast<std::size_t>(n)); err != 0) {
      return std::unexpected(CopyFailure{Kind::Write, os_text(err)});
    }
    count += static_cast<std::uint64_t>(n);
  }
  if (bounded && count > limit) {
    return std::unexpected(
        CopyFailure{Kind::Read, fmt::format("archive member `{}` is larger than {} bytes", member, limit)});
  }
  return Copied{hash.finish(), count};
}

// --- The download ------------------------------------------------------------------

std::expected<std::filesystem::path, Error> fetch_model(const ModelSpec& model_spec, const std::filesystem::path& dir,
                                                        const Progress& progress, const CancelFlag& cancel) {
  return fetch_model(model_spec, dir, progress, cancel, Limits{});
}

std::expected<std::filesystem::path, Error> fetch_model(const ModelSpec& model_spec, const std::filesystem::path& dir,
                                                        const Progress& progress, const CancelFlag& cancel,
                                                        const Limits& limits) {
  const auto target = model_spec.path_in(dir);
  // A file already in place and verified is returned before the cancel flag or the network is
  // touched.
  if (model::read_verified(model_spec, dir)) return target;
  if (is_set(cancel)) return std::unexpected(Error::download_canceled());
  if (model_spec.url.size() < 8 || !model_spec.url.starts_with("https://")) {
    return std::unexpected(Error::download(model_spec.url, "not an https:// URL"));
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(Error::io("creating " + dir.string(), ec));

  // From here on, any early return deletes the temporary file.
  auto file = TempFile::create(target);
  if (!file) return std::unexpected(std::move(file.error()));
  auto copied = get(model_spec.url, *file, progress, cancel, limits);
  if (!copied) return std::unexpected(std::move(copied.error()));

  if (model_spec.archive_member) {
    if (::lseek(file->fd(), 0, SEEK_SET) < 0) {
      return std::unexpected(Error::io("reading " + file->path().string(), os_text(errno)));
    }
    // Made from the same target, yet the counter gives it a name of its own.
    auto member = TempFile::create(target);
    if (!member) return std::unexpected(std::move(member.error()));
    // The spec's size is that of the member, so a member that unpacks to more is stopped early.
    auto extracted = extract(file->fd(), *model_spec.archive_member, model_spec.size, member->fd());
    if (!extracted) {
      // A write failure is a local disk problem; anything else is blamed on the downloaded
      // archive.
      if (extracted.error().kind == CopyFailure::Kind::Write) {
        return std::unexpected(Error::io("writing " + member->path().string(), extracted.error().text));
      }
      return std::unexpected(Error::download(model_spec.url, extracted.error().text));
    }
    { TempFile archive = std::move(*file); }  // the archive is deleted at once
    // `file` and `copied` now describe the member, so the checks below serve both kinds of model.
    file.emplace(std::move(*member));
    copied = std::move(*extracted);
  }

  if (auto ok = model::check_sha256(model_spec, copied->digest_hex, copied->count); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // Bytes of the right digest but another size than the entry's would never
  // be taken for the model: refused here, not kept and fetched again.
  if (copied->count != model_spec.size) {
    return std::unexpected(Error::model(
        model_spec.name, fmt::format("the downloaded file is {} bytes, expected {}", copied->count, model_spec.size)));
  }
  // The last chance to cancel: after persist() the model is in place.
  if (is_set(cancel)) return std::unexpected(Error::download_canceled());
  if (auto ok = TempFile::persist(std::move(*file), target); !ok) return std::unexpected(std::move(ok.error()));
  return target;
}

}  // namespace harlen::pose::download
