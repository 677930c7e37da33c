/*
 * Stores a clip as an AVI file with a JSON sidecar beside it and opens the pair again. Clip files
 * are written under a temporary name and then renamed, and the sidecar comes last, so under a new
 * clip name the .json appears only after its .avi is in place. Reading goes the other way:
 * open_clip loads and validates the sidecar first, then gives it to AviReader::with_sidecar, which
 * takes its frame list from there.
 */
#include "harlen/storage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <fmt/format.h>

namespace harlen::storage {

namespace fs = std::filesystem;

namespace {

// Has to run straight after the failed call, before anything else, even a close, can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Writes every byte to a file opened with the flags, forces it to storage.
std::error_code write_all(const fs::path& path, std::string_view bytes, int flags) {
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  std::size_t off = 0;
  while (off < bytes.size()) {
    // write may take only part of the bytes, so off moves on by what was taken, and a call
    // interrupted by a signal is repeated.
    auto n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return ec;
    }
    off += std::size_t(n);
  }
  // Syncing here, before a caller renames the file, keeps the final name from pointing at bytes
  // that are still only in memory.
  if (::fsync(fd) != 0) {
    auto ec = last_error();
    ::close(fd);
    return ec;
  }
  if (::close(fd) != 0) return last_error();
  return {};
}

std::int64_t clamp_i64(__int128 v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return std::int64_t(v);
}

// Shared by all threads; together with the process id it gives each temporary file of
// write_json_file its own name.
std::atomic<std::uint64_t> NEXT{0};

}  // namespace

// Keeps a clip name from leaving its folder: separators are refused, and the leading dot rule
// covers . and .. as well as hidden files. Bytes 0x80 to 0x9F form control characters only after
// C2, so an accented letter such as C3 89 passes.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (std::string_view("|<>/?\\*:\"").find(char(c)) != std::string_view::npos) return false;
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F in UTF-8: C2 80 .. C2 9F.
    if (c == 0xC2 && i + 1 < name.size()) {
      auto d = static_cast<unsigned char>(name[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return false;
    }
  }
  return fs::path(name).filename() == fs::path(name);
}

std::error_code write_synced(const fs::path& path, std::string_view bytes) {
  return write_all(path, bytes, O_CREAT | O_TRUNC);
}

std::expected<ClipFiles, Error> write_clip_data(const fs::path& folder, std::string_view name, const ClipData& clip) {
  if (!plain_file_name(name))
    return std::unexpected(Error::invalid_argument(fmt::format("clip name `{}` must be a plain file name", name)));
  if (!clip.frames || clip.frames->empty()) return std::unexpected(Error::invalid_argument("the clip has no frames"));
  const auto& frames = *clip.frames;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(Error::io(fmt::format("creating {}", folder.string()), ec));
  std::string n(name);
  fs::path avi = folder / (n + ".avi"), avi_part = folder / (n + ".avi.part");
  fs::path json = folder / (n + ".json"), json_part = folder / (n + ".json.part");
  // The AVI rate is a fraction over 1000: 29.97 frames a second become 29970 / 1000. With no
  // positive rate it stays at 30000 / 1000, and the clamp keeps tiny or huge rates within 1 to
  // 4294967295.
  std::optional<double> rate_fps = clip.measured_fps ? clip.measured_fps : clip.fps;
  std::uint32_t rate = 30000;
  if (rate_fps && *rate_fps > 0) {
    double r = std::round(*rate_fps * 1000);
    rate = r < 1 ? 1u : (r >= 4294967295.0 ? 4294967295u : std::uint32_t(r));
  }
  avi::AviParams params;
  params.width = frames.front().width;
  params.height = frames.front().height;
  params.rate = rate;
  params.scale = 1000;
  std::vector<sidecar::SidecarFrame> entries;
  {
    auto w = avi::AviWriter::create(avi_part, params);
    if (!w) {
      remove_quietly(avi_part);
      return std::unexpected(w.error());
    }
    for (const auto& f : frames) {
      static const std::vector<std::uint8_t> empty;
      // A frame without data is still written, with length 0, and still gets an entry; skipping it
      // would shift what trigger_index and impact_index point at.
      const auto& bytes = f.data ? *f.data : empty;
      auto at = w->write_frame(bytes);
      if (!at) {
        remove_quietly(avi_part);
        return std::unexpected(at.error());
      }
      entries.push_back({clock::sat_sub(f.host_ns, frames.front().host_ns), *at, std::uint32_t(bytes.size())});
    }
    if (auto fin = std::move(*w).finish(); !fin) {
      remove_quietly(avi_part);
      return std::unexpected(fin.error());
    }
  }
  // The block above has ended, so the writer is finished and destroyed before its file is renamed.
  fs::rename(avi_part, avi, ec);
  if (ec) return std::unexpected(Error::io(fmt::format("renaming {}", avi_part.string()), ec));
  sidecar::Sidecar sc;
  sc.width = frames.front().width;
  sc.height = frames.front().height;
  sc.fps.nominal = clip.fps;
  sc.fps.measured = clip.measured_fps ? std::round(*clip.measured_fps * 1000) / 1000 : 0.0;
  sc.start_ns = frames.front().host_ns;
  sc.frames = std::move(entries);
  sc.trigger_index = clip.trigger_index;
  sc.impact_index = clip.impact_index;
  // The 128-bit difference lets a trigger before the first frame come out negative instead of
  // wrapping: 500 against a start of 700 gives -200. clamp_i64 then limits what does not fit in 64
  // bits.
  sc.trigger_ns = clamp_i64(__int128(clip.trigger_ns) - __int128(sc.start_ns));
  sc.impact_ns = clamp_i64(__int128(clip.impact_ns) - __int128(sc.start_ns));
  sc.complete = clip.complete;
  sc.dropped = clip.dropped;
  sc.truncated = clip.truncated;
  auto text = sc.to_json();
  if (!text) return std::unexpected(text.error());
  ec = write_synced(json_part, *text);
  if (!ec) fs::rename(json_part, json, ec);
  if (ec) {
    remove_quietly(json_part);
    return std::unexpected(Error::io(fmt::format("writing {}", json.string()), ec));
  }
  return ClipFiles{avi, json, std::move(sc)};
}

std::expected<sidecar::Sidecar, Error> read_sidecar(const fs::path& path) {
  auto text = sidecar::read_text(path);
  if (!text) {
    std::error_code ec = last_error();
    if (!ec) ec = std::make_error_code(std::errc::illegal_byte_sequence);
    if (fs::exists(path)) ec = std::make_error_code(std::errc::illegal_byte_sequence);
    return std::unexpected(Error::io(fmt::format("reading {}", path.string()), ec));
  }
  return sidecar::Sidecar::from_json(*text);
}

std::expected<std::pair<avi::AviReader, sidecar::Sidecar>, Error> open_clip(const fs::path& folder,
                                                                            std::string_view name) {
  std::string n(name);
  auto sc = read_sidecar(folder / (n + ".json"));
  if (!sc) return std::unexpected(sc.error());
  auto r = avi::AviReader::with_sidecar(folder / (n + ".avi"), *sc);
  if (!r) return std::unexpected(r.error());
  // The sidecar is moved out only here, after with_sidecar has finished reading it.
  return std::pair<avi::AviReader, sidecar::Sidecar>(std::move(*r), std::move(*sc));
}

std::expected<void, Error> write_json_file(const fs::path& target, std::string_view text) {
  auto tmp = target;
  // In process 41 the first call turns clip.json into clip.json.part-41-0, so two writers of one
  // target do not share a temporary file and the last rename wins.
  tmp.replace_extension(fmt::format("json.part-{}-{}", std::uint32_t(::getpid()), NEXT.fetch_add(1)));
  if (auto ec = write_all(tmp, text, O_CREAT | O_EXCL); ec) {
    remove_quietly(tmp);
    return std::unexpected(Error::io(fmt::format("writing {}", tmp.string()), ec));
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return std::unexpected(Error::io(fmt::format("renaming {}", tmp.string()), ec));
  return {};
}

}  // namespace harlen::storage

namespace harlen::avi {

// Validates again because sc can come from any caller, not only from from_json. The picture size
// must match the AVI header, which catches a sidecar that belongs to another clip of a different
// size.
std::expected<AviReader, Error> AviReader::with_sidecar(const std::filesystem::path& path, const sidecar::Sidecar& sc) {
  if (auto v = sc.validate(); !v) return std::unexpected(v.error());
  auto opened = open_headers(path);
  if (!opened) return opened;
  AviReader r = std::move(*opened);
  if (r.header_.width != sc.width || r.header_.height != sc.height)
    return std::unexpected(Error::invalid_sidecar(fmt::format("sidecar says {}x{}, {} is {}x{}", sc.width, sc.height,
                                                              path.string(), r.header_.width, r.header_.height)));
  for (const auto& f : sc.frames)
    if (clock::sat_add(f.offset, f.len) > r.length_)
      return std::unexpected(Error::invalid_sidecar(fmt::format("frame offsets run past the end of {}", path.string())));
  // Whatever frame list open_headers left is replaced, so frame numbers follow the sidecar.
  r.frames_.clear();
  for (const auto& f : sc.frames) r.frames_.push_back({f.offset, f.len});
  return r;
}

}  // namespace harlen::avi
