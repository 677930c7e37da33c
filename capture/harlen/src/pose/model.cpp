/*
 * Keeps the built-in list of pose and detector models, lays over it the addresses and digests read
 * from a JSON file, and hands out a model file's bytes only when size and SHA-256 match.
 * read_addresses checks each entry against the built-in list, table_with applies the accepted
 * entries to a copy of it, and a ModelSpec from that copy tells read_verified what to expect on
 * disk. Bytes in memory go through verify, an already computed digest through check_sha256; both
 * end in the same comparison and the same error text. The list itself is constant, and expected
 * failures come back as Error values.
 */
#include "harlen/pose/model.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "skelder/codec.hpp"

namespace skelder::json {
// Describes the members through which read_addresses fills an entry. `size` may be absent, in
// which case table_with keeps the size from the built-in table.
template <>
struct RecordInfo<harlen::pose::model::ModelAddress> {
  using T = harlen::pose::model::ModelAddress;
  static constexpr std::string_view name = "ModelAddress";
  static constexpr auto fields = field_list(field<Req, Always>("url", &T::url), field<Req, Always>("sha256", &T::sha256),
                                            field<Opt, OmitNone>("size", &T::size));
};
}  // namespace skelder::json

namespace harlen::pose::model {

namespace {

// Names are the keys: find_in stops at the first match, so a duplicate would hide the later entry.
// read_verified compares the size exactly, so a replaced model file needs a new size as well as a
// new digest. The last member decides whether skeleton or expect_detector accepts the entry.
const std::array<ModelSpec, 4> kTable{{
    {"rtmpose-s-halpe26", "", "", "Apache-2.0",
     "20230831/rtmpose_onnx/rtmpose-s_simcc-body7_pt-body7-halpe26_700e-256x192-7f134165_20230605/end2end.onnx",
     22'793'379, {192, 256}, PoseKind{SkeletonId::Halpe26}},
    {"rtmpose-m-halpe26", "", "", "Apache-2.0",
     "20230831/rtmpose_onnx/rtmpose-m_simcc-body7_pt-body7-halpe26_700e-256x192-4d3e73dd_20230605/end2end.onnx",
     55'685'444, {192, 256}, PoseKind{SkeletonId::Halpe26}},
    {"yolox-nano", "", "", "Apache-2.0", std::nullopt, 3'659'407, {416, 416}, DetectorKind{}},
    {"yolox-tiny", "", "", "Apache-2.0", std::nullopt, 20'219'662, {416, 416}, DetectorKind{}},
}};

// Folds ASCII letters only, whatever the locale; other characters pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string mismatch(const ModelSpec& model_spec, std::string_view got, std::uint64_t count) {
  return fmt::format("SHA-256 mismatch: expected {}, the file has {} ({} bytes)", model_spec.sha256, got, count);
}

// The addresses file is a few lines long.
constexpr std::size_t kMaxAddressesBytes = 1 << 20;

// The whole of a regular file of at most `limit` bytes. A file that is no
// regular file (a folder, a FIFO, a device) is refused without being read
// and without waiting for a writer.
std::expected<std::string, std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK lets the open return at once on a FIFO without a writer. Type and size are then
  // taken from the descriptor, so they belong to the file that is read even if the path is
  // replaced meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::generic_category().message(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(std::generic_category().message(errno));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(S_ISDIR(st.st_mode) ? std::string("it is a folder, not a file") : std::string("it is no regular file"));
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return std::unexpected(fmt::format("it is larger than {} bytes", limit));
  }
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal may interrupt the read before any byte arrives; that is no failure of the file.
      if (errno == EINTR) continue;
      return std::unexpected(std::generic_category().message(errno));
    }
    if (n == 0) return text;
    // The file can grow after fstat, so the limit is enforced again before each append and `text`
    // never passes it.
    if (text.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(fmt::format("it is larger than {} bytes", limit));
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// Accepts both letter cases, as same_digest ignores case when the digest is compared later.
bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const char l = lower(c);
    if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::span<const ModelSpec> table() { return kTable; }

// Returns a copy, so the result does not depend on the lifetime of `entries`.
std::optional<ModelSpec> find_in(std::span<const ModelSpec> entries, std::string_view name) {
  for (const auto& e : entries) {
    if (e.name == name) return e;
  }
  return std::nullopt;
}

std::optional<ModelSpec> find(std::string_view name) { return find_in(kTable, name); }

std::expected<SkeletonId, Error> skeleton(const ModelSpec& model_spec) {
  if (const auto* pose = std::get_if<PoseKind>(&model_spec.kind)) return pose->skeleton;
  return std::unexpected(Error::model(model_spec.name, "not a pose model"));
}

std::expected<void, Error> expect_detector(const ModelSpec& model_spec) {
  if (std::holds_alternative<DetectorKind>(model_spec.kind)) return {};
  return std::unexpected(Error::model(model_spec.name, "not a person detector"));
}

// Writes the high half of each byte first: 0x7f gives 7 and 15, hence "7f". 32 bytes make the 64
// characters that is_hex_digest asks for.
std::string hex(std::span<const std::uint8_t, 32> digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (auto b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return hex(digest);
}

bool same_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::expected<void, Error> verify(const ModelSpec& model_spec, std::span<const std::uint8_t> bytes) {
  return check_sha256(model_spec, sha256_hex(bytes), bytes.size());
}

std::expected<void, Error> check_sha256(const ModelSpec& model_spec, std::string_view digest_hex, std::uint64_t count) {
  if (same_digest(model_spec.sha256, digest_hex)) return {};
  return std::unexpected(Error::model(model_spec.name, mismatch(model_spec, digest_hex, count)));
}

std::expected<std::vector<std::uint8_t>, Error> read_verified(const ModelSpec& model_spec,
                                                              const std::filesystem::path& dir) {
  const auto path = model_spec.path_in(dir);
  const auto shown = path.string();
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(Error::model(model_spec.name, fmt::format("{}: {}", shown, ec.message())));
  // Compared before the buffer is allocated, so a file of the wrong length costs neither memory
  // nor hashing.
  if (length != model_spec.size) {
    return std::unexpected(Error::model(model_spec.name, fmt::format("{} is {} bytes, expected {}", shown, length, model_spec.size)));
  }
  std::vector<std::uint8_t> bytes(length);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(Error::model(model_spec.name, fmt::format("{}: {}", shown, std::generic_category().message(errno))));
  }
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The file may shrink between the size query and the read; without this check the rest of the
  // buffer would be zeros.
  if (static_cast<std::uint64_t>(in.gcount()) != length) {
    return std::unexpected(Error::model(model_spec.name, fmt::format("{}: the file ended early", shown)));
  }
  // The digest is taken over the very buffer that is returned, so a later change of the file on
  // disk cannot affect what the caller gets.
  if (auto ok = verify(model_spec, bytes); !ok) return std::unexpected(std::move(ok.error()));
  return bytes;
}

// The first bad entry fails the whole file; no partial result is returned.
std::expected<Addresses, Error> read_addresses(const std::filesystem::path& file) {
  const auto shown = file.string();
  auto text = read_small_file(file, kMaxAddressesBytes);
  if (!text) return std::unexpected(Error::io("reading " + shown, text.error()));
  auto read = skelder::json::from_text<Addresses>(*text);
  if (!read) return std::unexpected(Error::invalid_argument(fmt::format("{}: {}", shown, read.error().to_string())));
  for (const auto& [name, address] : *read) {
    if (!find(name)) return std::unexpected(Error::invalid_argument(fmt::format("{}: no model `{}`", shown, name)));
    if (!is_hex_digest(address.sha256)) {
      return std::unexpected(Error::invalid_argument(
          fmt::format("{}: the sha256 of `{}` is not 64 hexadecimal digits", shown, name)));
    }
    // An absent size does not compare equal to 0, so only a written 0 is refused here.
    if (address.size == 0u) {
      return std::unexpected(Error::invalid_argument(fmt::format("{}: the size of `{}` is 0", shown, name)));
    }
    if (address.size && *address.size > kMaxModelBytes) {
      return std::unexpected(Error::invalid_argument(fmt::format(
          "{}: the size of `{}` is above {} bytes, the most a download may hold", shown, name, kMaxModelBytes)));
    }
  }
  return std::move(*read);
}

// Works on a copy of the table: order and number of entries stay, and a model without an address
// keeps its built-in values.
std::vector<ModelSpec> table_with(const Addresses& addresses) {
  std::vector<ModelSpec> out(kTable.begin(), kTable.end());
  for (auto& e : out) {
    if (auto it = addresses.find(e.name); it != addresses.end()) {
      e.url = it->second.url;
      e.sha256 = it->second.sha256;
      if (it->second.size) e.size = *it->second.size;
    }
  }
  return out;
}

}  // namespace harlen::pose::model
