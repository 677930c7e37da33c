#pragma once
// The install root and the primitives through which the launcher touches it:
// the link guard, atomic replacement, exclusive locks, pinned opens, hashes
// and random tokens.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "glenvare/error.hpp"

namespace glenvare {

namespace fs = std::filesystem;

// Settings fixed when the program is built.
struct BuildSettings {
  std::string origin;                // the release server's HTTPS origin, e.g. "https://updates.example"
  std::string channel = "stable";    // "test" builds honour the fault markers
  std::string signing_key;           // Ed25519 public key, canonical Base64 of 32 bytes
  std::string subject_pin;           // SHA-256 of the expected signer's DER subject name, lowercase hex
};

// The folder that holds every file the launcher keeps, with the build's
// settings, for the whole run.
struct Root {
  fs::path dir;
  BuildSettings build;

  fs::path operator/(std::string_view name) const { return dir / name; }
};

// An open file descriptor, closed on destruction.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();
  // Gives up the descriptor without closing it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

inline constexpr const char* kReparsePoint = "reparse point in update path";

// Refuses a path when it or any existing ancestor is a link.
Status safe(const fs::path& path);
// The path's deepest existing part (itself or an ancestor) that is a link;
// none when there is none.
Result<std::optional<fs::path>> link_in_path(const fs::path& path);

// Replaces the file whole through a flushed temporary beside it.
Status atomic_write(const fs::path& path, std::string_view bytes);

// An exclusive lock on the root file of that name, taken without waiting and
// held while the returned file stays open.
Result<File> lock(const Root& root, std::string_view name);

// A file held for a check and for what follows the check. Its bytes are
// read once, through one descriptor, into a private copy in a folder of the
// launcher's own in the root (".pinned-" and a random part, mode 0700, which
// no other user can enter); the check reads the copy through `file`, and
// whatever runs after it runs the copy at `path`. This system cannot forbid
// others to write, rename or delete the original while it is held, so the
// copy is what stays as it was checked. The copy and its folder go with the
// object. The folder is locked (flock) for as long as the object holds it,
// and by no program the launcher starts: a ".pinned-" folder that nobody
// holds was left by a launcher that ended without its clean-up
// (`remove_stale_pins`).
class PinnedFile {
 public:
  PinnedFile(PinnedFile&& o) noexcept;
  PinnedFile& operator=(PinnedFile&& o) noexcept;
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;
  ~PinnedFile();

  // The copy, open for reading only.
  const File& file() const { return file_; }
  // The copy's path, to start it by.
  const fs::path& path() const { return path_; }
  // The path the bytes were read from.
  const fs::path& origin() const { return origin_; }

 private:
  friend Result<PinnedFile> pin_file(const Root& root, const fs::path& path);
  PinnedFile() = default;
  void discard();

  File file_;
  File folder_lock_;
  fs::path folder_;
  fs::path path_;
  fs::path origin_;
};

inline constexpr std::string_view kPinnedPrefix = ".pinned-";

// Pins an existing plain file that passes `safe`.
Result<PinnedFile> pin_file(const Root& root, const fs::path& path);

// Opens an existing plain file that passes `safe`, for reading.
Result<File> open_regular(const fs::path& path);

// SHA-256 of the whole file as 64 lowercase hexadecimal characters.
Result<std::string> hash_file(const fs::path& path);

// Bytes available to the calling user on the root's file system.
Result<std::uint64_t> free_bytes(const Root& root);

// 64 lowercase hexadecimal characters from 32 bytes of the system's
// cryptographic random source.
std::string nonce();

// SHA-256 of the text's bytes as 64 lowercase hexadecimal characters.
std::string digest(std::string_view text);

std::string to_hex(const unsigned char* data, std::size_t size);
bool is_lower_hex(std::string_view text, std::size_t size);

// Reads at most `limit` bytes of a file.
Result<std::string> read_file(const fs::path& path, std::size_t limit = SIZE_MAX);

// True when a fault marker of that name is in the root and the build's
// channel honours them.
bool fault_marker(const Root& root, std::string_view name);

// The platform's text for an errno value.
std::string system_text(int err);

}  // namespace glenvare
