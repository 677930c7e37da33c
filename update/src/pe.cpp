/*
 * Reads PE images piecewise through a ByteSource. parse_pe gathers the header facts into a
 * PeImage, and the signature, digest and resource functions work from that together with the same
 * source. Version strings take the longest path: the resource tree leads to a block of bytes,
 * parse_block turns it into nested blocks, and version_strings picks the table for the declared
 * translation. Offsets and sizes found in the file are bounds-checked before use, and failures
 * come back as error results.
 */
#include "glenvare/pe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/evp.h>

namespace glenvare {
namespace {

// Assembles little-endian values byte by byte, so neither alignment nor host byte order matters:
// 34 12 gives 0x1234.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned first, because shifting 0x80 or more by 24 would not fit in
// an int.
std::uint32_t le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// True when [offset, offset + size) lies inside [0, limit).
bool within(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
  // Subtracting instead of adding avoids wraparound: with offset 10 and limit 100, a size near the
  // 64-bit maximum is compared with 90 and refused.
  return offset <= limit && size <= limit - offset;
}

// The range is checked before the buffer is allocated, so a false size in the file cannot request
// more memory than the image is long.
Result<std::vector<unsigned char>> read_bytes(const ByteSource& src, std::uint64_t offset, std::uint64_t size) {
  if (!within(offset, size, src.size())) return fail(kNotPeImage);
  std::vector<unsigned char> out(static_cast<std::size_t>(size));
  if (auto ok = src.read(offset, out); !ok) return std::unexpected(ok.error());
  return out;
}

constexpr std::uint64_t kMaxCertificateTable = 16 * 1024 * 1024;
constexpr std::uint16_t kCertRevision2 = 0x0200;
constexpr std::uint16_t kCertTypePkcsSignedData = 0x0002;
// In a directory entry the top bit says that the target is another directory; the low 31 bits are
// its offset.
constexpr std::uint32_t kResourceSubdirectory = 0x80000000;
constexpr std::uint32_t kVersionType = 16;
constexpr std::uint32_t kVersionName = 1;

// The bytes of the resource directory: reads are refused outside it.
struct ResourceRegion {
  // A reference, so the region must not outlive the source it reads.
  const ByteSource& src;
  // A file offset, whereas the offsets passed to at() count from the start of the directory.
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  const char* missing = "no such resource";

  Result<std::vector<unsigned char>> at(std::uint64_t offset, std::uint64_t n) const {
    if (!within(offset, n, size)) return fail("malformed resource directory");
    return read_bytes(src, base + offset, n);
  }

  // The OffsetToData of the directory's entry with that id, or of its first
  // entry when no id is asked for.
  Result<std::uint32_t> entry(std::uint32_t dir, std::optional<std::uint32_t> id) const {
    // A directory has a 16-byte header, with the count of named entries at 12 and of numbered ones
    // at 14, followed by 8 bytes per entry. One named and two numbered entries thus need 24 more
    // bytes.
    auto head = at(dir, 16);
    if (!head) return std::unexpected(head.error());
    std::uint32_t named = le16(head->data() + 12), ids = le16(head->data() + 14);
    auto entries = at(std::uint64_t{dir} + 16, std::uint64_t{named + ids} * 8);
    if (!entries) return std::unexpected(entries.error());
    for (std::uint32_t i = 0; i < named + ids; ++i) {
      const unsigned char* e = entries->data() + i * 8;
      std::uint32_t name = le32(e);
      // A set top bit marks an entry identified by a string, which can never match a numeric id.
      // Without an id the first entry of either kind is taken; an empty directory ends in the
      // missing message.
      if (!id || (!(name & 0x80000000u) && name == *id)) return le32(e + 4);
    }
    return fail(missing);
  }
};

// One block of the version information: a key, its value and its children.
struct Block {
  std::u16string key;
  // Type 1 marks text, whose value length is counted in UTF-16 units instead of bytes.
  std::uint16_t type = 0;
  // A view into the caller's buffer, so a Block is usable no longer than that buffer.
  std::span<const unsigned char> value;
  std::vector<Block> children;
};

// Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Layout: three 16-bit fields (length, value length, type), a NUL-terminated UTF-16 key, padding,
// the value, padding, then child blocks up to the declared length. Positions count from the start
// of info, which is also what the padding is aligned to. The depth limit bounds the recursion;
// string entries sit at depth 3.
std::optional<Block> parse_block(std::span<const unsigned char> info, std::size_t pos, std::size_t end, int depth) {
  if (depth > 4 || pos > end || end - pos < 6) return std::nullopt;
  std::size_t length = le16(info.data() + pos);
  std::size_t value_length = le16(info.data() + pos + 2);
  Block b;
  b.type = le16(info.data() + pos + 4);
  // A length of at least 6 keeps the first read position within the block, which the unsigned
  // subtractions below rely on.
  if (length < 6 || length > end - pos) return std::nullopt;
  std::size_t block_end = pos + length;
  std::size_t at = pos + 6;
  while (true) {
    // A key that reaches the end of the block without a terminator makes the block invalid.
    if (block_end - at < 2) return std::nullopt;
    char16_t c = le16(info.data() + at);
    at += 2;
    if (c == 0) break;
    b.key.push_back(c);
  }
  // Alignment can step past the end: a key ending at 30 in a block ending at 30 would move to 32.
  // Clamping keeps block_end - at from wrapping around.
  at = std::min(align4(at), block_end);
  // A text value with length 5 takes 10 bytes. A length that overstates the value is cut to what
  // the block holds.
  std::size_t value_bytes = b.type == 1 ? value_length * 2 : value_length;
  value_bytes = std::min(value_bytes, block_end - at);
  b.value = info.subspan(at, value_bytes);
  at = std::min(align4(at + value_bytes), block_end);
  while (block_end - at >= 6) {
    std::size_t child_length = le16(info.data() + at);
    if (child_length == 0) break;  // zero padding closes the block
    // The child is confined to its parent's range, and one malformed child rejects the whole tree.
    // A parsed child is at least 6 bytes long, so the loop advances.
    auto child = parse_block(info, at, block_end, depth + 1);
    if (!child) return std::nullopt;
    b.children.push_back(std::move(*child));
    at = std::min(align4(at + child_length), block_end);
  }
  return b;
}

// Folds A to Z alone, so the result does not depend on the locale.
char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Compares UTF-16 units with single bytes, so name has to be ASCII for the lengths to correspond.
bool same_key(const std::u16string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (ascii_lower(key[i]) != ascii_lower(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Returns the first match in stored order. The pointer leads into b and is valid only while b's
// children stay unchanged.
const Block* child(const Block& b, std::string_view name) {
  for (const auto& c : b.children)
    if (same_key(c.key, name)) return &c;
  return nullptr;
}

// Picks one to four bytes by the size of the code point: U+20AC takes the three-byte form E2 82
// AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// NULs are kept as characters and an odd last byte is dropped. A surrogate without its partner
// becomes U+FFFD, so the output stays valid UTF-8.
std::string utf16_to_utf8(std::span<const unsigned char> bytes) {
  std::string out;
  std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = le16(bytes.data() + 2 * i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      char32_t d = le16(bytes.data() + 2 * (i + 1));
      if (d >= 0xDC00 && d <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra increment
        // skips the second half.
        append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
  }
  return out;
}

// Puts the key back into little-endian bytes so that surrogates get the same treatment as in
// values.
std::string key_text(const std::u16string& key) {
  std::string bytes;
  for (char16_t c : key) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return utf16_to_utf8({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

}  // namespace

Status MemorySource::read(std::uint64_t offset, std::span<unsigned char> out) const {
  if (!within(offset, out.size(), bytes_.size())) return fail("read past the end of the image");
  // memcpy must not be given a null pointer even for zero bytes, which an empty span may hold.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

// Non-regular files are refused because their reported size does not bound what can be read. The
// size is fixed at this point, so later growth goes unseen.
Result<FileSource> FileSource::open(const fs::path& path) {
  File f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!f.is_open()) return fail(system_text(errno));
  struct stat st{};
  if (::fstat(f.fd(), &st) != 0) return fail(system_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(system_text(EISDIR));
  return FileSource(std::move(f), static_cast<std::uint64_t>(st.st_size));
}

// Duplicates the descriptor, so the source does not depend on the caller keeping its own open.
// Duplicates share a file position, but read uses pread and leaves it alone.
Result<FileSource> FileSource::of(const File& file) {
  File f{::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0)};
  if (!f.is_open()) return fail(system_text(errno));
  struct stat st{};
  if (::fstat(f.fd(), &st) != 0) return fail(system_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(system_text(EISDIR));
  return FileSource(std::move(f), static_cast<std::uint64_t>(st.st_size));
}

Status FileSource::read(std::uint64_t offset, std::span<unsigned char> out) const {
  if (!within(offset, out.size(), size_)) return fail("read past the end of the image");
  std::size_t done = 0;
  while (done < out.size()) {
    // pread may return fewer bytes than asked, so the loop continues from where it stopped. A
    // result of 0 means the file has become shorter than the recorded size.
    auto n = ::pread(file_.fd(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_text(errno));
    if (n == 0) return fail("read past the end of the image");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<PeImage> parse_pe(const ByteSource& src) {
  if (src.size() < 64) return fail(kNotPeImage);
  auto dos = read_bytes(src, 0, 64);
  if (!dos) return std::unexpected(dos.error());
  if ((*dos)[0] != 'M' || (*dos)[1] != 'Z') return fail(kNotPeImage);
  // The DOS header stores the position of the PE header at byte 60; the 24 bytes read there are
  // the 4-byte signature and the 20-byte COFF header.
  std::uint64_t pe_at = le32(dos->data() + 60);
  auto coff = read_bytes(src, pe_at, 24);
  if (!coff) return fail(kNotPeImage);
  if (std::memcmp(coff->data(), "PE\0\0", 4) != 0) return fail(kNotPeImage);
  PeImage pe;
  pe.machine = le16(coff->data() + 4);
  std::uint32_t sections = le16(coff->data() + 6);
  std::uint32_t optional_size = le16(coff->data() + 20);
  std::uint64_t opt_at = pe_at + 24;
  auto opt = read_bytes(src, opt_at, optional_size);
  if (!opt || optional_size < 2) return fail(kNotPeImage);
  std::uint16_t magic = le16(opt->data());
  if (magic != 0x10B && magic != 0x20B) return fail(kNotPeImage);
  pe.pe32_plus = magic == 0x20B;
  // Length of the optional header before the data directories, which differs between PE32 and
  // PE32+. Its last four bytes hold the directory count.
  const std::uint32_t fixed = pe.pe32_plus ? 112 : 96;
  if (optional_size < fixed) return fail(kNotPeImage);
  pe.checksum_offset = opt_at + 64;
  pe.size_of_headers = le32(opt->data() + 60);
  std::uint32_t declared = le32(opt->data() + fixed - 4);
  // The declared count is limited to what the header has room for: a 240-byte PE32+ header fits
  // (240 - 112) / 8 = 16 entries, even if 20 are declared.
  std::uint32_t directories = std::min<std::uint32_t>(declared, (optional_size - fixed) / 8);
  auto directory = [&](std::uint32_t index) {
    const unsigned char* d = opt->data() + fixed + index * 8;
    return PeDirectory{le32(d), le32(d + 4)};
  };
  if (directories > 2) pe.resources = directory(2);
  if (directories > 4) {
    pe.certificates = directory(4);
    // The file position of the entry itself, not of the table it describes, because image_digest
    // has to leave these 8 bytes out. It stays unset when the header has no such entry.
    pe.cert_entry = opt_at + fixed + 4 * 8;
  }
  // Section headers start where the optional header's declared size ends, at 40 bytes each.
  auto table = read_bytes(src, opt_at + optional_size, std::uint64_t{sections} * 40);
  if (!table) return fail(kNotPeImage);
  for (std::uint32_t i = 0; i < sections; ++i) {
    const unsigned char* s = table->data() + i * 40;
    // The on-disk order differs from the struct: virtual address at 12, virtual size at 8, raw
    // offset at 20, raw size at 16.
    pe.sections.push_back(PeSection{le32(s + 12), le32(s + 8), le32(s + 20), le32(s + 16)});
  }
  return pe;
}

// With a section at 0x1000 stored at 0x400 with 0x200 raw bytes, address 0x1010 maps to 0x410. The
// whole range must lie in one section's stored bytes, so memory that is merely zero-filled at load
// has no offset. The result is not compared with the file size here.
std::optional<std::uint64_t> rva_to_offset(const PeImage& pe, std::uint32_t rva, std::uint32_t size) {
  for (const auto& s : pe.sections) {
    if (rva < s.virtual_address) continue;
    std::uint64_t into = rva - s.virtual_address;
    if (within(into, size, s.raw_size)) return std::uint64_t{s.raw_offset} + into;
  }
  return std::nullopt;
}

// An empty optional means the image has no certificate table; a table that is broken or has no
// usable entry is an error instead. Unlike other directories, this address is a file offset, so it
// needs no mapping.
Result<std::optional<std::vector<unsigned char>>> signature_blob(const ByteSource& src, const PeImage& pe) {
  if (!pe.cert_entry || pe.certificates.address == 0 || pe.certificates.size == 0) return std::nullopt;
  std::uint64_t at = pe.certificates.address, size = pe.certificates.size;
  if (!within(at, size, src.size()) || size < 8 || size > kMaxCertificateTable)
    return fail("malformed certificate table");
  std::uint64_t end = at + size;
  while (end - at >= 8) {
    auto head = read_bytes(src, at, 8);
    if (!head) return std::unexpected(head.error());
    std::uint32_t length = le32(head->data());
    if (length < 8 || length > end - at) return fail("malformed certificate table");
    if (le16(head->data() + 4) == kCertRevision2 && le16(head->data() + 6) == kCertTypePkcsSignedData)
      return read_bytes(src, at + 8, length - 8);
    // Entries are padded to 8 bytes, so one of length 13 advances by 16. The padding may run past
    // the end, and the break keeps end - at from wrapping.
    at += (std::uint64_t{length} + 7) & ~std::uint64_t{7};
    if (at > end) break;
  }
  return fail("malformed certificate table");
}

// Hashes the file except for the checksum field, the certificate directory entry and the
// certificate table. Signing changes those parts, so including them would make the digest differ
// from the signed one.
Result<std::vector<unsigned char>> image_digest(const ByteSource& src, const PeImage& pe, const char* algorithm) {
  const EVP_MD* md = EVP_get_digestbyname(algorithm);
  if (md == nullptr) return fail("unsupported digest algorithm");
  if (!pe.cert_entry) return fail("no certificate table entry");
  std::uint64_t cs = pe.checksum_offset, ce = *pe.cert_entry;
  std::uint64_t end = src.size();
  if (pe.certificates.address != 0 && pe.certificates.size != 0) {
    // The table must close the file: nothing may follow the signature.
    if (std::uint64_t{pe.certificates.address} + pe.certificates.size != src.size())
      return fail("data after the certificate table");
    end = pe.certificates.address;
  }
  // Ensures the three ranges below are in ascending order and do not overlap.
  if (!(cs + 4 <= ce && ce + 8 <= end)) return fail("certificate table overlaps the headers");
  // With the checksum at 216, the entry at 296 and the end at 1000, the hashed ranges are 0 to
  // 216, 220 to 296 and 304 to 1000.
  const std::pair<std::uint64_t, std::uint64_t> ranges[] = {{0, cs}, {cs + 4, ce}, {ce + 8, end}};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return fail("digest unavailable");
  std::vector<unsigned char> buf(262144);
  for (auto [from, to] : ranges) {
    while (from < to) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - from));
      if (auto ok = src.read(from, {buf.data(), n}); !ok) return std::unexpected(ok.error());
      EVP_DigestUpdate(ctx.get(), buf.data(), n);
      from += n;
    }
  }
  std::vector<unsigned char> out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
  out.resize(len);
  return out;
}

namespace {

// The data of a resource in its first language; `missing` and `malformed`
// name what was looked for in the failures.
Result<std::vector<unsigned char>> find_resource(const ByteSource& src, const PeImage& pe, std::uint32_t type_id,
                                                 std::uint32_t name_id, std::size_t limit, const char* missing,
                                                 const char* malformed) {
  // Walks three directory levels: type, name, language. The first two must lead to subdirectories
  // and the third to a data entry, so a tree of another depth is malformed.
  if (pe.resources.address == 0 || pe.resources.size == 0) return fail(missing);
  auto base = rva_to_offset(pe, pe.resources.address, pe.resources.size);
  if (!base || !within(*base, pe.resources.size, src.size())) return fail("malformed resource directory");
  ResourceRegion region{src, *base, pe.resources.size, missing};
  auto type = region.entry(0, type_id);
  if (!type) return std::unexpected(type.error());
  if (!(*type & kResourceSubdirectory)) return fail("malformed resource directory");
  // Clearing the top bit leaves the offset within the region: 0x80000018 points to 0x18.
  auto name = region.entry(*type & ~kResourceSubdirectory, name_id);
  if (!name) return std::unexpected(name.error());
  if (!(*name & kResourceSubdirectory)) return fail("malformed resource directory");
  auto language = region.entry(*name & ~kResourceSubdirectory, std::nullopt);
  if (!language) return std::unexpected(language.error());
  if (*language & kResourceSubdirectory) return fail("malformed resource directory");
  auto data = region.at(*language, 16);
  if (!data) return std::unexpected(data.error());
  // The data entry holds an image address, not an offset in the directory, so it goes through the
  // section table again. The size is held to limit before anything is read.
  std::uint32_t rva = le32(data->data()), size = le32(data->data() + 4);
  if (size == 0 || size > limit) return fail(malformed);
  auto at = rva_to_offset(pe, rva, size);
  if (!at) return fail(malformed);
  return read_bytes(src, *at, size);
}

}  // namespace

Result<std::vector<unsigned char>> version_info(const ByteSource& src, const PeImage& pe) {
  return find_resource(src, pe, kVersionType, kVersionName, kMaxVersionInfo, "no version resource",
                       "malformed version resource");
}

Result<std::vector<unsigned char>> resource_data(const ByteSource& src, const PeImage& pe, std::uint32_t type,
                                                 std::uint32_t name, std::size_t limit) {
  return find_resource(src, pe, type, name, limit, "no such resource", "malformed resource");
}

// The first translation names the string table to use: bytes 09 04 B0 04 become 040904b0. Tables
// for other languages are not consulted.
Result<std::map<std::string, std::string>> version_strings(std::span<const unsigned char> info) {
  auto root = parse_block(info, 0, info.size(), 0);
  if (!root || !same_key(root->key, "VS_VERSION_INFO")) return fail("malformed version resource");
  const Block* vars = child(*root, "VarFileInfo");
  const Block* translation = vars ? child(*vars, "Translation") : nullptr;
  if (translation == nullptr || translation->value.size() < 4) return fail("no translation in the version resource");
  char table_name[9];
  std::snprintf(table_name, sizeof table_name, "%04x%04x", le16(translation->value.data()),
                le16(translation->value.data() + 2));
  const Block* files = child(*root, "StringFileInfo");
  const Block* table = files ? child(*files, table_name) : nullptr;
  if (table == nullptr) return fail("no string table for the translation");
  std::map<std::string, std::string> out;
  // For a repeated key the first value stays, because emplace does not overwrite. Keys keep their
  // stored case, so lookups in the map are case-sensitive.
  for (const auto& s : table->children) out.emplace(key_text(s.key), utf16_to_utf8(s.value));
  return out;
}

Result<std::map<std::string, std::string>> VersionResource::strings(const fs::path& file) {
  auto src = FileSource::open(file);
  if (!src) return std::unexpected(src.error());
  return strings(*src);
}

// The map holds its own copies of the text, so the raw version block can be dropped on return.
Result<std::map<std::string, std::string>> PeVersionResource::strings(const ByteSource& image) {
  auto pe = parse_pe(image);
  if (!pe) return std::unexpected(pe.error());
  auto info = version_info(image, *pe);
  if (!info) return std::unexpected(info.error());
  return version_strings(*info);
}

}  // namespace glenvare
