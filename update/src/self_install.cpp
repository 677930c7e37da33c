/*
 * Installs the running launcher and its Windows side into the root and hands both back as open
 * files. A Windows side must pass three checks in turn: its PE headers, its signature, and a build
 * record embedded in its bytes. The native program is instead compared with the running one by
 * file identity or hash. A copy that has to be replaced is written beside its target, compared
 * with the source and renamed over it, and the installed file is then checked again.
 */
#include "glenvare/self_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "glenvare/pe.hpp"
#include "glenvare/trust.hpp"
#include "glenvare/windows_side.hpp"

namespace glenvare {
namespace {

// Built byte by byte, so host byte order and alignment do not matter. The top byte is widened
// first, because shifting 0x80 by 24 would overflow a signed int. Bytes 80 00 00 00 give 128.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Reads through the open file, remembering the first failure that is not
// the end of the file.
struct InspectedReader {
  const File& file;
  std::optional<Error> failure;

  // Makes one successful pread, which may return less than asked. Zero means the end of the file
  // or an error, so callers have to look at `failure` to tell them apart.
  std::size_t read_at(unsigned char* buf, std::size_t size, off_t offset) {
    while (true) {
      auto n = ::pread(file.fd(), buf, size, offset);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (!failure) failure = Error{system_text(errno), std::nullopt};
      return 0;
    }
  }
};

// The text after the marker up to its NUL, when the file holds one.
std::optional<std::string> find_record(InspectedReader& reader) {
  constexpr std::size_t chunk = 1 << 20;
  const std::size_t overlap = kBuildRecordMarker.size();
  std::vector<unsigned char> buf(chunk + overlap);
  std::string carry;
  off_t offset = 0;
  while (true) {
    auto n = reader.read_at(buf.data(), chunk, offset);
    if (n == 0) return std::nullopt;
    std::string window = carry + std::string(reinterpret_cast<char*>(buf.data()), n);
    auto at = window.find(kBuildRecordMarker);
    if (at != std::string::npos) {
      std::string record = window.substr(at + overlap);
      // The window ends at offset + n whatever was carried over, so reading resumes there.
      off_t next = offset + static_cast<off_t>(n);
      // The record may run past this chunk, so more is appended until a NUL turns up or 64 KiB are
      // reached. Chunks are appended whole; a NUL beyond that size in the last one still counts.
      while (record.find('\0') == std::string::npos && record.size() < 65536) {
        auto m = reader.read_at(buf.data(), chunk, next);
        if (m == 0) return std::nullopt;
        record.append(reinterpret_cast<char*>(buf.data()), m);
        next += static_cast<off_t>(m);
      }
      auto end = record.find('\0');
      if (end == std::string::npos) return std::nullopt;
      return record.substr(0, end);
    }
    // Keeps as many bytes as the marker is long, so one split between chunks is found. If a marker
    // had 20 bytes, 12 at the end of one chunk and 8 at the start of the next, the next window
    // would hold it whole.
    carry = window.substr(window.size() > overlap ? window.size() - overlap : 0);
    offset += static_cast<off_t>(n);
  }
}

}  // namespace

// Writes the form that find_record reads. JSON output escapes control characters, so the closing
// NUL is the first one after the marker.
std::string build_record(std::string_view path, std::string_view main, std::string_view arch) {
  nlohmann::json j{{"path", path}, {"main", main}, {"settings", {{"arch", arch}}}};
  return std::string(kBuildRecordMarker) + j.dump() + std::string(1, '\0');
}

Status inspect_launcher_headers(const File& file) {
  struct stat st{};
  if (::fstat(file.fd(), &st) != 0) return fail(system_text(errno));
  InspectedReader reader{file, std::nullopt};
  unsigned char dos[64];
  if (st.st_size < 64) return fail(kIncorrectLauncher);
  if (reader.read_at(dos, 64, 0) != 64) return reader.failure ? std::unexpected(*reader.failure) : fail(kIncorrectLauncher);
  if (dos[0] != 'M' || dos[1] != 'Z') return fail(kIncorrectLauncher);
  std::uint64_t pe = le32(dos + 60);
  // Computed in 64 bits, so a huge offset cannot wrap around. The 26 bytes are the signature (4),
  // the file header (20) and the optional header's magic (2); an offset of 128 needs a file of at
  // least 154 bytes.
  if (pe < 64 || pe + 26 > static_cast<std::uint64_t>(st.st_size)) return fail(kIncorrectLauncher);
  unsigned char head[26];
  if (reader.read_at(head, 26, static_cast<off_t>(pe)) != 26)
    return reader.failure ? std::unexpected(*reader.failure) : fail(kIncorrectLauncher);
  // Accepts x64 images in the PE32+ format and no others.
  if (std::memcmp(head, "PE\0\0", 4) != 0 || le16(head + 4) != 0x8664 || le16(head + 24) != 0x20B)
    return fail(kIncorrectLauncher);
  return {};
}

// The descriptor that was checked is the one returned, so replacing the path later does not change
// what the caller holds. The record is parsed only after the signature has passed.
Result<File> authenticate_launcher(const Root& root, const fs::path& path) {
  auto file = open_regular(path);
  if (!file) return file;
  if (auto ok = inspect_launcher_headers(*file); !ok) return std::unexpected(ok.error());
  // The signature is checked on the bytes of the descriptor kept open.
  auto bytes = FileSource::of(*file);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto ok = trusted(root, *bytes, path); !ok) return std::unexpected(ok.error());
  InspectedReader reader{*file, std::nullopt};
  auto record = find_record(reader);
  // Tested before the missing record, since find_record returns nothing in both cases. A read
  // error reported as kIncorrectLauncher would let replaceable_launcher approve an overwrite.
  if (reader.failure) return std::unexpected(*reader.failure);
  if (!record) return fail(kIncorrectLauncher);
  // With exceptions off, malformed text yields a discarded value, which is_object rejects.
  auto j = nlohmann::json::parse(*record, nullptr, false);
  if (!j.is_object() || !j.contains("path") || !j["path"].is_string() || j["path"] != "glenvare/update" ||
      !j.contains("main") || j["main"] != j["path"] || !j.contains("settings") || !j["settings"].is_object() ||
      !j["settings"].contains("arch") || j["settings"]["arch"] != "amd64")
    return fail(kIncorrectLauncher);
  return file;
}

// Decides whether a copy that failed authentication may be overwritten. Other errors, such as a
// failed read, give false, and the file stays as it is.
bool replaceable_launcher(const Error& error, bool missing) {
  if (missing || error.message == kUnexpectedPublisher || error.message == kIncorrectLauncher) return true;
  if (!error.status || !error.message.starts_with("Authenticode: ")) return false;
  auto s = *error.status;
  // The ranges include both ends: 0x80093105 allows replacement, 0x80093106 does not.
  return s == 0x8009200D || (s >= 0x80093102 && s <= 0x80093105) || (s >= 0x8009310A && s <= 0x8009310C) ||
         s == 0x8009310E || s == 0x80093202 || s == 0x80096010 || s == 0x800B0100;
}

namespace {

// Puts the bytes of the open `from` (at `from_path`) at `target` through the
// repair copy `repair` beside it: the copy is made anew, flushed and
// compared with the source before it replaces the target. The repair copy
// does not outlive the call. With `markers`, the fault markers around the
// rename stop the process.
Status replace_through_copy(const Root& root, const File& from, const fs::path& from_path, const fs::path& target,
                            const fs::path& repair, bool markers) {
  // Set up before the first check, so every return removes the copy. After a successful rename the
  // name is gone and the unlink has no effect. _exit skips destructors, so a copy left that way is
  // removed by the next call's unlink below.
  struct Cleanup {
    const fs::path& path;
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup{repair};
  if (auto ok = safe(repair); !ok) return ok;
  if (::unlink(repair.c_str()) != 0 && errno != ENOENT) return fail(system_text(errno));
  {
    // O_EXCL makes the open fail if something has taken the name since the unlink, instead of
    // writing into it.
    File out{::open(repair.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755)};
    if (!out.is_open()) return fail(system_text(errno));
    std::vector<char> buf(131072);
    off_t offset = 0;
    while (true) {
      auto n = ::pread(from.fd(), buf.data(), buf.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(system_text(errno));
      if (n == 0) break;
      // write may take less than it was given: if 100000 of 131072 bytes go out, the next round
      // sends the remaining 31072.
      for (ssize_t done = 0; done < n;) {
        auto w = ::write(out.fd(), buf.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(system_text(errno));
        done += w;
      }
      offset += n;
    }
    // Flushed before the rename, so the target's name is not given to contents that a power loss
    // could still drop.
    if (::fsync(out.fd()) != 0) return fail(system_text(errno));
  }
  // The source is hashed by path although it was copied from the descriptor, so a source file
  // exchanged meanwhile with other contents shows up as a mismatch.
  auto a = hash_file(from_path), b = hash_file(repair);
  if (!a || !b || *a != *b) return fail("incomplete launcher repair copy");
  if (markers && fault_marker(root, "test-crash-before-launcher-rename")) ::_exit(92);
  // Both names lie in one folder, so the rename swaps the file in one step and the target is
  // either the old or the new one.
  if (::rename(repair.c_str(), target.c_str()) != 0) return fail(system_text(errno));
  if (markers && fault_marker(root, "test-crash-after-launcher-rename")) ::_exit(93);
  return {};
}

bool missing_entry(const fs::path& path) {
  struct stat st{};
  // Failures other than ENOENT count as present, so an unreadable entry is not taken for a missing
  // one.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The root's Windows side: kept when genuine, else replaced by the running
// launcher's when its failure allows it.
Result<File> ensure_windows_side(const Root& root, const File& source, const fs::path& source_path) {
  auto target = root / kWindowsSide;
  if (auto ok = safe(target); !ok) return std::unexpected(ok.error());
  auto current = authenticate_launcher(root, target);
  if (current) return current;
  if (!replaceable_launcher(current.error(), missing_entry(target))) return current;
  if (auto ok = replace_through_copy(root, source, source_path, target, root / "GlenvareLauncher.repair.exe", true);
      !ok)
    return std::unexpected(ok.error());
  // Authenticated anew from the target, so the result is the installed copy and not the source.
  return authenticate_launcher(root, target);
}

// The root's program: this system's launcher is genuine by being the one
// that runs, so the root's copy is kept only when it is that file or holds
// its bytes; a missing or different copy is replaced by the running one.
Result<File> ensure_program(const Root& root, const File& running, const fs::path& running_path) {
  auto target = root / kLauncherProgram;
  if (auto ok = safe(target); !ok) return std::unexpected(ok.error());
  auto same = [&](const File& f) -> Result<bool> {
    struct stat a{}, b{};
    if (::fstat(running.fd(), &a) != 0 || ::fstat(f.fd(), &b) != 0) return fail(system_text(errno));
    // The same device and inode mean that the launcher runs from the root itself, and no hashing
    // is needed.
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    auto x = hash_file(running_path), y = hash_file(target);
    if (!x) return std::unexpected(x.error());
    // An unreadable target counts as different and gets replaced, whereas failing to hash the
    // running program is an error.
    return y && *x == *y;
  };
  if (!missing_entry(target)) {
    auto current = open_regular(target);
    if (!current) return current;
    auto kept = same(*current);
    if (!kept) return std::unexpected(kept.error());
    if (*kept) return current;
  }
  if (auto ok = replace_through_copy(root, running, running_path, target, root / "GlenvareLauncher.repair", false);
      !ok)
    return std::unexpected(ok.error());
  // The rename put a new file behind the name, so it is opened and compared afresh.
  auto installed = open_regular(target);
  if (!installed) return installed;
  auto kept = same(*installed);
  if (!kept) return std::unexpected(kept.error());
  if (!*kept) return fail("incomplete launcher repair copy");
  return installed;
}

}  // namespace

// `source` is the path of the running program, and its Windows side must lie in the same folder.
// Both are opened, and the Windows side authenticated, before the root is changed. The root's
// Windows side comes first; if it fails, the program there is not touched.
Result<InstalledLauncher> ensure_launcher(const Root& root, const fs::path& source) {
  auto side_source = source.parent_path() / kWindowsSide;
  auto side = authenticate_launcher(root, side_source);
  if (!side) return std::unexpected(side.error());
  auto running = open_regular(source);
  if (!running) return std::unexpected(running.error());
  InstalledLauncher out;
  auto side_copy = ensure_windows_side(root, *side, side_source);
  if (!side_copy) return std::unexpected(side_copy.error());
  out.windows_side = std::move(*side_copy);
  auto program = ensure_program(root, *running, source);
  if (!program) return std::unexpected(program.error());
  out.program = std::move(*program);
  return out;
}

}  // namespace glenvare
