/*
 * Writes MJPEG clips as AVI files, reads them back, and replays them as a frame source. The writer
 * lays down a fixed header with empty sizes, appends frames through a buffer, and fills in index,
 * sizes and counts in `finish`. The reader takes frame positions from the index, or scans the
 * chunks when the index is absent or unusable. AviFile pairs a reader with frame times from the
 * sidecar or the nominal rate and hands out frames at their due time. Reader and writer own their
 * file descriptor, with -1 meaning none.
 */
#include "harlen/avi.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <thread>

#include "harlen/clock.hpp"
#include "harlen/sidecar.hpp"
#include "skelder/utf8.hpp"

namespace harlen::avi {

namespace {

// Reads `errno` as it stands at the call, so no other system call should come between the failure
// and this.
std::error_code last_error() { return {errno, std::system_category()}; }

void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void put4cc(std::uint8_t* p, const char* s) { std::memcpy(p, s, 4); }
// Caps instead of wrapping: 5,000,000,000 becomes 4,294,967,295.
std::uint32_t cap32(std::uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(v); }

std::optional<std::uint32_t> le_u32(const std::vector<std::uint8_t>& b, std::size_t pos) {
  // Testing `pos` first keeps the unsigned subtraction from wrapping.
  if (pos > b.size() || b.size() - pos < 4) return std::nullopt;
  return std::uint32_t(b[pos]) | (std::uint32_t(b[pos + 1]) << 8) | (std::uint32_t(b[pos + 2]) << 16) |
         (std::uint32_t(b[pos + 3]) << 24);
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
// Compares the integer's bytes in memory, which match the file's order on a little-endian machine.
bool is_4cc(std::uint32_t v, const char* s) { return std::memcmp(&v, s, 4) == 0; }
// Accepts compressed and uncompressed video chunks of whatever stream number: "00dc" and "01db"
// pass, "01wb" does not.
bool frame_id(std::uint32_t id) {
  char c[4];
  std::memcpy(c, &id, 4);
  return c[2] == 'd' && (c[3] == 'c' || c[3] == 'b');
}
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return clock::sat_add(a, b); }

}  // namespace

// --- Writer ------------------------------------------------------------------

std::expected<AviWriter, Error> AviWriter::create(const std::filesystem::path& path, const AviParams& p) {
  // Bad parameters are refused before the open below, which would truncate an existing file.
  if (p.width == 0 || p.height == 0) return std::unexpected(Error::invalid_argument("AVI frame size must be non-zero"));
  if (p.rate == 0 || p.scale == 0) return std::unexpected(Error::invalid_argument("AVI frame rate must be non-zero"));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Error::io(fmt::format("creating {}", path.string()), last_error()));
  AviWriter w;
  w.fd_ = fd;
  w.path_ = path;
  w.params_ = p;
  w.buffer_.reserve(1 << 20);
  std::uint8_t h[kHeaderSize] = {};
  put4cc(h + 0, "RIFF");
  put4cc(h + 8, "AVI ");
  put4cc(h + 12, "LIST");
  // List sizes count from just after the size field: this one spans bytes 20 to 212, where the
  // "movi" list begins. Moving a field means changing these sizes, the offsets patched in `finish`
  // and the 220 used for the index.
  put32(h + 16, 192);
  put4cc(h + 20, "hdrl");
  put4cc(h + 24, "avih");
  put32(h + 28, 56);
  // Microseconds per frame: rate 60 and scale 1 give 16666.
  put32(h + 32, cap32(std::uint64_t(p.scale) * 1'000'000 / p.rate));
  put32(h + 44, 0x10);
  put32(h + 56, 1);
  put32(h + 64, p.width);
  put32(h + 68, p.height);
  put4cc(h + 88, "LIST");
  put32(h + 92, 116);
  put4cc(h + 96, "strl");
  put4cc(h + 100, "strh");
  put32(h + 104, 56);
  put4cc(h + 108, "vids");
  std::memcpy(h + 112, p.fourcc.data(), 4);
  put32(h + 128, p.scale);
  put32(h + 132, p.rate);
  put32(h + 148, 0xFFFFFFFFu);
  // These fields are signed 16-bit, so larger sizes are capped.
  put16(h + 160, std::uint16_t(std::min<std::uint32_t>(p.width, 32767)));
  put16(h + 162, std::uint16_t(std::min<std::uint32_t>(p.height, 32767)));
  put4cc(h + 164, "strf");
  put32(h + 168, 40);
  put32(h + 172, 40);
  put32(h + 176, std::min<std::uint32_t>(p.width, 2147483647u));
  put32(h + 180, std::min<std::uint32_t>(p.height, 2147483647u));
  put16(h + 184, 1);
  put16(h + 186, 24);
  std::memcpy(h + 188, p.fourcc.data(), 4);
  put32(h + 192, cap32(std::uint64_t(p.width) * p.height * 3));
  put4cc(h + 212, "LIST");
  put4cc(h + 220, "movi");
  // The header may still sit in the buffer after this, so a full disk can show up as late as a
  // later frame or `finish`.
  if (!w.put(h, sizeof h)) return std::unexpected(Error::io(fmt::format("writing {}", path.string()), last_error()));
  return w;
}

// Taking the descriptor and leaving -1 keeps the moved-from writer from closing it.
AviWriter::AviWriter(AviWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      path_(std::move(o.path_)),
      buffer_(std::move(o.buffer_)),
      index_(std::move(o.index_)),
      position_(o.position_),
      params_(o.params_),
      largest_(o.largest_) {}

// Without `finish` the buffered frames are still written, but the file has no index and its header
// sizes stay zero. `AviReader::open` can scan such a file.
AviWriter::~AviWriter() {
  if (fd_ >= 0) {
    flush_buffer();
    ::close(fd_);
  }
}

bool AviWriter::flush_buffer() {
  std::size_t off = 0;
  while (off < buffer_.size()) {
    // A write may take just part of the data, so the loop goes on from where it stopped.
    auto n = ::write(fd_, buffer_.data() + off, buffer_.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += std::size_t(n);
  }
  buffer_.clear();
  return true;
}

bool AviWriter::put(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  if (buffer_.size() + n > (1u << 20)) {
    if (!flush_buffer()) return false;
    // A block as large as the buffer limit is flushed right away instead of waiting for the next
    // call.
    if (n >= (1u << 20)) {
      buffer_.assign(b, b + n);
      return flush_buffer();
    }
  }
  buffer_.insert(buffer_.end(), b, b + n);
  return true;
}

std::expected<std::uint64_t, Error> AviWriter::write_frame(const std::uint8_t* data, std::size_t n) {
  if (std::uint64_t(n) >= 4'294'967'296ull) return std::unexpected(Error::invalid_argument("frame larger than 4 GiB"));
  // Chunks are padded to an even length: 1001 bytes of data take 1002, while the stored length
  // stays 1001.
  std::uint64_t padded = n + (n % 2);
  // The 32 covers this chunk's 8-byte head, the index's 8-byte head and this frame's 16-byte
  // entry, so `finish` still has room for the index.
  if (padded + 16 * index_.size() + position_ + 32 > kMaxFile)
    return std::unexpected(Error::invalid_argument("clip too large for an AVI 1.0 file (2 GiB)"));
  std::uint8_t head[8];
  put4cc(head, "00dc");
  put32(head + 4, std::uint32_t(n));
  static const std::uint8_t zero = 0;
  if (!put(head, 8) || (n > 0 && !put(data, n)) || (n % 2 && !put(&zero, 1)))
    return std::unexpected(Error::io(fmt::format("writing {}", path_.string()), last_error()));
  // Index offsets count from the "movi" tag at byte 220 and point at the chunk head; a chunk at
  // 224 gets 4.
  index_.push_back({std::uint32_t(position_ - 220), std::uint32_t(n)});
  // The caller gets the file offset of the data itself, past the chunk head.
  std::uint64_t at = position_ + 8;
  position_ += padded + 8;
  largest_ = std::max(largest_, std::uint32_t(n));
  return at;
}

// Ends the file and gives up the descriptor, which is why it needs an rvalue. On a failure before
// the close the destructor still closes the file.
std::expected<void, Error> AviWriter::finish() && {
  auto fail = [&] { return std::unexpected(Error::io(fmt::format("finishing {}", path_.string()), last_error())); };
  std::vector<std::uint8_t> idx(8 + 16 * index_.size());
  put4cc(idx.data(), "idx1");
  put32(idx.data() + 4, std::uint32_t(16 * index_.size()));
  for (std::size_t i = 0; i < index_.size(); ++i) {
    auto* e = idx.data() + 8 + 16 * i;
    put4cc(e, "00dc");
    put32(e + 4, 0x10);
    put32(e + 8, index_[i].first);
    put32(e + 12, index_[i].second);
  }
  if (!put(idx.data(), idx.size())) return fail();
  // The peak rate takes the largest frame for every frame: 60 per second at 100,000 bytes give
  // 6,000,000.
  std::uint32_t max_bps = cap32(std::uint64_t(params_.rate) * largest_ / params_.scale);
  std::uint32_t suggested = cap32(std::uint64_t(largest_) + 8);
  // Must come before the patches: a header still in the buffer would otherwise be written over
  // them afterwards.
  if (!flush_buffer()) return fail();
  auto patch = [&](off_t at, std::uint32_t v) {
    std::uint8_t b[4];
    put32(b, v);
    return ::pwrite(fd_, b, 4, at) == 4;
  };
  std::uint32_t frames = std::uint32_t(index_.size());
  // The RIFF size leaves out its own 8-byte head, and the "movi" size runs from its tag to the end
  // of the last frame, without the index.
  if (!patch(4, cap32(position_ + idx.size() - 8)) || !patch(216, cap32(position_ - 220)) || !patch(36, max_bps) ||
      !patch(48, frames) || !patch(60, suggested) || !patch(140, frames) || !patch(144, suggested))
    return fail();
  if (::fsync(fd_) != 0) return fail();
  // Cleared before closing, so the destructor does not close the descriptor again even if this
  // close fails.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail();
  return {};
}

// --- Reader ------------------------------------------------------------------

AviReader::AviReader(AviReader&& o) noexcept
    : path_(std::move(o.path_)),
      fd_(std::exchange(o.fd_, -1)),
      header_(o.header_),
      frames_(std::move(o.frames_)),
      length_(o.length_) {}

AviReader& AviReader::operator=(AviReader&& o) noexcept {
  // Without this test, self-assignment would close the file it is about to keep.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(o.path_);
    fd_ = std::exchange(o.fd_, -1);
    header_ = o.header_;
    frames_ = std::move(o.frames_);
    length_ = o.length_;
  }
  return *this;
}

AviReader::~AviReader() {
  if (fd_ >= 0) ::close(fd_);
}

Error AviReader::io() const { return Error::io(fmt::format("reading {}", path_.string()), last_error()); }

// Reads exactly `n` bytes or fails. `pread` leaves the file position alone, so reads do not depend
// on earlier ones.
bool AviReader::read_at(std::uint64_t pos, void* out, std::size_t n) const {
  auto* p = static_cast<std::uint8_t*>(out);
  std::size_t got = 0;
  while (got < n) {
    auto r = ::pread(fd_, p + got, n - got, off_t(pos + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      // Zero marks the end of the file, which lets `read_frame` tell it from a system error.
      errno = 0;
      return false;
    }
    got += std::size_t(r);
  }
  return true;
}

AviHeader AviReader::parse_hdrl(const std::vector<std::uint8_t>& body, AviHeader h) {
  std::size_t pos = 0;
  while (pos <= body.size() && body.size() - pos >= 8) {
    std::uint32_t id = *le_u32(body, pos);
    std::uint32_t size = *le_u32(body, pos + 4);
    if (is_4cc(id, "LIST")) {
      // Steps over the list's head and type only, so nested chunks are visited by the same flat
      // loop.
      pos += 12;
      continue;
    }
    // Offsets count from the chunk's id, so its data starts at 8; a field past the end reads as 0.
    auto at = [&](std::size_t off) { return le_u32(body, pos + off).value_or(0); };
    if (is_4cc(id, "avih")) {
      h.width = at(40);
      h.height = at(44);
    } else if (is_4cc(id, "strh")) {
      if (is_4cc(at(8), "vids")) {
        if (auto f = le_u32(body, pos + 12)) h.fourcc = *f;
        std::uint32_t scale = at(28);
        // A zero scale becomes 1, but a zero rate is kept and handled by `AviFile::open`.
        h.scale = scale == 0 ? 1 : scale;
        h.rate = at(32);
      }
    } else if (is_4cc(id, "strf")) {
      if (auto c = le_u32(body, pos + 24); c && *c != 0) h.fourcc = *c;
      // A size given here replaces the one from "avih" if this chunk comes later.
      if (std::uint32_t w = at(12); w != 0) {
        h.width = w;
        auto hh = static_cast<std::int32_t>(at(16));
        // A negative height marks rows stored top-down. Widening before negating keeps the lowest
        // 32-bit value from overflowing.
        h.height = hh < 0 ? std::uint32_t(-std::int64_t(hh)) : std::uint32_t(hh);
      }
    }
    std::uint64_t next = std::uint64_t(pos) + 8 + size + (size % 2);
    if (next > body.size()) break;
    pos = std::size_t(next);
  }
  return h;
}

std::expected<AviReader, Error> AviReader::open_headers(const std::filesystem::path& path) {
  AviReader r;
  r.path_ = path;
  r.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (r.fd_ < 0) return std::unexpected(Error::io(fmt::format("opening {}", path.string()), last_error()));
  std::uint8_t head[12];
  if (!r.read_at(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "AVI ", 4) != 0)
    return std::unexpected(Error::invalid_avi(fmt::format("{} is not an AVI file", path.string())));
  struct stat st{};
  if (::fstat(r.fd_, &st) != 0) return std::unexpected(r.io());
  r.length_ = std::uint64_t(st.st_size);
  std::uint64_t off = 12;
  while (off + 12 <= r.length_) {
    std::uint8_t ch[12];
    if (!r.read_at(off, ch, 12)) return std::unexpected(r.io());
    std::uint32_t id = le32(ch), size = le32(ch + 4), kind = le32(ch + 8);
    if (is_4cc(id, "LIST") && is_4cc(kind, "hdrl")) {
      // Bounded by the list's size, the rest of the file and 1 MiB, so a wrong size field cannot
      // ask for a huge buffer.
      std::uint64_t n = std::min<std::uint64_t>({size >= 4 ? size - 4 : 0, r.length_ - (off + 12), 1 << 20});
      std::vector<std::uint8_t> body(n);
      if (n > 0 && !r.read_at(off + 12, body.data(), n)) return std::unexpected(r.io());
      r.header_ = parse_hdrl(body, r.header_);
      break;
    }
    // The saturating sum keeps the offset from wrapping back to an earlier chunk.
    off = sat_add(off, sat_add(8, std::uint64_t(size) + size % 2));
  }
  if (r.header_.width == 0 || r.header_.height == 0)
    return std::unexpected(Error::invalid_avi(fmt::format("{} has no video stream header", path.string())));
  return r;
}

// Finds the index and the "movi" list among the top-level chunks, then picks one of them as the
// source of frame positions. A file with headers but no frames opens with a frame count of zero.
std::expected<AviReader, Error> AviReader::open(const std::filesystem::path& path) {
  auto opened = open_headers(path);
  if (!opened) return opened;
  AviReader r = std::move(*opened);
  std::uint64_t len = r.length_;
  std::optional<std::pair<std::uint64_t, std::uint32_t>> idx1;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> movi;  // first chunk, end
  if (len >= 20) {
    std::uint64_t off = 12;
    while (off + 8 <= len) {
      std::uint8_t ch[8];
      if (!r.read_at(off, ch, 8)) return std::unexpected(r.io());
      std::uint32_t id = le32(ch), size = le32(ch + 4);
      if (is_4cc(id, "idx1")) {
        idx1 = {off + 8, size};
      } else if (is_4cc(id, "LIST") && off + 12 <= len) {
        std::uint8_t k[4];
        if (!r.read_at(off + 8, k, 4)) return std::unexpected(r.io());
        if (std::memcmp(k, "movi", 4) == 0) {
          // An unfinished file still has a zero size here, so the list is taken to run to the end
          // of the file and no later chunk can be located.
          if (size < 4) {
            movi = {off + 12, len};
            break;
          }
          movi = {off + 12, std::min<std::uint64_t>(len, off + 8 + size)};
        }
      }
      off = sat_add(off, sat_add(8, std::uint64_t(size) + size % 2));
    }
  }
  bool done = false;
  if (idx1) {
    // An index cut off by the end of the file is read as far as it goes, and a partial last entry
    // is skipped below.
    std::uint64_t n = std::min<std::uint64_t>(idx1->second, len - std::min(len, idx1->first));
    std::vector<std::uint8_t> data(n);
    if (n == 0 || r.read_at(idx1->first, data.data(), n)) {
      std::vector<std::array<std::uint32_t, 4>> entries;
      for (std::size_t i = 0; i + 16 <= data.size(); i += 16) {
        std::uint32_t id = le32(&data[i]);
        if (!frame_id(id)) continue;
        entries.push_back({id, le32(&data[i + 4]), le32(&data[i + 8]), le32(&data[i + 12])});
      }
      // An index without video entries falls through to the scan if there is a "movi" list.
      if (!entries.empty() || !movi) {
        std::uint64_t base = movi ? movi->first - 4 : 220;
        if (!entries.empty()) {
          std::uint8_t ch[4];
          // Index offsets may count from the "movi" tag or from the start of the file. If the
          // first entry does not find its own id with the first reading, the second is used: with
          // the tag at 220, an offset of 4 leads to 224, while a stored 224 would lead to 444.
          if (!r.read_at(base + entries[0][2], ch, 4) || le32(ch) != entries[0][0]) base = 0;
        }
        std::vector<std::pair<std::uint64_t, std::uint32_t>> frames;
        bool inside = true;
        for (const auto& e : entries) {
          std::uint64_t at = sat_add(sat_add(base, e[2]), 8);
          // One frame reaching past the end rejects the whole index, and the scan takes over.
          if (sat_add(at, e[3]) > len) {
            inside = false;
            break;
          }
          frames.push_back({at, e[3]});
        }
        if (inside) {
          r.frames_ = std::move(frames);
          done = true;
        }
      }
    }
  }
  if (!done && movi) {
    std::uint64_t off = movi->first, end = movi->second;
    while (off + 8 <= end) {
      std::uint8_t ch[8];
      if (!r.read_at(off, ch, 8)) return std::unexpected(r.io());
      std::uint32_t id = le32(ch), size = le32(ch + 4);
      if (is_4cc(id, "LIST")) {
        // Enters a nested list instead of jumping over it, since it may hold frames.
        off += 12;
        continue;
      }
      // Stops at a chunk that was only partly written, so a cut-off last frame is left out.
      if (off + 8 + size > end) break;
      if (frame_id(id)) r.frames_.push_back({off + 8, size});
      off = off + 8 + size + size % 2;
    }
  }
  return r;
}

std::expected<std::vector<std::uint8_t>, Error> AviReader::read_frame(std::size_t index) const {
  if (index >= frames_.size())
    return std::unexpected(Error::invalid_argument(fmt::format("frame {} of {}", index, frames_.size())));
  auto [at, size] = frames_[index];
  std::vector<std::uint8_t> out(size);
  if (size > 0 && !read_at(at, out.data(), size)) {
    if (errno == 0) return std::unexpected(Error::io(fmt::format("reading {}", path_.string()), "unexpected end of file"));
    return std::unexpected(io());
  }
  return out;
}

std::string AviReader::fourcc() const {
  std::uint8_t b[4];
  std::memcpy(b, &header_.fourcc, 4);
  std::string s = skelder::utf8::from_utf8_lossy(std::span<const std::uint8_t>(b, 4));
  // Short codes are padded with spaces or zero bytes, which would spoil a comparison.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  return s;
}

Format AviReader::format() const { return Format{fourcc(), header_.width, header_.height, header_.rate, header_.scale}; }

// --- Stored clip as a source ---------------------------------------------------

bool wait_until(std::uint64_t deadline, std::chrono::nanoseconds timeout) {
  // True once the deadline is reached, false if the timeout ran out first. With 16 ms left and a
  // 10 ms timeout, the first call sleeps 10 ms and returns false; the next sleeps the remaining 6
  // ms and returns true.
  std::uint64_t now = clock::now_ns();
  if (now >= deadline) return true;
  std::uint64_t left = deadline - now;
  if (clock::span_ns(timeout) < left) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(left));
  return true;
}

std::expected<AviFile, Error> AviFile::open(const std::filesystem::path& path, bool realtime) {
  std::optional<sidecar::Sidecar> sc;
  auto json_path = path;
  json_path.replace_extension("json");
  if (auto text = sidecar::read_text(json_path)) {
    // A sidecar that does not parse is ignored and the AVI's index serves instead. One that parses
    // but does not fit the file is an error, with no fallback.
    if (auto parsed = sidecar::Sidecar::from_json(*text)) sc = std::move(*parsed);
  }
  std::optional<AviReader> reader;
  std::vector<std::uint64_t> times;
  if (sc) {
    auto r = AviReader::with_sidecar(path, *sc);
    if (!r) return std::unexpected(r.error());
    reader.emplace(std::move(*r));
    for (const auto& f : sc->frames) times.push_back(f.t_ns);
  } else {
    auto r = AviReader::open(path);
    if (!r) return std::unexpected(r.error());
    reader.emplace(std::move(*r));
    // Rate 30000 and scale 1001 give 33,366,666 ns per frame. With a zero rate the frames all fall
    // due at once.
    std::uint64_t period =
        reader->header().rate == 0 ? 0 : std::uint64_t(reader->header().scale) * 1'000'000'000ull / reader->header().rate;
    for (std::size_t i = 0; i < reader->frame_count(); ++i) times.push_back(std::uint64_t(i) * period);
  }
  AviFile f(std::move(*reader));
  f.format_ = Format{f.reader_.fourcc(), f.reader_.header().width, f.reader_.header().height, f.reader_.header().rate,
                     std::max<std::uint32_t>(f.reader_.header().scale, 1)};
  if (!f.format_.is_mjpeg())
    return std::unexpected(Error::invalid_avi(
        fmt::format("{} holds {} video; only MJPEG is supported", path.string(), f.format_.fourcc)));
  auto name = path.filename().string();
  f.info_ = camera::CameraInfo{path.string(), name.empty() ? path.string() : name, std::nullopt, {f.format_}, std::nullopt};
  f.times_ = std::move(times);
  // Playback time runs from here, not from the first `next_frame`, so a caller that starts late
  // gets the overdue frames without waiting.
  f.start_ = clock::now_ns();
  f.realtime_ = realtime;
  return f;
}

std::expected<std::optional<Frame>, Error> AviFile::next_frame(std::chrono::nanoseconds timeout) {
  // Both counts are checked, since the times and the frame positions are held apart.
  if (next_ >= times_.size() || next_ >= reader_.frame_count()) return std::unexpected(Error::end_of_stream());
  std::uint64_t due = clock::sat_add(start_, times_[next_]);
  // On a timeout `next_` stays put, so the next call waits for the same frame.
  if (realtime_ && clock::now_ns() < due && !wait_until(due, timeout)) return std::optional<Frame>{};
  auto bytes = reader_.read_frame(next_);
  if (!bytes) return std::unexpected(bytes.error());
  Frame f;
  f.data = frame::make_bytes(std::move(*bytes));
  // Stamped with the due time, not the moment of delivery, so the recorded spacing survives late
  // reads and playback without waiting.
  f.host_ns = due;
  f.seq = next_;
  f.width = format_.width;
  f.height = format_.height;
  // Advanced only after a successful read; a failed one leaves the same frame next.
  ++next_;
  return std::optional<Frame>(std::move(f));
}

}  // namespace harlen::avi
