#include "brivane/app/state/config_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <utility>

#include "brivane/app/version.hpp"
#include "brivane/config/root.hpp"
#include "skelder/log.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/utf8.hpp"

namespace brivane::state {
namespace {

namespace fs = std::filesystem;
using skelder::textfmt::concat;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The file name as text, with bytes that are not UTF-8 replaced by U+FFFD.
std::string displayable(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = skelder::utf8::sequence_length(name, i);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(name.substr(i, len));
      i += len;
    }
  }
  return out;
}

// The folder a file of this path lives in ("." for a bare name).
fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Shows this process as the holder of a lock on the open file: a record
// lock over the whole file, which a second hub only ever reads (F_GETLK)
// to name the holder's process id. Its kind follows how the file is open.
void show_holder(int fd) {
  struct flock whole {};
  whole.l_whence = SEEK_SET;
  whole.l_type = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY ? F_WRLCK : F_RDLCK;
  (void)::fcntl(fd, F_SETLK, &whole);
}

// The process id that holds a record lock on the open file, as text, or
// "unknown". The holder takes its record lock just after its lock: a
// moment to find it.
std::string holder_of(int fd) {
  for (int tries = 0; tries < 20; ++tries) {
    struct flock asked {};
    asked.l_whence = SEEK_SET;
    asked.l_type = F_WRLCK;
    if (::fcntl(fd, F_GETLK, &asked) == 0 && asked.l_type != F_UNLCK && asked.l_pid > 0) {
      return std::to_string(asked.l_pid);
    }
    ::usleep(50'000);
  }
  return "unknown";
}

// The settings files this process holds locked by the file itself (its
// device and inode, so that a second hub is refused by every name of it,
// hard links too): for each target, a descriptor of the file the target
// names now, holding its lock. A save puts another file in the target's
// place; the lock moves to that file with it (`replaced`).
class HeldFiles {
 public:
  static HeldFiles& get() {
    static HeldFiles held;
    return held;
  }

  // Holds the file locked on `fd` (taken over) as the target's; -1 for a
  // target whose file is still to be made.
  void hold(const fs::path& target, int fd) {
    std::lock_guard lock(mutex_);
    if (const auto it = fds_.find(target); it != fds_.end()) close_held(it->second);
    fds_.insert_or_assign(target, fd);
  }
  // Lets the target's file go.
  void release(const fs::path& target) {
    std::lock_guard lock(mutex_);
    if (const auto it = fds_.find(target); it != fds_.end()) {
      close_held(it->second);
      fds_.erase(it);
    }
  }
  // The file at `target` is now the one `fd` has open and locked: when the
  // target is held, that file is held in place of the old one (which is
  // let go, whatever names it still has) and `fd` is taken over; else
  // false and `fd` is the caller's still.
  bool replaced(const fs::path& target, int fd) {
    if (fd < 0) return false;
    std::lock_guard lock(mutex_);
    const auto it = fds_.find(target);
    if (it == fds_.end()) return false;
    show_holder(fd);
    close_held(std::exchange(it->second, fd));
    return true;
  }
  // The system lets go of a process's record locks on a file whenever the
  // process closes any descriptor of it: after a read of the target, this
  // process shows itself as the holder again.
  void read(const fs::path& target) {
    std::lock_guard lock(mutex_);
    if (const auto it = fds_.find(target); it != fds_.end() && it->second >= 0) show_holder(it->second);
  }

 private:
  static void close_held(int fd) {
    if (fd >= 0) ::close(fd);
  }

  std::mutex mutex_;
  std::map<fs::path, int> fds_;
};

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The written file, with the error of the folder flush after it, if any.
Written flushed(fs::path file, FolderFlush flush) {
  auto synced = flush(folder_of(file));
  return Written{std::move(file), synced ? std::nullopt : std::optional(synced.error())};
}

// A new file of the target's name takes the target's permissions, so that a
// settings file the user made private stays private, backups included.
void take_permissions_of(int fd, const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
}

// Writes, flushes and closes an open file; on failure closes and removes it.
std::expected<void, std::error_code> finish_file(int fd, const fs::path& file, std::string_view bytes) {
  auto result = write_all(fd, bytes);
  if (result && ::fsync(fd) != 0) result = std::unexpected(last_error());
  if (::close(fd) != 0 && result) result = std::unexpected(last_error());
  if (!result) ::unlink(file.c_str());
  return result;
}

}  // namespace

std::expected<void, std::error_code> flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::expected<void, std::error_code> result;
  if (::fsync(fd) != 0 && errno != EINVAL) result = std::unexpected(last_error());
  ::close(fd);
  return result;
}

void warn_unflushed_folder(const Written& written) {
  if (!written.folder_flush_error) return;
  skelder::log::get(kConfigLogTarget)
      ->warn("wrote {}, but its folder could not be flushed to disk: {}", written.path.native(),
             written.folder_flush_error->message());
}

std::uint32_t generate_id(std::chrono::system_clock::time_point now) {
  static std::atomic<std::uint32_t> counter{0};
  const auto since = now.time_since_epoch();
  const std::uint64_t nanos =
      since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  return static_cast<std::uint32_t>(nanos) ^ counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t generate_id() { return generate_id(std::chrono::system_clock::now()); }

fs::path temp_path(const fs::path& target, std::uint32_t nonce) {
  const fs::path file = target.filename();
  const std::string name = file.empty() ? std::string("config.toml") : displayable(file.native());
  std::array<char, 8> hex{};
  auto [end, ec] = std::to_chars(hex.data(), hex.data() + hex.size(), nonce, 16);
  const std::size_t digits = static_cast<std::size_t>(end - hex.data());
  std::string temp(".");
  temp.append(name);
  temp.push_back('.');
  temp.append(8 - digits, '0');
  temp.append(hex.data(), digits);
  temp.append(".tmp");
  return target.parent_path() / temp;
}

std::size_t remove_stale_temporaries(const fs::path& target) {
  const fs::path file = target.filename();
  const std::string name = file.empty() ? std::string("config.toml") : displayable(file.native());
  const std::string prefix = "." + name + ".";
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const auto log = skelder::log::get(kConfigLogTarget);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string entry = it->path().filename().native();
    // ".<name>.<8 hex digits>.tmp"
    if (entry.size() != prefix.size() + 12 || !entry.starts_with(prefix) || !entry.ends_with(".tmp")) continue;
    const std::string_view digits = std::string_view(entry).substr(prefix.size(), 8);
    if (!std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A save still writing it (another hub's on the same file) holds its
    // lock; one cut short holds none any more.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(it->path().c_str()) == 0) {
      ++removed;
      log->info("removed {}, left by a save that was cut short", it->path().native());
    }
    ::close(fd);
  }
  return removed;
}

fs::path backup_path(const fs::path& target, unsigned n) {
  const fs::path file = target.filename();
  std::string stem = file.stem().native();
  std::string ext = file.extension().native();
  if (stem.empty()) stem = "config";
  if (ext.empty())
    ext = "toml";
  else
    ext.erase(0, 1);  // the extension's dot
  std::string name = stem;
  name.append(".pre-");
  name.append(kHubVersion);
  name.push_back('.');
  if (n > 0) {
    name.append(std::to_string(n));
    name.push_back('.');
  }
  name.append(ext);
  return target.parent_path() / name;
}

std::expected<Written, std::error_code> write_atomic(const fs::path& target, std::string_view bytes,
                                                     FolderFlush flush) {
  fs::path temp;
  int fd = -1;
  // The lock is held on a second open file of it, for reading only, which
  // stays open until the rename is done (and after it, for as long as a
  // hub holds the settings file, HeldFiles): a file held open for writing
  // would keep its file system from being remounted read-only.
  int held = -1;
  for (;;) {
    temp = temp_path(target, generate_id());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_error());
    held = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0 && errno == ENOENT) {
      ::close(fd);
      continue;
    }
    // A file this process may not read (a umask that takes the owner's
    // reading away) is locked through the writing file instead.
    if (held < 0) held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Locked while it is written: a hub starting meanwhile removes only the
    // temporary files no save holds (remove_stale_temporaries). One that
    // took it between its creation and this lock has removed it: another
    // name then.
    const int locked = held >= 0 ? held : fd;
    (void)::flock(locked, LOCK_EX);
    struct stat st {};
    if (::fstat(locked, &st) == 0 && st.st_nlink == 0) {
      ::close(fd);
      if (held >= 0) ::close(held);
      held = -1;
      continue;
    }
    break;
  }
  const auto let_go = [&] {
    if (held >= 0) ::close(held);
  };
  take_permissions_of(fd, target);
  if (auto done = finish_file(fd, temp, bytes); !done) {
    let_go();
    return std::unexpected(done.error());
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const auto error = last_error();
    ::unlink(temp.c_str());
    let_go();
    return std::unexpected(error);
  }
  // A settings file that a hub holds locked: the new file, locked since it
  // was made, holds the lock from now on.
  if (!HeldFiles::get().replaced(target, held)) let_go();
  // The target is replaced now; the rename is only lasting once the folder's
  // entry is on the disk.
  return flushed(target, flush);
}

std::expected<Written, std::error_code> write_backup(const fs::path& target, std::string_view bytes,
                                                     FolderFlush flush) {
  for (unsigned n = 0;; ++n) {
    fs::path backup = backup_path(target, n);
    const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(last_error());
    }
    take_permissions_of(fd, target);
    if (auto done = finish_file(fd, backup, bytes); !done) return std::unexpected(done.error());
    return flushed(std::move(backup), flush);
  }
}

std::expected<void, std::string> save_to(const fs::path& path, const config::BrivaneConfig& settings,
                                         FolderFlush flush) {
  const auto log = skelder::log::get(kConfigLogTarget);
  const auto fail = [&](std::string message, std::string reason) -> std::expected<void, std::string> {
    log->warn("{}", message);
    return std::unexpected(std::move(reason));
  };
  if (const fs::path folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(concat({"failed to create config dir ", folder.native(), ": ", ec.message()}), ec.message());
  }
  auto text = settings.serialize_toml();
  if (!text) return fail(concat({"failed to serialize config: ", text.error()}), text.error());
  // The hub would not read such a file back at its next start.
  if (text->size() > kMaxSettingsFileBytes) {
    const auto reason = make_error_code(SettingsFileError::too_large).message();
    return fail(concat({"not writing ", path.native(), ": ", reason}), reason);
  }
  const auto written = write_atomic(path, *text, flush);
  if (!written) {
    return fail(concat({"failed to write ", path.native(), ": ", written.error().message()}),
                written.error().message());
  }
  warn_unflushed_folder(*written);
  return {};
}

fs::path resolve_links(const fs::path& path) {
  // As the kernel does: a chain of more than 40 links resolves no further.
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) break;
    at = to.is_absolute() ? to : (at.parent_path() / to).lexically_normal();
  }
  return at;
}

fs::path lock_path(const fs::path& target) {
  const fs::path file = target.filename();
  const std::string name = file.empty() ? std::string("config.toml") : file.native();
  return target.parent_path() / ("." + name + ".lock");
}

std::expected<SettingsLock, std::string> SettingsLock::take(const fs::path& target) {
  const auto log = skelder::log::get(kConfigLogTarget);
  const fs::path file = lock_path(target);
  if (const fs::path folder = file.parent_path(); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows in the open
  }
  const auto refused = [&](const std::string& holder) {
    return std::unexpected(concat({"another hub is running on ", target.native(), " (pid ", holder, ")"}));
  };
  // Open for reading only (the locks need no more): a file held open for
  // writing would keep its file system from being remounted read-only.
  int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    log->warn("cannot lock {} ({}): another hub on the same settings file would not be noticed", file.native(),
              last_error().message());
    return SettingsLock(-1, {});
  }
  // The lock that counts belongs to the open file (flock): the kernel drops
  // it when the process ends. A record lock over the file beside it tells a
  // second hub whose it is (its process id); it is only ever read.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const std::string holder = error == EWOULDBLOCK ? holder_of(fd) : "unknown";
    ::close(fd);
    if (error != EWOULDBLOCK) {
      log->warn("cannot lock {} ({}): another hub on the same settings file would not be noticed", file.native(),
                std::error_code(error, std::generic_category()).message());
      return SettingsLock(-1, {});
    }
    return refused(holder);
  }
  show_holder(fd);

  // The lock beside the file is the lock of one name of it. The settings
  // file itself is locked too, so that a hub on another name of the same
  // file (a hard link) is refused as well. A file still to be made is
  // locked by the save that makes it.
  const int settings = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (settings < 0 || ::fstat(settings, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (settings >= 0) ::close(settings);
    HeldFiles::get().hold(target, -1);
    return SettingsLock(fd, target);
  }
  if (::flock(settings, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const std::string holder = error == EWOULDBLOCK ? holder_of(settings) : "unknown";
    ::close(settings);
    if (error != EWOULDBLOCK) {
      log->warn("cannot lock {} ({}): a hub on another name of the same file would not be noticed", target.native(),
                std::error_code(error, std::generic_category()).message());
      HeldFiles::get().hold(target, -1);
      return SettingsLock(fd, target);
    }
    ::close(fd);
    return refused(holder);
  }
  show_holder(settings);
  HeldFiles::get().hold(target, settings);
  return SettingsLock(fd, target);
}

SettingsLock::SettingsLock(SettingsLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), target_(std::exchange(other.target_, std::nullopt)) {}

SettingsLock& SettingsLock::operator=(SettingsLock&& other) noexcept {
  if (this != &other) {
    let_go();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::exchange(other.target_, std::nullopt);
  }
  return *this;
}

SettingsLock::~SettingsLock() { let_go(); }

void SettingsLock::let_go() {
  if (target_) HeldFiles::get().release(*target_);
  target_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

class SettingsFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "settings file"; }
  std::string message(int code) const override {
    switch (static_cast<SettingsFileError>(code)) {
      case SettingsFileError::not_regular:
        return "it is no regular file";
      case SettingsFileError::too_large:
        return concat({"it is larger than ", std::to_string(kMaxSettingsFileBytes >> 20),
                       " MiB, more than any settings file the hub writes"});
    }
    return "unknown settings file error";
  }
};

}  // namespace

std::error_code make_error_code(SettingsFileError error) {
  static const SettingsFileCategory category;
  return {static_cast<int>(error), category};
}

namespace {

// What a file that is looked at is, as the refusals name it.
std::string_view settings_file_kind(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  return "no regular file";
}

}  // namespace

std::optional<std::string> settings_target_refusal(const fs::path& target, const fs::path& named) {
  struct stat st {};
  // Looked at, not opened: opening a FIFO waits for a writer, and opening
  // a device may act on it. A link that leads nowhere is a path where no
  // file is yet; links that lead round in a loop lead to no file at all.
  std::string_view kind;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return std::nullopt;
    kind = settings_file_kind(st);
  } else if (errno == ELOOP) {
    kind = "a loop of symbolic links";
  } else {
    return std::nullopt;
  }
  const std::string shown =
      named.empty() || named == target ? target.native() : concat({named.native(), " (a link to ", target.native(), ")"});
  return concat({"the settings file ", shown, " is ", kind,
                 ", not a regular file: name a settings file, or a path where none is yet, with --config"});
}

std::expected<std::string, std::error_code> read_file_bytes(const fs::path& path) {
  // Without waiting: a FIFO put in the file's place opens at once, and is
  // then refused as no regular file, unread.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  const auto done = [&](std::expected<std::string, std::error_code> result) {
    ::close(fd);
    HeldFiles::get().read(path);
    return result;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return done(std::unexpected(last_error()));
  if (S_ISDIR(st.st_mode)) return done(std::unexpected(std::make_error_code(std::errc::is_a_directory)));
  if (!S_ISREG(st.st_mode)) return done(std::unexpected(make_error_code(SettingsFileError::not_regular)));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFileBytes) {
    return done(std::unexpected(make_error_code(SettingsFileError::too_large)));
  }
  std::string bytes;
  std::array<char, 16384> buf{};
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return done(std::unexpected(last_error()));
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the bound too.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxSettingsFileBytes) {
      return done(std::unexpected(make_error_code(SettingsFileError::too_large)));
    }
    bytes.append(buf.data(), static_cast<std::size_t>(n));
  }
  return done(std::move(bytes));
}

}  // namespace brivane::state
