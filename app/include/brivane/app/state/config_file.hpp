#pragma once
// Putting the settings file on disk.
//
// The file is never edited in place: its new content goes to a temporary
// file beside it (".config.toml.0a3f19c2.tmp"), which is flushed to the disk
// and renamed over the target, and then the folder is flushed too, so that
// after a crash or a power cut the file holds either the old or the new
// settings, whole. Backups ("config.pre-0.3.1.toml", then
// "config.pre-0.3.1.1.toml", ...) are created only under a name that no file
// has yet, and are flushed the same way; an existing backup is never touched.
//
// Once the file is in place the write has happened: a folder flush that
// fails after it does not undo it and is no failed write. It is given back
// beside the file's path and logged as a warning (the file is written, but
// until its folder reaches the disk a crash may still show the folder as it
// was before).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>


namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::state {

// The log target of the settings store and its files.
inline constexpr std::string_view kConfigLogTarget = "brivane::state::config";

// The nonce of a temporary file name: the low 32 bits of `now` in
// nanoseconds since the Unix epoch (0 before the epoch), exclusive-or a
// process-wide counter that starts at 0 and counts every call, so that two
// calls at one clock reading still differ.
std::uint32_t generate_id(std::chrono::system_clock::time_point now);
std::uint32_t generate_id();

// The temporary file beside `target`: "." + the target's file name (its
// undisplayable bytes replaced; "config.toml" when the path names no file) +
// "." + eight lower-case hex digits of `nonce` + ".tmp".
std::filesystem::path temp_path(const std::filesystem::path& target, std::uint32_t nonce);
// Removes the temporary files that write_atomic left beside `target` (its
// name in the form of temp_path) when a save was cut short: those that no
// save holds locked (write_atomic locks its file while it writes it, so a
// save of another hub on the same file keeps its own); every other file
// stays. Gives how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target);

// The backup name number `n` beside `target`: n = 0 gives
// "<stem>.pre-<version>.<ext>", n > 0 "<stem>.pre-<version>.<n>.<ext>"
// ("config" and "toml" when the name has no stem or extension).
std::filesystem::path backup_path(const std::filesystem::path& target, unsigned n);

// Flushes a folder's entries (a new file or a rename in it) to the disk. A
// file system that cannot flush a folder (EINVAL) counts as done.
std::expected<void, std::error_code> flush_folder(const std::filesystem::path& folder);

// How the writers below flush a folder: flush_folder, or in tests one that
// fails.
using FolderFlush = std::expected<void, std::error_code> (*)(const std::filesystem::path& folder);

// A file written whole and in place. `folder_flush_error` holds why its
// folder could not be flushed after it, if it could not.
struct Written {
  std::filesystem::path path;
  std::optional<std::error_code> folder_flush_error;
  bool operator==(const Written&) const = default;
};

// Logs, when the folder flush after the file failed, the warning "wrote
// <path>, but its folder could not be flushed to disk: <error>".
void warn_unflushed_folder(const Written& written);

// Replaces the file at `target` with exactly `bytes`: temporary file, write
// all, flush, close, rename over the target, flush the folder. On a failure
// before the rename the temporary file is removed, the target is as it was
// and the failing step's error is given. After the rename the target is
// replaced: a failed folder flush then comes back in the result.
std::expected<Written, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                     FolderFlush flush = flush_folder);

// Writes `bytes` to the first backup name of `target` that no file has
// (created exclusively), flushes it and the folder, and gives its path. A
// backup that could not be written whole is removed again and its error
// given; a backup written whole is kept, and a failed folder flush after it
// comes back in the result.
std::expected<Written, std::error_code> write_backup(const std::filesystem::path& target, std::string_view bytes,
                                                     FolderFlush flush = flush_folder);

// Saves the settings at `path`: creates the missing folders, writes the
// settings file's text, replaces the file with write_atomic. Every failure is
// logged as a warning ("failed to create config dir ...", "failed to
// serialize config: ...", "failed to write ...") and its reason given back
// ("No space left on device"). A file replaced whose folder could not be
// flushed is saved;
// that is logged with warn_unflushed_folder.
std::expected<void, std::string> save_to(const std::filesystem::path& path, const config::BrivaneConfig& settings,
                                         FolderFlush flush = flush_folder);

// The file `path` names, its links followed: a symbolic link (or a chain of
// them) gives the file it points at, a link relative to its own folder; a
// link that points at nothing gives the path of the file it would name.
// Any other path is given back as it is. Saves and backups go beside the
// file this gives, so that the links stay links.
std::filesystem::path resolve_links(const std::filesystem::path& path);

// The lock that keeps a second hub off one settings file: held on the file
// `lock_path` gives for the settings file (whatever links led to it), and
// on the settings file itself (by any name: a hard link to it as well),
// for as long as the lock lives. Each save replaces the settings file with
// another; the lock moves to it (write_atomic of the locked target hands
// the new file over). The kernel lets both go with the process, whatever
// way it ends.
class SettingsLock {
 public:
  // The lock of the settings file `target` (its links already followed),
  // or why it cannot be had: "another hub is running on <target> (pid N)"
  // while another process holds it, by this name or another. A folder in
  // which the lock's file can be neither made nor opened gives no lock and
  // no failure: a hub there runs unguarded (its saves fail there too).
  static std::expected<SettingsLock, std::string> take(const std::filesystem::path& target);

  SettingsLock(SettingsLock&& other) noexcept;
  SettingsLock& operator=(SettingsLock&& other) noexcept;
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  ~SettingsLock();

  // Whether a lock is held (a folder that allows none gives none).
  bool held() const { return fd_ >= 0; }

 private:
  SettingsLock(int fd, std::optional<std::filesystem::path> target) : fd_(fd), target_(std::move(target)) {}
  void let_go();
  int fd_ = -1;                                  // the lock file beside the settings
  std::optional<std::filesystem::path> target_;  // the settings file, held by itself
};

// The lock's file beside `target`: "." + the target's file name + ".lock".
// It is never removed (removing it would let two hubs lock two files).
std::filesystem::path lock_path(const std::filesystem::path& target);

// The most a settings file may hold: far beyond any settings within their
// bounds (a settings post is at most 16 MiB), and what start-up reads at
// most. A save that would write more is refused.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 64ull << 20;

// Why a settings file was not read (beside the system's errors).
enum class SettingsFileError {
  not_regular = 1,  // a FIFO, a device, a socket: not opened to wait, not read
  too_large,        // more than kMaxSettingsFileBytes
};
std::error_code make_error_code(SettingsFileError error);

// Why `target` (its links followed) cannot be the hub's settings file: it is
// something other than a regular file (a folder, a FIFO, a device, a
// socket), looked at without being opened: "the settings file <target> is a
// FIFO, not a regular file: ...", naming "<named> (a link to <target>)"
// when the path as given is another. None for a regular file, for nothing
// there yet, and for a path that cannot be looked at (its read then tells
// why).
std::optional<std::string> settings_target_refusal(const std::filesystem::path& target,
                                                   const std::filesystem::path& named = {});

// The whole content of a regular file of at most kMaxSettingsFileBytes, or
// why it could not be read (a missing file gives
// std::errc::no_such_file_or_directory, a folder is_a_directory, anything
// else that is no regular file SettingsFileError::not_regular, unread and
// without waiting for a writer; a larger file SettingsFileError::too_large).
std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path);

}  // namespace brivane::state
