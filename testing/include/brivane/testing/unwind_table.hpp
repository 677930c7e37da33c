// Reads a linked program's unwind search table (.eh_frame_hdr), the table
// through which the unwinder finds the frame description of a code address
// while it looks for a handler: the last entry that starts at or below the
// address. An entry whose description covers no code (g++ writes one for
// the cold part of a function that has none) hides whatever code starts
// at its address, the next function's as a rule: it takes that start's
// place in the table, or sorts beside that function's entry, and an
// exception thrown through that function then finds no handler and ends
// the program. GNU ld leaves such entries out of the table; lld 14 keeps
// them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <elf.h>

namespace brivane::testing::unwind {

struct TableScan {
  std::size_t entries = 0;             // entries of the search table
  std::vector<std::uint64_t> empty;    // the starts of those that cover no code
};

namespace detail {

class Image {
 public:
  explicit Image(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  bool open() const { return in_.good(); }

  std::optional<std::vector<unsigned char>> read(std::uint64_t offset, std::uint64_t size) {
    std::vector<unsigned char> out(size);
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) return std::nullopt;
    return out;
  }

 private:
  std::ifstream in_;
};

// A cursor over bytes read from the image at a known address.
struct Cursor {
  const std::vector<unsigned char>* bytes;
  std::uint64_t base;  // the address of bytes[0]
  std::size_t pos = 0;
  bool ok = true;

  std::uint64_t address() const { return base + pos; }
  template <class T>
  T take() {
    T v{};
    if (pos + sizeof(T) > bytes->size()) {
      ok = false;
      return v;
    }
    std::memcpy(&v, bytes->data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
  }
  std::uint64_t uleb() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const auto b = take<std::uint8_t>();
      if (!ok) return 0;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
  std::string text() {
    std::string s;
    while (ok) {
      const auto c = take<char>();
      if (!ok || c == '\0') break;
      s += c;
    }
    return s;
  }
  // A value of a DW_EH_PE encoding's format (its low four bits), as is.
  std::optional<std::int64_t> value(std::uint8_t encoding) {
    switch (encoding & 0x0f) {
      case 0x00: return static_cast<std::int64_t>(take<std::uint64_t>());  // absptr
      case 0x01: return static_cast<std::int64_t>(uleb());
      case 0x02: return take<std::uint16_t>();
      case 0x03: return take<std::uint32_t>();
      case 0x04: return static_cast<std::int64_t>(take<std::uint64_t>());
      case 0x0a: return take<std::int16_t>();
      case 0x0b: return take<std::int32_t>();
      case 0x0c: return take<std::int64_t>();
      default: return std::nullopt;
    }
  }
};

}  // namespace detail

// Scans the program at `path` (a 64-bit little-endian ELF file).
inline std::expected<TableScan, std::string> scan(const std::filesystem::path& path) {
  using detail::Cursor;
  detail::Image image(path);
  if (!image.open()) return std::unexpected("cannot open " + path.string());
  const auto head = image.read(0, sizeof(Elf64_Ehdr));
  if (!head) return std::unexpected("no ELF header in " + path.string());
  Elf64_Ehdr eh;
  std::memcpy(&eh, head->data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_phentsize != sizeof(Elf64_Phdr)) {
    return std::unexpected(path.string() + " is no 64-bit little-endian ELF file");
  }
  const auto table = image.read(eh.e_phoff, std::uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr));
  if (!table) return std::unexpected("no program headers in " + path.string());
  std::vector<Elf64_Phdr> loads;
  std::optional<Elf64_Phdr> hdr;
  for (std::size_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, table->data() + i * sizeof ph, sizeof ph);
    if (ph.p_type == PT_LOAD) loads.push_back(ph);
    if (ph.p_type == PT_GNU_EH_FRAME) hdr = ph;
  }
  if (!hdr) return std::unexpected("no unwind search table in " + path.string());

  // Up to `size` bytes at an address of the loaded image, from the file
  // (fewer where its segment ends; a cursor past them fails).
  const auto at = [&](std::uint64_t address, std::uint64_t size) -> std::optional<std::vector<unsigned char>> {
    for (const auto& ph : loads) {
      if (address >= ph.p_vaddr && address < ph.p_vaddr + ph.p_filesz) {
        return image.read(ph.p_offset + (address - ph.p_vaddr), std::min(size, ph.p_vaddr + ph.p_filesz - address));
      }
    }
    return std::nullopt;
  };

  const auto hdr_bytes = image.read(hdr->p_offset, hdr->p_filesz);
  if (!hdr_bytes || hdr_bytes->size() < 4) return std::unexpected("the unwind search table is cut short");
  Cursor c{&*hdr_bytes, hdr->p_vaddr};
  const auto version = c.take<std::uint8_t>();
  const auto frame_encoding = c.take<std::uint8_t>();
  const auto count_encoding = c.take<std::uint8_t>();
  const auto table_encoding = c.take<std::uint8_t>();
  // The table's entries are signed 4-byte offsets from the table's start.
  if (version != 1 || table_encoding != 0x3b) return std::unexpected("an unwind search table of another form");
  if (!c.value(frame_encoding)) return std::unexpected("an unwind search table of another form");
  const auto count = c.value(count_encoding);
  if (!count || !c.ok || *count < 0) return std::unexpected("an unwind search table of another form");

  TableScan out;
  out.entries = static_cast<std::size_t>(*count);
  std::map<std::uint64_t, std::uint8_t> cie_encodings;  // a CIE's address: its pointers' encoding
  for (std::int64_t i = 0; i < *count; ++i) {
    const std::uint64_t start = hdr->p_vaddr + static_cast<std::uint64_t>(static_cast<std::int64_t>(c.take<std::int32_t>()));
    const std::uint64_t fde = hdr->p_vaddr + static_cast<std::uint64_t>(static_cast<std::int64_t>(c.take<std::int32_t>()));
    if (!c.ok) return std::unexpected("the unwind search table is cut short");
    const auto fde_head = at(fde, 8);
    if (!fde_head) return std::unexpected("a frame description outside the image");
    Cursor f{&*fde_head, fde};
    if (f.take<std::uint32_t>() == 0xffffffffu) return std::unexpected("a 64-bit frame description");
    const std::uint64_t cie_field = f.address();
    const std::uint64_t cie = cie_field - f.take<std::uint32_t>();
    auto encoding = cie_encodings.find(cie);
    if (encoding == cie_encodings.end()) {
      const auto cie_bytes = at(cie, 64);
      if (!cie_bytes) return std::unexpected("a common information entry outside the image");
      Cursor e{&*cie_bytes, cie};
      e.take<std::uint32_t>();  // length
      e.take<std::uint32_t>();  // id
      const auto cie_version = e.take<std::uint8_t>();
      const std::string augmentation = e.text();
      e.uleb();  // code alignment
      e.uleb();  // data alignment (signed; its bits are not needed)
      if (cie_version == 1) {
        e.take<std::uint8_t>();
      } else {
        e.uleb();
      }
      std::uint8_t pointers = 0x00;
      if (augmentation.starts_with("z")) {
        e.uleb();
        for (const char a : augmentation.substr(1)) {
          if (a == 'L') {
            e.take<std::uint8_t>();
          } else if (a == 'P') {
            if (!e.value(e.take<std::uint8_t>())) return std::unexpected("a personality of another encoding");
          } else if (a == 'R') {
            pointers = e.take<std::uint8_t>();
          }
        }
      }
      if (!e.ok) return std::unexpected("a common information entry cut short");
      encoding = cie_encodings.emplace(cie, pointers).first;
    }
    const auto body = at(f.address(), 16);
    if (!body) return std::unexpected("a frame description outside the image");
    Cursor r{&*body, f.address()};
    r.value(encoding->second);  // the start, which the table gives already
    const auto range = r.value(encoding->second);
    if (!range || !r.ok) return std::unexpected("a frame description of another encoding");
    if (*range == 0) out.empty.push_back(start);
  }
  return out;
}

}  // namespace brivane::testing::unwind
