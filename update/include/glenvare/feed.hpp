#pragma once
// The release feed: the signed envelope, its manifest and their strict
// checks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glenvare/files.hpp"

namespace glenvare {

inline constexpr std::size_t kMaxEnvelope = 65536;

struct Manifest {
  std::int64_t SchemaVersion = 0;
  std::string Product;
  std::string Channel;
  std::string Platform;
  std::string Architecture;
  std::string Version;
  std::string BuildId;
  std::int64_t Sequence = 0;
  std::string Installation;
  std::int64_t MinimumUpdaterProtocol = 0;
  std::string MinimumOS;
  std::string Url;
  std::int64_t DownloadBytes = 0;
  std::int64_t ExpandedBytes = 0;
  std::string Sha256;
  std::string ReleasedOn;
  std::string Notes;

  // The release id: version, build id and package hash joined by "-".
  std::string id() const { return Version + "-" + BuildId + "-" + Sha256; }
  bool operator==(const Manifest&) const = default;
};

// The strict object check: valid UTF-8, one object whose member names are
// each one of `allowed` (space separated, exact case) at most once, no null
// member value, nothing but white space after it.
Status fields(std::string_view bytes, std::string_view allowed);

// Canonical standard Base64 (with padding; re-encoding gives the same text).
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);
std::string encode_base64(const std::vector<unsigned char>& bytes);

// Pure Ed25519 over the message.
bool verify_ed25519(const std::vector<unsigned char>& public_key, std::string_view message,
                    const std::vector<unsigned char>& signature);

// True when the text holds a code point of Unicode general category C other
// than the line feed.
bool has_control_or_unassigned(std::string_view utf8);

// The feed's address for the build's channel.
std::string feed_address(const BuildSettings& build);

// Checks the envelope's form and signature and the manifest's rules.
Result<Manifest> parse_envelope(const BuildSettings& build, std::string_view bytes);

// True when "failed-release" holds exactly this release's id.
bool suppressed(const Root& root, const Manifest& m);

// True when the running system's version is at least the manifest's
// minimum.
bool supported_os(const Manifest& m, const std::array<std::uint32_t, 4>& running);

}  // namespace glenvare
