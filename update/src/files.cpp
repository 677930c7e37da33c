/*
 * Does the updater's file work through POSIX calls: replacing a file in one step, locking, making
 * private copies, hashing and reading. Paths to be written, locked or copied first go through
 * safe, which refuses a symbolic link anywhere in them. File owns one descriptor, and PinnedFile
 * owns a copy together with its folder and that folder's lock. Errors travel back in a Result or
 * Status with the system's text, while nonce aborts.
 */
#include "glenvare/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace glenvare {

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    // The source gives up the descriptor, so it is closed once only.
    o.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless, which the destructor relies on after an explicit one.
  fd_ = -1;
}

std::string system_text(int err) { return std::strerror(err); }

namespace {

std::unexpected<Error> errno_error(int err) { return std::unexpected(Error{system_text(err), std::nullopt}); }

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

bool is_lower_hex(std::string_view text, std::size_t size) {
  if (text.size() != size) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Walks from the path up to the root and returns the first link it meets. lstat does not follow
// the last part of a path but does follow those before it, so each parent needs its own look. For
// /a/b/c with b a link, c is looked at first and /a/b is returned.
Result<std::optional<fs::path>> link_in_path(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return fail(ec.message());
  p = p.lexically_normal();
  // A trailing slash would make lstat follow a link, so "/a/b/" becomes "/a/b".
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  while (true) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0) {
      // Parts that do not exist are passed over, so a file yet to be created can be checked too.
      if (S_ISLNK(st.st_mode)) return std::optional<fs::path>{p};
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return errno_error(errno);
    }
    auto parent = p.parent_path();
    // The root is its own parent, which ends the walk.
    if (parent == p) return std::optional<fs::path>{};
    p = parent;
  }
}

Status safe(const fs::path& path) {
  auto link = link_in_path(path);
  if (!link) return std::unexpected(link.error());
  if (*link) return fail(kReparsePoint);
  return {};
}

// Writes a new file beside the old one and renames it over, so a reader finds either the old
// content or the whole new one. The temporary file shares the folder because rename cannot cross
// file systems. The final unlink clears it after a failure and finds nothing after a success.
Status atomic_write(const fs::path& path, std::string_view bytes) {
  if (auto ok = safe(path); !ok) return ok;
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temp = folder / (".saving-" + nonce().substr(0, 16));
  Status result;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    result = errno_error(errno);
  } else {
    result = write_all(fd, bytes);
    // The data must reach the disk before the rename, or a power cut could leave the final name on
    // an incomplete file.
    if (result && ::fsync(fd) != 0) result = errno_error(errno);
    if (::close(fd) != 0 && result) result = errno_error(errno);
    if (result && ::rename(temp.c_str(), path.c_str()) != 0) result = errno_error(errno);
    if (result) {
      // Make the rename itself durable.
      int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
  }
  ::unlink(temp.c_str());
  return result;
}

// The lock lasts as long as the returned File stays open. It does not wait: when another holder
// has it, the call fails at once.
Result<File> lock(const Root& root, std::string_view name) {
  auto path = root / name;
  if (auto ok = safe(path); !ok) return std::unexpected(ok.error());
  File f{::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (!f.is_open()) return errno_error(errno);
  if (::flock(f.fd(), LOCK_EX | LOCK_NB) != 0) return errno_error(errno);
  return f;
}

// The paths are emptied by exchange because a moved-from path has no promised value, and the
// source's discard would delete the copy that now belongs here.
PinnedFile::PinnedFile(PinnedFile&& o) noexcept
    : file_(std::move(o.file_)),
      folder_lock_(std::move(o.folder_lock_)),
      folder_(std::exchange(o.folder_, {})),
      path_(std::exchange(o.path_, {})),
      origin_(std::exchange(o.origin_, {})) {}

PinnedFile& PinnedFile::operator=(PinnedFile&& o) noexcept {
  if (this != &o) {
    discard();
    file_ = std::move(o.file_);
    folder_lock_ = std::move(o.folder_lock_);
    folder_ = std::exchange(o.folder_, {});
    path_ = std::exchange(o.path_, {});
    origin_ = std::exchange(o.origin_, {});
  }
  return *this;
}

PinnedFile::~PinnedFile() { discard(); }

// The order matters: rmdir needs an empty folder, so the copy goes first, and the lock is let go
// last so that the folder stays claimed until it is gone. A second call does nothing.
void PinnedFile::discard() {
  file_.close();
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  folder_lock_.close();
  path_.clear();
  folder_.clear();
}

namespace {

// Copies everything that `from` still has to give into `to`.
Status copy_rest(int from, int to) {
  bool in_kernel = true;
  std::vector<char> buf;
  for (;;) {
    ssize_t n;
    if (in_kernel) {
      n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      // These errors mean that the kernel cannot copy between the two files. Both ways use the
      // descriptors' own offsets, so the plain loop goes on where this one stopped.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        in_kernel = false;
        buf.resize(262144);
        continue;
      }
    } else {
      n = ::read(from, buf.data(), buf.size());
      if (n > 0)
        if (auto ok = write_all(to, {buf.data(), static_cast<std::size_t>(n)}); !ok) return ok;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error(errno);
    if (n == 0) return {};
  }
}

}  // namespace

Result<File> open_regular(const fs::path& path) {
  if (auto ok = safe(path); !ok) return std::unexpected(ok.error());
  // O_NOFOLLOW refuses a link put in the last place after the check above. The type is then read
  // from the descriptor, so it describes the file that was opened.
  File f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (!f.is_open()) return errno_error(errno);
  struct stat st{};
  if (::fstat(f.fd(), &st) != 0) return errno_error(errno);
  if (!S_ISREG(st.st_mode)) return errno_error(EISDIR);
  return f;
}

// Copies the file into a fresh private folder, so later changes to the original do not reach the
// copy. After an early return, the destructor of pinned removes whatever was recorded in it.
Result<PinnedFile> pin_file(const Root& root, const fs::path& path) {
  auto original = open_regular(path);
  if (!original) return std::unexpected(original.error());

  if (auto ok = safe(root.dir); !ok) return std::unexpected(ok.error());
  PinnedFile pinned;
  pinned.origin_ = path;
  // Another launcher's sweep may take a new folder before its lock is
  // taken here; it removes the folder, and the next one is made.
  for (int tries = 0; !pinned.folder_lock_.is_open(); ++tries) {
    if (tries == 8) return errno_error(ENOENT);
    std::string folder = (root / (std::string(kPinnedPrefix) + "XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr) return errno_error(errno);  // made with mode 0700
    File held{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)};
    if (!held.is_open()) continue;
    int rc;
    while ((rc = ::flock(held.fd(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      int err = errno;
      ::rmdir(folder.c_str());
      return errno_error(err);
    }
    // No links left means that the folder was removed while this call waited, so the lock guards
    // nothing and another folder is tried.
    struct stat st{};
    if (::fstat(held.fd(), &st) != 0 || st.st_nlink == 0) continue;
    pinned.folder_lock_ = std::move(held);
    pinned.folder_ = folder;
  }
  auto name = path.filename();
  if (name.empty()) name = "file";
  fs::path copy = pinned.folder_ / name;
  File writer{::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700)};
  if (!writer.is_open()) return errno_error(errno);
  // Recorded only once the file is created, and before the copying, so a failed copy is cleaned
  // up.
  pinned.path_ = copy;
  if (auto ok = copy_rest(original->fd(), writer.fd()); !ok) return std::unexpected(ok.error());
  // No descriptor may stay open for writing, or the copy could not be run.
  if (::close(writer.release()) != 0) return errno_error(errno);
  pinned.file_ = File{::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (!pinned.file_.is_open()) return errno_error(errno);
  return pinned;
}

Result<std::string> hash_file(const fs::path& path) {
  File f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!f.is_open()) return errno_error(errno);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(262144);
  Status result;
  while (true) {
    auto n = ::read(f.fd(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Leaves the loop instead of returning, so that the digest context is freed below.
      result = errno_error(errno);
      break;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
  }
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  if (!result) return std::unexpected(result.error());
  return to_hex(md, 32);
}

Result<std::uint64_t> free_bytes(const Root& root) {
  struct statvfs st{};
  if (::statvfs(root.dir.c_str(), &st) != 0) return errno_error(errno);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // give 4096000 bytes.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Gives 64 hex digits from 32 random bytes. Callers that keep 16 of them still have 64 random
// bits.
std::string nonce() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();  // no random source: nothing is safe
  return to_hex(bytes.data(), bytes.size());
}

std::string digest(std::string_view text) {
  unsigned char md[32];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
  return to_hex(md, 32);
}

// Stops at the limit without an error, so a longer file comes back cut. A caller that must notice
// this passes a limit one higher than it accepts.
Result<std::string> read_file(const fs::path& path, std::size_t limit) {
  File f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!f.is_open()) return errno_error(errno);
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    auto want = std::min(sizeof buf, limit - out.size());
    auto n = ::read(f.fd(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool fault_marker(const Root& root, std::string_view name) {
  if (root.build.channel != "test") return false;
  struct stat st{};
  // lstat does not follow links, so a link that points nowhere counts as a marker too.
  return ::lstat((root / name).c_str(), &st) == 0;
}

}  // namespace glenvare
