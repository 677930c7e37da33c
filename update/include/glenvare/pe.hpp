#pragma once
// Reading Windows PE images: the headers and section table, the certificate
// table that carries an embedded signature, and the version resource with its
// string tables. Every offset and length is checked against the image; no
// reader here trusts a byte of the file.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "glenvare/files.hpp"
#include "glenvare/package.hpp"

namespace glenvare {

// Random-access bytes of an image: an open file, or bytes in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly out.size() bytes at the offset; a short read is an error.
  virtual Status read(std::uint64_t offset, std::span<unsigned char> out) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status read(std::uint64_t offset, std::span<unsigned char> out) const override;

 private:
  std::span<const unsigned char> bytes_;
};

class FileSource final : public ByteSource {
 public:
  // Opens the file for reading; the size is taken once.
  static Result<FileSource> open(const fs::path& path);
  // Reads the file open as `file` through a descriptor of its own.
  static Result<FileSource> of(const File& file);
  std::uint64_t size() const override { return size_; }
  Status read(std::uint64_t offset, std::span<unsigned char> out) const override;

 private:
  FileSource(File f, std::uint64_t size) : file_(std::move(f)), size_(size) {}
  File file_;
  std::uint64_t size_ = 0;
};

struct PeSection {
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t raw_size = 0;
};

struct PeDirectory {
  std::uint32_t address = 0;  // an RVA, except for the certificate table: a file offset
  std::uint32_t size = 0;
};

struct PeImage {
  bool pe32_plus = false;
  std::uint16_t machine = 0;
  std::uint64_t checksum_offset = 0;        // file offset of the optional header's CheckSum
  std::optional<std::uint64_t> cert_entry;  // file offset of the certificate table's directory entry
  std::uint32_t size_of_headers = 0;
  PeDirectory resources;
  PeDirectory certificates;
  std::vector<PeSection> sections;
};

inline constexpr const char* kNotPeImage = "not a PE image";

// The DOS and PE headers, the optional header's directories and the section
// table.
Result<PeImage> parse_pe(const ByteSource& src);

// The file offset of `size` bytes at the RVA, inside one section's raw data.
std::optional<std::uint64_t> rva_to_offset(const PeImage& pe, std::uint32_t rva, std::uint32_t size);

// The first signature of the certificate table: the DER bytes of a
// WIN_CERTIFICATE of revision 2 and type PKCS#7 SignedData. None when the
// image carries no certificate table; an error when it is malformed.
Result<std::optional<std::vector<unsigned char>>> signature_blob(const ByteSource& src, const PeImage& pe);

// The image's Authenticode digest with the given algorithm: every byte but
// the CheckSum, the certificate table's directory entry and the table itself.
Result<std::vector<unsigned char>> image_digest(const ByteSource& src, const PeImage& pe, const char* algorithm);

inline constexpr std::size_t kMaxVersionInfo = 1048576;

// The data of the resource of that type and numeric name in its first
// language, of 1 to `limit` bytes ("no such resource" when it is missing).
Result<std::vector<unsigned char>> resource_data(const ByteSource& src, const PeImage& pe, std::uint32_t type,
                                                 std::uint32_t name, std::size_t limit);

// The VS_VERSIONINFO resource (type 16, name 1, its first language).
Result<std::vector<unsigned char>> version_info(const ByteSource& src, const PeImage& pe);

// The strings of the string table that the first "Translation" entry of the
// version information selects, as UTF-8; each value is as long as its block
// says, terminating NUL included.
Result<std::map<std::string, std::string>> version_strings(std::span<const unsigned char> info);

// The version resource read from PE images.
class PeVersionResource final : public VersionResource {
 public:
  using VersionResource::strings;
  Result<std::map<std::string, std::string>> strings(const ByteSource& image) override;
};

}  // namespace glenvare
