/*
 * Stores pairing tokens in a JSON file keyed by device address, and strips tokens from text. The
 * file is the only copy of the entries: get, save and forget each take the mutex and read it
 * afresh, so nothing is cached between calls. save and forget go through entries_to_replace, which
 * sets an unparseable file aside, and then write a complete new file that is renamed over the old
 * one. read, entries_to_replace and write do not lock, so their caller must already hold the
 * mutex.
 */
#include "pureplay/accessory/token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "brivane/paths.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"
#include "skelder/rand.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::pureplay::accessory::token {

// The shape of one entry as the JSON codec reads it; parse_file moves its strings into the Entry
// type used elsewhere.
struct FileEntry {
  std::string token;
  std::string client_id;
  std::string paired_at;
};

}  // namespace brivane::pureplay::accessory::token

// Must be declared before parse_file uses the codec on FileEntry. The three key names have to
// match those render writes by hand, otherwise saved files would not read back.
template <>
struct skelder::json::RecordInfo<brivane::pureplay::accessory::token::FileEntry> {
  using T = brivane::pureplay::accessory::token::FileEntry;
  static constexpr std::string_view name = "Entry";
  static constexpr auto fields = field_list(
      field<Req, Always>("token", &T::token),
      field<Def, Always>("clientId", &T::client_id),
      field<Def, Always>("paired_at", &T::paired_at)
  );
};

namespace brivane::pureplay::accessory::token {

namespace {

constexpr std::string_view kLogTarget = "brivane::pureplay::accessory";

StoreError io_error(std::string_view what, const std::filesystem::path& p, const std::error_code& ec) {
  return StoreError{std::string(what) + " " + p.string() + ": " + ec.message()};
}

std::string json_escaped(std::string_view token) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : token) {
    // Where char is signed, a UTF-8 byte above 0x7F would be negative and pass the c < 0x20 test;
    // as unsigned it is copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view what) {
  // An empty search string matches at every position, so the loop would never finish.
  if (what.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), kRedacted);
    // Skips past the inserted marker so that it is not searched itself, which could otherwise loop
    // forever if it contained the search text.
    pos += kRedacted.size();
  }
}

void append_literal(std::string& out, std::string_view s) { skelder::json::append_string_literal(out, s); }

}  // namespace

// Gives one device the same key whether its address arrives as IPv4 or as IPv4-mapped IPv6, which
// is ten zero bytes, two 0xFF bytes and then the four IPv4 bytes. The port stays part of the key.
std::string key(const skelder::net::SocketAddr& address) {
  if (address.is_v6()) {
    const auto ip = address.ip();
    bool mapped = ip[10] == 0xFF && ip[11] == 0xFF;
    for (std::size_t i = 0; i < 10 && mapped; ++i) mapped = ip[i] == 0;
    if (mapped) {
      return skelder::net::SocketAddr::v4({ip[12], ip[13], ip[14], ip[15]}, address.port()).to_string();
    }
  }
  return address.to_string();
}

std::string redact(std::string_view text, const std::vector<std::string>& tokens) {
  std::string out(text);
  for (const auto& t : tokens) {
    if (t.empty()) continue;
    replace_all(out, t);
    const std::string escaped = json_escaped(t);
    // The escaped form needs its own pass only when it differs, as it does for a token with a
    // quote, backslash or control character.
    if (escaped != t) replace_all(out, escaped);
  }
  return out;
}

std::filesystem::path default_path() { return paths::hub_data_dir() / std::string(kFileName); }

std::string utc_now_text() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The text takes 20 characters plus the terminator for a four-digit year.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string uuid_simple() {
  auto rng = skelder::rand::Rng::random();
  std::uint64_t a = rng.next_u64();
  std::uint64_t b = rng.next_u64();
  // Clears and sets the 13th of the 32 hex digits, which then always reads 4. The next line fixes
  // the top two bits of b to 10, so the 17th digit is 8, 9, a or b.
  a = (a & ~0xF000ull) | 0x4000ull;                          // version 4
  b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 1
  char buf[33];
  // Zero padding keeps each half at 16 digits even when its leading bits are zero, so the result
  // is always 32 digits and fills buf exactly with its terminator.
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return buf;
}

// Writes the entries in the order given, one indented object each, with a comma after every entry
// but the last. It does not look for duplicate keys; save avoids them by going through a map.
std::string render(const std::vector<std::pair<std::string, Entry>>& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [k, e] = entries[i];
    out += "  ";
    append_literal(out, k);
    out += ": {\n    \"token\": ";
    append_literal(out, e.token);
    out += ",\n    \"clientId\": ";
    append_literal(out, e.client_id);
    out += ",\n    \"paired_at\": ";
    append_literal(out, e.paired_at);
    out += "\n  }";
    if (i + 1 < entries.size()) out += ",";
    out += "\n";
  }
  out += "}";
  return out;
}

std::expected<std::vector<std::pair<std::string, Entry>>, std::string> parse_file(std::string_view text) {
  auto map = skelder::json::from_text<std::map<std::string, FileEntry>>(text);
  if (!map) return std::unexpected(map.error().to_string());
  std::vector<std::pair<std::string, Entry>> out;
  // The key is copied because map keys are const, while the entry's strings can be moved. The
  // result comes out sorted by key.
  for (auto& [k, e] : *map) out.emplace_back(k, Entry{std::move(e.token), std::move(e.client_id), std::move(e.paired_at)});
  return out;
}

// Every caller gets the same store, and with it the same mutex, which is what keeps their
// read-then-write sequences apart. The static is initialised once, even with concurrent first
// calls.
std::shared_ptr<TokenStore> TokenStore::shared() {
  static const std::shared_ptr<TokenStore> store = std::make_shared<TokenStore>(default_path());
  return store;
}

TokenStore::ReadResult TokenStore::read() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return {};
  auto parsed = parse_file(ss.str());
  if (parsed) return ReadResult{ReadState::Ok, std::move(*parsed)};
  // Since each operation reads the file again, a broken file would otherwise be logged on every
  // call; each store warns once.
  if (!warned_) {
    warned_ = true;
    skelder::log::get(kLogTarget)
        ->warn("pureplay_accessory: {} is not a token file ({}), read as empty", path_.string(), parsed.error());
  }
  return ReadResult{ReadState::NotTokenFile, {}};
}

std::optional<std::string> TokenStore::get(std::string_view k) {
  std::lock_guard lock(mutex_);
  const auto r = read();
  for (const auto& [key_text, e] : r.entries) {
    // An entry with an empty token counts as no token, just like a missing key.
    if (key_text == k) return e.token.empty() ? std::nullopt : std::optional<std::string>(e.token);
  }
  return std::nullopt;
}

// Supplies the entries that a rewrite starts from. If the file does not parse, its content is
// first copied to a sibling with .bad appended to the full name, replacing an earlier copy, and
// the rewrite starts from an empty list.
std::expected<std::vector<std::pair<std::string, Entry>>, StoreError> TokenStore::entries_to_replace() {
  auto r = read();
  if (r.state == ReadState::Ok) return std::move(r.entries);
  std::filesystem::path bad = path_;
  bad += ".bad";
  std::error_code ec;
  std::filesystem::copy_file(path_, bad, std::filesystem::copy_options::overwrite_existing, ec);
  // Stops here so that the caller does not overwrite content that could not be set aside.
  if (ec) return std::unexpected(io_error("copying", path_, ec));
  // The copy may hold tokens too.
  std::filesystem::permissions(bad, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  skelder::log::get(kLogTarget)->warn("pureplay_accessory: the unreadable token file was kept as {}", bad.string());
  return std::vector<std::pair<std::string, Entry>>{};
}

std::expected<void, StoreError> TokenStore::write(const std::vector<std::pair<std::string, Entry>>& entries) {
  std::error_code ec;
  const auto folder = path_.parent_path();
  // A bare file name has no parent folder; there is nothing to create, and the temporary file goes
  // in the current directory.
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error("creating", folder, ec));
  }
  const std::string text = render(entries);
  // The temporary file sits in the same folder as the target because rename cannot cross file
  // systems. The random part keeps two writers from choosing the same name.
  std::filesystem::path tmp = folder / skelder::textfmt::concat({".", path_.filename().string(), ".", uuid_simple(), ".tmp"});
  // O_EXCL refuses an existing file, and mode 0600 limits the tokens to the owner from the moment
  // the file exists.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(io_error("creating", tmp, std::error_code(errno, std::system_category())));
  std::error_code failure;
  std::size_t done = 0;
  while (done < text.size() && !failure) {
    // A write may take only part of the data: if 60 of 100 bytes go out, the next turn starts at
    // offset 60 with 40 left. EINTR leaves done unchanged and simply tries again.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno != EINTR) failure = std::error_code(errno, std::system_category());
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // The data is flushed before the rename, so the new name is not given to content still waiting
  // to reach the disk. Each later step keeps the first error, and any failure leaves the old file
  // in place.
  if (!failure && ::fsync(fd) != 0) failure = std::error_code(errno, std::system_category());
  if (::close(fd) != 0 && !failure) failure = std::error_code(errno, std::system_category());
  if (!failure && ::rename(tmp.c_str(), path_.c_str()) != 0) failure = std::error_code(errno, std::system_category());
  if (failure) {
    ::unlink(tmp.c_str());
    return std::unexpected(io_error("writing", path_, failure));
  }
  return {};
}

std::expected<void, StoreError> TokenStore::save(std::string_view k, std::string_view token, std::string_view client_id) {
  std::lock_guard lock(mutex_);
  auto entries = entries_to_replace();
  if (!entries) return std::unexpected(std::move(entries.error()));
  // The map keeps keys unique and the file sorted. Saving a known key replaces its whole entry,
  // including the pairing time.
  std::map<std::string, Entry> sorted(entries->begin(), entries->end());
  sorted.insert_or_assign(std::string(k), Entry{std::string(token), std::string(client_id), utc_now_text()});
  return write({sorted.begin(), sorted.end()});
}

std::expected<bool, StoreError> TokenStore::forget(std::string_view k) {
  std::lock_guard lock(mutex_);
  auto entries = entries_to_replace();
  if (!entries) return std::unexpected(std::move(entries.error()));
  const auto before = entries->size();
  std::erase_if(*entries, [&](const auto& p) { return p.first == k; });
  // False means the key was not there, and the file is not rewritten. This is also the result
  // after an unparseable file was copied aside, since the list is then empty.
  if (entries->size() == before) return false;
  if (auto w = write(*entries); !w) return std::unexpected(std::move(w.error()));
  return true;
}

}  // namespace brivane::pureplay::accessory::token
