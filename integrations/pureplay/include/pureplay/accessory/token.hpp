#pragma once
// Pureplay pairing tokens: the file that keeps one token per Accessory API
// address, the key a token is filed under, and the wiping of tokens from
// every text that is logged or shown.
//
// The file holds secrets: it is written readable by its owner only, and no
// text this module logs carries a token.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "skelder/net.hpp"

namespace brivane::pureplay::accessory::token {

// The file's name in the hub's data folder.
inline constexpr std::string_view kFileName = "pureplay-tokens.json";
// What stands in a text where a token was.
inline constexpr std::string_view kRedacted = "<redacted>";

// One saved pairing.
struct Entry {
  std::string token;
  std::string client_id;
  std::string paired_at;  // UTC, RFC 3339, whole seconds, "Z"
  bool operator==(const Entry&) const = default;
};

// An I/O failure of the store, with the operating system's text.
struct StoreError {
  std::string message;
  const std::string& to_string() const { return message; }
};

// The key of an Accessory API address: its text, an IPv4-mapped IPv6
// address in its IPv4 form.
std::string key(const skelder::net::SocketAddr& address);

// A copy of the text with every non-empty token, and its JSON-escaped form,
// replaced by "<redacted>".
std::string redact(std::string_view text, const std::vector<std::string>& tokens);

// The hub's data folder, "brivane", then the file name; "." stands for the
// data folder where the platform names none.
std::filesystem::path default_path();

// The current UTC time as RFC 3339 with whole seconds and "Z".
std::string utc_now_text();

// The token file. Every operation reads the file anew under the store's lock.
class TokenStore {
 public:
  explicit TokenStore(std::filesystem::path path) : path_(std::move(path)) {}

  // The process-wide store on default_path(), made on first use.
  static std::shared_ptr<TokenStore> shared();

  const std::filesystem::path& path() const { return path_; }

  // The saved token of the key; none when there is none, it is empty, or the
  // file is missing, unreadable or not a token file.
  std::optional<std::string> get(std::string_view key);
  // Files the token under the key, replacing an older entry, and rewrites
  // the file.
  std::expected<void, StoreError> save(std::string_view key, std::string_view token, std::string_view client_id);
  // True when an entry was removed (the file then rewritten).
  std::expected<bool, StoreError> forget(std::string_view key);

 private:
  enum class ReadState { Ok, NotTokenFile };
  struct ReadResult {
    ReadState state = ReadState::Ok;
    std::vector<std::pair<std::string, Entry>> entries;  // ascending by key
  };

  ReadResult read();
  std::expected<std::vector<std::pair<std::string, Entry>>, StoreError> entries_to_replace();
  std::expected<void, StoreError> write(const std::vector<std::pair<std::string, Entry>>& entries);

  std::filesystem::path path_;
  std::mutex mutex_;
  bool warned_ = false;
};

// The token file's text of the entries (ascending by key): pretty-printed,
// two spaces per level, no line break after the last brace.
std::string render(const std::vector<std::pair<std::string, Entry>>& entries);

// The entries of a token file's text, or the reader's message.
std::expected<std::vector<std::pair<std::string, Entry>>, std::string> parse_file(std::string_view text);

// 32 lower-case hexadecimal digits of a random version-4 UUID.
std::string uuid_simple();

}  // namespace brivane::pureplay::accessory::token
